#include <gtest/gtest.h>

#include <QImage>

#include <atomic>

#include "fake_device.h"
#include "live_thread.h"

namespace {

QImage picture(const LiveThread& thread) {
    return thread.pixmap().toImage().convertToFormat(QImage::Format_RGB888);
}

}  // namespace

TEST(LiveThread, FetchesNothingWhileThePreviousPictureIsNotTaken) {
    FakeDevice device;
    device.fps = 42.5;
    LiveThread thread(&device);
    thread.setDisplayIntervalMs(1);
    std::atomic<int> published{0};
    std::atomic<double> reportedFps{0.0};
    // Direct: the test runs no event loop.
    QObject::connect(
        &thread, &LiveThread::imageUpdated, &thread, [&] { ++published; }, Qt::DirectConnection);
    QObject::connect(
        &thread, &LiveThread::fpsUpdated, &thread, [&](double fps) { reportedFps = fps; },
        Qt::DirectConnection);
    thread.start();

    ASSERT_TRUE(eventually([&] { return thread.updatePending(); }));
    EXPECT_EQ(device.calls("readLiveFrame"), 1);
    EXPECT_EQ(reportedFps.load(), 42.5);
    EXPECT_EQ(picture(thread).size(), QSize(64, 32));

    // The view never repaints: the thread goes round and round without fetching.
    device.resetCalls();
    ASSERT_TRUE(eventually([&] { return device.calls("resolution") >= 20; }));
    EXPECT_EQ(device.calls("readLiveFrame"), 0);
    EXPECT_EQ(device.callsOtherThan({"imageFormat", "resolution"}), std::vector<std::string>{});
    EXPECT_EQ(published.load(), 1) << "one signal per picture not yet taken";

    // The view takes the picture: the next frame comes.
    thread.clearUpdatePending();
    ASSERT_TRUE(eventually([&] { return thread.updatePending(); }));
    EXPECT_EQ(device.calls("readLiveFrame"), 1);
    EXPECT_TRUE(thread.stop());
    EXPECT_EQ(published.load(), 2);
    EXPECT_FALSE(thread.stop()) << "stopping a stopped thread reports it was not running";
}

TEST(LiveThread, ReplacesItsImagesWhenTheResolutionChanges) {
    FakeDevice device;
    LiveThread thread(&device);
    thread.setDisplayIntervalMs(1);
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.updatePending(); }));
    EXPECT_EQ(picture(thread).size(), QSize(64, 32));

    // A width whose colour rows are padded to 32 bits in an image.
    device.setSize(QSize(50, 20));
    thread.clearUpdatePending();
    // The thread may have read the old size just before the change: that
    // frame is still shown at the old size, and the next one at the new.
    ASSERT_TRUE(eventually([&] {
        if (!thread.updatePending()) {
            return false;
        }
        if (picture(thread).size() == QSize(50, 20)) {
            return true;
        }
        thread.clearUpdatePending();
        return false;
    }));
    thread.stop();

    const std::vector<QSize> fetched = device.liveFrameSizes();
    ASSERT_GE(fetched.size(), 2u);
    EXPECT_EQ(fetched.back(), QSize(50, 20));
    for (std::size_t i = 0; i + 1 < fetched.size(); ++i) {
        EXPECT_EQ(fetched[i], QSize(64, 32)) << i;
    }
    const QImage shown = picture(thread);
    ASSERT_EQ(shown.size(), QSize(50, 20));
    // The last fetch: every pixel byte is its call number up to the row's last pixel.
    const int last = static_cast<int>(fetched.size());
    for (int y : {0, 19}) {
        for (int x : {0, 49}) {
            EXPECT_EQ(shown.pixelColor(x, y), QColor(last, last, last)) << x << "," << y;
        }
    }
}

TEST(LiveThread, GreyFramesAreShownAsColourAndStatusIsMarkedInRed) {
    FakeDevice device;
    device.format = 2;  // 8-bit grey
    device.triggerIn = true;
    device.setSize(QSize(400, 100));
    LiveThread thread(&device);
    thread.setDisplayIntervalMs(1);
    thread.start();
    ASSERT_TRUE(eventually([&] { return thread.updatePending(); }));
    thread.stop();

    const QImage shown = picture(thread);
    ASSERT_EQ(shown.size(), QSize(400, 100));
    EXPECT_EQ(shown.pixelColor(0, 99), QColor(1, 1, 1));
    EXPECT_EQ(shown.pixelColor(399, 0), QColor(1, 1, 1));
    int red = 0;
    for (int y = 10; y < 60; ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor c = shown.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    }
    EXPECT_GT(red, 0) << "\"TRIGGER IN\" painted in the first status row";
}

TEST(LiveThread, WithoutADeviceRunEndsAtOnce) {
    LiveThread thread(nullptr);
    thread.start();
    EXPECT_TRUE(thread.wait(QDeadlineTimer(10000)));
    EXPECT_TRUE(thread.pixmap().isNull());
}
