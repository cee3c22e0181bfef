// The I/O panel against a device double that keeps what it is told, and
// against the registry's test device.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>

#include "device_controller.h"
#include "fake_device.h"
#include "io_setting.h"
#include "signal_format_spin_box.h"

namespace {

// Keeps the I/O settings it is given, as a camera that accepts everything
// it supports; timings are rounded to whole microseconds like a coarse camera.
class IoDevice : public FakeDevice {
  public:
    // Supported signal codes per direction and the current code per port. Port 0 of generalIn
    // starts at 7, which supportedIn lacks, so the panel has to show it as an extra entry.
    QList<int> supportedIn{1, 2, 5};
    QList<int> supportedOut{1, 2, 3, 4};
    QList<int> generalIn{7, 1};
    QList<int> generalOut{1, 2};
    int syncIn = 1;
    int syncOut = 1;
    // One timing per signal kind, indexed by SignalFormat value, read back by
    // refreshSignalTimings.
    double timings[kSignalFormatCount] = {1.5, 0, 0.1, 0, 0.1, 0, 0, 0};
    std::vector<TimeOfDay> clocksSet;
    TimeOfDay clock{};

    void supportedGeneralInSignals(QList<int>& out) override { out = supportedIn; }
    // QList::value gives 0 for a port outside the list.
    int generalInSignal(int port) override { return generalIn.value(port); }
    void setGeneralInSignal(int port, int signal) override { generalIn[port] = signal; }
    void supportedGeneralOutSignals(QList<int>& out) override { out = supportedOut; }
    int generalOutSignal(int port) override { return generalOut.value(port); }
    void setGeneralOutSignal(int port, int signal) override { generalOut[port] = signal; }
    QList<int> syncInModes() override { return {0, 1, 2}; }
    int syncInMode() override { return syncIn; }
    void setSyncInMode(int mode) override { syncIn = mode; }
    double signalTiming(int kind) override { return timings[kind]; }
    void setSignalTiming(int kind, double microseconds) override {
        // Rounded to whole microseconds: 12.4 is stored as 12 and 1.5 as 2, so the panel has to
        // re-read to show what was kept.
        timings[kind] = std::round(microseconds);
    }
    int syncOutTimes() override { return syncOut; }
    void setSyncOutTimes(int times) override { syncOut = times; }
    TimeOfDay timeOfDay() override { return clock; }
    // Records each set without changing clock, so what refreshCameraTime shows comes only from
    // clock.
    void setTimeOfDay(std::uint32_t date, std::uint32_t time) override {
        clocksSet.push_back({date, time});
    }
};

struct IoPanel : ::testing::Test {
    IoDevice device;
    IDevice* current = &device;
    // The panel gets its device from this provider. Setting current to nullptr after construction
    // makes it see no device.
    IOSetting panel{nullptr, [this] { return current; }};

