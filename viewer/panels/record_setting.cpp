/*
 * Builds the record panel for the controller's current camera: device information, an IP address
 * writer, a foldable group of shooting conditions, LED and streaming toggles, record mode, path,
 * frames, capture, display refresh rate and live-view buttons. Each slot writes to the current
 * device and then calls a refresh or update method for the value it changed. The record mode, the
 * section's folded state, the display rate and the last capture directory are read from QSettings,
 * and the fold state and display rate are stored back when changed. Capture and the IP write run
 * through background helpers so the window keeps drawing while they block.
 */
#include "record_setting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>

#include "background_task.h"
#include "background_work.h"
#include "device_controller.h"
#include "hvx_camera.h"
#include "user_prompts.h"
#include "viewer_resources.h"

namespace {

// The indicator is replaced by image resources, so checked and unchecked show different images
// instead of a box.
const QString kToggleStyle = QStringLiteral(
    "QCheckBox::indicator:checked {image: url(:/images/toggle_on.svg);}"
    "QCheckBox::indicator:unchecked {image: url(:/images/toggle_off.svg);}");

// Offered display refresh rates in fps; a stored rate is used only if it is one of these,
// otherwise 15 is selected.
const int kDisplayRates[] = {1, 5, 15, 30, 60, 100};
constexpr int kDefaultDisplayRate = 15;

// Each call makes a fresh QSettings object with the same organization and application names, so
// every key in this file goes to one store.
QSettings viewerSettings() {
    return QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
}

// Every toggle starts with the text "Off"; nothing in this file changes that text.
QCheckBox* makeToggle(const QString& objectName, QWidget* parent) {
    auto* toggle = new QCheckBox(QStringLiteral("Off"), parent);
    toggle->setObjectName(objectName);
    toggle->setStyleSheet(kToggleStyle);
    return toggle;
}

QString dottedAddress(const QList<int>& octets) {
    // Any list that is not exactly four octets prints as "-" in the confirmation message.
    if (octets.size() != 4) {
        return QStringLiteral("-");
    }
    return QStringLiteral("%1.%2.%3.%4")
        .arg(octets[0])
        .arg(octets[1])
        .arg(octets[2])
        .arg(octets[3]);
}

}  // namespace

RecordSetting::RecordSetting(QWidget* parent)
    : QWidget(parent), controller_(*DeviceController::instance()) {
    registerViewerResources();
    // A stored number other than Memory or Trigger, including one out of range, falls back to
    // Streaming.
    const int mode = viewerSettings().value(QStringLiteral("Recording/mode"), 0).toInt();
    recordMode_ = mode == int(RecordMode::Memory) || mode == int(RecordMode::Trigger)
                      ? RecordMode(mode)
                      : RecordMode::Streaming;
    // The auto-stop check polls every 200 ms once the timer is started; the constructor only
    // prepares it.
    autoStopTimer_.setInterval(200);
    connect(&autoStopTimer_, &QTimer::timeout, this, &RecordSetting::checkAutoStopRecording);
    // The widgets are built before the two update calls, which work on them.
    buildWidgets();
    updateRecordControls();
    updateEnabledState();
}

RecordSetting::~RecordSetting() = default;

