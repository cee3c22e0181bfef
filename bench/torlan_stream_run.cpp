/*
 * Runs one timed stream from a virtual camera through the TORLANB API and splits the process's CPU
 * time among camera, receive and callback threads. It starts the camera, finds and opens it, sets
 * its expose clocks with a command, sets up streaming so onFrame feeds a FrameCounter, then
 * brackets the transfer between start and end commands inside a CpuWindow. Task ids taken before
 * and after the camera starts separate its threads from the library's. Declaration order matters:
 * the counter is declared before OpenDevice, so the device is cleared and closed before the
 * counter it calls into is destroyed.
 */
#include "torlan_stream_run.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "arventa/wire/camera_command.h"
#include "arventa/wire/network_commands.h"
#include "bench_support.h"
#include "netsim/virtual_camera.h"

namespace bench {

namespace {

namespace wire = arventa::wire;
namespace wn2 = arventa::wire::wn2;

using Clock = std::chrono::steady_clock;

// std::set keeps both sides sorted, as set_difference requires.
std::set<int> newSince(const std::set<int>& before) {
    std::set<int> added;
    const std::set<int> now = taskIds();
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::inserter(added, added.end()));
    return added;
}

// Plain-function callback: user is the FrameCounter handed to INT_SetupStreaming.
void onFrame(const StreamFrame* frame, void* user) {
    static_cast<FrameCounter*>(user)->count(frame->data, frame->size, frame->incomplete != 0);
}

// Closes the TORLANB handle however the run ends.
struct OpenDevice {
    // -1 means nothing to close, so the destructor does nothing for a device that never opened.
    int handle = -1;
    ~OpenDevice() {
        int err = 0;
        if (handle >= 0) {
            // Streaming is cleared before the close so no callback runs on a closed handle.
            INT_ClearStreaming(handle, &err);
            INT_Close(handle, &err);
        }
    }
};

}  // namespace

std::uint16_t exchangeCommand(int handle, std::uint16_t com1, std::uint32_t sub1,
                              std::uint32_t sub2) {
    // The reply buffer is filled through INT_Write2 and completed by INT_Read2; a failure of
    // either gives 0, which no accepted reply compares equal to.
    wire::CameraCommand::Bytes command = wire::CameraCommand{com1, 0, sub1, sub2}.bytes();
    wire::CameraCommand::Bytes reply{};
    int err = 0;
    if (!INT_Write2(handle, command.data(), wire::kCommandSize, nullptr, reply.data(), &err) ||
        !INT_Read2(handle, wire::kCommandSize, &err)) {
        return 0;
    }
    return wire::CameraCommand::read(reply.data()).com1;
}

bool setAdvancedSetting(const char* key, int value) {
    int err = 0;
    return INT_SetSettingFileParam("torlan.advanced", key, value, &err) == 1;
}

