#pragma once
// Decoding a camera frame into an image's rows, as the live view and the
// capture both do.

#include <QSize>
#include <QtGlobal>

#include <cstdint>

#include "HVXLIB.h"
#include "hvx_camera_values.h"
#include "idevice.h"

namespace hvx_camera {

struct DecodeTarget {
    uchar* bits = nullptr;
    QSize size;
    qsizetype bytesPerLine = 0;
    bool colour = false;  // 3 bytes a pixel (blue, green, red), else 1
};

// Decodes `frame` into the target's rows; a colour frame with `gains`, which
// no other decode of the process can change meanwhile. Answers
// HVX_DecodeDataWithGains's status.
HVX_STATUS decodeFrame(const DecodeTarget& target, const std::uint8_t* frame,
                       const QuantizationTable& table, const WhiteBalanceGains& gains);

}  // namespace hvx_camera
