// The connect dialog and the device tree through the real HVXLIB and
// TORLANB. Every test runs in a network namespace of its own, so the search
// sees only the adapters the test made and the virtual cameras it started,
// and broadcasts never leave the namespace.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <optional>
#include <set>

#include "connect_dialog.h"
#include "device_controller.h"
#include "device_tree.h"
#include "hvx_camera.h"
#include "netsim/simulator.h"
#include "network_setting_dialog.h"
#include "platform/process.h"
#include "platform/testing/private_network_test.h"
#include "prompt_recorder.h"

namespace {

// Packed the same way as ip(): ip(127, 0, 0, 1) is 0x7F000001, the item data the adapter combo
// holds for the loopback adapter.
constexpr std::uint32_t kLoopbackAdapter = 0x7F000001;

// Packs four octets with the first as the most significant byte, so ip(192, 168, 77, 1) compares
// equal to the addresses the dialog and the controller report.
constexpr std::uint32_t ip(int a, int b, int c, int d) {
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 |
           std::uint32_t(d);
}

// True only when the command exits with status 0, so a failed setup step stops a test through
// ASSERT_TRUE.
bool run(const std::vector<std::string>& command) {
    return platform::runAndWait(command) == 0;
}

class ConnectSearch : public platform::testing::PrivateNetworkTest {
  protected:
    // The controller and the devices it holds go first, then the virtual cameras, and last the
    // stored settings.
    void TearDown() override {
        DeviceController::destroyInstance();
        simulator.reset();
        // The home outlives the run: an adapter stored now would be chosen
        // by the next run's first dialog.
        QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick")).clear();
    }

    // Virtual cameras at 127.0.0.2 and up, answering discovery on the
    // loopback adapter.
    void startCameras(int count) {
        netsim::SimulatorOptions options;
        for (int i = 0; i < count; ++i) {
            netsim::CameraOptions camera;
            camera.address = ip(127, 0, 0, 2 + i);
            camera.serial = 1000 + i;
            camera.mac[5] = static_cast<std::uint8_t>(0x10 + i);
            options.cameras.push_back(camera);
        }
        options.discovery.interfaceName = "lo";
        std::string why;
        simulator = netsim::Simulator::start(options, &why);
        // An ASSERT in a helper returns only from the helper, so the test itself goes on after a
        // failed start; why holds the reason the simulator gave.
        ASSERT_TRUE(simulator) << why;
    }

    // Searches on the loopback adapter only.
    static void detectOnLoopback(ConnectDialog& dialog) {
        dialog.findChild<QRadioButton*>("specifyAdapter")->setChecked(true);
        auto* adapters = dialog.findChild<QComboBox*>("adapters");
        // If loopback is not listed, findData gives -1, the combo is cleared, and the ASSERT on
        // selectedAdapter leaves the helper before Detect is clicked.
        adapters->setCurrentIndex(adapters->findData(kLoopbackAdapter));
        ASSERT_EQ(dialog.selectedAdapter(), kLoopbackAdapter);
        dialog.findChild<QPushButton*>("detect")->click();
    }

    // Collects one column's text from the top-level rows in tree order. The checks below read
    // column 0 as the name, 1 as the model and 3 as the state.
    static QStringList column(ConnectDialog& dialog, int column) {
        QStringList texts;
        QTreeWidget* tree = dialog.resultTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            texts.append(tree->topLevelItem(i)->text(column));
        }
        return texts;
    }

