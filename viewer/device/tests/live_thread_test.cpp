#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <thread>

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

    // The view never repaints: the thread goes round and round (50 intervals)
    // without asking the device anything.
    device.resetCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device.callsOtherThan({}), std::vector<std::string>{});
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
    struct Case {
        const char* status;
        std::atomic<bool> FakeDevice::*flag;
    };
    for (const Case c : {Case{"TRIGGER IN", &FakeDevice::triggerIn},
                         Case{"NO FRAMES FROM THE CAMERA", &FakeDevice::silent}}) {
        SCOPED_TRACE(c.status);
        FakeDevice device;
        device.format = 2;  // 8-bit grey
        (device.*c.flag) = true;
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
                const QColor col = shown.pixelColor(x, y);
                red += col.red() > 200 && col.green() < 60 && col.blue() < 60;
            }
        }
        EXPECT_GT(red, 0) << "the status painted in the first status row";
    }
}

TEST(LiveThread, WithoutADeviceRunEndsAtOnce) {
    LiveThread thread(nullptr);
    thread.start();
    EXPECT_TRUE(thread.wait(QDeadlineTimer(10000)));
    EXPECT_TRUE(thread.pixmap().isNull());
}

namespace {

// A device that a search has "closed" while a test holds its device lock:
// any call that arrives then came from a thread without the lock, the one
// that would reach a camera HVXLIB has deleted.
struct SearchedDevice : FakeDevice {
    std::atomic<bool> closed{false};
    std::atomic<int> callsWhileClosed{0};
    QSize resolution() override {
        callsWhileClosed += closed ? 1 : 0;
        return FakeDevice::resolution();
    }
    int imageFormat() override {
        callsWhileClosed += closed ? 1 : 0;
        return FakeDevice::imageFormat();
    }
    void readLiveFrame(uchar* dst, const QSize& size) override {
        callsWhileClosed += closed ? 1 : 0;
        FakeDevice::readLiveFrame(dst, size);
    }
};

}  // namespace

TEST(LiveThread, AsksTheDeviceNothingWhileASearchHoldsItsLock) {
    SearchedDevice device;
    LiveThread thread(&device);
    thread.setDisplayIntervalMs(1);
    std::atomic<int> published{0};
    // The view takes every picture at once, so the thread fetches all the time.
    QObject::connect(
        &thread, &LiveThread::imageUpdated, &thread,
        [&] {
            ++published;
            thread.clearUpdatePending();
        },
        Qt::DirectConnection);
    thread.start();
    for (int search = 0; search < 20; ++search) {
        const int before = published;
        ASSERT_TRUE(eventually([&] { return published > before; })) << "draws between searches";
        std::lock_guard lock(device.deviceLock());
        device.closed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        device.closed = false;
    }
    EXPECT_TRUE(thread.stop());
    EXPECT_EQ(device.callsWhileClosed.load(), 0);
}
