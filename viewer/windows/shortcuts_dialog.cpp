/*
 * Lists actions and their shortcuts in a read-only two-column table. shortcutActions walks a
 * window's actions and its menu bar breadth first, opening submenus and keeping each action that
 * has both text and a shortcut, once. The constructor then fills one row per given action.
 */
#include "shortcuts_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

ShortcutsDialog::ShortcutsDialog(const QList<QAction*>& actions, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(int(actions.size()), 2, this);
    table_->setObjectName(QStringLiteral("shortcutsTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Action"), QStringLiteral("Keys")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    int row = 0;
    for (QAction* action : actions) {
        QString text = action->text();
        // Removes every '&' mnemonic marker, so "&Open" shows as "Open".
        text.remove(QLatin1Char('&'));
        QStringList keys;
        for (const QKeySequence& key : action->shortcuts()) {
            // Several shortcuts end up in one cell, joined with commas, in the platform's own
            // notation.
            keys << key.toString(QKeySequence::NativeText);
        }
        table_->setItem(row, 0, new QTableWidgetItem(text));
        table_->setItem(row, 1, new QTableWidgetItem(keys.join(QStringLiteral(", "))));
        ++row;
    }
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->resizeColumnToContents(1);
    layout->addWidget(table_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so clicking it closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(420, 480);
}

QList<QAction*> ShortcutsDialog::shortcutActions(const QWidget* window) {
    QList<QAction*> found;
    QSet<QAction*> seen;
    // The window's own actions and its menus' (not the views' system menus).
    QList<QAction*> pending = window->actions();
    if (const auto* main = qobject_cast<const QMainWindow*>(window)) {
        pending += main->menuBar()->actions();
    }
    // The seen set keeps an action reached from several menus to one entry, and stops a menu that
    // contains itself from looping.
    while (!pending.isEmpty()) {
        QAction* action = pending.takeFirst();
        if (seen.contains(action)) {
            continue;
        }
        seen.insert(action);
        // Menu entries are opened, never listed themselves.
        if (action->menu() != nullptr) {
            pending += action->menu()->actions();
        } else if (!action->shortcuts().isEmpty() && !action->text().isEmpty()) {
            found << action;
        }
    }
    return found;
}
