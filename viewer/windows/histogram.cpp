/*
 * Counts a picture's pixel values per channel and the shares of clipped pixels. computeHistogram
 * turns any input into 8-bit grey or 32-bit RGB and passes it to one of two counting loops.
 */
#include "histogram.h"

namespace {

bool isGreyFormat(QImage::Format format) {
    return format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
}

Histogram greyHistogram(const QImage& grey) {
    Histogram result;
    result.channels = 1;
    // Each 8-bit grey pixel is one byte and is used directly as its bin index.
    auto& counts = result.counts[0];
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            ++counts[line[x]];
        }
    }
    // Only non-null pictures get here, and their width and height are positive, so the shares
    // never divide by zero.
    result.pixels = std::uint64_t(grey.width()) * std::uint64_t(grey.height());
    result.darkShare = double(counts[0]) / double(result.pixels);
    result.saturatedShare = double(counts[255]) / double(result.pixels);
    return result;
}

Histogram colourHistogram(const QImage& rgb) {
    Histogram result;
    result.channels = 3;
    std::uint64_t dark = 0;
    std::uint64_t saturated = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]);
            const int g = qGreen(line[x]);
            const int b = qBlue(line[x]);
            ++result.counts[0][r];
            ++result.counts[1][g];
            ++result.counts[2][b];
            // Dark and saturated count pixels, not channel values: the pixel (0, 80, 255) adds one
            // to each.
            dark += (r == 0 || g == 0 || b == 0) ? 1 : 0;
            saturated += (r == 255 || g == 255 || b == 255) ? 1 : 0;
        }
    }
    result.pixels = std::uint64_t(rgb.width()) * std::uint64_t(rgb.height());
    result.darkShare = double(dark) / double(result.pixels);
    result.saturatedShare = double(saturated) / double(result.pixels);
    return result;
}

}  // namespace

Histogram computeHistogram(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    if (isGreyFormat(image.format())) {
        // 16-bit grey is reduced to 8 bits so it fits the 256 bins.
        return greyHistogram(image.format() == QImage::Format_Grayscale8
                                 ? image
                                 : image.convertToFormat(QImage::Format_Grayscale8));
    }
    // ARGB32 is read as it is; the counting loop ignores alpha.
    const bool direct =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    return colourHistogram(direct ? image : image.convertToFormat(QImage::Format_RGB32));
}

QString clippedSharesText(const Histogram& histogram) {
    return QStringLiteral("dark %1 %  saturated %2 %")
        .arg(histogram.darkShare * 100.0, 0, 'f', 1)
        .arg(histogram.saturatedShare * 100.0, 0, 'f', 1);
}
