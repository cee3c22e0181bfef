// The record panel's refreshes: what the widgets show of the current device,
// and which of them may be used.

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "device_controller.h"
#include "hvx_camera.h"
#include "ram_budget.h"
#include "record_budget.h"
#include "record_setting.h"

namespace {

// Caps frame counts at the largest int, because QSpinBox ranges are int; the later
// static_cast<int> of a frame count relies on this cap.
constexpr std::uint64_t kMaxFrames = std::numeric_limits<int>::max();

// updateRecordControls picks one of these tooltips for the frame spin box and one for the maximum
// label, according to the record mode.
const char* const kMemoryFramesTip =
    "リングバッファに貯めるフレーム数。\n満杯になると最古のフレームから上書きし、録画停止時に貯まっ"
    "ているフレームを保存する。";
const char* const kStreamingFramesTip = "記録するフレーム数。到達すると録画を自動停止する。";
const char* const kMemoryMaximumTip =
    "RAM空き容量の8割と保存先の書き込み可能容量の8割のうち、小さい方に収まるフレーム数";
const char* const kStreamingMaximumTip = "保存先の書き込み可能容量の8割に収まるフレーム数";

// Only these two models get the identity fields filled in; every other device shows dashes in
// refreshDeviceInformation.
bool isCameraWithIdentity(IDevice* device) {
    const CameraModel model = device->cameraModel();
    return model == CameraModel::Wn2 || model == CameraModel::Wq1;
}

// Blocks the box's signals, so showing the device's state does not run the toggled handlers. The
// On/Off text always follows the checked state.
void setToggle(QCheckBox* toggle, bool on) {
    const QSignalBlocker blocker(toggle);
    toggle->setChecked(on);
    toggle->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
}

}  // namespace

// Record paths are kept per camera name. The outgoing camera's path is stored before switching,
// then the incoming camera's path is loaded. recordPath_ must be swapped before the refreshes,
// because refreshFrameRates reaches updateRecordFramesRange, which reads it.
void RecordSetting::updateParameter() {
    // An empty name means no camera was shown before, so nothing is stored under an empty key.
    if (!currentCameraName_.isEmpty()) {
        recordPathByCamera_[currentCameraName_] = recordPath_;
    }
    IDevice* device = currentDevice();
    currentCameraName_ = device != nullptr ? device->name() : QString();
    // value() gives an empty string for a camera with no stored path, so that camera starts with
    // no path selected.
    recordPath_ = recordPathByCamera_.value(currentCameraName_);

    refreshDeviceInformation();
    refreshResolutions();
    refreshFrameRates();
    // updateTriggerTimes reads the frame-rate combo's text, so it has to follow refreshFrameRates.
    updateTriggerTimes();
    refreshShutterValues();
    refreshExposeTimes();
    refreshQuantization();
    refreshLed();
    refreshStreamingSwitch();
    applyRecordSettings();
    updateEnabledState();
}

