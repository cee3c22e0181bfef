#pragma once
// What a virtual camera sent, and what it left out on purpose.

#include <cstdint>

namespace netsim {

struct CameraStats {
    std::uint64_t packetsReceived = 0;
    std::uint64_t repliesSent = 0;  // "RR" packets
    std::uint64_t commandsExecuted = 0;
    std::uint64_t replyDataPacketsSent = 0;  // "DS"/"DE" answering commands
    std::uint64_t framesSent = 0;
    std::uint64_t streamPacketsSent = 0;  // "IS"/"DS"/"DE" of frames, duplicates included
    std::uint64_t bytesSent = 0;          // datagram bytes of every kind
    std::uint64_t streamPacketsDropped = 0;
    std::uint64_t repliesDropped = 0;
    std::uint64_t packetsDuplicated = 0;
    std::uint64_t packetsReordered = 0;
    std::uint64_t packetsSilenced = 0;  // withheld after the silence point
    std::uint64_t idleChecksIgnored = 0;
    std::uint64_t probesIgnored = 0;   // connect queries above the largest datagram
    std::uint64_t streamsStopped = 0;  // transfers ended by the computer's silence
    std::uint64_t triggersSent = 0;    // stream frames whose header says the trigger input was seen
};

}  // namespace netsim
