#pragma once
// The process-wide state of HVXLIB.

#include <atomic>
#include <filesystem>
#include <string>

#include "HVXLIB.h"
#include "arventa/lock_obj.h"
#include "arventa/log/logger_holder.h"
#include "decode_utility.h"

namespace hvx {

class LibraryState {
  public:
    // Created on first use; taken down at process exit (unloads HVXUTIL).
    static LibraryState& instance();

    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;
    ~LibraryState();

    std::atomic<bool> initialised{false};
    const std::filesystem::path modulePath;
    arventa::MutexLock libraryLock{arventa::MutexLock::kDefaultWaitMs};
    arventa::log::LoggerHolder logger;
    DecodeUtility decodeUtility;
    HVX_DEVICE_LIST lastDeviceList{};

  private:
    LibraryState();
};

// Where a library HVXLIB loads by name is looked for first: beside HVXLIB, as
// its RUNPATH says. Looking there explicitly keeps that true when a sanitizer
// runtime intercepts the load and the loader no longer sees HVXLIB as the
// caller. Elsewhere the name goes to the standard search.
std::string besideLibrary(const char* fileName);

// Shorthand for writing to HVXLIB's log.
template <class... Args>
void writeLog(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
    arventa::log::write(&LibraryState::instance().logger, level, format,
                        std::forward<Args>(args)...);
}

}  // namespace hvx
