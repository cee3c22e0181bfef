// The record panel's recording: streaming on and off, the record path and
// mode, starting and stopping the record of every streaming camera, saving
// memory records, and the question before cameras close. Trigger records'
// own parts are in record_setting_trigger.cpp.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <mutex>

#include "background_task.h"
#include "background_work.h"
#include "device_controller.h"
#include "hvx_camera.h"
#include "ram_budget.h"
#include "record_budget.h"
#include "record_setting.h"
#include "user_prompts.h"

namespace {

// Each call builds a fresh QSettings on the same organization and application scope, so a value
// written through one call is read back through any later call.
QSettings viewerSettings() {
    return QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
}

// The suffix test ignores letter case: "run.MDAT" is returned as it is, while "run" and "run.dat"
// become "run.mdat" and "run.dat.mdat".
QString withMdatSuffix(const QString& path) {
    if (path.endsWith(QStringLiteral(".mdat"), Qt::CaseInsensitive)) {
        return path;
    }
    return path + QStringLiteral(".mdat");
}

// Shows the wait cursor for its lifetime.
class WaitCursor {
  public:
    // The override cursor is restored in the destructor, so any return from the enclosing scope
    // restores it; copying is deleted so that one push is never popped twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Turning streaming off first ends every running record if this device is among the recording
// cameras, then finishes streaming, then saves memory and trigger records unless other cameras
// still record. The switch is read again 100 ms later; the context object drops that call if the
// panel is gone by then.
void RecordSetting::streamingChanged(int state) {
    qDebug() << "streamingChanged: " << state;
    IDevice* device = currentDevice();
    if (device == nullptr) {
        return;
    }
    if (state == Qt::Checked) {
        qDebug() << "startStreaming";
        {
            // The device lock is held only around the start call and is released before any widget
            // is touched.
            std::lock_guard lock(device->deviceLock());
            device->startStreaming();
        }
        streamingToggle_->setText(QStringLiteral("On"));
    } else {
        qDebug() << "finishStreaming";
        // stopRecordingAll ends the records of all recording cameras, not only this device's, and
        // it runs before finishStreaming.
        if (panelState_ == RecordState::Recording && recordingCameras_.contains(device->name())) {
            stopRecordingAll();
        }
        {
            std::lock_guard lock(device->deviceLock());
            device->finishStreaming();
        }
        streamingToggle_->setText(QStringLiteral("Off"));
        // After stopRecordingAll the state is Stopped, so the save is skipped only when the device
        // was not recording while other cameras were.
        if (panelState_ != RecordState::Recording) {
            saveUnsavedRecords({});
        }
    }
    updateEnabledState();
    QTimer::singleShot(100, this, [this] { refreshStreamingSwitch(); });
}

void RecordSetting::recordModeChanged(int index) {
    // The mode comes from the item's data, not its index, and is stored under Recording/mode.
    // Memory and trigger records draw on RAM, so the frames range is computed again.
    // applyRecordSettings is called without startRecords, so it hands over settings but starts
    // nothing.
    recordMode_ = RecordMode(recordModeCombo_->itemData(index).toInt());
    viewerSettings().setValue(QStringLiteral("Recording/mode"), int(recordMode_));
    updateRecordFramesRange();
    applyRecordSettings();
    updateRecordControls();
}

// The dialog starts at the shown path, or at the last directory used when no path is set. An empty
// answer means the dialog was cancelled, and nothing changes.
void RecordSetting::selectRecordFilePath() {
    QString start = recordPath_;
    if (start.isEmpty()) {
        start = viewerSettings().value(QStringLiteral("Recording/lastDirectory")).toString();
    }
    const QString chosen = prompts::saveFileName(this, QStringLiteral("Select record file"), start,
                                                 QStringLiteral("Media data (*.mdat)"));
    if (chosen.isEmpty()) {
        return;
    }
    recordPath_ = withMdatSuffix(chosen);
    // The path is kept per camera only when a current camera is named; without one it exists only
    // as the shown path.
    if (!currentCameraName_.isEmpty()) {
        recordPathByCamera_[currentCameraName_] = recordPath_;
    }
    viewerSettings().setValue(QStringLiteral("Recording/lastDirectory"),
                              QFileInfo(recordPath_).absolutePath());
    updateRecordFramesRange();
    applyRecordSettings();
    updateRecordControls();
}

// A camera is left out of the result when it has no device, no record path, a zero frame size, or
// a volume that is invalid or not ready. startRecording treats such a missing entry as no space. A
// negative free count is clamped to zero. The volume root is passed along with the free bytes so
// that cameras on one volume can be weighed against the same space.
std::map<QString, std::uint64_t> RecordSetting::computeRecordFrames(const QStringList& names) {
    std::vector<RecordTarget> targets;
    for (const QString& name : names) {
        IDevice* device = controller_.device(name);
        const QString path = recordPathOf(name);
        if (device == nullptr || path.isEmpty()) {
            continue;
        }
        const std::uint32_t frameSize = device->rawFrameSize();
        const QStorageInfo volume(QFileInfo(path).absolutePath());
        if (frameSize == 0 || !volume.isValid() || !volume.isReady()) {
            continue;
        }
        targets.push_back(
            {name, frameSize, volume.rootPath(),
             static_cast<std::uint64_t>(std::max<qint64>(0, volume.bytesAvailable()))});
    }
    // A trigger record's ring is in RAM, as a memory record's.
    return shareRecordFrames(targets, recordMode_ != RecordMode::Streaming,
                             availablePhysicalMemory());
}

// When no record runs, a click starts one only if the current device is streaming; otherwise it
// does nothing. When a record runs, it ends every record, reports errors, and then either notes
// untriggered cameras (trigger mode) or reports lost frames. Last, it saves the memory and trigger
// records of all cameras.
void RecordSetting::recordButtonClicked() {
    if (panelState_ != RecordState::Recording) {
        IDevice* device = currentDevice();
        if (device != nullptr && device->isStreaming()) {
            startRecording();
        }
        return;
    }
    const QStringList stopped = endRecords();
    reportRecordErrors();
    if (recordMode_ == RecordMode::Trigger) {
        // Its counts are known once the window is written.
        noteUntriggered(stopped);
    } else {
        reportRecordLosses(stopped);
    }
    saveUnsavedRecords({});
    updateRecordControls();
    updateEnabledState();
}

// Example: with Record Frames 1000 and a camera able to hold 600, that camera is granted 600 and
// listed as "A : 600 frames" in the question. In trigger mode, 300 before plus 200 after gives a
// wanted 500, and a grant of 400 refuses the start outright.
void RecordSetting::startRecording() {
    if (recordPath_.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Please select record file path."));
        return;
    }
    const bool trigger = recordMode_ == RecordMode::Trigger;
    // The frames spin box applies only outside trigger mode; a trigger record's size comes from
    // the pre and post spin boxes.
    if (!trigger && framesSpinBox_->value() == 0) {
        updateRecordFramesRange();
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Record Frames is 0.\nCheck the record path or free up "
                                        "disk space / RAM."));
        return;
    }
    QStringList withPath;
    QStringList withoutPath;
    // Only streaming cameras with the Recording feature take part. They are split by whether a
    // record path is set, and the question about path-less cameras defaults to Cancel.
    for (const QString& name : cameraNames()) {
        IDevice* camera = controller_.device(name);
        if (camera == nullptr || !camera->hasFeature(DeviceFeature::Recording) ||
            !camera->isStreaming()) {
            continue;
        }
        (recordPathOf(name).isEmpty() ? withoutPath : withPath).append(name);
    }
    if (!withoutPath.isEmpty()) {
        const auto answer = prompts::question(
            this, QStringLiteral("Record"),
            QStringLiteral("The following streaming camera(s) have no record path and will not "
                           "be recorded.\n%1\n\nStart recording anyway?")
                .arg(withoutPath.join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) {
            return;
        }
    }

    // A trigger record needs its whole window: the frames before the
    // trigger and those from it on.
    const std::uint64_t wanted = trigger
                                     ? static_cast<std::uint64_t>(triggerPreSpinBox_->value()) +
                                           static_cast<std::uint64_t>(triggerPostSpinBox_->value())
                                     : static_cast<std::uint64_t>(framesSpinBox_->value());
    const std::map<QString, std::uint64_t> available = computeRecordFrames(withPath);
    std::map<QString, std::uint64_t> granted;
    QStringList reduced;
    QStringList withoutSpace;
    for (const QString& name : withPath) {
        const auto found = available.find(name);
        // A camera missing from the map counts as having no space, and one such camera stops the
        // whole start.
        if (found == available.end() || found->second == 0) {
            withoutSpace.append(name);
            continue;
        }
        granted[name] = std::min(wanted, found->second);
        if (granted[name] < wanted) {
            reduced.append(QStringLiteral("%1 : %2 frames").arg(name).arg(granted[name]));
        }
    }
    if (!withoutSpace.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Not enough free space for one frame on the following "
                                        "camera(s).\n%1\n\nCheck the record path or free up "
                                        "disk space / RAM.")
                             .arg(withoutSpace.join(QLatin1Char('\n'))));
        return;
    }
    // A trigger window is never cut short: any reduction refuses the start. So trigger mode never
    // reaches the reduction question below, which mentions RAM only for memory mode.
    if (trigger && !reduced.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("The trigger window of %1 frames does not fit the free "
                                        "space of the disk and RAM. The following camera(s) "
                                        "can hold:\n%2\n\nReduce the frames before or after "
                                        "the trigger.")
                             .arg(wanted)
                             .arg(reduced.join(QLatin1Char('\n'))));
        return;
    }
    if (!reduced.isEmpty()) {
        const auto answer = prompts::question(
            this, QStringLiteral("Record"),
            QStringLiteral("The cameras share the free space of the disk%1, so Record Frames is "
                           "reduced as follows.\n%2\n\nStart recording?")
                .arg(recordMode_ == RecordMode::Memory ? QStringLiteral(" and RAM") : QString(),
                     reduced.join(QLatin1Char('\n'))),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer != QMessageBox::Yes) {
            return;
        }
    }

    // The state and grants are set before applyRecordSettings(true) because that call reads
    // panelState_, recordingCameras_ and recordFramesByCamera_ to choose which cameras to start
    // and what limit each gets.
    panelState_ = RecordState::Recording;
    recordingCameras_ = withPath;
    recordFramesByCamera_ = granted;
    triggerReport_.clear();
    triggerDone_.clear();
    {
        // The wait cursor is shown only while cameras are started or armed.
        const WaitCursor wait;
        applyRecordSettings(true);
    }
    // In memory and trigger modes, a camera that is neither recording nor holding a whole trigger
    // window is reported as a ring buffer that failed to allocate, and every record is stopped
    // again.
    if (recordMode_ != RecordMode::Streaming) {
        QStringList failed;
        for (const QString& name : recordingCameras_) {
            HvxCamera* camera = hvxCamera(name);
            // A trigger window can be whole already when the first frames fired it.
            if (camera == nullptr || (!camera->isRecording() && !camera->hasTriggerRecord())) {
                failed.append(name);
            }
        }
        if (!failed.isEmpty()) {
            stopRecordingAll();
            updateRecordControls();
            updateEnabledState();
            prompts::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Failed to allocate the ring buffer for %1.\nReduce "
                                            "%2 or free up RAM.")
                                 .arg(failed.join(QStringLiteral(", ")),
                                      trigger ? QStringLiteral("the frames before or after the "
                                                               "trigger")
                                              : QStringLiteral("Record Frames")));
            return;
        }
    }
    // The watch timer starts only after all cameras started, so it never sees a half-started
    // record.
    autoStopTimer_.start();
    updateRecordControls();
    updateEnabledState();
}

