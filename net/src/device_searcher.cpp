/*
 * Finds cameras on the local network and answers discovery and setting broadcasts, all through one
 * BroadcastSocket per adapter. table_ holds the adapters read by WinUtil::getIpAddrTable;
 * tableMutex_ guards it, and each public operation re-reads it first. discover and
 * forceSetNetworkSetting send one broadcast from the chosen adapter and read the answers on that
 * socket. readyReplyDiscovery starts a thread running respond, which listens on each private-range
 * adapter. That thread answers "SC" with the adapter's details and "FC" by changing the adapter's
 * address and rebinding its listener. The destructor sets stop_ and joins that thread.
 */
#include "device_searcher.h"

#include <algorithm>

#include "address_change.h"
#include "address_text.h"
#include "arventa/wire/camera_packet.h"
#include "byte_order.h"
#include "errors.h"
#include "packet_rules.h"
#include "search_packets.h"
#include "torlan_log.h"
#include "win_util.h"

namespace TORLAN {

namespace wire = arventa::wire;

namespace {

constexpr std::uint32_t kPrivateNet = 0xC0A80000;  // 192.168.0.0/16
constexpr std::uint32_t kPrivateMask = 0xFFFF0000;

// Copies the record's MAC bytes into a MacAddress.
MacAddress macOf(const HVX_NETWORK_INFO& info) {
    MacAddress mac{};
    std::copy(std::begin(info.macAddress), std::end(info.macAddress), mac.begin());
    return mac;
}

// Only these five fields are written; the rest of the record keeps its earlier values.
void fillRecord(HVX_NETWORK_INFO& record, std::uint32_t address, std::uint32_t mask,
                std::uint32_t gateway, const MacAddress& mac, std::uint32_t modelCode) {
    record.ipAddress = address;
    record.subnetMask = mask;
    record.defaultGateway = gateway;
    std::copy(mac.begin(), mac.end(), std::begin(record.macAddress));
    record.modelCode = modelCode;
}

}  // namespace

// respond checks stop_ between listeners, so the join can wait through one receive timeout plus
// one responderPause.
DeviceSearcher::~DeviceSearcher() {
    stop_ = true;
    if (responder_.joinable()) {
        responder_.join();
    }
}

void DeviceSearcher::readAllAdapters() {
    std::lock_guard lock(tableMutex_);
    WinUtil::getIpAddrTable(table_, 0, true);
}

// Addresses in the table are in network order, so each is converted before comparing with the
// host-order argument. The first match is returned as a copy, which stays usable after the lock is
// released.
std::optional<Nic> DeviceSearcher::adapterWithAddress(std::uint32_t hostAddress) {
    std::lock_guard lock(tableMutex_);
    for (const auto& [subnet, nic] : table_) {
        if (networkToHost(nic->address) == hostAddress) {
            return *nic;
        }
    }
    return std::nullopt;
}

// Adapters are listed with a zero gateway and a zero model code.
std::vector<HVX_NETWORK_INFO> DeviceSearcher::adapterList() {
    readAllAdapters();
    std::lock_guard lock(tableMutex_);
    std::vector<HVX_NETWORK_INFO> records;
    for (const auto& [subnet, nic] : table_) {
        HVX_NETWORK_INFO record{};
        fillRecord(record, networkToHost(nic->address), networkToHost(nic->mask), 0, nic->mac, 0);
        records.push_back(record);
    }
    return records;
}

// Gives an empty list when no adapter has adapterAddress.
std::vector<HVX_NETWORK_INFO> DeviceSearcher::discover(std::uint32_t adapterAddress,
                                                       const IsOpen& isOpen) {
    readAllAdapters();
    std::vector<HVX_NETWORK_INFO> records;
    const auto nic = adapterWithAddress(adapterAddress);
    if (!nic) {
        return records;
    }
    TORLAN::log(spdlog::level::trace, "send from adapter ip:{}", dottedAddress(adapterAddress));
    BroadcastSocket socket(adapterAddress, nic->interfaceName, true);
    DiscoveryRequest request;
    request.adapterAddress = adapterAddress;
    request.adapterMask = networkToHost(nic->mask);
    request.replyPort = socket.localPort();
    request.adapterMac = nic->mac;
    socket.send(BroadcastSocket::kBroadcastAddress, wire::kCameraPort, encode(request));
    // The sleep lets answers queue up on the socket; the loop below then drains them with a zero
    // timeout.
    std::this_thread::sleep_for(timing_.discoveryListen);

    std::vector<std::uint8_t> buffer;
    for (;;) {
        const int length = socket.receive(buffer, 0);
        // A zero length ends the drain, while a negative one is skipped and reading goes on.
        if (length == 0) {
            break;
        }
        if (length < 0) {
            continue;
        }
        const std::span<const std::uint8_t> datagram(buffer.data(), std::size_t(length));
        // The first datagram that is not an "SA" ends the drain, so any answers queued behind it
        // are not read.
        if (packetKindOf(datagram) != wire::kKindSA) {
            break;
        }
        const auto answer = decodeDiscoveryAnswer(datagram);
        if (!answer) {
            continue;
        }
        // Answers with model code 0, addresses isOpen reports, and answers past kMaxRecords are
        // dropped, but the drain keeps reading.
        const int model = modelCodeOf(answer->rawDeviceType);
        // Callers hand arrays of HVX_MAX_DEVICE records; more answers would overrun them.
        if (model != 0 && !isOpen(answer->address) && records.size() < kMaxRecords) {
            HVX_NETWORK_INFO record{};
            fillRecord(record, answer->address, answer->mask, answer->gateway, answer->mac,
                       static_cast<std::uint32_t>(model));
            records.push_back(record);
        }
    }
    return records;
}

// Gives false only when no adapter has adapterAddress. Running out of time throws. A nonzero
// result from the camera is only logged, and result is still filled and true returned.
bool DeviceSearcher::forceSetNetworkSetting(std::uint32_t adapterAddress,
                                            const HVX_NETWORK_INFO& setting, bool temporary,
                                            HVX_NETWORK_INFO& result) {
    readAllAdapters();
    const auto nic = adapterWithAddress(adapterAddress);
    if (!nic) {
        return false;
    }
    TORLAN::log(spdlog::level::trace, "send from adapter ip:{}", dottedAddress(adapterAddress));
    BroadcastSocket socket(adapterAddress, nic->interfaceName, true);
    SettingRequest request;
    request.adapterAddress = adapterAddress;
    request.replyPort = socket.localPort();
    request.targetMac = macOf(setting);
    request.newAddress = setting.ipAddress;
    request.newMask = setting.subnetMask;
    request.newGateway = setting.defaultGateway;
    request.temporary = temporary ? 1 : 0;
    socket.send(BroadcastSocket::kBroadcastAddress, wire::kCameraPort, encode(request));

    // The deadline is fixed once, so unrelated datagrams do not lengthen the total wait.
    const auto deadline = std::chrono::steady_clock::now() + timing_.settingAnswerWait;
    std::vector<std::uint8_t> buffer;
    std::optional<SettingAnswer> answer;
    while (!answer) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now())
                                   .count();
        // Once the deadline has passed, receive is not called and the length is treated as 0,
        // which throws.
        const int length = remaining > 0 ? socket.receive(buffer, static_cast<int>(remaining)) : 0;
        if (length == 0) {
            throw ClientException("TORLAN::DeviceSearcher::forceSetNetworkSetting", kRecv, true);
        }
        if (length < 0) {
            continue;
        }
        const std::span<const std::uint8_t> datagram(buffer.data(), std::size_t(length));
        // answer is set only when the datagram is an "FA" that decodes; anything else leaves it
        // empty and the loop waits again.
        if (packetKindOf(datagram) != wire::kKindFA || !(answer = decodeSettingAnswer(datagram))) {
            TORLAN::log(spdlog::level::trace,
                        "forceSetNetworkSetting: unexpected packetClass, keep waiting");
        }
    }
    // The model code is taken from the caller's setting, since the answer carries none.
    fillRecord(result, answer->address, answer->mask, answer->gateway, answer->mac,
               setting.modelCode);
    if (answer->result != 0) {
        TORLAN::log(spdlog::level::warn, "Failed to change network settings. error code={}",
                    answer->result);
    }
    return true;
}

