// The frame encoder (virtual cameras, tests): picture + quantization table +
// header fields -> frame bytes in the format of frame_format.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/frame_format.h"

namespace codec {

// Codes one 8 x 8 block (pixels row-major) into 16 bytes.
void encodeBlock(const uint8_t pixels[64], const Allocation& alloc, uint8_t out[kBlockBytes]);

// pixels: kNetworkWidth x height, 8-bit, pitch kNetworkWidth (monochrome
// luminance, or the RGGB mosaic for colour). height: a multiple of 8 in
// 8..600 (std::invalid_argument otherwise). out: networkFrameSize(height)
// bytes.
void encodeNetworkFrame(const uint8_t* pixels, int height, const uint16_t quant[64],
                        const NetworkFrameFields& fields, uint8_t* out);
std::vector<uint8_t> encodeNetworkFrame(const uint8_t* pixels, int height, const uint16_t quant[64],
                                        const NetworkFrameFields& fields);

// pixels: kUsbWidth x height, pitch kUsbWidth. height: a multiple of 8 in
// 8..1024 (the camera uses multiples of 16). out: usbDeviceFrameSize(height)
// bytes, beginning 0xFF 0xFF, with the sequence word (little-endian u16) at
// offset height * 320 - 14.
void encodeUsbFrame(const uint8_t* pixels, int height, const uint16_t quant[64], bool colour,
                    uint16_t sequence, uint8_t* out);
// The same followed by HVXLIB's 4 zero trailer bytes: usbFrameSize(height),
// what a decoder receives.
std::vector<uint8_t> encodeUsbFrameWithTrailer(const uint8_t* pixels, int height,
                                               const uint16_t quant[64], bool colour,
                                               uint16_t sequence);

// RGB (3 bytes a pixel, R first) -> the RGGB mosaic a colour sensor sees.
void mosaicFromRgb(const uint8_t* rgb, int width, int height, uint8_t* mosaic);

}  // namespace codec
