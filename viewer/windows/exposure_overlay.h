#pragma once
// What a device view shows about single pixels: the clipping tint drawn over
// its picture and the value under the mouse. Plain computation, any thread.

#include <QImage>
#include <QPoint>
#include <QString>

// A copy of `image` (as RGB32) with pixels that have any channel at 255 in
// red and pixels with every channel at 0 in blue.
QImage tintClipping(const QImage& image);

// "x 123, y 45: 200" for a grey picture, "x 123, y 45: R 200 G 180 B 90" for
// colour; empty when `at` lies outside the picture.
QString pixelReadoutText(const QImage& image, const QPoint& at, bool grey);