// Lays out one three-column grid of label, value and optional button; addRow advances a shared row
// counter, so rows appear in the order of the calls.
void RecordSetting::buildWidgets() {
    setMinimumWidth(250);
    auto* grid = new QGridLayout(this);
    grid->setAlignment(Qt::AlignTop);
    int row = 0;
    auto addRow = [&](const QString& label, QWidget* value, QWidget* button = nullptr) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(value, row, 1);
        if (button != nullptr) {
            grid->addWidget(button, row, 2);
        }
        ++row;
    };
    auto makeLabel = [this](const QString& objectName, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(objectName);
        return label;
    };

    cameraVersionLabel_ = makeLabel(QStringLiteral("cameraVersion"), QString());
    addRow(QStringLiteral("Camera Version"), cameraVersionLabel_);
    hardwareVersionLabel_ = makeLabel(QStringLiteral("hardwareVersion"), QStringLiteral("-"));
    addRow(QStringLiteral("Hardware Version"), hardwareVersionLabel_);

    auto* ipBox = new QWidget(this);
    auto* ipLayout = new QHBoxLayout(ipBox);
    ipLayout->setContentsMargins(0, 0, 0, 0);
    ipLayout->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            ipLayout->addWidget(new QLabel(QStringLiteral("."), ipBox));
        }
        ipEdits_[i] = new QLineEdit(ipBox);
        ipEdits_[i]->setObjectName(QStringLiteral("ipOctet%1").arg(i));
        ipEdits_[i]->setMaximumWidth(45);
        // The validator limits typing to 0–255 but allows an empty field, so ipAddressChanged
        // parses every octet again.
        ipEdits_[i]->setValidator(new QIntValidator(0, 255, ipEdits_[i]));
        ipLayout->addWidget(ipEdits_[i]);
    }
    ipWriteButton_ = new QPushButton(QStringLiteral("write"), this);
    ipWriteButton_->setObjectName(QStringLiteral("ipWrite"));
    connect(ipWriteButton_, &QPushButton::clicked, this, &RecordSetting::ipAddressChanged);
    addRow(QStringLiteral("IP Address"), ipBox, ipWriteButton_);

    macAddressLabel_ = makeLabel(QStringLiteral("macAddress"), QStringLiteral("-"));
    addRow(QStringLiteral("MAC Address"), macAddressLabel_);
    colorTypeLabel_ = makeLabel(QStringLiteral("colorType"), QStringLiteral("-"));
    addRow(QStringLiteral("Color Type"), colorTypeLabel_);
    serialNumberLabel_ = makeLabel(QStringLiteral("serialNumber"), QStringLiteral("-"));
    addRow(QStringLiteral("Serial No."), serialNumberLabel_);

    // The shooting conditions fold away under their tool button.
    const bool expanded =
        viewerSettings().value(QStringLiteral("Ui/shootingConditionsExpanded"), true).toBool();
    sectionButton_ = new QToolButton(this);
    sectionButton_->setObjectName(QStringLiteral("shootingConditions"));
    sectionButton_->setText(QStringLiteral("Framerate, Shutter, Resolution"));
    sectionButton_->setCheckable(true);
    sectionButton_->setChecked(expanded);
    sectionButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sectionButton_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    grid->addWidget(sectionButton_, row++, 0, 1, 3);
    section_ = new QWidget(this);
    section_->setVisible(expanded);
    auto* sectionGrid = new QGridLayout(section_);
    sectionGrid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(section_, row++, 0, 1, 3);
    // The toggle shows or hides the section, turns the arrow and stores the choice, so the panel
    // opens the same way next time.
    connect(sectionButton_, &QToolButton::toggled, this, [this](bool open) {
        section_->setVisible(open);
        sectionButton_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        viewerSettings().setValue(QStringLiteral("Ui/shootingConditionsExpanded"), open);
    });
    int sectionRow = 0;
    auto addSectionRow = [&](const QString& label, QWidget* value) {
        sectionGrid->addWidget(new QLabel(label, section_), sectionRow, 0);
        sectionGrid->addWidget(value, sectionRow, 1);
        ++sectionRow;
    };
    auto makeCombo = [this](const QString& objectName) {
        // The section's combos are parented to section_, so they hide with it.
        auto* combo = new QComboBox(section_);
        combo->setObjectName(objectName);
        return combo;
    };
    frameRateCombo_ = makeCombo(QStringLiteral("frameRate"));
    connect(frameRateCombo_, &QComboBox::currentIndexChanged, this,
            &RecordSetting::frameRateChanged);
    addSectionRow(QStringLiteral("Framerate [fps]"), frameRateCombo_);
    shutterCombo_ = makeCombo(QStringLiteral("shutterSpeed"));
    connect(shutterCombo_, &QComboBox::currentIndexChanged, this,
            &RecordSetting::shutterSpeedChanged);
    addSectionRow(QStringLiteral("Shutter speed [sec]"), shutterCombo_);
    resolutionCombo_ = makeCombo(QStringLiteral("resolution"));
    connect(resolutionCombo_, &QComboBox::currentIndexChanged, this,
            &RecordSetting::resolutionChanged);
    addSectionRow(QStringLiteral("Resolution [pixel]"), resolutionCombo_);
    // Both expose edits accept 0 to 2147483647 and report on editingFinished, which fires on Enter
    // or loss of focus, not on each keystroke.
    auto makeExposeEdit = [this](const QString& objectName) {
        auto* edit = new QLineEdit(section_);
        edit->setObjectName(objectName);
        edit->setValidator(new QIntValidator(0, 2147483647, edit));
        connect(edit, &QLineEdit::editingFinished, this, &RecordSetting::exposeTimeChanged);
        return edit;
    };
    exposeOnEdit_ = makeExposeEdit(QStringLiteral("exposeOn"));
    addSectionRow(QStringLiteral("Expose On [nsec]"), exposeOnEdit_);
    exposeOffEdit_ = makeExposeEdit(QStringLiteral("exposeOff"));
    addSectionRow(QStringLiteral("Expose Off [nsec]"), exposeOffEdit_);
    quantizationCombo_ = makeCombo(QStringLiteral("quantization"));
    // The item data 0, 1 and 2 is the value quantizationChanged passes to the device.
    quantizationCombo_->addItem(QStringLiteral("Normal"), 0);
    quantizationCombo_->addItem(QStringLiteral("LowPass"), 1);
    quantizationCombo_->addItem(QStringLiteral("HighPass"), 2);
    connect(quantizationCombo_, &QComboBox::currentIndexChanged, this,
            &RecordSetting::quantizationChanged);
    addSectionRow(QStringLiteral("Quantization"), quantizationCombo_);

    ledToggle_ = makeToggle(QStringLiteral("statusLed"), this);
    // stateChanged delivers the check state as an int; ledStatusChanged ignores any state that is
    // not fully checked or unchecked.
    connect(ledToggle_, &QCheckBox::stateChanged, this, &RecordSetting::ledStatusChanged);
    addRow(QStringLiteral("Status LED"), ledToggle_);
    streamingToggle_ = makeToggle(QStringLiteral("streaming"), this);
    connect(streamingToggle_, &QCheckBox::stateChanged, this, &RecordSetting::streamingChanged);
    addRow(QStringLiteral("Streaming"), streamingToggle_);

    recordModeCombo_ = new QComboBox(this);
    recordModeCombo_->setObjectName(QStringLiteral("recordMode"));
    recordModeCombo_->addItem(QStringLiteral("Streaming"), int(RecordMode::Streaming));
    recordModeCombo_->addItem(QStringLiteral("Memory"), int(RecordMode::Memory));
    recordModeCombo_->addItem(QStringLiteral("Trigger"), int(RecordMode::Trigger));
    // The saved mode is selected before the signal is connected, so building the panel does not
    // call recordModeChanged.
    recordModeCombo_->setCurrentIndex(recordModeCombo_->findData(int(recordMode_)));
    recordModeCombo_->setToolTip(QStringLiteral(
        "Streaming : 転送のたびにmdatへ書き出す\n"
        "Memory : RAM上のリングバッファへ貯め、録画停止時にmdatへ書き出す\n"
        "Trigger : RAM上のリングバッファへ貯め、トリガの前後のフレームをmdatへ書き出す"));
    connect(recordModeCombo_, &QComboBox::currentIndexChanged, this,
            &RecordSetting::recordModeChanged);
    addRow(QStringLiteral("Record Mode"), recordModeCombo_);

    auto* pathBox = new QWidget(this);
    auto* pathLayout = new QHBoxLayout(pathBox);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->setSpacing(4);
    browseButton_ = new QPushButton(QStringLiteral("Browse"), pathBox);
    browseButton_->setObjectName(QStringLiteral("browse"));
    connect(browseButton_, &QPushButton::clicked, this, &RecordSetting::selectRecordFilePath);
    recordPathLabel_ = new QLabel(QStringLiteral("(not selected)"), pathBox);
    recordPathLabel_->setObjectName(QStringLiteral("recordPath"));
    recordPathLabel_->setWordWrap(true);
    pathLayout->addWidget(browseButton_);
    pathLayout->addWidget(recordPathLabel_, 1);
    addRow(QStringLiteral("Record Path"), pathBox);

    recordButton_ = new QPushButton(QStringLiteral("RECORD"), this);
    recordButton_->setObjectName(QStringLiteral("record"));
    recordButton_->setEnabled(false);
    connect(recordButton_, &QPushButton::clicked, this, &RecordSetting::recordButtonClicked);
    addRow(QStringLiteral("Record"), recordButton_);

    framesTitleLabel_ = new QLabel(QStringLiteral("Record Frames"), this);
    framesTitleLabel_->setObjectName(QStringLiteral("framesTitle"));
    framesBox_ = new QWidget(this);
    auto* framesLayout = new QHBoxLayout(framesBox_);
    framesLayout->setContentsMargins(0, 0, 0, 0);
    framesSpinBox_ = new QSpinBox(framesBox_);
    framesSpinBox_->setObjectName(QStringLiteral("recordFrames"));
    framesSpinBox_->setRange(0, 0);
    framesSpinBox_->setSingleStep(10);
    framesMaximumLabel_ = new QLabel(QStringLiteral("/ %1 frames").arg(0), framesBox_);
    framesMaximumLabel_->setObjectName(QStringLiteral("framesMaximum"));
    framesLayout->addWidget(framesSpinBox_, 1);
    framesLayout->addWidget(framesMaximumLabel_);
    grid->addWidget(framesTitleLabel_, row, 0);
    grid->addWidget(framesBox_, row++, 1, 1, 2);

    buildTriggerWidgets(grid, row);

    captureButton_ = new QPushButton(QStringLiteral("capture"), this);
    captureButton_->setObjectName(QStringLiteral("capture"));
    captureButton_->setEnabled(false);
    connect(captureButton_, &QPushButton::clicked, this, &RecordSetting::captureButtonClicked);
    addRow(QStringLiteral("Capture"), captureButton_);

    displayFpsCombo_ = new QComboBox(this);
    displayFpsCombo_->setObjectName(QStringLiteral("displayRefresh"));
    for (int rate : kDisplayRates) {
        displayFpsCombo_->addItem(QStringLiteral("%1 fps").arg(rate), rate);
    }
    const int storedRate =
        viewerSettings().value(QStringLiteral("Ui/displayRefreshFps"), kDefaultDisplayRate).toInt();
    // A stored rate that is not offered, e.g. 20, gives -1 from findData, and 15 is selected
    // instead.
    int selected = displayFpsCombo_->findData(storedRate);
    if (selected < 0) {
        selected = displayFpsCombo_->findData(kDefaultDisplayRate);
    }
    displayFpsCombo_->setCurrentIndex(selected);
    // Connected after the index is set, so startup neither stores nor emits; emitInitialDisplayFps
    // sends the starting interval.
    connect(displayFpsCombo_, &QComboBox::currentIndexChanged, this,
            &RecordSetting::displayFpsComboChanged);
    addRow(QStringLiteral("Display Refresh"), displayFpsCombo_);

    resetSeqNoButton_ = new QPushButton(QStringLiteral("Reset SeqNo"), this);
    resetSeqNoButton_->setObjectName(QStringLiteral("resetSeqNo"));
    connect(resetSeqNoButton_, &QPushButton::clicked, this, &RecordSetting::resetSeqNoClicked);
    grid->addWidget(resetSeqNoButton_, row++, 1);
    stopLiveButton_ = new QPushButton(QStringLiteral("Stop Live"), this);
    stopLiveButton_->setObjectName(QStringLiteral("stopLive"));
    connect(stopLiveButton_, &QPushButton::clicked, this, &RecordSetting::stopLiveClicked);
    grid->addWidget(stopLiveButton_, row++, 1);
}