// Every HVX camera gets the path, mode, trigger window and frames limit. The limit is the granted
// count when one exists, or else the spin box value. A recording camera is left untouched unless
// startRecords is set. Each other camera gets Stopped when the panel is Stopped, and Idle
// otherwise.
void RecordSetting::applyRecordSettings(bool startRecords) {
    const bool trigger = recordMode_ == RecordMode::Trigger;
    QList<HvxCamera*> arming;
    for (const QString& name : cameraNames()) {
        HvxCamera* camera = hvxCamera(name);
        if (camera == nullptr) {
            continue;
        }
        camera->setRecordPath(recordPathOf(name));
        camera->setRecordMode(recordMode_);
        camera->setTriggerWindow(static_cast<std::uint64_t>(triggerPreSpinBox_->value()),
                                 static_cast<std::uint64_t>(triggerPostSpinBox_->value()));
        const auto granted = recordFramesByCamera_.find(name);
        camera->setRecordFramesLimit(granted != recordFramesByCamera_.end()
                                         ? granted->second
                                         : static_cast<std::uint64_t>(framesSpinBox_->value()));
        // Example: after a record ends the panel is Stopped, so every camera outside
        // recordingCameras_ is set to Stopped; before any record they are set to Idle.
        RecordState state = RecordState::Idle;
        if (panelState_ == RecordState::Recording && recordingCameras_.contains(name)) {
            // Only RECORD starts a record. A camera that has reached its
            // frames by itself (before the 200 ms watch noticed) stays
            // stopped: asking again here would open a second file.
            if (!startRecords) {
                continue;
            }
            if (trigger) {
                arming.append(camera);  // below, together
                continue;
            }
            state = RecordState::Recording;
        } else if (panelState_ == RecordState::Stopped) {
            state = RecordState::Stopped;
        }
        camera->setRecordState(state);
    }
    if (!arming.isEmpty()) {
        // The trigger cameras are armed in one call so that a single trigger fires them all.
        HvxCamera::armTriggerRecords(arming);
    }
}

