// LorvexQuick: the desktop viewer.

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>

#include <cstdio>
#include <string_view>

#include "hvx_version.h"
#include "main_window.h"
#include "startup_devices.h"

namespace {

// Whether an argument before "--" is one of the options that only print.
bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--") {
            return false;
        }
        for (const std::string_view option : {"-h", "--help", "-v", "--version"}) {
            if (argument == option) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationVersion(QStringLiteral(HVX_VERSION_TEXT));
    if (asksForHelpOrVersion(argc, argv)) {
        // QApplication needs a display, printing does not. The parser prints
        // and exits; when it does not (the option was another's value, or Qt's
        // own options are there), the arguments go the usual way below.
        QCoreApplication console(argc, argv);
        parseStartupDevices(QCoreApplication::arguments(), nullptr);
    }

    QApplication application(argc, argv);
    // Wayland compositors match the windows to the menu entry and its icon by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.arventa.LorvexQuick"));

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
