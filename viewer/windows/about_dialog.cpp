/*
 * Builds the About text one line at a time: the program's version, Qt's run-time and build
 * versions, then one line per library. HVXLIB's path comes from the module that holds
 * HVX_Initialize. The other three libraries are first looked up in the process's memory map; a
 * library not mapped yet is looked for as a file in HVXLIB's folder. show puts the joined lines
 * into a standard about box.
 */
#include "about_dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <QtGlobal>

#include "HVXLIB.h"
#include "platform/module.h"

namespace about_dialog {

namespace {

// None of the libraries has a call that tells its version: the file that is
// mapped says which build runs (its name carries the soname's numbers).
QString mappedPath(const QString& fileName) {
    // If the map cannot be read, an empty string comes back, and aboutText reports that library as
    // not loaded yet.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    // The slash in front means only a path part that begins with the library's name can match,
    // while a trailing soname suffix such as ".so.3" still matches.
    const QString needle = QLatin1Char('/') + fileName;
    for (const QByteArray& raw : maps.readAll().split('\n')) {
        const QString line = QString::fromLocal8Bit(raw);
        // In a map line the path is the last field and begins at the first slash; lines with no
        // slash, such as anonymous mappings, are skipped.
        const qsizetype slash = line.indexOf(QLatin1Char('/'));
        if (slash >= 0 && line.mid(slash).contains(needle)) {
            // A library is mapped on several lines with the same path, so the first match is
            // enough.
            return line.mid(slash).trimmed();
        }
    }
    return {};
}

QString libraryLine(const QString& name, const QString& path) {
    return QStringLiteral("%1: %2 (version not reported)").arg(name, path);
}

}  // namespace

QString aboutText() {
    const QString version = QCoreApplication::applicationVersion();
    QStringList lines;
    lines << QStringLiteral("LorvexQuick %1")
                 .arg(version.isEmpty() ? QStringLiteral("(version unknown)") : version);
    lines << QStringLiteral("Qt %1 (built with %2)")
                 .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    // HVXLIB is linked; it loads the transports and the decoder from its own
    // folder when a camera or a file first needs them.
    const QString hvxlib = QString::fromStdString(
        platform::modulePathOf(reinterpret_cast<const void*>(&HVX_Initialize)).string());
    // The canonical path follows symbolic links to the real file, whose name carries the soname's
    // numbers; if it comes back empty, the raw module path is shown.
    lines << (hvxlib.isEmpty() ? QStringLiteral("HVXLIB: not found (version not reported)")
                               : libraryLine(QStringLiteral("HVXLIB"),
                                             QFileInfo(hvxlib).canonicalFilePath().isEmpty()
                                                 ? hvxlib
                                                 : QFileInfo(hvxlib).canonicalFilePath()));
    const QString folder = QFileInfo(hvxlib).absolutePath();
    for (const char* name : {"TORLANB", "KOVAX", "HVXUTIL"}) {
        const QString library = QString::fromLatin1(name);
        const QString fileName = QStringLiteral("lib%1.so").arg(library);
        const QString mapped = mappedPath(fileName);
        if (!mapped.isEmpty()) {
            lines << libraryLine(library, mapped);
        } else {
            // Not mapped yet: the line says whether the file would be found beside HVXLIB.
            const QFileInfo expected(folder + QLatin1Char('/') + fileName);
            lines << QStringLiteral("%1: not loaded yet, %2 (version not reported)")
                         .arg(library, expected.exists()
                                           ? expected.canonicalFilePath()
                                           : QStringLiteral("not found beside HVXLIB"));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void show(QWidget* parent) {
    QMessageBox::about(parent, QStringLiteral("About LorvexQuick"), aboutText());
}

}  // namespace about_dialog
