#pragma once
// The device tree of the left dock: "Connect to Cam" and "Open file" bring
// devices in, and the tree lists every open device under "Camera" and
// "File". Activating an entry asks for its view; its context menu asks for
// its removal, which the main window carries out.
//
// Threads: the GUI thread only. The device registry must exist while the
// tree is used.

#include <QString>
#include <QWidget>

#include "idevice.h"

class DeviceController;
class QTreeWidget;
class QTreeWidgetItem;

class DeviceTree : public QWidget {
    Q_OBJECT

  public:
    explicit DeviceTree(QWidget* parent = nullptr);

    // Adds a child for every registered device that has none yet.
    void updateDeviceList();
    void removeDeviceItem(DeviceType type, const QString& name);
    bool hasDeviceItem(DeviceType type, const QString& name) const;

    QTreeWidget* tree() const { return tree_; }
    QTreeWidgetItem* groupItem(DeviceType type) const;

  signals:
    void deviceItemActivated(DeviceType type, const QString& name);
    void deviceRemoveRequested(DeviceType type, const QString& name);

  public slots:
    void openConnectDialog(bool checked = false);
    void openFileDialog(bool checked = false);
    void itemActivated(QTreeWidgetItem* item, int column);
    void openTreeContextMenu(const QPoint& position);

  private:
    QTreeWidgetItem* findDeviceItem(DeviceType type, const QString& name) const;

    DeviceController& controller_;
    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* cameraGroup_ = nullptr;
    QTreeWidgetItem* fileGroup_ = nullptr;
};
