/*
 * Keeps the handle-to-client table that caller, receive and timer threads share under tableMutex_,
 * and drives detection, opening, closing and routing through it. Detection places temporary probe
 * clients at handles from kMaxHandles upward, sends each a connect query, waits for their answers,
 * records the answering types in detected_ and then removes the probes. openDevice accepts only
 * addresses in detected_, so a successful detect must come first. It gives the new client the
 * lowest free handle below kMaxHandles and inserts it before opening it. Sockets are always
 * released after the table lock is dropped.
 */
#include "client_manager.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "address_text.h"
#include "device_constants.h"
#include "errors.h"
#include "open_parameters.h"
#include "packet_rules.h"
#include "torlan_log.h"

namespace TORLAN {

namespace {

// Open devices get handles 0 to 255 and probes get 256 upward, so
// lower_bound(kFirstTemporaryHandle) splits the table into open devices and probes.
constexpr int kFirstTemporaryHandle = ClientManager::kMaxHandles;
// The loop adds low bytes 0 to 254 of the first target's /24, skipping the first target itself.
// For example, a first target ending in 10 adds 254 entries: 0 to 9 and 11 to 254.
constexpr std::uint32_t kSubnetRange = 255;

// Socket mode 2 gives the clients a receive wait of -1; every other mode passes waitMode through
// unchanged.
int receiveWait(const Xml& settings) {
    return settings.socketMode == 2 ? -1 : settings.waitMode;
}

}  // namespace

ClientManager::ClientManager(std::shared_ptr<NicManagerInterface> nicManager,
                             std::shared_ptr<SocketManager> socketManager)
    : nicManager_(std::move(nicManager)), socketManager_(std::move(socketManager)) {}

ClientManager::~ClientManager() {
    releaseAll();
}

// Returns null for an unknown handle. The shared lock lets receive and timer threads look devices
// up at the same time.
std::shared_ptr<Client> ClientManager::findClient(int handle) const {
    std::shared_lock lock(tableMutex_);
    const auto found = devices_.find(handle);
    return found == devices_.end() ? nullptr : found->second;
}

void ClientManager::insert(int handle, std::shared_ptr<Client> client) {
    std::unique_lock lock(tableMutex_);
    devices_[handle] = std::move(client);
}

// Hands back the removed client so the caller can release its sockets outside the table lock.
std::shared_ptr<Client> ClientManager::remove(int handle) {
    std::unique_lock lock(tableMutex_);
    const auto found = devices_.find(handle);
    if (found == devices_.end()) {
        return nullptr;
    }
    auto client = std::move(found->second);
    devices_.erase(found);
    return client;
}

std::shared_ptr<Client> ClientManager::getClient(int handle) const {
    auto client = findClient(handle);
    if (!client) {
        throw ClientException("TORLAN::ClientManager::getClient", kGetObject, true);
    }
    return client;
}

// Scans in handle order and returns the first match, which may be a temporary probe during
// detection.
int ClientManager::getClientHandle(std::uint32_t address) const {
    std::shared_lock lock(tableMutex_);
    for (const auto& [handle, client] : devices_) {
        if (client->address() == address) {
            return handle;
        }
    }
    throw ClientException("TORLAN::ClientManager::getClientHandle", kGetObject, true);
}

bool ClientManager::isOpen(std::uint32_t address) const {
    std::shared_lock lock(tableMutex_);
    return std::any_of(devices_.begin(), devices_.end(),
                       [address](const auto& entry) { return entry.second->address() == address; });
}

bool ClientManager::onAnyStreamThread() const {
    std::shared_lock lock(tableMutex_);
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const auto& entry) { return entry.second->stream().isCallbackThread(); });
}

// The list is rebuilt without the table lock: zero addresses are dropped and duplicates are kept.
// In mode 1 the list is already cleared when the throw comes.
void ClientManager::setTargets(std::span<const std::uint32_t> addresses, std::uint32_t mode) {
    targets_.clear();
    targetMode_ = mode;
    for (const std::uint32_t address : addresses) {
        if (address != 0) {
            targets_.push_back(address);
        }
    }
    if (mode != 1) {
        return;
    }
    if (targets_.empty()) {
        throw std::out_of_range("INT_SetTargetDevice: mode 1 needs a first address");
    }
    const std::uint32_t first = targets_.front();
    const std::uint32_t base = first & 0xFFFFFF00u;
    for (std::uint32_t i = 0; i < kSubnetRange; ++i) {
        if (base + i != first) {
            targets_.push_back(base + i);
        }
    }
}

// Targets that are already open are recorded with their known type and erased from targets_ for
// good, so they are never probed and never written to addresses.
void ClientManager::detect(Xml& settings, int* count, std::uint32_t* addresses, int* modelCodes) {
    {
        std::shared_lock lock(tableMutex_);
        for (const auto& [handle, client] : devices_) {
            const std::uint32_t address = client->address();
            if (std::find(targets_.begin(), targets_.end(), address) != targets_.end()) {
                detected_[address] = int(client->deviceType());
                std::erase(targets_, address);
            }
        }
    }
    if (targets_.empty()) {
        return;
    }
    // On any failure the probes leave the table and detected_ is emptied before the rethrow, so
    // openDevice then refuses every address until a later detect succeeds.
    try {
        probeTargets(settings, count, addresses, modelCodes);
    } catch (...) {
        removeTemporaryClients();
        detected_.clear();
        throw;
    }
}

