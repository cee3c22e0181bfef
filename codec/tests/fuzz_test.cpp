// A bounded randomized test of the decoder and the header readers: random
// frames (valid and broken headers, random block bits) in buffers of exactly
// the size their header implies, random regions and pitches into buffers of
// exactly the size the region needs. Under the ASan+UBSan build any read or
// write outside them fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "HVXUTIL.h"
#include "codec/encoder.h"
#include "codec/frame_format.h"
#include "codec/test_scene.h"

using namespace codec;

namespace {

// Exactly-sized heap buffer.
struct Buffer {
    explicit Buffer(size_t n) : size(n), data(new uint8_t[n]) {}
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

Buffer randomFrame(std::mt19937& rng) {
    const int kind = int(rng() % 10);
    if (kind < 5) {  // network frame with a valid header
        const int h = 8 * int(1 + rng() % 75);
        Buffer b(networkFrameSize(h));
        for (size_t i = 0; i < b.size; ++i)
            b.data[i] = uint8_t(rng());
        NetHeader nh;
        nh.colour = rng() & 1;
        nh.height = h;
        nh.sequence = uint16_t(rng());
        nh.seconds = rng();
        nh.nanoseconds = rng();
        writeNetHeader(b.data.get(), nh);
        return b;
    }
    if (kind < 8) {  // USB frame with a valid lead block
        const int h = 8 * int(1 + rng() % 128);
        Buffer b(usbDeviceFrameSize(h));  // without the 4 trailer bytes: never read
        for (size_t i = 0; i < b.size; ++i)
            b.data[i] = uint8_t(rng());
        writeUsbSideBand(b.data.get(), h, rng() & 1, uint16_t(rng()));
        return b;
    }
    // Random 16 bytes of header: any reader may look at them, and nothing
    // more unless they form a valid header, in which case the buffer grows
    // to the size that header implies.
    Buffer b(16);
    for (size_t i = 0; i < 16; ++i)
        b.data[i] = uint8_t(rng());
    if (rng() & 1)
        b.data[1] = (rng() & 1) ? 0xA7 : 0xA8;
    if (rng() % 4 == 0)
        b.data[0] = 1;
    FrameInfo info;
    if (parseFrame(b.data.get(), info) == HeaderStatus::Ok) {
        Buffer big(info.size);
        std::memcpy(big.data.get(), b.data.get(), 16);
        for (size_t i = 16; i < big.size; ++i)
            big.data[i] = uint8_t(rng());
        return big;
    }
    return b;
}

uint32_t pick(std::mt19937& rng, uint32_t limit) {
    switch (rng() % 4) {
        case 0:
            return rng() % (limit + 2);
        case 1:
            return limit - rng() % 9;
        case 2:
            return rng();
        default:
            return rng() % 64;
    }
}

}  // namespace

TEST(Fuzz, DecoderAndHeaderReadersStayInBounds) {
    std::mt19937 rng(20261213);
    const auto start = std::chrono::steady_clock::now();
    int decoded = 0, iterations = 0;
    for (; iterations < 3000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(40);
         ++iterations) {
        const Buffer frame = randomFrame(rng);
        std::array<uint16_t, 64> q{};
        for (auto& v : q)
            v = uint16_t(rng() % 3 == 0 ? rng() : rng() % 128);
        uint16_t seq;
        HVXUTIL_XferHeader rec;
        double when;
        ExtractSequenceNo_WN2(frame.data.get(), &seq);
        ExtractWn2XferHeader(frame.data.get(), &rec);
        GetTimeCode2EPOC(frame.data.get(), &when);
        FrameInfo info;
        const bool valid = parseFrame(frame.data.get(), info) == HeaderStatus::Ok;
        if (valid && info.kind == FrameKind::Usb) {
            EXPECT_EQ(ExtractSequenceNo(frame.data.get(), kUsbWidth, uint32_t(info.height), &seq),
                      0);
        }
        const uint32_t width = valid ? uint32_t(info.width) : 800,
                       height = valid ? uint32_t(info.height) : 600;
        uint32_t x = pick(rng, width), y = pick(rng, height);
        uint32_t w = pick(rng, width), h = pick(rng, height);
        if (rng() % 2) {  // half the time a region inside the picture
            x = rng() % width;
            y = rng() % height;
            w = 1 + rng() % (width - x);
            h = 1 + rng() % (height - y);
        }
        uint32_t pitch = w + uint32_t(rng() % 8);
        if (rng() % 8 == 0)
            pitch = w - 1;
        const uint64_t bytes = std::max<uint64_t>(1, uint64_t(pitch) * h * 3);
        if (bytes > 8000000)  // such regions are rejected anyway; no buffer of that size
            continue;
        Buffer dst{static_cast<size_t>(bytes)};
        const int mode = int(rng() % 4);
        int status;
        if (mode == 0)
            status = DecodeData(dst.data.get(), x, y, w, h, pitch, frame.data.get(), q.data());
        else if (mode == 1)
            status = DecodeDataMultiThread(dst.data.get(), x, y, w, h, pitch, frame.data.get(),
                                           q.data(), 1 + rng() % 33);
        else if (mode == 2)
            status = DecodeDCTData(dst.data.get(), x, y, w, h, pitch, frame.data.get(), q.data());
        else {
            const uint32_t dw = 1 + w % 170, dh = 1 + h % 130;  // DC pixels: rows of dw, no pitch
            Buffer dc{size_t(dw) * dh};
            status = DecodeDCData(dc.data.get(), x % 170, y % 130, dw, dh, frame.data.get());
        }
        decoded += status == 0;
        if (!valid) {
            EXPECT_NE(status, 0);
        }
    }
    std::printf("fuzz: %d iterations, %d successful decodes\n", iterations, decoded);
    EXPECT_GT(decoded, 50);
}
