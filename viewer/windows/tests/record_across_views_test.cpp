// A record against a virtual network camera while the user works in other
// views: switching views, opening files and stopping from a file's view.
// The stream is never paused, no record starts but by RECORD, and STOP
// works from any view.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "HVXLIB.h"
#include "arventa/record/record_reader.h"
#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "hvx_camera_test_support.h"
#include "main_window.h"
#include "pipe_drain.h"
#include "prompt_recorder.h"
#include "record_setting.h"
#include "window_fixture.h"

namespace {

// A second camera opened by this name serves as the other view the user switches to.
const QString kDummy = QStringLiteral("Dummy");
// Small frames at 250 fps keep the stream steady, so any sequence gap in the record reflects
// frames the viewer itself lost.
constexpr int kFrameRate = 250;
const QSize kFrameSize(800, 64);

// The sequence numbers of the frames of a recorded pair.
std::vector<std::uint16_t> recordedSequences(const QString& mdatPath) {
    // The header sits beside the data file, under the same name with ".cih" in place of ".mdat".
    QString cihPath = mdatPath;
    cihPath.replace(QStringLiteral(".mdat"), QStringLiteral(".cih"));
    std::string error;
    const auto header = arventa::record::readCihFile(cihPath.toStdString(), &error);
    EXPECT_TRUE(header) << error;
    if (!header) {
        return {};
    }
    // The data file is opened with the header's frame size and count, and each frame's sequence
    // number is read with the HVX extractor.
    auto mdat = arventa::record::MdatReader::open(mdatPath.toStdString(), header->frameSize,
                                                  header->frameCount, &error);
    EXPECT_TRUE(mdat) << error;
    std::vector<std::uint16_t> sequences;
    std::vector<std::uint8_t> frame(header->frameSize);
    // The loop stops at once if the data file failed to open, leaving the list short.
    for (std::uint64_t i = 0; mdat && i < header->frameCount; ++i) {
        EXPECT_EQ(mdat->readFrame(i, frame), arventa::record::MdatReader::FrameRead::Complete);
        std::uint16_t sequence = 0;
        EXPECT_EQ(HVX_ExtractSequenceNo_WN2(frame.data(), &sequence), HVX_SUCCEEDED);
        sequences.push_back(sequence);
    }
    return sequences;
}

// Places where a sequence number is not its predecessor's plus one.
int sequenceGaps(const std::vector<std::uint16_t>& sequences) {
    int gaps = 0;
    for (std::size_t i = 1; i < sequences.size(); ++i) {
        // The sum is cast back to 16 bits so a wrap counts as consecutive: 65535 plus one becomes
        // 0, which equals a following 0.
        gaps += std::uint16_t(sequences[i - 1] + 1) == sequences[i] ? 0 : 1;
    }
    return gaps;
}

struct RecordAcrossViews : window_test::WindowFixture {
    // A small, steady stream: what is lost is what the viewer lost.
    QString connectCamera(int d) {
        return WindowFixture::connectCamera(92, d, kFrameSize, kFrameRate);
    }
    void activate(DeviceType type, const QString& name) {
        DeviceViewArea* area = window->deviceViewArea();
        area->setActiveSubWindow(area->findView(type, name));
        // Activating a subwindow must by itself make its device the controller's current one.
        ASSERT_TRUE(DeviceController::instance()->isCurrentDevice(name));
    }
    RecordSetting* panel() const { return window->recordSetting(); }
    QPushButton* recordButton() const { return panel()->findChild<QPushButton*>("record"); }

    // From the camera's view: mode, path, streaming on, frames, RECORD.
    void startRecord(const QString& name, bool memory, const QString& path, int frames) {
        activate(DeviceType::Camera, name);
        // Index 1 selects the memory mode and index 0 the other mode.
        panel()->findChild<QComboBox*>("recordMode")->setCurrentIndex(memory ? 1 : 0);
        // The path is queued before selectRecordFilePath, because that call takes its answer from
        // the prompts' file queue.
        prompts.fileAnswers.push_back({path});
        panel()->selectRecordFilePath();
        panel()->findChild<QCheckBox*>("streaming")->setChecked(true);
        // RECORD becomes usable only once streaming is on, so the frame count is set and RECORD
        // clicked only after the button enables, waiting up to 5 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recordButton()->isEnabled(); }, 5'000));
        panel()->findChild<QSpinBox*>("recordFrames")->setValue(frames);
        recordButton()->click();
        ASSERT_EQ(panel()->panelState(), RecordState::Recording);
        ASSERT_TRUE(DeviceController::instance()->device(name)->isRecording());
    }
};

}  // namespace

