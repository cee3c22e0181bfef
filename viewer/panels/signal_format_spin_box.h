#pragma once
// A spin box for one signal delay or width in microseconds. It sends its
// value with its kind when the user sets it (Enter, focus loss or a step),
// and shows a value read from the device without sending it back.
//
// Threads: the GUI thread only.

#include <QDoubleSpinBox>
#include <QMetaObject>

#include "viewer_types.h"

class SignalFormatSpinBox : public QDoubleSpinBox {
    Q_OBJECT

  public:
    explicit SignalFormatSpinBox(SignalFormat format, QWidget* parent = nullptr);

    SignalFormat format() const { return format_; }
    // Shows a value without emitting sendSignalValue.
    void setValueSilently(double value);

  signals:
    void sendSignalValue(SignalFormat format, double value);

  public slots:
    void signalValueChanged(double value);

  private:
    void connectValueChanged();

    const SignalFormat format_;
    QMetaObject::Connection valueConnection_;
};
