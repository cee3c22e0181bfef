/*
 * Binds the USB transport library by name at run time and wraps its calls for HVXLIB.
 * ensureLoaded() loads the file and resolves every entry of HVX_KOVAX_FUNCTIONS into functions_.
 * If any entry is missing, the module is unloaded and the table cleared, so loaded() only ever
 * means a complete table. The wrappers call straight through, log a warning on a failing status
 * and return it unchanged; they check nothing themselves, so they belong after a true
 * ensureLoaded(). The destructor calls IExit and unloads, but only when the module is loaded.
 */
#include "kovax_binding.h"

#include <vector>

#include "library_state.h"

namespace hvx {

namespace {

constexpr uint32_t kCommandSize = 12;
// Transfer sizes every USB camera is opened with.
constexpr uint32_t kInTransferSize = 0x50000;
// 0x50004 is kInTransferSize plus 4 bytes; open() passes both, with the ring count, to IOpen for
// every camera.
constexpr uint32_t kBufferSize = 0x50004;
constexpr uint32_t kRingCount = 4;

}  // namespace

KovaxBinding& KovaxBinding::instance() {
    // LibraryState::instance() finishes constructing before this static does, so it is destroyed
    // after it and the logger the destructor writes to is still alive.
    static KovaxBinding binding(besideLibrary(kFileName), LibraryState::instance().logger);
    return binding;
}

KovaxBinding::KovaxBinding(const std::string& fileOrPath, arventa::log::LoggerHolder& log)
    : fileOrPath_(fileOrPath), log_(log) {}

bool KovaxBinding::ensureLoaded() {
    // A failed load leaves module_ unloaded, so the next call retries; after a success nothing is
    // reloaded.
    if (!module_.loaded()) {
        load();
    }
    return module_.loaded();
}

void KovaxBinding::load() {
    using spdlog::level::warn;
    module_ = platform::Module::load(fileOrPath_);
    if (!module_.loaded()) {
        // The line names kFileName, not fileOrPath_, even when a full path beside HVXLIB was
        // tried.
        arventa::log::write(&log_, warn, "LoadLibrary error: {}", kFileName);
        return;
    }
    std::vector<const char*> missing;
// For each entry, the symbol is looked up by its own name and typed from the KOVAX.h declaration;
// a null result records the entry's log text, which for four entries differs from the symbol.
#define HVX_KOVAX_BIND(name, missingText)                         \
    functions_.name = module_.function<decltype(&::name)>(#name); \
    if (functions_.name == nullptr) {                             \
        missing.push_back(missingText);                           \
    }
    HVX_KOVAX_FUNCTIONS(HVX_KOVAX_BIND)
#undef HVX_KOVAX_BIND
    if (missing.empty()) {
        arventa::log::write(&log_, spdlog::level::trace, "KOVAX_Wrapper initialized");
        return;
    }
    arventa::log::write(&log_, warn, "GetProcAddress error: {}", kFileName);
    for (const char* name : missing) {
        arventa::log::write(&log_, warn, "  Missing: {}", name);
    }
    // A partial table is not kept: unloading and nulling every pointer makes loaded() false and
    // functions() empty until a retry succeeds.
    module_.unload();
    functions_ = KovaxFunctions{};
}

KovaxBinding::~KovaxBinding() {
    if (!module_.loaded()) {
        return;
    }
    functions_.IExit();
    if (!module_.unload()) {
        arventa::log::write(&log_, spdlog::level::warn, "FreeLibrary error: {}", kFileName);
    }
}

uint32_t KovaxBinding::initialize(void* loggerHolder) {
    const uint32_t status = functions_.IInitialize(loggerHolder);
    // An already-initialised library gets no warning, but its status still goes back to the
    // caller.
    if (status != 0 && status != KOVAX_ERROR_ALREADY_INITIALIZED) {
        arventa::log::write(&log_, spdlog::level::warn, "IInitialize error: {}", status);
    }
    return status;
}

uint32_t KovaxBinding::setLogger(void* loggerHolder) {
    const uint32_t status = functions_.ISetLogger(loggerHolder);
    if (status != 0) {
        arventa::log::write(&log_, spdlog::level::warn, "ISetLogger error: {}", status);
    }
    return status;
}

uint32_t KovaxBinding::detectDevice(HVX_DEVICE_LIST* list) {
    const uint32_t status = functions_.IDetectDevice(list);
    if (status != 0) {
        arventa::log::write(&log_, spdlog::level::warn, "IDetectDevice error: {}", status);
    } else {
        arventa::log::write(&log_, spdlog::level::trace, "Detected device counts = {}",
                            list->count);
    }
    return status;
}

uint32_t KovaxBinding::open(uint32_t deviceNumber, KOVAX_HANDLE* handle) {
    const uint32_t status = functions_.IOpen(deviceNumber, handle, kCommandSize, kInTransferSize,
                                             kBufferSize, kRingCount);
    if (status != 0) {
        arventa::log::write(&log_, spdlog::level::warn, "IOpen error: {}", status);
    }
    return status;
}

uint32_t KovaxBinding::close(KOVAX_HANDLE handle) {
    const uint32_t status = functions_.IClose(handle);
    if (status != 0) {
        arventa::log::write(&log_, spdlog::level::warn, "IClose error: {}", status);
    }
    return status;
}

uint32_t KovaxBinding::writeCommand(KOVAX_HANDLE handle, const void* packet) {
    const uint32_t status = functions_.IWriteCommand(handle, packet, kCommandSize);
    if (status != 0) {
        arventa::log::write(&log_, spdlog::level::warn, "IWriteCommand error: {}", status);
    }
    return status;
}

uint32_t KovaxBinding::readCommand(KOVAX_HANDLE handle, void* packet) {
    const uint32_t status = functions_.IReadCommand(handle, packet, kCommandSize);
    if (status != 0) {
        arventa::log::write(&log_, spdlog::level::warn, "IReadCommand error: {}", status);
    }
    return status;
}

}  // namespace hvx
