// LorvexQuick: the desktop viewer.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);

    QFont font = QApplication::font();
    font.setPointSize(10);
    if (QFontDatabase::families().contains(QStringLiteral("Segoe UI"), Qt::CaseSensitive)) {
        font.setFamily(QStringLiteral("Segoe UI"));
    }
    QApplication::setFont(font);

    // Stands in for the main window until it exists: an empty window.
    QLabel window;
    window.setWindowTitle(QStringLiteral("LorvexQuick"));
    window.resize(800, 600);
    window.show();
    return application.exec();
}
