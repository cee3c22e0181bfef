// wn2-sim: virtual network cameras for trying the product without hardware.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "command_line.h"
#include "frame_encoding.h"
#include "system_address.h"

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void requestStop(int) {
    stopRequested = true;
}

void printStats(netsim::Simulator& simulator) {
    for (std::size_t i = 0; i < simulator.cameraCount(); ++i) {
        netsim::VirtualCamera& camera = simulator.camera(i);
        const netsim::CameraStats s = camera.stats();
        std::printf(
            "%s: received %llu, replies %llu, commands %llu, frames %llu, stream packets %llu, "
            "bytes %llu; dropped stream %llu, replies %llu, duplicated %llu, reordered %llu, "
            "silenced %llu, LE ignored %llu, probes ignored %llu, streams stopped %llu\n",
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
            static_cast<unsigned long long>(s.streamsStopped));
    }
    std::fflush(stdout);
}

}  // namespace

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
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    auto nextReport = std::chrono::steady_clock::now();
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (options->statsIntervalSeconds > 0 && std::chrono::steady_clock::now() >= nextReport) {
            printStats(*simulator);
            nextReport += std::chrono::seconds(options->statsIntervalSeconds);
        }
    }
    printStats(*simulator);
    return 0;
}
