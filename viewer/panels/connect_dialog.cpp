/*
 * Builds the camera search-and-connect dialog and carries out its actions. The radio buttons and
 * adapter combo set the options passed to HVX_DetectDevice2. Its results fill a tree whose
 * detected rows each point, through an index in their Qt::UserRole data, at a DetectedDevice in
 * devices_. Connecting and changing a network setting both read that list, so each search rebuilds
 * the rows and devices_ together to keep indexes in step. Searches and network lookups go through
 * runWithCamerasSuspended, the slow library calls run inside background::run so the window keeps
 * drawing, and the chosen adapter persists in the viewer's settings.
 */
#include "connect_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "HVXLIB.h"
#include "background_work.h"
#include "camera_search_suspension.h"
#include "device_controller.h"
#include "network_setting_dialog.h"
#include "user_prompts.h"

namespace {

// Column positions of the result tree; the check box and the Qt::UserRole index into devices_ both
// live on DeviceColumn.
enum Column { DeviceColumn = 0, TypeColumn = 1, AddressColumn = 2, StatusColumn = 3 };

// The adapter the last search was limited to, as an address; 0 = all.
const QString kAdapterKey = QStringLiteral("ConnectDialog/adapter");

// Each call opens the same settings store, so a value written by one dialog is read back by the
// next.
QSettings viewerSettings() {
    return QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
}

// An already-initialized library counts as success, so HVX_Initialize can be called before each
// use without tracking whether it ran before.
bool initialized(HVX_STATUS status) {
    return status == HVX_SUCCEEDED || status == HVX_ERROR_ALREADY_INITIALIZED;
}

// The adapters HVXLIB lists; empty on failure, which is logged.
QList<HVX_NETWORK_INFO> listAdapters() {
    // count goes in as the capacity of records and comes back as the number filled. It is clamped
    // below because it sizes the copy, so the copy stays within the array even if a negative or
    // too large count is returned.
    HVX_NETWORK_INFO records[HVX_MAX_DEVICE] = {};
    int count = HVX_MAX_DEVICE;
    if (const HVX_STATUS status = HVX_GetAdaptersInfoList(&count, records); status != 0) {
        qDebug() << "[FAIL] HVX_GetAdaptersInfoList : " << status;
        return {};
    }
    count = std::clamp(count, 0, HVX_MAX_DEVICE);
    return QList<HVX_NETWORK_INFO>(records, records + count);
}

// The address in a camera name "WN-2(a.b.c.d)"; 0 when it holds none.
std::uint32_t addressInName(const QString& name) {
    const int open = name.indexOf(QLatin1Char('('));
    const int close = open < 0 ? -1 : name.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0) {
        return 0;
    }
    const QStringList parts = name.mid(open + 1, close - open - 1).split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return 0;
    }
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        // Each part is masked to one octet, so "300" contributes 44, and a part that is not a
        // number reads as 0.
        address = address << 8 | (part.toUInt() & 0xFF);
    }
    return address;
}

}  // namespace

