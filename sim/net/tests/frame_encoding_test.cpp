// Frames come from the shared encoder, and the per-frame header fields are
// stamped without re-encoding the picture.

#include "frame_encoding.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/frame_format.h"

namespace netsim {
namespace {

// The two encodes differ only in their second argument, so the inequality of the buffers shows
// that this argument alone changes the picture bytes.
TEST(FrameEncoding, PicturesAreEncodedFramesThatMoveAndCarryTheirStamp) {
    CameraRegisters registers{CameraOptions{}};
    ImageSettings settings = registers.imageSettings();
    settings.height = 48;
    std::vector<std::uint8_t> first(frameBytes(48)), second(frameBytes(48));
    encodePicture(settings, 0, FrameStamp{false, 7, 1500000000123456789ULL}, first.data());
    encodePicture(settings, 1, FrameStamp{false, 7, 1500000000123456789ULL}, second.data());

    codec::FrameInfo info;
    ASSERT_EQ(codec::parseFrame(first.data(), info), codec::HeaderStatus::Ok);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.size, first.size());
    EXPECT_NE(first, second) << "successive pictures differ";

    // Restamping leaves the picture as it was, so the height still reads 48. The new 64-bit time
    // splits into whole seconds and a nanosecond remainder, here 1700000000 s and 1 ns, next to
    // sequence 65535.
    stampFrameHeader(FrameStamp{false, 65535, 1700000000000000001ULL}, first.data());
    const codec::NetHeader header = codec::readNetHeader(first.data());
    EXPECT_EQ(first[1], 0xA7);
    EXPECT_EQ(header.sequence, 65535);
    EXPECT_EQ(header.height, 48);
    EXPECT_EQ(header.seconds, 1700000000u);
    EXPECT_EQ(header.nanoseconds, 1u);
}

}  // namespace
}  // namespace netsim
