#pragma once
// The record panel: the current device's identity and shooting conditions,
// live streaming, and recording of every streaming camera at once to disk,
// to RAM, or by trigger (a RAM ring each, armed together, one trigger firing
// them all), with the free space shared fairly between cameras; memory and
// trigger records are saved with progress, single frames captured and a
// network camera's IP address written.
//
// Threads: the GUI thread only, for every member and slot. The device
// registry must exist while the panel is used.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <map>

#include "idevice.h"
#include "viewer_types.h"

class DeviceController;
class HvxCamera;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

class RecordSetting : public QWidget {
    Q_OBJECT

  public:
    explicit RecordSetting(QWidget* parent = nullptr);
    ~RecordSetting() override;

    // Emits displayFpsChanged with the interval of the selected display rate.
    void emitInitialDisplayFps();
    // Asks about running records and unsaved memory records of the named
    // cameras before they close; false when the user cancels.
    bool confirmStopForCameras(const QStringList& names);

    // Frames the named cameras may record, as the next record would grant.
    std::map<QString, std::uint64_t> computeRecordFrames(const QStringList& names);

    RecordState panelState() const { return panelState_; }
    QStringList recordingCameras() const { return recordingCameras_; }
    std::map<QString, std::uint64_t> recordFramesByCamera() const { return recordFramesByCamera_; }
    QString recordPath() const { return recordPath_; }
    RecordMode recordMode() const { return recordMode_; }
    bool isMemoryMode() const { return recordMode_ == RecordMode::Memory; }
    bool isLivePaused() const { return livePaused_; }

    // Fires the armed trigger records of the recording cameras (the TRIGGER
    // button, the T key); false when none was armed.
    bool fireTrigger();

  signals:
    void displayFpsChanged(int intervalMs);
    void livePauseChanged(bool paused);
    void deviceRemoveRequested(DeviceType type, const QString& name);
    void settingsEditableChanged(bool editable);

  public slots:
    void ipAddressChanged();
    void frameRateChanged(int index);
    void resolutionChanged(int index);
    void shutterSpeedChanged(int index);
    void exposeTimeChanged();
    void quantizationChanged(int index);
    void ledStatusChanged(int state);
    void streamingChanged(int state);
    void recordModeChanged(int index);
    void selectRecordFilePath();
    void recordButtonClicked();
    void captureButtonClicked();
    void resetSeqNoClicked();
    void stopLiveClicked();
    void updateParameter();
    void checkAutoStopRecording();
    void displayFpsComboChanged(int index);

  private:
    void buildWidgets();
    IDevice* currentDevice();
    // The device of that name when it is a camera over HVXLIB.
    HvxCamera* hvxCamera(const QString& name);
    QStringList cameraNames();
    // The record path of a camera: the shown one for the current camera.
    QString recordPathOf(const QString& name) const;

    // Refreshes; record_setting_refresh.cpp.
    void refreshDeviceInformation();
    void refreshResolutions();
    void refreshFrameRates();
    void refreshShutterValues();
    void refreshExposeTimes();
    void refreshQuantization();
    void refreshLed();
    void refreshStreamingSwitch();
    void updateEnabledState();
    void updateRecordControls();
    void updateRecordFramesRange();

    // Recording; record_setting_record.cpp.
    void startRecording();
    void stopRecordingAll();
    // Ends every running record, the disk work off the GUI thread, and
    // answers the cameras that were recording.
    QStringList endRecords();
    // Hands the path, mode, limit and state to every camera; a record
    // starts only with startRecords (the RECORD button).
    void applyRecordSettings(bool startRecords = false);
    void reportRecordErrors();
    // Tells the user how many frames the cameras' records dropped or missed.
    void reportRecordLosses(const QStringList& names);
    void saveMemoryRecords(const QStringList& names);
    bool saveMemoryRecordOf(HvxCamera* camera, const QString& name, QString* error);
    // The memory and trigger records of the named cameras (all when none).
    void saveUnsavedRecords(const QStringList& names);

    // Trigger records; record_setting_trigger.cpp.
    void buildTriggerWidgets(QGridLayout* grid, int& row);
    // The windows of the named cameras that are whole or were stopped after
    // their trigger, each written off the GUI thread; the report says what
    // each kept.
    void saveTriggerRecords(const QStringList& names);
    // Says of the named cameras whose record stopped without a trigger that
    // nothing was saved.
    void noteUntriggered(const QStringList& names);
    void updateTriggerControls();
    void updateTriggerTimes();
    void storeTriggerWindow();

    DeviceController& controller_;

    // Record state.
    QString recordPath_;
    QString currentCameraName_;
    QMap<QString, QString> recordPathByCamera_;
    RecordState panelState_ = RecordState::Idle;
    QStringList recordingCameras_;
    std::map<QString, std::uint64_t> recordFramesByCamera_;
    RecordMode recordMode_ = RecordMode::Streaming;
    QTimer autoStopTimer_;
    // The trigger record's report, one line a camera, and the cameras it
    // is done with; both cleared when a record starts.
    QStringList triggerReport_;
    QStringList triggerDone_;
    // Set while trigger records are saved: the save's event loop runs the
    // watch timer, which must not start another save.
    bool savingTriggerRecords_ = false;
    int lastFrameRate_ = 0;
    bool livePaused_ = false;

    // Widgets, owned by the panel through Qt's parent tree.
    QLabel* cameraVersionLabel_ = nullptr;
    QLabel* hardwareVersionLabel_ = nullptr;
    QLineEdit* ipEdits_[4] = {};
    QPushButton* ipWriteButton_ = nullptr;
    QLabel* macAddressLabel_ = nullptr;
    QLabel* colorTypeLabel_ = nullptr;
    QLabel* serialNumberLabel_ = nullptr;
    QToolButton* sectionButton_ = nullptr;
    QWidget* section_ = nullptr;
    QComboBox* frameRateCombo_ = nullptr;
    QComboBox* shutterCombo_ = nullptr;
    QComboBox* resolutionCombo_ = nullptr;
    QLineEdit* exposeOnEdit_ = nullptr;
    QLineEdit* exposeOffEdit_ = nullptr;
    QComboBox* quantizationCombo_ = nullptr;
    QCheckBox* ledToggle_ = nullptr;
    QCheckBox* streamingToggle_ = nullptr;
    QComboBox* recordModeCombo_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QLabel* recordPathLabel_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    QLabel* framesTitleLabel_ = nullptr;
    QWidget* framesBox_ = nullptr;
    QSpinBox* framesSpinBox_ = nullptr;
    QLabel* framesMaximumLabel_ = nullptr;
    QWidget* triggerBox_ = nullptr;
    QSpinBox* triggerPreSpinBox_ = nullptr;
    QSpinBox* triggerPostSpinBox_ = nullptr;
    QLabel* triggerPreTimeLabel_ = nullptr;
    QLabel* triggerPostTimeLabel_ = nullptr;
    QPushButton* triggerButton_ = nullptr;
    QLabel* triggerStatusLabel_ = nullptr;
    QPushButton* captureButton_ = nullptr;
    QComboBox* displayFpsCombo_ = nullptr;
    QPushButton* resetSeqNoButton_ = nullptr;
    QPushButton* stopLiveButton_ = nullptr;
};
