// The camera's recorder fed with network frames the codec encodes: the
// streaming record file, its .cih, numbered names, a full disk, the RAM
// ring and its save.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "arventa/record/record_reader.h"
#include "camera_recorder.h"
#include "codec/encoder.h"
#include "hvx_camera_test_support.h"
#include "hvx_camera_values.h"
#include "movie_file.h"
#include "pipe_drain.h"
#include "platform/testing/small_disk.h"

using namespace camera_test;

namespace {

constexpr int kHeight = 600;
// Each recorded frame takes 16 + 600 × 200 = 120016 bytes. The file-size and byte-offset checks
// below multiply by this figure.
constexpr std::uint64_t kFrameSize = 16 + kHeight * 200;

// One encoded picture; frames differ in their sequence number (bytes 2-3).
const std::vector<std::uint8_t>& basePicture() {
    // Built once, on first use. The ramp covers 800 × kHeight pixels and wraps every 256 bytes,
    // and it is encoded with quantization table 0, the same table the fixture's header carries, so
    // every test sends the same pixels.
    static const std::vector<std::uint8_t> frame = [] {
        std::vector<std::uint8_t> pixels(800 * kHeight);
        std::iota(pixels.begin(), pixels.end(), std::uint8_t(0));
        const auto table = hvx_camera::quantizationTableOf(0);
        return codec::encodeNetworkFrame(pixels.data(), kHeight, table.data(), {});
    }();
    return frame;
}

// The copy gets the sequence big-endian, so 0x0109 puts 0x01 in byte 2 and 0x09 in byte 3. The
// tests read byte n × kFrameSize + 3 of a record to find the low byte of frame n's sequence.
std::vector<std::uint8_t> frameWithSequence(std::uint16_t sequence) {
    std::vector<std::uint8_t> frame = basePicture();
    frame[2] = std::uint8_t(sequence >> 8);
    frame[3] = std::uint8_t(sequence);
    return frame;
}

// Each test gets a new recorder and an empty temporary directory. The recorder is given a callable
// that builds the .cih header, whose size and quantization table match the frames basePicture
// encodes.
class CameraRecorderTest : public ::testing::Test {
  protected:
    CameraRecorderTest()
        : recorder_(std::make_unique<CameraRecorder>([] {
              arventa::record::CihHeader header;
              header.framerate = 1000;
              header.shutterFps = 1000;
              header.width = 800;
              header.height = kHeight;
              header.quantization = hvx_camera::quantizationTableOf(0);
              return header;
          })) {}

