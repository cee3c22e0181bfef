/*
 * Builds the main window's keyboard actions and routes them to the playback panel and the device
 * view area. The constructor registers each action through add, which parents it to the window,
 * gives it window-wide shortcut context and appends it to actions_, the list that actions() hands
 * out. The play, step and zoom handlers act on the area's current view, through the panel's calls
 * or through quick-tool events sent to the area. The constructor also connects the menu bar's
 * open, connect and quit requests to the device tree's dialogs and to closing the window.
 */
#include "window_shortcuts.h"

#include <QAction>
#include <QKeySequence>

#include "device_tree.h"
#include "device_view.h"
#include "device_view_area.h"
#include "main_window.h"
#include "menu_bar.h"
#include "playback_control.h"
#include "playback_thread.h"

namespace {

constexpr int kLongStep = 10;

}  // namespace

// The window is both the QObject parent and the widget every action is added to; window_ is set
// once here and never changes.
WindowShortcuts::WindowShortcuts(MainWindow* window) : QObject(window), window_(window) {
    PlaybackControl* control = window->playbackControl();
    add("playPause", QStringLiteral("Play / pause"), {QKeySequence(Qt::Key_Space)},
        [this] { togglePlay(); });
    add("stepNext", QStringLiteral("Next frame"), {QKeySequence(Qt::Key_Right)},
        [this] { step(true, 1); });
    add("stepPrevious", QStringLiteral("Previous frame"), {QKeySequence(Qt::Key_Left)},
        [this] { step(false, 1); });
    add("stepNextLong", QStringLiteral("Ten frames forward"),
        {QKeySequence(Qt::SHIFT | Qt::Key_Right)}, [this] { step(true, kLongStep); });
    add("stepPreviousLong", QStringLiteral("Ten frames back"),
        {QKeySequence(Qt::SHIFT | Qt::Key_Left)}, [this] { step(false, kLongStep); });
    // Each jump is followed by updateControl, the same refresh that step runs after moving.
    add("skipToStart", QStringLiteral("Go to the range start"), {QKeySequence(Qt::Key_Home)},
        [control] {
            control->skipToStart();
            control->updateControl();
        });
    add("skipToEnd", QStringLiteral("Go to the range end"), {QKeySequence(Qt::Key_End)}, [control] {
        control->skipToEnd();
        control->updateControl();
    });
    // The slider stands on the current frame once the panel is refreshed.
    add("setRangeStart", QStringLiteral("Range start at this frame"),
        {QKeySequence(Qt::Key_BracketLeft)}, [control] {
            control->updateControl();
            control->setStart();
        });
    add("setRangeEnd", QStringLiteral("Range end at this frame"),
        {QKeySequence(Qt::Key_BracketRight)}, [control] {
            control->updateControl();
            control->setEnd();
        });
    // Both Plus and Equal trigger zoom in, so either key works.
    add("zoomIn", QStringLiteral("Zoom in"),
        {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)}, [this] {
            QuickToolEvent event{QuickToolEvent::ZoomIn, 0};
            window_->deviceViewArea()->quickToolEvent(&event);
        });
    add("zoomOut", QStringLiteral("Zoom out"), {QKeySequence(Qt::Key_Minus)}, [this] {
        QuickToolEvent event{QuickToolEvent::ZoomOut, 0};
        window_->deviceViewArea()->quickToolEvent(&event);
    });
    add("zoomFit", QStringLiteral("Fit to window"), {QKeySequence(Qt::Key_0)},
        [this] { zoomToFit(); });
    add("fullScreen", QStringLiteral("Full screen"), {QKeySequence(Qt::Key_F11)},
        [this] { toggleFullScreen(); });

    MenuBar* menus = window->menus();
    connect(menus, &MenuBar::openFileRequested, window->deviceTree(),
            [tree = window->deviceTree()] { tree->openFileDialog(); });
    connect(menus, &MenuBar::connectRequested, window->deviceTree(),
            [tree = window->deviceTree()] { tree->openConnectDialog(); });
    connect(menus, &MenuBar::quitRequested, window, &QWidget::close);
}

template <typename Handler>
QAction* WindowShortcuts::add(const char* objectName, const QString& text,
                              const QList<QKeySequence>& keys, Handler handler) {
    // Actions are owned by the window, not by this object, so they live as long as the window
    // does.
    auto* action = new QAction(text, window_);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcuts(keys);
    // With window context the shortcut fires while the window is active, whichever child widget
    // has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    // With this as the context object, the connection is dropped when this object is destroyed.
    connect(action, &QAction::triggered, this, handler);
    // Qt only runs an action's shortcut once the action has been added to a widget, so this line
    // is needed for the key to work.
    window_->addAction(action);
    actions_ << action;
    return action;
}

void WindowShortcuts::togglePlay() {
    DeviceView* view = window_->deviceViewArea()->currentView();
    if (view == nullptr) {
        return;
    }
    // A view without a playback thread, or with one that is stopped, gets play; only a thread that
    // is playing gets pause.
    auto* thread = dynamic_cast<PlaybackThread*>(view->frameThread());
    if (thread != nullptr && thread->isPlaying()) {
        window_->playbackControl()->pause();
    } else {
        window_->playbackControl()->play();
    }
}

void WindowShortcuts::step(bool next, int frames) {
    PlaybackControl* control = window_->playbackControl();
    // A long step is kLongStep single steps followed by one refresh: from frame 20, Shift+Right
    // runs stepNext ten times and reaches frame 30.
    for (int i = 0; i < frames; ++i) {
        if (next) {
            control->stepNext();
        } else {
            control->stepPrevious();
        }
    }
    control->updateControl();
}

void WindowShortcuts::zoomToFit() {
    DeviceView* view = window_->deviceViewArea()->currentView();
    // The tool's fit is a toggle: only ever switch it on here.
    if (view != nullptr && !view->fitToWindow()) {
        QuickToolEvent event{QuickToolEvent::ZoomFit, 0};
        window_->deviceViewArea()->quickToolEvent(&event);
    }
}

void WindowShortcuts::toggleFullScreen() {
    DeviceView* view = window_->deviceViewArea()->currentView();
    // Leaving full screen restores both the window and the current view; entering it first
    // maximizes the view inside the area and then makes the window full screen.
    if (window_->isFullScreen()) {
        window_->showNormal();
        if (view != nullptr) {
            view->showNormal();
        }
        return;
    }
    if (view != nullptr) {
        view->showMaximized();
    }
    window_->showFullScreen();
}
