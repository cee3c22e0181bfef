// Trigger recording: the ring keeps the frames around the trigger, the saved
// pair holds exactly them with the trigger frame marked, and a group of
// cameras fires together.

#include "arventa/record/trigger_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arventa/record/record_reader.h"
#include "build_paths.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using arventa::record::CihHeader;
using arventa::record::FrameInfo;
using arventa::record::MdatReader;
using arventa::record::RecordSession;
using arventa::record::TriggerGroup;
using arventa::record::TriggerRecorder;
using arventa::record::TriggerSource;
using State = TriggerRecorder::State;

// Bytes per frame in every recorder here; it must be at least eight so a frame can carry its own
// number.
constexpr std::size_t kFrameSize = 64;

class TriggerRecorderTest : public ::testing::Test {
  protected:
    // Builds a recorder wanting `pre` frames before the trigger and `post` frames from the trigger
    // frame on. A failed create is recorded with EXPECT and returns null, so each caller still
    // needs its own ASSERT_TRUE before using the result.
    static std::unique_ptr<TriggerRecorder> recorder(std::uint64_t pre, std::uint64_t post,
                                                     bool cameraTrigger = true) {
        TriggerRecorder::Options options;
        options.frameSize = kFrameSize;
        options.preFrames = pre;
        options.postFrames = post;
        options.cameraTrigger = cameraTrigger;
        std::string error;
        auto made = TriggerRecorder::create(options, &error);
        EXPECT_TRUE(made) << error;
        return made;
    }

    // Frame n carries n in its first eight bytes and is numbered n by the transport.
    static bool push(TriggerRecorder& recorder, std::uint64_t n, bool triggerInput = false,
                     std::optional<std::uint16_t> sequence = std::nullopt) {
        std::vector<std::uint8_t> bytes(kFrameSize, 0x5A);
        std::memcpy(bytes.data(), &n, sizeof n);
        const FrameInfo info{sequence ? sequence : std::uint16_t(n), false};
        return recorder.push(bytes.data(), bytes.size(), info, triggerInput);
    }

    // Fills only width, height and quantization; frameSize and frameCount are not set here. The
    // queue holds eight frames.
    RecordSession::Options saveOptions(const std::string& name) const {
        RecordSession::Options options;
        options.mdatPath = dir_ / (name + ".mdat");
        options.header.width = 8;
        options.header.height = 8;
        options.header.quantization.emplace();
        options.header.quantization->fill(16);
        options.queueBytes = 8 * kFrameSize;
        return options;
    }

    // A saved pair as read back from disk: the parsed header plus the number found in each frame's
    // first eight bytes, in file order.
    struct Record {
        CihHeader header;
        std::vector<std::uint64_t> frames;  // the n each frame carries
    };
    // Finds the header through cihPathFor beside the mdat. The mdat is read using the header's
    // frameSize and frameCount, and every frame must read Complete. A missing header or mdat
    // returns what was gathered so far, so the caller's comparison fails instead of dereferencing
    // null.
    static Record readBack(const fs::path& mdat) {
        Record record;
        std::string error;
        const auto header = arventa::record::readCihFile(arventa::record::cihPathFor(mdat), &error);
        EXPECT_TRUE(header) << error;
        if (!header) {
            return record;
        }
        record.header = *header;
        auto reader = MdatReader::open(mdat, header->frameSize, header->frameCount, &error);
        EXPECT_TRUE(reader) << error;
        std::vector<std::uint8_t> bytes(header->frameSize);
        for (std::uint64_t i = 0; reader && i < header->frameCount; ++i) {
            EXPECT_EQ(reader->readFrame(i, bytes), MdatReader::FrameRead::Complete) << i;
            std::uint64_t n = 0;
            std::memcpy(&n, bytes.data(), sizeof n);
            record.frames.push_back(n);
        }
        return record;
    }

