/*
 * QuickTool is a toolbar with a zoom percent field and five actions. Each action trigger, and each
 * finished zoom edit, becomes a QuickToolEvent emitted through quickToolTriggered, with the event
 * built on the stack for that emission. currentViewUpdate copies the view's fit state and zoom
 * back into the controls. action maps an event type back to its action.
 */
#include "quick_tool.h"

#include <QAction>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "device_view.h"
#include "view_zoom.h"

QuickTool::QuickTool(const QString& title, QWidget* parent) : QToolBar(title, parent) {
    addWidget(new QLabel(QStringLiteral(" zoom[%] "), this));

    zoomField_ = new QLineEdit(this);
    // With a validator, QLineEdit emits editingFinished only for acceptable text, so
    // zoomRatioChanged receives a percent within the view_zoom limits.
    zoomField_->setValidator(
        new QIntValidator(view_zoom::kMinPercent, view_zoom::kMaxPercent, zoomField_));
    zoomField_->setMaximumWidth(40);
    zoomField_->setAlignment(Qt::AlignRight);
    connect(zoomField_, &QLineEdit::editingFinished, this, &QuickTool::zoomRatioChanged);
    addWidget(zoomField_);

    zoomIn_ = addCommand(QStringLiteral(":/images/zoom_in.svg"), QStringLiteral("Zoom In"),
                         QStringLiteral("Zoom in"), false);
    zoomOut_ = addCommand(QStringLiteral(":/images/zoom_out.svg"), QStringLiteral("Zoom Out"),
                          QStringLiteral("Zoom Out"), false);
    zoomFit_ = addCommand(QStringLiteral(":/images/zoom_fit.svg"), QStringLiteral("Zoom Fit"),
                          QStringLiteral("Zoom Fit"), true);
    autoWhiteBalance_ =
        addCommand(QStringLiteral(":/images/wb_auto.svg"), QStringLiteral("Auto White Balance"),
                   QStringLiteral("Auto White Balance"), false);
    resetWhiteBalance_ =
        addCommand(QStringLiteral(":/images/wb_reset.svg"), QStringLiteral("Reset White Balance"),
                   QStringLiteral("Reset White Balance"), false);
}

QAction* QuickTool::addCommand(const QString& icon, const QString& text, const QString& toolTip,
                               bool checkable) {
    QAction* command = addAction(QIcon(icon), text);
    command->setToolTip(toolTip);
    command->setCheckable(checkable);
    // All five actions share a single slot, which tells them apart by sender.
    connect(command, &QAction::triggered, this, &QuickTool::actiontriggered);
    return command;
}

QAction* QuickTool::action(QuickToolEvent::Type type) const {
    switch (type) {
        case QuickToolEvent::ZoomIn:
            return zoomIn_;
        case QuickToolEvent::ZoomOut:
            return zoomOut_;
        case QuickToolEvent::ZoomFit:
            return zoomFit_;
        case QuickToolEvent::AutoWhiteBalance:
            return autoWhiteBalance_;
        case QuickToolEvent::ResetWhiteBalance:
            return resetWhiteBalance_;
        default:
            // ZoomRatio, which has no action, and any other type give null.
            return nullptr;
    }
}

void QuickTool::actiontriggered(bool checked) {
    (void)checked;
    const QObject* source = sender();
    QuickToolEvent event;
    if (source == zoomIn_) {
        event.type = QuickToolEvent::ZoomIn;
    } else if (source == zoomOut_) {
        event.type = QuickToolEvent::ZoomOut;
    } else if (source == zoomFit_) {
        event.type = QuickToolEvent::ZoomFit;
    } else if (source == autoWhiteBalance_) {
        event.type = QuickToolEvent::AutoWhiteBalance;
    } else if (source == resetWhiteBalance_) {
        event.type = QuickToolEvent::ResetWhiteBalance;
    } else {
        // A sender that is none of the five actions produces no event.
        return;
    }
    emit quickToolTriggered(&event);
}

void QuickTool::zoomRatioChanged() {
    QuickToolEvent event{QuickToolEvent::ZoomRatio, zoomField_->text().toInt()};
    // Dropping the focus lets currentViewUpdate overwrite the field again with the zoom the view
    // actually applies.
    zoomField_->clearFocus();
    emit quickToolTriggered(&event);
}

void QuickTool::currentViewUpdate(DeviceView* view) {
    if (view == nullptr) {
        return;
    }
    // setChecked does not emit triggered, so reflecting the view's state sends no event back to
    // it.
    zoomFit_->setChecked(view->fitToWindow());
    // The user may be typing a zoom.
    if (!zoomField_->hasFocus()) {
        zoomField_->setText(QString::number(view->zoomPercent()));
    }
}
