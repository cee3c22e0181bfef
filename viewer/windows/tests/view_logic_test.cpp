// What the windows compute without windows: zoom steps, the overlay texts,
// the playback readout, the white-balance measurement and addresses in
// camera names.

#include <gtest/gtest.h>

#include <QImage>

#include "camera_address.h"
#include "overlay_text.h"
#include "playback_control.h"
#include "view_zoom.h"
#include "white_balance_measure.h"

// Checks the helpers that work without windows, case by case: zoom stepping, wheel steps, fit
// percent and displayed size, and key filtering of the info overlay. It also covers the recording,
// trigger-recording and playback texts, the white-balance gains from a picture's centre,
// dotted-quad parsing and the address in a camera name. Most tests are tables whose expected
// strings fix the exact formats.
TEST(ViewZoom, StepsTruncateToTensAndStayWithinTenToFourHundred) {
    struct Case {
        int percent;
        bool zoomIn;
        int expected;
    };
    const Case cases[] = {
        {395, true, 400}, {15, false, 10}, {100, true, 110}, {100, false, 90}, {400, true, 400},
        {10, false, 10},  {57, true, 60},  {57, false, 40},  {3, true, 10},    {0, true, 10},
    };
    // The percent is cut to tens, moved by 10 and kept within 10 to 400. So 57 becomes 50 and then
    // 60 in or 40 out, and 15 out gives 0, which is held at 10.
    for (const Case& c : cases) {
        EXPECT_EQ(view_zoom::stepped(c.percent, c.zoomIn), c.expected)
            << c.percent << (c.zoomIn ? " in" : " out");
    }
}