    // Inclusive at both ends: range(4, 8) is 4,5,6,7,8. It is empty when first > last.
    static std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
        std::vector<std::uint64_t> frames;
        for (std::uint64_t n = first; n <= last; ++n) {
            frames.push_back(n);
        }
        return frames;
    }

    test_home::TestFolder folder_{"trigger_recorder"};
    const fs::path& dir_ = folder_.path();
};

TEST_F(TriggerRecorderTest, ACameraTriggerKeepsTheFramesAroundTheFlaggedFrameInEachMode) {
    struct Case {
        const char* name;
        std::uint64_t pre, post;
        std::uint64_t flagged;  // the first frame whose header reports the trigger input
        std::uint64_t first, last;
    };
    // The post count includes the trigger frame. For "centre", with pre 3 and post 4 flagged on
    // 10, the file holds 7,8,9 before it and 10..13 from it.
    const Case cases[] = {
        {"start", 0, 5, 10, 10, 14},
        {"end", 4, 1, 10, 6, 10},
        {"centre", 3, 4, 10, 7, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rec = recorder(c.pre, c.post);
        ASSERT_TRUE(rec);
        std::vector<TriggerSource> calls;
        rec->onTriggered([&calls](TriggerSource source) { calls.push_back(source); });
        std::uint64_t taken = 0;
        for (std::uint64_t n = 0; n < 30; ++n) {
            // A later flag changes nothing.
            taken += push(*rec, n, n == c.flagged || n == c.flagged + 1) ? 1 : 0;
        }
        // Every frame before the flag goes into the ring and is reported as taken, and so do the
        // post frames. Pushes after that return false, so "centre" takes 10 + 4 = 14 of the 30.
        EXPECT_EQ(taken, c.flagged + c.post);
        EXPECT_EQ(rec->progress().state, State::Complete);
        // A zero timeout only succeeds because the recorder has already reached Complete.
        EXPECT_TRUE(rec->waitDone(std::chrono::seconds(0)));
        // Exactly one callback, although frame flagged+1 also carries the flag.
        EXPECT_EQ(calls, std::vector<TriggerSource>{TriggerSource::Camera});

        std::string error;
        const auto saved = rec->save(saveOptions(c.name), &error);
        ASSERT_TRUE(saved) << error;
        EXPECT_EQ(saved->preKept, c.pre);
        EXPECT_EQ(saved->postKept, c.post);
        EXPECT_TRUE(saved->result.error.empty()) << saved->result.error;

        const Record record = readBack(dir_ / (std::string(c.name) + ".mdat"));
        EXPECT_EQ(record.frames, range(c.first, c.last));
        EXPECT_EQ(record.header.frameCount, c.last - c.first + 1);
        ASSERT_TRUE(record.header.trigger);
        ASSERT_LT(record.header.trigger->frame, record.frames.size());
        // trigger->frame is an index into the file, not a frame number. For "end" it is 10 - 6 =
        // 4.
        EXPECT_EQ(record.frames[record.header.trigger->frame], c.flagged);
        EXPECT_EQ(record.header.trigger->source, "camera");
        // Basic format, UTC, milliseconds: "20261215T081502.123Z".
        const std::string& time = record.header.trigger->time;
        // Checks shape only: 20 characters, 'T' after the eight date digits, '.' before the
        // milliseconds, a trailing 'Z' and no colons.
        ASSERT_EQ(time.size(), 20u) << time;
        EXPECT_EQ(time[8], 'T') << time;
        EXPECT_EQ(time[15], '.') << time;
        EXPECT_EQ(time.back(), 'Z') << time;
        EXPECT_EQ(time.find(':'), std::string::npos) << time;
    }
}

TEST_F(TriggerRecorderTest, FireMakesTheNewestHeldFrameOrTheNextToComeTheTriggerFrame) {
    // With cameraTrigger off, the flag on frame 2 has no effect, and only fire() can trigger.
    auto rec = recorder(3, 2, /*cameraTrigger=*/false);
    ASSERT_TRUE(rec);
    for (std::uint64_t n = 0; n < 8; ++n) {
        push(*rec, n, /*triggerInput=*/n == 2);  // ignored without cameraTrigger
    }
    EXPECT_EQ(rec->progress().state, State::Armed);
    // After eight pushes the ring reports three held, the newest being 5, 6 and 7.
    EXPECT_EQ(rec->progress().preHeld, 3u);
    EXPECT_TRUE(rec->fire(TriggerSource::Manual));
    EXPECT_FALSE(rec->fire(TriggerSource::Manual));
    const auto triggered = rec->progress();
    EXPECT_EQ(triggered.state, State::Triggered);
    // The newest held frame, 7, becomes the trigger frame and the first of the two post frames.
    // Only frame 8 is still taken, and frame 9 is refused.
    EXPECT_EQ(triggered.postTaken, 1u);
    EXPECT_EQ(triggered.source, TriggerSource::Manual);
    EXPECT_TRUE(push(*rec, 8));
    EXPECT_FALSE(push(*rec, 9));
    std::string error;
    ASSERT_TRUE(rec->save(saveOptions("held"), &error)) << error;
    Record record = readBack(dir_ / "held.mdat");
    // Pre frames 4,5,6, trigger 7 and post 8, so the trigger sits at index 3.
    EXPECT_EQ(record.frames, range(4, 8));
    ASSERT_TRUE(record.header.trigger);
    EXPECT_EQ(record.header.trigger->frame, 3u);
    EXPECT_EQ(record.header.trigger->source, "manual");

    // Fired before any frame: the first frame to come is the trigger frame.
    auto early = recorder(3, 2, false);
    ASSERT_TRUE(early);
    // Nothing is held yet, so the next push (frame 0) becomes the trigger frame and frame 1
    // completes the post count of two.
    EXPECT_TRUE(early->fire(TriggerSource::Manual));
    EXPECT_TRUE(push(*early, 0));
    EXPECT_TRUE(push(*early, 1));
    EXPECT_FALSE(push(*early, 2));
    ASSERT_TRUE(early->save(saveOptions("next"), &error)) << error;
    record = readBack(dir_ / "next.mdat");
    EXPECT_EQ(record.frames, range(0, 1));
    ASSERT_TRUE(record.header.trigger);
    EXPECT_EQ(record.header.trigger->frame, 0u);
}

TEST_F(TriggerRecorderTest, ATriggerBeforeTheRingIsFullKeepsTheFewerFramesThereWere) {
    // The trigger comes on frame 2 when only frames 0 and 1 are held. preKept reports 2 against
    // the 5 wanted, while the post side still gets its full two (2 and 3).
    auto rec = recorder(5, 2);
    ASSERT_TRUE(rec);
    for (std::uint64_t n = 0; n < 6; ++n) {
        push(*rec, n, n == 2);
    }
    std::string error;
    const auto saved = rec->save(saveOptions("early"), &error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(saved->preKept, 2u);
    EXPECT_EQ(saved->preWanted, 5u);
    EXPECT_EQ(saved->postKept, 2u);
    EXPECT_EQ(saved->postWanted, 2u);
    const Record record = readBack(dir_ / "early.mdat");
    EXPECT_EQ(record.frames, range(0, 3));
    ASSERT_TRUE(record.header.trigger);
    EXPECT_EQ(record.header.trigger->frame, 2u);
}

TEST_F(TriggerRecorderTest, GapsInsideTheKeptWindowAreCountedAndThoseBeforeItAreNot) {
    auto rec = recorder(3, 3);
    ASSERT_TRUE(rec);
    // The transport's numbers; the trigger is on 14. Kept: 10 11 13 14 17 18.
    const std::uint16_t numbers[] = {0, 1, 2, 10, 11, 13, 14, 17, 18, 19};
    // The flag is set on the push whose transport number is 14, which is push 6. Pre keeps pushes
    // 3..5, and post keeps pushes 6..8.
    for (std::uint64_t i = 0; i < std::size(numbers); ++i) {
        push(*rec, i, numbers[i] == 14, numbers[i]);
    }
    std::string error;
    const auto saved = rec->save(saveOptions("gaps"), &error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(saved->result.counts.written, 6u);
    // Inside the window, 12 is lost between 11 and 13, and 15 and 16 are lost between 14 and 17.
    // That gives 3 missing frames in 2 gaps. The jump from 2 to 10 lies before the window, so it
    // is not counted.
    EXPECT_EQ(saved->result.counts.missing, 3u);
    EXPECT_EQ(saved->result.counts.gaps, 2u);
    EXPECT_EQ(readBack(dir_ / "gaps.mdat").frames, range(3, 8));
}

TEST_F(TriggerRecorderTest, StoppedBeforeAnyTriggerSavesNothing) {
    auto rec = recorder(2, 2);
    ASSERT_TRUE(rec);
    for (std::uint64_t n = 0; n < 5; ++n) {
        push(*rec, n);
    }
    // Once stopped, neither a flagged push nor fire() can trigger the recorder.
    rec->stop();
    EXPECT_FALSE(push(*rec, 5, true));
    EXPECT_FALSE(rec->fire(TriggerSource::Manual));
    EXPECT_EQ(rec->progress().state, State::Stopped);
    EXPECT_TRUE(rec->waitDone(std::chrono::seconds(0)));
    std::string error;
    EXPECT_FALSE(rec->save(saveOptions("none"), &error));
    EXPECT_EQ(error, "no trigger came; nothing was saved");
    // A failed save creates neither the mdat nor the cih in the test folder.
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(TriggerRecorderTest, OneTriggerFiresEveryRecorderOfAGroupAndEachFileMarksItsOwnFrame) {
    struct Case {
        const char* name;
        bool camera;  // a camera trigger in the first recorder, or the group's fire()
    };
    for (const Case c : {Case{"camera", true}, Case{"manual", false}}) {
        SCOPED_TRACE(c.name);
        auto a = recorder(2, 3);
        auto b = recorder(2, 3);
        ASSERT_TRUE(a && b);
        // A trigger in either member fires both. Each member picks its own trigger frame by the
        // rules shown above: the frame that carried the flag, or its newest held frame.
        TriggerGroup group({a.get(), b.get()});
        // The cameras take turns: when a's frame 5 comes, b holds 0..4.
        for (std::uint64_t n = 0; n < 5; ++n) {
            push(*a, n);
            push(*b, n);
        }
        if (c.camera) {
            // Frame 5 is a's trigger. b's newest held frame, 4, becomes b's trigger at the same
            // moment.
            push(*a, 5, /*triggerInput=*/true);
        } else {
            // Both recorders make their newest held frame, 4, the trigger. a's next frame, 5, is
            // then a post frame.
            EXPECT_TRUE(group.fire(TriggerSource::Manual));
            push(*a, 5);
        }
        // Every member has already triggered, so the group refuses a second fire.
        EXPECT_FALSE(group.fire(TriggerSource::Manual));
        // Gives each recorder more frames than its post count still needs. The surplus pushes
        // return false, and both recorders reach Complete.
        for (std::uint64_t n = 5; n < 12; ++n) {
            push(*a, n + 1);
            push(*b, n);
        }
        ASSERT_EQ(a->progress().state, State::Complete);
        ASSERT_EQ(b->progress().state, State::Complete);

        const std::string source = c.camera ? "camera" : "manual";
        const std::uint64_t aTrigger = c.camera ? 5 : 4;
        const struct {
            TriggerRecorder* recorder;
            std::string file;
            std::uint64_t triggerFrame;
        } expected[] = {{a.get(), source + "-a", aTrigger}, {b.get(), source + "-b", 4}};
        for (const auto& e : expected) {
            std::string error;
            ASSERT_TRUE(e.recorder->save(saveOptions(e.file), &error)) << error;
            const Record record = readBack(dir_ / (e.file + ".mdat"));
            // Two pre frames plus three from the trigger on, for example 3..7 when the trigger is
            // 4.
            EXPECT_EQ(record.frames, range(e.triggerFrame - 2, e.triggerFrame + 2)) << e.file;
            ASSERT_TRUE(record.header.trigger) << e.file;
            EXPECT_EQ(record.frames[record.header.trigger->frame], e.triggerFrame) << e.file;
            EXPECT_EQ(record.header.trigger->source, source) << e.file;
        }
    }
}

TEST_F(TriggerRecorderTest, ProducersPushingWhileAnotherThreadFiresKeepWholeConsecutiveWindows) {
    constexpr std::uint64_t kPre = 50;
    constexpr std::uint64_t kPost = 40;
    auto a = recorder(kPre, kPost);
    auto b = recorder(kPre, kPost);
    ASSERT_TRUE(a && b);
    TriggerGroup group({a.get(), b.get()});
    std::atomic<bool> quit{false};
    std::atomic<bool> flagNow{false};
    // Camera a reports its trigger input while this thread fires: whichever
    // trigger comes first fires both, once.
    auto producer = [&quit, &flagNow](TriggerRecorder* rec, bool camera) {
        for (std::uint64_t n = 0; !quit.load(); ++n) {
            if (!push(*rec, n, camera && flagNow.load())) {
                return;
            }
        }
    };
    std::thread pushA(producer, a.get(), true);
    std::thread pushB(producer, b.get(), false);
    // Bounded only so that a regression fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Fires only once both rings hold their full 50 pre frames. Otherwise preKept could
    // legitimately fall short.
    while ((a->progress().preHeld < kPre || b->progress().preHeld < kPre) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // a's next push carries the flag while this thread calls fire(). Whichever reaches the group
    // first triggers both recorders, and the other does nothing.
    flagNow.store(true);
    group.fire(TriggerSource::Manual);
    const bool doneA = a->waitDone(std::chrono::seconds(30));
    const bool doneB = b->waitDone(std::chrono::seconds(30));
    quit.store(true);
    // The threads are joined before any ASSERT can return from the test. Leaving this scope with a
    // joinable std::thread would call std::terminate.
    pushA.join();
    pushB.join();
    ASSERT_TRUE(doneA && doneB);

    for (auto [rec, file] : {std::pair{a.get(), "a"}, std::pair{b.get(), "b"}}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(rec->progress().state, State::Complete);
        std::string error;
        const auto saved = rec->save(saveOptions(file), &error);
        ASSERT_TRUE(saved) << error;
        EXPECT_EQ(saved->preKept, kPre);
        EXPECT_EQ(saved->postKept, kPost);
        EXPECT_EQ(saved->result.counts.missing, 0u);
        const Record record = readBack(dir_ / (std::string(file) + ".mdat"));
        ASSERT_EQ(record.frames.size(), kPre + kPost);
        // No frame was skipped or reordered anywhere in the window, whatever point the trigger
        // landed on.
        EXPECT_EQ(record.frames,
                  range(record.frames.front(), record.frames.front() + kPre + kPost - 1));
        ASSERT_TRUE(record.header.trigger);
        // Exactly kPre frames come before the trigger frame in the file.
        EXPECT_EQ(record.header.trigger->frame, kPre);
    }
}

TEST(TriggerRecorderCreate, RefusesARingWithoutATriggerFrameOrTooLargeForMemory) {
    const struct {
        std::size_t frameSize;
        std::uint64_t pre, post;
    } cases[] = {
        {0, 1, 1},
        {64, 1, 0},
        {64, ~std::uint64_t{0}, 1},
        {std::size_t{1} << 20, std::uint64_t{1} << 44, 1},
    };
    for (const auto& c : cases) {
        TriggerRecorder::Options options;
        options.frameSize = c.frameSize;
        options.preFrames = c.pre;
        options.postFrames = c.post;
        std::string error;
        // Streams the frame size and pre count so a failure shows which case it was.
        EXPECT_FALSE(TriggerRecorder::create(options, &error)) << c.frameSize << " " << c.pre;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
