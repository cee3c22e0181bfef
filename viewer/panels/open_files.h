#pragma once
// Opening recorded files, from the "Open file" dialog or the command line:
// each through the registry, and one warning for those that fail, naming
// each file with the reason it could not be played.
//
// Threads: the GUI thread.

#include <QString>
#include <QStringList>

class DeviceController;
class QWidget;

// Opens every path as a file device; answers the paths that failed, after
// the warning titled "Open file" has been shown for them.
QStringList openRecordedFiles(QWidget* parent, DeviceController& controller,
                              const QStringList& paths);