IDevice* RecordSetting::currentDevice() {
    return controller_.currentDevice();
}

HvxCamera* RecordSetting::hvxCamera(const QString& name) {
    // The cast yields null for a device that is not an HvxCamera, and for a null device from the
    // controller.
    return dynamic_cast<HvxCamera*>(controller_.device(name));
}

QStringList RecordSetting::cameraNames() {
    return controller_.deviceNames(DeviceType::Camera);
}

QString RecordSetting::recordPathOf(const QString& name) const {
    // The current camera's path lives in recordPath_, not in the per-camera map, so it is checked
    // first.
    if (name == currentCameraName_) {
        return recordPath_;
    }
    return recordPathByCamera_.value(name);
}

void RecordSetting::emitInitialDisplayFps() {
    const int rate = displayFpsCombo_->currentData().toInt();
    if (rate > 0) {
        // The interval in ms uses integer division: 15 fps gives 66, 60 fps gives 16 and 100 fps
        // gives 10.
        emit displayFpsChanged(1000 / rate);
    }
}

void RecordSetting::displayFpsComboChanged(int index) {
    const int rate = displayFpsCombo_->itemData(index).toInt();
    // A rate that is not positive is ignored, which also keeps 1000 / rate from dividing by zero.
    if (rate <= 0) {
        return;
    }
    viewerSettings().setValue(QStringLiteral("Ui/displayRefreshFps"), rate);
    emit displayFpsChanged(1000 / rate);
}

