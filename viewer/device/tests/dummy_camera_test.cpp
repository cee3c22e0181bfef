/*
 * Tests DummyCamera, the test device that serves frames from a colour-chart image. Each
 * readLiveFrame call shifts the chart one pixel, so frame n at column x shows chart column (x + n)
 * mod 800. The helpers read one frame into a zeroed three-bytes-per-pixel buffer and load the
 * chart as four-byte RGB32 rows, which is why offsets use x * 3 on one side and x * 4 on the
 * other. Further tests cover the size check on reads, which setter values are kept, the info and
 * .cih texts, and the clock.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <vector>

#include "dummy_camera.h"
#include "time_of_day.h"
#include "viewer_types.h"

namespace {

std::vector<uchar> liveFrame(DummyCamera& camera) {
    // Reads at the camera's own resolution; each call advances the chart by one frame.
    const QSize size = camera.resolution();
    std::vector<uchar> frame(imageLineBytes(size.width(), 3) * size.height(), 0);
    camera.readLiveFrame(frame.data(), size);
    return frame;
}

// The chart as the device sees it: blue, green, red and an unused byte.
QImage chart() {
    DummyCamera load(QStringLiteral("Dummy"));  // registers the resources
    // RGB32 gives four bytes per pixel, so channel c of chart column x sits at x * 4 + c.
    return QImage(QStringLiteral(":/images/colorchart.png")).convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(DummyCamera, TheChartScrollsOnePixelLeftPerFrameAndWrapsAtItsWidth) {
    const QImage source = chart();
    ASSERT_EQ(source.width(), 800);
    ASSERT_GE(source.height(), 600);

    DummyCamera camera(QStringLiteral("Dummy camera"));
    ASSERT_EQ(camera.resolution(), QSize(800, 600));
    const std::vector<uchar> first = liveFrame(camera);
    const std::vector<uchar> second = liveFrame(camera);

    const qsizetype lineBytes = imageLineBytes(800, 3);
    for (int y : {0, 300, 520, 599}) {
        const uchar* chartRow = source.constScanLine(y);
        for (int x : {0, 1, 399, 798, 799}) {
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_EQ(first[y * lineBytes + x * 3 + channel], chartRow[x * 4 + channel])
                    << "frame 0 at " << x << "," << y;
                // Frame 1 is the chart shifted left by one, so column 799 shows chart column (799
                // + 1) % 800 = 0.
                EXPECT_EQ(second[y * lineBytes + x * 3 + channel],
                          chartRow[((x + 1) % 800) * 4 + channel])
                    << "frame 1 at " << x << "," << y;
            }
        }
    }
    EXPECT_NE(first, second);

    std::vector<uchar> frame;
    // Calls 3 to 801 make frame 800, and 800 % 800 = 0 puts the chart back where frame 0 had it.
    for (int i = 2; i <= 800; ++i) {
        frame = liveFrame(camera);
    }
    EXPECT_EQ(frame, first) << "frame 800 is back at the first position";
}

TEST(DummyCamera, SmallerResolutionsRepeatNothingAndAWrongSizeLeavesTheTargetUntouched) {
    DummyCamera camera(QStringLiteral("Dummy"));
    camera.setResolution(QSize(800, 160));
    ASSERT_EQ(camera.resolution(), QSize(800, 160));
    // 800 × 160 × 3 = 384000 bytes, three bytes per pixel.
    EXPECT_EQ(camera.rawFrameSize(), 800u * 160u * 3u);

    std::vector<uchar> target(imageLineBytes(800, 3) * 600, 0xAB);
    // A size that differs from the resolution writes nothing, so the 0xAB fill survives.
    camera.readLiveFrame(target.data(), QSize(800, 600));
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uchar b) { return b == 0xAB; }));
    camera.readLiveFrame(nullptr, QSize(800, 160));  // must not crash

    // The untouched calls did not advance the chart: the next frame is frame 0.
    const QImage source = chart();
    const std::vector<uchar> frame = liveFrame(camera);
    // Row 10, pixel 5, channel 2 sits at 10 × line bytes + 5 × 3 + 2 and equals the chart's byte
    // at 5 × 4 + 2 of that row.
    EXPECT_EQ(frame[0], source.constScanLine(0)[0]);
    EXPECT_EQ(frame[10 * imageLineBytes(800, 3) + 5 * 3 + 2], source.constScanLine(10)[5 * 4 + 2]);
}

TEST(DummyCamera, SettersAcceptOnlyListedValues) {
    DummyCamera camera(QStringLiteral("Dummy"));
    EXPECT_EQ(camera.resolutions(),
              (QList<QSize>{{800, 600}, {800, 480}, {800, 320}, {800, 160}, {800, 80}}));
    EXPECT_EQ(camera.maxResolution(), QSize(800, 600));
    EXPECT_EQ(camera.frameRates(), (QList<int>{50, 60, 100, 250, 500, 1000, 2500, 5000, 10000}));
    EXPECT_EQ(camera.shutterFpsList(),
              (QList<int>{50, 60, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000}));

    // 75 is not in frameRates, so the rate stays at its default of 50; 2500 is listed and is kept.
    camera.setFrameRate(75);
    EXPECT_EQ(camera.frameRate(), 50);
    camera.setFrameRate(2500);
    EXPECT_EQ(camera.frameRate(), 2500);
    // 20000 is not in shutterFpsList, so the shutter stays at 50.
    camera.setShutterFps(20000);
    EXPECT_EQ(camera.shutterFps(), 50);
    camera.setShutterFps(50000);
    EXPECT_EQ(camera.shutterFps(), 50000);
    // 640 × 480 is not a listed resolution, so 800 × 600 stays.
    camera.setResolution(QSize(640, 480));
    EXPECT_EQ(camera.resolution(), QSize(800, 600));

    EXPECT_EQ(camera.signalTiming(TrigOutWidth), 1000.0);
    // Indexes 8 and -1 are refused and read back as 0.0, while index 7 keeps the value written.
    camera.setSignalTiming(8, 5.0);
    camera.setSignalTiming(-1, 5.0);
    EXPECT_EQ(camera.signalTiming(8), 0.0);
    EXPECT_EQ(camera.signalTiming(-1), 0.0);
    camera.setSignalTiming(7, 2.5);
    EXPECT_EQ(camera.signalTiming(7), 2.5);

    EXPECT_EQ(camera.generalInSignal(0), 5);
    EXPECT_EQ(camera.generalOutSignal(1), 5);
    // Writing 3 to general input 2 is not kept, and it reads 0.
    camera.setGeneralInSignal(2, 3);
    EXPECT_EQ(camera.generalInSignal(2), 0);
    camera.setGeneralOutSignal(0, 8);
    EXPECT_EQ(camera.generalOutSignal(0), 8);

    // macAddress returns false, yet it replaces the two-element list with six zeros.
    QList<int> mac{1, 2};
    EXPECT_FALSE(camera.macAddress(mac));
    EXPECT_EQ(mac, QList<int>(6, 0));
    EXPECT_EQ(camera.cameraModel(), CameraModel::None);
    EXPECT_FALSE(camera.isStreaming());
    EXPECT_FALSE(camera.hasFeature(DeviceFeature::Recording));
    EXPECT_TRUE(camera.hasFeature(3));
}

TEST(DummyCamera, TextsDescribeTheCurrentConditions) {
    DummyCamera camera(QStringLiteral("Dummy"));
    camera.setResolution(QSize(800, 80));
    camera.setExposeTime(2000, 30);
    // infoText writes the shutter as 1/50 while cihText writes 50. The framesize is 800 × 80 × 3 =
    // 192000.
    EXPECT_EQ(camera.infoText(),
              QStringLiteral("framerate:50\nshutterFps:1/50\nexposeon:2000\nexposeoff:30\n"
                             "width:800\nheight:80"));
    EXPECT_EQ(camera.cihText(),
              QStringLiteral("framerate:50\nshutterFps:50\nexposeon:2000\nexposeoff:30\n"
                             "width:800\nheight:80\nframesize:192000\nframecount:0\n"
                             "filetype:0\ncolortype:0\ndropframe:0"));
}

TEST(DummyCamera, TheClockRunsOnFromTheTimeItWasSetTo) {
    DummyCamera camera(QStringLiteral("Dummy"));
    const QDateTime set(QDate(2031, 2, 3), QTime(4, 5, 6));
    const TimeOfDay words = timeOfDayFromDateTime(set);
    // Set from a date and time converted into the camera's two words.
    camera.setTimeOfDay(words.date, words.time);

    const QDateTime read = dateTimeFromTimeOfDay(camera.timeOfDay());
    ASSERT_TRUE(read.isValid());
    EXPECT_GE(read, set);
    // Read back a moment later, the clock shows the set time or later, and less than an hour
    // later.
    EXPECT_LT(read, set.addSecs(3600)) << "the clock started from the base it was given";

    camera.setTimeOfDay(0x00311399, 0);  // no such date: the clock keeps running as it was
    EXPECT_GE(dateTimeFromTimeOfDay(camera.timeOfDay()), set);
}
