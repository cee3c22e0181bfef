/*
 * Routes each message box and file question either to a test's PromptHandler, when one is
 * installed, or to a real Qt dialog. One file-scope pointer holds the handler. ScopedPromptHandler
 * sets that pointer when it is built and restores the one it replaced when it is destroyed, so
 * nested scopes have to end in reverse order. The box helpers fill a MessageRequest and all pass
 * through show, so a handler sees the icon, buttons and default button of every box.
 */
#include "user_prompts.h"

#include <QFileDialog>

namespace {

// Null means the real dialogs are shown; ScopedPromptHandler is the only code here that changes
// it.
PromptHandler* handler = nullptr;

}  // namespace

// Keeps the replaced handler, which may be null, so the destructor can put it back.
ScopedPromptHandler::ScopedPromptHandler(PromptHandler& installed) : previous_(handler) {
    handler = &installed;
}

ScopedPromptHandler::~ScopedPromptHandler() {
    handler = previous_;
}

namespace prompts {

QMessageBox::StandardButton show(QWidget* parent, const MessageRequest& request) {
    if (handler != nullptr) {
        return handler->message(request);
    }
    QMessageBox box(request.icon, request.title, request.text, request.buttons, parent);
    // With NoButton, Qt's own default button is left in place.
    if (request.defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(request.defaultButton);
    }
    // exec of a QMessageBox built from standard buttons returns the StandardButton that was
    // pressed, so the cast keeps its value.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    show(parent, {QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok});
}

void information(QWidget* parent, const QString& title, const QString& text) {
    show(parent, {QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok});
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) {
    return show(parent, {QMessageBox::Question, title, text, buttons, defaultButton});
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                     const QString& filter) {
    if (handler != nullptr) {
        const QStringList answer =
            handler->files({FileRequest::SaveFile, caption, directory, filter});
        // A handler that answers an empty list counts as a cancel and gives an empty string; only
        // the first path is used.
        return answer.isEmpty() ? QString() : answer.first();
    }
    return QFileDialog::getSaveFileName(parent, caption, directory, filter);
}

QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory) {
    if (handler != nullptr) {
        return handler->files({FileRequest::OpenFiles, caption, directory, QString()});
    }
    QFileDialog dialog(parent, caption, QString(), QString());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // An empty directory leaves the dialog's own starting directory in place.
    if (!directory.isEmpty()) {
        dialog.setDirectory(directory);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    return dialog.selectedFiles();
}

}  // namespace prompts
