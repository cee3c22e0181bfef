// The histogram of the histogram dock and its worker, the clipping tint and
// the pixel readout text of the views, on small synthetic pictures.

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QThread>

#include <numeric>
#include <vector>

#include "exposure_overlay.h"
#include "histogram.h"
#include "histogram_worker.h"

namespace {

// Builds a Format_Grayscale8 image from values given row by row; values needs width times height
// entries. scanLine is used because each pixel of this format is a single byte.
QImage greyPicture(int width, int height, const std::vector<int>& values) {
    QImage image(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.scanLine(y)[x] = uchar(values[std::size_t(y * width + x)]);
        }
    }
    return image;
}

// The pixels are always set in RGB32 and only then converted to the requested format, so each
// format gets the same colours.
QImage colourPicture(int width, int height, const std::vector<QRgb>& values,
                     QImage::Format format) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, values[std::size_t(y * width + x)]);
        }
    }
    return image.convertToFormat(format);
}

// Sums the 256 bins into 64 bits, which for a correct histogram is the picture's pixel count.
std::uint64_t total(const std::array<std::uint32_t, 256>& counts) {
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t(0));
}

}  // namespace

// Worked example: of 8 pixels, 2 are at 0 and 3 at 255, so dark is 25.0 % and saturated 37.5 %.
// The text prints one decimal and puts two spaces between the two shares.
TEST(Histogram, AGreyPictureCountsOneChannelAndItsPixelsAtZeroAndFullScale) {
    const QImage image = greyPicture(4, 2, {0, 0, 10, 255, 255, 255, 10, 128});
    const Histogram histogram = computeHistogram(image);
    ASSERT_EQ(histogram.channels, 1);
    EXPECT_EQ(histogram.pixels, 8u);
    const std::pair<int, std::uint32_t> expected[] = {{0, 2}, {10, 2}, {128, 1}, {255, 3}};
    for (const auto& [value, count] : expected) {
        EXPECT_EQ(histogram.counts[0][std::size_t(value)], count) << value;
    }
    EXPECT_EQ(total(histogram.counts[0]), 8u);
    EXPECT_DOUBLE_EQ(histogram.darkShare, 2.0 / 8.0);
    EXPECT_DOUBLE_EQ(histogram.saturatedShare, 3.0 / 8.0);
    EXPECT_EQ(clippedSharesText(histogram), QStringLiteral("dark 25.0 %  saturated 37.5 %"));
}

// The same four colours in three pixel formats must give equal counts, each channel counted on its
// own.
TEST(Histogram, AColourPictureCountsEachChannelAndAnyChannelClipsThePixel) {
    const std::vector<QRgb> pixels = {qRgb(0, 10, 20), qRgb(255, 255, 255), qRgb(5, 255, 0),
                                      qRgb(1, 2, 3)};
    // The pixel formats the frame threads and the pixmaps use count alike.
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_BGR888, QImage::Format_ARGB32}) {
        const Histogram histogram = computeHistogram(colourPicture(2, 2, pixels, format));
        ASSERT_EQ(histogram.channels, 3) << format;
        EXPECT_EQ(histogram.pixels, 4u);
        struct Case {
            int channel;
            int value;
            std::uint32_t count;
        };
        // Per channel the values are red 0, 255, 5, 1, green 10, 255, 255, 2 and blue 20, 255, 0,
        // 3, so only green has a bin holding two pixels, at 255.
        const Case cases[] = {
            {0, 0, 1},   {0, 1, 1}, {0, 5, 1}, {0, 255, 1}, {1, 2, 1},   {1, 10, 1},
            {1, 255, 2}, {2, 0, 1}, {2, 3, 1}, {2, 20, 1},  {2, 255, 1},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(histogram.counts[std::size_t(c.channel)][std::size_t(c.value)], c.count)
                << format << " channel " << c.channel << " value " << c.value;
        }
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_EQ(total(histogram.counts[std::size_t(channel)]), 4u) << channel;
        }
        // Dark: the first (red 0) and third (blue 0); saturated: the second and third.
        EXPECT_DOUBLE_EQ(histogram.darkShare, 0.5);
        EXPECT_DOUBLE_EQ(histogram.saturatedShare, 0.5);
    }
}

