#pragma once
// HVXLIB failures as the package's Python exceptions (hvxlib._errors). Called
// with the GIL held.

#include <optional>
#include <string>

#include "HVXLIB.h"

namespace hvxpy {

// Raises the exception that fits the status (NotOpenError, BusyError, ...).
[[noreturn]] void raiseError(const std::string& message, std::optional<HVX_STATUS> status);

// Raises unless status is 0; `call` names the export.
inline void check(HVX_STATUS status, const char* call) {
    if (status != HVX_SUCCEEDED) {
        raiseError(call, status);
    }
}

// HVX_Initialize with the GIL released; "already initialised" counts as success.
void initializeSdk();

}  // namespace hvxpy