ConnectDialog::ConnectDialog(QWidget* parent)
    : QDialog(parent), controller_(*DeviceController::instance()) {
    setWindowTitle(QStringLiteral("Connect to Cam"));
    resize(700, 480);
    auto* layout = new QVBoxLayout(this);

    auto* target = new QGroupBox(QStringLiteral("Search target"), this);
    auto* targetRow = new QHBoxLayout(target);
    allDevices_ = new QRadioButton(QStringLiteral("All devices"), target);
    usbDevices_ = new QRadioButton(QStringLiteral("WQ1 (USB)"), target);
    networkDevices_ = new QRadioButton(QStringLiteral("WN-2 (Network)"), target);
    allDevices_->setObjectName(QStringLiteral("allDevices"));
    usbDevices_->setObjectName(QStringLiteral("usbDevices"));
    networkDevices_->setObjectName(QStringLiteral("networkDevices"));
    networkDevices_->setChecked(true);
    // The all-devices and USB targets are shown but disabled, so networkDevices_ is left as the
    // checked search target.
    for (QRadioButton* unsupported : {allDevices_, usbDevices_}) {
        unsupported->setEnabled(false);
        unsupported->setToolTip(QStringLiteral("WQ1 (USB) is not supported in this release."));
    }
    targetRow->addWidget(allDevices_);
    targetRow->addWidget(usbDevices_);
    targetRow->addWidget(networkDevices_);
    targetRow->addStretch();
    layout->addWidget(target);

    auto* adapterBox = new QGroupBox(QStringLiteral("Network adapter (WN-2)"), this);
    auto* adapterRow = new QHBoxLayout(adapterBox);
    allAdapters_ = new QRadioButton(QStringLiteral("All adapters"), adapterBox);
    specifyAdapter_ = new QRadioButton(QStringLiteral("Specify:"), adapterBox);
    adapters_ = new QComboBox(adapterBox);
    allAdapters_->setObjectName(QStringLiteral("allAdapters"));
    specifyAdapter_->setObjectName(QStringLiteral("specifyAdapter"));
    adapters_->setObjectName(QStringLiteral("adapters"));
    allAdapters_->setChecked(true);
    adapterRow->addWidget(allAdapters_);
    adapterRow->addWidget(specifyAdapter_);
    adapterRow->addWidget(adapters_, 1);
    layout->addWidget(adapterBox);

    auto* detectRow = new QHBoxLayout;
    detectRow->addStretch();
    auto* detect = new QPushButton(QStringLiteral("Detect"), this);
    detect->setObjectName(QStringLiteral("detect"));
    connect(detect, &QPushButton::clicked, this, &ConnectDialog::detectDevices);
    detectRow->addWidget(detect);
    layout->addLayout(detectRow);

    results_ = new QTreeWidget(this);
    results_->setObjectName(QStringLiteral("results"));
    results_->setColumnCount(4);
    results_->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Type"),
                               QStringLiteral("IP Address"), QStringLiteral("Status")});
    results_->setRootIsDecorated(false);
    results_->setSelectionMode(QAbstractItemView::NoSelection);
    results_->setContextMenuPolicy(Qt::CustomContextMenu);
    results_->header()->setStretchLastSection(true);
    connect(results_, &QTreeWidget::customContextMenuRequested, this,
            &ConnectDialog::openNetworkSettingDialog);
    // itemChanged fires on every check box change, which keeps "Select all" in step with the rows.
    connect(results_, &QTreeWidget::itemChanged, this, &ConnectDialog::updateSelectAllState);
    layout->addWidget(results_);

    auto* bottomRow = new QHBoxLayout;
    selectAll_ = new QCheckBox(QStringLiteral("Select all"), this);
    selectAll_->setObjectName(QStringLiteral("selectAll"));
    // Checking or unchecking sets every detected row. updateSelectAllState blocks this box's
    // signals when it writes back, so the two handlers never call each other in a loop.
    connect(selectAll_, &QCheckBox::toggled, this, &ConnectDialog::toggleAllDeviceChecks);
    auto* connectButton = new QPushButton(QStringLiteral("Connect"), this);
    connectButton->setObjectName(QStringLiteral("connect"));
    connect(connectButton, &QPushButton::clicked, this, &ConnectDialog::connectCheckedDevices);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bottomRow->addWidget(selectAll_);
    bottomRow->addStretch();
    bottomRow->addWidget(connectButton);
    bottomRow->addWidget(close);
    layout->addLayout(bottomRow);

    for (QRadioButton* radio :
         {allDevices_, usbDevices_, networkDevices_, allAdapters_, specifyAdapter_}) {
        // Every radio change recomputes which adapter controls are usable.
        connect(radio, &QRadioButton::toggled, this, &ConnectDialog::updateSearchTargetState);
    }
    // Order matters here: the combo must be filled before restoreAdapterChoice searches it, and
    // updateSearchTargetState then sets the enabled states from the restored choice and the
    // adapter count.
    loadAdapters();
    restoreAdapterChoice();
    updateSearchTargetState();
    // Connected after the restore, which must not store itself again.
    connect(specifyAdapter_, &QRadioButton::toggled, this, &ConnectDialog::storeAdapterChoice);
    connect(adapters_, &QComboBox::currentIndexChanged, this, &ConnectDialog::storeAdapterChoice);
}

