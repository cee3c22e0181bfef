#pragma once
// Every message box and file question of the panels and dialogs goes through
// here. The program shows the real boxes; a test installs a PromptHandler
// that sees each request and answers it.
//
// Threads: the GUI thread only.

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

struct MessageRequest {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

struct FileRequest {
    enum Kind { SaveFile, OpenFiles };
    Kind kind = SaveFile;
    QString caption;
    QString directory;
    QString filter;
};

class PromptHandler {
  public:
    virtual ~PromptHandler() = default;
    virtual QMessageBox::StandardButton message(const MessageRequest& request) = 0;
    // The chosen paths; empty when cancelled. A save question answers one path.
    virtual QStringList files(const FileRequest& request) = 0;
};

// Installs a handler for its lifetime (tests); the previous one comes back
// afterwards.
class ScopedPromptHandler {
  public:
    explicit ScopedPromptHandler(PromptHandler& handler);
    ~ScopedPromptHandler();
    ScopedPromptHandler(const ScopedPromptHandler&) = delete;
    ScopedPromptHandler& operator=(const ScopedPromptHandler&) = delete;

  private:
    PromptHandler* previous_;
};

namespace prompts {

// A modal box; answers the button pressed.
QMessageBox::StandardButton show(QWidget* parent, const MessageRequest& request);

// One-button boxes.
void warning(QWidget* parent, const QString& title, const QString& text);
void information(QWidget* parent, const QString& title, const QString& text);
// A question with the given buttons; answers the button pressed.
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton);

// A save-file dialog; empty when cancelled.
QString saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                     const QString& filter);
// A dialog choosing several existing files; empty when cancelled.
QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory);

}  // namespace prompts
