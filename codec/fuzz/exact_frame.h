#pragma once
// A frame buffer exactly as large as the caller contract of HVXUTIL asks:
// the size the header implies when the header is valid, else the 16 header
// bytes a reader may look at. The fuzz input's bytes fill it from the front
// (zeros behind a short input), so any read past its end is a decoder fault
// the sanitizers catch.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "codec/frame_format.h"

namespace hvx::fuzz {

struct ExactFrame {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    bool valid = false;  // the header parsed
    codec::FrameInfo info;
};

inline ExactFrame exactFrame(std::span<const std::uint8_t> bytes) {
    std::uint8_t header[codec::kNetHeaderSize] = {};
    std::memcpy(header, bytes.data(), std::min(bytes.size(), sizeof header));
    ExactFrame frame;
    frame.valid = codec::parseFrame(header, frame.info) == codec::HeaderStatus::Ok;
    frame.size = frame.valid ? frame.info.size : sizeof header;
    frame.data = std::make_unique<std::uint8_t[]>(frame.size);
    std::memcpy(frame.data.get(), bytes.data(), std::min(bytes.size(), frame.size));
    return frame;
}

}  // namespace hvx::fuzz
