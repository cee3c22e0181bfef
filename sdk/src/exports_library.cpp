// Library-wide exports: initialisation and the console switch.

#include "HVXLIB.h"
#include "export_frame.h"
#include "hvx_version.h"
#include "kovax_binding.h"
#include "library_state.h"
#include "sdk_log.h"

namespace {

using hvx::LibraryState;

// Steps run in order: file logger, KOVAX load, decode utility from the module's directory, KOVAX
// initialise, then logger handover. initialised is set only after all of them succeed, so a failed
// call may be retried.
HVX_STATUS initialise(LibraryState& library) {
    hvx::setUpFileLogger(library.logger);
    auto& kovax = hvx::KovaxBinding::instance();
    if (!kovax.ensureLoaded()) {
        return HVX_ERROR_LIBRARY_MISSING;
    }
    if (const HVX_STATUS status = library.decodeUtility.load(library.modulePath.parent_path());
        status != HVX_SUCCEEDED) {
        return status;
    }
    const uint32_t initStatus = kovax.initialize(&library.logger);
    // An already-initialised KOVAX is accepted as success. Other codes are returned as HVX_STATUS
    // values.
    if (initStatus != 0 && initStatus != KOVAX_ERROR_ALREADY_INITIALIZED) {
        return initStatus;
    }
    if (const uint32_t status = kovax.setLogger(&library.logger); status != 0) {
        return status;
    }
    library.initialised = true;
    return HVX_SUCCEEDED;
}

}  // namespace

extern "C" HVXLIB_API HVX_STATUS HVX_Initialize(void) {
    constexpr const char* kName = "HVX_Initialize";
    auto& library = LibraryState::instance();
    // Unlike the other exports, this one takes libraryLock directly and reports
    // HVX_ERROR_LOCK_TIMEOUT when it cannot.
    arventa::ScopedLock lock(library.libraryLock);
    if (!lock.owns()) {
        return HVX_ERROR_LOCK_TIMEOUT;
    }
    const HVX_STATUS status =
        library.initialised ? HVX_ERROR_ALREADY_INITIALIZED : initialise(library);
    if (status == HVX_SUCCEEDED) {
        hvx::writeLog(spdlog::level::trace, "{}", kName);
        const std::string version = fmt::format("{}.{}.{}.{}", HVX_VERSION_MAJOR, HVX_VERSION_MINOR,
                                                HVX_VERSION_PATCH, HVX_VERSION_TWEAK);
        hvx::writeLog(spdlog::level::debug, "{} Version:{}", kName, version);
    } else {
        hvx::writeLog(spdlog::level::warn, "{} errorCode={}", kName, status);
    }
    return status;
}

extern "C" HVXLIB_API HVX_STATUS HVX_SetConsoleLog(int enable) {
    return hvx::libraryExport("HVX_SetConsoleLog", [enable] {
        auto& library = LibraryState::instance();
        // setLogger runs only when the switch reports true. Success is returned either way.
        if (hvx::switchToConsoleLogger(library.logger, enable != 0)) {
            // KOVAX holds the holder's address; handing it over again makes it
            // pick up the new logger at once.
            hvx::KovaxBinding::instance().setLogger(&library.logger);
        }
        return HVX_SUCCEEDED;
    });
}