TEST(ViewZoom, WheelDeltaRoundsToDegreesThenToFifteenDegreeSteps) {
    struct Case {
        int delta;
        int steps;
    };
    // 120 eighths = 15 degrees = one notch; 60 eighths round to 8 degrees, 1 step;
    // 56 eighths are 7 degrees, 0 steps.
    const Case cases[] = {{120, 1},  {-120, -1}, {240, 2}, {60, 1},
                          {-60, -1}, {56, 0},    {-56, 0}, {0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(view_zoom::wheelSteps(c.delta), c.steps) << c.delta;
    }
}

TEST(ViewZoom, FitTakesTheTighterSideAndDisplayedSizeRounds) {
    // The first size is the space and the second is the picture: 400/800 = 0.5 against 600/600 =
    // 1, so the result is 50.
    EXPECT_EQ(view_zoom::fitPercent(QSize(400, 600), QSize(800, 600)), 50);
    EXPECT_EQ(view_zoom::fitPercent(QSize(1600, 300), QSize(800, 600)), 50);
    // 798/800 and 598/600 are about 99.75 and 99.67 percent, and the result is cut to 99, not
    // rounded to 100.
    EXPECT_EQ(view_zoom::fitPercent(QSize(798, 598), QSize(800, 600)), 99);
    EXPECT_EQ(view_zoom::displayedSize(QSize(800, 600), 33), QSize(264, 198));
    // 1246 x 0.33 = 411.18, 5 x 0.5 = 2.5 rounds away from zero.
    EXPECT_EQ(view_zoom::displayedSize(QSize(1246, 5), 33), QSize(411, 2));
    EXPECT_EQ(view_zoom::displayedSize(QSize(5, 5), 50), QSize(3, 3));
}

TEST(OverlayText, HiddenKeysDropTheirEntryWithItsContinuationLines) {
    const QString info = QStringLiteral(
        "lost line\nframerate:1000\nwidth:640\nheight:480\nmore of height\n:no key\n"
        "quantization:1 2\n3 4");
    const DisplayInfoVisibility hideWidth{{QStringLiteral("width"), false},
                                          {QStringLiteral("framerate"), true}};
    // "lost line" comes before any key and is dropped once any choice exists. width goes, and keys
    // with no choice, such as height and quantization, stay.
    EXPECT_EQ(filterInfoText(info, hideWidth),
              QStringLiteral("framerate:1000\nheight:480\nmore of height\n:no key\n"
                             "quantization:1 2\n3 4"));

    const DisplayInfoVisibility hideHeight{{QStringLiteral("height"), false}};
    // "more of height" and ":no key" go with height, because a line starting with ':' names no key
    // and so continues the entry above.
    EXPECT_EQ(filterInfoText(info, hideHeight),
              QStringLiteral("framerate:1000\nwidth:640\nquantization:1 2\n3 4"));

    // Nothing chosen yet: the text as it is, even its lines before any key.
    EXPECT_EQ(filterInfoText(info, {}), info);
}

TEST(OverlayText, RecordingIndicator) {
    // 1200 frames at 2000 fps are 0.6 s, and memory mode shows the capacity after a slash.
    EXPECT_EQ(recordingText(true, 1200, 5000, 2000), QStringLiteral("REC(MEM) 1200/5000 (0.6s)"));
    EXPECT_EQ(recordingText(false, 1200, 0, 2000), QStringLiteral("REC 1200 (0.6s)"));
    EXPECT_EQ(recordingText(false, 7, 0, 0), QStringLiteral("REC 7"));
    EXPECT_EQ(recordingText(true, 0, 100, 1000), QStringLiteral("REC(MEM) 0/100 (0.0s)"));
    // Frames lost on the way show while the record runs.
    EXPECT_EQ(recordingText(false, 1200, 0, 2000, 3, 12),
              QStringLiteral("REC 1200 (0.6s) dropped 3 missing 12"));
    // A single missing frame brings in both counts, including dropped 0.
    EXPECT_EQ(recordingText(false, 7, 0, 0, 0, 1), QStringLiteral("REC 7 dropped 0 missing 1"));
}

TEST(OverlayText, TriggerRecordIndicatorShowsTheRingFillThenTheFramesAfterTheTrigger) {
    using State = arventa::record::TriggerRecorder::State;
    struct Case {
        State state;
        std::uint64_t preHeld, preWanted, postTaken, postWanted;
        int frameRate;
        const char* expected;
    };
    const Case cases[] = {
        {State::Armed, 120, 500, 0, 100, 1000, "ARMED 120/500 (0.1s)"},
        {State::Armed, 7, 500, 0, 100, 0, "ARMED 7/500"},
        {State::Armed, 0, 0, 0, 100, 1000, "ARMED"},
        {State::Triggered, 500, 500, 30, 100, 1000, "TRIGGERED 30/100 (0.0s)"},
        {State::Triggered, 20, 500, 2000, 4000, 1000, "TRIGGERED 2000/4000 (2.0s)"},
    };
    // Armed shows the frames held against those wanted before the trigger: 120 at 1000 fps is 0.12
    // s, shown as 0.1s. Triggered shows the frames taken after the trigger and ignores preHeld. A
    // zero rate drops the seconds, and nothing wanted leaves just ARMED.
    for (const Case& c : cases) {
        arventa::record::TriggerRecorder::Progress progress;
        progress.state = c.state;
        progress.preHeld = c.preHeld;
        progress.preWanted = c.preWanted;
        progress.postTaken = c.postTaken;
        progress.postWanted = c.postWanted;
        EXPECT_EQ(triggerRecordingText(progress, c.frameRate), QString::fromUtf8(c.expected));
    }
}

TEST(PlaybackReadout, TheTimeFromTheTriggerIsNegativeBeforeItAndInMicrosecondsBelowOneMs) {
    struct Case {
        std::int64_t frames;
        int frameRate;
        const char* expected;
    };
    const Case cases[] = {
        {0, 250, "t = 0 ms"},        {-1, 250, "t = -4 ms"},
        {3, 1000, "t = 3 ms"},       {1, 2000, "t = 500 µs"},
        {-1, 3000, "t = -333.3 µs"}, {-25, 2000, "t = -12.5 ms"},
        {7, 3, "t = 2333.333 ms"},   {5, 0, ""},
    };
    // The time is frames / rate. 1 at 2000 fps is 0.5 ms, shown as 500 µs; -1 at 3000 is -333.33
    // µs, shown to one decimal; 7 at 3 is 2333.333 ms; and a zero rate gives an empty text.
    for (const Case& c : cases) {
        EXPECT_EQ(triggerTimeText(c.frames, c.frameRate), QString::fromUtf8(c.expected))
            << c.frames << " at " << c.frameRate;
    }
    EXPECT_EQ(playbackReadoutText(20, 30, 20, 250), QStringLiteral("frame 20 / 30, t = 0 ms"));
    EXPECT_EQ(playbackReadoutText(3, 30, std::nullopt, 250), QStringLiteral("frame 3 / 30"));
}

TEST(WhiteBalanceMeasure, GainsBringTheCentreMeanToItsSmallestChannel) {
    // A reddish centre inside a frame of pure blue that the measurement ignores.
    QImage picture(8, 6, QImage::Format_RGB888);
    picture.fill(QColor(0, 0, 255));
    for (int y = 2; y < 5; ++y) {
        for (int x = 2; x < 6; ++x) {
            picture.setPixelColor(x, y, QColor(200, 100, 50));
        }
    }
    const auto measured = measureWhiteBalance(picture);
    ASSERT_TRUE(measured);
    // The region is the middle half each way: 8/2 = 4 wide from x 2, and 6/2 = 3 high from y 1.
    EXPECT_EQ(measured->region, QRect(2, 1, 4, 3));
    // Rows 2..3 of the region are reddish, row 1 is blue: means (133.3, 66.7, 118.3).
    const double red = 200 * 2 / 3.0, green = 100 * 2 / 3.0, blue = (50 * 2 + 255) / 3.0;
    // Each gain is the smallest mean over that channel's mean. Green is smallest at 66.7, so red
    // is 0.5 and blue is about 0.56.
    EXPECT_NEAR(measured->gains.r, green / red, 1e-5);
    EXPECT_NEAR(measured->gains.g, 1.0, 1e-6);
    EXPECT_NEAR(measured->gains.b, green / blue, 1e-5);
}

TEST(WhiteBalanceMeasure, NothingForAnEmptyPictureOrADarkChannel) {
    EXPECT_FALSE(measureWhiteBalance(QImage()));
    QImage noGreen(4, 4, QImage::Format_RGB888);
    noGreen.fill(QColor(120, 0, 80));
    EXPECT_FALSE(measureWhiteBalance(noGreen));
    QImage tiny(1, 1, QImage::Format_Grayscale8);
    tiny.fill(90);
    const auto measured = measureWhiteBalance(tiny);
    ASSERT_TRUE(measured);
    // A 1 x 1 picture measures its only pixel, and grey has equal channels, so the gains are 1.
    EXPECT_EQ(measured->region, QRect(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(measured->gains.r, 1.0f);
}

TEST(CameraAddress, DottedQuadsAndNames) {
    // The first number is the high byte: 192, 168, 0 and 10 are C0, A8, 00 and 0A.
    EXPECT_EQ(parseDottedQuad(QStringLiteral("192.168.0.10")), 0xC0A8000Au);
    EXPECT_EQ(parseDottedQuad(QStringLiteral("0.0.0.0")), 0u);
    // Too few or too many parts, a part over 255, letters, an empty part and an empty text all
    // fail.
    for (const char* bad : {"192.168.0", "192.168.0.256", "a.b.c.d", "1.2.3.4.5", "1..2.3", ""}) {
        EXPECT_FALSE(parseDottedQuad(QString::fromLatin1(bad))) << bad;
    }
    // The address inside parentheses is taken, or the whole name when it is itself a dotted quad;
    // "camera.one" is neither.
    EXPECT_EQ(addressInCameraName(QStringLiteral("WN-2(10.0.0.7)")), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(addressInCameraName(QStringLiteral("10.0.0.7")), QStringLiteral("10.0.0.7"));
    EXPECT_FALSE(addressInCameraName(QStringLiteral("Dummy")));
    EXPECT_FALSE(addressInCameraName(QStringLiteral("camera.one")));
}
