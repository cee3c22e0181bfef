/*
 * Sends one command to the network camera through TORLAN and accepts the reply only when its com1
 * matches the expected code. run uses the current attempts_, which NetworkExchange::Opening raises
 * while a camera opens. read and write fill in the request layout and the expected reply. runLong
 * raises the receive time-out around a single exchange. A missing library returns
 * HVX_ERROR_LIBRARY_MISSING; other failures log one warn line and return the caller's status.
 */
#include "camera/network_exchange.h"

#include "library_state.h"

namespace hvx {

HVX_STATUS NetworkExchange::run(int handle, const char* name, const wire::CameraCommand& request,
                                std::uint16_t expectedCom1, HVX_STATUS failure,
                                wire::CameraCommand* reply) {
    return runWith(attempts_, handle, name, request, expectedCom1, failure, reply);
}

HVX_STATUS NetworkExchange::runWith(TorlanBinding::Attempts attempts, int handle, const char* name,
                                    const wire::CameraCommand& request, std::uint16_t expectedCom1,
                                    HVX_STATUS failure, wire::CameraCommand* reply) {
    // This check runs before anything is sent, and its status replaces the caller's failure
    // status.
    if (!torlan_.usable()) {
        return HVX_ERROR_LIBRARY_MISSING;
    }
    try {
        const wire::CameraCommand answer = torlan_.exchange(handle, request, attempts);
        // A delivered reply with another com1 still counts as a failure.
        if (answer.com1 != expectedCom1) {
            writeLog(spdlog::level::warn, "{0} failed. expected com1: {1:X}, actual com1: {2:X}",
                     name, expectedCom1, answer.com1);
            return failure;
        }
        // The reply is optional and is copied only on success.
        if (reply != nullptr) {
            *reply = answer;
        }
        return HVX_SUCCEEDED;
    } catch (const TorlanError& error) {
        writeLog(spdlog::level::warn, "{0} exception: {1}", name, error.what());
        return failure;
    }
}

HVX_STATUS NetworkExchange::read(int handle, const char* name, std::uint16_t com1,
                                 wire::CameraCommand* reply, std::uint32_t sub1) {
    // The read goes out with com2 and sub2 set to zero; sub1 carries an index for indexed reads.
    return run(handle, name, wire::CameraCommand{com1, 0, sub1, 0}, wire::readReplyOf(com1),
               HVX_ERROR_READ_COMMAND, reply);
}

HVX_STATUS NetworkExchange::write(int handle, const char* name, std::uint16_t com1,
                                  std::uint32_t sub1, std::uint32_t sub2, std::uint16_t com2) {
    return run(handle, name, wire::CameraCommand{com1, com2, sub1, sub2},
               wire::reply::kWriteAccepted, HVX_ERROR_WRITE_COMMAND);
}

HVX_STATUS NetworkExchange::runLong(int handle, const char* name,
                                    const wire::CameraCommand& request,
                                    std::uint16_t expectedCom1) {
    auto setTimeOut = [&](int ms) {
        try {
            torlan_.setRecvTimeOut(handle, ms);
            return true;
        } catch (const TorlanError& error) {
            writeLog(spdlog::level::warn, "{0} setRecvTimeout exception: {1}", name, error.what());
            return false;
        }
    };
    // If the time-out cannot be raised, nothing is sent.
    if (!setTimeOut(kLongReceiveTimeOutMs)) {
        return HVX_ERROR_WRITE_COMMAND;
    }
    // Keeps the current attempt count but passes 0 as the second Attempts field instead of the
    // brief reply wait.
    const HVX_STATUS status = runWith(TorlanBinding::Attempts{attempts_.count, 0}, handle, name,
                                      request, expectedCom1, HVX_ERROR_WRITE_COMMAND);
    // The time-out is restored whatever the exchange returned, and a failure here is only logged.
    setTimeOut(0);  // the transport's default
    return status;
}

}  // namespace hvx