    QString path(const QString& name) const { return dir_.filePath(name); }
    // The sequence goes both into the frame bytes and into its own argument, so the two always
    // agree.
    void send(std::uint16_t sequence) {
        const auto frame = frameWithSequence(sequence);
        recorder_->frameArrived(frame.data(), frame.size(), sequence, false);
    }
    // A record that ends by itself is finished off the callback thread.
    void waitUntilStopped() {
        // At most 3000 polls of 10 ms, about 30 s. On timeout it returns quietly, and the caller's
        // own state check then fails.
        for (int i = 0; i < 3000 && recorder_->state() == RecordState::Recording; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void startStreamingRecord(const QString& mdat) {
        recorder_->setRecordPath(mdat);
        // The recorder is told the size of one frame when the record starts. If it refuses, its
        // pending error is printed with the failed assertion.
        recorder_->setState(RecordState::Recording, kFrameSize);
        ASSERT_EQ(recorder_->state(), RecordState::Recording)
            << recorder_->takeError().toStdString();
    }
    // The pair opens as a movie whose frame count is the .cih's.
    static void expectPlayablePair(const QString& mdat, std::uint64_t frames) {
        // Swaps the four-letter extension, so a.mdat becomes a.cih; the name passed in must end in
        // mdat.
        const QString cih = mdat.left(mdat.size() - 4) + QStringLiteral("cih");
        MovieFile movie(cih);
        ASSERT_TRUE(movie.isOpen());
        EXPECT_EQ(movie.frameCount(), frames);
        // The data file must hold whole frames only: three frames make 360048 bytes.
        EXPECT_EQ(QFileInfo(mdat).size(), qint64(frames * kFrameSize));
        QString error;
        // The drop report is written beside the data file, as a.mdat.csv for a.mdat.
        ASSERT_TRUE(movie.writeDropReport(mdat + QStringLiteral(".csv"), &error));
        // Every recorded frame is whole: none is marked damaged.
        const auto report = readFile(mdat + QStringLiteral(".csv"));
        EXPECT_EQ(std::count(report.begin(), report.end(), '*'), 0);
    }

    // Declared before recorder_, so the recorder is destroyed first and is done with its files
    // while the directory still exists.
    QTemporaryDir dir_;
    // Collects the log lines that the tests search with contains.
    DebugLines log_;
    std::unique_ptr<CameraRecorder> recorder_;
};

TEST_F(CameraRecorderTest, ARecordStoppedBeforeItsFirstFrameLeavesNoFiles) {
    startStreamingRecord(path(QStringLiteral("a.mdat")));
    // Stopping before any frame arrives must leave the directory with no file at all.
    recorder_->setState(RecordState::Stopped, 0);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(recorder_->recordedFrames(), 0u);
}

TEST_F(CameraRecorderTest, ARepeatedFrameCountsOnceAndTheLimitEndsTheRecord) {
    // With a limit of three, the sequences 7, 7, 8, 9, 10 keep 7, 8 and 9. The repeated 7 is not
    // counted, and 10 comes after the limit.
    recorder_->setFramesLimit(3);
    startStreamingRecord(path(QStringLiteral("a.mdat")));
    for (std::uint16_t sequence : {7, 7, 8, 9, 10}) {
        send(sequence);
    }
    // The limit ends the record away from the sending thread, so the state is polled rather than
    // read at once.
    waitUntilStopped();
    EXPECT_EQ(recorder_->state(), RecordState::Stopped);
    EXPECT_EQ(recorder_->recordedFrames(), 3u);
    EXPECT_TRUE(recorder_->takeError().isEmpty());
    EXPECT_TRUE(log_.contains(QStringLiteral("[SUCCESS] cih write : ") + path("a.cih")));
    expectPlayablePair(path(QStringLiteral("a.mdat")), 3);
    const auto mdat = readFile(path(QStringLiteral("a.mdat")));
    EXPECT_EQ(mdat[2 * kFrameSize + 3], 9);  // 7, 8, 9: the second 7 was not kept

    // The next record in the same name gets a number.
    startStreamingRecord(path(QStringLiteral("a.mdat")));
    // One frame is enough to create the file. It goes under a_001.mdat because a.mdat already
    // holds the first record.
    send(20);
    recorder_->setState(RecordState::Stopped, 0);
    EXPECT_EQ(recorder_->recordFilePath(), path(QStringLiteral("a_001.mdat")));
    EXPECT_TRUE(log_.contains(QStringLiteral("[INFO] record file renamed to avoid overwrite : ") +
                              path(QStringLiteral("a_001.mdat"))));
    expectPlayablePair(path(QStringLiteral("a_001.mdat")), 1);
}

TEST_F(CameraRecorderTest, AStreamPausedWhileRecordingGoesOnInTheSameFile) {
    startStreamingRecord(path(QStringLiteral("p.mdat")));
    send(1);
    send(2);
    recorder_->closeRecordFile();  // a setter stops the stream for a moment
    // Closing mid-record leaves a playable pair of two frames, and the frames sent after the close
    // are appended to the same file.
    expectPlayablePair(path(QStringLiteral("p.mdat")), 2);
    send(3);
    send(4);
    recorder_->setState(RecordState::Stopped, 0);
    EXPECT_EQ(recorder_->recordedFrames(), 4u);
    expectPlayablePair(path(QStringLiteral("p.mdat")), 4);
    // The fourth frame, at offset 3 × 120016 + 3, carries sequence 4, so the close overwrote
    // nothing.
    EXPECT_EQ(readFile(path(QStringLiteral("p.mdat")))[3 * kFrameSize + 3], 4);
}

TEST_F(CameraRecorderTest, AFileThatCannotBeCreatedStopsTheRecord) {
    // The parent directory does not exist, so creating the file fails with ENOENT.
    const QString mdat = path(QStringLiteral("missing/a.mdat"));
    recorder_->setRecordPath(mdat);
    recorder_->setState(RecordState::Recording, kFrameSize);
    EXPECT_EQ(recorder_->state(), RecordState::Stopped);
    // The system's reason comes with the file's name.
    EXPECT_EQ(recorder_->takeError(), QStringLiteral("Failed to create %1: %2")
                                          .arg(mdat, QString::fromUtf8(std::strerror(ENOENT))));
    // takeError hands the message over once; a second call returns empty.
    EXPECT_TRUE(recorder_->takeError().isEmpty());
    EXPECT_TRUE(log_.contains(QStringLiteral("[FAIL] fopen : %1: %2")
                                  .arg(mdat, QString::fromUtf8(std::strerror(ENOENT)))));
}

TEST_F(CameraRecorderTest, AFullDiskEndsTheRecordWithAPlayablePair) {
    // A 4 MiB tmpfs gives a disk that fills within a few dozen frames.
    const auto disk = platform::testing::SmallDisk::mount(
        QFile::encodeName(path(QStringLiteral("disk"))).toStdString(), "4m");
    if (!disk) {
        // Mounting needs privileges, so the test is skipped rather than failed where it cannot
        // run.
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount)";
    }
    const QString mdat = path(QStringLiteral("disk/full.mdat"));
    startStreamingRecord(mdat);
    // 120016-byte frames: a 4 MiB disk holds fewer than 35.
    for (std::uint16_t sequence = 0; sequence < 200 && recorder_->state() == RecordState::Recording;
         ++sequence) {
        // Sending stops as soon as the recorder leaves Recording, after at most 200 frames.
        send(sequence);
    }
    recorder_->setState(RecordState::Stopped, 0);
    const QString error = recorder_->takeError();
    // The whole message is matched: the path, the number of frames that reached the disk, and the
    // system's text for ENOSPC.
    const QRegularExpression text(
        QStringLiteral("^Failed to write %1 \\(disk full\\?\\)\\. "
                       "Recorded ([0-9]+) frame\\(s\\)\\. \\(%2\\)$")
            .arg(QRegularExpression::escape(mdat), QString::fromUtf8(std::strerror(ENOSPC))));
    const auto match = text.match(error);
    ASSERT_TRUE(match.hasMatch()) << error.toStdString();
    const std::uint64_t frames = match.captured(1).toULongLong();
    EXPECT_GT(frames, 0u);
    // 4 MiB is 4194304 bytes, and 4194304 / 120016 is just under 35, so the count must stay below
    // 35.
    EXPECT_LT(frames, 35u);
    EXPECT_EQ(recorder_->recordedFrames(), frames);
    // Even after the failed write, the file holds only the counted whole frames and opens with its
    // .cih.
    expectPlayablePair(mdat, frames);
}

TEST_F(CameraRecorderTest, TheCallbackNeverWaitsForAStalledDiskAndCountsWhatItCouldNotKeep) {
    // A pipe nobody reads: the disk stops once the buffers are full.
    const QString mdat = path(QStringLiteral("stalled.mdat"));
    const QByteArray local = QFile::encodeName(mdat);
    // A FIFO takes the place of the data file. Its writes block once the pipe's buffer is full and
    // nobody reads.
    ASSERT_EQ(::mkfifo(local.constData(), 0600), 0);
    // Opening the read end first, without blocking, lets the recorder's open for writing return
    // instead of waiting for a reader. This descriptor is not read until the drain.
    const int reader = ::open(local.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    startStreamingRecord(mdat);
    // 3000 frames of 120016 bytes: far more than the queue, the stdio buffer and the pipe hold.
    constexpr std::uint16_t kFrames = 3000;
    // The frames are sent from another thread, so a callback blocked on the disk shows up as a
    // timeout rather than a hung test.
    auto callbacks = std::async(std::launch::async, [this] {
        for (std::uint16_t sequence = 0; sequence < kFrames; ++sequence) {
            send(sequence);
        }
    });
    // Bounded only so that a regression fails instead of hanging.
    ASSERT_EQ(callbacks.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a frame callback waited for the stalled disk";
    // Frames that could not be kept are counted as dropped, not missing, since the sequence stays
    // continuous. Each of the 3000 frames is either recorded or dropped.
    EXPECT_GT(recorder_->droppedFrames(), 0u);
    EXPECT_EQ(recorder_->missingFrames(), 0u);
    EXPECT_EQ(recorder_->recordedFrames() + recorder_->droppedFrames(), kFrames);

    // The drain starts before the stop. The test expects every recorded frame to reach the pipe,
    // and the full pipe takes no more bytes until it is read.
    auto drained =
        std::async(std::launch::async, [reader] { return camera_test::drainPipe(reader); });
    recorder_->setState(RecordState::Stopped, 0);
    const std::uint64_t bytes = drained.get();
    ::close(reader);
    // Exactly the recorded frames went out, 120016 bytes each, and no dropped frame was written.
    EXPECT_EQ(bytes, recorder_->recordedFrames() * kFrameSize);
}

class MemoryRecord : public CameraRecorderTest {
  protected:
    // Sends five frames more than the limit, so the ring ends up with only the newest frames; for
    // a limit of 100 that is sequences 5 to 104.
    void recordFrames(std::uint64_t frames) {
        recorder_->setMode(RecordMode::Memory);
        recorder_->setFramesLimit(frames);
        recorder_->setState(RecordState::Recording, kFrameSize);
        ASSERT_EQ(recorder_->state(), RecordState::Recording);
        for (std::uint16_t sequence = 0; sequence < frames + 5; ++sequence) {
            send(sequence);
        }
        recorder_->setState(RecordState::Stopped, 0);
        // Stopping keeps the ring's frames for a later save or discard.
        ASSERT_EQ(recorder_->memoryRecordFrames(), frames);
    }
};

TEST_F(MemoryRecord, ACancelledSaveKeepsTheFramesWrittenSoFarAndTheUnsavedRest) {
    recordFrames(100);
    recorder_->setRecordPath(path(QStringLiteral("m.mdat")));
    QString error;
    std::uint64_t lastTotal = 0;
    EXPECT_TRUE(recorder_->saveMemoryRecord(
        [&](std::uint64_t done, std::uint64_t total) {
            lastTotal = total;
            // Returning done < 10 lets the save run until ten frames are written; the log and the
            // counts below show it stops at 10/100.
            return done < 10;
        },
        &error));
    // total is the ring's frame count, 100, not the number the cancelled save reaches.
    EXPECT_EQ(lastTotal, 100u);
    EXPECT_TRUE(log_.contains(QStringLiteral("[INFO] memory record save canceled : 10/100")));
    EXPECT_EQ(recorder_->recordedFrames(), 10u);
    expectPlayablePair(path(QStringLiteral("m.mdat")), 10);
    // The ring kept the newest frames: 5 to 104, the first 10 saved.
    EXPECT_EQ(readFile(path(QStringLiteral("m.mdat")))[3], 5);
    // The other 90 are still there, for the user to save or discard.
    EXPECT_EQ(recorder_->memoryRecordFrames(), 90u);
    // An empty callback saves everything left. Since m.mdat exists, the rest goes to m_001.mdat.
    EXPECT_TRUE(recorder_->saveMemoryRecord({}, &error)) << error.toStdString();
    EXPECT_EQ(recorder_->memoryRecordFrames(), 0u);
    expectPlayablePair(path(QStringLiteral("m_001.mdat")), 90);
    // The rest starts at sequence 15, because 5 to 14 went to m.mdat.
    EXPECT_EQ(readFile(path(QStringLiteral("m_001.mdat")))[3], 15);
}

TEST_F(MemoryRecord, ASaveThatCannotOpenItsFileKeepsTheFrames) {
    recordFrames(20);
    recorder_->setRecordPath(path(QStringLiteral("missing/m.mdat")));
    QString error;
    // The missing directory makes the open fail, and the save returns false with the path in the
    // message.
    EXPECT_FALSE(recorder_->saveMemoryRecord({}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("failed to open ") +
                                 path(QStringLiteral("missing/m.mdat"))))
        << error.toStdString();
    // A failed save takes nothing out of the ring, so a second try with a good path still writes
    // all 20.
    EXPECT_EQ(recorder_->memoryRecordFrames(), 20u);

    recorder_->setRecordPath(path(QStringLiteral("m.mdat")));
    EXPECT_TRUE(recorder_->saveMemoryRecord({}, &error));
    expectPlayablePair(path(QStringLiteral("m.mdat")), 20);
}

TEST_F(MemoryRecord, TheModeStaysWhileRecordingAndUnsavedFramesStay) {
    recorder_->setMode(RecordMode::Memory);
    recorder_->setFramesLimit(5);
    recorder_->setState(RecordState::Recording, kFrameSize);
    // Switching to streaming mid-record is refused with a warning.
    recorder_->setMode(RecordMode::Streaming);
    EXPECT_EQ(recorder_->mode(), RecordMode::Memory);
    EXPECT_TRUE(log_.contains(QStringLiteral("[WARN] cannot change record mode while recording")));
    send(1);
    recorder_->setState(RecordState::Stopped, 0);
    // Once the record has stopped, the change is allowed, but the one unsaved frame is kept and
    // reported.
    recorder_->setMode(RecordMode::Streaming);
    EXPECT_EQ(recorder_->mode(), RecordMode::Streaming);
    EXPECT_TRUE(log_.contains(QStringLiteral("[WARN] ring buffer still has unsaved frames : 1")));
    EXPECT_EQ(recorder_->memoryRecordFrames(), 1u);
    recorder_->discardMemoryRecord();
    EXPECT_FALSE(recorder_->hasMemoryRecord());
}

TEST_F(MemoryRecord, ACameraWithoutAFrameSizeGetsNoRing) {
    recorder_->setMode(RecordMode::Memory);
    // A frame size of 0 gives nothing to size the ring by, so the record is refused and stays
    // Stopped.
    recorder_->setState(RecordState::Recording, 0);
    EXPECT_EQ(recorder_->state(), RecordState::Stopped);
    EXPECT_TRUE(log_.contains(QStringLiteral("[FAIL] unknown transfer data size")));
    EXPECT_TRUE(log_.contains(QStringLiteral("[FAIL] failed to allocate ring buffer")));
    EXPECT_FALSE(recorder_->hasMemoryRecord());
}

}  // namespace
