#include "timer_callbacks.h"

#include <exception>

#include "global_state.h"
#include "torlan_log.h"

namespace TORLAN::CallBack {

namespace {

// A device that left the table while its timer was due has nothing to check.
std::shared_ptr<Client> clientOf(int handle) {
    return globalState().clientManager->getClient(handle);
}

}  // namespace

void leTimerProc(int handle) {
    TORLAN::log(spdlog::level::debug, "TORLAN::CallBack::leTimerProc");
    try {
        clientOf(handle)->checkIdle();
    } catch (const BaseException&) {
        // Ends without re-arming, like a failed check.
    }
}

void kaTimerProc(int handle) {
    try {
        const auto client = clientOf(handle);
        if (client->kaTimer().running()) {
            client->sendKeepAlive();
        }
        client->kaTimer().rearm(handle);
    } catch (const BaseException&) {
    } catch (const std::exception& e) {
        TORLAN::log(spdlog::level::warn, "{}", e.what());
    } catch (...) {
        TORLAN::log(spdlog::level::warn, "unexpected error happened");
    }
}

}  // namespace TORLAN::CallBack