    // Matches the name column exactly; gives nullptr when no row matches and the first row when a
    // name repeats.
    static QTreeWidgetItem* rowOf(ConnectDialog& dialog, const QString& name) {
        const auto found = dialog.resultTree()->findItems(name, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Reset in TearDown, which stops the virtual cameras between tests.
    std::unique_ptr<netsim::Simulator> simulator;
    // Taken when the fixture is built, before the test body runs; TearDown destroys the instance
    // again.
    DeviceController* controller = DeviceController::instance();
    // Takes the prompts the dialogs raise: tests read their texts and titles from it and queue
    // file-dialog answers in fileAnswers.
    PromptRecorder prompts;
};

// TORLANB never forgets an adapter it has read, so this test comes first: it
// must be the first search of its process (ctest runs each test alone).
TEST_F(ConnectSearch, WithoutAdaptersOnlyAllAdaptersIsOffered) {
    ASSERT_TRUE(run({"ip", "address", "del", "127.0.0.1/8", "dev", "lo"}));
    {
        ConnectDialog dialog;
        EXPECT_EQ(dialog.findChild<QComboBox*>("adapters")->count(), 0);
        EXPECT_FALSE(dialog.findChild<QRadioButton*>("specifyAdapter")->isEnabled());
        EXPECT_FALSE(dialog.findChild<QComboBox*>("adapters")->isEnabled());
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("allAdapters")->isChecked());
        EXPECT_EQ(dialog.selectedAdapter(), 0u);
    }
    // The EXPECTs above do not stop the test, so the loopback address is put back even when they
    // fail.
    ASSERT_TRUE(run({"ip", "address", "add", "127.0.0.1/8", "dev", "lo"}));
}

TEST_F(ConnectSearch, LoopbackAdaptersAreListedAfterTheOthers) {
    ASSERT_TRUE(run({"ip", "link", "add", "pc0", "type", "veth", "peer", "name", "cam0"}));
    ASSERT_TRUE(run({"ip", "address", "add", "192.168.77.1/24", "dev", "pc0"}));
    ASSERT_TRUE(run({"ip", "link", "set", "pc0", "up"}));
    ASSERT_TRUE(run({"ip", "link", "set", "cam0", "up"}));
    {
        ConnectDialog dialog;
        auto* adapters = dialog.findChild<QComboBox*>("adapters");
        ASSERT_EQ(adapters->count(), 2);
        EXPECT_EQ(adapters->itemText(0), QStringLiteral("192.168.77.1"));
        EXPECT_EQ(adapters->itemData(0).toUInt(), ip(192, 168, 77, 1));
        EXPECT_EQ(adapters->itemText(1), QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("allAdapters")->isChecked());
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("specifyAdapter")->isEnabled());
        EXPECT_FALSE(adapters->isEnabled()) << "until Specify: is chosen";
        EXPECT_EQ(dialog.selectedAdapter(), 0u);
        // Checking Specify enables the combo, and its current entry, the non-loopback adapter,
        // becomes the selection.
        dialog.findChild<QRadioButton*>("specifyAdapter")->setChecked(true);
        EXPECT_TRUE(adapters->isEnabled());
        EXPECT_EQ(dialog.selectedAdapter(), ip(192, 168, 77, 1));
    }
    // Deleting pc0 also removes its peer cam0.
    run({"ip", "link", "del", "pc0"});
}

// Each dialog starts from the choice the previous one left: Specify with loopback, then All
// adapters once the second dialog switches back. TearDown clears the store, so the next test
// starts from All adapters.
TEST_F(ConnectSearch, TheSpecifiedAdapterIsChosenAgainByTheNextDialog) {
    {
        ConnectDialog dialog;
        auto* adapters = dialog.findChild<QComboBox*>("adapters");
        ASSERT_GE(adapters->findData(kLoopbackAdapter), 0);
        dialog.findChild<QRadioButton*>("specifyAdapter")->setChecked(true);
        adapters->setCurrentIndex(adapters->findData(kLoopbackAdapter));
    }
    {
        ConnectDialog dialog;
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("specifyAdapter")->isChecked());
        EXPECT_EQ(dialog.selectedAdapter(), kLoopbackAdapter);
        dialog.findChild<QRadioButton*>("allAdapters")->setChecked(true);
    }
    ConnectDialog dialog;
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("allAdapters")->isChecked());
    EXPECT_EQ(dialog.selectedAdapter(), 0u);
}

TEST_F(ConnectSearch, CheckedCamerasConnectAndAFailureKeepsTheDialogOpen) {
    startCameras(2);
    ConnectDialog dialog;
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    detectOnLoopback(dialog);
    const QString first = QStringLiteral("WN-2(127.0.0.2)");
    const QString second = QStringLiteral("WN-2(127.0.0.3)");
    // Discovery order is not fixed, so names are compared as a set. Models and states are the same
    // in both rows, so plain lists are enough for them.
    const QStringList names = column(dialog, 0);
    EXPECT_EQ(std::set<QString>(names.begin(), names.end()), (std::set<QString>{first, second}));
    EXPECT_EQ(column(dialog, 1), (QStringList{"WN-2", "WN-2"}));
    EXPECT_EQ(column(dialog, 3), (QStringList{"Detected", "Detected"}));
    ASSERT_EQ(dialog.detectedDevices().size(), 2);
    EXPECT_EQ(dialog.detectedDevices()[0].adapterAddress, kLoopbackAdapter);

    // With no row checked, Connect only prompts and connects nothing.
    dialog.findChild<QPushButton*>("connect")->click();
    EXPECT_EQ(prompts.texts(), QStringList{"Please check devices to connect."});

    // "Select all" follows the rows and checks them all.
    auto* selectAll = dialog.findChild<QCheckBox*>("selectAll");
    // Select all turns on only once every row is checked, and unchecking it clears every row.
    rowOf(dialog, first)->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(selectAll->isChecked());
    rowOf(dialog, second)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(selectAll->isChecked());
    selectAll->setChecked(false);
    EXPECT_EQ(rowOf(dialog, first)->checkState(0), Qt::Unchecked);
    // Both rows are checked again so that Connect tries both.
    selectAll->setChecked(true);

    // The second camera leaves after the search.
    ASSERT_TRUE(simulator->camera(1).moveTo(ip(127, 0, 0, 9), ip(255, 0, 0, 0), 0));
    // Clears the earlier prompt so the texts check sees only this click's message.
    prompts.messages.clear();
    dialog.findChild<QPushButton*>("connect")->click();
    // The first camera connects and the moved one fails. The summary counts the failures, the
    // dialog stays open, and only the first name is registered with the controller.
    EXPECT_EQ(rowOf(dialog, first)->text(3), QStringLiteral("Connected"));
    EXPECT_EQ(rowOf(dialog, second)->text(3), QStringLiteral("Connect failed"));
    EXPECT_EQ(prompts.texts(), QStringList{"1 device(s) failed to connect."});
    EXPECT_EQ(accepted.size(), 0) << "the dialog stays open";
    EXPECT_EQ(controller->deviceNames(DeviceType::Camera), QStringList{first});
}