void ConnectDialog::restoreAdapterChoice() {
    // 0 means all adapters and is also the default when nothing is stored. A stored address that
    // is no longer listed leaves "All adapters" checked.
    const std::uint32_t stored = viewerSettings().value(kAdapterKey, 0U).toUInt();
    if (stored == 0) {
        return;
    }
    for (int index = 0; index < adapters_->count(); ++index) {
        if (adapters_->itemData(index).toUInt() == stored) {
            adapters_->setCurrentIndex(index);
            // setChecked fires updateSearchTargetState through the toggled connection, but not
            // storeAdapterChoice, which is connected only after this runs.
            specifyAdapter_->setChecked(true);
            return;
        }
    }
}

void ConnectDialog::storeAdapterChoice() {
    // Writes 0 when "All adapters" is chosen or the combo is empty, so the next dialog starts with
    // all adapters.
    const bool specified = specifyAdapter_->isChecked() && adapters_->currentIndex() >= 0;
    viewerSettings().setValue(kAdapterKey, specified ? adapters_->currentData().toUInt() : 0U);
}

void ConnectDialog::loadAdapters() {
    // Cleared first so a repeated load does not duplicate items. On initialization failure the
    // combo stays empty, which updateSearchTargetState turns into a forced "All adapters".
    adapters_->clear();
    if (const HVX_STATUS status = HVX_Initialize(); !initialized(status)) {
        qDebug() << "[FAIL] HVX_Initialize : " << status;
        return;
    }
    const QList<HVX_NETWORK_INFO> adapters = listAdapters();
    for (bool loopbackPass : {false, true}) {
        for (const HVX_NETWORK_INFO& adapter : adapters) {
            if (((adapter.ipAddress >> 24) == 127) == loopbackPass) {
                adapters_->addItem(dottedAddress(adapter.ipAddress), adapter.ipAddress);
            }
        }
    }
}

void ConnectDialog::updateSearchTargetState() {
    const bool usb = usbDevices_->isChecked();
    const int count = adapters_->count();
    allAdapters_->setEnabled(!usb);
    // Specifying an adapter needs at least one listed adapter, and the combo is usable only while
    // "Specify:" is checked.
    specifyAdapter_->setEnabled(!usb && count > 0);
    adapters_->setEnabled(!usb && count > 0 && specifyAdapter_->isChecked());
    // With no adapters listed, the search must cover all of them, whatever choice was restored.
    if (count == 0) {
        allAdapters_->setChecked(true);
    }
}

std::uint32_t ConnectDialog::selectedAdapter() const {
    // Returns 0 when USB is the target, "All adapters" is chosen or the combo has no current item.
    // The detection options and DetectedDevice::adapterAddress use 0 the same way.
    if (usbDevices_->isChecked() || !specifyAdapter_->isChecked() ||
        adapters_->currentIndex() < 0) {
        return 0;
    }
    return adapters_->currentData().toUInt();
}