void RecordSetting::stopLiveClicked() {
    // Each press flips the pause state; the button then names what the next press will do.
    livePaused_ = !livePaused_;
    stopLiveButton_->setText(livePaused_ ? QStringLiteral("Start Live")
                                         : QStringLiteral("Stop Live"));
    emit livePauseChanged(livePaused_);
}

void RecordSetting::frameRateChanged(int index) {
    IDevice* device = currentDevice();
    // An index of -1 comes from a combo that was cleared, and is ignored like a missing device.
    if (device == nullptr || index < 0) {
        return;
    }
    // The rate is parsed from the item's text, so the text must be a plain integer; any other text
    // parses as 0.
    device->setFrameRate(frameRateCombo_->itemText(index).toInt());
    updateParameter();
}

void RecordSetting::resolutionChanged(int index) {
    IDevice* device = currentDevice();
    if (device == nullptr || index < 0) {
        return;
    }
    device->setResolution(resolutionCombo_->itemData(index).toSize());
    updateParameter();
}

void RecordSetting::shutterSpeedChanged(int index) {
    IDevice* device = currentDevice();
    if (device == nullptr || index < 0) {
        return;
    }
    device->setShutterFps(shutterCombo_->itemData(index).toInt());
    updateParameter();
}

void RecordSetting::exposeTimeChanged() {
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    bool onOk = false;
    bool offOk = false;
    // Both edits must parse as unsigned numbers; the device is written only when a value differs
    // from its current expose time, and refreshExposeTimes runs in every case, including when
    // parsing failed.
    const uint on = exposeOnEdit_->text().trimmed().toUInt(&onOk);
    const uint off = exposeOffEdit_->text().trimmed().toUInt(&offOk);
    if (onOk && offOk) {
        const ExposeTime current = device->exposeTime();
        if (on != current.on || off != current.off) {
            device->setExposeTime(on, off);
        }
    }
    refreshExposeTimes();
}