TEST_F(ConnectSearch, DetectIsRefusedWhileACameraRecordsAndTheListStays) {
    startCameras(1);
    const QString name = QStringLiteral("WN-2(127.0.0.2)");
    ConnectDialog dialog;
    detectOnLoopback(dialog);
    ASSERT_EQ(column(dialog, 0), QStringList{name});

    // Connected through the controller, not the dialog. Record mode, a four-frame limit and the
    // Recording state make isRecording true.
    ASSERT_TRUE(controller->connectCamera(name, ip(127, 0, 0, 2)));
    auto* camera = dynamic_cast<HvxCamera*>(controller->device(name));
    ASSERT_NE(camera, nullptr);
    camera->setRecordMode(true);
    camera->setRecordFramesLimit(4);
    camera->setRecordState(RecordState::Recording);
    ASSERT_TRUE(camera->isRecording());

    // Detect is refused with a prompt. The earlier results keep their Detected state, and the
    // camera stays open.
    dialog.findChild<QPushButton*>("detect")->click();
    EXPECT_EQ(prompts.texts(), QStringList{"Cannot search for devices while recording.\nPlease "
                                           "stop recording and try again."});
    EXPECT_EQ(column(dialog, 0), QStringList{name});
    EXPECT_EQ(column(dialog, 3), QStringList{"Detected"});
    EXPECT_TRUE(camera->isOpen()) << "nothing was suspended";
    // Once the record is stopped and discarded, the second Detect runs without a prompt and the
    // camera is open again afterwards.
    camera->setRecordState(RecordState::Stopped);
    camera->discardMemoryRecord();

    // Without a record the search runs with the camera suspended and reopened.
    prompts.messages.clear();
    dialog.findChild<QPushButton*>("detect")->click();
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(column(dialog, 0), QStringList{name});
    EXPECT_TRUE(camera->isOpen());
}

TEST_F(ConnectSearch, NetworkSettingIsRefusedForAnOpenCamera) {
    startCameras(1);
    const QString name = QStringLiteral("WN-2(127.0.0.2)");
    ConnectDialog dialog;
    detectOnLoopback(dialog);
    ASSERT_TRUE(controller->connectCamera(name, ip(127, 0, 0, 2)));
    // The setting dialog is refused for a name the controller already holds open, and the prompt
    // names the device.
    dialog.changeNetworkSetting(rowOf(dialog, name));
    EXPECT_EQ(prompts.texts(), QStringList{"WN-2(127.0.0.2) is connected.\nRemove it from the "
                                           "device tree before changing the network setting."});
}

TEST_F(ConnectSearch, NetworkSettingOpensWithTheDiscoveredSettingAndCancelChangesNothing) {
    startCameras(1);
    ConnectDialog dialog;
    detectOnLoopback(dialog);
    QTreeWidgetItem* row = rowOf(dialog, QStringLiteral("WN-2(127.0.0.2)"));
    ASSERT_NE(row, nullptr);
    // Filled by the timer once the modal dialog appears; they stay empty if it never appears,
    // which fails the checks below.
    std::optional<std::uint32_t> shownAddress;
    std::optional<std::uint32_t> shownMask;
    // Polls: the discovery before the dialog runs an event loop of its own.
    QTimer answer;
    answer.setInterval(10);
    // Fires in whichever event loop is running and does nothing until the active modal widget is a
    // NetworkSettingDialog. It then stops itself, reads both editors and rejects, which ends the
    // modal loop.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* setting = qobject_cast<NetworkSettingDialog*>(QApplication::activeModalWidget());
        if (setting == nullptr) {
            return;
        }
        answer.stop();
        shownAddress = readAddressEditor(setting->fields(NetworkSettingDialog::Address));
        shownMask = readAddressEditor(setting->fields(NetworkSettingDialog::Mask));
        setting->reject();
    });
    // Started before the call, because changeNetworkSetting returns only after the modal dialog
    // has closed.
    answer.start();
    dialog.changeNetworkSetting(row);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(shownAddress, ip(127, 0, 0, 2));
    EXPECT_EQ(shownMask, ip(255, 0, 0, 0)) << "the setting comes from discovery";
    // Rejecting leaves the row's state and name as discovery set them.
    EXPECT_EQ(row->text(3), QStringLiteral("Detected"));
    EXPECT_EQ(row->text(0), QStringLiteral("WN-2(127.0.0.2)"));
}