StreamResult runTorlanStream(const StreamSetup& setup) {
    StreamResult result;
    auto fail = [&result](std::string why) {
        result.error = std::move(why);
        return result;
    };

    // Snapshot taken just before the camera starts, so newSince afterwards yields the camera's
    // threads.
    const std::set<int> beforeCamera = taskIds();
    netsim::CameraOptions options;
    options.address = setup.cameraAddress;
    options.paceMbitPerSecond = setup.paceMbitPerSecond;
    options.encodedFrames = 8;
    options.faults.streamLoss = setup.streamLoss;
    options.faults.seed = setup.seed;
    std::string why;
    const auto camera = netsim::VirtualCamera::start(options, &why);
    if (!camera) {
        return fail("camera: " + why);
    }
    const std::set<int> cameraTasks = newSince(beforeCamera);

    int err = 0;
    std::uint32_t address = setup.cameraAddress;
    int count = 0;
    // Detection must find exactly one device, since the target list was narrowed to this one
    // address.
    std::vector<std::uint32_t> found(256);
    std::vector<int> models(256);
    if (!INT_SetTargetDevice(&address, 1, 0, &err) ||
        !INT_DetectDevice(&count, found.data(), models.data(), &err) || count != 1) {
        return fail("detection failed, code " + std::to_string(err));
    }
    FrameCounter counter;  // outlives the device, whose stream calls into it
    OpenDevice device;
    if (!INT_OpenWithParameter(address, setup.openRecords.data(),
                               static_cast<std::uint32_t>(setup.openRecords.size()), &device.handle,
                               &err)) {
        // Reset so the destructor does not close a handle the failed open may have written.
        device.handle = -1;
        return fail("INT_OpenWithParameter failed, code " + std::to_string(err));
    }
    const int handle = device.handle;
    INT_GetPacketSize(address, &result.packetSize, &err);
    INT_GetRingBufferCount(handle, &result.ringBuffers, &err);
    if (exchangeCommand(handle, wn2::kSetExposeClock, setup.exposeOn, setup.exposeOff) !=
        wire::reply::kWriteAccepted) {
        return fail("expose clocks refused");
    }
    // Only INT_SetupStreaming is timed, so setupMs holds just the ring's allocation and setup.
    const auto setupAt = Clock::now();
    if (!INT_SetupStreaming(handle, kFrameBytes, &onFrame, &counter, &err)) {
        return fail("INT_SetupStreaming failed, code " + std::to_string(err));
    }
    result.setupMs = std::chrono::duration<double>(Clock::now() - setupAt).count() * 1e3;
    INT_SetKATimerInterval(handle, 2, &err);
    // TORLANB's threads: everything but the camera's and this one. The
    // receive socket may predate this device (one per adapter), so the
    // threads new since opening would not do.
    std::set<int> torlanTasks;
    const std::set<int> all = taskIds();
    std::set_difference(all.begin(), all.end(), cameraTasks.begin(), cameraTasks.end(),
                        std::inserter(torlanTasks, torlanTasks.end()));
    // The benchmark's own thread is left out; it only sleeps and sends commands.
    torlanTasks.erase(currentTaskId());

    // The CPU window opens before the start command, so it covers the whole transfer and the drain
    // after it.
    CpuWindow cpu;
    cpu.start();
    const auto start = Clock::now();
    if (exchangeCommand(handle, wn2::kStartTransferData) != wire::reply::kTransferStarted) {
        return fail("start transfer refused");
    }
    INT_StartKATimer(handle, &err);
    std::this_thread::sleep_for(std::chrono::duration<double>(setup.seconds));
    INT_StopKATimer(handle, &err);
    // The reply follows the camera's last complete frame.
    const bool ended =
        exchangeCommand(handle, wn2::kEndTransferData) == wire::reply::kTransferEnded;
    // end is taken after the end command's reply, so seconds spans start command to reply.
    const auto end = Clock::now();
    // Let the ring drain: what the camera sent and is still queued counts as delivered.
    const std::uint64_t sent = camera->stats().framesSent;
    std::uint64_t seen = counter.delivered;
    // Waits until every frame the camera sent is delivered, or until 500 ms pass with no new
    // delivery; each delivery restarts that quiet period, so a ring that drains slowly but
    // steadily is waited for fully.
    for (auto quiet = Clock::now();
         counter.delivered < sent && Clock::now() - quiet < std::chrono::milliseconds(500);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (counter.delivered != seen) {
            seen = counter.delivered;
            quiet = Clock::now();
        }
    }
    // Stopped only after the drain, so the callback's work on queued frames is counted.
    cpu.stop();
    INT_ClearStreaming(handle, &err);
    // Statistics are read even when the end was refused, so the failed result still carries them.
    INT_GetStreamStatistics(handle, &result.counts, &err);
    if (!ended) {
        return fail("end transfer refused");
    }

    result.framesSent = sent;
    result.delivered = counter.delivered;
    result.incomplete = counter.incomplete;
    result.sequenceGaps = counter.sequenceGaps;
    result.seconds = std::chrono::duration<double>(end - start).count();
    result.deliveredRate = counter.rate();
    result.callbackNs = cpu.of(counter.callbackTask);
    // The receive thread is taken to be the library thread, other than the callback's, that used
    // the most CPU.
    const auto [receiveTask, receiveNs] = cpu.busiest(torlanTasks, counter.callbackTask);
    result.receiveNs = receiveNs;
    result.receiveSleeps = cpu.sleepsOf(receiveTask);
    result.cameraNs = cpu.sum(cameraTasks);
    result.processNs = cpu.total();
    result.ok = true;
    return result;
}

}  // namespace bench