// Unlike the RECORD button path, this reports no errors or losses and saves nothing; it only
// notes, in trigger mode, the cameras that stopped without a trigger.
void RecordSetting::stopRecordingAll() {
    const QStringList stopped = endRecords();
    if (recordMode_ == RecordMode::Trigger) {
        noteUntriggered(stopped);
    }
}

// The cameras are collected before the lists are cleared. Clearing first means a watch tick during
// the wait sees a non-Recording panel and stops its timer instead of acting on a record that is
// ending. The lambda captures stopping by reference, which holds because the call waits for the
// work to finish.
QStringList RecordSetting::endRecords() {
    const QStringList stopped = recordingCameras_;
    QList<HvxCamera*> stopping;
    for (const QString& name : recordingCameras_) {
        if (HvxCamera* camera = hvxCamera(name)) {
            stopping.append(camera);
        }
    }
    // Before the wait below, whose event loop runs the timers.
    panelState_ = RecordState::Stopped;
    recordingCameras_.clear();
    recordFramesByCamera_.clear();
    autoStopTimer_.stop();
    // Ending a record writes what its queue still holds and the final
    // header: disk work, kept off the GUI thread.
    background::run([&] {
        for (HvxCamera* camera : stopping) {
            camera->setRecordState(RecordState::Stopped);
        }
    });
    // With the state now Stopped, this hands Stopped to every HVX camera, including those that
    // were never recording.
    applyRecordSettings();
    return stopped;
}

