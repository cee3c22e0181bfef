// The frame decoder behind HVXUTIL (C++ side, also used by tests and
// benchmarks). Status values are the HVXUTIL_* codes of HVXUTIL.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/frame_format.h"

namespace codec {

enum class DecodeKind {
    Picture,  // grey, or demosaiced and white-balanced BGR for colour frames
    Blocks,   // the decoded blocks as grey (raw mosaic for colour frames)
};

// White-balance gains in 1/4096 units.
struct Gains {
    int32_t red = 4096, green = 4096, blue = 4096;
};

struct Region {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

// One validated decode call, split into independent row bands that may run
// on different threads (their output does not depend on the split).
class DecodeJob {
  public:
    DecodeJob();
    ~DecodeJob();
    DecodeJob(const DecodeJob&) = delete;
    DecodeJob& operator=(const DecodeJob&) = delete;

    // Checks the arguments and the header; 0 or an HVXUTIL_E_* code.
    int prepare(uint8_t* dst, Region region, uint32_t linePitch, const uint8_t* frame,
                const uint16_t quant[64], DecodeKind kind, Gains gains);
    // Number of bands for `threads` threads (several a thread, at most the
    // block rows).
    int bandCount(int threads) const;
    // Decodes band `index` of `count`; 0 or HVXUTIL_E_NO_MEMORY.
    int runBand(int index, int count) const;

    const FrameInfo& frameInfo() const { return info_; }

  private:
    // Mosaic rows a colour band keeps: the 5 rows around an output row span
    // at most 13 decoded rows when block rows arrive 8 at a time.
    static constexpr int kRingRows = 16;
    int runColourBand(int r0, int r1) const;

    struct State;
    std::unique_ptr<State> state_;
    FrameInfo info_;
};

// Whole call on the calling thread.
int decode(uint8_t* dst, Region region, uint32_t linePitch, const uint8_t* frame,
           const uint16_t quant[64], DecodeKind kind, Gains gains);

// The DC image (HVXUTIL's DecodeDCData).
int decodeDc(uint8_t* dst, Region region, const uint8_t* frame);

// Kernel selection (tests compare them): Auto uses AVX2 when the CPU has it.
enum class Kernel { Auto, Scalar, Avx2 };
void setKernel(Kernel k);
bool avx2Supported();

}  // namespace codec
