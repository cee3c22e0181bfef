// Trigger records of the camera's recorder: the window kept around a trigger
// from a frame's own trigger flag or the TRIGGER button, cameras armed
// together firing together, and a virtual network camera's trigger input
// through HVXLIB.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

#include "arventa/record/record_reader.h"
#include "camera_recorder.h"
#include "codec/encoder.h"
#include "codec/frame_format.h"
#include "hvx_camera.h"
#include "hvx_camera_test_support.h"
#include "hvx_camera_values.h"
#include "movie_file.h"

using namespace camera_test;
using arventa::record::TriggerRecorder;

namespace {

constexpr int kHeight = 64;
// The encoded size of one network frame of kHeight rows; the tests start recorders with it and
// split .mdat files by it.
constexpr std::uint64_t kFrameSize = codec::networkFrameSize(kHeight);

// The pixels depend on the sequence, so frames of different sequences differ; the header carries
// the sequence, which sequencesOf reads back, and the trigger flag.
std::vector<std::uint8_t> networkFrame(std::uint16_t sequence, bool trigger) {
    std::vector<std::uint8_t> pixels(std::size_t(codec::kNetworkWidth) * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = std::uint8_t(i + sequence);
    }
    codec::NetworkFrameFields fields;
    fields.sequence = sequence;
    fields.triggerSeen = trigger;
    // Table 0, the same table makeRecorder writes into the record header.
    const auto table = hvx_camera::quantizationTableOf(0);
    return codec::encodeNetworkFrame(pixels.data(), kHeight, table.data(), fields);
}

// The frames of a record as its .mdat holds them.
std::vector<std::vector<std::uint8_t>> framesOf(const QString& mdat,
                                                std::uint64_t frameSize = kFrameSize) {
    const auto bytes = readFile(mdat);
    std::vector<std::vector<std::uint8_t>> frames;
    // Only whole frames count; a trailing part shorter than frameSize is dropped.
    for (std::size_t at = 0; at + frameSize <= bytes.size(); at += frameSize) {
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                            bytes.begin() + std::ptrdiff_t(at + frameSize));
    }
    return frames;
}

std::vector<std::uint16_t> sequencesOf(const QString& mdat) {
    std::vector<std::uint16_t> sequences;
    for (const auto& frame : framesOf(mdat)) {
        sequences.push_back(codec::readNetHeader(frame.data()).sequence);
    }
    return sequences;
}

QString cihOf(const QString& mdat) {
    // Swaps the four-character "mdat" suffix, so "t1.mdat" becomes "t1.cih".
    return mdat.left(mdat.size() - 4) + QStringLiteral("cih");
}

struct TriggerRecord : ::testing::Test {
    std::unique_ptr<CameraRecorder> makeRecorder(const QString& name, std::uint64_t pre,
                                                 std::uint64_t post) {
        // The header the recorder saves with its record: 500 frames per second and the dimensions
        // that networkFrame encodes.
        auto recorder = std::make_unique<CameraRecorder>([] {
            arventa::record::CihHeader header;
            header.framerate = 500;
            header.shutterFps = 500;
            header.width = codec::kNetworkWidth;
            header.height = kHeight;
            header.quantization = hvx_camera::quantizationTableOf(0);
            return header;
        });
        recorder->setMode(RecordMode::Trigger);
        recorder->setRecordPath(dir.filePath(name));
        recorder->setTriggerWindow(pre, post);
        return recorder;
    }
    static void send(CameraRecorder& recorder, std::uint16_t sequence, bool trigger = false) {
        const auto frame = networkFrame(sequence, trigger);
        recorder.frameArrived(frame.data(), frame.size(), sequence, false);
    }

    // QTemporaryDir removes the folder, and the records in it, when the fixture is destroyed.
    QTemporaryDir dir;
    DebugLines log;
};