// Runs on the watch timer. In trigger mode it returns while a save is running, because that save's
// event loop runs this timer. Cameras whose window is whole are saved while the others go on, and
// the save may end the record, which is checked next.
void RecordSetting::checkAutoStopRecording() {
    if (panelState_ != RecordState::Recording) {
        autoStopTimer_.stop();
        return;
    }
    const bool trigger = recordMode_ == RecordMode::Trigger;
    if (trigger) {
        if (savingTriggerRecords_) {
            return;
        }
        // A whole window is saved at once; the other cameras go on.
        QStringList complete;
        for (const QString& name : recordingCameras_) {
            HvxCamera* camera = hvxCamera(name);
            if (camera != nullptr && !camera->isRecording() && camera->hasTriggerRecord()) {
                complete.append(name);
            }
        }
        if (!complete.isEmpty()) {
            saveTriggerRecords(complete);
        }
        if (panelState_ != RecordState::Recording) {
            return;
        }
        updateTriggerControls();
    }
    // Any camera still recording, whether in recordingCameras_ or not, keeps the record running.
    for (const QString& name : cameraNames()) {
        IDevice* camera = controller_.device(name);
        if (camera != nullptr && camera->isRecording()) {
            return;
        }
    }
    // Every camera has already stopped by itself, so the state is cleared here without telling any
    // camera to stop, unlike endRecords.
    const QStringList stopped = recordingCameras_;
    panelState_ = RecordState::Stopped;
    recordingCameras_.clear();
    recordFramesByCamera_.clear();
    autoStopTimer_.stop();
    updateRecordControls();
    updateEnabledState();
    reportRecordErrors();
    if (trigger) {
        noteUntriggered(stopped);
    } else {
        reportRecordLosses(stopped);
    }
}

