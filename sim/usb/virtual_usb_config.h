#pragma once
// What the virtual USB cameras look like and which faults they inject; filled
// from KOVAX_VIRTUAL_* environment variables (see README.md) or by a test.

#include <cstdint>
#include <optional>
#include <string>

namespace sim::usb {

struct VirtualUsbFaults {
    std::uint32_t badMarkerEvery = 0;  // every n-th frame begins 0xFF 0x00; 0 never
    std::uint32_t stallEvery = 0;      // after every n-th frame the IN pipe stalls; 0 never
    std::uint32_t stallMs = 0;         // for this long
    std::uint16_t nakCom1 = 0;         // writes with this com1 are answered 0x50 0xB2; 0 none
    std::uint32_t nakCount = 0;        // that many times, then accepted again; 0 every time
    // The camera powers up streaming, as a host that went away left it, and
    // streams on every connection until it is told to stop (0x40B3).
    bool leftStreaming = false;
    // The cable is pulled once the host has read this many frames on one
    // connection: every transfer fails as on a vanished device, and the camera
    // no longer opens. 0 never.
    std::uint32_t disconnectAfterFrames = 0;
};

struct VirtualUsbConfig {
    int cameras = 1;              // 0 to 16
    bool nonCameraFirst = false;  // a device of another product at index 0
    bool colour = false;
    bool unpaced = false;         // frames as fast as the host reads them, not at the camera's rate
    std::uint32_t sceneFps = 30;  // how often the picture moves on; 0 keeps one still image
    std::uint32_t encodedFrames = 32;  // pictures coded ahead and sent in turn
    // The camera's on-board memory for frames the host has not read yet.
    std::uint32_t bufferMegabytes = 32;
    // The width the cameras report in their resolution word (a larger sensor
    // is another model; frames stay 1280 pixels wide).
    std::uint32_t sensorWidth = 1280;
    // When set, every command packet a camera receives is appended to this file.
    std::string commandLog;
    // The frame of each transfer (0: the first after the start-streaming
    // command) whose tail block says the trigger input was seen; none when unset.
    std::optional<std::uint32_t> triggerAtFrame;
    VirtualUsbFaults faults;

    // Unset variables keep their defaults; a malformed one is reported in error.
    static VirtualUsbConfig fromEnvironment(std::string* error = nullptr);
};

// A decimal or 0x-prefixed number within [0, max]; nothing when malformed.
std::optional<std::uint32_t> parseNumber(const char* text, std::uint32_t max);

}  // namespace sim::usb
