// TORLANB streaming over loopback: the virtual network camera sends 800 x 600
// frames in 8986-byte packets, TORLANB reassembles them and hands each to the
// INT_SetupStreaming callback. (a) at gigabit pace for a given time: nothing
// may be lost and the receive thread must stay light; (b) a ladder of faster
// paces: the fastest one that loses nothing. The baseline, measured in the
// same run, is one thread copying the same frame bytes with memcpy; a second
// one is the bare socket path: the same datagrams read with the same calls and
// nothing else, which is what the system alone charges for them.
//
// With --loss P the camera leaves out that share of its stream packets: (a)
// then shows what TORLANB delivered complete, delivered incomplete and counted
// missing, and the ladder is skipped.
//
// Usage: bench_torlan_stream [--loss P] [seconds of (a), default 10]
//                            [seconds per step of (b), default 3]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "TORLANB.h"
#include "bench_support.h"
#include "machine_load.h"
#include "socket_floor.h"
#include "torlan_stream_run.h"

namespace {

constexpr std::uint32_t address(int d) {
    return (127u << 24) | (80u << 8) | std::uint32_t(d);
}
// Share of one core that the receive thread may use in (a): 0.15 is 15 %, compared with coreShare
// of its CPU time.
constexpr double kReceiveShareGoal = 0.15;
constexpr double kReceiveCostGoal = 8.0;  // receive thread per frame, multiples of a memcpy
constexpr double kLadderGoal = 10.0;      // multiples of gigabit line rate
constexpr int kPacketSize = 8986;         // what the stream and the bare socket path use

// Maps a goal's outcome to the word printed after it.
const char* verdict(bool met) {
    return met ? "PASS" : "NOT MET";
}

// Positional arguments after "--loss P" is taken out.
struct Arguments {
    // Positional values in the order given; text that is not a number becomes 0 through atof,
    // which argument() then treats as absent.
    std::vector<double> numbers;
    double loss = 0;
};

// "--loss" takes the next argument as the loss share, so "--loss 0.01 5 2" gives loss 0.01 and
// numbers {5, 2}; a trailing "--loss" with nothing after it is read as a positional 0 instead.
Arguments parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--loss" && i + 1 < argc) {
            arguments.loss = std::atof(argv[++i]);
        } else {
            arguments.numbers.push_back(std::atof(argv[i]));
        }
    }
    return arguments;
}

// Only a positive value overrides the fallback, so a missing, zero, negative or non-numeric
// argument keeps the default: numbers {0, 4} gives 10 s for (a) and 4 s a step.
double argument(const Arguments& arguments, std::size_t index, double fallback) {
    if (index < arguments.numbers.size() && arguments.numbers[index] > 0) {
        return arguments.numbers[index];
    }
    return fallback;
}

// The first line comes from the benchmark's own counts (complete is delivered minus incomplete),
// the second from the counters TORLANB reports, so the two views of the same run can be set side
// by side.
void printCounts(const bench::StreamResult& r) {
    // Casts each count to unsigned long long to match %llu whatever the width of std::uint64_t.
    auto number = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf(
        "  frames sent %llu, delivered %llu (complete %llu, incomplete %llu), missing %llu, "
        "lost %llu (sequence gaps seen %llu)\n",
        number(r.framesSent), number(r.delivered), number(r.delivered - r.incomplete),
        number(r.incomplete), number(r.counts.imagesMissing), number(r.lost()),
        number(r.sequenceGaps));
    std::printf(
        "  TORLANB counted: complete %llu, incomplete %llu, missing %llu; packets discarded "
        "late %llu, repeated %llu, out of window %llu, invalid %llu, ring full %llu\n",
        number(r.counts.imagesComplete), number(r.counts.imagesIncomplete),
        number(r.counts.imagesMissing), number(r.counts.packetsLate),
        number(r.counts.packetsDuplicate), number(r.counts.packetsOutOfWindow),
        number(r.counts.packetsInvalid), number(r.counts.packetsRingFull));
}

}  // namespace

