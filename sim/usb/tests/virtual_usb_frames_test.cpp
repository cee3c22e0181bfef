#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "codec/encoder.h"
#include "codec/frame_format.h"
#include "codec/test_scene.h"
#include "virtual_usb_frames.h"

namespace sim::usb {
namespace {

constexpr unsigned kCodingLimitMs = 60000;

QuantTable flatTable(std::uint16_t value) {
    QuantTable table;
    table.fill(value);
    return table;
}

// What the encoder makes of the top `height` lines of the full-height scene,
// with the side band the shared format writes for that sequence number and
// trigger flag.
std::vector<std::uint8_t> encoderFrame(int height, const QuantTable& quant, bool colour,
                                       std::uint32_t sceneFrame, std::uint16_t sequence,
                                       bool trigger = false) {
    std::vector<std::uint8_t> pixels(std::size_t(codec::kUsbWidth) * kPictureHeight);
    static const codec::TestScene scene(codec::kUsbWidth, kPictureHeight);
    scene.render(pixels.data(), sceneFrame, colour);
    std::vector<std::uint8_t> frame(deviceFrameSize(height));
    codec::encodeUsbFrame(pixels.data(), height, quant.data(), colour, sequence, frame.data());
    codec::writeUsbSideBand(frame.data(), height, colour, sequence, trigger);
    return frame;
}

// The camera codes a picture once and writes the height, the sequence word
// and the trigger flag in as the bytes go out, in whatever pieces the host
// reads them: that must give exactly what the encoder makes of those lines.
TEST(VirtualUsbFramesTest, FramesAreTheEncodersFramesForEachHeightSequenceNumberAndTrigger) {
    const QuantTable quant = flatTable(12);
    for (const bool colour : {false, true}) {
        EncodedPictures pictures(colour, 4);
        pictures.prepare(quant);
        const Picture picture = pictures.picture(0, kCodingLimitMs);
        ASSERT_NE(picture, nullptr);
        struct Case {
            int height;
            std::uint16_t sequence;
            bool trigger;
        };
        for (const auto [kHeight, sequence, trigger] :
             {Case{32, 0, false}, Case{32, 1, true}, Case{1024, 0xFFFF, true},
              Case{512, 258, false}}) {
            const auto expected = encoderFrame(kHeight, quant, colour, 0, sequence, trigger);
            ASSERT_EQ(codec::frameReportsTrigger(expected.data(), expected.size()), trigger);
            for (const std::size_t piece : {expected.size(), std::size_t(1000), std::size_t(13)}) {
                std::vector<std::uint8_t> sent(expected.size());
                for (std::size_t at = 0; at < sent.size(); at += piece) {
                    const std::size_t count = std::min(piece, sent.size() - at);
                    copyFrameBytes(*picture, kHeight, sequence, false, trigger, at, count,
                                   sent.data() + at);
                }
                EXPECT_EQ(sent, expected) << "colour " << colour << " sequence " << sequence
                                          << " trigger " << trigger << " piece " << piece;
            }
        }
        std::vector<std::uint8_t> spoiled(deviceFrameSize(16));
        copyFrameBytes(*picture, 16, 7, true, false, 0, spoiled.size(), spoiled.data());
        EXPECT_EQ(spoiled[0], 0xFF);
        EXPECT_EQ(spoiled[1], 0x00);
    }
}

// Picture 0 is coded as soon as the table is known, without a frame asked
// for; the others follow while streaming, each the scene frame of its number.
TEST(VirtualUsbFramesTest, PicturesAreCodedAheadForTheCurrentTable) {
    auto frameOf = [](const Picture& picture) {
        std::vector<std::uint8_t> frame(deviceFrameSize(16));
        copyFrameBytes(*picture, 16, 0, false, false, 0, frame.size(), frame.data());
        return frame;
    };
    EncodedPictures pictures(false, 3, false);
    EXPECT_EQ(pictures.picture(0, 0), nullptr) << "no table yet";
    pictures.prepare(flatTable(4));
    const Picture first = pictures.picture(5, kCodingLimitMs);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(frameOf(first), encoderFrame(16, flatTable(4), false, 0, 0))
        << "before streaming only picture 0 is coded, and stands in for the others";

    pictures.prepare(flatTable(40));
    pictures.setStreaming(true);
    // Picture 2 is coded once it is none of the earlier ones. It is asked
    // first: until it is ready it stands in for the newest one coded, and
    // more may be ready by the time the others are asked.
    const auto pictureTwoCoded = [&] {
        const Picture two = pictures.picture(2, 0);
        return two != nullptr && two != pictures.picture(1, 0) && two != pictures.picture(0, 0);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pictureTwoCoded() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::uint32_t index : {0u, 1u, 2u, 4u}) {
        const Picture picture = pictures.picture(index, 0);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(frameOf(picture), encoderFrame(16, flatTable(40), false, index % 3, 0)) << index;
    }
}

}  // namespace
}  // namespace sim::usb