void RecordSetting::quantizationChanged(int index) {
    IDevice* device = currentDevice();
    if (device == nullptr || index < 0) {
        return;
    }
    device->setQuantizationType(quantizationCombo_->itemData(index).toInt());
    refreshQuantization();
}

void RecordSetting::ledStatusChanged(int state) {
    IDevice* device = currentDevice();
    if (device == nullptr || (state != Qt::Unchecked && state != Qt::Checked)) {
        return;
    }
    // Unchecked means the LED is off, so setLedOff gets true for an unchecked toggle.
    device->setLedOff(state == Qt::Unchecked);
    refreshLed();
}

void RecordSetting::resetSeqNoClicked() {
    if (IDevice* device = currentDevice()) {
        device->resetSequenceNumber();
    }
}

void RecordSetting::captureButtonClicked() {
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    // The folder is the record path's folder, else the stored last directory, else the working
    // directory. The file names never change, so each capture replaces the last one once the
    // overwrite is confirmed.
    QString directory;
    if (!recordPath_.isEmpty()) {
        directory = QFileInfo(recordPath_).absolutePath();
    } else {
        directory = viewerSettings().value(QStringLiteral("Recording/lastDirectory")).toString();
    }
    if (directory.isEmpty()) {
        directory = QDir::currentPath();
    }
    const QDir folder(directory);
    const QString mdatPath = folder.filePath(QStringLiteral("capture.mdat"));
    const QString pngPath = folder.filePath(QStringLiteral("capture.png"));
    // Either file existing triggers the question; Cancel is the default, and any answer but Yes
    // stops.
    if (QFileInfo::exists(mdatPath) || QFileInfo::exists(pngPath)) {
        const auto answer = prompts::question(
            this, QStringLiteral("Capture"),
            QStringLiteral("capture.mdat / capture.png already exist in\n%1\n\nOverwrite them?")
                .arg(QDir::toNativeSeparators(directory)),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) {
            return;
        }
    }
    QString error;
    bool captured = false;
    // Written and decoded off the GUI thread.
    runWithProgress(this, QStringLiteral("Capture"), QStringLiteral("Capturing ..."), false,
                    [&](TaskProgress&) { captured = device->capture(mdatPath, pngPath, &error); });
    if (captured) {
        prompts::information(
            this, QStringLiteral("Capture"),
            QStringLiteral("Capture completed.\nmdat: %1\npng: %2").arg(mdatPath, pngPath));
    } else {
        prompts::warning(this, QStringLiteral("Capture"),
                         QStringLiteral("Capture failed.\nError: %1").arg(error));
    }
}