TEST_F(TriggerRecord, TheSavedWindowHoldsTheFramesAroundTheTriggerAndMarksIt) {
    struct Case {
        const char* name;
        std::uint64_t pre, post;
        std::uint16_t frames;  // sent, numbered from 0
        int flagged;           // the frame whose header reports the trigger input; -1 none
        int fireBefore;        // TRIGGER pressed before this frame; -1 never
        bool stop;             // STOP after the frames
        std::optional<std::uint64_t> triggerFrame;  // in the file; none: nothing saved
        const char* source;
        std::vector<std::uint16_t> sequences;
    };
    // First case: the flagged frame 6 keeps 3, 4 and 5 before it, and with 7 fills the window of 2
    // after, so post counts the trigger frame itself. Second case: the button fires before frame
    // 2, when only frames 0 and 1 are held, so the newest, 1, becomes the trigger frame. One frame
    // precedes it, and frames 1, 2 and 3 fill the window of 3 after, which gives 0 to 3 with the
    // trigger at index 1.
    const Case cases[] = {
        {"the camera's input", 3, 2, 10, 6, -1, false, 3, "camera", {3, 4, 5, 6, 7}},
        {"the button before the ring is full", 5, 3, 10, -1, 2, false, 1, "manual", {0, 1, 2, 3}},
        {"stopped after the trigger", 2, 10, 6, -1, 4, true, 2, "manual", {1, 2, 3, 4, 5}},
        {"stopped before a trigger", 2, 2, 5, -1, -1, true, std::nullopt, "", {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString mdat = dir.filePath(QStringLiteral("t%1.mdat").arg(++index));
        auto recorder = makeRecorder(QFileInfo(mdat).fileName(), c.pre, c.post);
        recorder->setState(RecordState::Recording, kFrameSize);
        // takeError explains a start that failed.
        ASSERT_EQ(recorder->state(), RecordState::Recording) << recorder->takeError().toStdString();
        for (std::uint16_t sequence = 0; sequence < c.frames; ++sequence) {
            // fireBefore and flagged are ints, so -1 never equals a sequence and stands for never.
            if (sequence == c.fireBefore) {
                EXPECT_TRUE(recorder->fireTrigger());
            }
            send(*recorder, sequence, sequence == c.flagged);
        }
        if (c.stop) {
            // In the third case STOP cuts the window of 10 after the trigger short at 3, 4 and 5;
            // in the fourth it ends a record that never triggered.
            recorder->setState(RecordState::Stopped, 0);
        }
        // A whole window ends the record by itself.
        EXPECT_EQ(recorder->state(), RecordState::Stopped);
        QString error;
        const auto saved = recorder->saveTriggerRecord(&error);
        // Saving leaves no trigger record behind, whether it succeeded or not.
        EXPECT_FALSE(recorder->hasTriggerRecord());
        if (!c.triggerFrame) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(error, QStringLiteral("no trigger came; nothing was saved"));
            EXPECT_FALSE(QFileInfo::exists(mdat));
            EXPECT_TRUE(log.contains(QStringLiteral(
                "[INFO] trigger record stopped before a trigger, nothing is saved")));
            continue;
        }
        ASSERT_TRUE(saved) << error.toStdString();
        // The frames kept before the trigger come first in the file, so their count is the trigger
        // frame's index.
        EXPECT_EQ(saved->preKept, *c.triggerFrame);
        EXPECT_EQ(saved->preWanted, c.pre);
        EXPECT_EQ(saved->preKept + saved->postKept, c.sequences.size());
        EXPECT_EQ(sequencesOf(mdat), c.sequences);
        std::string why;
        const auto header = arventa::record::readCihFile(cihOf(mdat).toStdString(), &why);
        ASSERT_TRUE(header) << why;
        ASSERT_TRUE(header->trigger);
        EXPECT_EQ(header->trigger->frame, *c.triggerFrame);
        EXPECT_EQ(header->trigger->source, c.source);
        // MovieFile must read the same mark from the .cih that readCihFile found.
        const MovieFile movie(cihOf(mdat));
        ASSERT_TRUE(movie.triggerMark());
        EXPECT_EQ(movie.triggerMark()->frame, *c.triggerFrame);
    }
}

TEST_F(TriggerRecord, OneCamerasTriggerInputFiresEveryCameraArmedWithIt) {
    auto a = makeRecorder(QStringLiteral("a.mdat"), 2, 2);
    auto b = makeRecorder(QStringLiteral("b.mdat"), 2, 2);
    // Arming the group starts both recorders recording.
    CameraRecorder::armTriggerGroup({{a.get(), kFrameSize}, {b.get(), kFrameSize}});
    ASSERT_EQ(a->state(), RecordState::Recording);
    ASSERT_EQ(b->state(), RecordState::Recording);
    for (std::uint16_t i = 0; i < 4; ++i) {
        send(*a, i);
        send(*b, std::uint16_t(100 + i));
    }
    // Only a's frame carries the trigger flag, yet b, which received no flagged frame, is
    // triggered too, with the camera as its source.
    send(*a, 4, true);
    const auto progress = b->triggerProgress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->state, TriggerRecorder::State::Triggered);
    EXPECT_EQ(progress->source, arventa::record::TriggerSource::Camera);
    EXPECT_FALSE(b->fireTrigger()) << "nothing of the group is armed any more";
    // a's frame 5 completes its window of two after the trigger: 4 and 5.
    send(*a, 5);
    // b fired at 103, its newest frame, so 104 completes its window and 105 falls outside it.
    for (std::uint16_t sequence : {104, 105}) {
        send(*b, sequence);
    }

    // Each file marks its own trigger frame: b's newest frame when a fired.
    const std::pair<CameraRecorder*, std::vector<std::uint16_t>> expected[] = {
        {a.get(), {2, 3, 4, 5}}, {b.get(), {101, 102, 103, 104}}};
    for (const auto& [recorder, sequences] : expected) {
        ASSERT_EQ(recorder->state(), RecordState::Stopped);
        QString error;
        ASSERT_TRUE(recorder->saveTriggerRecord(&error)) << error.toStdString();
        EXPECT_EQ(sequencesOf(recorder->recordFilePath()), sequences);
        const auto header =
            arventa::record::readCihFile(cihOf(recorder->recordFilePath()).toStdString());
        ASSERT_TRUE(header && header->trigger);
        // Both files keep two frames before their trigger, so it sits at index 2: a holds 2, 3, 4,
        // 5 and b holds 101, 102, 103, 104.
        EXPECT_EQ(header->trigger->frame, 2u);
        EXPECT_EQ(header->trigger->source, "camera");
    }
}

