/*
 * Turns HVXLIB status codes into short readable meanings and into HvxFailure exceptions, and
 * initialises the SDK once. statusMeaning maps each listed code to a phrase, and describeStatus
 * puts the number in front of it. HvxFailure builds its message from the call name and that
 * description, and check throws it for any status other than success. initializeSdk goes through
 * check too.
 */
#include "hvx_status.h"

namespace hvx {

// Any code not listed here falls to "unknown status", so a description is always produced.
const char* statusMeaning(HVX_STATUS status) {
    switch (status) {
        case HVX_SUCCEEDED:
            return "success";
        case HVX_ERROR_NOT_INITIALIZED:
            return "the SDK is not initialised";
        case HVX_ERROR_ALREADY_INITIALIZED:
            return "already initialised";
        case HVX_ERROR_DEVICE_NUMBER:
            return "no such entry in the detected device list";
        case HVX_ERROR_NULL_HANDLE:
            return "no camera handle";
        case HVX_ERROR_ARGUMENT:
            return "invalid argument";
        case HVX_ERROR_OUT_OF_RANGE:
            return "value not allowed by the camera's current setting";
        case HVX_ERROR_FRAMERATE_RANGE:
            return "frame rate outside the camera's range";
        case HVX_ERROR_EXPOSE_TIMING:
            return "exposure timing not possible with these shutter and expose clocks";
        case HVX_ERROR_CREATE_DEVICE:
            return "the camera could not be opened";
        case HVX_ERROR_NOT_OPEN:
            return "the camera is not open";
        case 11:  // KOVAX's transfer failure, which HVXLIB passes up unchanged
            return "a USB transfer failed (is the camera still plugged in?)";
        case HVX_ERROR_LIBRARY_MISSING:
            return "a library is missing or incomplete";
        case HVX_ERROR_LOCK_TIMEOUT:
            return "lock time-out (the SDK is busy)";
        case HVX_ERROR_READ_COMMAND:
            return "the camera did not answer a read command";
        case HVX_ERROR_WRITE_COMMAND:
            return "the camera did not acknowledge a setting";
        case HVX_ERROR_BUFFER_TOO_SMALL:
            return "frame larger than the transfer buffer";
        case HVX_ERROR_START_TRANSFER:
            return "continuous transfer could not start";
        case HVX_ERROR_NO_FRAME:
            return "no frame arrived";
        case HVX_ERROR_END_TRANSFER:
            return "the camera did not confirm the end of transfer";
        case HVX_ERROR_BUSY:
            return "busy: the camera is transferring";
        case HVX_ERROR_SYNC_MODE:
            return "not allowed in external sync mode";
        case HVX_ERROR_NOT_SUPPORTED:
            return "not supported by this camera";
        case HVX_ERROR_GPU_NOT_SETUP:
            return "GPU decoding is not set up";
        case HVX_ERROR_ADAPTERS:
            return "the network adapter list could not be read";
        case HVX_ERROR_DISCOVERY:
            return "network detection or discovery failed";
        case HVX_ERROR_NETWORK_SETTING:
            return "the network setting could not be changed";
        case HVX_ERROR_NO_EXTERNAL_SYNC:
            return "no external sync signal";
        default:
            return "unknown status";
    }
}

std::string describeStatus(HVX_STATUS status) {
    // The number comes first and the meaning follows in parentheses, so an unlisted code still
    // shows its number before "unknown status".
    return std::to_string(status) + " (" + statusMeaning(status) + ")";
}

HvxFailure::HvxFailure(const std::string& call, HVX_STATUS status)
    : std::runtime_error(call + " failed: status " + describeStatus(status)), status_(status) {}

void check(HVX_STATUS status, const char* call) {
    if (status != HVX_SUCCEEDED) {
        throw HvxFailure(call, status);
    }
}

void initializeSdk() {
    // Once per process: a repeated call would only log "already initialised".
    static bool initialized = false;
    // The static flag lives for the process and is set only after success or an
    // already-initialised answer, so a failed HVX_Initialize is tried again on the next call.
    if (initialized) {
        return;
    }
    const HVX_STATUS status = HVX_Initialize();
    // An SDK already started in this process answers ALREADY_INITIALIZED; that is taken as success
    // and not thrown.
    if (status != HVX_ERROR_ALREADY_INITIALIZED) {
        check(status, "HVX_Initialize");
    }
    initialized = true;
}

}  // namespace hvx
