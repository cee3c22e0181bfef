/*
 * An MDI area that holds DeviceView sub-windows and finds them by type and case-sensitive name. It
 * keeps the text colour, info visibility and live display interval it was given, and passes them
 * to each new view as well as to the open ones. Playback and quick-tool commands go only to the
 * current view. A view's viewUpdated is passed on as currentViewUpdated only when that view is the
 * current sub-window. Views are tiled whenever one is shown or the area is resized, unless the
 * active one is maximised.
 */
#include "device_view_area.h"

#include <QResizeEvent>

#include "device_view.h"

DeviceViewArea::DeviceViewArea(QWidget* parent) : QMdiArea(parent) {}

void DeviceViewArea::addDeviceView(DeviceType type, const QString& name) {
    auto* view = new DeviceView(type, name, this);
    view->applyTextColor(textColor_);
    // An empty map is not passed on, so the view keeps its own default.
    if (!visibilityMap_.isEmpty()) {
        view->setDisplayInfoVisibility(visibilityMap_);
    }
    // Unset until setLiveDisplayIntervalMs is called; until then the thread keeps its own
    // interval.
    if (displayIntervalMs_) {
        view->frameThread()->setDisplayIntervalMs(*displayIntervalMs_);
    }
    connect(view, &DeviceView::viewUpdated, this, &DeviceViewArea::viewUpdated);
    addSubWindow(view);
    // Finds the view just added through the sub-window list, shows it and tiles the area.
    showDeviceView(type, name);
}

DeviceView* DeviceViewArea::findView(DeviceType type, const QString& name) const {
    for (QMdiSubWindow* window : subWindowList()) {
        auto* view = qobject_cast<DeviceView*>(window);
        if (view != nullptr && view->type() == type &&
            view->name().compare(name, Qt::CaseSensitive) == 0) {
            return view;
        }
    }
    return nullptr;
}

QList<DeviceView*> DeviceViewArea::views() const {
    QList<DeviceView*> views;
    for (QMdiSubWindow* window : subWindowList()) {
        if (auto* view = qobject_cast<DeviceView*>(window)) {
            views << view;
        }
    }
    return views;
}

DeviceView* DeviceViewArea::currentView() const {
    return qobject_cast<DeviceView*>(currentSubWindow());
}

void DeviceViewArea::showDeviceView(DeviceType type, const QString& name) {
    DeviceView* view = findView(type, name);
    if (view == nullptr) {
        return;
    }
    view->show();
    tileUnlessMaximized();
}

void DeviceViewArea::closeDeviceView(DeviceType type, const QString& name) {
    DeviceView* view = findView(type, name);
    if (view == nullptr) {
        return;
    }
    // Closing runs closeEvent, which stops the frame thread; delete then runs the destructor.
    view->close();
    removeSubWindow(view);
    delete view;
}

void DeviceViewArea::resizeEvent(QResizeEvent* event) {
    QMdiArea::resizeEvent(event);
    tileUnlessMaximized();
}

void DeviceViewArea::tileUnlessMaximized() {
    QMdiSubWindow* active = activeSubWindow();
    // With no active sub-window the area still tiles.
    if (active == nullptr || !active->isMaximized()) {
        tileSubWindows();
    }
}

void DeviceViewArea::playbackEvent(PlaybackEvent* event) {
    if (DeviceView* view = currentView()) {
        view->playbackEvent(event);
    }
}

void DeviceViewArea::quickToolEvent(QuickToolEvent* quicktoolEvent) {
    if (DeviceView* view = currentView()) {
        view->quickToolEvent(quicktoolEvent);
    }
}

void DeviceViewArea::viewUpdated(DeviceView* view) {
    if (view != nullptr && view == currentSubWindow()) {
        emit currentViewUpdated(view);
    }
}

void DeviceViewArea::setDisplayInfoVisibility(const DisplayInfoVisibility& visibilityMap) {
    visibilityMap_ = visibilityMap;
    for (DeviceView* view : views()) {
        view->setDisplayInfoVisibility(visibilityMap);
    }
}

void DeviceViewArea::setDisplayInfoTextColor(const QColor& color) {
    textColor_ = color;
    for (DeviceView* view : views()) {
        view->applyTextColor(color);
    }
}

void DeviceViewArea::setLiveDisplayIntervalMs(int intervalMs) {
    displayIntervalMs_ = intervalMs;
    for (DeviceView* view : views()) {
        view->frameThread()->setDisplayIntervalMs(intervalMs);
    }
}

void DeviceViewArea::pauseAllCameraViews() {
    for (DeviceView* view : views()) {
        view->pauseView();
    }
}

void DeviceViewArea::resumeAllCameraViews() {
    for (DeviceView* view : views()) {
        view->resumeView();
    }
}
