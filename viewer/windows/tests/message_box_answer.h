#pragma once
// Answers the next modal message box a test runs into, from the event loop
// the box itself runs.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>

class MessageBoxAnswer {
  public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton button) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            ++boxes_;
            title_ = box->windowTitle();
            text_ = box->text();
            timer_.stop();
            box->button(button)->click();
        });
        timer_.start();
    }
    int boxes() const { return boxes_; }
    const QString& title() const { return title_; }
    const QString& text() const { return text_; }

  private:
    QTimer timer_;
    int boxes_ = 0;
    QString title_;
    QString text_;
};
