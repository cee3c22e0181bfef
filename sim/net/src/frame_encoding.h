#pragma once
// The one place where the camera's pictures become frames: the shared
// encoder when it is built in, otherwise a stand-in that only gives frames
// their size and header.

#include <cstddef>
#include <cstdint>

#include "camera_registers.h"

namespace netsim {

inline constexpr std::size_t kFrameHeaderSize = 16;

constexpr std::size_t frameBytes(int height) {
    return kFrameHeaderSize + static_cast<std::size_t>(height) * 200;
}

// What changes from frame to frame without re-encoding the picture.
struct FrameStamp {
    bool colour = false;
    std::uint16_t sequence = 0;
    std::uint64_t timeStampNs = 0;
    bool trigger = false;  // the trigger input was seen while the frame was taken
};

// Whether frames carry real encoded pictures.
bool framesAreEncoded();

// Picture `pictureIndex` of the moving test scene, encoded with the settings'
// quantization table. out: frameBytes(settings.height) bytes.
void encodePicture(const ImageSettings& settings, std::uint32_t pictureIndex,
                   const FrameStamp& stamp, std::uint8_t* out);

// Rewrites the per-frame fields of an encoded frame's 16-byte header.
void stampFrameHeader(const FrameStamp& stamp, std::uint8_t* header);

}  // namespace netsim
