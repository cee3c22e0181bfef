#include "codec/decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "HVXUTIL.h"
#include "kernel.h"

namespace codec {

namespace {

std::atomic<int> gKernel{int(Kernel::Auto)};

detail::DecodeBlocksFn pickKernel() {
    const auto k = Kernel(gKernel.load(std::memory_order_relaxed));
    if (k == Kernel::Scalar || !avx2Supported())
        return detail::decodeBlocksScalar;
    return detail::decodeBlocksAvx2;
}

int mirror(int v, int n) {
    return v < 0 ? -v : (v >= n ? 2 * n - 2 - v : v);
}

uint8_t clamp255(int v) {
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

bool avx2Supported() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

void setKernel(Kernel k) {
    gKernel.store(int(k), std::memory_order_relaxed);
}

struct DecodeJob::State {
    detail::KernelTables tables;
    detail::DecodeBlocksFn kernel = nullptr;
    uint8_t* dst = nullptr;
    const uint8_t* frame = nullptr;
    Region region;
    size_t pitch = 0;
    DecodeKind kind = DecodeKind::Picture;
    uint8_t lut[3][256];  // B, G, R white-balance lookup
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
    const bool colourOut = kind == DecodeKind::Picture && info_.colour;
    s.pitch = size_t(linePitch) * (colourOut ? 3 : 1);
    const int32_t g[3] = {gains.blue, gains.green, gains.red};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            s.lut[c][v] = clamp255(int((int64_t(v) * g[c] + 2048) >> 12));
    s.blockRow0 = int(r.y / 8);
    s.blockRows = int((r.y + r.height - 1) / 8) - s.blockRow0 + 1;
    return HVXUTIL_OK;
}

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
    const int r0 = s.blockRow0 + int(int64_t(s.blockRows) * index / count);
    const int r1 = s.blockRow0 + int(int64_t(s.blockRows) * (index + 1) / count);
    if (r0 >= r1)
        return HVXUTIL_OK;
    const Region& rg = s.region;
    const int x = int(rg.x), w = int(rg.width);
    if (!(s.kind == DecodeKind::Picture && info_.colour)) {
        // Grey output: blocks straight into dst where they lie wholly inside
        // the region, through a scratch block at the region's edges.
        alignas(32) uint8_t scratch[64];
        const int c0 = x / 8, c1 = (x + w - 1) / 8;
        for (int r = r0; r < r1; ++r) {
            const int py0 = std::max<int>(int(rg.y), r * 8),
                      py1 = std::min<int>(int(rg.y + rg.height), r * 8 + 8);
            const bool fullV = py0 == r * 8 && py1 == r * 8 + 8;
            uint8_t* rowDst = s.dst + size_t(py0 - int(rg.y)) * s.pitch;
            int c = c0;
            while (c <= c1) {
                const bool fullH = c * 8 >= x && c * 8 + 8 <= x + w;
                if (fullV && fullH) {
                    int e = c + 1;
                    while (e <= c1 && e * 8 + 8 <= x + w)
                        ++e;
                    s.kernel(s.frame + blockOffset(info_, r, c), e - c, s.tables,
                             rowDst + (c * 8 - x), ptrdiff_t(s.pitch));
                    c = e;
                    continue;
                }
                s.kernel(s.frame + blockOffset(info_, r, c), 1, s.tables, scratch, 8);
                const int px0 = std::max(x, c * 8), px1 = std::min(x + w, c * 8 + 8);
                for (int py = py0; py < py1; ++py)
                    std::memcpy(s.dst + size_t(py - int(rg.y)) * s.pitch + (px0 - x),
                                scratch + (py - r * 8) * 8 + (px0 - c * 8), size_t(px1 - px0));
                ++c;
            }
        }
        return HVXUTIL_OK;
    }

    // Colour: decode the mosaic this band needs (2 pixels around its rows and
    // the region's columns), mirror it at the frame edges, demosaic.
    const int H = info_.height, W = info_.width;
    const int oy0 = std::max<int>(int(rg.y), r0 * 8),
              oy1 = std::min<int>(int(rg.y + rg.height), r1 * 8);
    const int needY0 = std::max(0, oy0 - 2), needY1 = std::min(H, oy1 + 2);
    const int needX0 = std::max(0, x - 2), needX1 = std::min(W, x + w + 2);
    const int mr0 = needY0 / 8, mr1 = (needY1 - 1) / 8;
    const int mc0 = needX0 / 8, mc1 = (needX1 - 1) / 8;
    const int mStride = (mc1 - mc0 + 1) * 8;
    const int oh = oy1 - oy0, pw = w + 4;
    thread_local std::vector<uint8_t> mosaic, padded;
    try {
        mosaic.resize(size_t(mr1 - mr0 + 1) * 8 * size_t(mStride));
        padded.resize(size_t(oh + 4) * size_t(pw));
    } catch (const std::bad_alloc&) {
        return HVXUTIL_E_NO_MEMORY;
    }
    for (int r = mr0; r <= mr1; ++r)
        s.kernel(s.frame + blockOffset(info_, r, mc0), mc1 - mc0 + 1, s.tables,
                 mosaic.data() + size_t(r - mr0) * 8 * mStride, mStride);
    // Padded rows: the interior is one copy, the mirrored edges 2 pixels.
    for (int i = 0; i < oh + 4; ++i) {
        const uint8_t* src =
            mosaic.data() + size_t(mirror(oy0 - 2 + i, H) - mr0 * 8) * mStride - mc0 * 8;
        uint8_t* d = padded.data() + size_t(i) * pw;
        const int j0 = std::max(0, 2 - x),
                  j1 = std::min(pw, W - x + 2);  // j whose column lies in the frame
        std::memcpy(d + j0, src + (x - 2 + j0), size_t(j1 - j0));
        for (int j = 0; j < j0; ++j)
            d[j] = src[mirror(x - 2 + j, W)];
        for (int j = j1; j < pw; ++j)
            d[j] = src[mirror(x - 2 + j, W)];
    }
    // Malvar-He-Cutler: the four 5 x 5 filters over the whole row (x 16),
    // then each pixel takes the ones its Bayer site needs.
    thread_local std::vector<int16_t> filters;
    try {
        filters.resize(size_t(w) * 4);
    } catch (const std::bad_alloc&) {
        return HVXUTIL_E_NO_MEMORY;
    }
    int16_t* __restrict gAtRb = filters.data();     // green at a red or blue site
    int16_t* __restrict rbAtBr = gAtRb + w;         // red at blue, blue at red
    int16_t* __restrict rowNeighbour = rbAtBr + w;  // the colour left/right of a green site
    int16_t* __restrict columnNeighbour = rowNeighbour + w;  // the colour above/below a green site
    const uint8_t* lb = s.lut[0];
    const uint8_t* lg = s.lut[1];
    const uint8_t* lr = s.lut[2];
    auto level = [](int v) { return v < 0 ? 0 : (v > 255 * 16 ? 255 : (v + 8) >> 4); };
    for (int i = 0; i < oh; ++i) {
        const int Y = oy0 + i;
        const uint8_t* __restrict p = padded.data() + size_t(i + 2) * pw + 2;
        const uint8_t* __restrict n1 = p - pw;
        const uint8_t* __restrict s1 = p + pw;
        const uint8_t* __restrict n2 = p - 2 * pw;
        const uint8_t* __restrict s2 = p + 2 * pw;
        for (int j = 0; j < w; ++j) {
            const int c = p[j];
            const int cross = n1[j] + s1[j] + p[j - 1] + p[j + 1];
            const int horizontal2 = p[j - 2] + p[j + 2], vertical2 = n2[j] + s2[j];
            const int diag = n1[j - 1] + n1[j + 1] + s1[j - 1] + s1[j + 1];
            gAtRb[j] = int16_t(8 * c + 4 * cross - 2 * (horizontal2 + vertical2));
            rbAtBr[j] = int16_t(12 * c + 4 * diag - 3 * (horizontal2 + vertical2));
            rowNeighbour[j] = int16_t(10 * c + 8 * (p[j - 1] + p[j + 1]) - 2 * horizontal2 -
                                      2 * diag + vertical2);
            columnNeighbour[j] =
                int16_t(10 * c + 8 * (n1[j] + s1[j]) - 2 * vertical2 - 2 * diag + horizontal2);
        }
        uint8_t* out = s.dst + size_t(Y - int(rg.y)) * s.pitch;
        // Sites alternate along a row: even columns (absolute) are red or
        // green, odd ones green or blue.
        const bool redRow = (Y & 1) == 0;
        auto site = [&](int j, bool oddColumn) {
            const int c = p[j];
            int R, G, B;
            if (redRow && !oddColumn) {
                R = c, G = level(gAtRb[j]), B = level(rbAtBr[j]);
            } else if (redRow) {
                G = c, R = level(rowNeighbour[j]), B = level(columnNeighbour[j]);
            } else if (!oddColumn) {
                G = c, B = level(rowNeighbour[j]), R = level(columnNeighbour[j]);
            } else {
                B = c, G = level(gAtRb[j]), R = level(rbAtBr[j]);
            }
            uint8_t* o = out + size_t(j) * 3;
            o[0] = lb[B];
            o[1] = lg[G];
            o[2] = lr[R];
        };
        int j = 0;
        if (x & 1)
            site(j++, true);
        if (redRow)
            for (; j + 1 < w; j += 2) {
                uint8_t* o = out + size_t(j) * 3;
                o[0] = lb[level(rbAtBr[j])];
                o[1] = lg[level(gAtRb[j])];
                o[2] = lr[p[j]];
                o[3] = lb[level(columnNeighbour[j + 1])];
                o[4] = lg[p[j + 1]];
                o[5] = lr[level(rowNeighbour[j + 1])];
            }
        else
            for (; j + 1 < w; j += 2) {
                uint8_t* o = out + size_t(j) * 3;
                o[0] = lb[level(rowNeighbour[j])];
                o[1] = lg[p[j]];
                o[2] = lr[level(columnNeighbour[j])];
                o[3] = lb[p[j + 1]];
                o[4] = lg[level(gAtRb[j + 1])];
                o[5] = lr[level(rbAtBr[j + 1])];
            }
        if (j < w)
            site(j, ((x + j) & 1) != 0);
    }
    return HVXUTIL_OK;
}

int decode(uint8_t* dst, Region region, uint32_t linePitch, const uint8_t* frame,
           const uint16_t quant[64], DecodeKind kind, Gains gains) {
    DecodeJob job;
    const int status = job.prepare(dst, region, linePitch, frame, quant, kind, gains);
    if (status != HVXUTIL_OK)
        return status;
    return job.runBand(0, 1);
}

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
