#pragma once
// The I/O panel: the current device's clock, its two general inputs and two
// general outputs, the sync-in mode, eight signal delays and widths and the
// sync-out multiplier. Every control writes straight to the device and then
// re-reads it, so the panel shows what the device accepted. The clock is
// re-read once a second while the dock is visible.
//
// Threads: the GUI thread only.

#include <QList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "viewer_types.h"

class IDevice;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class SignalFormatSpinBox;

class IOSetting : public QWidget {
    Q_OBJECT

  public:
    // The device the panel works on; the registry's current device unless
    // given.
    using DeviceSource = std::function<IDevice*()>;
    explicit IOSetting(QWidget* parent = nullptr, DeviceSource deviceSource = {});

    void refreshSignals();
    void refreshSignalTimings();
    void refreshCameraTime();
    // The three refreshes, when the current device changed.
    void refreshAll();

    // "Camera time: 2026-01-02 03:04:05.678" (local time) of a frame's time
    // stamp in ms since the epoch, "Camera time: —" without one.
    static QString frameTimeText(std::optional<std::int64_t> epochMs);

    bool isClockRunning() const { return clockTimer_.isActive(); }

  public slots:
    void setSettingsEnabled(bool enabled);
    void visibilityChanged(bool visible);
    void setDataTimePressed();
    void generalInChanged(int index);
    void generalOutChanged(int index);
    void syncInModeChanged(int index);
    void signalFormatChanged(SignalFormat format, double value);
    void syncOutTimesChanged(int index);

  private:
    IDevice* currentDevice();
    // Refills a general signal combo with the supported codes and selects
    // the current one, adding it on top when it is not supported.
    void fillSignalCombo(QComboBox* combo, const QList<int>& supported, int current);

    const DeviceSource deviceSource_;
    QTimer clockTimer_;

    QLabel* cameraTimeLabel_ = nullptr;
    // The clock as the newest streamed frame stamps it, to check "Set" by.
    QLabel* frameTimeLabel_ = nullptr;
    QDateTimeEdit* dateTimeEdit_ = nullptr;
    QPushButton* setButton_ = nullptr;
    QList<QComboBox*> generalInCombos_;
    QList<QComboBox*> generalOutCombos_;
    QComboBox* syncInCombo_ = nullptr;
    std::array<SignalFormatSpinBox*, kSignalFormatCount> timingBoxes_{};
    QComboBox* syncOutTimesCombo_ = nullptr;
};
