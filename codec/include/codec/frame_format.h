// The frame formats of the cameras: the single definition shared by the
// encoder (virtual cameras, tests), the decoder (HVXUTIL) and anything else
// that reads or writes frames. Nothing outside codec/ may restate a number
// from this file; include it instead.
//
// ============================================================================
// Common to both formats: the coded block
// ============================================================================
// The picture is cut into 8 x 8 pixel blocks. Each block is coded in exactly
// 16 bytes (2 bits per pixel). The 16 bytes are read as one 128-bit
// little-endian number B (bit i of B = bit i % 8 of byte i / 8):
//
//   bits 0..7    DC: the block's mean grey level, rounded, 0..255 (unsigned).
//                The DC step is fixed (one grey level) and does not use entry
//                0 of the quantization table: DecodeDCData has no table, so
//                the DC image must be readable without one. Byte 0 of every
//                block is therefore the 1/8-scale picture.
//   bits 8..10   s: the block's scale index, 0..7 (kScaleQ12 below).
//   bits 11..    the AC coefficients with a non-zero bit width, in zigzag
//                order (kZigzag, index 1..63), each as a two's complement
//                number of its allocated width (Allocation below). Unused
//                trailing bits are zero.
//
// AC coefficient k (natural row-major index n = kZigzag[k]) is the
// orthonormal 8 x 8 DCT-II coefficient of the block (pixel values minus 128),
// quantized with the step
//     step(n, s) = max(1, round(Qc[n] * kScaleQ12[s] / 4096)),
//     Qc[n] = the caller's table entry n clamped to 1..1024 (0 counts as 1),
// so value v stands for the coefficient v * step(n, s). The scale lets a
// block with strong edges trade precision for range and a smooth block use
// finer steps than the table, within the fixed 128 bits.
//
// Bit allocation (fixed for a given table and colour kind; computed by
// computeAllocation, identically in encoder and decoder): each AC coefficient
// gets the two's complement width that holds +-r levels, r = round(t *
// sigma[n] / (256 * Qc[n])) (0 levels: 0 bits; otherwise at least 2 bits,
// at most kMaxAcBits), where sigma is the model standard deviation of the
// coefficient (kSigmaMono, kSigmaColour, in 1/16 units) and t is the largest
// integer for which the widths add up to at most kAcBudgetBits. Widths in
// zigzag order 1..63 for the viewer's tables:
//   Normal, grey:    6 6 5 5 6 4 5 5 4 4 4 4 4 4 2 3 3 3 3 3 2 2 3 3 2 2 2 2
//                    2 2 2 2 2 2 0 0 0 2 2, then 0
//   LowPass, grey:   6 6 5 5 5 4 4 4 4 3 3 3 3 3 2 3 3 3 3 2 2 2 2 2 2 2 2 2
//                    2 2 2 2 2 2 2 2 2 2 2 2 0 0 0 0 0 2, then 0
//   HighPass, grey:  3 3 2 2 3 2 2 then mostly 2 up to the last term (3)
//   Normal, colour:  like grey for the low terms, with 2 to 4 bits kept for
//                    the corner terms (zigzag 28, 35, 63) that carry colour.
// A table with fine steps gets wide fields where its steps are fine.
//
// Colour frames carry the sensor's Bayer mosaic, coded as blocks exactly like
// a grey picture: pixel (x, y) of the mosaic is red when x and y are even,
// blue when both are odd, green otherwise (RGGB, red at the top left of the
// frame). Colour frames use the colour sigma model, which keeps bits for the
// high-frequency corners where the mosaic's colour modulation lies. The
// decoder demosaics (Malvar-He-Cutler 5 x 5 filters, mirrored at the frame
// edges) and applies the process-wide white-balance gains.
//
// ============================================================================
// Network camera frame (models 0xA7 monochrome, 0xA8 colour)
// ============================================================================
// Width 800 (100 blocks), height a multiple of 8 from 8 to 600 (the camera
// steps by 8).
// Size = 16 + height x 200 bytes: a 16-byte header, then the blocks row by
// row (block row r, block column c at offset 16 + (r * 100 + c) * 16).
// Header (multi-byte numbers big-endian):
//   0      format version, kNetFormatVersion
//   1      model: 0xA7 monochrome, 0xA8 colour
//   2..3   sequence number, wrapping from 65535 to 0
//   4      0x80 on a damaged frame (set by HVXLIB from the transport's
//          incomplete flag; the camera sends 0)
//   5      flags: bit 0 external sync expected but absent, bit 1 PTP
//          synchronised, bit 2 trigger input seen
//   6..7   height in lines
//   8..11  time stamp, seconds since 1970-01-01 UTC (0 with 0 nanoseconds:
//          the camera has no time)
//   12..15 time stamp, nanoseconds 0..999999999
//
// ============================================================================
// USB camera frame
// ============================================================================
// Width 1246, height a multiple of 8 from 8 to 1024 (the camera uses
// multiples of 16). The device sends height x 320 bytes: height / 8 block
// rows of 160 block positions (2560 bytes each), block row r, position p at
// offset (r * 160 + p) * 16. Positions 1..156 hold image block columns
// 0..155 (pixels 0..1247, of which 1246 and 1247 are padding); positions 0
// and 157..159 are side-band blocks that carry no picture:
//   - the lead block (row 0, position 0): bytes 0..1 0xFF 0xFF (the frame
//     marker KOVAX checks), byte 2 format version kUsbFormatVersion, byte 3
//     colour (0 monochrome, 1 colour mosaic), bytes 4..5 height
//     (little-endian), bytes 6..7 height XOR 0xFFFF (little-endian), the rest
//     zero;
//   - the tail block (last row, position 159): bytes 2..3 the sequence
//     number, little-endian, at offset height x 320 - 14 as HVXLIB reads it;
//     byte 4 flags, at offset height x 320 - 12: bit 2 trigger input seen
//     (the same bit as the network header's), the other bits zero; the rest
//     zero;
//   - all other side-band blocks zero.
// HVXLIB appends 4 bytes (frame size height x 320 + 4); they are zero and no
// reader of this format looks at them. The frame has no time stamp.
//
// A reader tells the two formats apart by bytes 0..1 (0xFF 0xFF: USB) and
// otherwise byte 1 (0xA7 / 0xA8: network). A decoder never reads past the
// size the header implies (network: 16 + height x 200 with the header's
// height; USB: height x 320 with the lead block's height).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace codec {

