// The record panel's trigger records: the window around the trigger (the
// frames before it and from it on, with their time at the camera's frame
// rate), the TRIGGER button, each camera's progress and what it saved.

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include <optional>

#include "background_task.h"
#include "device_controller.h"
#include "hvx_camera.h"
#include "record_setting.h"
#include "user_prompts.h"

using arventa::record::TriggerRecorder;

namespace {

// Upper bound for both window spin boxes.
constexpr int kMaxWindowFrames = 100'000'000;
constexpr int kDefaultPreFrames = 100;
constexpr int kDefaultPostFrames = 100;
// These keys keep the trigger window across sessions; buildTriggerWidgets reads them and
// storeTriggerWindow writes them.
const QString kPreFramesKey = QStringLiteral("Recording/triggerPreFrames");
const QString kPostFramesKey = QStringLiteral("Recording/triggerPostFrames");

const char* const kPreFramesTip = "トリガフレームより前に残すフレーム数";
const char* const kPostFramesTip = "トリガフレームから残すフレーム数(トリガフレームを含む)";

// Each call builds a QSettings with the same two names, so reads and writes reach the same store.
QSettings viewerSettings() {
    return QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
}

// "500.0 ms", "2.000 s"; "-" without a frame rate.
QString durationText(int frames, int frameRate) {
    // A rate of zero or below, such as a frame-rate combo with empty text, gives "-".
    if (frameRate <= 0) {
        return QStringLiteral("-");
    }
    // 100 frames at 200 fps is 0.5 s, shown as "500.0 ms". 500 frames at 250 fps is 2.0 s, shown
    // as "2.000 s".
    const double seconds = double(frames) / frameRate;
    if (seconds >= 1.0) {
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 3);
    }
    return QStringLiteral("%1 ms").arg(seconds * 1000.0, 0, 'f', 1);
}

// What a camera's saved window holds, said plainly where it is short.
QString savedLine(const QString& name, const QString& path, const TriggerRecorder::Saved& saved) {
    QString line = QStringLiteral(
                       "%1 : saved %2\n  %3/%4 frame(s) before the trigger, %5/%6 "
                       "from it")
                       .arg(name, path)
                       .arg(saved.preKept)
                       .arg(saved.preWanted)
                       .arg(saved.postKept)
                       .arg(saved.postWanted);
    // Fewer kept frames before the trigger than wanted means the trigger came before that many had
    // been held.
    if (saved.preKept < saved.preWanted) {
        line += QStringLiteral(
                    "\n  fewer frames before the trigger than wanted: the trigger came "
                    "after %1 of %2")
                    .arg(saved.preKept)
                    .arg(saved.preWanted);
    }
    if (saved.postKept < saved.postWanted) {
        line += QStringLiteral(
                    "\n  fewer frames from the trigger than wanted: stopped after %1 "
                    "of %2")
                    .arg(saved.postKept)
                    .arg(saved.postWanted);
    }
    const auto& counts = saved.result.counts;
    // The dropped/missing line is added only when either count is above zero.
    if (counts.dropped > 0 || counts.missing > 0) {
        line +=
            QStringLiteral("\n  dropped %1, missing %2").arg(counts.dropped).arg(counts.missing);
    }
    return line;
}

}  // namespace

