#pragma once
// The "Playback control" panel: the position slider with the playback range
// (and a trigger record's trigger frame), the readout of the position beside
// it, "go to frame", the transport buttons (forward and reverse play), the
// playing speed and loop, the buttons that set the range's start and end at
// the slider, and "drop info", which exports a recorded file's drop report.
// Every command leaves as a PlaybackEvent for the active view; the panel
// reads everything it shows from the current device and keeps no device.
//
// Threads: GUI thread.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

#include "viewer_types.h"

class DeviceView;
class PlaybackSlider;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The time of a frame from the trigger frame, negative before it:
// "t = -4 ms", "t = 0 ms", "t = 500 µs" (µs below 1 ms). Empty without a
// frame rate.
QString triggerTimeText(std::int64_t framesFromTrigger, int frameRate);
// The readout beside the slider: "frame 120 / 300" (the frame's index of the
// file's frames), with ", t = ..." for a trigger record.
QString playbackReadoutText(std::uint32_t frame, std::uint32_t frames,
                            std::optional<std::uint64_t> triggerFrame, int frameRate);

class PlaybackControl : public QWidget {
    Q_OBJECT

  public:
    explicit PlaybackControl(QWidget* parent = nullptr);

    PlaybackSlider* slider() const { return slider_; }
    QLabel* readout() const { return readout_; }
    QPushButton* dropInfoButton() const { return dropInfo_; }
    // Opens the export dialog; null in a build without export.
    QPushButton* exportButton() const { return export_; }
    QComboBox* speedBox() const { return speed_; }
    QCheckBox* loopBox() const { return loop_; }
    QSpinBox* gotoFrameBox() const { return gotoFrame_; }
    // The chosen speed's divisor of real speed; 0 = one frame per refresh.
    int speedDivisor() const;

  signals:
    // The record lives only during the emission.
    void playbackEvent(PlaybackEvent* event);

  public slots:
    // Shows the current file's length, position and range; hides "drop info"
    // for anything that is not a recorded file.
    void updateControl();
    void currentViewUpdated(DeviceView* view);
    void exportDropInfo();
    void move(int frame);
    void play();
    void playReverse();
    void pause();
    void stepNext();
    void stepPrevious();
    void skipToEnd();
    void skipToStart();
    void setEnd();
    void setStart();

  private:
    QPushButton* addIconButton(const QString& icon, int iconSize, const QSize& maximumSize,
                               void (PlaybackControl::*command)());
    void send(int type, int value = 0);
    // The speed and loop go with every play, so that any view plays as shown.
    void sendPlaySettings();
    void gotoFrame();

    PlaybackSlider* slider_ = nullptr;
    QLabel* readout_ = nullptr;
    QPushButton* dropInfo_ = nullptr;
    QPushButton* export_ = nullptr;
    QComboBox* speed_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QSpinBox* gotoFrame_ = nullptr;
};
