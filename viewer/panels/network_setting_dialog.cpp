/*
 * Builds a dialog of three four-octet address editors from a detected camera's network record,
 * checks the typed addresses and writes the changed ones to the camera one at a time.
 * applyNetworkSetting reads the editors through fields, refuses bad or unchanged input with a
 * prompt, then hands the writes to the runner. Each writeNetworkField sends the whole working
 * setting through the writer and keeps the camera's reply in lastWritten_. The per-press state in
 * working_, lastWritten_, writtenNames_ and errorText_ is reset at the start of every press, and
 * the record is changed only when at least one write succeeded.
 */
#include "network_setting_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "HVXLIB.h"
#include "user_prompts.h"

QWidget* createAddressEditor(QWidget* parent, std::uint32_t address) {
    auto* editor = new QWidget(parent);
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The line edits are created as direct children of editor, so fields() can find them with
    // FindDirectChildrenOnly; the "." labels between them are not line edits and are skipped by
    // that search.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            layout->addWidget(new QLabel(QStringLiteral("."), editor));
        }
        auto* field = new QLineEdit(QString::number(address >> (24 - 8 * i) & 0xFF), editor);
        // The validator limits typing to 0–255 but can still leave a field empty, so
        // readAddressEditor checks every field again.
        field->setValidator(new QIntValidator(0, 255, field));
        field->setMaximumWidth(45);
        layout->addWidget(field);
    }
    return editor;
}

std::optional<std::uint32_t> readAddressEditor(const QList<QLineEdit*>& fields) {
    // Any count other than four is refused, so an editor with a lost or extra line edit is never
    // misread.
    if (fields.size() != 4) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    for (QLineEdit* field : fields) {
        bool ok = false;
        const uint value = field->text().trimmed().toUInt(&ok);
        if (!ok || value > 255) {
            return std::nullopt;
        }
        // Octets are shifted in left to right, so fields 10, 0, 0, 1 build 0x0A000001; a blank,
        // non-numeric or over-255 field empties the whole result.
        address = address << 8 | value;
    }
    return address;
}

QString formatMacAddress(const std::uint8_t mac[6]) {
    QStringList bytes;
    for (int i = 0; i < 6; ++i) {
        // Each byte becomes two hex digits padded with '0', and the joined text is upper-cased at
        // the end, so 0x0a prints as "0A".
        bytes.append(QStringLiteral("%1").arg(mac[i], 2, 16, QLatin1Char('0')));
    }
    return bytes.join(QLatin1Char(':')).toUpper();
}

// The checks run in a fixed order (first octet, mask shape, host part, gateway), and only the
// first failing check's message is returned.
QString networkSettingProblem(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway) {
    const std::uint32_t first = address >> 24;
    if (first == 0 || first == 127 || first >= 224) {
        return QStringLiteral(
            "The IP address is invalid.\n0.x.x.x, 127.x.x.x and 224.0.0.0 or "
            "higher cannot be used.");
    }
    const std::uint32_t inverse = ~mask;
    if (mask == 0 || (inverse & (inverse + 1)) != 0) {
        return QStringLiteral("The subnet mask is invalid.\nEnter a mask such as 255.255.255.0.");
    }
    // /31 and /32 have no network or broadcast address.
    if (inverse > 1) {
        // With a /24 mask the inverse is 255, so a host part of 0 (x.x.x.0) or 255 (x.x.x.255) is
        // refused.
        const std::uint32_t host = address & inverse;
        if (host == 0 || host == inverse) {
            return QStringLiteral(
                "The IP address is the network or broadcast address of the "
                "subnet.");
        }
    }
    if (gateway != 0 && ((gateway & mask) != (address & mask) || gateway == address)) {
        return QStringLiteral(
            "The default gateway must be in the same subnet as the IP "
            "address\n(or 0.0.0.0 for no gateway).");
    }
    // An empty string means every check passed; the caller tests isEmpty.
    return {};
}

// When no writer is passed, the library's forced network-setting call is used; a writer that is
// given replaces it for every write.
NetworkSettingDialog::NetworkSettingDialog(DetectedDevice& record, SuspendedRunner runner,
                                           QWidget* parent, NetworkSettingWriter writer)
    : QDialog(parent),
      record_(record),
      runner_(std::move(runner)),
      writer_(writer ? std::move(writer) : NetworkSettingWriter(HVX_ForceSetNetworkSetting)) {
    setWindowTitle(QStringLiteral("Network setting"));
    auto* grid = new QGridLayout(this);
    // The editors are built in Field order (Address, Mask, Gateway), so editors_[Address] and the
    // others line up with fields().
    const std::uint32_t values[] = {record.network.ipAddress, record.network.subnetMask,
                                    record.network.defaultGateway};
    const char* labels[] = {"IP Address", "Subnet Mask", "Default Gateway"};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(QString::fromLatin1(labels[row]), this), row, 0);
        editors_[row] = createAddressEditor(this, values[row]);
        grid->addWidget(editors_[row], row, 1);
    }
    grid->addWidget(new QLabel(QStringLiteral("MAC Address"), this), 3, 0);
    grid->addWidget(new QLabel(formatMacAddress(record.network.macAddress), this), 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Device Code"), this), 4, 0);
    grid->addWidget(new QLabel(QString::number(record.network.modelCode), this), 4, 1);
    temporary_ = new QCheckBox(QStringLiteral("for temporary"), this);
    temporary_->setToolTip(
        QStringLiteral("Checked : apply the setting temporarily (lost when the camera "
                       "restarts)\nUnchecked : store the setting in the camera"));
    grid->addWidget(temporary_, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* write = new QPushButton(QStringLiteral("write"), this);
    auto* cancel = new QPushButton(QStringLiteral("cancel"), this);
    buttons->addWidget(write);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 6, 0, 1, 2);
    connect(write, &QPushButton::clicked, this, &NetworkSettingDialog::applyNetworkSetting);
    // Only cancel rejects directly; write goes through applyNetworkSetting, which accepts only
    // once something was written.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QList<QLineEdit*> NetworkSettingDialog::fields(Field field) const {
    return editors_[field]->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
}