bool ConnectDialog::runWithCamerasSuspended(const std::function<void()>& operation) {
    // Refuses before touching anything when any open camera records: nothing is suspended, the
    // operation does not run, and false lets callers stop.
    for (const QString& name : controller_.deviceNames(DeviceType::Camera)) {
        IDevice* device = controller_.device(name);
        if (device != nullptr && device->isRecording()) {
            prompts::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("Cannot search for devices while recording.\nPlease "
                                            "stop recording and try again."));
            return false;
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList failed;
    {
        // The cameras stay suspended while operation runs. resume is called explicitly so
        // failedToResume can be read while the object still lives, and the block's end destroys it
        // before the cursor is restored.
        CameraSearchSuspension suspension(controller_);
        operation();
        suspension.resume();
        failed = suspension.failedToResume();
    }
    QApplication::restoreOverrideCursor();
    // A failed resume is only reported; the operation did run, so true is still returned.
    if (!failed.isEmpty()) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Failed to reconnect the following device(s).\n%1")
                             .arg(failed.join(QLatin1Char('\n'))));
    }
    return true;
}

void ConnectDialog::detectDevices() {
    // A refusal caused by recording has already been shown to the user, so the result is not
    // needed here.
    runWithCamerasSuspended([this] { searchDevices(); });
}

// Message rows get no check flag and no Qt::UserRole data, so checkableRows skips them and
// changeNetworkSetting rejects them.
void ConnectDialog::addMessageRow(const QString& device, const QString& status) {
    auto* row = new QTreeWidgetItem(results_);
    row->setText(DeviceColumn, device);
    row->setText(StatusColumn, status);
}

void ConnectDialog::searchDevices() {
    // The row list and devices_ are emptied together so indexes restart at 0. Unchecking "Select
    // all" after clearing the tree means its toggled handler finds no rows to change.
    devices_.clear();
    results_->clear();
    selectAll_->setChecked(false);

    HVX_DETECT_OPTIONS options{};
    options.deviceTypeFlags = usbDevices_->isChecked()       ? 1u
                              : networkDevices_->isChecked() ? 2u
                                                             : 0u;
    options.adapterAddress = selectedAdapter();
    options.targetAddress = 0;
    options.networkMode = 0;
    HVX_DEVICE_LIST list{};
    HVX_STATUS initStatus = HVX_SUCCEEDED;
    HVX_STATUS detectStatus = HVX_SUCCEEDED;
    // Detection waits for answers for seconds: the window keeps drawing.
    background::run([&] {
        initStatus = HVX_Initialize();
        if (initialized(initStatus)) {
            detectStatus = HVX_DetectDevice2(&options, &list);
        }
    });
    if (const HVX_STATUS status = initStatus; !initialized(status)) {
        addMessageRow(QStringLiteral("Initialization failed"), QString::number(status));
        qDebug() << "[FAIL] HVX_Initialize : " << status;
        return;
    }
    if (const HVX_STATUS status = detectStatus; status != 0) {
        addMessageRow(QStringLiteral("Detect failed"),
                      QStringLiteral("HVX_DetectDevice2 failed: %1").arg(status));
        qDebug() << "[FAIL] HVX_DetectDevice2 : " << status;
        return;
    }
    // An empty result shows a single message row rather than leaving the tree blank.
    if (list.count == 0) {
        addMessageRow(QString(), QStringLiteral("No device"));
        return;
    }
    // The reported count is capped at HVX_MAX_DEVICE entries before the list's per-device fields
    // are indexed.
    const std::uint32_t count = std::min<std::uint32_t>(list.count, HVX_MAX_DEVICE);
    // Blocks itemChanged while rows are built, so setCheckState below does not call
    // updateSelectAllState once per row.
    const QSignalBlocker blocker(results_);
    for (std::uint32_t i = 0; i < count; ++i) {
        DetectedDevice record;
        // A device type of 1 is taken as a network camera and named from its address. Any other
        // type is a USB camera named by its device number, e.g. "WQ1(2)".
        const bool network = list.deviceType[i] == 1;
        if (network) {
            record.name = networkCameraName(list.ipAddress[i]);
            record.isNetwork = true;
            // The record keeps the adapter the search was limited to (0 for all), which
            // findNetworkInfo later uses to narrow discovery.
            record.adapterAddress = options.adapterAddress;
            record.network.ipAddress = list.ipAddress[i];
        } else {
            record.name = QStringLiteral("WQ1(%1)").arg(list.deviceNumber[i]);
            record.deviceNo = list.deviceNumber[i];
        }
        auto* row = new QTreeWidgetItem(results_);
        row->setText(DeviceColumn, record.name);
        row->setText(TypeColumn, network ? QStringLiteral("WN-2") : QStringLiteral("WQ1"));
        row->setText(AddressColumn,
                     network ? dottedAddress(list.ipAddress[i]) : QStringLiteral("-"));
        row->setText(StatusColumn, QStringLiteral("Detected"));
        // The row's Qt::UserRole holds the index this record gets in devices_: the list's size
        // before the append, e.g. 0 for the first row.
        row->setData(DeviceColumn, Qt::UserRole, static_cast<int>(devices_.size()));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(DeviceColumn, Qt::Unchecked);
        devices_.append(record);
    }
}

