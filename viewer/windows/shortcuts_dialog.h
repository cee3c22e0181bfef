#pragma once
// "Help" > "Keyboard Shortcuts": a table of the window's actions that have a
// shortcut, read from the actions themselves so that it never goes stale.
//
// Threads: GUI thread.

#include <QDialog>
#include <QList>

class QAction;
class QTableWidget;

class ShortcutsDialog : public QDialog {
    Q_OBJECT

  public:
    ShortcutsDialog(const QList<QAction*>& actions, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }

    // The window's actions and its menus' that have a shortcut, each once.
    static QList<QAction*> shortcutActions(const QWidget* window);

  private:
    QTableWidget* table_ = nullptr;
};