// A null QImage yields zero channels and zero pixels.
TEST(Histogram, ANullPictureHasNoChannels) {
    const Histogram histogram = computeHistogram(QImage());
    EXPECT_EQ(histogram.channels, 0);
    EXPECT_EQ(histogram.pixels, 0u);
}

// A pixel with any channel at 255 turns pure red, and only an all-zero pixel turns pure blue; (0,
// 5, 0) keeps its colour because one channel is above zero, and 254 is not yet saturated.
TEST(ClippingTint, SaturatedPixelsTurnRedBlackOnesBlueTheRestStays) {
    struct Case {
        QRgb in;
        QRgb out;
    };
    const Case cases[] = {
        {qRgb(255, 255, 255), qRgb(255, 0, 0)}, {qRgb(10, 255, 30), qRgb(255, 0, 0)},
        {qRgb(0, 0, 0), qRgb(0, 0, 255)},       {qRgb(0, 5, 0), qRgb(0, 5, 0)},
        {qRgb(128, 64, 32), qRgb(128, 64, 32)}, {qRgb(254, 254, 254), qRgb(254, 254, 254)},
    };
    std::vector<QRgb> pixels;
    for (const Case& c : cases) {
        pixels.push_back(c.in);
    }
    const QImage source = colourPicture(int(pixels.size()), 1, pixels, QImage::Format_BGR888);
    // tintClipping returns a new image, and the final check reads the source's first pixel to show
    // it still holds white.
    const QImage tinted = tintClipping(source);
    for (int x = 0; x < int(pixels.size()); ++x) {
        EXPECT_EQ(tinted.pixel(x, 0), cases[x].out) << x;
    }
    // The source itself is never tinted.
    EXPECT_EQ(source.pixel(0, 0), qRgb(255, 255, 255));
}

// The grey flag, not the image format, decides between one value and three. Any coordinate off the
// picture, like x 3 on a width of 3 or y -1, gives an empty string.
TEST(PixelReadout, GreyShowsOneValueColourThreeOutsideNothing) {
    const QImage grey = greyPicture(3, 2, {1, 2, 3, 4, 5, 200});
    const QImage colour =
        colourPicture(2, 1, {qRgb(9, 9, 9), qRgb(200, 180, 90)}, QImage::Format_BGR888);
    struct Case {
        const QImage* image;
        QPoint at;
        bool grey;
        const char* text;
    };
    const Case cases[] = {
        {&grey, {2, 1}, true, "x 2, y 1: 200"},
        {&grey, {0, 0}, true, "x 0, y 0: 1"},
        {&colour, {1, 0}, false, "x 1, y 0: R 200 G 180 B 90"},
        // A grey picture shown as RGB still reads as one value.
        {&colour, {0, 0}, true, "x 0, y 0: 9"},
        {&grey, {3, 0}, true, ""},
        {&colour, {0, -1}, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pixelReadoutText(*c.image, c.at, c.grey), QString::fromLatin1(c.text))
            << c.at.x() << "," << c.at.y();
    }
}

// Five pictures with generations 1 to 5 are submitted at once; results must reach the receiver's
// thread, arrive in rising generation order, and end with generation 5.
TEST(HistogramWorker, ResultsComeBackOnTheGuiThreadInOrderEndingWithTheNewestPicture) {
    HistogramWorker worker;
    std::vector<std::pair<int, Histogram>> results;
    QObject receiver;
    QObject::connect(&worker, &HistogramWorker::computed, &receiver,
                     [&](int generation, const Histogram& histogram) {
                         // Each result must be delivered on the receiver's own thread, whatever
                         // thread did the counting.
                         EXPECT_EQ(QThread::currentThread(), receiver.thread());
                         results.emplace_back(generation, histogram);
                     });
    for (int generation = 1; generation <= 5; ++generation) {
        worker.submit(greyPicture(2, 1, {generation, generation}), false, generation);
    }
    // Waits until the last result is generation 5 rather than for a count, since earlier pictures
    // may be dropped.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !results.empty() && results.back().first == 5; }, 10'000));
    // Older pictures may have been dropped, never reordered.
    EXPECT_LE(results.size(), 5u);
    for (std::size_t i = 1; i < results.size(); ++i) {
        EXPECT_LT(results[i - 1].first, results[i].first);
    }
    // Generation 5's picture has two pixels of value 5, so its bin 5 holds 2.
    EXPECT_EQ(results.back().second.counts[0][5], 2u);
}
