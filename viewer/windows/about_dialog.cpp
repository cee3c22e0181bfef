#include "about_dialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>
#include <QtGlobal>

namespace about_dialog {

QString aboutText() {
    const QString version = QCoreApplication::applicationVersion();
    QStringList lines;
    lines << QStringLiteral("LorvexQuick %1")
                 .arg(version.isEmpty() ? QStringLiteral("(version unknown)") : version);
    lines << QStringLiteral("Qt %1 (built with %2)")
                 .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    // HVXLIB states its version only in its log, when a camera starts it.
    lines << QStringLiteral("HVXLIB: not loaded (its version is written to its log)");
    return lines.join(QLatin1Char('\n'));
}

void show(QWidget* parent) {
    QMessageBox::about(parent, QStringLiteral("About LorvexQuick"), aboutText());
}

}  // namespace about_dialog
