// The whole viewer as a user drives it: the main window connects to a virtual
// network camera through the connect dialog, streams, records 200 frames to
// disk or into RAM, opens the recorded .cih from the device tree, plays it
// and exports its drop report, which must show no drops. Every box is
// answered through the panels' prompt seam.
//
// Each test runs in a network namespace of its own: the search then sees only
// the camera the test started, and no other test's camera answers on
// loopback.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <iostream>

#include "build_paths.h"
#include "connect_dialog.h"
#include "device_controller.h"
#include "device_tree.h"
#include "device_view.h"
#include "device_view_area.h"
#include "hvx_camera.h"
#include "hvx_camera_test_support.h"
#include "main_window.h"
#include "netsim/simulator.h"
#include "platform/testing/private_network_test.h"
#include "playback_control.h"
#include "playback_slider.h"
#include "prompt_recorder.h"
#include "record_setting.h"
#include "window_test_support.h"

namespace {

constexpr std::uint32_t kLoopbackAdapter = 0x7F000001;
constexpr std::uint32_t kCameraAddress = 0x7F000002;
const QString kCameraName = QStringLiteral("WN-2(127.0.0.2)");
constexpr int kFrames = 200;
// A modest rate, so the stream on a busy machine loses nothing.
constexpr int kFrameRate = 50;

class EndToEnd : public platform::testing::PrivateNetworkTest {
  protected:
    void SetUp() override {
        PrivateNetworkTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(folder.isValid());
        window_test::resetViewerState();
        netsim::SimulatorOptions options;
        netsim::CameraOptions camera;
        camera.address = kCameraAddress;
        options.cameras.push_back(camera);
        options.discovery.interfaceName = "lo";
        std::string why;
        simulator = netsim::Simulator::start(options, &why);
        ASSERT_TRUE(simulator) << why;
        window = std::make_unique<MainWindow>();
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        if (window) {
            EXPECT_TRUE(window->close()) << "nothing left to ask about";
        }
        window.reset();  // deletes the registry
        simulator.reset();
        window_test::resetViewerState();
    }

    RecordSetting* recordPanel() const { return window->recordSetting(); }
    DeviceTree* tree() const { return window->deviceTree(); }
    template <typename Widget>
    Widget* recordWidget(const char* name) const {
        auto* widget = recordPanel()->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // "Connect to Cam", a search on the loopback adapter, the camera's row
    // checked, "Connect".
    void connectThroughTheDialog() {
        bool driven = false;
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<ConnectDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            driver.stop();
            driven = true;
            dialog->findChild<QRadioButton*>("specifyAdapter")->setChecked(true);
            auto* adapters = dialog->findChild<QComboBox*>("adapters");
            adapters->setCurrentIndex(adapters->findData(kLoopbackAdapter));
            dialog->findChild<QPushButton*>("detect")->click();
            const auto rows = dialog->resultTree()->findItems(kCameraName, Qt::MatchExactly, 0);
            if (rows.size() == 1) {
                rows.first()->setCheckState(0, Qt::Checked);
                dialog->findChild<QPushButton*>("connect")->click();
            }
            if (dialog->isVisible()) {
                dialog->reject();  // the connect failed; the test reports it below
            }
        });
        driver.start();
        tree()->findChild<QPushButton*>("connectToCam")->click();
        driver.stop();
        ASSERT_TRUE(driven) << "the connect dialog never came up";
        ASSERT_TRUE(prompts.messages.empty()) << prompts.texts().join('|').toStdString();
        ASSERT_TRUE(tree()->hasDeviceItem(DeviceType::Camera, kCameraName));
        ASSERT_NE(window->deviceViewArea()->findView(DeviceType::Camera, kCameraName), nullptr);
        camera = dynamic_cast<HvxCamera*>(DeviceController::instance()->device(kCameraName));
        ASSERT_NE(camera, nullptr);
    }

    // Double-clicking the device's entry in the tree.
    void activateInTree(DeviceType type, const QString& name) {
        QTreeWidgetItem* group = tree()->groupItem(type);
        for (int i = 0; i < group->childCount(); ++i) {
            if (group->child(i)->text(0) == name) {
                emit tree()->tree()->itemActivated(group->child(i), 0);
            }
        }
        ASSERT_TRUE(DeviceController::instance()->isCurrentDevice(name)) << name.toStdString();
    }

