/*
 * Builds the File, View, Display Info and Help menus and keeps two sets of state in the user's
 * settings: the recent camera list and the display-info text colour and hidden keys. Recent
 * cameras are stored newest first as an address and an ISO time joined by a tab, capped at
 * kMaxRecentCameras, and the submenu is rebuilt from the list after each change. Each display-info
 * toggle saves the hidden keys and emits the whole visibility map. publishDisplayInfo sends the
 * colour and the map once the window has connected its receivers.
 */
#include "menu_bar.h"

#include <QAction>
#include <QColorDialog>
#include <QKeySequence>
#include <QMenu>
#include <QSettings>
#include <QStringList>

#include "about_dialog.h"
#ifdef LORVEX_WITH_EXPORT
#include "export_dialog.h"
#endif
#include "shortcuts_dialog.h"

namespace {

const QString kRecentCamerasKey = QStringLiteral("recentCamera/entries");
const QString kTextColorKey = QStringLiteral("displayInfo/textColor");
const QString kHiddenKeysKey = QStringLiteral("displayInfo/hiddenKeys");

QSettings settingsStore() {
    return QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
}

struct DisplayInfoItem {
    const char* key;
    const char* text;
};
// Keys name the settings entries and the visibility map's entries; texts are only the menu labels,
// so changing a key loses its saved hidden state.
constexpr DisplayInfoItem kDisplayInfoItems[] = {
    {"framerate", "Frame Rate"},
    {"shutterFps", "Shutter FPS"},
    {"exposeon", "Expose On"},
    {"exposeoff", "Expose Off"},
    {"width", "Width"},
    {"height", "Height"},
    {"quantization", "Quantization"},
    {"header", "Header"},
    {"datetime", "Datetime"},
    {"sequenceNo", "Sequence No"},
};

}  // namespace

MenuBar::MenuBar(QWidget* parent) : QMenuBar(parent) {
    QMenu* file = addMenu(QStringLiteral("File"));
    openAction_ = file->addAction(QStringLiteral("Open..."), this, &MenuBar::openFileRequested);
    openAction_->setShortcut(QKeySequence::Open);
    connectAction_ =
        file->addAction(QStringLiteral("Connect..."), this, &MenuBar::connectRequested);
    recentCameraMenu_ = file->addMenu(QStringLiteral("Recent Camera"));
    // The list is loaded before the submenu is built from it.
    loadRecentCameras();
    rebuildRecentCameraMenu();
#ifdef LORVEX_WITH_EXPORT
    // Exists only when built with LORVEX_WITH_EXPORT; otherwise exportAction_ stays null.
    exportAction_ = file->addAction(QStringLiteral("Export..."), this,
                                    [this] { ExportDialog::exportCurrentFile(window()); });
    exportAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
#endif
    file->addSeparator();
    quitAction_ = file->addAction(QStringLiteral("Quit"), this, &MenuBar::quitRequested);
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    viewMenu_ = addMenu(QStringLiteral("View"));

    buildDisplayInfoMenu();
    // The actions must exist before the stored checks are applied to them.
    loadDisplayInfoSettings();

    QMenu* help = addMenu(QStringLiteral("Help"));
    shortcutsAction_ =
        help->addAction(QStringLiteral("Keyboard Shortcuts"), this, &MenuBar::showShortcuts);
    aboutAction_ =
        help->addAction(QStringLiteral("About"), this, [this] { about_dialog::show(window()); });
}

void MenuBar::showShortcuts() {
    ShortcutsDialog dialog(ShortcutsDialog::shortcutActions(window()), window());
    dialog.exec();
}

void MenuBar::buildDisplayInfoMenu() {
    QMenu* menu = addMenu(QStringLiteral("Display Info"));
    for (const DisplayInfoItem& item : kDisplayInfoItems) {
        QAction* action = menu->addAction(QString::fromLatin1(item.text));
        action->setCheckable(true);
        // Every line starts visible, so with no stored settings all are shown.
        action->setChecked(true);
        action->setData(QString::fromLatin1(item.key));
        displayInfoActions_[QString::fromLatin1(item.key)] = action;
        // Any toggle sends the full map, not the single changed key.
        connect(action, &QAction::toggled, this, &MenuBar::emitDisplayInfoVisibilityChanged);
    }
    menu->addSeparator();
    QAction* color = menu->addAction(QStringLiteral("Text Color..."));
    connect(color, &QAction::triggered, this, &MenuBar::selectDisplayInfoTextColor);
}

void MenuBar::loadDisplayInfoSettings() {
    QSettings settings = settingsStore();
    const QColor stored = settings.value(kTextColorKey).value<QColor>();
    // An unset or unreadable colour is invalid and leaves the blue default.
    if (stored.isValid()) {
        textColor_ = stored;
    }
    const QStringList hidden = settings.value(kHiddenKeysKey).toStringList();
    for (const auto& [key, action] : displayInfoActions_) {
        // Blocking the toggled signal keeps loading from saving or emitting, so the constructor
        // emits nothing.
        const QSignalBlocker quiet(action);
        // A key counts as hidden only if it is in the stored list; unknown stored keys are
        // ignored.
        action->setChecked(!hidden.contains(key));
    }
}

