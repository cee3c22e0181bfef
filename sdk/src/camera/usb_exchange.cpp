/*
 * Exchanges one command with the USB camera through KOVAX. Each attempt writes the request, sleeps
 * so the camera can prepare its answer, then reads the reply. write and read retry up to kAttempts
 * times and stop at the first reply with the expected code. raw only sends.
 */
#include "camera/usb_exchange.h"

#include <chrono>
#include <thread>

#include "library_state.h"

namespace hvx {

namespace {

// The camera needs this long to act on a command before its answer is ready.
constexpr int kWritePauseMs = 10;
// Reads wait twice as long as writes: a read that fails all three attempts has slept at least 60
// ms, a write 30 ms.
constexpr int kReadPauseMs = 20;

}  // namespace

bool UsbExchange::attempt(KOVAX_HANDLE handle, const wire::CameraCommand& request, int pauseMs,
                          wire::CameraCommand* reply) {
    const wire::CameraCommand::Bytes wire = request.bytes();
    // Any nonzero KOVAX status ends the attempt without a read.
    if (kovax_.writeCommand(handle, wire.data()) != 0) {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    wire::CameraCommand::Bytes answer{};
    if (kovax_.readCommand(handle, answer.data()) != 0) {
        return false;
    }
    *reply = wire::CameraCommand::read(answer.data());
    return true;
}

HVX_STATUS UsbExchange::write(KOVAX_HANDLE handle, const char* name, std::uint16_t com1,
                              std::uint32_t sub1, std::uint32_t sub2) {
    const wire::CameraCommand request{com1, 0, sub1, sub2};
    wire::CameraCommand reply;
    for (int i = 0; i < kAttempts; ++i) {
        // A transfer failure and a wrong answer are retried alike.
        if (attempt(handle, request, kWritePauseMs, &reply) &&
            reply.com1 == wire::reply::kWriteAccepted) {
            return HVX_SUCCEEDED;
        }
    }
    // The logged com1 comes from the last reply that was read.
    writeLog(spdlog::level::warn, "{0} failed. expected com1: {1:X}, actual com1: {2:X}", name,
             wire::reply::kWriteAccepted, reply.com1);
    return HVX_ERROR_WRITE_COMMAND;
}

HVX_STATUS UsbExchange::read(KOVAX_HANDLE handle, const char* name, std::uint16_t com1,
                             wire::CameraCommand* reply) {
    const wire::CameraCommand request{com1, 0, 0, 0};
    const std::uint16_t expected = wire::readReplyOf(com1);
    wire::CameraCommand answer;
    for (int i = 0; i < kAttempts; ++i) {
        // A read reply must also echo the request's com2, which is 0 here.
        if (attempt(handle, request, kReadPauseMs, &answer) && answer.com1 == expected &&
            answer.com2 == request.com2) {
            *reply = answer;
            return HVX_SUCCEEDED;
        }
    }
    writeLog(spdlog::level::warn, "{0} failed. expected com1: {1:X}, actual com1: {2:X}", name,
             expected, answer.com1);
    return HVX_ERROR_READ_COMMAND;
}

// Returns KOVAX's write status directly, with no pause, no reply read and no retry.
std::uint32_t UsbExchange::raw(KOVAX_HANDLE handle, std::uint16_t com1) {
    const wire::CameraCommand::Bytes wire = wire::CameraCommand{com1, 0, 0, 0}.bytes();
    return kovax_.writeCommand(handle, wire.data());
}

}  // namespace hvx
