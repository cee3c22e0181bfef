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

// Decodes `frame` into the target's rows. A colour frame is decoded with
// `gains`, under the process-wide lock that keeps another decode's gains from
// slipping in between (the decoder's gains are global). Answers
// HVX_DecodeData's status.
HVX_STATUS decodeFrame(const DecodeTarget& target, const std::uint8_t* frame,
                       const QuantizationTable& table, const WhiteBalanceGains& gains);

}  // namespace hvx_camera
