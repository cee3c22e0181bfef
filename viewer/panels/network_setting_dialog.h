#pragma once
// The dialog that gives a detected network camera a new address, subnet
// mask and default gateway before it is connected. It checks the three
// addresses, then writes only what changed through HVXLIB's forced network
// setting, field by field (mask, gateway, address last, so the camera
// answers at its old address until then), and says exactly which fields were
// written when a write fails.
//
// Threads: the GUI thread only.

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "detected_device.h"

class QCheckBox;
class QLineEdit;

// HVX_ForceSetNetworkSetting's form: (adapter, setting, temporary, result)
// → status, 0 = success.
using NetworkSettingWriter =
    std::function<std::uint32_t(std::uint32_t adapterAddress, const HVX_NETWORK_INFO* setting,
                                std::uint32_t temporary, HVX_NETWORK_INFO* result)>;

// Four line edits for the octets of an IPv4 address, separated by ".".
QWidget* createAddressEditor(QWidget* parent, std::uint32_t address);
// The address of an editor's four fields; empty when a field is not a
// number from 0 to 255 (blanks around it are allowed).
std::optional<std::uint32_t> readAddressEditor(const QList<QLineEdit*>& fields);
// "AA:BB:CC:DD:EE:FF".
QString formatMacAddress(const std::uint8_t mac[6]);
// The warning that refuses the three addresses, empty when they may be written.
QString networkSettingProblem(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway);

class NetworkSettingDialog : public QDialog {
    Q_OBJECT

  public:
    // `record` must outlive the dialog; its network setting is replaced by
    // what the camera reported once a field was written.
    NetworkSettingDialog(DetectedDevice& record, SuspendedRunner runner, QWidget* parent = nullptr,
                         NetworkSettingWriter writer = {});

    enum Field { Address = 0, Mask = 1, Gateway = 2 };
    // The four fields of an address editor.
    QList<QLineEdit*> fields(Field field) const;
    QCheckBox* temporaryCheckBox() const { return temporary_; }

  public slots:
    // The "write" button.
    void applyNetworkSetting();

  private:
    bool writeNetworkField(const QString& fieldName);

    DetectedDevice& record_;
    const SuspendedRunner runner_;
    const NetworkSettingWriter writer_;

    std::array<QWidget*, 3> editors_{};
    QCheckBox* temporary_ = nullptr;

    // One press of "write".
    HVX_NETWORK_INFO working_{};
    HVX_NETWORK_INFO lastWritten_{};
    QStringList writtenNames_;
    QString errorText_;
};

// Runs the dialog modally for a network camera; true when it was accepted,
// which needs at least one written field. False at once for a USB camera.
bool runNetworkSettingDialog(QWidget* parent, DetectedDevice& record,
                             const SuspendedRunner& runner);
