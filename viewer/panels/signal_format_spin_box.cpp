/*
 * Sets up the timing spin box for one signal format and forwards each committed value, with that
 * format, through sendSignalValue. The valueChanged connection is kept as a handle so
 * setValueSilently can cut it, set the value and reconnect.
 */
#include "signal_format_spin_box.h"

namespace {

// Widths of zero would switch the signal off; delays may be zero.
double minimumOf(SignalFormat format) {
    return format == TrigOutWidth || format == SyncOutWidth ? 0.1 : 0.0;
}

}  // namespace

SignalFormatSpinBox::SignalFormatSpinBox(SignalFormat format, QWidget* parent)
    : QDoubleSpinBox(parent), format_(format) {
    setGroupSeparatorShown(true);
    setKeyboardTracking(false);
    setSingleStep(0.1);
    setDecimals(1);
    setRange(minimumOf(format), 1000000.0);
    connectValueChanged();
}

void SignalFormatSpinBox::connectValueChanged() {
    valueConnection_ = connect(this, &QDoubleSpinBox::valueChanged, this,
                               &SignalFormatSpinBox::signalValueChanged);
}

void SignalFormatSpinBox::setValueSilently(double value) {
    // Only this stored connection is cut, so other receivers of valueChanged still get the value.
    disconnect(valueConnection_);
    setValue(value);
    connectValueChanged();
}

void SignalFormatSpinBox::signalValueChanged(double value) {
    emit sendSignalValue(format_, value);
}