void RecordSetting::ipAddressChanged() {
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    QList<int> octets;
    // Parsing stops at the first blank, non-numeric or out-of-range field, leaving fewer than four
    // octets for the next check to refuse.
    for (QLineEdit* edit : ipEdits_) {
        bool ok = false;
        const int value = edit->text().trimmed().toInt(&ok);
        if (!ok || value < 0 || value > 255) {
            break;
        }
        octets.append(value);
    }
    // The same first-octet rule as networkSettingProblem; this path has no mask or gateway checks.
    if (octets.size() != 4 || octets[0] == 0 || octets[0] == 127 || octets[0] >= 224) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("The IP address is invalid.\n"
                                        "Enter four numbers from 0 to 255.\n"
                                        "0.x.x.x, 127.x.x.x and 224.0.0.0 or higher cannot be "
                                        "used."));
        return;
    }
    const QList<int> current = device->ipAddressOctets();
    // QList compares element by element, so four equal octets skip the write.
    if (octets == current) {
        prompts::information(this, QStringLiteral("Info"),
                             QStringLiteral("The IP address is not changed."));
        return;
    }
    const auto answer = prompts::question(
        this, QStringLiteral("Confirm"),
        QStringLiteral("Write the new IP address to the camera?\n\n  %1  ->  %2\n\n"
                       "The camera will be disconnected after writing.")
            .arg(dottedAddress(current), dottedAddress(octets)),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        return;
    }
    const QString name = device->name();
    // The camera's own name is passed for the stop confirmation; a refusal ends here before live
    // view is touched.
    if (!confirmStopForCameras({name})) {
        return;
    }
    // Live view is paused only if it was running, and only then resumed at the end, so a pause the
    // user set stays in place.
    const bool pausedHere = !livePaused_;
    if (pausedHere) {
        emit livePauseChanged(true);
    }
    // The camera answers a network setting slowly; the window keeps drawing.
    bool written = false;
    background::run(
        [&] { written = device->setIpAddress(octets[0], octets[1], octets[2], octets[3]); });
    if (written) {
        prompts::information(
            this, QStringLiteral("Info"),
            QStringLiteral("The new IP address has been written to the camera.\n"
                           "It takes effect after the camera is powered off and on again.\n\n"
                           "The camera will be disconnected now.\n"
                           "Please restart the camera, then connect again with the new IP "
                           "address."));
        // After a successful write the camera is asked to be removed under the name copied before
        // the write; a failed write re-reads the device information instead.
        emit deviceRemoveRequested(DeviceType::Camera, name);
    } else {
        refreshDeviceInformation();
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Failed to write the IP address to the camera."));
    }
    if (pausedHere) {
        emit livePauseChanged(false);
    }
}