void RecordSetting::refreshDeviceInformation() {
    IDevice* device = currentDevice();
    const QString none = QStringLiteral("-");
    cameraVersionLabel_->setText(device != nullptr ? device->deviceVersion() : QString());
    // Without a device, or for any other model, every identity field shows "-" and the IP fields
    // are emptied.
    if (device == nullptr || !isCameraWithIdentity(device)) {
        hardwareVersionLabel_->setText(none);
        for (QLineEdit* edit : ipEdits_) {
            edit->clear();
        }
        serialNumberLabel_->setText(none);
        macAddressLabel_->setText(none);
        colorTypeLabel_->setText(none);
        return;
    }
    // Only the network model has a hardware version and an IP address. The other identity model
    // shows "-" and empty IP fields.
    const bool network = device->cameraModel() == CameraModel::Wn2;
    hardwareVersionLabel_->setText(network ? device->hardwareVersion() : none);
    // A camera that reports no address shows empty fields.
    const QList<int> octets = network ? device->ipAddressOctets() : QList<int>();
    // octets[i] is read only when exactly four values came back, so a short or missing address
    // cannot index out of range.
    for (int i = 0; i < 4; ++i) {
        ipEdits_[i]->setText(octets.size() == 4 ? QString::number(octets[i]) : QString());
    }
    // The network model's serial goes through formatSerialNumber. The other model's serial is
    // shown as a plain decimal.
    serialNumberLabel_->setText(network ? formatSerialNumber(device->serialNumber())
                                        : QString::number(device->serialNumber()));
    QList<int> mac;
    // The MAC is shown only when the call succeeds and returns exactly six values; otherwise it
    // shows "-".
    if (device->macAddress(mac) && mac.size() == 6) {
        QStringList bytes;
        for (int byte : mac) {
            // Masking keeps one byte, padded to two upper-case hex digits: 10 gives "0A", and -1
            // gives "FF".
            bytes.append(QStringLiteral("%1").arg(byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper());
        }
        macAddressLabel_->setText(bytes.join(QLatin1Char(':')));
    } else {
        macAddressLabel_->setText(none);
    }
    // Any nonzero colour type is shown as Color.
    colorTypeLabel_->setText(device->colorType() != 0 ? QStringLiteral("Color")
                                                      : QStringLiteral("Mono"));
}

// The list is rebuilt with signals blocked, so clearing and refilling it runs no change handlers.
// Each item carries its QSize as data, so it can be found with findData.
void RecordSetting::refreshResolutions() {
    const QSignalBlocker blocker(resolutionCombo_);
    resolutionCombo_->clear();
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    const QSize current = device->resolution();
    for (const QSize& size : device->resolutions()) {
        resolutionCombo_->addItem(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                  size);
    }
    // A current size that is not in the list is inserted before the first item of smaller height.
    // For example, with 1920x1080 and 1280x720 listed and 1600x900 current, 720 < 900 gives index
    // 1. With no smaller item, it is appended. An invalid size that is not found leaves index -1,
    // so nothing is selected.
    int index = resolutionCombo_->findData(current);
    if (index < 0 && current.isValid()) {
        index = resolutionCombo_->count();
        for (int i = 0; i < resolutionCombo_->count(); ++i) {
            if (resolutionCombo_->itemData(i).toSize().height() < current.height()) {
                index = i;
                break;
            }
        }
        resolutionCombo_->insertItem(
            index, QStringLiteral("%1x%2").arg(current.width()).arg(current.height()), current);
    }
    resolutionCombo_->setCurrentIndex(index);
}

void RecordSetting::refreshFrameRates() {
    const QSignalBlocker blocker(frameRateCombo_);
    frameRateCombo_->clear();
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    QList<int> rates = device->frameRates();
    const int current = device->frameRate();
    // A current rate missing from the list is added and the list sorted ascending: {30,60,120}
    // with 90 becomes {30,60,90,120}. Otherwise the device's order is kept.
    if (current > 0 && !rates.contains(current)) {
        rates.append(current);
        std::sort(rates.begin(), rates.end());
    }
    for (int rate : rates) {
        frameRateCombo_->addItem(QString::number(rate));
    }
    // findText gives -1 for a rate of zero or below that is not listed, which leaves the combo
    // unselected.
    frameRateCombo_->setCurrentIndex(frameRateCombo_->findText(QString::number(current)));
    // The frame-count maximum depends on the frame rate's device state, so it is recomputed, but
    // only for devices that can record.
    if (device->hasFeature(DeviceFeature::Recording)) {
        updateRecordFramesRange();
    }
}

void RecordSetting::refreshShutterValues() {
    const QSignalBlocker blocker(shutterCombo_);
    shutterCombo_->clear();
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    const int rate = device->frameRate();
    const int current = device->shutterFps();
    QList<int> values;
    // Only shutter values at or above the frame rate are offered. At rate 100, the list
    // {50,100,200} becomes {100,200}, and 100 is labelled "1/fps".
    for (int value : device->shutterFpsList()) {
        if (value >= rate) {
            values.append(value);
        }
    }
    // A current value below the rate is not added, so selected stays -1 and nothing is shown as
    // chosen.
    if (current >= rate && !values.contains(current)) {
        values.append(current);
        std::sort(values.begin(), values.end());
    }
    int selected = -1;
    // selected records the index the current value gets as it is appended; it is the position
    // before addItem.
    for (int value : values) {
        if (value == current) {
            selected = shutterCombo_->count();
        }
        shutterCombo_->addItem(
            value == rate ? QStringLiteral("1/fps") : QStringLiteral("1/%1").arg(value), value);
    }
    shutterCombo_->setCurrentIndex(selected);
}

void RecordSetting::refreshExposeTimes() {
    const QSignalBlocker onBlocker(exposeOnEdit_);
    const QSignalBlocker offBlocker(exposeOffEdit_);
    IDevice* device = currentDevice();
    if (device == nullptr) {
        // Without a device both fields are emptied, with signals blocked like the set path.
        exposeOnEdit_->clear();
        exposeOffEdit_->clear();
        return;
    }
    const ExposeTime expose = device->exposeTime();
    exposeOnEdit_->setText(QString::number(expose.on));
    exposeOffEdit_->setText(QString::number(expose.off));
}

void RecordSetting::refreshQuantization() {
    const QSignalBlocker blocker(quantizationCombo_);
    IDevice* device = currentDevice();
    // findData returns -1 when the device's type is not among the items, which blanks the combo.
    quantizationCombo_->setCurrentIndex(
        device != nullptr ? quantizationCombo_->findData(device->quantizationType()) : -1);
}

void RecordSetting::refreshLed() {
    IDevice* device = currentDevice();
    // Shows On only when a device exists and its LED is not off.
    setToggle(ledToggle_, device != nullptr && !device->isLedOff());
}

void RecordSetting::refreshStreamingSwitch() {
    IDevice* device = currentDevice();
    const bool streaming = device != nullptr && device->isStreaming();
    setToggle(streamingToggle_, streaming);
    // If the shown camera stopped streaming while it was among the recording cameras, every
    // recording is stopped. An empty list makes saveUnsavedRecords save the trigger records of all
    // camera names.
    if (device != nullptr && !streaming && panelState_ == RecordState::Recording &&
        recordingCameras_.contains(device->name())) {
        stopRecordingAll();
        saveUnsavedRecords({});
    }
    updateRecordControls();
    updateEnabledState();
}

void RecordSetting::updateEnabledState() {
    IDevice* device = currentDevice();
    const bool streaming = device != nullptr && device->isStreaming();
    // Camera settings can be edited only on a live (non-file) device that is not streaming.
    const bool editable = device != nullptr && !device->isFile() && !streaming;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             frameRateCombo_, shutterCombo_, resolutionCombo_, exposeOnEdit_, exposeOffEdit_,
             quantizationCombo_, ledToggle_, resetSeqNoButton_}) {
        widget->setEnabled(editable);
    }

    // IP editing needs the write feature, the network model and no streaming.
    const bool ipWritable = device != nullptr &&
                            device->hasFeature(DeviceFeature::IpAddressWrite) &&
                            device->cameraModel() == CameraModel::Wn2 && !streaming;
    for (QLineEdit* edit : ipEdits_) {
        edit->setEnabled(ipWritable);
    }
    ipWriteButton_->setEnabled(ipWritable);

    const bool records = device != nullptr && device->hasFeature(DeviceFeature::Recording);
    streamingToggle_->setEnabled(records);
    browseButton_->setEnabled(records);
    // The record mode and frame count are locked while recording, so a running record cannot
    // change its mode or size.
    recordModeCombo_->setEnabled(records && panelState_ != RecordState::Recording);
    framesSpinBox_->setEnabled(records && panelState_ != RecordState::Recording);
    // The trigger window depends only on the panel state, not on the device.
    triggerPreSpinBox_->setEnabled(panelState_ != RecordState::Recording);
    triggerPostSpinBox_->setEnabled(panelState_ != RecordState::Recording);

    captureButton_->setEnabled(device != nullptr && device->hasFeature(DeviceFeature::Capture));
    emit settingsEditableChanged(editable);
}