void NetworkSettingDialog::applyNetworkSetting() {
    const auto address = readAddressEditor(fields(Address));
    const auto mask = readAddressEditor(fields(Mask));
    const auto gateway = readAddressEditor(fields(Gateway));
    // All three editors are parsed before any check, and one message covers any field that could
    // not be read.
    if (!address || !mask || !gateway) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Enter four numbers from 0 to 255 in every field."));
        return;
    }
    // The address rules are checked before the no-change test, so an unchanged but invalid setting
    // still warns.
    const QString problem = networkSettingProblem(*address, *mask, *gateway);
    if (!problem.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"), problem);
        return;
    }
    // Each field is compared with the record, so only fields that changed are written.
    const bool maskChanged = *mask != record_.network.subnetMask;
    const bool gatewayChanged = *gateway != record_.network.defaultGateway;
    const bool addressChanged = *address != record_.network.ipAddress;
    if (!maskChanged && !gatewayChanged && !addressChanged) {
        prompts::information(this, QStringLiteral("Information"),
                             QStringLiteral("The network setting is not changed."));
        return;
    }

    const bool temporary = temporary_->isChecked();
    // working_ starts from the record and gains one changed field per write, so each write also
    // carries the earlier changes. lastWritten_ starts from the record too, so it holds no reply
    // from an earlier press.
    working_ = record_.network;
    lastWritten_ = record_.network;
    writtenNames_.clear();
    errorText_.clear();
    // The mask, gateway, address order is kept, and the first failing write returns from the
    // lambda and skips the rest. When the runner returns false, the dialog returns with no prompt
    // and stays open.
    const bool ran = runner_([&] {
        if (maskChanged) {
            working_.subnetMask = *mask;
            if (!writeNetworkField(QStringLiteral("Subnet Mask"))) {
                return;
            }
        }
        if (gatewayChanged) {
            working_.defaultGateway = *gateway;
            if (!writeNetworkField(QStringLiteral("Default Gateway"))) {
                return;
            }
        }
        if (addressChanged) {
            working_.ipAddress = *address;
            writeNetworkField(QStringLiteral("IP Address"));
        }
    });
    if (!ran) {
        return;
    }
    // The record takes the camera's last reply only when a write succeeded, so a failure on the
    // first field leaves it unchanged.
    if (!writtenNames_.isEmpty()) {
        record_.network = lastWritten_;
    }
    if (errorText_.isEmpty()) {
        prompts::information(
            this, QStringLiteral("Information"),
            temporary ? QStringLiteral("Network setting updated.\nThis setting is temporary and "
                                       "is lost when the camera restarts.")
                      : QStringLiteral("Network setting updated and stored in the camera."));
        accept();
        return;
    }
    // The warning names the failing field with its status and lists the fields already written, or
    // "(none)".
    prompts::warning(
        this, QStringLiteral("Warning"),
        QStringLiteral("Failed to write %1.\n\nAlready written: %2\n\nCheck the current setting "
                       "with Detect before retrying.")
            .arg(errorText_, writtenNames_.isEmpty() ? QStringLiteral("(none)")
                                                     : writtenNames_.join(QStringLiteral(", "))));
    // After a partial write the camera has already changed, so the dialog closes as accepted; with
    // nothing written it stays open for another try.
    if (!writtenNames_.isEmpty()) {
        accept();
    }
}

bool NetworkSettingDialog::writeNetworkField(const QString& fieldName) {
    HVX_NETWORK_INFO result{};
    const std::uint32_t status =
        writer_(record_.adapterAddress, &working_, temporary_->isChecked() ? 1u : 0u, &result);
    if (status != 0) {
        // A nonzero status is kept as, e.g., "Subnet Mask (error 5)", and the false return stops
        // the sequence.
        errorText_ = QStringLiteral("%1 (error %2)").arg(fieldName).arg(status);
        return false;
    }
    // The camera's reply, not working_, is what later replaces the record's setting.
    lastWritten_ = result;
    writtenNames_.append(fieldName);
    return true;
}

bool runNetworkSettingDialog(QWidget* parent, DetectedDevice& record,
                             const SuspendedRunner& runner) {
    if (!record.isNetwork) {
        return false;
    }
    // The dialog lives on the stack and runs modally, so record is borrowed only while exec runs.
    NetworkSettingDialog dialog(record, runner, parent);
    return dialog.exec() == QDialog::Accepted;
}