void ClientManager::probeTargets(Xml& settings, int* count, std::uint32_t* addresses,
                                 int* modelCodes) {
    settings.load();
    detected_.clear();
    // In mode 1 only the first target's adapter is refreshed; the rest of the list lies in its
    // /24.
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        nicManager_->refresh(targets_[i]);
        if (targetMode_ == 1) {
            break;
        }
    }
    const int wait = receiveWait(settings);
    socketManager_->setSocketMode(settings.socketMode);

    std::vector<std::shared_ptr<Client>> probes;
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        const std::uint32_t address = targets_[i];
        // A target with no associable adapter gets no probe, but the handle still follows its
        // index: target 3 becomes handle 259.
        if (!nicManager_->associate(address)) {
            continue;
        }
        const int handle = kFirstTemporaryHandle + int(i);
        auto client =
            std::make_shared<Client>(handle, address, settings.sendPort, settings.recvPort, wait,
                                     socketManager_, nicManager_);
        // The probe is inserted before its query goes out, so route can find it when the answer
        // arrives.
        insert(handle, client);
        probes.push_back(client);
        client->sendPacket(wire::kKindCQ, wire::kControlPacketSize, false);
    }
    awaitQueryAnswers(probes, settings.detectWaitTime);

    int found = 0;
    {
        std::shared_lock lock(tableMutex_);
        for (auto it = devices_.lower_bound(kFirstTemporaryHandle); it != devices_.end(); ++it) {
            const Client& probe = *it->second;
            const std::uint32_t type = probe.deviceType();
            // A deviceType still 0 means the probe never answered its connect query.
            if (type == 0) {
                continue;
            }
            // A camera answering on both of its ports is listed once: under
            // the port met first, or not at all when it is open already.
            const std::uint32_t otherPort = probe.secondPortAddress();
            // This check skips a two-port camera when its other port was already listed earlier in
            // this round (probes are visited in target order) or is an open device of a two-port
            // type.
            const bool reachedTwice =
                isTwoPortType(type) &&
                ((detected_.contains(otherPort) && isTwoPortType(detected_.at(otherPort))) ||
                 std::any_of(devices_.begin(), devices_.lower_bound(kFirstTemporaryHandle),
                             [&](const auto& entry) {
                                 return entry.second->address() == otherPort &&
                                        isTwoPortType(entry.second->deviceType());
                             }));
            if (reachedTwice) {
                continue;
            }
            detected_[probe.address()] = int(type);
            // Entries are written in handle order, one for each listed probe. detected_ was
            // cleared at the start of probing, so *count equals found.
            addresses[found] = probe.address();
            modelCodes[found] = modelCodeOf(type);
            ++found;
        }
    }
    *count = int(detected_.size());
    // The probes leave only after their types have been read under the shared lock.
    removeTemporaryClients();
}

void ClientManager::awaitQueryAnswers(const std::vector<std::shared_ptr<Client>>& probes,
                                      int waitMs) {
    // One lost query or answer must not hide a camera: the query goes again
    // to the silent ones within the same wait.
    const auto start = std::chrono::steady_clock::now();
    // Attempt 1 waits on the queries probeTargets already sent; attempts 2 and 3 resend to the
    // probes still silent. Each attempt waits until start + waitMs·attempt/3. With 3000 ms the
    // attempts end at 1000, 2000 and 3000 ms, and an attempt that overran leaves a limit of 0 for
    // the next one.
    for (int attempt = 1; attempt <= kDetectAttempts; ++attempt) {
        std::vector<platform::Event*> replies;
        std::vector<Client*> silent;
        for (const auto& probe : probes) {
            if (probe->deviceType() == 0) {
                replies.push_back(&probe->replyEvent());
                silent.push_back(probe.get());
            }
        }
        if (replies.empty()) {
            return;
        }
        if (attempt > 1) {
            for (Client* probe : silent) {
                probe->sendPacket(wire::kKindCQ, wire::kControlPacketSize, false);
            }
        }
        const auto sliceEnd =
            start + std::chrono::milliseconds(std::int64_t(waitMs) * attempt / kDetectAttempts);
        const int limit =
            int(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              sliceEnd - std::chrono::steady_clock::now())
                                              .count()));
        std::vector<std::thread> waiters;
        // The events are waited on in groups of at most kWaitGroup, one thread per group. For
        // example, 150 silent probes give three threads waiting on 64, 64 and 22 events.
        for (std::size_t first = 0; first < replies.size(); first += kWaitGroup) {
            const std::span<platform::Event* const> group(
                replies.data() + first, std::min(kWaitGroup, replies.size() - first));
            waiters.emplace_back([group, limit] { platform::Event::waitAll(group, limit); });
        }
        for (auto& waiter : waiters) {
            waiter.join();
        }
    }
}

