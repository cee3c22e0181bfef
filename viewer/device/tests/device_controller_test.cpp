/*
 * Checks the device registry that DeviceController keeps. A name already registered is reused
 * rather than opened again, and a name containing Dummy makes the test device. Names are listed
 * newest first for each device type, the current device follows removals, and a search suspension
 * with only the test device suspends nothing. The Registry fixture records every deviceAdded
 * signal in added, so tests can tell a newly registered device from one found by name, and it
 * destroys the controller after each test.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "camera_search_suspension.h"
#include "device_controller.h"

namespace {

struct Registry : ::testing::Test {
    DeviceController* controller = DeviceController::instance();
    std::vector<std::pair<DeviceType, QString>> added;

    void SetUp() override {
        // The connection has no context object, so it lasts until the controller is destroyed in
        // TearDown.
        QObject::connect(
            controller, &DeviceController::deviceAdded,
            [this](DeviceType type, const QString& name) { added.emplace_back(type, name); });
    }
    void TearDown() override { DeviceController::destroyInstance(); }
};

}  // namespace

TEST_F(Registry, OpeningARegisteredNameCreatesNothing) {
    ASSERT_TRUE(controller->openDevice(DeviceType::Camera, QStringLiteral("Dummy 1")));
    IDevice* first = controller->device(QStringLiteral("Dummy 1"));
    ASSERT_NE(first, nullptr);

    // Connecting under a name already registered succeeds without creating a device: the same
    // pointer comes back and no second deviceAdded is sent.
    EXPECT_TRUE(controller->connectCamera(QStringLiteral("Dummy 1"), 0x7F000002));
    EXPECT_EQ(controller->device(QStringLiteral("Dummy 1")), first);
    EXPECT_EQ(controller->deviceNames(DeviceType::Camera), QStringList{"Dummy 1"});
    ASSERT_EQ(added.size(), 1u) << "only a newly registered device is announced";
    EXPECT_EQ(added[0].first, DeviceType::Camera);
    EXPECT_EQ(added[0].second, QStringLiteral("Dummy 1"));
}

TEST_F(Registry, DummyAnywhereInACameraNameMakesTheTestDevice) {
    ASSERT_TRUE(controller->connectCamera(QStringLiteral("WN-2(Dummy)"), 0x7F000002));
    IDevice* device = controller->device(QStringLiteral("WN-2(Dummy)"));
    ASSERT_NE(device, nullptr);
    // The test device reports no camera model and its own fixed serial number.
    EXPECT_EQ(device->cameraModel(), CameraModel::None);
    EXPECT_EQ(device->serialNumber(), 88888888u);

    // Case matters, and a camera without an address opens nothing.
    EXPECT_FALSE(controller->connectCamera(QStringLiteral("WN-2(dummy)"), 0));
    EXPECT_EQ(controller->device(QStringLiteral("WN-2(dummy)")), nullptr);
    EXPECT_EQ(controller->deviceNames(DeviceType::Camera), QStringList{"WN-2(Dummy)"});
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(Registry, NamesComeNewestFirstAndFilesAreKeptApart) {
    // Opened in the order A, B, C, so the list below reads C, B, A.
    for (const char* name : {"Dummy A", "Dummy B", "Dummy C"}) {
        ASSERT_TRUE(controller->openDevice(DeviceType::Camera, QString::fromLatin1(name)));
    }
    EXPECT_EQ(controller->deviceNames(DeviceType::Camera),
              (QStringList{"Dummy C", "Dummy B", "Dummy A"}));
    EXPECT_TRUE(controller->deviceNames(DeviceType::File).isEmpty());

    // A file path that does not exist fails to open and is not registered.
    EXPECT_FALSE(controller->openDevice(DeviceType::File, QStringLiteral("/tmp/none.cih")));
    EXPECT_TRUE(controller->deviceNames(DeviceType::File).isEmpty());
    EXPECT_EQ(controller->device(QStringLiteral("/tmp/none.cih")), nullptr);
}

TEST_F(Registry, RemovingTheCurrentDeviceLeavesNoCurrentDevice) {
    ASSERT_TRUE(controller->openDevice(DeviceType::Camera, QStringLiteral("Dummy A")));
    ASSERT_TRUE(controller->openDevice(DeviceType::Camera, QStringLiteral("Dummy B")));
    // Opening a device does not make it current.
    EXPECT_EQ(controller->currentDevice(), nullptr);

    IDevice* b = controller->setCurrentDevice(QStringLiteral("Dummy B"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(controller->currentDevice(), b);
    EXPECT_TRUE(controller->isCurrentDevice(QStringLiteral("Dummy B")));
    EXPECT_FALSE(controller->isCurrentDevice(QStringLiteral("Dummy A")));

    // An unknown name changes nothing.
    EXPECT_EQ(controller->setCurrentDevice(QStringLiteral("Dummy Z")), nullptr);
    EXPECT_EQ(controller->currentDevice(), b);

    // Removing another device keeps the current one.
    controller->removeDevice(DeviceType::Camera, QStringLiteral("Dummy A"));
    EXPECT_EQ(controller->currentDevice(), b);
    // The type must match.
    controller->removeDevice(DeviceType::File, QStringLiteral("Dummy B"));
    EXPECT_EQ(controller->currentDevice(), b);

    // Removing the current device with the matching type clears the current device and empties the
    // camera list.
    controller->removeDevice(DeviceType::Camera, QStringLiteral("Dummy B"));
    EXPECT_EQ(controller->currentDevice(), nullptr);
    EXPECT_FALSE(controller->isCurrentDevice(QStringLiteral("Dummy B")));
    EXPECT_TRUE(controller->deviceNames(DeviceType::Camera).isEmpty());
}

TEST_F(Registry, ASearchWithoutOpenCamerasSuspendsNothing) {
    ASSERT_TRUE(controller->openDevice(DeviceType::Camera, QStringLiteral("Dummy A")));
    IDevice* dummy = controller->device(QStringLiteral("Dummy A"));
    {
        // The only device is the test device, so nothing is closed.
        CameraSearchSuspension search(*controller);
        EXPECT_TRUE(search.suspended().isEmpty()) << "the test device is not a camera to close";
        // Its device lock is free for another thread.
        std::thread other([&] {
            std::unique_lock lock(dummy->deviceLock(), std::try_to_lock);
            EXPECT_TRUE(lock.owns_lock());
        });
        other.join();
        search.resume();
        EXPECT_TRUE(search.failedToResume().isEmpty());
    }
    // The test device stays open through the search.
    EXPECT_TRUE(dummy->isOpen());
}
