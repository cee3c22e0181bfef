/*
 * Turns library error codes into fixed message texts and exported result codes, and builds the
 * exception base that carries both. Each exception's text is formed once at construction as
 * location, code and message. It is logged at warn level unless the log flag is off. The sequence
 * exception adds a second line with the expected and received numbers. The export frame later
 * derives the exported code from code().
 */
#include "errors.h"

#include <fmt/format.h>

#include "torlan_log.h"

namespace TORLAN {

// Codes without a case, such as kBadArgument (2005) or any unknown number, give an empty view.
// exceptionText then prints nothing after the blank.
std::string_view errorMessage(std::int32_t code) {
    switch (code) {
        case kStartUp:
            return "Failed to start up.";
        case kCreateSocket:
            return "Failed to create a socket.";
        case kSetSocketOption:
            return "Failed to set option to the socket.";
        case kEventSelect:
            return "Failed to event select.";
        case kBind:
            return "Failed to bind.";
        case kGetSocketName:
            return "Failed to get socket name.";
        case kWaitForEvent:
            return "Failed to wait for event.";
        case kSend:
            return "Failed to send binary data.";
        case kRecv:
            return "Failed to recv binary data.";
        case kFindTarget:
            return "Failed to find target object.";
        case kGetObject:
            return "Failed to get object.";
        case kMaxDevices:
            return "Maximum number of devices open.";
        case kDeviceStatus:
            return "The device status is illegal.";
        case kSequenceNumber:
            return "The sequence number is illegal.";
        case kDataSize:
            return "The data size is illegal.";
        case kFrameNumber:
            return "The frame number is illegal.";
        case kPacketSize:
            return "Failed to determine the packet size.";
        case kCreateEvent:
            return "Failed to create the event.";
        case kAdapterAddresses:
            return "Failed to get adapter addresses.";
        case kIpAddressTable:
            return "Failed to get ip address table.";
        case kNotInitialized:
            return "App is not initialized.";
        case kIcmpEcho:
            return "Failed to ICMP echo.";
        case kSpecialPath:
            return "Failed to get special path.";
        case kDsdeIntentional:
            return "Failed to recv DSDE packet intentionally.";
        case kLockObject:
            return "Failed to get lock object.";
        case kAlreadyOpen:
            return "Device is already open.";
        case kKaTimer:
            return "Failed to create the KA timer.";
        default:
            return {};
    }
}

// Several library codes collapse into one exported code: kRecv 110 and kFrameNumber 117 both give
// INT_ERROR_RECEIVE 2003. Every code not listed, including kStartUp, kBind and kKaTimer, falls to
// INT_ERROR_GENERAL 2000.
int exportedCode(std::int32_t code) {
    switch (code) {
        case kWaitForEvent:
        case kLockObject:
            return INT_ERROR_TIMEOUT;
        case kSend:
            return INT_ERROR_SEND;
        case kRecv:
        case kSequenceNumber:
        case kDataSize:
        case kFrameNumber:
        case kDsdeIntentional:
            return INT_ERROR_RECEIVE;
        case kFindTarget:
        case kGetObject:
        case kBadArgument:
            return INT_ERROR_ARGUMENT;
        case kMaxDevices:
        case kPacketSize:
            return INT_ERROR_LIMIT;
        case kDeviceStatus:
            return INT_ERROR_DEVICE_STATUS;
        case kNotInitialized:
            return INT_ERROR_NOT_INITIALIZED;
        case kIcmpEcho:
            return INT_ERROR_PING;
        case kAlreadyOpen:
            return INT_ERROR_ALREADY_OPEN;
        default:
            return INT_ERROR_GENERAL;
    }
}

// For location "INT_Open2" and kBadArgument this gives "INT_Open2:2005 " with a trailing blank,
// because 2005 has no text.
std::string exceptionText(std::string_view location, std::int32_t code) {
    return fmt::format("{}:{} {}", location, code, errorMessage(code));
}

// The text is built in the initialiser, so what() points into a string that exists for the
// exception's whole life. The log line writes that same text.
BaseException::BaseException(std::string_view location, std::int32_t code, bool log)
    : code_(code), text_(exceptionText(location, code)) {
    if (log) {
        TORLAN::log(spdlog::level::warn, "{}", text_);
    }
}

// With log on, two warn lines appear: first the base text from BaseException, then this line with
// both sequence numbers. With log off, neither is written.
ClientIllegalSequenceException::ClientIllegalSequenceException(std::string_view location,
                                                               std::uint16_t expected,
                                                               std::uint16_t received, bool log)
    : ClientException(location, kSequenceNumber, log), expected_(expected), received_(received) {
    if (log) {
        TORLAN::log(spdlog::level::warn, "{} expect = {}, recv = {}", what(), expected, received);
    }
}

}  // namespace TORLAN
