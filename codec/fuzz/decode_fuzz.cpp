// Fuzz target: every decode export of HVXUTIL on a frame of arbitrary bytes,
// grey and colour, with arbitrary regions, pitches, tables, thread counts and
// white-balance gains. A frame comes from the camera, so no content may make
// a decoder read or write outside its buffers.
//
// Input: export (1 byte), x, y, width, height (2 bytes each), pitch slack
// (1), thread count (1), table flag (1) and 64 table entries when set, three
// gains (8 bytes each, as doubles), then the frame.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "HVXUTIL.h"
#include "exact_frame.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

namespace {

using hvx::fuzz::FuzzInput;

// Regions as large as the largest picture, and a little beyond it.
constexpr std::uint32_t kMaxSide = 1300;

enum class Export : std::uint8_t { Data, DataMultiThread, DctData, DcData, Count };

bool knownStatus(int status) {
    return (status >= HVXUTIL_OK && status <= HVXUTIL_E_NO_MEMORY);
}

// Room for `rows` rows of `width` pixels, `pitch` pixels apart.
std::vector<std::uint8_t> destination(std::uint32_t width, std::uint32_t rows, std::uint32_t pitch,
                                      std::uint32_t bytesPerPixel) {
    if (width == 0 || rows == 0) {
        return std::vector<std::uint8_t>(1);
    }
    const std::size_t size =
        (std::size_t(rows - 1) * std::max(pitch, width) + width) * bytesPerPixel;
    return std::vector<std::uint8_t>(size, 0xCD);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const auto which = static_cast<Export>(in.u8() % static_cast<std::uint8_t>(Export::Count));
    const std::uint32_t x = in.upTo(kMaxSide);
    const std::uint32_t y = in.upTo(kMaxSide);
    const std::uint32_t width = in.upTo(kMaxSide);
    const std::uint32_t height = in.upTo(kMaxSide);
    // Mostly at least the width; a pitch below it must be refused.
    const std::uint8_t slack = in.u8();
    const std::uint32_t pitch =
        slack >= 0xF0 ? width - std::min<std::uint32_t>(width, slack & 0x0F) : width + slack;
    const std::uint32_t threads = in.u8() % (HVXUTIL_MAX_THREADS + 2);
    std::uint16_t table[64];
    if (in.flag()) {
        for (auto& entry : table) {
            entry = in.u16();
        }
    } else {
        std::fill(std::begin(table), std::end(table), std::uint16_t(16));
    }
    const double red = in.real(), green = in.real(), blue = in.real();
    const int gainStatus = SetWhiteBalanceGain(red, green, blue);
    HVX_FUZZ_CHECK(gainStatus == HVXUTIL_OK || gainStatus == HVXUTIL_E_ARGUMENT);
    const auto frame = hvx::fuzz::exactFrame(in.rest());
    const std::uint8_t* bytes = frame.data.get();
    const std::uint32_t colourBytes = frame.valid && frame.info.colour ? 3 : 1;

    int status = HVXUTIL_OK;
    switch (which) {
        case Export::Data: {
            auto dst = destination(width, height, pitch, colourBytes);
            status = DecodeData(dst.data(), x, y, width, height, pitch, bytes, table);
            break;
        }
        case Export::DataMultiThread: {
            auto dst = destination(width, height, pitch, colourBytes);
            status = DecodeDataMultiThread(dst.data(), x, y, width, height, pitch, bytes, table,
                                           threads);
            if (status == HVXUTIL_OK) {
                // The split decode must give exactly the single-thread picture.
                auto single = destination(width, height, pitch, colourBytes);
                HVX_FUZZ_CHECK(DecodeData(single.data(), x, y, width, height, pitch, bytes,
                                          table) == HVXUTIL_OK);
                HVX_FUZZ_CHECK(single == dst);
            }
            break;
        }
        case Export::DctData: {
            auto dst = destination(width, height, pitch, 1);
            status = DecodeDCTData(dst.data(), x, y, width, height, pitch, bytes, table);
            break;
        }
        case Export::DcData:
        case Export::Count: {
            auto dst = destination(width, height, width, 1);
            status = DecodeDCData(dst.data(), x, y, width, height, bytes);
            break;
        }
    }
    HVX_FUZZ_CHECK(knownStatus(status));
    // A frame whose header is not valid is never decoded.
    HVX_FUZZ_CHECK(frame.valid || status != HVXUTIL_OK);
    return 0;
}