inline constexpr int kBlockBytes = 16;
inline constexpr int kDcBits = 8;
inline constexpr int kScaleBits = 3;
inline constexpr int kScaleCount = 8;
inline constexpr int kAcFirstBit = kDcBits + kScaleBits;  // 11
inline constexpr int kAcBudgetBits = 128 - kAcFirstBit;   // 117
inline constexpr int kMaxAcBits = 12;
inline constexpr int kMaxQuant = 1024;
// Block scales, x 4096: 2^((s - 3) / 2), s = 0..7 (0.35 .. 4).
inline constexpr std::array<int32_t, kScaleCount> kScaleQ12 = {1448, 2048, 2896,  4096,
                                                               5793, 8192, 11585, 16384};

// Zigzag index -> natural (row-major) index.
inline constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Model standard deviations of the DCT coefficients (natural order, x 16),
// measured on natural photographs: grey pictures and RGGB mosaics.
inline constexpr std::array<uint16_t, 64> kSigmaMono = {
    6757, 1472, 868, 539, 385, 267, 193, 141, 1329, 743, 527, 381, 282, 202, 152, 113,
    751,  514,  402, 308, 233, 175, 136, 103, 479,  374, 320, 258, 199, 156, 121, 100,
    347,  279,  255, 227, 175, 139, 111, 92,  261,  218, 197, 179, 155, 123, 103, 91,
    193,  165,  151, 139, 128, 113, 98,  90,  151,  138, 128, 118, 108, 103, 96,  88};
inline constexpr std::array<uint16_t, 64> kSigmaColour = {
    7703, 1559, 759, 698, 346, 832, 262, 2286, 1482, 715, 467, 326, 244, 204, 169, 333,
    713,  467,  351, 264, 204, 158, 136, 158,  681,  320, 281, 235, 162, 160, 115, 276,
    297,  222,  212, 204, 159, 116, 99,  114,  826,  203, 164, 185, 145, 171, 104, 388,
    266,  163,  136, 123, 121, 116, 109, 167,  2286, 327, 154, 277, 119, 393, 161, 1089};

// ---- network camera ----
inline constexpr int kNetworkWidth = 800;
inline constexpr int kNetBlockCols = 100;
inline constexpr int kNetHeaderSize = 16;
inline constexpr int kNetMaxHeight = 600;
inline constexpr int kNetBytesPerLine = kNetBlockCols * kBlockBytes / 8;  // 200
inline constexpr uint8_t kNetFormatVersion = 1;
inline constexpr uint8_t kModelMono = 0xA7;
inline constexpr uint8_t kModelColour = 0xA8;
inline constexpr uint8_t kDamagedMark = 0x80;
inline constexpr uint8_t kFlagNoExternalSync = 0x01;
inline constexpr uint8_t kFlagPtp = 0x02;
inline constexpr uint8_t kFlagTrigger = 0x04;

