// Commands, uploads and replies of an open device, and their time limits.

#include <cstdint>

#include "TORLANB.h"
#include "client_access.h"
#include "export_frame.h"

using namespace TORLAN;

namespace {
// Upper bound in milliseconds for INT_SetUploadPacketWait; -1 is the lower bound.
constexpr int kLargestUploadPacketWait = 1000;
}

extern "C" {

// Arguments are checked before the client is looked up, so null data or a length of 0 is raised as
// a bad argument even when the handle is unknown. The send runs under the device's API lock.
int INT_Write(int handle, const void* data, uint32_t length, int* err) {
    constexpr const char* kName = "INT_Write";
    return runExport(kName, spdlog::level::trace, err, [&] {
        requireArgument(data != nullptr && length != 0, kName);
        const auto client = initialisedClient(kName, handle);
        const DeviceLock lock = holdApiLock(*client, kName);
        client->sendData(static_cast<const std::uint8_t*>(data), length);
    });
}

// Only buffer is checked; length is passed to readData as given, 0 included.
int INT_Read(int handle, void* buffer, uint32_t length, int* err) {
    constexpr const char* kName = "INT_Read";
    return runExport(kName, spdlog::level::trace, err, [&] {
        requireArgument(buffer != nullptr, kName);
        const auto client = initialisedClient(kName, handle);
        const DeviceLock lock = holdApiLock(*client, kName);
        client->readData(static_cast<std::uint8_t*>(buffer), length);
    });
}

// dataBuffer may be null; only data, length and replyBuffer are checked. The destinations are set
// and the data sent under one hold of the API lock, so no other locked call on the device comes
// between them.
int INT_Write2(int handle, const void* data, uint32_t length, void* dataBuffer, void* replyBuffer,
               int* err) {
    constexpr const char* kName = "INT_Write2";
    return runExport(kName, spdlog::level::trace, err, [&] {
        requireArgument(data != nullptr && length != 0 && replyBuffer != nullptr, kName);
        const auto client = initialisedClient(kName, handle);
        const DeviceLock lock = holdApiLock(*client, kName);
        client->setDestinations(static_cast<std::uint8_t*>(dataBuffer),
                                static_cast<std::uint8_t*>(replyBuffer));
        client->sendData(static_cast<const std::uint8_t*>(data), length);
    });
}

// Unlike INT_Read, this takes no API lock, checks no argument and passes no buffer, only the
// length.
int INT_Read2(int handle, uint32_t length, int* err) {
    constexpr const char* kName = "INT_Read2";
    return runExport(kName, spdlog::level::trace, err,
                     [&] { initialisedClient(kName, handle)->readData2(length); });
}

// The device is cleared under the API lock, like the other calls that touch the stream.
int INT_Clear(int handle, int* err) {
    constexpr const char* kName = "INT_Clear";
    return runExport(kName, spdlog::level::debug, err, [&] {
        const auto client = initialisedClient(kName, handle);
        const DeviceLock lock = holdApiLock(*client, kName);
        client->clearDevice();
    });
}

// Reports the value last stored by INT_SetRecvTimeOut2 or the client's own default.
int INT_GetRecvTimeOut2(int handle, int* milliseconds, int* err) {
    constexpr const char* kName = "INT_GetRecvTimeOut2";
    return runExport(kName, spdlog::level::debug, err, [&] {
        requireArgument(milliseconds != nullptr, kName);
        *milliseconds = initialisedClient(kName, handle)->readTimeout();
    });
}

// Any value from -1 upward passes; there is no upper limit.
int INT_SetRecvTimeOut2(int handle, int milliseconds, int* err) {
    constexpr const char* kName = "INT_SetRecvTimeOut2";
    return runExport(kName, spdlog::level::trace, err, [&] {
        requireArgument(milliseconds >= -1, kName);
        initialisedClient(kName, handle)->setReadTimeout(milliseconds);
    });
}

// A quiet export, so no entry or exit lines are written.
int INT_GetUploadPacketWait(int handle, int* milliseconds, int* err) {
    constexpr const char* kName = "INT_GetUploadPacketWait";
    return runQuietExport(err, [&] {
        requireArgument(milliseconds != nullptr, kName);
        *milliseconds = initialisedClient(kName, handle)->uploadPacketWait();
    });
}

// The value is logged before err is checked, so even a call with a null err logs it. The
// initialisation check runs before the range check of -1 to kLargestUploadPacketWait (1000).
int INT_SetUploadPacketWait(int handle, int milliseconds, int* err) {
    constexpr const char* kName = "INT_SetUploadPacketWait";
    TORLAN::log(spdlog::level::debug, "set upload packet wait time to : {}", milliseconds);
    return runQuietExport(err, [&] {
        globalState().requireInitialised(kName);
        requireArgument(milliseconds >= -1 && milliseconds <= kLargestUploadPacketWait, kName);
        initialisedClient(kName, handle)->setUploadPacketWait(milliseconds);
    });
}

// The client reports its remaining send size; this export only checks the pointer and copies the
// value.
int INT_GetLeftSendDataSize(int handle, int* size, int* err) {
    constexpr const char* kName = "INT_GetLeftSendDataSize";
    return runExport(kName, spdlog::level::trace, err, [&] {
        requireArgument(size != nullptr, kName);
        *size = initialisedClient(kName, handle)->leftSendDataSize();
    });
}

}  // extern "C"
