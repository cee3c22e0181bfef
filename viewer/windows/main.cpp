// LorvexQuick: the desktop viewer.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include <cstdio>

#include "main_window.h"
#include "startup_devices.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);

    QFont font = QApplication::font();
    font.setPointSize(10);
    if (QFontDatabase::families().contains(QStringLiteral("Segoe UI"), Qt::CaseSensitive)) {
        font.setFamily(QStringLiteral("Segoe UI"));
    }
    QApplication::setFont(font);

    QString error;
    const auto devices = parseStartupDevices(QApplication::arguments(), &error);
    if (!devices) {
        std::fprintf(stderr, "LorvexQuick: %s\n", qPrintable(error));
        return 2;
    }

    MainWindow window;
    window.show();
    for (const QString& file : openStartupDevices(window, *devices)) {
        std::fprintf(stderr, "LorvexQuick: cannot open %s\n", qPrintable(file));
    }
    return application.exec();
}