// ---- USB camera ----
inline constexpr int kUsbWidth = 1246;
inline constexpr int kUsbBlockPositions = 160;
inline constexpr int kUsbImageBlockCols = 156;
inline constexpr int kUsbFirstImagePosition = 1;
inline constexpr int kUsbTailPosition = 159;
inline constexpr int kUsbMaxHeight = 1024;
inline constexpr int kUsbBytesPerLine = kUsbBlockPositions * kBlockBytes / 8;  // 320
inline constexpr int kUsbTrailerBytes = 4;
inline constexpr int kUsbSequenceFromEnd = 14;
inline constexpr int kUsbFlagsFromEnd = 12;
inline constexpr uint8_t kUsbFlagTrigger = kFlagTrigger;  // the network header's bit
inline constexpr uint8_t kUsbMarker = 0xFF;
inline constexpr uint8_t kUsbFormatVersion = 1;

constexpr size_t networkFrameSize(int height) {
    return kNetHeaderSize + size_t(height) * kNetBytesPerLine;
}
constexpr size_t usbDeviceFrameSize(int height) {
    return size_t(height) * kUsbBytesPerLine;
}
constexpr size_t usbFrameSize(int height) {
    return usbDeviceFrameSize(height) + kUsbTrailerBytes;
}

enum class FrameKind : uint8_t { Network, Usb };

// What a frame's first bytes say about it.
struct FrameInfo {
    FrameKind kind = FrameKind::Network;
    bool colour = false;
    uint8_t model = 0;      // byte 1: 0xA7, 0xA8 or 0xFF
    int width = 0;          // picture width: 800 or 1246
    int height = 0;         // lines
    int blockCols = 0;      // image block columns: 100 or 156
    int blockStride = 0;    // block positions per block row: 100 or 160
    int firstPosition = 0;  // position of image block column 0 in a row
    size_t dataOffset = 0;  // offset of block row 0: 16 or 0
    size_t size = 0;        // bytes the header implies (without the USB trailer)
    int dcWidth = 0;        // DC image width: 100 or 160
};

enum class HeaderStatus { Ok, UnknownModel, BadHeader };

// Reads the header (network: 16 bytes; USB: the 16-byte lead block). Reads
// nothing beyond the first 16 bytes.
HeaderStatus parseFrame(const uint8_t* frame, FrameInfo& info);

// Offset of image block (row, col) in the frame.
inline size_t blockOffset(const FrameInfo& f, int row, int col) {
    return f.dataOffset + (size_t(row) * f.blockStride + f.firstPosition + col) * kBlockBytes;
}

// What a network camera puts in a frame's header besides its size.
struct NetworkFrameFields {
    bool colour = false;           // byte 1: 0xA7 monochrome, 0xA8 colour
    uint16_t sequence = 0;         // bytes 2-3
    bool damaged = false;          // byte 4 = 0x80 (normally set by HVXLIB, not the camera)
    bool noExternalSync = false;   // byte 5 bit 0
    bool ptpSynchronised = false;  // byte 5 bit 1
    bool triggerSeen = false;      // byte 5 bit 2
    uint64_t timeStampNs = 0;      // nanoseconds since 1970-01-01 UTC (0: no time)
};

// Network header fields (the frame's bytes 0..15).
struct NetHeader {
    bool colour = false;
    uint16_t sequence = 0;
    bool damaged = false;
    bool noExternalSync = false;
    bool ptp = false;
    bool trigger = false;
    int height = 0;
    uint32_t seconds = 0;
    uint32_t nanoseconds = 0;
};
void writeNetHeader(uint8_t* frame, const NetHeader& h);
NetHeader netHeaderFor(const NetworkFrameFields& fields, int height);
NetHeader readNetHeader(const uint8_t* frame);

// USB side band.
void writeUsbSideBand(uint8_t* deviceData, int height, bool colour, uint16_t sequence,
                      bool trigger = false);
uint16_t readUsbSequence(const uint8_t* deviceData, int height);

// Whether the frame (either format, `size` bytes from its first) says the
// trigger input was seen while it was taken. False for a frame too short to
// hold the flag, and for a USB frame whose lead block does not parse, since
// then the tail block cannot be found.
bool frameReportsTrigger(const uint8_t* frame, size_t size);

// The per-table bit allocation and step sizes.
struct Allocation {
    std::array<uint8_t, 64> bits{};     // by natural index; bits[0] unused (DC is 8 bits)
    std::array<uint16_t, 64> offset{};  // first bit of the field, by natural index
    std::array<std::array<int32_t, 64>, kScaleCount> step{};  // by natural index; [s][0] = 8 (DC)
    int usedBits = 0;                                         // including DC and scale
};
void computeAllocation(const uint16_t quant[64], bool colour, Allocation& out);

}  // namespace codec
