/*
 * Builds the I/O settings panel and keeps it in step with the current device. The refresh methods
 * read signal routing, timings and the clock from whatever deviceSource_ returns. Each edit writes
 * one value to the device and then re-reads it. Combo boxes are disconnected while they are
 * refilled, so loading values does not write them back. A one-second timer, running only while the
 * panel is visible, updates the camera clock and frame time. When no device is current, each
 * device read or write is skipped.
 */
#include "io_setting.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "device_controller.h"
#include "hvx_camera.h"
#include "signal_format_spin_box.h"
#include "time_of_day.h"

namespace {

const QString kTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");

// One label per SignalFormat, indexed by the kind value each spin box is built with below.
const char* const kTimingLabels[kSignalFormatCount] = {
    "Sync In Delay[usec]",  "Trig In Delay[usec]", "Trig Out Width[usec]", "Sync Out Delay[usec]",
    "Sync Out Width[usec]", "Expose Delay[usec]",  "PP Out Width[usec]",   "PP Out Delay[usec]"};

// Sync-out multipliers; 257 is the code of one half.
const std::pair<int, const char*> kSyncOutTimes[] = {{257, "x0.5"}, {1, "x1"},   {2, "x2"},
                                                     {4, "x4"},     {6, "x6"},   {8, "x8"},
                                                     {10, "x10"},   {20, "x20"}, {30, "x30"}};

// Codes outside the known range give empty text rather than reading past kNames.
QString signalText(int code) {
    return code >= 0 && code < SignalCode::Count ? QString::fromLatin1(SignalCode::kNames[code])
                                                 : QString();
}

QString syncInText(int mode) {
    return mode >= 0 && mode < SyncInMode::Count ? QString::fromLatin1(SyncInMode::kNames[mode])
                                                 : QString();
}

// Unknown multipliers give empty text, e.g. 3 has no entry, while 257 gives "x0.5".
QString syncOutText(int times) {
    for (const auto& [code, text] : kSyncOutTimes) {
        if (code == times) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

}  // namespace

IOSetting::IOSetting(QWidget* parent, DeviceSource deviceSource)
    : QWidget(parent), deviceSource_(deviceSource ? std::move(deviceSource) : [] {
          return DeviceController::instance()->currentDevice();
      }) {
    setMinimumWidth(250);
    auto* grid = new QGridLayout(this);
    grid->setAlignment(Qt::AlignTop);

    auto* clock = new QGridLayout;
    const QDateTime now = QDateTime::currentDateTime();
    // Until the first refresh, the camera-time label shows the computer's time when the panel was
    // built.
    cameraTimeLabel_ = new QLabel(now.toString(kTimeFormat), this);
    cameraTimeLabel_->setObjectName(QStringLiteral("cameraTime"));
    clock->addWidget(new QLabel(QStringLiteral("Date/Time"), this), 0, 0);
    clock->addWidget(cameraTimeLabel_, 0, 1);
    clock->addWidget(new QLabel(QStringLiteral("(now)"), this), 0, 2);
    dateTimeEdit_ = new QDateTimeEdit(now, this);
    dateTimeEdit_->setObjectName(QStringLiteral("dateTime"));
    dateTimeEdit_->setDisplayFormat(kTimeFormat);
    setButton_ = new QPushButton(QStringLiteral("Set"), this);
    setButton_->setObjectName(QStringLiteral("setDateTime"));
    setButton_->setMaximumWidth(30);
    connect(setButton_, &QPushButton::clicked, this, &IOSetting::setDataTimePressed);
    clock->addWidget(dateTimeEdit_, 1, 1);
    clock->addWidget(setButton_, 1, 2);
    frameTimeLabel_ = new QLabel(frameTimeText(std::nullopt), this);
    frameTimeLabel_->setObjectName(QStringLiteral("frameCameraTime"));
    clock->addWidget(frameTimeLabel_, 2, 0, 1, 3);
    grid->addLayout(clock, 0, 0, 1, 2);

    int row = 1;
    // Places a label and a combo on the next grid row and advances row, so the order of calls
    // below is the order on screen.
    auto addCombo = [&](const QString& label, const QString& objectName) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(objectName);
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(combo, row++, 1);
        return combo;
    };
    for (int port = 0; port < 2; ++port) {
        generalInCombos_.append(addCombo(QStringLiteral("General In(%1)").arg(port + 1),
                                         QStringLiteral("generalIn%1").arg(port)));
    }
    for (int port = 0; port < 2; ++port) {
        generalOutCombos_.append(addCombo(QStringLiteral("General Out(%1)").arg(port + 1),
                                          QStringLiteral("generalOut%1").arg(port)));
    }
    syncInCombo_ = addCombo(QStringLiteral("Sync In"), QStringLiteral("syncIn"));
    for (int kind = 0; kind < kSignalFormatCount; ++kind) {
        auto* box = new SignalFormatSpinBox(static_cast<SignalFormat>(kind), this);
        box->setObjectName(QStringLiteral("timing%1").arg(kind));
        // Each spin box reports its own kind with the value, so one slot serves all of them.
        connect(box, &SignalFormatSpinBox::sendSignalValue, this, &IOSetting::signalFormatChanged);
        timingBoxes_[kind] = box;
        grid->addWidget(new QLabel(QString::fromLatin1(kTimingLabels[kind]), this), row, 0);
        grid->addWidget(box, row++, 1);
    }
    syncOutTimesCombo_ = addCombo(QStringLiteral("Sync Out Times"), QStringLiteral("syncOutTimes"));

    // Not started here; visibilityChanged starts and stops it.
    clockTimer_.setInterval(1000);
    connect(&clockTimer_, &QTimer::timeout, this, &IOSetting::refreshCameraTime);
}

IDevice* IOSetting::currentDevice() {
    return deviceSource_();
}

void IOSetting::setSettingsEnabled(bool enabled) {
    dateTimeEdit_->setEnabled(enabled);
    setButton_->setEnabled(enabled);
    for (QComboBox* combo : generalInCombos_ + generalOutCombos_) {
        combo->setEnabled(enabled);
    }
    syncInCombo_->setEnabled(enabled);
    syncOutTimesCombo_->setEnabled(enabled);
    for (SignalFormatSpinBox* box : timingBoxes_) {
        box->setEnabled(enabled);
    }
}

void IOSetting::visibilityChanged(bool visible) {
    if (visible) {
        clockTimer_.start();
    } else {
        clockTimer_.stop();
    }
}

void IOSetting::refreshAll() {
    refreshSignals();
    refreshSignalTimings();
    refreshCameraTime();
}

// Lists the supported codes, each with its code as item data, and selects current. A current code
// the device does not list is inserted at the top so the combo still shows it. Example: supported
// {0, 2} with current 5 gives items 5, 0, 2 with 5 selected.
void IOSetting::fillSignalCombo(QComboBox* combo, const QList<int>& supported, int current) {
    combo->clear();
    for (int code : supported) {
        combo->addItem(signalText(code), code);
    }
    int index = combo->findData(current);
    if (index < 0) {
        combo->insertItem(0, signalText(current), current);
        index = 0;
    }
    combo->setCurrentIndex(index);
}

void IOSetting::refreshSignals() {
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    QList<int> supportedIn;
    device->supportedGeneralInSignals(supportedIn);
    for (int port = 0; port < generalInCombos_.size(); ++port) {
        QComboBox* combo = generalInCombos_[port];
        // Disconnected while the combo is cleared and refilled, since each index change would
        // otherwise write the port's signal back and refresh again.
        disconnect(combo, &QComboBox::currentIndexChanged, this, &IOSetting::generalInChanged);
        fillSignalCombo(combo, supportedIn, device->generalInSignal(port));
        connect(combo, &QComboBox::currentIndexChanged, this, &IOSetting::generalInChanged);
    }
    QList<int> supportedOut;
    device->supportedGeneralOutSignals(supportedOut);
    for (int port = 0; port < generalOutCombos_.size(); ++port) {
        QComboBox* combo = generalOutCombos_[port];
        disconnect(combo, &QComboBox::currentIndexChanged, this, &IOSetting::generalOutChanged);
        fillSignalCombo(combo, supportedOut, device->generalOutSignal(port));
        connect(combo, &QComboBox::currentIndexChanged, this, &IOSetting::generalOutChanged);
    }

    disconnect(syncInCombo_, &QComboBox::currentIndexChanged, this, &IOSetting::syncInModeChanged);
    syncInCombo_->clear();
    // Sync-in items are selected by text, so a mode the device does not list leaves the combo with
    // no current item.
    for (int mode : device->syncInModes()) {
        syncInCombo_->addItem(syncInText(mode), mode);
    }
    syncInCombo_->setCurrentIndex(syncInCombo_->findText(syncInText(device->syncInMode())));
    connect(syncInCombo_, &QComboBox::currentIndexChanged, this, &IOSetting::syncInModeChanged);

    disconnect(syncOutTimesCombo_, &QComboBox::currentIndexChanged, this,
               &IOSetting::syncOutTimesChanged);
    syncOutTimesCombo_->clear();
    // The multiplier list is fixed rather than read from the device; the device's value is matched
    // to it by text.
    for (const auto& [code, text] : kSyncOutTimes) {
        syncOutTimesCombo_->addItem(QString::fromLatin1(text), code);
    }
    syncOutTimesCombo_->setCurrentIndex(
        syncOutTimesCombo_->findText(syncOutText(device->syncOutTimes())));
    connect(syncOutTimesCombo_, &QComboBox::currentIndexChanged, this,
            &IOSetting::syncOutTimesChanged);
}

void IOSetting::refreshSignalTimings() {
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    for (int kind = 0; kind < kSignalFormatCount; ++kind) {
        timingBoxes_[kind]->setValueSilently(device->signalTiming(kind));
    }
}

QString IOSetting::frameTimeText(std::optional<std::int64_t> epochMs) {
    if (!epochMs) {
        return QStringLiteral("Camera time: \u2014");
    }
    // Milliseconds since the epoch are shown in local time, with .zzz giving the milliseconds.
    return QStringLiteral("Camera time: ") +
           QDateTime::fromMSecsSinceEpoch(*epochMs).toLocalTime().toString(
               QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void IOSetting::refreshCameraTime() {
    IDevice* device = currentDevice();
    // Only a network camera's frames carry its clock.
    auto* camera = dynamic_cast<HvxCamera*>(device);
    // The frame-time label is updated before the device check, so it falls back to the dash when
    // no device, or a non-network device, is current.
    frameTimeLabel_->setText(
        frameTimeText(camera != nullptr ? camera->cameraTimeMs() : std::nullopt));
    if (device == nullptr) {
        return;
    }
    const TimeOfDay clock = device->timeOfDay();
    // A clock of all zeros counts as no reading and keeps the previous text.
    if (clock.date == 0 && clock.time == 0) {
        return;
    }
    // A clock that does not name a real date and time keeps the last text.
    const QDateTime time = dateTimeFromTimeOfDay(clock);
    if (time.isValid()) {
        cameraTimeLabel_->setText(time.toString(kTimeFormat));
    }
}

void IOSetting::setDataTimePressed() {
    if (IDevice* device = currentDevice()) {
        // Converts the edit's date and time into the device's date and time fields. The label is
        // then re-read from the device, so it shows what the device now reports.
        const TimeOfDay clock = timeOfDayFromDateTime(dateTimeEdit_->dateTime());
        device->setTimeOfDay(clock.date, clock.time);
    }
    refreshCameraTime();
}

void IOSetting::generalInChanged(int index) {
    auto* combo = qobject_cast<QComboBox*>(sender());
    IDevice* device = currentDevice();
    if (index < 0 || combo == nullptr || device == nullptr) {
        return;
    }
    // The port is the sender's position in the list, 0 or 1. Refreshing afterwards shows the value
    // the device actually keeps.
    const int port = generalInCombos_.indexOf(combo);
    if (port >= 0) {
        device->setGeneralInSignal(port, combo->itemData(index).toInt());
    }
    refreshSignals();
}

void IOSetting::generalOutChanged(int index) {
    auto* combo = qobject_cast<QComboBox*>(sender());
    IDevice* device = currentDevice();
    if (index < 0 || combo == nullptr || device == nullptr) {
        return;
    }
    const int port = generalOutCombos_.indexOf(combo);
    if (port >= 0) {
        device->setGeneralOutSignal(port, combo->itemData(index).toInt());
    }
    refreshSignals();
}

void IOSetting::syncInModeChanged(int index) {
    IDevice* device = currentDevice();
    if (index < 0 || device == nullptr) {
        return;
    }
    // The mode written is the item's data, not its position in the combo.
    device->setSyncInMode(syncInCombo_->itemData(index).toInt());
    refreshSignals();
}

void IOSetting::syncOutTimesChanged(int index) {
    IDevice* device = currentDevice();
    if (index < 0 || device == nullptr) {
        return;
    }
    // Writes the multiplier code from the item data, e.g. 257 for "x0.5".
    device->setSyncOutTimes(syncOutTimesCombo_->itemData(index).toInt());
    refreshSignals();
}

void IOSetting::signalFormatChanged(SignalFormat format, double value) {
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    device->setSignalTiming(format, value);
    // Re-reads every timing so each box shows what the device kept.
    refreshSignalTimings();
}