    QComboBox* combo(const char* name) { return panel.findChild<QComboBox*>(name); }
    SignalFormatSpinBox* timing(int kind) {
        // Each timing spin box is named timing followed by its kind number.
        return panel.findChild<SignalFormatSpinBox*>(QStringLiteral("timing%1").arg(kind));
    }
    static QStringList texts(QComboBox* box) {
        QStringList all;
        for (int i = 0; i < box->count(); ++i) {
            all.append(box->itemText(i));
        }
        return all;
    }
};

TEST_F(IoPanel, AnUnsupportedCurrentSignalIsAddedOnTopAndSelected) {
    panel.refreshAll();
    QComboBox* in0 = combo("generalIn0");
    // The unsupported code 7 sits on top as PTP PP Pos and is selected. Port 1's code 1 is
    // supported, so its list holds only the three supported entries.
    EXPECT_EQ(texts(in0), (QStringList{"PTP PP Pos", "Sync Pos", "Sync Neg", "Trig Pos"}));
    EXPECT_EQ(in0->currentIndex(), 0);
    QComboBox* in1 = combo("generalIn1");
    EXPECT_EQ(texts(in1), (QStringList{"Sync Pos", "Sync Neg", "Trig Pos"}));
    EXPECT_EQ(in1->currentText(), QStringLiteral("Sync Pos"));
    EXPECT_EQ(combo("syncIn")->currentText(), QStringLiteral("External Pos"));
    EXPECT_EQ(combo("syncOutTimes")->currentText(), QStringLiteral("x1"));

    // Choosing a supported signal writes it, and the re-read drops the extra entry.
    in0->setCurrentIndex(3);
    // Index 3 is Trig Pos, code 5. After the write the panel re-reads, finds 5 supported and drops
    // the extra entry.
    EXPECT_EQ(device.generalIn[0], 5);
    EXPECT_EQ(texts(in0), (QStringList{"Sync Pos", "Sync Neg", "Trig Pos"}));
    EXPECT_EQ(in0->currentText(), QStringLiteral("Trig Pos"));

    combo("generalOut1")->setCurrentIndex(3);
    EXPECT_EQ(device.generalOut[1], 4);
    combo("syncIn")->setCurrentIndex(2);
    EXPECT_EQ(device.syncIn, 2);
    // The first sync-out entry writes the raw value 257 and is shown back as x0.5.
    combo("syncOutTimes")->setCurrentIndex(0);
    EXPECT_EQ(device.syncOut, 257);
    EXPECT_EQ(combo("syncOutTimes")->currentText(), QStringLiteral("x0.5"));
}

TEST_F(IoPanel, SpinBoxesKeepTheirMinimumsAndOneDecimalAndShowWhatTheDeviceAccepted) {
    for (int kind = 0; kind < kSignalFormatCount; ++kind) {
        SCOPED_TRACE(kind);
        const bool width = kind == TrigOutWidth || kind == SyncOutWidth;
        EXPECT_DOUBLE_EQ(timing(kind)->minimum(), width ? 0.1 : 0.0);
        EXPECT_DOUBLE_EQ(timing(kind)->maximum(), 1000000.0);
        EXPECT_EQ(timing(kind)->decimals(), 1);
        EXPECT_FALSE(timing(kind)->keyboardTracking());
    }
    // setValue clamps to the range: 0.0 becomes the width minimum 0.1, and 2000000 becomes the
    // maximum 1000000.
    timing(TrigOutWidth)->setValue(0.0);
    EXPECT_DOUBLE_EQ(timing(TrigOutWidth)->value(), 0.1);
    timing(SyncInDelay)->setValue(2000000.0);
    EXPECT_DOUBLE_EQ(timing(SyncInDelay)->value(), 1000000.0);

    device.timings[SyncInDelay] = 1.5;
    // The refresh sets the box silently. Had it sent the value, the device would have rounded 1.5
    // to 2.
    panel.refreshSignalTimings();
    EXPECT_DOUBLE_EQ(timing(SyncInDelay)->value(), 1.5);
    EXPECT_DOUBLE_EQ(device.timings[SyncInDelay], 1.5) << "a value read is not written back";

    // The device stores 12 for 12.4 and the panel re-reads it, so the box shows 12.
    timing(ExposeDelay)->setValue(12.4);
    EXPECT_DOUBLE_EQ(device.timings[ExposeDelay], 12.0);
    EXPECT_DOUBLE_EQ(timing(ExposeDelay)->value(), 12.0) << "the panel shows what was accepted";
}

TEST_F(IoPanel, TheClockIsSentAsBcdWordsAndShownFromThem) {
    auto* editor = panel.findChild<QDateTimeEdit*>("dateTime");
    // Sent as pairs of hex digits: 2031-12-24 becomes 0x00311224 (two-digit year, month, day) and
    // 23:59:58 becomes 0x00235958.
    editor->setDateTime(QDateTime(QDate(2031, 12, 24), QTime(23, 59, 58)));
    panel.findChild<QPushButton*>("setDateTime")->click();
    ASSERT_EQ(device.clocksSet.size(), 1u);
    EXPECT_EQ(device.clocksSet[0].date, 0x00311224u);
    EXPECT_EQ(device.clocksSet[0].time, 0x00235958u);

    auto* label = panel.findChild<QLabel*>("cameraTime");
    // 0x00250131 is shown as 2025/01/31. A zero clock, or a word holding month 13 and day 99,
    // leaves the label as it was.
    device.clock = {0x00250131, 0x00120000};
    panel.refreshCameraTime();
    EXPECT_EQ(label->text(), QStringLiteral("2025/01/31 12:00:00"));
    device.clock = {0, 0};
    panel.refreshCameraTime();
    EXPECT_EQ(label->text(), QStringLiteral("2025/01/31 12:00:00")) << "a zero clock is not shown";
    device.clock = {0x00251399, 0x00120000};
    panel.refreshCameraTime();
    EXPECT_EQ(label->text(), QStringLiteral("2025/01/31 12:00:00")) << "nor a date that is none";
}

TEST_F(IoPanel, HidingTheDockStopsTheClockRefreshAndShowingRestartsIt) {
    // The refresh timer runs only while the dock is visible.
    EXPECT_FALSE(panel.isClockRunning());
    panel.visibilityChanged(true);
    EXPECT_TRUE(panel.isClockRunning());
    panel.visibilityChanged(false);
    EXPECT_FALSE(panel.isClockRunning());
    panel.visibilityChanged(true);
    EXPECT_TRUE(panel.isClockRunning());
}

TEST_F(IoPanel, DisablingLeavesTheLabelsAndWithoutADeviceNothingIsWritten) {
    panel.refreshAll();
    // Disabling covers the combos, the spin boxes and the set button, but not the camera time
    // label.
    panel.setSettingsEnabled(false);
    EXPECT_FALSE(combo("generalIn0")->isEnabled());
    EXPECT_FALSE(timing(SyncInDelay)->isEnabled());
    EXPECT_FALSE(panel.findChild<QPushButton*>("setDateTime")->isEnabled());
    EXPECT_TRUE(panel.findChild<QLabel*>("cameraTime")->isEnabled());

    // With no device, edits and the set button reach nothing: port 0 keeps 7, the PPOutDelay
    // timing keeps 0, and no clock is set.
    current = nullptr;
    panel.setSettingsEnabled(true);
    combo("generalIn0")->setCurrentIndex(2);
    timing(PPOutDelay)->setValue(5.0);
    panel.findChild<QPushButton*>("setDateTime")->click();
    EXPECT_EQ(device.generalIn[0], 7);
    EXPECT_DOUBLE_EQ(device.timings[PPOutDelay], 0.0);
    EXPECT_TRUE(device.clocksSet.empty());
}

TEST(IoPanelOnTheTestDevice, ShowsTheRegistrysCurrentDevice) {
    DeviceController* controller = DeviceController::instance();
    // Opens the registry's Dummy camera and makes it current, which the panel built without a
    // provider then reads.
    ASSERT_TRUE(controller->openDevice(DeviceType::Camera, QStringLiteral("Dummy")));
    controller->setCurrentDevice(QStringLiteral("Dummy"));
    {
        // The inner scope destroys the panel before the controller instance is destroyed.
        IOSetting panel;
        panel.refreshAll();
        auto* in0 = panel.findChild<QComboBox*>("generalIn0");
        // Six inputs, Trig Pos as the current one, and 1000 for timing2 are what the test device
        // reports.
        EXPECT_EQ(in0->count(), 6);
        EXPECT_EQ(in0->currentText(), QStringLiteral("Trig Pos"));
        EXPECT_DOUBLE_EQ(panel.findChild<SignalFormatSpinBox*>("timing2")->value(), 1000.0);
    }
    DeviceController::destroyInstance();
}

}  // namespace
