#include "png_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace png = hvx::png;

std::uint32_t bigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
    std::uint32_t crc = 0;
    std::uint32_t computedCrc = 0;
};

std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& file) {
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = bigEndian(&file[at]);
        Chunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        chunk.data.assign(file.begin() + at + 8, file.begin() + at + 8 + length);
        chunk.crc = bigEndian(&file[at + 8 + length]);
        chunk.computedCrc = png::crc32(&file[at + 4], 4 + length);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    return chunks;
}

// Undoes a zlib stream that holds only stored blocks; checks every frame field.
std::vector<std::uint8_t> inflateStored(const std::vector<std::uint8_t>& z, int* blocks) {
    EXPECT_GE(z.size(), 6u);
    EXPECT_EQ(z[0] & 0x0F, 8);  // deflate
    EXPECT_EQ((z[0] << 8 | z[1]) % 31, 0);
    std::vector<std::uint8_t> out;
    std::size_t at = 2;
    *blocks = 0;
    bool last = false;
    while (!last && at + 5 <= z.size()) {
        last = z[at] & 1;
        EXPECT_EQ(z[at] >> 1, 0) << "stored block expected";
        const unsigned len = z[at + 1] | z[at + 2] << 8;
        const unsigned nlen = z[at + 3] | z[at + 4] << 8;
        EXPECT_EQ(len ^ 0xFFFFu, nlen);
        out.insert(out.end(), z.begin() + at + 5, z.begin() + at + 5 + len);
        at += 5 + len;
        ++*blocks;
    }
    EXPECT_TRUE(last);
    EXPECT_EQ(at + 4, z.size());
    EXPECT_EQ(bigEndian(&z[at]), png::adler32(out.data(), out.size()));
    return out;
}

TEST(PngChecksums, MatchTheirPublishedCheckValues) {
    const auto* text = reinterpret_cast<const std::uint8_t*>("123456789");
    EXPECT_EQ(png::crc32(text, 9), 0xCBF43926u);
    const auto* wiki = reinterpret_cast<const std::uint8_t*>("Wikipedia");
    EXPECT_EQ(png::adler32(wiki, 9), 0x11E60398u);
}

TEST(PngWriter, WritesSignatureHeaderAndChunksWithValidCrcs) {
    const std::vector<std::uint8_t> rgb(5 * 3 * 3, 7);
    const auto file = png::encode({5, 3, 3, rgb.data(), 15});
    ASSERT_GT(file.size(), 8u);
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::memcmp(file.data(), signature, 8), 0);

    const auto chunks = chunksOf(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[2].type, "IEND");
    const auto& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(bigEndian(&ihdr[0]), 5u);
    EXPECT_EQ(bigEndian(&ihdr[4]), 3u);
    EXPECT_EQ(ihdr[8], 8);   // bit depth
    EXPECT_EQ(ihdr[9], 2);   // RGB
    EXPECT_EQ(ihdr[12], 0);  // no interlace
    for (const Chunk& chunk : chunks) {
        EXPECT_EQ(chunk.crc, chunk.computedCrc) << chunk.type;
    }
    EXPECT_TRUE(chunks[2].data.empty());
}

TEST(PngWriter, StoresEveryRowBehindFilterZeroAcrossSeveralBlocks) {
    // 300 x 300 grey: 90300 filtered bytes, more than one stored block holds.
    const std::uint32_t w = 300, h = 300, pitch = 304;
    std::vector<std::uint8_t> grey(std::size_t(pitch) * h, 0xEE);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            grey[y * pitch + x] = static_cast<std::uint8_t>(x * 7 + y * 3);
        }
    }
    const auto chunks = chunksOf(png::encode({w, h, 1, grey.data(), pitch}));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].data[9], 0);  // grey
    int blocks = 0;
    const auto raw = inflateStored(chunks[1].data, &blocks);
    EXPECT_EQ(blocks, 2);
    ASSERT_EQ(raw.size(), std::size_t(w + 1) * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        EXPECT_EQ(raw[y * (w + 1)], 0) << y;
        EXPECT_EQ(std::memcmp(&raw[y * (w + 1) + 1], &grey[y * pitch], w), 0) << y;
    }
}

TEST(PngWriter, RefusesImagesItCannotDescribe) {
    const std::vector<std::uint8_t> px(16, 1);
    EXPECT_TRUE(png::encode({0, 4, 1, px.data(), 4}).empty());
    EXPECT_TRUE(png::encode({4, 4, 2, px.data(), 8}).empty());
    EXPECT_TRUE(png::encode({4, 4, 1, px.data(), 3}).empty());
    EXPECT_TRUE(png::encode({4, 4, 1, nullptr, 4}).empty());
}

}  // namespace