void RecordSetting::buildTriggerWidgets(QGridLayout* grid, int& row) {
    triggerBox_ = new QWidget(this);
    auto* box = new QGridLayout(triggerBox_);
    box->setContentsMargins(0, 0, 0, 0);
    const QSettings settings = viewerSettings();
    // The lambda captures settings and box by reference; it is used only while this method runs.
    auto addWindowRow = [&](int line, const QString& title, const QString& objectName, int minimum,
                            const QString& key, int fallback, const char* tip, QSpinBox*& spinBox,
                            QLabel*& timeLabel) {
        box->addWidget(new QLabel(title, triggerBox_), line, 0);
        spinBox = new QSpinBox(triggerBox_);
        spinBox->setObjectName(objectName);
        // The minimum is 0 before the trigger and 1 from it, so the window always holds at least
        // one frame from the trigger on.
        spinBox->setRange(minimum, kMaxWindowFrames);
        spinBox->setSingleStep(10);
        // The value is restored from settings before the connect, so restoring it does not write
        // settings back. Without a stored value it falls back to 100.
        spinBox->setValue(settings.value(key, fallback).toInt());
        spinBox->setToolTip(QString::fromUtf8(tip));
        box->addWidget(spinBox, line, 1);
        timeLabel = new QLabel(triggerBox_);
        timeLabel->setObjectName(objectName + QStringLiteral("Time"));
        box->addWidget(timeLabel, line, 2);
        // Every change saves both values and refreshes both time labels.
        connect(spinBox, &QSpinBox::valueChanged, this, [this] {
            storeTriggerWindow();
            updateTriggerTimes();
        });
    };
    addWindowRow(0, QStringLiteral("Frames before trigger"), QStringLiteral("triggerPreFrames"), 0,
                 kPreFramesKey, kDefaultPreFrames, kPreFramesTip, triggerPreSpinBox_,
                 triggerPreTimeLabel_);
    addWindowRow(1, QStringLiteral("Frames from trigger"), QStringLiteral("triggerPostFrames"), 1,
                 kPostFramesKey, kDefaultPostFrames, kPostFramesTip, triggerPostSpinBox_,
                 triggerPostTimeLabel_);

    triggerButton_ = new QPushButton(QStringLiteral("TRIGGER"), triggerBox_);
    triggerButton_->setObjectName(QStringLiteral("trigger"));
    triggerButton_->setToolTip(QStringLiteral("T"));
    // Starts disabled; updateTriggerControls enables it only while some camera is armed.
    triggerButton_->setEnabled(false);
    connect(triggerButton_, &QPushButton::clicked, this, [this] { fireTrigger(); });
    box->addWidget(triggerButton_, 2, 1);

    triggerStatusLabel_ = new QLabel(triggerBox_);
    triggerStatusLabel_->setObjectName(QStringLiteral("triggerStatus"));
    triggerStatusLabel_->setWordWrap(true);
    box->addWidget(triggerStatusLabel_, 3, 0, 1, 3);

    // Hidden until trigger mode, because updateRecordControls switches its visibility. The whole
    // box takes one row of the outer grid, so row advances by one.
    triggerBox_->hide();
    grid->addWidget(triggerBox_, row++, 0, 1, 3);
    updateTriggerTimes();
}

void RecordSetting::storeTriggerWindow() {
    QSettings settings = viewerSettings();
    settings.setValue(kPreFramesKey, triggerPreSpinBox_->value());
    settings.setValue(kPostFramesKey, triggerPostSpinBox_->value());
}

void RecordSetting::updateTriggerTimes() {
    // The combo shows the current camera's rate, already read from it.
    const int rate = frameRateCombo_->currentText().toInt();
    triggerPreTimeLabel_->setText(durationText(triggerPreSpinBox_->value(), rate));
    triggerPostTimeLabel_->setText(durationText(triggerPostSpinBox_->value(), rate));
}

bool RecordSetting::fireTrigger() {
    // Returns false, and fires nothing, outside a trigger-mode recording.
    if (panelState_ != RecordState::Recording || recordMode_ != RecordMode::Trigger) {
        return false;
    }
    // The cameras were armed as one group: the first that fires fires all.
    bool fired = false;
    for (const QString& name : recordingCameras_) {
        HvxCamera* camera = hvxCamera(name);
        // Stops at the first camera whose fireTrigger succeeds. The result tells whether any
        // camera fired.
        if (camera != nullptr && camera->fireTrigger()) {
            fired = true;
            break;
        }
    }
    updateTriggerControls();
    return fired;
}