// Moves every probe out and erases it while iterating under the exclusive lock.
void ClientManager::removeTemporaryClients() {
    std::vector<std::shared_ptr<Client>> probes;
    {
        std::unique_lock lock(tableMutex_);
        for (auto it = devices_.lower_bound(kFirstTemporaryHandle); it != devices_.end();) {
            probes.push_back(std::move(it->second));
            it = devices_.erase(it);
        }
    }
    // Outside the table lock: the last user of a socket pair joins its
    // receive thread, which may be looking a device up.
    for (const auto& probe : probes) {
        probe->releaseSockets();
    }
}

// The handle is the lowest unused one. With 0, 1 and 3 taken, 2 is chosen and written to *handle
// even if the open then fails.
void ClientManager::openDevice(std::uint32_t address, std::span<const INT_OPEN_PARAMETER> records,
                               const Xml& settings, int* handle) {
    constexpr const char* kLocation = "TORLAN::ClientManager::openDevice";
    if (!detected_.contains(address)) {
        throw ClientManagerException(kLocation, kFindTarget);
    }
    if (isOpen(address)) {
        throw ClientManagerException(kLocation, kAlreadyOpen);
    }
    int chosen = 0;
    {
        std::shared_lock lock(tableMutex_);
        if (devices_.size() >= std::size_t(kMaxHandles)) {
            throw ClientManagerException(kLocation, kMaxDevices);
        }
        while (devices_.contains(chosen)) {
            ++chosen;
        }
    }
    *handle = chosen;

    // The per-open records override connectMode, packetSize and packetCount from the settings.
    // minimumUploadBuffer comes only from the records.
    const OpenParameters parameters = parseOpenParameters(records, kLocation);
    OpenSettings open;
    open.connectMode = parameters.connectMode.value_or(settings.connectMode);
    open.packetSize = parameters.packetSize.value_or(settings.packetSize);
    open.packetCount = parameters.packetCount.value_or(settings.packetCount);
    open.minimumUploadBuffer = parameters.minimumUploadBuffer;
    open.waitTime = settings.waitTime;
    open.replyWaitTimer = settings.replyWaitTimer;
    open.bufferSize = settings.bufferSize;
    open.enableAdjust = settings.enableAdjust;

    std::shared_ptr<Client> client;
    // The client is inserted before open so that replies to its packets are routed. On failure it
    // is removed and its sockets are released before the rethrow.
    try {
        nicManager_->associate(address);
        client = std::make_shared<Client>(chosen, address, settings.sendPort, settings.recvPort,
                                          receiveWait(settings), socketManager_, nicManager_);
        insert(chosen, client);
        client->open(open);
    } catch (...) {
        remove(chosen);
        if (client) {
            client->releaseSockets();
        }
        throw;
    }
}

// The device leaves the table whether close succeeds or throws.
void ClientManager::closeDevice(int handle) {
    auto client = findClient(handle);
    if (!client) {
        throw ClientManagerException("TORLAN::ClientManager::closeDevice", kFindTarget);
    }
    try {
        client->close();
    } catch (...) {
        remove(handle);
        throw;
    }
    remove(handle);
}

// Handles are copied under the shared lock and closed outside it, because closeDevice takes the
// lock exclusively in remove. The first exception ends the loop and propagates.
void ClientManager::closeAll() {
    std::vector<int> handles;
    {
        std::shared_lock lock(tableMutex_);
        for (const auto& entry : devices_) {
            handles.push_back(entry.first);
        }
    }
    for (const int handle : handles) {
        closeDevice(handle);
    }
}

// Clients are moved out under the exclusive lock and released outside it, as in
// removeTemporaryClients.
void ClientManager::releaseAll() {
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::unique_lock lock(tableMutex_);
        for (auto& entry : devices_) {
            clients.push_back(std::move(entry.second));
        }
        devices_.clear();
    }
    for (const auto& client : clients) {
        client->releaseSockets();
    }
}

void ClientManager::route(const wire::PacketHeader& header, std::span<std::uint8_t> packet,
                          std::uint32_t fromAddress) {
    // getClient throws for a handle not in the table.
    const auto client = getClient(header.deviceHandle);
    // Only the camera itself may speak for its handle: anything else could
    // inject replies or image data.
    if (!client->acceptsSender(fromAddress)) {
        // fetch_add returns the previous count, so only the first foreign packet is logged.
        if (foreignPackets_.fetch_add(1) == 0) {
            TORLAN::log(spdlog::level::warn,
                        "Dropped packet from {} for device handle {} (device address {}). "
                        "Following dropped packets are only counted.",
                        dottedAddress(fromAddress), header.deviceHandle,
                        dottedAddress(client->address()));
        }
        return;
    }
    // Even a Failed device takes its packets: stream packets still go to
    // reassembly, and the handlers drop what the failed exchange cannot use
    // under the packet lock ("INT_Clear" sends "IE" while still Failed, and
    // its answer may arrive before the status changes).
    client->dispatch(header, packet);
}

}  // namespace TORLAN
