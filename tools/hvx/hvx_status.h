#pragma once
// HVXLIB status codes as users read them, and the failure that carries one
// from any command up to main.

#include <stdexcept>
#include <string>

#include "HVXLIB.h"

namespace hvx {

// Short meaning of a status code ("not initialised", "busy", ...).
const char* statusMeaning(HVX_STATUS status);
// "9 (the camera could not be opened)".
std::string describeStatus(HVX_STATUS status);

// An export answered a status other than success.
class HvxFailure : public std::runtime_error {
  public:
    HvxFailure(const std::string& call, HVX_STATUS status);
    // The message as given, for a failure retold with more context.
    struct WholeMessage {};
    HvxFailure(const std::string& message, HVX_STATUS status, WholeMessage)
        : std::runtime_error(message), status_(status) {}
    HVX_STATUS status() const { return status_; }

  private:
    HVX_STATUS status_;
};

// Any other reason a command could not do its work (no camera found, file
// not writable, ...).
class ToolError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws HvxFailure unless status is 0.
void check(HVX_STATUS status, const char* call);

// HVX_Initialize; "already initialised" counts as success.
void initializeSdk();

}  // namespace hvx