// Only the first call starts the thread; later calls only re-read the adapters. stop_ is cleared
// before the start so that an earlier stop does not end the new loop at once.
void DeviceSearcher::readyReplyDiscovery() {
    readAllAdapters();
    if (!responder_.joinable()) {
        stop_ = false;
        responder_ = std::thread([this] { respond(); });
    }
}

void DeviceSearcher::respond() {
    std::vector<Listener> listeners;
    std::vector<Nic> adapters;
    {
        std::lock_guard lock(tableMutex_);
        for (const auto& [subnet, nic] : table_) {
            adapters.push_back(*nic);
        }
    }
    for (const Nic& nic : adapters) {
        const std::uint32_t address = networkToHost(nic.address);
        TORLAN::log(spdlog::level::trace, "adapter info.\tip:{} macAddress:{} ifIndex:{}",
                    dottedAddress(address), macText(nic.mac), nic.interfaceIndex);
        if ((address & kPrivateMask) == kPrivateNet) {
            try {
                listeners.push_back({address, std::make_unique<BroadcastSocket>(
                                                  address, nic.interfaceName, false)});
            } catch (const BaseException&) {
                // Logged; this adapter goes without a listener.
            }
        }
    }
    std::vector<std::uint8_t> buffer;
    while (!stop_) {
        for (Listener& listener : listeners) {
            if (stop_) {
                break;
            }
            buffer.assign(BroadcastSocket::kDefaultReceiveSize, 0);
            const int length = listener.socket->receive(buffer, timing_.responderReceiveMs);
            if (length <= 0) {
                continue;
            }
            const std::span<const std::uint8_t> datagram(buffer.data(), std::size_t(length));
            try {
                const auto kind = packetKindOf(datagram);
                if (kind == wire::kKindFC) {
                    answerSetting(listener, datagram);
                } else if (kind == wire::kKindSC) {
                    answerDiscovery(listener, datagram);
                }
            } catch (const BaseException&) {
                // Logged where raised; keep answering.
            } catch (const std::exception& e) {
                TORLAN::log(spdlog::level::warn, "{}", e.what());
            }
        }
        // The pause comes after each full sweep over the listeners, not after each receive.
        std::this_thread::sleep_for(timing_.responderPause);
    }
}

