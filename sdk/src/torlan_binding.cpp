/*
 * Binds the network transport library when a binding is constructed (the process-wide one on the
 * first instance()), resolving every entry of HVX_TORLAN_FUNCTIONS. usable_ is set only when
 * INT_Init and every entry marked R were found, and the operations check it before calling
 * through. A command exchange writes the request, reads the reply and any data, and retries with
 * INT_Clear between attempts. It switches the handle's receive time-out through a per-handle
 * cache, so the transport hears only of changes. Failures become TorlanError: a fixed phrase
 * followed by the transport's code.
 */
#include "torlan_binding.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "library_state.h"

namespace hvx {

namespace {

// " com1:0x2021 com2:0x0000 sub1:0x... sub2:0x...", as failure lines show a request.
std::string commandDump(const wire::CameraCommand& command) {
    // Example: {0x2021, 0, 0x03200258, 0} gives " com1:0x2021 com2:0x0000 sub1:0x03200258
    // sub2:0x00000000"; the leading space lets it follow "NG send" directly.
    return fmt::format(" com1:0x{:04x} com2:0x{:04x} sub1:0x{:08x} sub2:0x{:08x}", command.com1,
                       command.com2, command.sub1, command.sub2);
}

TorlanError failure(const char* phrase, int code) {
    // The code is appended without a separator and as unsigned: "accessCommand error" with 2001
    // gives "accessCommand error2001".
    return TorlanError(std::string(phrase) + std::to_string(static_cast<unsigned>(code)));
}

}  // namespace

std::string dottedAddress(std::uint32_t address) {
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

namespace {
std::string& instanceFile() {
    // Read once, when the process-wide binding is constructed, so a later
    // setInstanceFileForTests() changes nothing.
    static std::string file = besideLibrary(TorlanBinding::kFileName);
    return file;
}
}  // namespace

TorlanBinding& TorlanBinding::instance() {
    // LibraryState::instance() completes before this static, so it is destroyed later and the
    // logger stays valid for the destructor's lines.
    static TorlanBinding binding(instanceFile(), LibraryState::instance().logger);
    return binding;
}

void TorlanBinding::setInstanceFileForTests(std::string fileOrPath) {
    instanceFile() = std::move(fileOrPath);
}

TorlanBinding::TorlanBinding(const std::string& fileOrPath, arventa::log::LoggerHolder& log)
    : log_(log), module_(platform::Module::load(fileOrPath)) {
    using spdlog::level::warn;
    if (!module_.loaded()) {
        arventa::log::write(&log_, warn, "[FAIL] LoadLibrary {}", kFileName);
        return;
    }
    // The list has 31 entries, so 32 slots hold every name even if none is found.
    std::array<const char*, 32> missing{};
    std::size_t missingCount = 0;
    bool requiredMissing = false;
    constexpr bool R = true;
    constexpr bool O = false;
#define HVX_TORLAN_BIND(name, requirement)                        \
    functions_.name = module_.function<decltype(&::name)>(#name); \
    if (functions_.name == nullptr) {                             \
        missing[missingCount++] = #name;                          \
        requiredMissing = requiredMissing || (requirement);       \
    }
    HVX_TORLAN_FUNCTIONS(HVX_TORLAN_BIND)
#undef HVX_TORLAN_BIND
    if (functions_.INT_Init == nullptr) {
        arventa::log::write(&log_, warn, "GetProcAddress error: {}", kFileName);
        return;
    }
    // Missing entries are listed in binding order, optional ones included, before the required
    // check.
    for (std::size_t i = 0; i < missingCount; ++i) {
        arventa::log::write(&log_, warn, "GetProcAddress error: {}", missing[i]);
    }
    if (requiredMissing) {
        arventa::log::write(&log_, warn,
                            "GetProcAddress error: required TORLAN functions are missing");
        return;
    }
    // usable_ is set before INT_Init runs, so a failing INT_Init still leaves the binding usable,
    // with only a warning.
    usable_ = true;
    int code = 0;
    if (!functions_.INT_Init(&code)) {
        arventa::log::write(&log_, warn, "[FAIL] INT_Init error: {}", code);
    } else {
        arventa::log::write(&log_, spdlog::level::debug, "[SUCCESS] Init {}", kFileName);
    }
}

TorlanBinding::~TorlanBinding() {
    if (module_.unload()) {
        arventa::log::write(&log_, spdlog::level::debug, "[SUCCESS] Free {}", kFileName);
    } else {
        arventa::log::write(&log_, spdlog::level::warn, "[FAIL] FreeLibrary {}", kFileName);
    }
}

void TorlanBinding::requireUsable() const {
    if (!usable_) {
        throw TorlanError("Torlan_Wrapper not initialized");
    }
}

wire::CameraCommand TorlanBinding::exchange(int handle, const wire::CameraCommand& request,
                                            Attempts attempts) {
    return exchangeAttempts(handle, request, nullptr, 0, attempts);
}

wire::CameraCommand TorlanBinding::exchange(int handle, const wire::CameraCommand& request,
                                            void* data, std::uint32_t dataSize) {
    return exchangeAttempts(handle, request, data, dataSize, Attempts{});
}

wire::CameraCommand TorlanBinding::exchangeAttempts(int handle, const wire::CameraCommand& request,
                                                    void* data, std::uint32_t dataSize,
                                                    Attempts attempts) {
    requireUsable();
    using spdlog::level::info;
    const wire::CameraCommand::Bytes bytes = request.bytes();
    wire::CameraCommand::Bytes reply{};
    // Holds the code of the last failing INT_Write2 or INT_Read2; INT_Clear reports into
    // clearCode, so the thrown error keeps the transport call's code.
    int code = 0;
    for (int attempt = 0; attempt < attempts.count; ++attempt) {
        // With {3, 400}, attempts 0 and 1 ask for 400 and attempt 2 asks for 0, so the transport
        // sees 400 and then 0. With no brief wait, a data exchange asks for 0 on each attempt, and
        // a plain command keeps whatever the handle has.
        if (attempts.briefReplyWaitMs > 0) {
            const bool last = attempt + 1 == attempts.count;
            useRecvTimeOut(handle, last ? 0 : attempts.briefReplyWaitMs);
        } else if (data != nullptr) {
            useRecvTimeOut(handle, 0);
        }
        // The steps stop at the first failure: write with the reply and data destinations, read
        // the command-sized reply, then read dataSize bytes when there is data.
        if (!functions_.INT_Write2(handle, bytes.data(), wire::kCommandSize, data, reply.data(),
                                   &code)) {
            arventa::log::write(&log_, info, "INT_Write2 error {0}", code);
        } else if (!functions_.INT_Read2(handle, wire::kCommandSize, &code)) {
            arventa::log::write(&log_, info, "INT_Read2 error {0}", code);
        } else if (data != nullptr && !functions_.INT_Read2(handle, dataSize, &code)) {
            arventa::log::write(&log_, info, "INT_Read2 error {0}", code);
        } else {
            return wire::CameraCommand::read(reply.data());
        }
        int clearCode = 0;
        // A clear follows every failed attempt, the last one included.
        if (!functions_.INT_Clear(handle, &clearCode)) {
            arventa::log::write(&log_, info, "INT_Clear error {0}", clearCode);
            // The camera did not answer the clear either: it is gone, and
            // more attempts would only keep the caller from learning it.
            break;
        }
    }
    // Only plain commands dump the request; data exchanges raise without it.
    if (data == nullptr) {
        arventa::log::write(&log_, spdlog::level::warn, "NG send{0}", commandDump(request));
    }
    // Also reached when attempts.count is 0 or less: no call is made and the message ends in 0.
    throw failure("accessCommand error", code);
}

void TorlanBinding::setRecvTimeOut(int handle, int milliseconds) {
    requireUsable();
    int code = 0;
    // The cache changes only after the transport accepts the value, so a failure leaves the old
    // entry.
    if (!functions_.INT_SetRecvTimeOut2(handle, milliseconds, &code)) {
        throw failure("INT_SetRecvTimeout2 error", code);
    }
    std::lock_guard lock(recvTimeOutsMutex_);
    recvTimeOuts_[handle] = milliseconds;
}

void TorlanBinding::useRecvTimeOut(int handle, int milliseconds) {
    {
        std::lock_guard lock(recvTimeOutsMutex_);
        const auto it = recvTimeOuts_.find(handle);
        // A handle with no entry counts as 0, so asking for 0 on a fresh handle makes no call.
        if ((it == recvTimeOuts_.end() ? 0 : it->second) == milliseconds) {
            return;
        }
    }
    // This runs outside the lock because setRecvTimeOut() takes the same mutex, and std::mutex is
    // not recursive.
    try {
        setRecvTimeOut(handle, milliseconds);
    } catch (const TorlanError& error) {
        // The exchange that follows reports the handle's trouble itself.
        arventa::log::write(&log_, spdlog::level::info, "{0}", error.what());
    }
}

void TorlanBinding::forgetHandle(int handle) {
    std::lock_guard lock(recvTimeOutsMutex_);
    // Otherwise a new handle with this number could skip a setting it needs.
    recvTimeOuts_.erase(handle);
}

std::vector<std::uint32_t> TorlanBinding::detectAt(std::uint32_t address) {
    requireUsable();
    arventa::log::write(&log_, spdlog::level::trace, "Set target device IP: {0}",
                        dottedAddress(address));
    int code = 0;
    if (!functions_.INT_SetTargetDevice(&address, 1, 0, &code)) {
        throw failure("Set target device error", code);
    }
    int count = 0;
    std::array<std::uint32_t, kMaxDetected> addresses{};
    std::array<int, kMaxDetected> modelCodes{};
    if (!functions_.INT_DetectDevice(&count, addresses.data(), modelCodes.data(), &code)) {
        throw failure("Detect device error", code);
    }
    arventa::log::write(&log_, spdlog::level::trace, "Detected device counts = {0}", count);
    // The logged count is the raw one; a negative count returns nothing, and a count above 64
    // keeps the first 64.
    count = std::clamp(count, 0, kMaxDetected);
    return {addresses.begin(), addresses.begin() + count};
}

std::uint32_t TorlanBinding::adaptersInfoList(int* count, HVX_NETWORK_INFO* list) {
    // Unlike the exchanges, an unusable binding returns 0 here without calling, leaving count and
    // list untouched.
    if (!usable_) {
        return 0;
    }
    int code = 0;
    if (!functions_.INT_GetAdaptersInfoList(count, list, &code)) {
        throw failure("INT_GetAdaptersInfoList error", code);
    }
    return 0;
}

std::uint32_t TorlanBinding::discovery(std::uint32_t adapterAddress, int* count,
                                       HVX_NETWORK_INFO* list) {
    if (!usable_) {
        return 0;
    }
    int code = 0;
    if (!functions_.INT_DiscoveryDevices(adapterAddress, count, list, &code)) {
        throw failure("INT_DiscoveryDevices error", code);
    }
    return 0;
}

}  // namespace hvx
