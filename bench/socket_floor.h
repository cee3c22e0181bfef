#pragma once
// What the system alone charges a receiving thread for a frame's datagrams.
// A sender bursts each frame over loopback as datagrams of the stream's packet
// size; a receiver makes the very calls TORLANB's receive thread makes (a wait,
// then a batched read) and nothing else. TORLANB's receive cost against this
// floor is what its own code adds.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

struct SocketFloor {
    bool ok = false;
    std::string error;
    std::uint64_t framesSent = 0;
    std::size_t datagramsPerFrame = 0;
    std::uint64_t datagramsReceived = 0;
    double receiveNsPerFrame = 0;  // receiver thread CPU per frame sent
    double sleepsPerFrame = 0;     // times the receiver slept and was woken, per frame
};

// framesPerSecond 0 sends unpaced.
SocketFloor measureSocketFloor(std::size_t frameBytes, std::size_t packetBytes,
                               double framesPerSecond, double seconds);

}  // namespace bench
