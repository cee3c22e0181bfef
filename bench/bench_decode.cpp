// Decode speed of HVXUTIL against libjpeg-turbo on the same 800 x 600 scene:
// single-thread monochrome and colour decodes, two threads against one, and
// the DC image against the full decode.
// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include "HVXUTIL.h"
#include "codec/encoder.h"
#include "codec/test_scene.h"
#include "machine_load.h"

namespace {

// For the 800 x 600 scene named in the header, kMegapixels is 800 * 600 / 1e6 = 0.48, so a decode
// that takes 1 ms prints as 480 MP/s.
constexpr int kWidth = codec::kNetworkWidth;
constexpr int kHeight = codec::kNetMaxHeight;
constexpr double kMegapixels = double(kWidth) * kHeight / 1e6;

// Seconds per call: the best of several rounds of at least 0.2 s each.
double timePerCall(const std::function<void()>& call) {
    using clock = std::chrono::steady_clock;
    // Five untimed calls come first, so the first timed round does not pay for cold caches or for
    // starting the thread pool.
    for (int i = 0; i < 5; ++i)
        call();  // warm up caches and the thread pool
    // Starting at 1e9 seconds means the first round's figure always replaces it.
    double best = 1e9;
    // Each round's time per call is kept only if it is the lowest so far, because interference
    // from other work can only make calls slower.
    for (int round = 0; round < 7; ++round) {
        int calls = 0;
        const auto start = clock::now();
        double elapsed = 0;
        // The do-while loop makes at least one call per round even when a single call takes longer
        // than 0.2 s. For example, 450 calls in 0.2009 s give 0.446 ms per call.
        do {
            call();
            ++calls;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < 0.2);
        best = std::min(best, elapsed / calls);
    }
    return best;
}

// Compresses a kWidth x kHeight image of 1 or 3 interleaved bytes per pixel into an in-memory
// JPEG. Errors go through jpeg_std_error, whose default handling ends the process rather than
// returning.
std::vector<uint8_t> jpegEncode(const uint8_t* pixels, int components) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // jpeg_mem_dest allocates and grows buffer as output is written, and sets size when
    // compression finishes. The buffer is released with free below, after its bytes have been
    // copied out.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = components;
    // in_color_space must be set before jpeg_set_defaults, because jpeg_set_defaults reads it to
    // choose its colour settings.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);  // baseline, 4:2:0 for colour
    // With the TRUE argument, the quantisation tables are clamped to the range that baseline JPEG
    // allows.
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Rows go in one at a time at a stride of kWidth * components. For example, in colour, row 2
    // starts at byte 2 * 800 * 3 = 4800.
    while (c.next_scanline < c.image_height) {
        // JSAMPROW is a non-const pointer, but libjpeg only reads input rows, so casting away
        // const here is harmless for the data.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(c.next_scanline) * kWidth * components);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // The bytes are copied into the vector before the malloc'd buffer is freed.
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

// Writes rows into dst at a stride of kWidth * components, so dst must hold kWidth x kHeight
// pixels and the stream must be kWidth wide.
void jpegDecode(const std::vector<uint8_t>& data, uint8_t* dst, int components) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), data.size());
    jpeg_read_header(&d, TRUE);
    // JCS_EXT_BGR is a libjpeg-turbo extension. It gives the same byte order as the HVXUTIL colour
    // decode it is compared with. The colour space must be chosen between jpeg_read_header and
    // jpeg_start_decompress.
    d.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = dst + size_t(d.output_scanline) * kWidth * components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

// A nonzero status is printed and then thrown. Nothing in main catches it, so any failing decode
// ends the benchmark.
void check(int status, const char* what) {
    if (status != 0) {
        std::fprintf(stderr, "%s failed: %d\n", what, status);
        throw std::runtime_error(what);
    }
}

const char* verdict(bool met) {
    return met ? "PASS" : "NOT MET";
}

}  // namespace

