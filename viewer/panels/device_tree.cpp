/*
 * Keeps a two-group tree in step with the device registry. The buttons open the connect dialog or
 * the file picker, and once either returns, updateDeviceList adds entries for what the registry
 * now holds. Entries are matched to registry devices by their display text alone. Activation and
 * removal are only reported through signals; an entry leaves the tree when removeDeviceItem is
 * called.
 */
#include "device_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "connect_dialog.h"
#include "device_controller.h"
#include "open_files.h"
#include "user_prompts.h"
#include "viewer_resources.h"

namespace {

const QString kCameraIcon = QStringLiteral(":/images/videocam.svg");
const QString kFileIcon = QStringLiteral(":/images/videofile.svg");

}  // namespace

DeviceTree::DeviceTree(QWidget* parent)
    : QWidget(parent), controller_(*DeviceController::instance()) {
    // Registered before the icons below, which load from resource paths.
    registerViewerResources();
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    auto* buttons = new QHBoxLayout;
    auto* connectButton = new QPushButton(QStringLiteral("Connect to Cam"), this);
    connectButton->setObjectName(QStringLiteral("connectToCam"));
    auto* openButton = new QPushButton(QStringLiteral("Open file"), this);
    openButton->setObjectName(QStringLiteral("openFile"));
    connect(connectButton, &QPushButton::clicked, this, &DeviceTree::openConnectDialog);
    connect(openButton, &QPushButton::clicked, this, &DeviceTree::openFileDialog);
    buttons->addWidget(connectButton);
    buttons->addWidget(openButton);
    layout->addLayout(buttons);

    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(1);
    tree_->setHeaderLabels({QStringLiteral("Device")});
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // File names are long paths whose end matters: the middle gives way.
    tree_->setTextElideMode(Qt::ElideMiddle);
    connect(tree_, &QTreeWidget::itemActivated, this, &DeviceTree::itemActivated);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this,
            &DeviceTree::openTreeContextMenu);
    layout->addWidget(tree_);

    cameraGroup_ = new QTreeWidgetItem(tree_, {QStringLiteral("Camera")});
    cameraGroup_->setIcon(0, QIcon(kCameraIcon));
    fileGroup_ = new QTreeWidgetItem(tree_, {QStringLiteral("File")});
    fileGroup_->setIcon(0, QIcon(kFileIcon));
}

QTreeWidgetItem* DeviceTree::groupItem(DeviceType type) const {
    // Every type other than Camera maps to the file group.
    return type == DeviceType::Camera ? cameraGroup_ : fileGroup_;
}

QTreeWidgetItem* DeviceTree::findDeviceItem(DeviceType type, const QString& name) const {
    QTreeWidgetItem* group = groupItem(type);
    // Linear search by text: returns the first child with that name, or nullptr when none matches.
    for (int i = 0; i < group->childCount(); ++i) {
        if (group->child(i)->text(0) == name) {
            return group->child(i);
        }
    }
    return nullptr;
}

bool DeviceTree::hasDeviceItem(DeviceType type, const QString& name) const {
    return findDeviceItem(type, name) != nullptr;
}

void DeviceTree::updateDeviceList() {
    // Only adds entries: an entry for a device that left the registry stays until removeDeviceItem
    // deletes it. A group is expanded whenever it gains a child.
    for (DeviceType type : {DeviceType::Camera, DeviceType::File}) {
        QTreeWidgetItem* group = groupItem(type);
        const QIcon icon(type == DeviceType::Camera ? kCameraIcon : kFileIcon);
        for (const QString& name : controller_.deviceNames(type)) {
            if (hasDeviceItem(type, name)) {
                continue;
            }
            auto* item = new QTreeWidgetItem(group, {name});
            item->setToolTip(0, name);
            item->setIcon(0, icon);
            group->setExpanded(true);
        }
    }
}

void DeviceTree::removeDeviceItem(DeviceType type, const QString& name) {
    // Deleting a Qt item also takes it out of the tree. A missing name gives nullptr, and deleting
    // that does nothing.
    delete findDeviceItem(type, name);
}

void DeviceTree::itemActivated(QTreeWidgetItem* item, int /*column*/) {
    if (item == nullptr) {
        return;
    }
    // Only device entries emit; activating a group header does nothing.
    if (item->parent() == cameraGroup_) {
        emit deviceItemActivated(DeviceType::Camera, item->text(0));
    } else if (item->parent() == fileGroup_) {
        emit deviceItemActivated(DeviceType::File, item->text(0));
    }
}

void DeviceTree::openTreeContextMenu(const QPoint& position) {
    QTreeWidgetItem* item = tree_->itemAt(position);
    // Group headers and empty space get no menu.
    if (item == nullptr || (item->parent() != cameraGroup_ && item->parent() != fileGroup_)) {
        return;
    }
    const DeviceType type = item->parent() == cameraGroup_ ? DeviceType::Camera : DeviceType::File;
    const QString name = item->text(0);
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Remove"));
    if (menu.exec(tree_->viewport()->mapToGlobal(position)) == remove) {
        // The entry is left in place; whoever handles the signal removes the device and then calls
        // removeDeviceItem.
        emit deviceRemoveRequested(type, name);
    }
}

void DeviceTree::openConnectDialog(bool /*checked*/) {
    {
        ConnectDialog dialog(this);
        dialog.exec();
    }
    updateDeviceList();
}

void DeviceTree::openFileDialog(bool /*checked*/) {
    QSettings settings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
    const QString stored = settings.value(QStringLiteral("OpenFile/lastDirectory")).toString();
    // A stored folder that no longer exists falls back to an empty start directory.
    const QString start = !stored.isEmpty() && QDir(stored).exists() ? stored : QString();
    const QStringList paths = prompts::openFileNames(this, QStringLiteral("Open file"), start);
    if (paths.isEmpty()) {
        return;
    }
    // Remembers the first chosen file's folder for the next time the picker opens.
    settings.setValue(QStringLiteral("OpenFile/lastDirectory"),
                      QFileInfo(paths.first()).absoluteDir().absolutePath());
    openRecordedFiles(this, controller_, paths);
    updateDeviceList();
}