void MenuBar::saveDisplayInfoSettings() const {
    QStringList hidden;
    // std::map iterates in key order, so the hidden list is saved sorted.
    for (const auto& [key, action] : displayInfoActions_) {
        if (!action->isChecked()) {
            hidden << key;
        }
    }
    QSettings settings = settingsStore();
    settings.setValue(kTextColorKey, textColor_);
    settings.setValue(kHiddenKeysKey, hidden);
}

DisplayInfoVisibility MenuBar::visibilityMap() const {
    DisplayInfoVisibility map;
    for (const auto& [key, action] : displayInfoActions_) {
        map.insert(key, action->isChecked());
    }
    return map;
}

void MenuBar::emitDisplayInfoVisibilityChanged() {
    const DisplayInfoVisibility map = visibilityMap();
    // Settings are saved before the signal, so a receiver sees them already stored.
    saveDisplayInfoSettings();
    emit displayInfoVisibilityChanged(map);
}

void MenuBar::selectDisplayInfoTextColor() {
    const QColor chosen =
        QColorDialog::getColor(textColor_, this, QStringLiteral("Select Display Info Text Color"));
    // getColor returns an invalid colour on cancel; the old colour then stays and nothing is
    // emitted.
    if (!chosen.isValid()) {
        return;
    }
    textColor_ = chosen;
    saveDisplayInfoSettings();
    emit displayInfoTextColorChanged(textColor_);
}

void MenuBar::publishDisplayInfo() {
    emit displayInfoTextColorChanged(textColor_);
    emitDisplayInfoVisibilityChanged();
}

void MenuBar::loadRecentCameras() {
    recentCameras_.clear();
    const QStringList entries = settingsStore().value(kRecentCamerasKey).toStringList();
    for (const QString& entry : entries) {
        // An entry with no tab gives one part and so no time; a blank or unparsable time leaves
        // connectedAt invalid; an empty address skips the entry.
        const QStringList parts = entry.split(QLatin1Char('\t'));
        if (parts.isEmpty() || parts.first().isEmpty()) {
            continue;
        }
        RecentCamera camera{parts.first(), {}};
        if (parts.size() > 1) {
            const QDateTime time = QDateTime::fromString(parts.at(1), Qt::ISODate);
            if (time.isValid()) {
                camera.connectedAt = time.toLocalTime();
            }
        }
        recentCameras_ << camera;
    }
    // The cap is applied again on load because the stored list may be longer.
    while (recentCameras_.size() > kMaxRecentCameras) {
        recentCameras_.removeLast();
    }
}

void MenuBar::addRecentCamera(const QString& ipAddress, const QDateTime& connectedAt) {
    if (ipAddress.isEmpty()) {
        return;
    }
    for (qsizetype i = 0; i < recentCameras_.size(); ++i) {
        // Only an exact, case-sensitive match is removed, so the same address appears once, at the
        // front.
        if (recentCameras_.at(i).ipAddress.compare(ipAddress, Qt::CaseSensitive) == 0) {
            recentCameras_.removeAt(i);
            break;
        }
    }
    recentCameras_.prepend(
        {ipAddress, connectedAt.isValid() ? connectedAt : QDateTime::currentDateTime()});
    while (recentCameras_.size() > kMaxRecentCameras) {
        recentCameras_.removeLast();
    }
    saveRecentCameras();
    rebuildRecentCameraMenu();
}

void MenuBar::saveRecentCameras() const {
    QStringList entries;
    for (const RecentCamera& camera : recentCameras_) {
        const QString time =
            camera.connectedAt.isValid() ? camera.connectedAt.toString(Qt::ISODate) : QString();
        // An invalid time is saved as an empty field after the tab, which loadRecentCameras reads
        // back as no time.
        entries << camera.ipAddress + QLatin1Char('\t') + time;
    }
    settingsStore().setValue(kRecentCamerasKey, entries);
}

void MenuBar::rebuildRecentCameraMenu() {
    recentCameraMenu_->clear();
    if (recentCameras_.isEmpty()) {
        // A disabled placeholder keeps the submenu from being empty.
        recentCameraMenu_->addAction(QStringLiteral("(empty)"))->setEnabled(false);
        return;
    }
    for (const RecentCamera& camera : recentCameras_) {
        QString text = camera.ipAddress;
        if (camera.connectedAt.isValid()) {
            text += QStringLiteral(" (%1)").arg(
                camera.connectedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
        QAction* action = recentCameraMenu_->addAction(text);
        action->setData(camera.ipAddress);
        connect(action, &QAction::triggered, this, &MenuBar::openRecentCamera);
    }
}

void MenuBar::openRecentCamera() {
    const auto* action = qobject_cast<const QAction*>(sender());
    // The cast is null when the slot is not called from an action's signal, and then nothing is
    // emitted.
    if (action == nullptr) {
        return;
    }
    const QString address = action->data().toString();
    if (!address.isEmpty()) {
        emit recentCameraTriggered(address);
    }
}
