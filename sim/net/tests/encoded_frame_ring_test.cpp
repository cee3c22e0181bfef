// The stream's pictures: the first is there when prepare returns, the others
// follow from the background coder, and a new picture size replaces them all.

#include "encoded_frame_ring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "frame_encoding.h"

namespace netsim {
namespace {

// Encodes picture index with a stamp of the settings' colour and zeros, the expected bytes the
// ring's frames are compared with.
std::vector<std::uint8_t> picture(const ImageSettings& settings, std::uint32_t index) {
    std::vector<std::uint8_t> bytes(frameBytes(settings.height));
    encodePicture(settings, index, FrameStamp{settings.colour, 0, 0}, bytes.data());
    return bytes;
}

// Polls every 10 ms for up to 2000 tries, about 20 s; true only if the ready count reached exactly
// pictures.
bool waitUntilAllReady(const EncodedFrameRing& ring, int pictures) {
    for (int i = 0; i < 2000 && ring.picturesReady() < pictures; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ring.picturesReady() == pictures;
}

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> frame) {
    return {frame.begin(), frame.end()};
}

TEST(EncodedFrameRing, TheFirstPictureIsReadyAtOnceAndTheOthersFollowInTurn) {
    CameraRegisters registers{CameraOptions{}};
    ImageSettings settings = registers.imageSettings();
    settings.height = 48;
    constexpr int kPictures = 4;
    EncodedFrameRing ring(kPictures);
    ring.prepare(settings);
    // At least the first picture must be ready as soon as prepare returns, before any waiting.
    ASSERT_GE(ring.picturesReady(), 1);
    EXPECT_EQ(bytesOf(ring.frame(0)), picture(settings, 0));

    ASSERT_TRUE(waitUntilAllReady(ring, kPictures));
    // Indices past the ring's size wrap: frame 5 of a four-picture ring is picture 1.
    for (std::uint32_t i = 0; i < 2 * kPictures; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bytesOf(ring.frame(i)), picture(settings, i % kPictures));
    }
}

TEST(EncodedFrameRing, NewSettingsReplaceThePicturesWhileTheCoderRuns) {
    CameraRegisters registers{CameraOptions{}};
    ImageSettings first = registers.imageSettings();
    first.height = 96;
    ImageSettings second = first;
    second.height = 64;
    constexpr int kPictures = 48;
    EncodedFrameRing ring(kPictures);
    ring.prepare(first);
    ring.prepare(second);  // most likely while the first pictures are still being coded
    // Only 64-line pictures may be seen after the second prepare: the size comes from
    // frameBytes(64), and the first and last frames match the second settings.
    EXPECT_EQ(ring.frameSize(), frameBytes(64));
    EXPECT_EQ(bytesOf(ring.frame(0)), picture(second, 0));
    ASSERT_TRUE(waitUntilAllReady(ring, kPictures));
    EXPECT_EQ(bytesOf(ring.frame(kPictures - 1)), picture(second, kPictures - 1));
}

}  // namespace
}  // namespace netsim