// Errors of all cameras go into one warning, one "name : error" line each. No dialog appears when
// every error is empty.
void RecordSetting::reportRecordErrors() {
    QStringList lines;
    for (const QString& name : cameraNames()) {
        IDevice* camera = controller_.device(name);
        if (camera == nullptr) {
            continue;
        }
        const QString error = camera->takeRecordError();
        if (!error.isEmpty()) {
            lines.append(QStringLiteral("%1 : %2").arg(name, error));
        }
    }
    if (!lines.isEmpty()) {
        prompts::warning(this, QStringLiteral("Record"),
                         QStringLiteral("Recording stopped because of an error.\n\n%1")
                             .arg(lines.join(QLatin1Char('\n'))));
    }
}

// An empty list means all cameras. Each camera is retried until its save succeeds, its record is
// discarded, or its record is gone. Choosing Retry and then cancelling the file dialog also
// discards the record. A new path is stored for the camera and, for the current camera, shown in
// the panel.
void RecordSetting::saveMemoryRecords(const QStringList& names) {
    const QStringList targets = names.isEmpty() ? cameraNames() : names;
    for (const QString& name : targets) {
        HvxCamera* camera = hvxCamera(name);
        if (camera == nullptr || !camera->hasMemoryRecord()) {
            continue;
        }
        for (;;) {
            QString error;
            if (saveMemoryRecordOf(camera, name, &error)) {
                break;
            }
            if (!camera->hasMemoryRecord()) {
                prompts::warning(
                    this, QStringLiteral("Save record"),
                    QStringLiteral("Failed to save the recorded frames of %1.\nError: %2")
                        .arg(name, error));
                break;
            }
            const auto answer = prompts::show(
                this, {QMessageBox::Warning, QStringLiteral("Save record"),
                       QStringLiteral("Failed to save the recorded frames of %1.\nError: "
                                      "%2\n\nSelect another file and retry? (Discard drops the "
                                      "recorded frames)")
                           .arg(name, error),
                       QMessageBox::Retry | QMessageBox::Discard, QMessageBox::Retry});
            const QString chosen =
                answer == QMessageBox::Discard
                    ? QString()
                    : prompts::saveFileName(
                          this, QStringLiteral("Select record file for %1").arg(name),
                          recordPathOf(name), QStringLiteral("Media data (*.mdat)"));
            if (chosen.isEmpty()) {
                camera->discardMemoryRecord();
                break;
            }
            const QString path = withMdatSuffix(chosen);
            recordPathByCamera_[name] = path;
            camera->setRecordPath(path);
            if (name == currentCameraName_) {
                recordPath_ = path;
                updateRecordControls();
            }
        }
    }
}

