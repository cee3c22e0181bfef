/*
 * Decodes frames into grey pictures, raw block pictures, BGR colour pictures or one value per
 * block. DecodeJob::prepare parses the header, checks the region, builds or reuses the unpack
 * tables and picks the block and demosaic kernels into a State. runBand then decodes one
 * horizontal band of block rows, and bandCount suggests how many bands to cut for a number of
 * threads. Grey bands are written straight from the block kernel; colour bands go through
 * runColourBand's ring of rows and the demosaic kernel. decode is prepare followed by one band
 * that covers the whole region.
 */
#include "codec/decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "HVXUTIL.h"
#include "demosaic.h"
#include "kernel.h"

namespace codec {

namespace {

// Read with relaxed order at each prepare, so setKernel affects jobs prepared afterwards and not a
// job already prepared.
std::atomic<int> gKernel{int(Kernel::Auto)};

// Scalar when it is asked for or when the CPU lacks AVX2; any other setting, Auto included, takes
// the AVX2 kernel.
detail::DecodeBlocksFn pickKernel() {
    const auto k = Kernel(gKernel.load(std::memory_order_relaxed));
    if (k == Kernel::Scalar || !avx2Supported())
        return detail::decodeBlocksScalar;
    return detail::decodeBlocksAvx2;
}

detail::DemosaicRowFn pickDemosaic() {
    const auto k = Kernel(gKernel.load(std::memory_order_relaxed));
    if (k == Kernel::Scalar || !avx2Supported())
        return detail::demosaicRowScalar;
    return detail::demosaicRowAvx2;
}

// Reflects an index into 0..n-1 without repeating the edge sample, and reflects only once. With n
// = 10, -1 gives 1, -2 gives 2, 10 gives 8 and 11 gives 7.
int mirror(int v, int n) {
    return v < 0 ? -v : (v >= n ? 2 * n - 2 - v : v);
}

}  // namespace

// The CPU is queried once; the function-local static makes later calls a plain load.
bool avx2Supported() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

void setKernel(Kernel k) {
    gKernel.store(int(k), std::memory_order_relaxed);
}

// Everything runBand needs, filled by prepare and only read by the const band methods afterwards.
struct DecodeJob::State {
    detail::KernelTables tables;
    detail::DecodeBlocksFn kernel = nullptr;
    uint8_t* dst = nullptr;
    const uint8_t* frame = nullptr;
    Region region;
    size_t pitch = 0;
    DecodeKind kind = DecodeKind::Picture;
    detail::DemosaicRowFn demosaic = nullptr;
    detail::ColourGains gains;
    // The first block row touching the region and how many block rows the region spans; bands
    // divide this range.
    int blockRow0 = 0, blockRows = 0;
};

DecodeJob::DecodeJob() = default;
DecodeJob::~DecodeJob() = default;

// Reads the frame's header into info; the status code for a frame that is not decodable.
static int parseStatus(const uint8_t* frame, FrameInfo& info) {
    switch (parseFrame(frame, info)) {
        case HeaderStatus::UnknownModel:
            return HVXUTIL_E_UNKNOWN_MODEL;
        case HeaderStatus::BadHeader:
            return HVXUTIL_E_BAD_HEADER;
        case HeaderStatus::Ok:
            break;
    }
    return HVXUTIL_OK;
}

// Checks null pointers, then the header, then the region, then the pitch, and returns the first
// failing status. linePitch counts pixels, not bytes. For DecodeKind::Blocks the region may reach
// blockCols * 8 columns instead of the picture width.
int DecodeJob::prepare(uint8_t* dst, Region r, uint32_t linePitch, const uint8_t* frame,
                       const uint16_t quant[64], DecodeKind kind, Gains gains) {
    if (!dst || !frame || !quant)
        return HVXUTIL_E_NULL;
    if (const int status = parseStatus(frame, info_); status != HVXUTIL_OK)
        return status;
    const uint64_t widthLimit =
        kind == DecodeKind::Blocks ? uint64_t(info_.blockCols) * 8 : uint64_t(info_.width);
    if (r.width == 0 || r.height == 0 || uint64_t(r.x) + r.width > widthLimit ||
        uint64_t(r.y) + r.height > uint64_t(info_.height))
        return HVXUTIL_E_REGION;
    if (linePitch < r.width)
        return HVXUTIL_E_PITCH;
    // The State is allocated once and reused by later prepare calls on the same job; an allocation
    // failure becomes a status instead of an exception.
    try {
        if (!state_)
            state_ = std::make_unique<State>();
    } catch (const std::bad_alloc&) {
        return HVXUTIL_E_NO_MEMORY;
    }
    State& s = *state_;
    // A stream decodes frame after frame with one table: keep the last
    // table's unpack tables per thread.
    struct Cached {
        bool valid = false;
        bool colour = false;
        uint16_t quant[64];
        detail::KernelTables tables;
    };
    // Rebuilt only when the table or the colour flag differs from the last one this thread
    // prepared. The tables are then copied into the State, so a later prepare on this thread with
    // another table cannot change a job that is already prepared.
    thread_local Cached cached;
    if (!cached.valid || cached.colour != info_.colour ||
        std::memcmp(cached.quant, quant, sizeof cached.quant) != 0) {
        Allocation alloc;
        computeAllocation(quant, info_.colour, alloc);
        detail::buildKernelTables(alloc, cached.tables);
        std::memcpy(cached.quant, quant, sizeof cached.quant);
        cached.colour = info_.colour;
        cached.valid = true;
    }
    s.tables = cached.tables;
    s.kernel = pickKernel();
    s.dst = dst;
    s.frame = frame;
    s.region = r;
    s.kind = kind;
    // Only colour pictures come out at three bytes per pixel (BGR, from the demosaic kernel);
    // Blocks output of a colour frame stays at one byte per pixel.
    const bool colourOut = kind == DecodeKind::Picture && info_.colour;
    s.pitch = size_t(linePitch) * (colourOut ? 3 : 1);
    s.demosaic = pickDemosaic();
    if (colourOut)
        detail::buildColourGains(gains.blue, gains.green, gains.red, s.gains);
    // Example: y = 5 and height = 20 cover rows 5..24, which are block rows 0..3, so blockRow0 = 0
    // and blockRows = 4.
    s.blockRow0 = int(r.y / 8);
    s.blockRows = int((r.y + r.height - 1) / 8) - s.blockRow0 + 1;
    return HVXUTIL_OK;
}

// Needs a successful prepare. Example: 4 threads on a grey picture of 75 block rows give min(16,
// 75) = 16 bands.
int DecodeJob::bandCount(int threads) const {
    if (threads <= 1)
        return 1;
    // Several bands a thread, so a thread the system slows down takes fewer;
    // colour bands each decode 2 rows around them, so they stay larger.
    const bool colour = state_->kind == DecodeKind::Picture && info_.colour;
    return std::max(1, std::min(threads * (colour ? 2 : 4), state_->blockRows));
}

int DecodeJob::runBand(int index, int count) const {
    const State& s = *state_;
    // Splits blockRows in proportion into count contiguous ranges whose sizes differ by at most
    // one: 10 rows in 4 bands give 0..2, 2..5, 5..7 and 7..10.
    const int r0 = s.blockRow0 + int(int64_t(s.blockRows) * index / count);
    const int r1 = s.blockRow0 + int(int64_t(s.blockRows) * (index + 1) / count);
    // A band can be empty when count exceeds blockRows.
    if (r0 >= r1)
        return HVXUTIL_OK;
    if (s.kind == DecodeKind::Picture && info_.colour)
        return runColourBand(r0, r1);
    const Region& rg = s.region;
    const int x = int(rg.x), w = int(rg.width);
    // Grey output: blocks straight into dst where they lie wholly inside
    // the region, through a scratch block at the region's edges.
    alignas(32) uint8_t scratch[64];
    // c0..c1 are the block columns the region touches; scratch holds one whole edge block at pitch
    // 8.
    const int c0 = x / 8, c1 = (x + w - 1) / 8;
    for (int r = r0; r < r1; ++r) {
        const int py0 = std::max<int>(int(rg.y), r * 8),
                  py1 = std::min<int>(int(rg.y + rg.height), r * 8 + 8);
        // fullV means the block row lies wholly inside the region vertically; only then is rowDst,
        // row py0 == r * 8, a target for all 8 rows.
        const bool fullV = py0 == r * 8 && py1 == r * 8 + 8;
        uint8_t* rowDst = s.dst + size_t(py0 - int(rg.y)) * s.pitch;
        int c = c0;
        while (c <= c1) {
            const bool fullH = c * 8 >= x && c * 8 + 8 <= x + w;
            if (fullV && fullH) {
                // Extends the run over each following block that also ends inside the region, so
                // one kernel call decodes e - c blocks side by side. Example: x = 5 and w = 20
                // give c0 = 0 and c1 = 3. Blocks 1 and 2 form one run, while blocks 0 and 3 go
                // through scratch and copy only columns 5..7 and 24.
                int e = c + 1;
                while (e <= c1 && e * 8 + 8 <= x + w)
                    ++e;
                s.kernel(s.frame + blockOffset(info_, r, c), e - c, s.tables, rowDst + (c * 8 - x),
                         ptrdiff_t(s.pitch));
                c = e;
                continue;
            }
            s.kernel(s.frame + blockOffset(info_, r, c), 1, s.tables, scratch, 8);
            // The part of the block that lies inside the region; only the rows it shares with the
            // region are copied.
            const int px0 = std::max(x, c * 8), px1 = std::min(x + w, c * 8 + 8);
            for (int py = py0; py < py1; ++py)
                std::memcpy(s.dst + size_t(py - int(rg.y)) * s.pitch + (px0 - x),
                            scratch + (py - r * 8) * 8 + (px0 - c * 8), size_t(px1 - px0));
            ++c;
        }
    }
    return HVXUTIL_OK;
}

// Colour: block row by block row, the mosaic rows decoded into a small ring of
// 16-bit rows (mirrored at the frame's edges), and each output row demosaiced
// as soon as the two rows below it are there. Nothing frame-sized is kept.
int DecodeJob::runColourBand(int r0, int r1) const {
    const State& s = *state_;
    const Region& rg = s.region;
    const int x = int(rg.x), w = int(rg.width);
    const int H = info_.height, W = info_.width;
    // These are the output rows this band owns; owned rows of different bands do not overlap, but
    // the rows they decode do.
    const int oy0 = std::max<int>(int(rg.y), r0 * 8),
              oy1 = std::min<int>(int(rg.y + rg.height), r1 * 8);
    // These are the rows and columns the 5 x 5 filters need: two beyond the owned rows and two
    // beyond the region's columns, clamped to the frame. Anything outside the frame is mirrored
    // instead of decoded.
    const int needY0 = std::max(0, oy0 - 2), needY1 = std::min(H, oy1 + 2);
    const int needX0 = std::max(0, x - 2), needX1 = std::min(W, x + w + 2);
    // The block columns that cover the needed columns; blockStride is the width in bytes of one
    // decoded block row.
    const int mc0 = needX0 / 8, mc1 = (needX1 - 1) / 8;
    const int blockStride = (mc1 - mc0 + 1) * 8;
    // A ring row: the region's columns with 2 mirrored samples each side.
    const int ringPitch = w + 4;
    // These buffers are reused by each call on this thread and resized for each band, which may
    // throw.
    thread_local std::vector<uint8_t> blockRow;
    thread_local std::vector<int16_t> ring;
    try {
        blockRow.resize(size_t(8) * size_t(blockStride));
        ring.resize(size_t(kRingRows) * size_t(ringPitch));
    } catch (const std::bad_alloc&) {
        return HVXUTIL_E_NO_MEMORY;
    }
    // Frame row y lives in slot y mod kRingRows, offset by 2 so that indices -2..w + 1 fall inside
    // the row.
    auto ringRow = [&](int y) { return ring.data() + size_t(y % kRingRows) * ringPitch + 2; };
    // Column j of the region (j in -2 .. w + 1) is frame column mirror(x + j).
    const int j0 = std::max(-2, -x), j1 = std::min(w + 2, W - x);  // unmirrored columns
    // frameRow is indexed by frame column, because the caller subtracts mc0 * 8. Columns inside
    // the frame are copied; margins beyond it are mirrored.
    auto widenRow = [&](const uint8_t* frameRow, int16_t* out) {
        for (int j = j0; j < j1; ++j)
            out[j] = frameRow[x + j];
        for (int j = -2; j < j0; ++j)
            out[j] = frameRow[mirror(x + j, W)];
        for (int j = j1; j < w + 2; ++j)
            out[j] = frameRow[mirror(x + j, W)];
    };
    int nextOutput = oy0;
    for (int r = needY0 / 8; r <= (needY1 - 1) / 8; ++r) {
        s.kernel(s.frame + blockOffset(info_, r, mc0), mc1 - mc0 + 1, s.tables, blockRow.data(),
                 blockStride);
        for (int y = std::max(needY0, r * 8); y < std::min(needY1, r * 8 + 8); ++y)
            widenRow(blockRow.data() + size_t(y - r * 8) * blockStride - mc0 * 8, ringRow(y));
        const int decodedTo = std::min(needY1, r * 8 + 8);  // rows below this are in the ring
        // Row Y is emitted once the row min(Y + 2, H - 1) has been decoded. Example: a band owning
        // rows 16..31 decodes rows 14..33. Block row 2 releases rows 16..21, block row 3 releases
        // rows up to 29, and block row 4 releases rows 30 and 31.
        for (; nextOutput < oy1 && std::min(nextOutput + 2, H - 1) < decodedTo; ++nextOutput) {
            const int Y = nextOutput;
            detail::MosaicWindow window;
            for (int k = 0; k < 5; ++k)
                window.rows[k] = ringRow(mirror(Y - 2 + k, H));
            // Even frame rows are the red rows of the RGGB mosaic; the parity of the region's
            // first column tells the kernel which site it starts on.
            s.demosaic(window, w, (Y & 1) == 0, (x & 1) != 0, s.gains,
                       s.dst + size_t(Y - int(rg.y)) * s.pitch);
        }
    }
    return HVXUTIL_OK;
}

// Runs one band over the whole region on the calling thread.
int decode(uint8_t* dst, Region region, uint32_t linePitch, const uint8_t* frame,
           const uint16_t quant[64], DecodeKind kind, Gains gains) {
    DecodeJob job;
    const int status = job.prepare(dst, region, linePitch, frame, quant, kind, gains);
    if (status != HVXUTIL_OK)
        return status;
    return job.runBand(0, 1);
}

// Writes the first byte of each block's data, one byte per block, into a buffer r.width wide. The
// region is given in blocks, up to dcWidth columns and height / 8 rows. Columns at or beyond
// blockCols are written as 0.
int decodeDc(uint8_t* dst, Region r, const uint8_t* frame) {
    if (!dst || !frame)
        return HVXUTIL_E_NULL;
    FrameInfo info;
    if (const int status = parseStatus(frame, info); status != HVXUTIL_OK)
        return status;
    if (r.width == 0 || r.height == 0 || uint64_t(r.x) + r.width > uint64_t(info.dcWidth) ||
        uint64_t(r.y) + r.height > uint64_t(info.height / 8))
        return HVXUTIL_E_REGION;
    for (uint32_t j = 0; j < r.height; ++j) {
        uint8_t* d = dst + size_t(j) * r.width;
        const int row = int(r.y + j);
        for (uint32_t i = 0; i < r.width; ++i) {
            const int col = int(r.x + i);
            d[i] = col < info.blockCols ? frame[blockOffset(info, row, col)] : 0;
        }
    }
    return HVXUTIL_OK;
}

}  // namespace codec
