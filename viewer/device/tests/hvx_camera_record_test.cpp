// A camera's record from a virtual network camera through HVXLIB, replayed
// with MovieFile.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "arventa/record/record_reader.h"
#include "hvx_camera.h"
#include "hvx_camera_test_support.h"
#include "movie_file.h"

using namespace camera_test;

namespace {

// The record stops on its own after kFrames, so the test waits for isRecording to turn false
// before finishing the stream. It then replays the written data through MovieFile to check both
// order and content.
TEST(HvxCameraRecord, AStreamingRecordReplaysTheCamerasFrames) {
    DebugLines log;
    QTemporaryDir folder;
    const std::uint32_t address = loopback(86, 2);
    const auto simulator = startNetworkCamera(address);
    ASSERT_TRUE(simulator);
    HvxCamera camera(networkName(address), 0);
    ASSERT_TRUE(camera.isOpen());

    constexpr std::uint64_t kFrames = 40;
    const QString mdat = folder.filePath(QStringLiteral("rt.mdat"));
    camera.setRecordPath(mdat);
    camera.setRecordFramesLimit(kFrames);
    camera.setRecordState(RecordState::Recording);
    ASSERT_TRUE(camera.isRecording());
    camera.startStreaming();
    ASSERT_TRUE(waitUntil([&] { return !camera.isRecording(); }));
    camera.finishStreaming();
    EXPECT_EQ(camera.recordedFrames(), kFrames);
    EXPECT_TRUE(camera.takeRecordError().isEmpty());

    // MovieFile is opened through the .cih file that sits beside rt.mdat with the same base name.
    MovieFile movie(folder.filePath(QStringLiteral("rt.cih")));
    ASSERT_TRUE(movie.isOpen());
    ASSERT_EQ(movie.frameCount(), kFrames);
    EXPECT_EQ(movie.resolution(), QSize(800, 600));
    EXPECT_EQ(movie.rawFrameSize(), camera.rawFrameSize());

    // The frames are the camera's, one after the other, none twice.
    const auto bytes = readFile(mdat);
    // The data file holds exactly kFrames raw frames back to back, with nothing between them.
    ASSERT_EQ(bytes.size(), kFrames * movie.rawFrameSize());
    for (std::uint64_t i = 1; i < kFrames; ++i) {
        const std::uint8_t* previous = bytes.data() + (i - 1) * movie.rawFrameSize();
        const std::uint8_t* frame = bytes.data() + i * movie.rawFrameSize();
        // Byte 1 has the same value in every frame. Bytes 2 and 3 form a big-endian counter that
        // must grow by one per frame, so a dropped or repeated frame breaks the chain. The uint16
        // cast lets the counter wrap.
        ASSERT_EQ(frame[1], 0xA7);
        EXPECT_EQ(std::uint16_t((frame[2] << 8) | frame[3]),
                  std::uint16_t(((previous[2] << 8) | previous[3]) + 1))
            << "frame " << i;
    }

    // Frame 5 replays as the codec decodes what the camera sent.
    const std::vector<std::uint8_t> sent(bytes.begin() + 5 * movie.rawFrameSize(),
                                         bytes.begin() + 6 * movie.rawFrameSize());
    QImage picture(movie.resolution(), QImage::Format_Grayscale8);
    picture.fill(0);
    movie.readFrame(picture.bits(), 5);
    const auto expected =
        codecPicture(sent, 800, 600, false, quantizationFromCih(camera.cihText()));
    // Guards against a uniform picture, which would let the comparison below pass trivially.
    ASSERT_NE(std::count(expected.begin(), expected.end(), expected[0]),
              std::ptrdiff_t(expected.size()));
    EXPECT_TRUE(packedRows(picture) == expected);
    // The replayed info ends with the sequence number taken from bytes 2 and 3 of the same frame.
    EXPECT_TRUE(
        movie.infoText().endsWith(QStringLiteral("sequenceNo:%1").arg((sent[2] << 8) | sent[3])));
}

}  // namespace
