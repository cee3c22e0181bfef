#include <gtest/gtest.h>

#include <vector>

#include "codec/encoder.h"
#include "codec/test_scene.h"
#include "virtual_usb_frames.h"

namespace sim::usb {
namespace {

QuantTable flatTable(std::uint16_t value) {
    QuantTable table;
    table.fill(value);
    return table;
}

// The camera codes a scene once and only rewrites the sequence word after;
// that must give exactly what the encoder makes for that sequence number.
TEST(VirtualUsbFramesTest, FramesAreTheEncodersFramesForEachSequenceNumber) {
    for (const bool colour : {false, true}) {
        FrameSource source(colour);
        constexpr int kHeight = 32;
        const QuantTable quant = flatTable(12);
        std::vector<std::uint8_t> pixels(std::size_t(codec::kUsbWidth) * kHeight);
        codec::renderTestScene(pixels.data(), codec::kUsbWidth, kHeight, 5, colour);
        std::vector<std::uint8_t> produced(deviceFrameSize(kHeight));
        std::vector<std::uint8_t> expected(deviceFrameSize(kHeight));
        for (const std::uint16_t sequence : {0, 1, 0xFFFF}) {
            source.fill(produced.data(), kHeight, quant, 5, sequence);
            codec::encodeUsbFrame(pixels.data(), kHeight, quant.data(), colour, sequence,
                                  expected.data());
            EXPECT_EQ(produced, expected) << "colour " << colour << " sequence " << sequence;
        }
    }
}

TEST(VirtualUsbFramesTest, ANewTableOrSceneIsCodedAgain) {
    FrameSource source(false);
    std::vector<std::uint8_t> first(deviceFrameSize(16));
    std::vector<std::uint8_t> second(deviceFrameSize(16));
    source.fill(first.data(), 16, flatTable(4), 0, 0);
    source.fill(second.data(), 16, flatTable(40), 0, 0);
    EXPECT_NE(first, second);
    source.fill(second.data(), 16, flatTable(4), 9, 0);
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace sim::usb