TEST_F(ConnectSearch, DiscoveryFillsTheWholeNetworkSettingOfACamera) {
    startCameras(2);
    ConnectDialog dialog;
    detectOnLoopback(dialog);
    ASSERT_EQ(dialog.detectedDevices().size(), 2);
    // A copy: findNetworkInfo fills it in place and leaves the dialog's list as it was.
    DetectedDevice record = dialog.detectedDevices()[0];
    const std::uint8_t lastMacByte = record.network.ipAddress == ip(127, 0, 0, 2) ? 0x10 : 0x11;
    ASSERT_TRUE(dialog.findNetworkInfo(record));
    EXPECT_EQ(record.network.subnetMask, ip(255, 0, 0, 0));
    EXPECT_EQ(record.network.macAddress[5], lastMacByte);
    EXPECT_EQ(record.adapterAddress, kLoopbackAdapter);

    DetectedDevice absent;
    absent.isNetwork = true;
    absent.network.ipAddress = ip(127, 0, 0, 50);
    EXPECT_FALSE(dialog.findNetworkInfo(absent));
}

TEST_F(ConnectSearch, TheDeviceTreeListsOpenDevicesAndReportsFilesThatDoNotOpen) {
    DeviceTree tree;
    QSignalSpy activated(&tree, &DeviceTree::deviceItemActivated);
    QSignalSpy removal(&tree, &DeviceTree::deviceRemoveRequested);
    // Opens the registry's Dummy camera. Listing twice checks that the second refresh adds no
    // duplicate row.
    ASSERT_TRUE(controller->openDevice(DeviceType::Camera, QStringLiteral("Dummy")));
    tree.updateDeviceList();
    tree.updateDeviceList();
    QTreeWidgetItem* cameras = tree.groupItem(DeviceType::Camera);
    ASSERT_EQ(cameras->childCount(), 1) << "a device is listed once";
    EXPECT_EQ(cameras->child(0)->text(0), QStringLiteral("Dummy"));
    // Activating the device row emits deviceItemActivated with its type and name; the group row
    // emits nothing.
    tree.itemActivated(cameras->child(0), 0);
    tree.itemActivated(cameras, 0);
    ASSERT_EQ(activated.size(), 1) << "a group item is not a device";
    EXPECT_EQ(activated[0][0].value<DeviceType>(), DeviceType::Camera);
    EXPECT_EQ(activated[0][1].toString(), QStringLiteral("Dummy"));

    QTemporaryDir folder;
    // Only a header with one line and no data file next to it, so the open fails and the prompt
    // names the data-file cause.
    const QString lonely = folder.filePath("lonely.cih");
    QFile header(lonely);
    ASSERT_TRUE(header.open(QIODevice::WriteOnly));
    header.write("framerate:50\n");
    header.close();
    // The queued answer is taken by openFileDialog instead of showing a file dialog.
    prompts.fileAnswers = {{lonely}};
    tree.openFileDialog();
    EXPECT_EQ(
        prompts.texts(),
        QStringList{
            QStringLiteral("Failed to open 1 file(s).\n\n%1 : Couldn't open dat file").arg(lonely)})
        << "the cause is named, file by file";
    EXPECT_EQ(tree.groupItem(DeviceType::File)->childCount(), 0);
    // The folder is remembered even though the open failed.
    EXPECT_EQ(QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"))
                  .value(QStringLiteral("OpenFile/lastDirectory"))
                  .toString(),
              QDir(folder.path()).absolutePath());

    // Removing a row directly does not emit deviceRemoveRequested.
    tree.removeDeviceItem(DeviceType::Camera, QStringLiteral("Dummy"));
    EXPECT_FALSE(tree.hasDeviceItem(DeviceType::Camera, QStringLiteral("Dummy")));
    EXPECT_EQ(removal.size(), 0);
}

}  // namespace
