// The device search's suspension against virtual network cameras through the
// real HVXLIB and TORLANB.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HVXLIB.h"

#include "camera_search_suspension.h"
#include "device_controller.h"
#include "hvx_camera_test_support.h"
#include "live_thread.h"

using camera_test::loopback;
using camera_test::networkName;

namespace {

// Probes from a new thread, so the answer concerns holders other than the caller. try_to_lock
// never waits, and locked is written before the join and read after it.
bool lockedByAnotherThread(IDevice* device) {
    bool locked = false;
    std::thread other([&] {
        std::unique_lock lock(device->deviceLock(), std::try_to_lock);
        locked = !lock.owns_lock();
    });
    other.join();
    return locked;
}

struct CameraSearch : ::testing::Test {
    // The process-wide controller; TearDown destroys it after every test.
    DeviceController* controller = DeviceController::instance();
    // Outlives the registry, so that the cameras close against it.
    std::unique_ptr<netsim::VirtualCamera> simulator;
    void TearDown() override { DeviceController::destroyInstance(); }
};

}  // namespace

TEST_F(CameraSearch, OpenCamerasAreClosedForTheSearchAndReopenedAfter) {
    const std::uint32_t address = loopback(85, 2);
    // A virtual camera answering at this loopback address. It stays in the fixture until the test
    // ends or resets it.
    simulator = camera_test::startNetworkCamera(address);
    const QString name = networkName(address);
    ASSERT_TRUE(controller->connectCamera(name, address));
    // The Dummy test device is opened too, to show that the search leaves it alone.
    ASSERT_TRUE(controller->openDevice(DeviceType::Camera, QStringLiteral("Dummy")));
    IDevice* camera = controller->device(name);
    IDevice* dummy = controller->device(QStringLiteral("Dummy"));
    camera->startStreaming();
    ASSERT_TRUE(camera->isStreaming());

    {
        CameraSearchSuspension search(*controller);
        // Only the network camera is suspended: it is closed and its lock is held for the search,
        // while the Dummy's lock stays free.
        EXPECT_EQ(search.suspended(), QStringList{name});
        EXPECT_FALSE(camera->isOpen());
        EXPECT_TRUE(lockedByAnotherThread(camera)) << "a live thread waits for the search";
        EXPECT_FALSE(lockedByAnotherThread(dummy));
        search.resume();
        EXPECT_TRUE(search.failedToResume().isEmpty());
        // Resuming releases the camera's lock before the suspension goes out of scope.
        EXPECT_FALSE(lockedByAnotherThread(camera));
    }
    EXPECT_TRUE(camera->isOpen());
    EXPECT_TRUE(camera->isStreaming()) << "streaming resumes as it was";
    // Dummy was registered after the camera, so it comes first in the newest-first list.
    EXPECT_EQ(controller->deviceNames(DeviceType::Camera), (QStringList{"Dummy", name}));
}

TEST_F(CameraSearch, ACameraGoneDuringTheSearchIsNamedAndStaysRegisteredButClosed) {
    const std::uint32_t address = loopback(85, 3);
    simulator = camera_test::startNetworkCamera(address);
    const QString name = networkName(address);
    ASSERT_TRUE(controller->connectCamera(name, address));
    IDevice* camera = controller->device(name);
    {
        CameraSearchSuspension search(*controller);  // resumed by its destructor
        EXPECT_FALSE(camera->isOpen());
    }
    ASSERT_TRUE(camera->isOpen());
    {
        CameraSearchSuspension search(*controller);
        ASSERT_EQ(search.suspended(), QStringList{name});
        // Removing the simulator leaves nothing to reopen, so resuming fails and reports the
        // camera's name.
        simulator.reset();
        search.resume();
        EXPECT_EQ(search.failedToResume(), QStringList{name});
        search.resume();  // runs once
        EXPECT_EQ(search.failedToResume(), QStringList{name});
    }
    // The failed camera stays registered under the same pointer, closed and with its lock
    // released.
    EXPECT_FALSE(camera->isOpen());
    EXPECT_EQ(controller->device(name), camera);
    EXPECT_FALSE(lockedByAnotherThread(camera));

    CameraSearchSuspension again(*controller);
    EXPECT_TRUE(again.suspended().isEmpty()) << "a closed camera is not suspended again";
}

// Detection closes the cameras (HVXLIB deletes them) while their live views
// go on fetching: meant for the sanitizer builds as much as for the plain one.
TEST_F(CameraSearch, DetectionBesideAStreamingLiveViewLeavesBothRunning) {
    const std::uint32_t address = loopback(85, 4);
    simulator = camera_test::startNetworkCamera(address);
    const QString name = networkName(address);
    ASSERT_TRUE(controller->connectCamera(name, address));
    IDevice* camera = controller->device(name);
    {
        std::lock_guard lock(camera->deviceLock());
        camera->startStreaming();
    }
    ASSERT_TRUE(camera->isStreaming());

    // The live view fetches on its own thread. With DirectConnection the slot runs on that thread,
    // so the counter is atomic, and each image is acknowledged with clearUpdatePending.
    LiveThread view(camera);
    view.setDisplayIntervalMs(1);
    std::atomic<int> published{0};
    QObject::connect(
        &view, &LiveThread::imageUpdated, &view,
        [&] {
            ++published;
            view.clearUpdatePending();
        },
        Qt::DirectConnection);
    view.start();
    ASSERT_TRUE(camera_test::waitUntil([&] { return published > 0; }));

    // Five searches in a row. After each one the view must publish a new image.
    for (int search = 0; search < 5; ++search) {
        const int before = published;
        {
            CameraSearchSuspension suspension(*controller);
            ASSERT_EQ(suspension.suspended(), QStringList{name});
            const HVX_DETECT_OPTIONS options{2, 0, address, 1};
            HVX_DEVICE_LIST list{};
            // Detection runs while the camera is closed and its live view keeps running, and it
            // must find exactly the one simulated camera.
            EXPECT_EQ(HVX_DetectDevice2(&options, &list), HVX_SUCCEEDED);
            EXPECT_EQ(list.count, 1u);
            suspension.resume();
            ASSERT_TRUE(suspension.failedToResume().isEmpty());
        }
        ASSERT_TRUE(camera_test::waitUntil([&] { return published > before; }))
            << "the view draws again after search " << search;
    }
    // After all five searches the view stops cleanly and the camera is still streaming.
    EXPECT_TRUE(view.stop());
    EXPECT_TRUE(camera->isStreaming());
}
