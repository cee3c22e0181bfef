/*
 * Checks png::encode by decoding its output back through the libpng reader: round trips over
 * padded rows, the size of a smooth picture, refusal of impossible descriptions, and writeFile's
 * error texts for a missing folder and a full disk.
 */
#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "png_reader.h"

namespace {

namespace png = hvx::png;

struct RoundTripCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    int channels;
    std::size_t pitch;
};

class PngRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PngRoundTrip, DecodesBackToThePixels) {
    const RoundTripCase& c = GetParam();
    // Every row ends in padding the file must not carry.
    std::vector<std::uint8_t> pixels(c.pitch * c.height, 0xEE);
    const std::size_t rowBytes = std::size_t(c.width) * c.channels;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        for (std::size_t x = 0; x < rowBytes; ++x) {
            // The value depends on both x and y, so swapped, shifted or repeated rows do not
            // compare equal.
            pixels[y * c.pitch + x] = static_cast<std::uint8_t>(x * 7 + y * 3 + (x * y) % 5);
        }
    }
    // The fields are given in the order width, height, channels, pixels, pitch in bytes.
    const auto file = png::encode({c.width, c.height, c.channels, pixels.data(), c.pitch});
    const auto decoded = hvx::testing::decodePng(file);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(decoded->channels, c.channels);
    ASSERT_EQ(decoded->pixels.size(), rowBytes * c.height);
    for (std::uint32_t y = 0; y < c.height; ++y) {
        ASSERT_EQ(std::memcmp(&decoded->pixels[y * rowBytes], &pixels[y * c.pitch], rowBytes), 0)
            << "row " << y;
    }
}

// Grey has 300 bytes per row in a 304-byte pitch; Rgb's 15 bytes fill its pitch exactly; RgbPadded
// has 192 bytes per row in 200; OnePixel is the smallest image.
INSTANTIATE_TEST_SUITE_P(Images, PngRoundTrip,
                         ::testing::Values(RoundTripCase{"Grey", 300, 300, 1, 304},
                                           RoundTripCase{"Rgb", 5, 3, 3, 15},
                                           RoundTripCase{"RgbPadded", 64, 48, 3, 200},
                                           RoundTripCase{"OnePixel", 1, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriter, CompressesASmoothPicture) {
    const std::uint32_t w = 640, h = 480;
    std::vector<std::uint8_t> grey(std::size_t(w) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The value rises by one every five steps, giving long runs; 307200 raw bytes must
            // shrink below 15360.
            grey[y * w + x] = static_cast<std::uint8_t>((x + y) / 5);
        }
    }
    const auto file = png::encode({w, h, 1, grey.data(), w});
    ASSERT_FALSE(file.empty());
    EXPECT_LT(file.size(), grey.size() / 20);
}

TEST(PngWriter, RefusesImagesItCannotDescribe) {
    const std::vector<std::uint8_t> px(16, 1);
    // A zero width, two channels, a pitch of 3 shorter than the 4-byte row, and null pixels: each
    // must give an empty result.
    EXPECT_TRUE(png::encode({0, 4, 1, px.data(), 4}).empty());
    EXPECT_TRUE(png::encode({4, 4, 2, px.data(), 8}).empty());
    EXPECT_TRUE(png::encode({4, 4, 1, px.data(), 3}).empty());
    EXPECT_TRUE(png::encode({4, 4, 1, nullptr, 4}).empty());
}

TEST(PngWriter, ReportsAFileItCannotWrite) {
    const std::vector<std::uint8_t> px(16, 1);
    std::string error;
    EXPECT_FALSE(png::writeFile("/nonexistent-folder/x.png", {4, 4, 1, px.data(), 4}, &error));
    // The text is "cannot create", the path, and the system's error text.
    EXPECT_EQ(error, "cannot create /nonexistent-folder/x.png: No such file or directory");
    // A full disk refuses the bytes once they leave the buffer.
    EXPECT_FALSE(png::writeFile("/dev/full", {4, 4, 1, px.data(), 4}, &error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
}

}  // namespace
