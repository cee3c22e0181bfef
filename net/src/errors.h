/*
 * Declares two number spaces and the functions that join them. Library codes 102 to 128 travel
 * inside exceptions, and exported result codes from 2000 up cross the C interface. Every module's
 * exception derives from BaseException and differs only in type, so the code alone decides the
 * exported result. Only ClientException and its sequence subclass let the raiser switch off the
 * warn line.
 */
#pragma once
// Library error codes, the exported result codes they map to, and the
// exception family every module raises.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace TORLAN {

// Exported result codes.
enum ResultCode : int {
    // Success is 1 and every failure is 2000 or above; runGuarded writes one of these into the
    // caller's *err.
    INT_SUCCESS = 1,
    INT_ERROR_GENERAL = 2000,
    INT_ERROR_TIMEOUT = 2001,
    INT_ERROR_SEND = 2002,
    INT_ERROR_RECEIVE = 2003,
    INT_ERROR_DEVICE_STATUS = 2004,
    INT_ERROR_ARGUMENT = 2005,
    INT_ERROR_LIMIT = 2006,
    INT_ERROR_PING = 2007,
    INT_ERROR_NOT_INITIALIZED = 2008,
    INT_ERROR_ALREADY_OPEN = 2009,
};

// Library error codes carried by the exceptions.
enum ErrorCode : std::int32_t {
    // A new code needs a case in errorMessage to get a text. It also needs a case in exportedCode
    // to map to anything but INT_ERROR_GENERAL.
    kStartUp = 102,
    kCreateSocket = 103,
    kSetSocketOption = 104,
    kEventSelect = 105,
    kBind = 106,
    kGetSocketName = 107,
    kWaitForEvent = 108,
    kSend = 109,
    kRecv = 110,
    kFindTarget = 111,
    kGetObject = 112,
    kMaxDevices = 113,
    kDeviceStatus = 114,
    kSequenceNumber = 115,
    kDataSize = 116,
    kFrameNumber = 117,
    kPacketSize = 118,
    kCreateEvent = 119,
    kAdapterAddresses = 120,
    kIpAddressTable = 121,
    kNotInitialized = 122,
    kIcmpEcho = 123,
    kSpecialPath = 124,
    kDsdeIntentional = 125,
    kLockObject = 126,
    kAlreadyOpen = 127,
    kKaTimer = 128,
    // kBadArgument has the same value as INT_ERROR_ARGUMENT, 2005. exportedCode still maps it
    // there explicitly, and it has no message text.
    kBadArgument = 2005,
};

// The fixed text of a library code; empty for codes without one.
std::string_view errorMessage(std::int32_t code);
// Maps a library code to a ResultCode value; any code not listed gives INT_ERROR_GENERAL.
int exportedCode(std::int32_t code);
// "location:code text" (the trailing blank stays when the code has no text).
std::string exceptionText(std::string_view location, std::int32_t code);

// what() returns a pointer into text_, which stays valid only while the exception object lives.
class BaseException : public std::exception {
  public:
    BaseException(std::string_view location, std::int32_t code, bool log = true);
    const char* what() const noexcept override { return text_.c_str(); }
    std::int32_t code() const { return code_; }

  private:
    std::int32_t code_;
    std::string text_;
};

class ClientManagerException : public BaseException {
  public:
    ClientManagerException(std::string_view location, std::int32_t code)
        : BaseException(location, code) {}
};

class INTException : public BaseException {
  public:
    INTException(std::string_view location, std::int32_t code) : BaseException(location, code) {}
};

class NicManagerException : public BaseException {
  public:
    NicManagerException(std::string_view location, std::int32_t code)
        : BaseException(location, code) {}
};

class XmlException : public BaseException {
  public:
    XmlException(std::string_view location, std::int32_t code) : BaseException(location, code) {}
};

class SocketException : public BaseException {
  public:
    SocketException(std::string_view location, std::int32_t code) : BaseException(location, code) {}
};

class UtilException : public BaseException {
  public:
    UtilException(std::string_view location, std::int32_t code) : BaseException(location, code) {}
};

// Raised on the paths that may stay silent (the log flag).
class ClientException : public BaseException {
  public:
    ClientException(std::string_view location, std::int32_t code, bool log)
        : BaseException(location, code, log) {}
};

// Its code is always kSequenceNumber. The two sequence numbers are kept as 16-bit values for the
// catcher to read.
class ClientIllegalSequenceException : public ClientException {
  public:
    ClientIllegalSequenceException(std::string_view location, std::uint16_t expected,
                                   std::uint16_t received, bool log);
    std::uint16_t expected() const { return expected_; }
    std::uint16_t received() const { return received_; }

  private:
    std::uint16_t expected_;
    std::uint16_t received_;
};

}  // namespace TORLAN