QList<QTreeWidgetItem*> ConnectDialog::checkableRows() const {
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < results_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = results_->topLevelItem(i);
        if (row->flags() & Qt::ItemIsUserCheckable) {
            rows.append(row);
        }
    }
    return rows;
}

void ConnectDialog::toggleAllDeviceChecks(bool checked) {
    for (QTreeWidgetItem* row : checkableRows()) {
        row->setCheckState(DeviceColumn, checked ? Qt::Checked : Qt::Unchecked);
    }
}

void ConnectDialog::updateSelectAllState() {
    const QList<QTreeWidgetItem*> rows = checkableRows();
    // Example: three detected rows with two checked gives false, and all three checked gives true;
    // an empty list gives false.
    const auto checked = std::count_if(rows.begin(), rows.end(), [](QTreeWidgetItem* row) {
        return row->checkState(DeviceColumn) == Qt::Checked;
    });
    // Blocked so that setting the box does not run toggleAllDeviceChecks and overwrite the rows'
    // own states, e.g. clearing every check when one row is unchecked.
    const QSignalBlocker blocker(selectAll_);
    selectAll_->setChecked(!rows.isEmpty() && checked == rows.size());
}

void ConnectDialog::connectCheckedDevices() {
    QList<QTreeWidgetItem*> checked;
    for (QTreeWidgetItem* row : checkableRows()) {
        if (row->checkState(DeviceColumn) == Qt::Checked) {
            checked.append(row);
        }
    }
    if (checked.isEmpty()) {
        prompts::information(this, QStringLiteral("Information"),
                             QStringLiteral("Please check devices to connect."));
        return;
    }
    int failures = 0;
    for (QTreeWidgetItem* row : checked) {
        const int index = row->data(DeviceColumn, Qt::UserRole).toInt();
        // Rows whose index falls outside devices_ are skipped without counting as failures.
        if (index < 0 || index >= devices_.size()) {
            continue;
        }
        // A copy, which the worker lambda reads by reference until background::run returns.
        const DetectedDevice record = devices_[index];
        bool connected = false;
        // Opening reads the camera's whole setting: off the GUI thread.
        background::run([&] {
            // Network cameras connect by address under their "WN-2(...)" name, and USB cameras are
            // opened by name alone. Devices are opened one after another, each call waiting for
            // the previous one to end.
            connected = record.isNetwork
                            ? controller_.connectCamera(record.name, record.network.ipAddress)
                            : controller_.openDevice(DeviceType::Camera, record.name);
        });
        // Blocked so the status text change does not emit itemChanged into updateSelectAllState.
        const QSignalBlocker blocker(results_);
        row->setText(StatusColumn,
                     connected ? QStringLiteral("Connected") : QStringLiteral("Connect failed"));
        if (!connected) {
            ++failures;
        }
    }
    // The dialog closes only when every checked device connected. Otherwise it stays open, and
    // each row's status shows which devices failed.
    if (failures == 0) {
        accept();
        return;
    }
    prompts::warning(this, QStringLiteral("Warning"),
                     QStringLiteral("%1 device(s) failed to connect.").arg(failures));
}