void RecordSetting::updateRecordControls() {
    recordPathLabel_->setText(recordPath_.isEmpty() ? QStringLiteral("(not selected)")
                                                    : recordPath_);
    IDevice* device = currentDevice();
    // A running record can be stopped from any view, a file's included.
    const bool recording = panelState_ == RecordState::Recording;
    // The button stays usable while recording, so the record can be stopped. Otherwise it needs a
    // streaming device and a frame maximum above 0. That maximum is 0 when updateRecordFramesRange
    // found no path or no space.
    recordButton_->setEnabled(
        recording || (device != nullptr && device->isStreaming() && framesSpinBox_->maximum() > 0));
    const bool memory = recordMode_ == RecordMode::Memory;
    const bool trigger = recordMode_ == RecordMode::Trigger;
    if (recording) {
        // "&&": a single ampersand would be taken as a shortcut marker.
        recordButton_->setText(memory    ? QStringLiteral("STOP && SAVE")
                               : trigger ? QStringLiteral("STOP")
                                         : QStringLiteral("STOP RECORD"));
    } else {
        recordButton_->setText(QStringLiteral("RECORD"));
    }
    // A trigger record's window replaces the frame count.
    framesTitleLabel_->setVisible(!trigger);
    framesBox_->setVisible(!trigger);
    triggerBox_->setVisible(trigger);
    framesTitleLabel_->setText(memory ? QStringLiteral("Buffer Frames")
                                      : QStringLiteral("Record Frames"));
    framesSpinBox_->setToolTip(QString::fromUtf8(memory ? kMemoryFramesTip : kStreamingFramesTip));
    // Trigger mode also gets the RAM-bounded tip, because updateRecordFramesRange applies the RAM
    // budget to every mode except Streaming.
    framesMaximumLabel_->setToolTip(QString::fromUtf8(
        recordMode_ != RecordMode::Streaming ? kMemoryMaximumTip : kStreamingMaximumTip));
    updateTriggerControls();
}

