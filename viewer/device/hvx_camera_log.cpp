/*
 * Writes camera diagnostics unquoted to Qt's debug output; logStatus appends the decimal status,
 * adding a separating space only when the message does not already end in one.
 */
#include "hvx_camera_log.h"

#include <QDebug>

namespace hvx_camera {

void logLine(const QString& line) {
    qDebug().noquote() << line;
}

void logStatus(const char* message, HVX_STATUS status) {
    logStatus(QString::fromLatin1(message), status);
}

void logStatus(const QString& message, HVX_STATUS status) {
    QString line = message;
    if (!line.endsWith(QLatin1Char(' '))) {
        line += QLatin1Char(' ');
    }
    logLine(line + QString::number(status));
}

}  // namespace hvx_camera
