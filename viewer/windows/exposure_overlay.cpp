/*
 * Two per-pixel helpers for a device view: one recolours clipped pixels in a converted copy, the
 * other formats the value at a point.
 */
#include "exposure_overlay.h"

#include <QColor>

QImage tintClipping(const QImage& image) {
    // Converting to RGB32 makes every scanline an array of QRgb, whatever the input format.
    QImage tinted = image.convertToFormat(QImage::Format_RGB32);
    const QRgb saturated = qRgb(255, 0, 0);
    const QRgb crushed = qRgb(0, 0, 255);
    for (int y = 0; y < tinted.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < tinted.width(); ++x) {
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
            // The saturated test comes first, so a pixel with one channel at 255 and the others at
            // 0 turns red.
            if (r == 255 || g == 255 || b == 255) {
                line[x] = saturated;
            } else if (r == 0 && g == 0 && b == 0) {
                line[x] = crushed;
            }
        }
    }
    return tinted;
}

QString pixelReadoutText(const QImage& image, const QPoint& at, bool grey) {
    // valid() is false outside the picture, for example at x -1 or at x equal to the width.
    if (!image.valid(at)) {
        return {};
    }
    const QColor colour = image.pixelColor(at);
    const QString where = QStringLiteral("x %1, y %2: ").arg(at.x()).arg(at.y());
    if (grey) {
        // A grey picture may arrive as RGB; its channels are equal.
        return where + QString::number(qGray(colour.rgb()));
    }
    return where + QStringLiteral("R %1 G %2 B %3")
                       .arg(colour.red())
                       .arg(colour.green())
                       .arg(colour.blue());
}
