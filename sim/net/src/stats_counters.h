/*
 * Holds one atomic 64-bit counter per CameraStats field, so any thread can bump a counter without
 * a lock; snapshot copies them into a plain CameraStats. Relaxed ordering makes each counter exact
 * on its own but orders nothing between counters. A snapshot taken while traffic flows may
 * therefore pair a frames count with a slightly older bytes count.
 */
#pragma once
// The live counters behind CameraStats, written by several threads.

#include <atomic>
#include <cstdint>

#include "netsim/camera_stats.h"

namespace netsim {

struct StatsCounters {
    using Counter = std::atomic<std::uint64_t>;
    Counter packetsReceived{0}, repliesSent{0}, commandsExecuted{0}, replyDataPacketsSent{0};
    Counter framesSent{0}, streamPacketsSent{0}, bytesSent{0}, streamPacketsDropped{0};
    Counter repliesDropped{0}, packetsDuplicated{0}, packetsReordered{0}, packetsSilenced{0};
    Counter idleChecksIgnored{0}, probesIgnored{0}, streamsStopped{0}, triggersSent{0};

    // Adds one by default; pass value for amounts such as byte totals.
    static void add(Counter& counter, std::uint64_t value = 1) {
        counter.fetch_add(value, std::memory_order_relaxed);
    }

    // A new counter must be added both to the members above and here, or it is never copied out.
    CameraStats snapshot() const {
        auto get = [](const Counter& counter) { return counter.load(std::memory_order_relaxed); };
        CameraStats stats;
        stats.packetsReceived = get(packetsReceived);
        stats.repliesSent = get(repliesSent);
        stats.commandsExecuted = get(commandsExecuted);
        stats.replyDataPacketsSent = get(replyDataPacketsSent);
        stats.framesSent = get(framesSent);
        stats.streamPacketsSent = get(streamPacketsSent);
        stats.bytesSent = get(bytesSent);
        stats.streamPacketsDropped = get(streamPacketsDropped);
        stats.repliesDropped = get(repliesDropped);
        stats.packetsDuplicated = get(packetsDuplicated);
        stats.packetsReordered = get(packetsReordered);
        stats.packetsSilenced = get(packetsSilenced);
        stats.idleChecksIgnored = get(idleChecksIgnored);
        stats.probesIgnored = get(probesIgnored);
        stats.streamsStopped = get(streamsStopped);
        stats.triggersSent = get(triggersSent);
        return stats;
    }
};

}  // namespace netsim
