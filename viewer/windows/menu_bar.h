#pragma once
// The main window's menus: "File" (open, connect, the "Recent Camera" list,
// export, quit), "View" (the
// docks' and tool bar's toggles, added by the main window) and "Display
// Info", which chooses the overlay lines and their colour, and "Help" (the
// keyboard shortcuts and the versions). The recent list
// and the display settings live in the user's settings store.
//
// Threads: GUI thread.

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QMenuBar>
#include <QString>

#include <map>

#include "overlay_text.h"

class QAction;
class QMenu;

struct RecentCamera {
    QString ipAddress;      // dotted, as the user saw it
    QDateTime connectedAt;  // local time; may be invalid
};

class MenuBar : public QMenuBar {
    Q_OBJECT

  public:
    static constexpr int kMaxRecentCameras = 10;

    // Loads the recent list and the display settings without emitting.
    explicit MenuBar(QWidget* parent = nullptr);

    QMenu* viewMenu() const { return viewMenu_; }
    QMenu* recentCameraMenu() const { return recentCameraMenu_; }
    // "File" > "Export...": the current recorded file; null in a build without export.
    QAction* exportAction() const { return exportAction_; }
    QAction* openAction() const { return openAction_; }
    QAction* connectAction() const { return connectAction_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* shortcutsAction() const { return shortcutsAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    // Display-info key -> its checkable action, in key order.
    const std::map<QString, QAction*>& displayInfoActions() const { return displayInfoActions_; }
    QColor textColor() const { return textColor_; }
    const QList<RecentCamera>& recentCameras() const { return recentCameras_; }

    // Puts the address first (once), at `connectedAt` or now when that is
    // invalid; keeps the ten newest; saves and rebuilds the menu.
    void addRecentCamera(const QString& ipAddress, const QDateTime& connectedAt);
    void loadRecentCameras();
    void saveRecentCameras() const;
    void rebuildRecentCameraMenu();
    void loadDisplayInfoSettings();
    void saveDisplayInfoSettings() const;
    // Emits the text colour, then the visibility map.
    void publishDisplayInfo();

  signals:
    void displayInfoVisibilityChanged(const DisplayInfoVisibility& visibilityMap);
    void displayInfoTextColorChanged(const QColor& color);
    void recentCameraTriggered(const QString& ipAddress);
    // "Open...", "Connect..." and "Quit": the window acts on them.
    void openFileRequested();
    void connectRequested();
    void quitRequested();

  public slots:
    void emitDisplayInfoVisibilityChanged();
    void selectDisplayInfoTextColor();
    void openRecentCamera();
    void showShortcuts();

  private:
    void buildDisplayInfoMenu();
    DisplayInfoVisibility visibilityMap() const;

    QMenu* recentCameraMenu_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* connectAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* shortcutsAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    std::map<QString, QAction*> displayInfoActions_;
    QColor textColor_ = Qt::blue;
    QList<RecentCamera> recentCameras_;  // most recent first
};