void RecordSetting::updateTriggerControls() {
    bool armed = false;
    // Starts from the lines kept for finished cameras, then adds live progress for the others.
    QStringList lines = triggerReport_;
    if (panelState_ == RecordState::Recording && recordMode_ == RecordMode::Trigger) {
        for (const QString& name : recordingCameras_) {
            HvxCamera* camera = hvxCamera(name);
            // Cameras in triggerDone_ are skipped; their saved, failed or untriggered line is
            // already in triggerReport_.
            const auto progress = camera != nullptr && !triggerDone_.contains(name)
                                      ? camera->triggerProgress()
                                      : std::nullopt;
            if (!progress) {
                continue;
            }
            switch (progress->state) {
                case TriggerRecorder::State::Armed:
                    armed = true;
                    lines.append(
                        QStringLiteral("%1 : armed, %2/%3 frame(s) before the trigger held")
                            .arg(name)
                            .arg(progress->preHeld)
                            .arg(progress->preWanted));
                    break;
                case TriggerRecorder::State::Triggered:
                    lines.append(QStringLiteral("%1 : triggered, %2/%3 frame(s) from the trigger")
                                     .arg(name)
                                     .arg(progress->postTaken)
                                     .arg(progress->postWanted));
                    break;
                // Any other state is reported as window complete.
                default:
                    lines.append(QStringLiteral("%1 : window complete").arg(name));
                    break;
            }
        }
    }
    // The button is enabled only while at least one camera is armed.
    triggerButton_->setEnabled(armed);
    triggerStatusLabel_->setText(lines.join(QLatin1Char('\n')));
}

void RecordSetting::saveTriggerRecords(const QStringList& names) {
    // While a save is running, any further call returns at once, so the same records are not saved
    // twice.
    if (savingTriggerRecords_) {
        return;
    }
    savingTriggerRecords_ = true;
    QStringList saved;
    QStringList failures;
    for (const QString& name : names) {
        HvxCamera* camera = hvxCamera(name);
        // Cameras that are still recording, or that hold no trigger record, are passed over.
        if (camera == nullptr || camera->isRecording() || !camera->hasTriggerRecord()) {
            continue;
        }
        std::optional<TriggerRecorder::Saved> result;
        QString why;
        // Written off the GUI thread; the window keeps drawing.
        runWithProgress(this, QStringLiteral("Save record"),
                        QStringLiteral("Saving the trigger record of %1 ...").arg(name), false,
                        [&](TaskProgress&) { result = camera->saveTriggerRecord(&why); });
        // Marked done even on failure, so live progress is no longer listed and noteUntriggered
        // adds no line for it.
        if (!triggerDone_.contains(name)) {
            triggerDone_.append(name);
        }
        if (!result) {
            failures.append(QStringLiteral("%1 : %2").arg(name, why));
            triggerReport_.append(QStringLiteral("%1 : not saved, %2").arg(name, why));
            continue;
        }
        saved.append(name);
        triggerReport_.append(savedLine(name, camera->recordFilePath(), *result));
    }
    // The flag is cleared before the display updates and reports, so a later call can save again.
    savingTriggerRecords_ = false;
    updateTriggerControls();
    // Only cameras whose save succeeded are passed to reportRecordLosses.
    reportRecordLosses(saved);
    if (!failures.isEmpty()) {
        prompts::warning(this, QStringLiteral("Save record"),
                         QStringLiteral("Failed to save the trigger record.\n\n%1")
                             .arg(failures.join(QLatin1Char('\n'))));
    }
}

// Adds a line for each named camera that has no trigger record and has no line yet, so each camera
// is reported at most once.
void RecordSetting::noteUntriggered(const QStringList& names) {
    for (const QString& name : names) {
        HvxCamera* camera = hvxCamera(name);
        if (triggerDone_.contains(name) || (camera != nullptr && camera->hasTriggerRecord())) {
            continue;
        }
        triggerDone_.append(name);
        triggerReport_.append(
            QStringLiteral("%1 : stopped before a trigger, nothing was saved").arg(name));
    }
    updateTriggerControls();
}

void RecordSetting::saveUnsavedRecords(const QStringList& names) {
    // An empty list saves the trigger records of all camera names, while saveMemoryRecords
    // receives the list as given, empty or not.
    saveTriggerRecords(names.isEmpty() ? cameraNames() : names);
    saveMemoryRecords(names);
}
