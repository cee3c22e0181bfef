#pragma once
// The main window's keys: playing (Space, arrows, Home/End, the range's ends
// with [ and ]), zoom (+, -, 0) and full screen (F11) of the active view.
// Window-wide actions, so they work whatever has the focus except a text
// field, which keeps its own editing keys.
//
// Threads: GUI thread.

#include <QList>
#include <QObject>

class MainWindow;
class QAction;
class QKeySequence;

class WindowShortcuts : public QObject {
    Q_OBJECT

  public:
    // Adds the actions to `window` and wires the File menu's Open, Connect
    // and Quit; a child of the window.
    explicit WindowShortcuts(MainWindow* window);

    const QList<QAction*>& actions() const { return actions_; }

  private:
    template <typename Handler>
    QAction* add(const char* objectName, const QString& text, const QList<QKeySequence>& keys,
                 Handler handler);
    void togglePlay();
    void step(bool next, int frames);
    void zoomToFit();
    void toggleFullScreen();

    MainWindow* const window_;
    QList<QAction*> actions_;
};
