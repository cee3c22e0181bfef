#pragma once
// The dialog behind "Connect to Cam": searches cameras through HVXLIB on all
// adapters or one, lists them with check boxes, connects the checked ones
// through the device registry, and changes a detected network camera's
// network setting from its context menu. A search or a network change runs
// while the open cameras are suspended, and is refused while one records.
//
// Threads: the GUI thread only. The device registry must exist while the
// dialog is used.

#include <QDialog>
#include <QList>

#include <cstdint>
#include <functional>

#include "detected_device.h"

class DeviceController;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class ConnectDialog : public QDialog {
    Q_OBJECT

  public:
    explicit ConnectDialog(QWidget* parent = nullptr);

    // Fills the adapter list, loopback adapters last.
    void loadAdapters();
    void updateSearchTargetState();
    // The adapter a search is limited to; 0 = all.
    std::uint32_t selectedAdapter() const;
    // Detects cameras into the result list (the open cameras must be suspended).
    void searchDevices();
    bool runWithCamerasSuspended(const std::function<void()>& operation);
    // Discovers the record's camera and fills its whole network setting and
    // the adapter it answered on; false when no adapter finds it.
    bool findNetworkInfo(DetectedDevice& record);
    // What "Network setting..." does for a result row.
    void changeNetworkSetting(QTreeWidgetItem* row);

    const QList<DetectedDevice>& detectedDevices() const { return devices_; }
    QTreeWidget* resultTree() const { return results_; }

  public slots:
    void detectDevices();
    void connectCheckedDevices();
    void toggleAllDeviceChecks(bool checked);
    void updateSelectAllState();
    void openNetworkSettingDialog(const QPoint& position);

  private:
    // The adapter chosen last time, when it is still there.
    void restoreAdapterChoice();
    void storeAdapterChoice();
    QList<QTreeWidgetItem*> checkableRows() const;
    void addMessageRow(const QString& device, const QString& status);

    DeviceController& controller_;
    QList<DetectedDevice> devices_;

    QRadioButton* allDevices_ = nullptr;
    QRadioButton* usbDevices_ = nullptr;
    QRadioButton* networkDevices_ = nullptr;
    QRadioButton* allAdapters_ = nullptr;
    QRadioButton* specifyAdapter_ = nullptr;
    QComboBox* adapters_ = nullptr;
    QTreeWidget* results_ = nullptr;
    QCheckBox* selectAll_ = nullptr;
};