// The maximum comes from eightyPercent of the volume's free bytes divided by the raw frame size.
// For example, if that gives 8,000,000,000 bytes and a frame is 4,000,000 bytes, the maximum is
// 2000 frames. No path or no frame size leaves 0.
void RecordSetting::updateRecordFramesRange() {
    IDevice* device = currentDevice();
    std::uint64_t frames = 0;
    const std::uint32_t frameSize = device != nullptr ? device->rawFrameSize() : 0;
    if (!recordPath_.isEmpty() && frameSize > 0) {
        // QStorageInfo is queried for the directory that contains recordPath_.
        const QStorageInfo volume(QFileInfo(recordPath_).absolutePath());
        // A volume that is invalid, not ready or full leaves frames at 0.
        if (volume.isValid() && volume.isReady() && volume.bytesAvailable() > 0) {
            frames = std::min<std::uint64_t>(
                kMaxFrames,
                eightyPercent(static_cast<std::uint64_t>(volume.bytesAvailable())) / frameSize);
        }
        if (recordMode_ != RecordMode::Streaming) {
            // In every mode except Streaming, the RAM budget caps the count too; both limits are
            // held to kMaxFrames.
            frames = std::min(frames, std::min(kMaxFrames, readRamBudgetFrames(frameSize)));
        }
    }
    // Blocks the spin box's signals, so clamping by setRange and the new value emit no
    // valueChanged.
    const QSignalBlocker blocker(framesSpinBox_);
    if (frames > 0) {
        framesSpinBox_->setRange(1, static_cast<int>(frames));
        framesMaximumLabel_->setText(
            QStringLiteral("/ %1 frames").arg(QLocale().toString(qulonglong(frames))));
        // device is non-null here: frames > 0 needs frameSize > 0, which needs a device.
        const int rate = device->frameRate();
        // The value is reset to ten seconds of frames only when the rate changes. Rate 500 gives
        // 5000, capped at the maximum. Otherwise the user's value is kept, clamped to the new
        // range.
        if (rate > 0 && rate != lastFrameRate_) {
            framesSpinBox_->setValue(
                static_cast<int>(std::min<std::uint64_t>(std::uint64_t(rate) * 10, frames)));
            lastFrameRate_ = rate;
        }
    } else {
        // The range 0..0 disables recording through the button rule. Resetting lastFrameRate_
        // makes the next valid range apply the ten-second default again.
        framesSpinBox_->setRange(0, 0);
        framesSpinBox_->setValue(0);
        framesMaximumLabel_->setText(QStringLiteral("/ %1 frames").arg(QLocale().toString(0)));
        lastFrameRate_ = 0;
    }
}
