#pragma once
// The test's handle on the scripted TORLANB double: the camera behind the
// command channel is a function the test supplies, and every call that is not
// a command exchange is recorded as a line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TORLANB.h"

namespace torlanb_scripted {

struct Control {
    // Answers one 12-byte request (wire order) with a 12-byte reply; a data
    // exchange also fills dataSize bytes. False: the transport times out.
    std::function<bool(const std::uint8_t* request, std::uint8_t* reply, std::uint8_t* data,
                       std::uint32_t dataSize)>
        camera;
    std::vector<std::string> calls;
    std::vector<std::uint32_t> detected;  // INT_DetectDevice's answer
    std::vector<HVX_NETWORK_INFO> adapters;
    std::function<std::vector<HVX_NETWORK_INFO>(std::uint32_t adapter)> discovery;
    int openHandle = 3;
    int receiveTimeOutMs = 500;
    int ringBufferCount = 8;
    INT_STREAM_CALLBACK streamCallback = nullptr;
    void* streamUserData = nullptr;
};

inline constexpr int kTimeOutCode = 2003;

}  // namespace torlanb_scripted

using TorlanScriptedControlFn = torlanb_scripted::Control* (*)();
