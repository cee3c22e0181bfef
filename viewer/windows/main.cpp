// LorvexQuick: the desktop viewer.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

#include "main_window.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);

    QFont font = QApplication::font();
    font.setPointSize(10);
    if (QFontDatabase::families().contains(QStringLiteral("Segoe UI"), Qt::CaseSensitive)) {
        font.setFamily(QStringLiteral("Segoe UI"));
    }
    QApplication::setFont(font);

    MainWindow window;
    window.show();
    return application.exec();
}