    // The camera current, its frame rate chosen, the record mode and path
    // set and streaming switched on.
    void prepareRecord(bool memory, const QString& mdat) {
        activateInTree(DeviceType::Camera, kCameraName);
        auto* rates = recordWidget<QComboBox>("frameRate");
        const int rate = rates->findText(QString::number(kFrameRate));
        ASSERT_GE(rate, 0);
        rates->setCurrentIndex(rate);
        ASSERT_EQ(camera->frameRate(), kFrameRate);
        recordWidget<QComboBox>("recordMode")->setCurrentIndex(memory ? 1 : 0);
        ASSERT_EQ(recordPanel()->isMemoryMode(), memory);
        prompts.fileAnswers.push_back({mdat});
        recordWidget<QPushButton>("browse")->click();
        ASSERT_EQ(recordPanel()->recordPath(), mdat);
        recordWidget<QCheckBox>("streaming")->setChecked(true);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return recordWidget<QPushButton>("record")->isEnabled(); }, 5000));
        ASSERT_TRUE(camera->isStreaming());
        recordWidget<QSpinBox>("recordFrames")->setValue(kFrames);
        ASSERT_EQ(recordWidget<QSpinBox>("recordFrames")->value(), kFrames);
    }

    // "Open file" with the .cih, its entry activated, "play" until the
    // position moves, "pause".
    void openAndPlay(const QString& cih) {
        prompts.fileAnswers.push_back({cih});
        tree()->findChild<QPushButton*>("openFile")->click();
        ASSERT_TRUE(prompts.messages.empty()) << prompts.texts().join('|').toStdString();
        ASSERT_TRUE(tree()->hasDeviceItem(DeviceType::File, cih));
        activateInTree(DeviceType::File, cih);
        IDevice* file = DeviceController::instance()->device(cih);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->frameCount(), std::uint32_t(kFrames));
        PlaybackControl* playback = window->playbackControl();
        EXPECT_EQ(playback->slider()->maximum(), kFrames - 1);
        ASSERT_FALSE(playback->dropInfoButton()->isHidden());

        const std::uint32_t start = file->currentFrame();
        playback->play();
        EXPECT_TRUE(camera_test::waitUntil([&] { return file->currentFrame() != start; }))
            << "playing moves the position";
        playback->pause();
    }

    // "drop info": the report beside the .cih lists every frame, none
    // dropped or damaged, each one sequence number after the previous.
    void exportDropReportWithoutDrops(const QString& cih) {
        const QString csv = cih.chopped(4) + QStringLiteral("_drop.csv");
        prompts.messages.clear();
        window->playbackControl()->dropInfoButton()->click();
        ASSERT_EQ(
            prompts.texts(),
            QStringList{
                QStringLiteral("Drop info exported.\n%1").arg(QDir::toNativeSeparators(csv))});
        QFile report(csv);
        ASSERT_TRUE(report.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines =
            QString::fromUtf8(report.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), kFrames + 1);
        EXPECT_EQ(
            lines[0],
            QStringLiteral("frame no,sequence no,defference from previous frame,drop,damaged"));
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(',');
            ASSERT_EQ(fields.size(), 5) << lines[i].toStdString();
            EXPECT_EQ(fields[0], QString::number(i - 1));
            EXPECT_EQ(fields[2], i == 1 ? QString() : QStringLiteral("1"))
                << lines[i].toStdString();
            EXPECT_EQ(fields[3], QString()) << "dropped: " << lines[i].toStdString();
            EXPECT_EQ(fields[4], QString()) << "damaged: " << lines[i].toStdString();
        }
    }

    // The main window with the live camera and the recorded file, kept in
    // the build folder for reviewers.
    void keepPicture() {
        for (DeviceView* view : window->deviceViewArea()->views()) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !view->frameThread()->pixmap().isNull(); }, 10'000));
        }
        QTest::qWait(200);  // let every view paint its newest picture
        const QImage picture = window->grab().toImage();
        const QString pictures = QString::fromUtf8(build_paths::kWindowPictures);
        ASSERT_TRUE(QDir().mkpath(pictures));
        const QString path = pictures + QStringLiteral("/end_to_end.png");
        ASSERT_TRUE(picture.save(path));
        std::cout << "picture: " << path.toStdString() << "\n";
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 4) {
            for (int x = 0; x < picture.width(); x += 4) {
                colours.insert(picture.pixel(x, y));
            }
        }
        EXPECT_GT(colours.size(), 20) << "not blank";
    }

    QTemporaryDir folder;
    PromptRecorder prompts;
    std::unique_ptr<netsim::Simulator> simulator;
    std::unique_ptr<MainWindow> window;
    HvxCamera* camera = nullptr;  // owned by the registry
};

TEST_F(EndToEnd, StreamingRecordStopsByItselfAndReplaysWithoutDrops) {
    connectThroughTheDialog();
    const QString mdat = folder.filePath(QStringLiteral("streaming.mdat"));
    prepareRecord(false, mdat);

    recordWidget<QPushButton>("record")->click();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.texts().join('|').toStdString();
    ASSERT_EQ(recordPanel()->panelState(), RecordState::Recording);
    EXPECT_EQ(recordWidget<QPushButton>("record")->text(), QStringLiteral("STOP RECORD"));
    // The panel stops the record once the camera has its 200 frames.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordPanel()->panelState() == RecordState::Stopped; },
                                60'000));
    EXPECT_FALSE(camera->isRecording());
    EXPECT_EQ(recordWidget<QPushButton>("record")->text(), QStringLiteral("RECORD"));
    EXPECT_TRUE(prompts.messages.empty()) << prompts.texts().join('|').toStdString();

    const QString cih = folder.filePath(QStringLiteral("streaming.cih"));
    openAndPlay(cih);
    keepPicture();
    exportDropReportWithoutDrops(cih);
}

TEST_F(EndToEnd, MemoryRecordIsSavedOnStopAndReplaysWithoutDrops) {
    connectThroughTheDialog();
    const QString mdat = folder.filePath(QStringLiteral("memory.mdat"));
    prepareRecord(true, mdat);

    recordWidget<QPushButton>("record")->click();
    ASSERT_TRUE(prompts.messages.empty()) << prompts.texts().join('|').toStdString();
    ASSERT_EQ(recordPanel()->panelState(), RecordState::Recording);
    ASSERT_TRUE(camera->isMemoryRecording());
    ASSERT_TRUE(camera_test::waitUntil([&] { return camera->recordedFrames() >= kFrames; },
                                       std::chrono::seconds(60)));
    // STOP saves what RAM holds, with progress.
    recordWidget<QPushButton>("record")->click();
    EXPECT_EQ(recordPanel()->panelState(), RecordState::Stopped);
    EXPECT_TRUE(prompts.messages.empty()) << prompts.texts().join('|').toStdString();
    EXPECT_FALSE(camera->hasMemoryRecord()) << "saved";
    const QString cih = folder.filePath(QStringLiteral("memory.cih"));
    ASSERT_TRUE(QFile::exists(cih));

    openAndPlay(cih);
    exportDropReportWithoutDrops(cih);
}

}  // namespace
