// wn2-sim: virtual network cameras for trying the product without hardware.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "command_line.h"
#include "frame_encoding.h"
#include "system_address.h"

namespace {

// Set by the SIGINT and SIGTERM handler and polled by the main loop every 100 ms.
std::atomic<bool> stopRequested{false};
std::atomic<bool> triggerRequested{false};
// A signal handler may touch only lock-free atomics, so the build fails where atomic<bool> would
// need a lock.
static_assert(std::atomic<bool>::is_always_lock_free, "set from signal handlers");

extern "C" void requestStop(int) {
    stopRequested = true;
}

// The handler only records the request; the main loop raises the triggers outside signal context.
extern "C" void requestTrigger(int) {
    triggerRequested = true;
}

// Only the main thread takes SIGUSR1: a camera thread's socket wait that the
// signal interrupted would end early. Threads inherit the blocked mask, so it
// is blocked before the cameras start and let through here afterwards.
void blockTriggerSignal(bool blocked) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

bool installTriggerSignal() {
    struct sigaction action {};
    action.sa_handler = requestTrigger;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes calls that this signal interrupts in the main thread resume instead of
    // failing.
    action.sa_flags = SA_RESTART;
    return sigaction(SIGUSR1, &action, nullptr) == 0;
}

void fireTriggers(netsim::Simulator& simulator) {
    for (std::size_t i = 0; i < simulator.cameraCount(); ++i) {
        // Each camera flags the next stream frame it sends, or the first frame of its next
        // transfer if none runs.
        simulator.camera(i).fireTrigger();
    }
    std::printf("trigger input raised on %zu camera(s)\n", simulator.cameraCount());
    std::fflush(stdout);
}

void printStats(netsim::Simulator& simulator) {
    for (std::size_t i = 0; i < simulator.cameraCount(); ++i) {
        netsim::VirtualCamera& camera = simulator.camera(i);
        const netsim::CameraStats s = camera.stats();
        std::printf(
            "%s: received %llu, replies %llu, commands %llu, frames %llu, stream packets %llu, "
            "bytes %llu; dropped stream %llu, replies %llu, duplicated %llu, reordered %llu, "
            "silenced %llu, LE ignored %llu, probes ignored %llu, streams stopped %llu, "
            "triggers %llu\n",
            netsim::dottedAddress(camera.identity().address).c_str(),
            static_cast<unsigned long long>(s.packetsReceived),
            static_cast<unsigned long long>(s.repliesSent),
            static_cast<unsigned long long>(s.commandsExecuted),
            static_cast<unsigned long long>(s.framesSent),
            static_cast<unsigned long long>(s.streamPacketsSent),
            static_cast<unsigned long long>(s.bytesSent),
            static_cast<unsigned long long>(s.streamPacketsDropped),
            static_cast<unsigned long long>(s.repliesDropped),
            static_cast<unsigned long long>(s.packetsDuplicated),
            static_cast<unsigned long long>(s.packetsReordered),
            static_cast<unsigned long long>(s.packetsSilenced),
            static_cast<unsigned long long>(s.idleChecksIgnored),
            static_cast<unsigned long long>(s.probesIgnored),
            static_cast<unsigned long long>(s.streamsStopped),
            static_cast<unsigned long long>(s.triggersSent));
    }
    std::fflush(stdout);
}

}  // namespace

// The exit status is 2 for a bad command line, 1 when the simulator cannot start and 0 after a
// stop signal.
int main(int argc, char** argv) {
    std::string error;
    const auto options =
        netsim::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "wn2-sim: %s\n%s", error.c_str(), netsim::usageText().c_str());
        return 2;
    }
    if (options->help) {
        std::printf("%s", netsim::usageText().c_str());
        return 0;
    }
    blockTriggerSignal(true);
    auto simulator = netsim::Simulator::start(options->simulator, &error);
    if (!simulator) {
        std::fprintf(stderr, "wn2-sim: cannot start: %s\n", error.c_str());
        return 1;
    }
    for (std::size_t i = 0; i < simulator->cameraCount(); ++i) {
        const netsim::NetworkIdentity identity = simulator->camera(i).identity();
        std::printf("camera %s port %u, raw device type %u%s\n",
                    netsim::dottedAddress(identity.address).c_str(), identity.port,
                    identity.rawDeviceType,
                    netsim::framesAreEncoded() ? "" : " (frames without encoded pictures)");
    }
    std::fflush(stdout);
    // Until this point SIGINT and SIGTERM keep their default action, so such a signal during
    // startup ends the process at once.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    if (!installTriggerSignal()) {
        std::fprintf(stderr, "wn2-sim: SIGUSR1 cannot raise the trigger input\n");
    }
    // A SIGUSR1 that arrived while blocked stays pending and is delivered once unblocked.
    blockTriggerSignal(false);
    // Starting at now makes the first report due on the first pass through the loop.
    auto nextReport = std::chrono::steady_clock::now();
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // exchange clears the flag as it reads it, so several signals within one 100 ms sleep
        // raise the trigger only once.
        if (triggerRequested.exchange(false)) {
            fireTriggers(*simulator);
        }
        // An interval of zero or less turns the periodic report off.
        if (options->statsIntervalSeconds > 0 && std::chrono::steady_clock::now() >= nextReport) {
            printStats(*simulator);
            // Adding the interval, rather than restarting from now, keeps reports on a fixed
            // cadence. If the loop fell behind, reports follow on consecutive passes until they
            // catch up.
            nextReport += std::chrono::seconds(options->statsIntervalSeconds);
        }
    }
    // A last report is printed on stop; returning then destroys the simulator, which stops the
    // responder before the cameras.
    printStats(*simulator);
    return 0;
}