TEST(TriggerRecordFromCamera, TheFrameTheCamerasTriggerInputFlaggedIsTheFilesTriggerFrame) {
    DebugLines log;
    QTemporaryDir folder;
    const std::uint32_t address = loopback(103, 2);
    const auto simulator = startNetworkCamera(address);
    ASSERT_TRUE(simulator);
    HvxCamera camera(networkName(address), 0);
    ASSERT_TRUE(camera.isOpen());
    camera.setResolution(QSize(codec::kNetworkWidth, kHeight));
    camera.setFrameRate(250);

    const QString mdat = folder.filePath(QStringLiteral("camera.mdat"));
    camera.setRecordPath(mdat);
    camera.setRecordMode(RecordMode::Trigger);
    camera.setTriggerWindow(8, 4);
    HvxCamera::armTriggerRecords({&camera});
    ASSERT_TRUE(camera.isRecording());
    camera.startStreaming();
    // The trigger fires only once 8 frames are held, so the window before it is full.
    ASSERT_TRUE(waitUntil([&] { return camera.triggerProgress()->preHeld == 8; }));
    simulator->fireTrigger();
    // The 4 frames after the trigger end the record by themselves.
    ASSERT_TRUE(waitUntil([&] { return !camera.isRecording(); }));
    camera.finishStreaming();
    EXPECT_EQ(camera.triggerProgress()->source, arventa::record::TriggerSource::Camera);

    QString error;
    const auto saved = camera.saveTriggerRecord(&error);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(saved->preKept, 8u);
    EXPECT_EQ(saved->postKept, 4u);
    const auto header = arventa::record::readCihFile(cihOf(mdat).toStdString());
    ASSERT_TRUE(header && header->trigger);
    EXPECT_EQ(header->trigger->frame, 8u);
    EXPECT_EQ(header->trigger->source, "camera");
    // Splits by the frame size the header records.
    const auto frames = framesOf(mdat, header->frameSize);
    ASSERT_EQ(frames.size(), 12u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // 8 frames before, the flagged one, 3 after: only index 8 carries the camera's trigger
        // flag.
        EXPECT_EQ(codec::frameReportsTrigger(frames[i].data(), frames[i].size()), i == 8)
            << "frame " << i;
    }
}

}  // namespace
