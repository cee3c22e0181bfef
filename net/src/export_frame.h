#pragma once
// The frame around every export: entry and exit lines, and the handler that
// turns whatever the body raises into a result code. Nothing is thrown across
// the C interface.

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "errors.h"
#include "torlan_log.h"

namespace TORLAN {

// Writes "Enter" (now or later) and "Leave ... time = ... ms" on destruction.
class ExportTrace {
  public:
    enum class Entry { Now, Deferred };
    ExportTrace(std::string name, spdlog::level::level_enum level, Entry entry = Entry::Now)
        : name_(std::move(name)), level_(level), start_(std::chrono::steady_clock::now()) {
        if (entry == Entry::Now) {
            enter();
        }
    }
    ~ExportTrace() {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start_);
        TORLAN::log(level_, "Leave {} time = {} ms", name_, elapsed.count());
    }
    ExportTrace(const ExportTrace&) = delete;
    ExportTrace& operator=(const ExportTrace&) = delete;

    void enter() { TORLAN::log(level_, "Enter {}", name_); }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    spdlog::level::level_enum level_;
    std::chrono::steady_clock::time_point start_;
};

enum class OnSuccess { WriteResult, LeaveResult };

// Runs body; 1 on success (writing 1 to *err unless told not to), 0 with the
// result code in *err on failure. err must not be null.
template <class Body>
int runGuarded(int* err, Body&& body, OnSuccess onSuccess = OnSuccess::WriteResult) {
    try {
        body();
        if (onSuccess == OnSuccess::WriteResult) {
            *err = INT_SUCCESS;
        }
        return 1;
    } catch (const BaseException& e) {
        *err = exportedCode(e.code());
    } catch (const std::exception& e) {
        *err = INT_ERROR_GENERAL;
        TORLAN::log(spdlog::level::warn, "{}", e.what());
    } catch (...) {
        *err = INT_ERROR_GENERAL;
        TORLAN::log(spdlog::level::warn, "unexpected error happened");
    }
    return 0;
}

// An export with entry and exit lines at level. A null err does nothing more.
template <class Body>
int runExport(const char* name, spdlog::level::level_enum level, int* err, Body&& body,
              OnSuccess onSuccess = OnSuccess::WriteResult) {
    ExportTrace trace(name, level);
    if (err == nullptr) {
        return 0;
    }
    return runGuarded(err, std::forward<Body>(body), onSuccess);
}

// An export without entry and exit lines.
template <class Body>
int runQuietExport(int* err, Body&& body) {
    if (err == nullptr) {
        return 0;
    }
    return runGuarded(err, std::forward<Body>(body));
}

// Argument checks of the exports: bad arguments and a library that is not
// initialised are raised with the export's name as location.
inline void requireArgument(bool valid, const char* exportName) {
    if (!valid) {
        throw INTException(exportName, kBadArgument);
    }
}

}  // namespace TORLAN