TEST_F(RecordAcrossViews, SwitchingViewsDuringAStreamingRecordLosesNoFrameAndStartsNoOther) {
    const QString name = connectCamera(2);
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::Camera, kDummy));
    IDevice* camera = DeviceController::instance()->device(name);
    ASSERT_NE(camera, nullptr);
    const QString mdat = folder.filePath(QStringLiteral("switch.mdat"));
    // Three seconds at 250 fps gives 750 frames, recorded while views are switched 20 times at 20
    // ms steps and a file is opened halfway through.
    constexpr int kFrames = 3 * kFrameRate;
    camera_test::DebugLines log;
    startRecord(name, false, mdat, kFrames);

    for (int round = 0; round < 20; ++round) {
        activate(DeviceType::Camera, kDummy);
        QTest::qWait(20);
        activate(DeviceType::Camera, name);
        QTest::qWait(20);
        if (round == 10) {
            const QString cih =
                window_test::writeRecording(folder.path(), QStringLiteral("clip"), 3);
            ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, cih));
            QTest::qWait(20);
        }
    }
    // The record ends by itself; the switches that follow come before the
    // panel's 200 ms watch has seen it (no event runs while waiting here).
    ASSERT_TRUE(
        camera_test::waitUntil([&] { return !camera->isRecording(); }, std::chrono::seconds(30)));
    activate(DeviceType::Camera, kDummy);
    activate(DeviceType::Camera, name);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel()->panelState() == RecordState::Stopped; }, 5'000));

    EXPECT_FALSE(camera->isRecording()) << "only RECORD starts a record";
    // Exactly one pair named "switch" exists, so no view switch started a second record.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("switch*")}, QDir::Files),
              (QStringList{"switch.cih", "switch.mdat"}));
    // DebugLines counts library log lines; no end-of-transfer call means the stream was never
    // paused.
    EXPECT_EQ(log.count(QStringLiteral("HVX_EndXferData")), 0) << "the stream was never paused";
    EXPECT_TRUE(camera->isStreaming());
    const std::vector<std::uint16_t> sequences = recordedSequences(mdat);
    EXPECT_EQ(sequences.size(), std::size_t(kFrames));
    // All 750 frames arrived, with no break in their sequence numbers.
    EXPECT_EQ(sequenceGaps(sequences), 0);
}

TEST_F(RecordAcrossViews, StopAndSaveWorksFromAFileView) {
    const QString name = connectCamera(3);
    const QString cih = window_test::writeRecording(folder.path(), QStringLiteral("clip"), 3);
    ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, cih));
    IDevice* camera = DeviceController::instance()->device(name);
    ASSERT_NE(camera, nullptr);
    // Memory mode is used here, and at least 10 frames are recorded before the view changes.
    startRecord(name, true, folder.filePath(QStringLiteral("memory.mdat")), 50);
    // "&&" shows as one ampersand; a single one would underline the space.
    EXPECT_EQ(recordButton()->text(), QStringLiteral("STOP && SAVE"));
    ASSERT_TRUE(camera_test::waitUntil([&] { return camera->recordedFrames() >= 10; }));

    activate(DeviceType::File, cih);
    EXPECT_TRUE(recordButton()->isEnabled()) << "the record, not the view, decides";
    EXPECT_EQ(recordButton()->text(), QStringLiteral("STOP && SAVE"));
    recordButton()->click();
    EXPECT_EQ(panel()->panelState(), RecordState::Stopped);
    EXPECT_FALSE(camera->isRecording());
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("memory.mdat"))));
    EXPECT_EQ(recordButton()->text(), QStringLiteral("RECORD"));
    // Back in the file view after stopping, RECORD is disabled.
    EXPECT_FALSE(recordButton()->isEnabled()) << "a file cannot start a record";
}

TEST_F(RecordAcrossViews, StoppingOnAStalledDiskKeepsTheWindowResponsive) {
    const QString name = connectCamera(4);
    IDevice* camera = DeviceController::instance()->device(name);
    ASSERT_NE(camera, nullptr);
    // A pipe nobody reads yet: ending the record has to wait for it.
    const QString mdat = folder.filePath(QStringLiteral("stalled.mdat"));
    const QByteArray local = QFile::encodeName(mdat);
    // The record is written into a FIFO. The reader is opened non-blocking, so the open does not
    // wait for a writer, and while nothing reads it, writes stall once the pipe buffer is full.
    ASSERT_EQ(::mkfifo(local.constData(), 0600), 0);
    const int reader = ::open(local.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    startRecord(name, false, mdat, 100'000);
    ASSERT_TRUE(camera_test::waitUntil([&] { return camera->recordedFrames() >= 20; }));

    // The disk is freed by a timer of the GUI thread while STOP runs, or, if
    // STOP holds the GUI thread, by the watchdog: only the first is right.
    std::atomic<bool> drainStarted{false};
    std::atomic<bool> freedByWatchdog{false};
    std::future<std::uint64_t> drained;
    const auto drain = [&](bool watchdog) {
        // The exchange lets only the first caller start the drain; the flag records whether that
        // caller was the watchdog.
        if (drainStarted.exchange(true)) {
            return;
        }
        freedByWatchdog = watchdog;
        drained =
            std::async(std::launch::async, [reader] { return camera_test::drainPipe(reader); });
    };
    // This 300 ms timer can fire during the click only if the GUI event loop keeps running while
    // STOP waits.
    QTimer::singleShot(300, [&] { drain(false); });
    std::thread watchdog([&] {
        // The watchdog waits up to 300 × 100 ms = 30 s and then drains anyway, so a blocked GUI
        // thread cannot hang the test.
        for (int i = 0; i < 300 && !drainStarted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        drain(true);
    });
    recordButton()->click();
    watchdog.join();
    // get waits for the drain to finish and returns the total bytes read from the pipe.
    const std::uint64_t bytes = drained.get();
    ::close(reader);

    EXPECT_FALSE(freedByWatchdog) << "STOP held the GUI thread while the disk was stalled";
    EXPECT_EQ(panel()->panelState(), RecordState::Stopped);
    EXPECT_FALSE(camera->isRecording());
    std::string error;
    const auto header = arventa::record::readCihFile(
        folder.filePath(QStringLiteral("stalled.cih")).toStdString(), &error);
    ASSERT_TRUE(header) << error;
    EXPECT_GT(header->frameCount, 0u);
    // The bytes read must equal the header's frame count times its frame size.
    EXPECT_EQ(bytes, header->frameCount * header->frameSize)
        << "every frame counted reached the pipe";
}
