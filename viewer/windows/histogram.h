#pragma once
// The histogram of a displayed picture and its clipped-pixel shares, for the
// histogram dock. Plain computation: any thread, no shared state.

#include <QImage>
#include <QMetaType>
#include <QString>

#include <array>
#include <cstdint>

struct Histogram {
    // One channel for grey pictures (counts[0]), else red, green and blue.
    int channels = 0;
    std::array<std::array<std::uint32_t, 256>, 3> counts{};
    std::uint64_t pixels = 0;
    // Share (0..1) of pixels at 0 and at 255; for colour, with any channel there.
    double darkShare = 0.0;
    double saturatedShare = 0.0;
};
Q_DECLARE_METATYPE(Histogram)

// Grey formats count one channel; every other format counts red, green and
// blue. A null picture gives an empty histogram (no channels).
Histogram computeHistogram(const QImage& image);

// "dark 0.3 %  saturated 1.2 %".
QString clippedSharesText(const Histogram& histogram);
