/*
 * Tests PlaybackThread against FakeFile, a fake file of 100 frames whose readFrame appends each
 * drawn index to a list under a mutex, because the playback thread draws while the test thread
 * reads. The Playback fixture starts the thread with a 1 ms display interval and waits for its
 * first draw, of frame 12. expectShows then runs one command and checks the frame drawn next. The
 * tests cover parking, stopping, stepping and wrapping inside the range 10 to 20, play and pause,
 * events, play without loop, and a speed divisor.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <future>

#include "fake_device.h"
#include "playback_thread.h"

namespace {

// A recorded file of 100 grey frames with the position rules of a movie file:
// absolute moves clamp to the file, relative ones wrap inside the range.
class FakeFile : public FakeDevice {
  public:
    FakeFile() { format = 2; }

    std::vector<std::uint32_t> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::uint32_t lastShown() const {
        std::lock_guard lock(mutex_);
        // UINT32_MAX stands for nothing drawn yet, so comparing it with any real frame fails
        // instead of reading from an empty vector.
        return shown_.empty() ? UINT32_MAX : shown_.back();
    }

    // The comma operator counts the call, which calls() reads back, and then yields true.
    bool isFile() override { return count("isFile"), true; }
    // Runs inside readFrame before the frame counts as shown.
    std::function<void()> whileDrawing;

    void readFrame(uchar* dst, std::uint32_t index) override {
        count("readFrame");
        // The hook runs before mutex_ is taken, so a hook that blocks holds the draw open while
        // shown() and lastShown() can still be called.
        if (whileDrawing) {
            whileDrawing();
        }
        // The frame index goes into the first byte; the first test reads frame 12 back as the grey
        // pixel 12, 12, 12.
        dst[0] = static_cast<uchar>(index);
        std::lock_guard lock(mutex_);
        shown_.push_back(index);
    }
    std::uint32_t frameCount() override { return count("frameCount"), 100; }
    std::uint32_t currentFrame() override {
        count("currentFrame");
        std::lock_guard lock(mutex_);
        return current_;
    }
    void setCurrentFrame(int frame, bool absolute) override {
        count("setCurrentFrame");
        std::lock_guard lock(mutex_);
        const int last = 99;
        if (absolute) {
            // Outside 0 to 99 an absolute frame goes to the other end: -1 gives 99 and 100 gives
            // 0.
            current_ = frame < 0 ? last : frame > last ? 0 : frame;
        } else {
            // Outside the range the frame goes to its other end: with 10 to 20, 9 gives 20 and 21
            // gives 10, which is why stepping back from 10 shows 20.
            current_ = frame < int(range_.start) ? range_.end
                       : frame > int(range_.end) ? range_.start
                                                 : frame;
        }
    }
    PlaybackRange playbackRange() override {
        std::lock_guard lock(mutex_);
        return range_;
    }
    void setPlaybackRange(std::uint32_t start, std::uint32_t end) override {
        std::lock_guard lock(mutex_);
        range_ = {start, end};
    }

  private:
    std::vector<std::uint32_t> shown_;
    std::uint32_t current_ = 12;
    PlaybackRange range_{10, 20};
};

struct Playback : ::testing::Test {
    FakeFile file;
    // Declared after file, so thread is destroyed before the device it points to.
    PlaybackThread thread{&file};

    void SetUp() override {
        thread.setDisplayIntervalMs(1);
        thread.start();
        ASSERT_TRUE(eventually([&] { return file.shown().size() == 1; }));
    }
    // Runs a command and waits until the frame it leads to was drawn.
    void expectShows(const std::function<void()>& command, std::uint32_t frame) {
        // Counting before the command keeps a draw that came earlier from being taken as its
        // result.
        const std::size_t before = file.shown().size();
        command();
        ASSERT_TRUE(eventually([&] { return file.shown().size() > before; }));
        EXPECT_EQ(file.lastShown(), frame);
    }
};

}  // namespace

TEST_F(Playback, StartsParkedAfterDrawingTheCurrentFrame) {
    EXPECT_EQ(file.shown(), std::vector<std::uint32_t>{12});
    ASSERT_TRUE(eventually([&] { return thread.updatePending(); }));
    EXPECT_EQ(thread.pixmap().size(), QSize(64, 32));
    EXPECT_EQ(thread.pixmap().toImage().pixelColor(0, 0), QColor(12, 12, 12));
    // Parked: given time, nothing more is drawn and the position stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(file.shown().size(), 1u);
    EXPECT_EQ(file.currentFrame(), 12u);
}

TEST_F(Playback, StopOnAParkedThreadReturns) {
    thread.setDisplayIntervalMs(60'000);  // would hold a sleeping thread for a minute
    // stop runs on another thread, so a stop that never returns fails the test after ten seconds
    // instead of hanging it.
    auto stopped = std::async(std::launch::async, [&] { return thread.stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_FALSE(thread.isRunning());
}

TEST_F(Playback, StepBackwardsFromTheRangeStartShowsTheRangeEnd) {
    // Move to the range start, step back past it to the end, step forward past the end to the
    // start, then take one ordinary step.
    expectShows([&] { thread.move(10); }, 10);
    expectShows([&] { thread.step(false); }, 20);
    expectShows([&] { thread.step(true); }, 10);
    expectShows([&] { thread.step(true); }, 11);
}

TEST_F(Playback, PlayRunsThroughTheRangeAndPauseParksAgain) {
    thread.play();
    // From 12 at a 1 ms interval, 15 draws pass the range end 20 and wrap at least once.
    ASSERT_TRUE(eventually([&] { return file.shown().size() >= 15; }));
    thread.pause();
    ASSERT_TRUE(eventually([&] {
        const std::size_t drawn = file.shown().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return file.shown().size() == drawn;
    }));
    // Woken from its park, the thread draws the current frame once more, then
    // moves on; a play that came before the thread parked just moves on.
    const std::vector<std::uint32_t> shown = file.shown();
    ASSERT_TRUE(shown[1] == 12u || shown[1] == 13u) << shown[1];
    for (std::size_t i = shown[1] == 12u ? 2 : 1; i < shown.size(); ++i) {
        // Each frame follows the one before it, and 20 is followed by 10: ..., 19, 20, 10, 11.
        const std::uint32_t expected = shown[i - 1] == 20 ? 10 : shown[i - 1] + 1;
        EXPECT_EQ(shown[i], expected) << "frame " << i;
    }
}

TEST_F(Playback, EventsMoveSkipAndSetTheRange) {
    struct Step {
        PlaybackEvent event;
        std::uint32_t shows;
    };
    // Each event starts from the frame the previous one left: Move 15, then SkipToEnd gives 20,
    // SkipToStart 10, StepPrevious wraps from 10 to 20 and StepNext from 20 to 10.
    const Step steps[] = {
        {{PlaybackEvent::Move, 15}, 15},       {{PlaybackEvent::SkipToEnd, 0}, 20},
        {{PlaybackEvent::SkipToStart, 0}, 10}, {{PlaybackEvent::StepPrevious, 0}, 20},
        {{PlaybackEvent::StepNext, 0}, 10},
    };
    for (Step step : steps) {
        SCOPED_TRACE(step.event.type);
        expectShows([&] { thread.playbackEvent(&step.event); }, step.shows);
    }

    PlaybackEvent setEnd{PlaybackEvent::SetRangeEnd, 15};
    thread.playbackEvent(&setEnd);
    PlaybackEvent setStart{PlaybackEvent::SetRangeStart, 12};
    thread.playbackEvent(&setStart);
    // Checked without waiting: the range reaches the file while playbackEvent runs.
    EXPECT_EQ(file.playbackRange().start, 12u);
    EXPECT_EQ(file.playbackRange().end, 15u);
    // The range ends before the file does: skipping to the end stays inside it.
    expectShows([&] { thread.skip(true); }, 15);

    // 42 is none of PlaybackEvent's types; the frame stays at 15, where the skip left it.
    PlaybackEvent unknown{42, 3};
    thread.playbackEvent(&unknown);
    EXPECT_EQ(file.currentFrame(), 15u);
}

TEST(PlaybackStart, AMoveWhileTheFirstFrameIsDrawnIsShownBeforeParking) {
    FakeFile file;
    PlaybackThread thread{&file};
    std::promise<void> moved;
    std::shared_future<void> movedDone = moved.get_future().share();
    // Only the first readFrame blocks, because exchange reads and clears the flag in one step.
    std::atomic<bool> first{true};
    file.whileDrawing = [&] {
        if (first.exchange(false)) {
            movedDone.wait();  // the thread is busy drawing, not parked yet
        }
    };
    thread.setDisplayIntervalMs(1);
    thread.start();
    // readFrame counts itself before it calls the hook, so at this point the thread is held inside
    // its first draw.
    ASSERT_TRUE(eventually([&] { return file.calls("readFrame") == 1; }));
    thread.move(30);
    moved.set_value();

    ASSERT_TRUE(eventually([&] { return file.lastShown() == 30; }));
    // Frame 12 is not drawn a second time between the first draw and the move.
    EXPECT_EQ(file.shown(), (std::vector<std::uint32_t>{12, 30}));
}

TEST_F(Playback, WithoutLoopPlayingStopsAtTheRangeEndInEitherDirectionAndStartsOverAfter) {
    thread.setLoop(false);
    thread.playReverse();
    ASSERT_TRUE(eventually([&] { return !thread.isPlaying() && file.lastShown() == 10; }));
    EXPECT_EQ(file.currentFrame(), 10u);
    thread.play();
    ASSERT_TRUE(eventually([&] { return !thread.isPlaying() && file.lastShown() == 20; }));
    EXPECT_EQ(file.currentFrame(), 20u);
    for (std::uint32_t frame : file.shown()) {
        EXPECT_GE(frame, 10u);
        EXPECT_LE(frame, 20u);
    }
    // Played again from the end, it starts over from the range start.
    const std::size_t stopped = file.shown().size();
    thread.play();
    ASSERT_TRUE(
        eventually([&] { return file.shown().size() >= stopped + 11 && !thread.isPlaying(); }));
    EXPECT_EQ(file.shown()[stopped], 10u);
    EXPECT_EQ(file.lastShown(), 20u);
}

TEST_F(Playback, AtASpeedAFileWithoutAFrameRateStopsInsteadOfSpinning) {
    thread.setSpeedDivisor(1);
    EXPECT_EQ(thread.speedDivisor(), 1);
    thread.play();
    ASSERT_TRUE(eventually([&] { return !thread.isPlaying(); }));
    EXPECT_EQ(file.currentFrame(), 12u);
}
