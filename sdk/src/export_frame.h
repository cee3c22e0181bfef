#pragma once
// What every export has in common: the entry and exit lines, the library lock
// or the camera's lock, and the handle and argument checks in their order.
// Each export states its own work as a callable that answers a status.

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "HVXLIB.h"
#include "arventa/lock_obj.h"
#include "library_state.h"
#include "platform/thread_flag.h"

namespace hvx {

// Raised on a thread while it runs a caller's transfer callback.
struct InTransferCallbackTag;
using InTransferCallback = platform::ThreadFlag<InTransferCallbackTag>;

// Whether the exit line of a failure may be written: the same export failing
// with the same status is written at most once a second (an export called per
// frame, such as reading the header of a frame that has none, would otherwise
// write a line per frame); the next line written says how many were left out.
class FailureLines {
  public:
    static constexpr auto kInterval = std::chrono::seconds(1);

    // Answers how many failures were left out since the last line, or nothing
    // when this one is left out too. name must be a string literal.
    static std::optional<std::uint64_t> admit(const char* name, HVX_STATUS status,
                                              std::chrono::steady_clock::time_point now);

  private:
    struct Entry {
        const char* name;
        HVX_STATUS status;
        std::chrono::steady_clock::time_point written;
        std::uint64_t leftOut;
    };
    static constexpr std::size_t kEntries = 64;
    // Trivially destructible: exports may still run on other threads while
    // the process exits.
    static std::mutex mutex_;
    static std::array<Entry, kEntries> entries_;  // guarded by mutex_
    static std::size_t used_;                     // entries in use; guarded by mutex_
    static std::size_t next_;                     // the one replaced when all are used
};

inline std::optional<std::uint64_t> FailureLines::admit(const char* name, HVX_STATUS status,
                                                        std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < used_; ++i) {
        Entry& entry = entries_[i];
        if (entry.name != name || entry.status != status) {
            continue;
        }
        if (now - entry.written < kInterval) {
            ++entry.leftOut;
            return std::nullopt;
        }
        const std::uint64_t leftOut = entry.leftOut;
        entry.written = now;
        entry.leftOut = 0;
        return leftOut;
    }
    if (used_ < kEntries) {
        entries_[used_++] = {name, status, now, 0};
    } else {
        entries_[next_] = {name, status, now, 0};
        next_ = (next_ + 1) % kEntries;
    }
    return 0;
}

inline std::mutex FailureLines::mutex_;
inline std::array<FailureLines::Entry, FailureLines::kEntries> FailureLines::entries_{};
inline std::size_t FailureLines::used_ = 0;
inline std::size_t FailureLines::next_ = 0;

// Writes the entry line now and the exit line for a non-zero status on scope exit.
class ExportLines {
  public:
    explicit ExportLines(const char* name) : name_(name) {
        writeLog(spdlog::level::trace, "{}", name_);
    }
    ~ExportLines() {
        if (status_ == HVX_SUCCEEDED) {
            return;
        }
        const auto leftOut = FailureLines::admit(name_, status_, std::chrono::steady_clock::now());
        if (!leftOut) {
            return;
        }
        writeLog(spdlog::level::warn, "{} errorCode={}", name_, status_);
        if (*leftOut != 0) {
            writeLog(spdlog::level::warn, "{} errorCode={} also {} times since its last line",
                     name_, status_, *leftOut);
        }
    }
    ExportLines(const ExportLines&) = delete;
    ExportLines& operator=(const ExportLines&) = delete;

    HVX_STATUS operator=(HVX_STATUS status) { return status_ = status; }
    HVX_STATUS status() const { return status_; }

  private:
    const char* name_;
    HVX_STATUS status_ = HVX_SUCCEEDED;
};

inline bool anyNull(std::initializer_list<const void*> pointers) {
    for (const void* pointer : pointers) {
        if (pointer == nullptr) {
            return true;
        }
    }
    return false;
}

// Library-wide exports: library lock, initialised, then the operation (which
// checks its own arguments and answers 5 for them).
// Library is LibraryState in the product; tests substitute a small stand-in.
template <class Library, class Operation>
HVX_STATUS libraryExportOn(Library& library, const char* name, Operation&& operation) {
    ExportLines lines(name);
    arventa::ScopedLock lock(library.libraryLock);
    if (!lock.owns()) {
        return lines = HVX_ERROR_LOCK_TIMEOUT;
    }
    if (!library.initialised) {
        return lines = HVX_ERROR_NOT_INITIALIZED;
    }
    return lines = operation();
}

template <class Operation>
HVX_STATUS libraryExport(const char* name, Operation&& operation) {
    return libraryExportOn(LibraryState::instance(), name, std::forward<Operation>(operation));
}

// Whether an export is refused while the camera transfers continuously.
enum class WhileTransferring { Allowed, Refused };

// Per-camera exports: initialised, handle and output pointers together (4 when
// the handle is null, else 5), the camera's lock, open, the transfer test, then
// the operation on the camera.
template <class Library, class Camera, class Operation>
HVX_STATUS cameraExportOn(Library& library, const char* name, Camera* camera,
                          std::initializer_list<const void*> outputs,
                          WhileTransferring whileTransferring, Operation&& operation) {
    ExportLines lines(name);
    if (!library.initialised) {
        return lines = HVX_ERROR_NOT_INITIALIZED;
    }
    if (camera == nullptr) {
        return lines = HVX_ERROR_NULL_HANDLE;
    }
    if (anyNull(outputs)) {
        return lines = HVX_ERROR_ARGUMENT;
    }
    arventa::ScopedLock lock(camera->GetLock());
    if (!lock.owns()) {
        return lines = HVX_ERROR_LOCK_TIMEOUT;
    }
    if (!camera->IsOpen()) {
        return lines = HVX_ERROR_NOT_OPEN;
    }
    if (whileTransferring == WhileTransferring::Refused && camera->IsXferring()) {
        return lines = HVX_ERROR_BUSY;
    }
    return lines = operation(*camera);
}

template <class Camera, class Operation>
HVX_STATUS cameraExport(const char* name, Camera* camera,
                        std::initializer_list<const void*> outputs,
                        WhileTransferring whileTransferring, Operation&& operation) {
    return cameraExportOn(LibraryState::instance(), name, camera, outputs, whileTransferring,
                          std::forward<Operation>(operation));
}

// Exports that only convert data: no lock; initialised, then the pointers.
template <class Operation>
HVX_STATUS dataExport(const char* name, std::initializer_list<const void*> pointers,
                      Operation&& operation) {
    ExportLines lines(name);
    if (!LibraryState::instance().initialised) {
        return lines = HVX_ERROR_NOT_INITIALIZED;
    }
    if (anyNull(pointers)) {
        return lines = HVX_ERROR_ARGUMENT;
    }
    return lines = operation();
}

}  // namespace hvx