int main(int argc, char** argv) {
    bench::printLoadAverage("bench_torlan_stream");
    const Arguments arguments = parseArguments(argc, argv);
    const double pacedSeconds = argument(arguments, 0, 10.0);
    const double stepSeconds = argument(arguments, 1, 3.0);
    const double loss = arguments.loss;
    // Declared before INT_Init and destroyed only when main returns, after INT_Exit, so the
    // advanced settings written below land in the scratch folder for the whole run.
    bench::ScratchConfigHome home;

    std::printf(
        "TORLANB streaming: virtual camera -> loopback -> INT_SetupStreaming callback, "
        "800 x 600 frames (%u bytes), packet size %d\n",
        bench::kFrameBytes, kPacketSize);
    // Per-frame copy time derived from the rate: 200000 frames/s gives 1e9 / 200000 = 5000 ns,
    // printed as 5.0 us; every "x memcpy" figure below divides by this.
    const double memcpyRate = bench::memcpyFramesPerSecond(bench::kFrameBytes, 1.0);
    const double memcpyNs = 1e9 / memcpyRate;
    std::printf("baseline: memcpy of one frame on one thread %.0f frames/s (%.1f us a frame)\n",
                memcpyRate, memcpyNs / 1000);
    // The bare socket path runs at gigabit pace for the length of (a), but for no more than 3 s.
    const bench::SocketFloor floor = bench::measureSocketFloor(
        bench::kFrameBytes, kPacketSize, bench::kGigabitFrameRate, std::min(pacedSeconds, 3.0));
    // On failure only the reason is printed; the run goes on and the comparison with the bare
    // socket path is later left out.
    if (floor.ok) {
        std::printf(
            "baseline: bare socket path, %zu datagrams a frame at gigabit pace (%llu of %llu "
            "received): %.1f us a frame = %.2f x memcpy, %.2f sleeps a frame\n",
            floor.datagramsPerFrame, static_cast<unsigned long long>(floor.datagramsReceived),
            static_cast<unsigned long long>(floor.framesSent * floor.datagramsPerFrame),
            floor.receiveNsPerFrame / 1000, floor.receiveNsPerFrame / memcpyNs,
            floor.sleepsPerFrame);
    } else {
        std::printf("baseline: bare socket path failed: %s\n", floor.error.c_str());
    }

    int err = 0;
    // Nothing from TORLANB is used before this succeeds; on failure the program ends with status 1
    // without calling INT_Exit.
    if (!INT_Init(&err)) {
        std::fprintf(stderr, "INT_Init failed, code %d\n", err);
        return 1;
    }
    // Receive threads sleep until a datagram comes; replies get a margin on a
    // loaded machine.
    if (!bench::setAdvancedSetting("waitMode", 1) ||
        !bench::setAdvancedSetting("replyWaitTimer", 1000)) {
        std::fprintf(stderr, "settings refused\n");
    }
    // One open record, shared by (a) and every ladder step, carrying the packet size the bare
    // socket path also used.
    const std::vector<INT_OPEN_PARAMETER> records = {{0, 3, kPacketSize}};
    int status = 0;

    // (a) gigabit pace.
    bench::StreamSetup paced;
    paced.cameraAddress = address(2);
    paced.paceMbitPerSecond = 1000;
    paced.openRecords = records;
    paced.seconds = pacedSeconds;
    paced.streamLoss = loss;
    // Runs the whole stream, camera through callback, and returns its counts and thread CPU times;
    // with loss above 0 the camera leaves out that share of its packets.
    const bench::StreamResult a = bench::runTorlanStream(paced);
    std::printf(
        "\n(a) paced at 1000 Mbit/s, expose clocks for 1054 frames/s, %.0f s, "
        "stream packet loss %.2f %%\n",
        pacedSeconds, 100 * loss);
    if (!a.ok) {
        std::printf("  failed: %s\n", a.error.c_str());
        status = 1;
    } else {
        // Receive thread CPU time as a share of one core over the run's wall time, the figure the
        // 15 % goal is checked against.
        const double receiveShare = a.coreShare(a.receiveNs);
        printCounts(a);
        std::printf("  packet size %d, ring of %d frames (INT_SetupStreaming took %.0f ms)\n",
                    a.packetSize, a.ringBuffers, a.setupMs);
        std::printf("  delivered %.0f frames/s = %.2f x gigabit; delivered/memcpy baseline %.3f\n",
                    a.deliveredRate, a.deliveredRate / bench::kGigabitFrameRate,
                    a.deliveredRate / memcpyRate);
        // Receive CPU per delivered frame, 0 when nothing arrived: 1.054e9 ns over 10540 frames is
        // 100000 ns = 100 us, which against a 5 us memcpy is 20 x and misses the 8 x goal.
        const double perFrame = a.delivered ? double(a.receiveNs) / double(a.delivered) : 0;
        std::printf(
            "  receive thread %.1f %% of a core, %.1f us a frame = %.2f x memcpy of a "
            "frame, %.2f sleeps a frame\n",
            100 * receiveShare, perFrame / 1000, perFrame / memcpyNs,
            a.delivered ? double(a.receiveSleeps) / double(a.delivered) : 0);
        // Compared with the bare socket path only when that baseline ran, since receiveNsPerFrame
        // means nothing otherwise.
        if (floor.ok) {
            std::printf("  receive thread = %.2f x the bare socket path\n",
                        perFrame / floor.receiveNsPerFrame);
        }
        std::printf(
            "  callback thread %.1f %%, camera threads %.1f %%, whole process %.1f %% of "
            "a core\n",
            100 * a.coreShare(a.callbackNs), 100 * a.coreShare(a.cameraNs),
            100 * a.coreShare(a.processNs));
        if (loss > 0) {
            // Frames that went out after the end of the record are not TORLANB's loss.
            std::printf("  goal every frame delivered or counted missing: %s\n",
                        verdict(a.delivered > 0 && a.lost() <= a.counts.imagesMissing));
        } else {
            // Without loss the goal is strict: no incomplete frame, none lost, and at least one
            // delivered.
            std::printf("  goal zero incomplete and zero lost: %s\n",
                        verdict(a.incomplete == 0 && a.lost() == 0 && a.delivered > 0));
        }
        std::printf("  goal receive thread under 15 %% of a core: %s\n",
                    verdict(receiveShare < kReceiveShareGoal));
        std::printf("  goal receive thread at most %.0f x memcpy a frame: %s\n", kReceiveCostGoal,
                    verdict(a.delivered > 0 && perFrame / memcpyNs <= kReceiveCostGoal));
    }

    // With loss the ladder is skipped: rates under dropped packets would not show the fastest
    // loss-free pace; TORLANB is still shut down before returning.
    if (loss > 0) {
        INT_Exit(&err);
        return status;
    }
    // (b) pace ladder; the expose clocks allow far more than any pace.
    std::printf("\n(b) pace ladder, expose clocks for 50000 frames/s, %.0f s a step\n",
                stepSeconds);
    std::printf("  %-10s %8s %9s %10s %6s %10s %9s %9s %9s %8s %8s\n", "pace", "sent", "delivered",
                "incomplete", "lost", "frames/s", "x gigabit", "receive %", "x memcpy", "sleeps",
                "camera %");
    // bestPace starts at -1 because 0 already stands for the unpaced step; it stays -1 when no
    // step qualifies.
    double best = 0;
    double bestPace = -1;
    // Paces in Mbit/s, rising; the last entry, 0, runs the camera unpaced.
    const double paces[] = {1000, 2000, 4000, 6000, 10000, 0};
    for (std::size_t i = 0; i < std::size(paces); ++i) {
        bench::StreamSetup step;
        step.cameraAddress = address(10 + int(i));
        step.paceMbitPerSecond = paces[i];
        // Shortest expose clocks, so the camera's frame rate is bounded by the pace alone.
        step.exposeOn = bench::kShortestExposeOn;
        step.exposeOff = bench::kShortestExposeOff;
        step.openRecords = records;
        step.seconds = stepSeconds;
        const bench::StreamResult r = bench::runTorlanStream(step);
        const std::string pace =
            paces[i] > 0 ? std::to_string(int(paces[i])) + " Mbit" : std::string("unpaced");
        // A failed step is reported on its row and the ladder goes on to the next pace.
        if (!r.ok) {
            std::printf("  %-10s failed: %s\n", pace.c_str(), r.error.c_str());
            continue;
        }
        // Divides by 1 when nothing was delivered, so the per-frame columns show the raw totals
        // instead of dividing by zero.
        const double frames = r.delivered ? double(r.delivered) : 1;
        std::printf("  %-10s %8llu %9llu %10llu %6llu %10.0f %9.2f %9.1f %9.2f %8.2f %8.1f\n",
                    pace.c_str(), static_cast<unsigned long long>(r.framesSent),
                    static_cast<unsigned long long>(r.delivered),
                    static_cast<unsigned long long>(r.incomplete),
                    static_cast<unsigned long long>(r.lost()), r.deliveredRate,
                    r.deliveredRate / bench::kGigabitFrameRate, 100 * r.coreShare(r.receiveNs),
                    double(r.receiveNs) / frames / memcpyNs, double(r.receiveSleeps) / frames,
                    100 * r.coreShare(r.cameraNs));
        // A step qualifies only with nothing lost, nothing incomplete and something delivered;
        // among those the highest delivered rate wins, which need not be the fastest pace.
        if (r.lost() == 0 && r.incomplete == 0 && r.delivered > 0 && r.deliveredRate > best) {
            best = r.deliveredRate;
            bestPace = paces[i];
        }
    }
    if (bestPace < 0) {
        std::printf("  no step was free of loss\n");
    } else {
        std::printf(
            "  fastest loss-free: %.0f frames/s = %.2f x gigabit (pace %s); "
            "delivered/memcpy baseline %.3f\n",
            best, best / bench::kGigabitFrameRate,
            bestPace > 0 ? (std::to_string(int(bestPace)) + " Mbit/s").c_str() : "unpaced",
            best / memcpyRate);
    }
    // With no loss-free step best is 0, so this goal prints NOT MET.
    std::printf("  goal at least %.0f x gigabit without loss: %s\n", kLadderGoal,
                verdict(best / bench::kGigabitFrameRate >= kLadderGoal));

    std::printf(
        "\nWhat the numbers mean:\n"
        "  sent: frames the virtual camera put on the wire (its own count); delivered: frames\n"
        "  handed to the callback; incomplete: delivered with missing packets (flagged by\n"
        "  TORLANB); lost = sent - delivered; sequence gaps: frames the header's sequence word\n"
        "  skipped between delivered frames. Rates run from the first to the last frame handed\n"
        "  over; 1 x gigabit = 1054 frames/s of %u bytes. CPU shares are thread CPU time\n"
        "  (/proc schedstat) over the wall time from the start to the end command: the receive\n"
        "  thread is the busiest thread of the process that is neither the camera's, the\n"
        "  callback's nor the main (sleeping) one, i.e. TORLANB's busiest other thread; camera\n"
        "  threads are the virtual camera's (its sender and its control receiver). 'x memcpy'\n"
        "  in the ladder is the receive thread's CPU a frame against the baseline's copy;\n"
        "  'sleeps' are the times a frame the receive thread went to sleep and had to be woken.\n"
        "  The memcpy baseline is one thread copying the frame bytes, so 'x memcpy' shows what\n"
        "  receiving a frame costs against merely copying it once. The bare socket path is a\n"
        "  thread that waits and reads the same datagrams with the same calls as TORLANB's\n"
        "  receive thread and does nothing else (its own sender bursts each frame): the part of\n"
        "  the receive cost that is the system's, which no receiver of UDP datagrams avoids.\n"
        "  Two shared cores: noisy.\n",
        bench::kFrameBytes);

    // Every path that passed INT_Init ends with INT_Exit; status is 1 only if (a) failed.
    INT_Exit(&err);
    return status;
}