void DeviceSearcher::answerDiscovery(Listener& listener, std::span<const std::uint8_t> datagram) {
    const auto request = decodeDiscoveryRequest(datagram);
    if (!request) {
        return;
    }
    TORLAN::log(spdlog::level::trace, "recv SC packet from client.\tip:{}\tmac:{}\tport:{}",
                dottedAddress(request->adapterAddress), macText(request->adapterMac),
                request->replyPort);
    const auto nic = adapterWithAddress(listener.address);
    if (!nic) {
        return;
    }
    DiscoveryAnswer answer;
    answer.address = listener.address;
    // The mask is sent with its octets reversed by reversedOctets, and the gateway is always 0.
    answer.mask = reversedOctets(networkToHost(nic->mask));
    answer.gateway = 0;
    answer.port = listener.socket->localPort();
    answer.mac = nic->mac;
    answer.rawDeviceType = kResponderRawType;
    listener.socket->send(BroadcastSocket::kBroadcastAddress, request->replyPort, encode(answer));
}

void DeviceSearcher::answerSetting(Listener& listener, std::span<const std::uint8_t> datagram) {
    const auto request = decodeSettingRequest(datagram);
    if (!request) {
        return;
    }
    TORLAN::log(spdlog::level::trace, "recv FC packet from {} targetMac is {}",
                dottedAddress(request->adapterAddress), macText(request->targetMac));
    const auto nic = adapterWithAddress(listener.address);
    if (!nic) {
        TORLAN::log(spdlog::level::warn, "cannot find adapter from host IP {}",
                    dottedAddress(listener.address));
        return;
    }
    const std::uint32_t interfaceIndex = nic->interfaceIndex;
    // result starts at 1 and becomes 0 only when the MAC matches and the address change starts.
    // The answer is sent in every case where the adapter is found again below.
    std::uint16_t result = 1;
    if (request->targetMac == nic->mac) {
        TORLAN::log(spdlog::level::trace,
                    "new parameter: ip={}\tsubnetmask={}\tdefaultGateway={}\ttemporaryFlag={}",
                    dottedAddress(request->newAddress), dottedAddress(request->newMask),
                    request->newGateway == 0 ? std::string() : dottedAddress(request->newGateway),
                    request->temporary);
        if (startAddressChange(
                {nic->interfaceName, request->newAddress, request->newMask, request->newGateway})) {
            // The pause gives the new address time to take effect before the table is read again.
            std::this_thread::sleep_for(timing_.addressChangeSettle);
            result = 0;
        }
    } else {
        TORLAN::log(spdlog::level::warn, "this is NOT target mac address");
    }

    std::optional<Nic> changed;
    {
        std::lock_guard lock(tableMutex_);
        // The table is rebuilt from scratch, and the adapter is found by interface index because
        // its address may have changed.
        table_.clear();
        WinUtil::getIpAddrTable(table_, 0, true);
        for (const auto& [subnet, entry] : table_) {
            if (entry->interfaceIndex == interfaceIndex) {
                changed = *entry;
                break;
            }
        }
    }
    if (!changed) {
        TORLAN::log(spdlog::level::warn, "cannot find adapter from macAddress {} (ifIndex {})",
                    macText(nic->mac), interfaceIndex);
        return;
    }
    const std::uint32_t address = networkToHost(changed->address);
    // A socket bound to the adapter's current address replaces the old one, and the answer goes
    // out through it. If construction throws, the exception reaches respond's handler and no
    // answer is sent.
    auto socket = std::make_unique<BroadcastSocket>(address, changed->interfaceName, false);
    listener.socket = std::move(socket);
    // Later lookups through adapterWithAddress use the listener's updated address.
    listener.address = address;
    SettingAnswer answer;
    answer.address = address;
    answer.mask = reversedOctets(networkToHost(changed->mask));
    answer.gateway = 0;
    answer.result = result;
    answer.mac = changed->mac;
    listener.socket->send(BroadcastSocket::kBroadcastAddress, request->replyPort, encode(answer));
}

}  // namespace TORLAN