// A record with zero frames counts as saved with no work. The progress callback returns false once
// cancel is requested, which stops the write. Example: cancelling 1000 frames after 400 are
// written still returns true and asks about the 600 left. No is the default and keeps them, and
// the caller's retry loop ends either way.
bool RecordSetting::saveMemoryRecordOf(HvxCamera* camera, const QString& name, QString* error) {
    const std::uint64_t frames = camera->memoryRecordFrames();
    if (frames == 0) {
        return true;
    }
    bool saved = false;
    QString why;
    // The frames are written off the GUI thread; the window keeps drawing.
    runWithProgress(this, QStringLiteral("Save record"),
                    QStringLiteral("Saving recorded frames of %1 ...").arg(name), true,
                    [&](TaskProgress& progress) {
                        progress.total = frames;
                        saved = camera->saveMemoryRecord(
                            [&progress](std::uint64_t done, std::uint64_t total) {
                                progress.total = total;
                                progress.done = done;
                                return !progress.cancelRequested;
                            },
                            &why);
                    });
    if (!saved) {
        // The caller may pass a null error pointer.
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    // A cancelled save keeps the frames it did not write: dropping them is the user's call.
    const std::uint64_t unsaved = camera->memoryRecordFrames();
    if (unsaved > 0) {
        const auto answer = prompts::question(
            this, QStringLiteral("Save record"),
            QStringLiteral("The save of %1 was cancelled. %2 recorded frame(s) are not saved "
                           "yet.\n\nDiscard them?\n(No keeps them in memory to be saved later)")
                .arg(name)
                .arg(unsaved),
            QMessageBox::Discard | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Discard) {
            camera->discardMemoryRecord();
        }
    }
    return true;
}

// Only cameras with dropped or missing frames are listed, as in "A : 980 frame(s) recorded, 15
// dropped, 5 missing"; a clean record shows no dialog.
void RecordSetting::reportRecordLosses(const QStringList& names) {
    QStringList lines;
    for (const QString& name : names) {
        IDevice* camera = controller_.device(name);
        if (camera == nullptr) {
            continue;
        }
        const std::uint64_t dropped = camera->recordDroppedFrames();
        const std::uint64_t missing = camera->recordMissingFrames();
        if (dropped > 0 || missing > 0) {
            lines.append(QStringLiteral("%1 : %2 frame(s) recorded, %3 dropped, %4 missing")
                             .arg(name)
                             .arg(camera->recordedFrames())
                             .arg(dropped)
                             .arg(missing));
        }
    }
    if (!lines.isEmpty()) {
        prompts::warning(this, QStringLiteral("Record"),
                         QStringLiteral("Recording stopped with frames lost.\n(dropped: the disk "
                                        "did not keep up; missing: never arrived)\n\n%1")
                             .arg(lines.join(QLatin1Char('\n'))));
    }
}

// A camera counts as unsaved when it holds a memory record, is memory recording, or holds a
// trigger record. When nothing is recording or unsaved, the answer is true without a dialog. The
// unsaved question defaults to Save, and the plain stop question defaults to Cancel.
bool RecordSetting::confirmStopForCameras(const QStringList& names) {
    QStringList recording;
    QStringList unsaved;
    for (const QString& name : names) {
        HvxCamera* camera = hvxCamera(name);
        if (camera == nullptr) {
            continue;
        }
        if (camera->isRecording()) {
            recording.append(name);
        }
        if (camera->hasMemoryRecord() || (camera->isRecording() && camera->isMemoryRecording()) ||
            camera->hasTriggerRecord()) {
            unsaved.append(name);
        }
    }
    if (recording.isEmpty() && unsaved.isEmpty()) {
        return true;
    }
    bool discard = false;
    if (!unsaved.isEmpty()) {
        const auto answer = prompts::show(
            this,
            {QMessageBox::Warning, QStringLiteral("Recording"),
             QStringLiteral("The following camera(s) have recorded frames that are not "
                            "saved yet.\n%1\n\nSave them before closing?\n(Discard drops "
                            "the recorded frames)")
                 .arg(unsaved.join(QLatin1Char('\n'))),
             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save});
        if (answer == QMessageBox::Cancel) {
            return false;
        }
        discard = answer == QMessageBox::Discard;
    } else {
        const auto answer = prompts::question(
            this, QStringLiteral("Recording"),
            QStringLiteral("Recording is in progress on the following camera(s).\n%1\n\nStop "
                           "recording and continue?")
                .arg(recording.join(QLatin1Char('\n'))),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) {
            return false;
        }
    }
    // This ends every running record, not only those of the named cameras.
    if (!recording.isEmpty()) {
        stopRecordingAll();
    }
    if (discard) {
        // Discard drops both the memory record and the trigger record of each unsaved camera.
        for (const QString& name : unsaved) {
            if (HvxCamera* camera = hvxCamera(name)) {
                camera->discardMemoryRecord();
                camera->discardTriggerRecord();
            }
        }
    }
    // After a stop the panel is Stopped, so the records of all cameras are saved. The panel is
    // still Recording only when none of the named cameras was recording while other cameras were;
    // then only the named cameras are saved, and nothing is saved when they were discarded.
    if (panelState_ != RecordState::Recording) {
        saveUnsavedRecords({});
    } else if (!discard) {
        saveUnsavedRecords(unsaved);
    }
    updateRecordControls();
    updateEnabledState();
    return true;
}
