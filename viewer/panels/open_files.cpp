/*
 * Opens each path in turn as a file device through the controller and collects every failure with
 * its reason. A failure does not stop the loop, and a single warning after the loop lists every
 * path that failed.
 */
#include "open_files.h"

#include "device_controller.h"
#include "user_prompts.h"

QStringList openRecordedFiles(QWidget* parent, DeviceController& controller,
                              const QStringList& paths) {
    QStringList failed;
    QStringList lines;
    for (const QString& path : paths) {
        QString reason;
        if (controller.openDevice(DeviceType::File, path, &reason)) {
            continue;
        }
        failed.append(path);
        // A file that threw nothing failed before it could look at the pair.
        lines.append(QStringLiteral("%1 : %2").arg(
            path, reason.isEmpty() ? QStringLiteral("HVXLIB could not be initialized") : reason));
    }
    if (!failed.isEmpty()) {
        prompts::warning(parent, QStringLiteral("Open file"),
                         QStringLiteral("Failed to open %1 file(s).\n\n%2")
                             .arg(failed.size())
                             .arg(lines.join(QLatin1Char('\n'))));
    }
    return failed;
}
