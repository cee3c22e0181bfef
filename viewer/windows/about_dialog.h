#pragma once
// "Help" > "About": the program's version and those of the libraries it runs
// on, as far as each can be asked without a camera; where a library does not
// tell its version, the file that is loaded (or would be).
//
// Threads: GUI thread.

#include <QString>

class QWidget;

namespace about_dialog {

// The lines the dialog shows.
QString aboutText();
void show(QWidget* parent);

}  // namespace about_dialog