int main() {
    bench::printLoadAverage("bench_decode");
    // Monochrome frames are encoded from grey, colour frames from the mosaic. The same fields
    // object is reused, so colour is set only after the monochrome frame has been encoded.
    const auto scene = codec::makeScene(kWidth, kHeight);
    const auto grey = codec::toGrey(scene);
    const auto mosaic = codec::toMosaic(scene);
    const auto q = codec::normalTable();
    codec::NetworkFrameFields fields;
    const auto mono = codec::encodeNetworkFrame(grey.data(), kHeight, q.data(), fields);
    fields.colour = true;
    const auto colour = codec::encodeNetworkFrame(mosaic.data(), kHeight, q.data(), fields);
    const auto jpegGrey = jpegEncode(grey.data(), 1);
    // The JPEG colour reference is compressed from the scene's RGB pixels, not from the mosaic
    // that the HVXUTIL colour frame is built from.
    const auto jpegColour = jpegEncode(scene.rgb.data(), 3);
    // dst has room for 3 bytes per pixel, enough for every full decode below, and all of them
    // share it. dc holds 100 x 75 = 7500 bytes, matching the size passed to DecodeDCData.
    std::vector<uint8_t> dst(size_t(kWidth) * kHeight * 3), dc(100 * 75);
    // Called once, before any colour decode is timed.
    check(SetWhiteBalanceGain(1.0, 1.0, 1.0), "SetWhiteBalanceGain");

    const double tMono = timePerCall([&] {
        check(DecodeData(dst.data(), 0, 0, kWidth, kHeight, kWidth, mono.data(), q.data()),
              "DecodeData");
    });
    const double tColour = timePerCall([&] {
        check(DecodeData(dst.data(), 0, 0, kWidth, kHeight, kWidth, colour.data(), q.data()),
              "DecodeData");
    });
    const double tJpegGrey = timePerCall([&] { jpegDecode(jpegGrey, dst.data(), 1); });
    const double tJpegColour = timePerCall([&] { jpegDecode(jpegColour, dst.data(), 3); });
    // The 1-thread run of DecodeDataMultiThread is the base for the monochrome thread ratio, so
    // both sides of that ratio use the same function.
    const double tMono1 = timePerCall([&] {
        check(DecodeDataMultiThread(dst.data(), 0, 0, kWidth, kHeight, kWidth, mono.data(),
                                    q.data(), 1),
              "MT 1");
    });
    const double tMono2 = timePerCall([&] {
        check(DecodeDataMultiThread(dst.data(), 0, 0, kWidth, kHeight, kWidth, mono.data(),
                                    q.data(), 2),
              "MT 2");
    });
    // The colour thread ratio further down divides tColour, the single-thread DecodeData time, by
    // this 2-thread time.
    const double tColour2 = timePerCall([&] {
        check(DecodeDataMultiThread(dst.data(), 0, 0, kWidth, kHeight, kWidth, colour.data(),
                                    q.data(), 2),
              "MT 2");
    });
    const double tDc = timePerCall(
        [&] { check(DecodeDCData(dc.data(), 0, 0, 100, 75, mono.data()), "DecodeDCData"); });

    // For example, t = 0.8 ms gives 0.48 / 0.0008 = 600 MP/s.
    auto mps = [](double t) { return kMegapixels / t; };
    std::printf(
        "bench_decode: %d x %d scene, Normal table; JPEG baseline quality 75 (libjpeg-turbo, %zu / "
        "%zu bytes "
        "grey / colour; ours %zu bytes)\n",
        kWidth, kHeight, jpegGrey.size(), jpegColour.size(), mono.size());
    std::printf("  %-44s %9.1f MP/s  %8.3f ms\n", "HVXUTIL DecodeData monochrome, 1 thread",
                mps(tMono), tMono * 1e3);
    std::printf("  %-44s %9.1f MP/s  %8.3f ms\n", "libjpeg-turbo grey decode", mps(tJpegGrey),
                tJpegGrey * 1e3);
    std::printf("  %-44s %9.1f MP/s  %8.3f ms\n", "HVXUTIL DecodeData colour (BGR), 1 thread",
                mps(tColour), tColour * 1e3);
    std::printf("  %-44s %9.1f MP/s  %8.3f ms\n", "libjpeg-turbo colour decode (BGR)",
                mps(tJpegColour), tJpegColour * 1e3);
    std::printf("  %-44s %9.1f MP/s  %8.3f ms\n", "DecodeDataMultiThread monochrome, 1 thread",
                mps(tMono1), tMono1 * 1e3);
    std::printf("  %-44s %9.1f MP/s  %8.3f ms\n", "DecodeDataMultiThread monochrome, 2 threads",
                mps(tMono2), tMono2 * 1e3);
    std::printf("  %-44s %9.1f MP/s  %8.3f ms\n", "DecodeDataMultiThread colour, 2 threads",
                mps(tColour2), tColour2 * 1e3);
    std::printf("  %-44s %9.1f MP/s  %8.3f ms\n", "DecodeDCData (full frame, 100 x 75)", mps(tDc),
                tDc * 1e3);
    std::printf("ratios:\n");
    // Each speed ratio is the reference time divided by HVXUTIL's time, so 2.0 means twice as
    // fast. For example, 2.4 ms against 1.0 ms gives 2.40x.
    std::printf("  monochrome vs libjpeg-turbo grey:   %6.2fx  (goal >= 2x: %s)\n",
                tJpegGrey / tMono, verdict(tJpegGrey / tMono >= 2.0));
    // At 0.48 MP per frame, 500 MP/s means a monochrome decode of at most 0.96 ms.
    std::printf("  monochrome throughput:              %6.0f MP/s (goal >= 500: %s)\n", mps(tMono),
                verdict(mps(tMono) >= 500));
    std::printf("  colour vs libjpeg-turbo colour:     %6.2fx  (goal >= 1.5x: %s)\n",
                tJpegColour / tColour, verdict(tJpegColour / tColour >= 1.5));
    std::printf("  2 threads vs 1 thread (monochrome): %6.2fx  (goal >= 1.8x: %s)\n",
                tMono1 / tMono2, verdict(tMono1 / tMono2 >= 1.8));
    std::printf("  2 threads vs 1 thread (colour):     %6.2fx  (goal >= 1.8x: %s)\n",
                tColour / tColour2, verdict(tColour / tColour2 >= 1.8));
    std::printf("  (the thread ratios need two idle cores: compare them with the load average)\n");
    // Both DecodeDCData and tMono decode the same monochrome frame.
    std::printf("  DecodeDCData vs full decode:        %6.1fx  (goal >= 20x: %s)\n", tMono / tDc,
                verdict(tMono / tDc >= 20));
    // The verdicts are only printed. The exit status is 0 whether or not the goals are met.
    return 0;
}
