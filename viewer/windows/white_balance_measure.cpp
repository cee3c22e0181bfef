/*
 * Estimates white-balance gains from the mean colour of a picture's centre. It converts the
 * picture to 24-bit RGB, averages each channel over the middle half in each direction, and scales
 * every channel down to the weakest mean.
 */
#include "white_balance_measure.h"

#include <algorithm>
#include <cstdint>

std::optional<WhiteBalanceMeasurement> measureWhiteBalance(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        return std::nullopt;
    }
    const int width = std::max(1, int(image.width() * 0.5));
    const int height = std::max(1, int(image.height() * 0.5));
    // A 101x51 image gives a 50x25 region starting at (25, 13).
    const QRect region((image.width() - width) / 2, (image.height() - height) / 2, width, height);

    std::uint64_t sums[3] = {0, 0, 0};
    for (int y = region.top(); y <= region.bottom(); ++y) {
        // RGB888 stores three bytes per pixel with red first, so the row start skips region.left()
        // times 3 bytes.
        const uchar* pixel = image.constScanLine(y) + std::size_t(region.left()) * 3;
        for (int x = 0; x < width; ++x, pixel += 3) {
            sums[0] += pixel[0];
            sums[1] += pixel[1];
            sums[2] += pixel[2];
        }
    }
    const double pixels = double(width) * double(height);
    const double red = double(sums[0]) / pixels;
    const double green = double(sums[1]) / pixels;
    const double blue = double(sums[2]) / pixels;
    if (!(red > 0 && green > 0 && blue > 0)) {
        return std::nullopt;
    }
    const double least = std::min({red, green, blue});
    // Means of 100, 50 and 200 give gains of 0.5, 1 and 0.25, and each channel times its gain
    // comes to 50.
    return WhiteBalanceMeasurement{region,
                                   {float(least / red), float(least / green), float(least / blue)}};
}