void ConnectDialog::openNetworkSettingDialog(const QPoint& position) {
    // Any row can open the menu, message rows included; changeNetworkSetting decides whether the
    // row qualifies.
    QTreeWidgetItem* row = results_->itemAt(position);
    if (row == nullptr) {
        return;
    }
    QMenu menu(this);
    QAction* setting = menu.addAction(QStringLiteral("Network setting..."));
    if (menu.exec(results_->viewport()->mapToGlobal(position)) == setting) {
        changeNetworkSetting(row);
    }
}

void ConnectDialog::changeNetworkSetting(QTreeWidgetItem* row) {
    const int index = row->data(DeviceColumn, Qt::UserRole).toInt();
    // The validity check is needed because a message row has no data, and its toInt() of 0 would
    // otherwise pass as the first device's index.
    if (!row->data(DeviceColumn, Qt::UserRole).isValid() || index < 0 || index >= devices_.size() ||
        !devices_[index].isNetwork) {
        return;
    }
    DetectedDevice& record = devices_[index];
    // Compares the address parsed from each open camera's name with this device's address, and
    // refuses to change the setting of a camera that is in use.
    for (const QString& name : controller_.deviceNames(DeviceType::Camera)) {
        if (addressInName(name) == record.network.ipAddress) {
            prompts::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("%1 is connected.\nRemove it from the device tree "
                                            "before changing the network setting.")
                                 .arg(name));
            return;
        }
    }
    bool found = false;
    // False means a camera is recording and the warning has already been shown.
    if (!runWithCamerasSuspended([&] { found = findNetworkInfo(record); })) {
        return;
    }
    if (!found) {
        prompts::warning(this, QStringLiteral("Warning"),
                         QStringLiteral("Failed to get network information of the device."));
        return;
    }
    // The setting dialog gets this runner so it can apply the change under the same suspension and
    // recording check.
    const SuspendedRunner runner = [this](const std::function<void()>& operation) {
        return runWithCamerasSuspended(operation);
    };
    if (runNetworkSettingDialog(this, record, runner)) {
        // On success the record already holds the new address, so the name and row texts are
        // rebuilt from it; the row keeps its index and check state.
        record.name = networkCameraName(record.network.ipAddress);
        const QSignalBlocker blocker(results_);
        row->setText(DeviceColumn, record.name);
        row->setText(AddressColumn, dottedAddress(record.network.ipAddress));
        row->setText(StatusColumn, QStringLiteral("Setting changed"));
    }
}

bool ConnectDialog::findNetworkInfo(DetectedDevice& record) {
    for (const HVX_NETWORK_INFO& adapter : listAdapters()) {
        // An adapter recorded by the search limits discovery to that adapter; 0 tries each listed
        // adapter in turn.
        if (record.adapterAddress != 0 && record.adapterAddress != adapter.ipAddress) {
            continue;
        }
        HVX_NETWORK_INFO cameras[HVX_MAX_DEVICE] = {};
        int count = HVX_MAX_DEVICE;
        HVX_STATUS status = HVX_SUCCEEDED;
        // Each adapter's discovery runs off the GUI thread and is waited for before the next one
        // starts. A failing adapter is skipped rather than ending the lookup.
        background::run([&] { status = HVX_DiscoveryDevice(adapter.ipAddress, &count, cameras); });
        if (status != 0) {
            continue;
        }
        count = std::clamp(count, 0, HVX_MAX_DEVICE);
        for (int i = 0; i < count; ++i) {
            // The first camera whose address matches wins. Its whole network record replaces the
            // stored one, and the adapter that answered becomes the record's adapter, so a later
            // lookup asks only that adapter.
            if (cameras[i].ipAddress == record.network.ipAddress) {
                record.network = cameras[i];
                record.adapterAddress = adapter.ipAddress;
                return true;
            }
        }
    }
    return false;
}
