/*
 * Reads and writes the two frame layouts and derives the bit allocation shared by encoder and
 * decoder. A USB frame starts with two marker bytes, a version, a colour flag and a little-endian
 * height with its complement, and keeps sequence and flags at fixed distances from its end. A
 * network frame has a big-endian header with version, model, sequence, flags, height and time
 * stamp. parseFrame turns either layout into a FrameInfo describing the block geometry.
 * computeAllocation maps a quant table and colour flag to AC bit widths, offsets and steps, so
 * both ends must use the same table and flag.
 */
#include "codec/frame_format.h"

namespace codec {

namespace {
uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void putBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void putBe32(uint8_t* p, uint32_t v) {
    putBe16(p, uint16_t(v >> 16));
    putBe16(p + 2, uint16_t(v));
}
void putLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Two's complement width holding -r..r (r >= 1): at least 2 bits.
int widthFor(int64_t r) {
    // Returns the smallest width b >= 2 with 2^(b-1) - 1 >= r: r = 1 gives 2, r = 3 gives 3, r = 4
    // gives 4. r <= 0 gives 0, which means the coefficient is not sent.
    if (r <= 0)
        return 0;
    int b = 2;
    while (((int64_t(1) << (b - 1)) - 1) < r)
        ++b;
    return b;
}

// Zero becomes 1, so the divisor in computeAllocation is never zero.
int quantClamp(uint16_t q) {
    return q == 0 ? 1 : (q > kMaxQuant ? kMaxQuant : q);
}
}  // namespace

HeaderStatus parseFrame(const uint8_t* frame, FrameInfo& info) {
    info = FrameInfo{};
    // USB frames are recognised first, by their marker bytes; only otherwise is byte 1 read as a
    // model.
    if (frame[0] == kUsbMarker && frame[1] == kUsbMarker) {
        const int h = le16(frame + 4);
        // The height must match its stored complement: a height of 480 is stored with 0xFE1F
        // beside it.
        if (frame[2] != kUsbFormatVersion || frame[3] > 1 || le16(frame + 6) != (h ^ 0xFFFF) ||
            h < 8 || h > kUsbMaxHeight || h % 8 != 0)
            return HeaderStatus::BadHeader;
        info.kind = FrameKind::Usb;
        info.colour = frame[3] == 1;
        info.model = kUsbMarker;
        info.width = kUsbWidth;
        info.height = h;
        info.blockCols = kUsbImageBlockCols;
        info.blockStride = kUsbBlockPositions;
        info.firstPosition = kUsbFirstImagePosition;
        info.dataOffset = 0;
        info.size = usbDeviceFrameSize(h);
        info.dcWidth = kUsbBlockPositions;
        return HeaderStatus::Ok;
    }
    // A network frame with an unknown model fails before its version or height is checked.
    if (frame[1] != kModelMono && frame[1] != kModelColour)
        return HeaderStatus::UnknownModel;
    const int h = be16(frame + 6);
    if (frame[0] != kNetFormatVersion || h < 8 || h > kNetMaxHeight || h % 8 != 0)
        return HeaderStatus::BadHeader;
    info.kind = FrameKind::Network;
    info.colour = frame[1] == kModelColour;
    info.model = frame[1];
    info.width = kNetworkWidth;
    info.height = h;
    info.blockCols = kNetBlockCols;
    info.blockStride = kNetBlockCols;
    info.firstPosition = 0;
    info.dataOffset = kNetHeaderSize;
    info.size = networkFrameSize(h);
    info.dcWidth = kNetBlockCols;
    return HeaderStatus::Ok;
}

void writeNetHeader(uint8_t* f, const NetHeader& h) {
    f[0] = kNetFormatVersion;
    f[1] = h.colour ? kModelColour : kModelMono;
    putBe16(f + 2, h.sequence);
    f[4] = h.damaged ? kDamagedMark : 0;
    f[5] = uint8_t((h.noExternalSync ? kFlagNoExternalSync : 0) | (h.ptp ? kFlagPtp : 0) |
                   (h.trigger ? kFlagTrigger : 0));
    putBe16(f + 6, uint16_t(h.height));
    putBe32(f + 8, h.seconds);
    putBe32(f + 12, h.nanoseconds);
}

NetHeader netHeaderFor(const NetworkFrameFields& f, int height) {
    NetHeader h;
    h.colour = f.colour;
    h.sequence = f.sequence;
    h.damaged = f.damaged;
    h.noExternalSync = f.noExternalSync;
    h.ptp = f.ptpSynchronised;
    h.trigger = f.triggerSeen;
    h.height = height;
    // Splits the nanosecond time stamp: 1500000000 gives 1 s and 500000000 ns. Seconds beyond 32
    // bits are cut off.
    h.seconds = uint32_t(f.timeStampNs / 1000000000u);
    h.nanoseconds = uint32_t(f.timeStampNs % 1000000000u);
    return h;
}

NetHeader readNetHeader(const uint8_t* f) {
    NetHeader h;
    h.colour = f[1] == kModelColour;
    h.sequence = be16(f + 2);
    // Any non-zero byte reads as damaged, not only kDamagedMark.
    h.damaged = f[4] != 0;
    h.noExternalSync = (f[5] & kFlagNoExternalSync) != 0;
    h.ptp = (f[5] & kFlagPtp) != 0;
    h.trigger = (f[5] & kFlagTrigger) != 0;
    h.height = be16(f + 6);
    h.seconds = be32(f + 8);
    h.nanoseconds = be32(f + 12);
    return h;
}

void writeUsbSideBand(uint8_t* d, int height, bool colour, uint16_t sequence, bool trigger) {
    const int rows = height / 8;
    // Clears each non-image position of each block row; image positions are left untouched.
    for (int r = 0; r < rows; ++r) {
        uint8_t* row = d + size_t(r) * kUsbBlockPositions * kBlockBytes;
        for (int p = 0; p < kUsbBlockPositions; ++p)
            if (p < kUsbFirstImagePosition || p >= kUsbFirstImagePosition + kUsbImageBlockCols)
                for (int i = 0; i < kBlockBytes; ++i)
                    row[p * kBlockBytes + i] = 0;
    }
    // The header is written after the clearing so the clearing cannot erase it.
    d[0] = kUsbMarker;
    d[1] = kUsbMarker;
    d[2] = kUsbFormatVersion;
    d[3] = colour ? 1 : 0;
    putLe16(d + 4, uint16_t(height));
    putLe16(d + 6, uint16_t(height ^ 0xFFFF));
    // The sequence and flags sit at fixed distances before the end of the device frame, whose size
    // depends on the height.
    putLe16(d + usbDeviceFrameSize(height) - kUsbSequenceFromEnd, sequence);
    d[usbDeviceFrameSize(height) - kUsbFlagsFromEnd] = trigger ? kUsbFlagTrigger : 0;
}

uint16_t readUsbSequence(const uint8_t* d, int height) {
    return le16(d + usbDeviceFrameSize(height) - kUsbSequenceFromEnd);
}

bool frameReportsTrigger(const uint8_t* frame, size_t size) {
    // Both headers are 16 bytes; less is no frame at all.
    if (size < kNetHeaderSize)
        return false;
    // A network frame is recognised by its model byte, and its trigger flag is in the header.
    if (frame[1] == kModelMono || frame[1] == kModelColour)
        return (frame[5] & kFlagTrigger) != 0;
    FrameInfo info;
    // A USB frame's flag byte sits at its end, so the whole frame must be present.
    if (frame[0] != kUsbMarker || frame[1] != kUsbMarker ||
        parseFrame(frame, info) != HeaderStatus::Ok || size < info.size)
        return false;
    return (frame[info.size - kUsbFlagsFromEnd] & kUsbFlagTrigger) != 0;
}

void computeAllocation(const uint16_t quant[64], bool colour, Allocation& out) {
    const auto& sigma = colour ? kSigmaColour : kSigmaMono;
    int qc[64];
    for (int n = 0; n < 64; ++n)
        qc[n] = quantClamp(quant[n]);
    // For a scale t, coefficient n expects magnitudes up to round(t * sigma[n] / (256 * q)). It
    // gets the width that holds that range, capped at kMaxAcBits, and the lambda returns the total
    // of all widths.
    auto widths = [&](int64_t t, uint8_t* bits) {
        int total = 0;
        for (int n = 1; n < 64; ++n) {
            const int64_t den = int64_t(256) * qc[n];
            const int64_t r = (t * sigma[n] + den / 2) / den;
            int b = widthFor(r);
            if (b > kMaxAcBits)
                b = kMaxAcBits;
            if (bits)
                bits[n] = uint8_t(b);
            total += b;
        }
        return total;
    };
    // Largest t whose widths fit the budget (the total grows with t).
    int64_t lo = 0, hi = int64_t(1) << 24;
    // Binary search for the largest t in 0..2^24 whose total fits kAcBudgetBits; t = 0 always fits
    // because all its widths are 0. The midpoint rounds up so that lo = mid still makes progress
    // when hi = lo + 1.
    while (lo < hi) {
        const int64_t mid = (lo + hi + 1) / 2;
        if (widths(mid, nullptr) <= kAcBudgetBits)
            lo = mid;
        else
            hi = mid - 1;
    }
    out.bits.fill(0);
    widths(lo, out.bits.data());
    out.bits[0] = kDcBits;
    out.offset.fill(0);
    int pos = kAcFirstBit;
    // Offsets follow zigzag order starting at kAcFirstBit. A width of 0 takes no bits, so that
    // coefficient shares the offset of the next one.
    for (int k = 1; k < 64; ++k) {
        const int n = kZigzag[k];
        out.offset[n] = uint16_t(pos);
        pos += out.bits[n];
    }
    out.usedBits = pos;
    for (int s = 0; s < kScaleCount; ++s) {
        out.step[s][0] = 8;
        for (int n = 1; n < 64; ++n) {
            // The step for each scale is q * scale / 4096 rounded, and at least 1: q = 16 with a
            // scale of 6144 gives (98304 + 2048) >> 12 = 24.
            const int64_t v = (int64_t(qc[n]) * kScaleQ12[s] + 2048) >> 12;
            out.step[s][n] = int32_t(v < 1 ? 1 : v);
        }
    }
}

}  // namespace codec
