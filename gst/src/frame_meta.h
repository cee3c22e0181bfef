#pragma once
// Registration of GstHvxFrameMeta (gst/hvx/hvx_frame_meta.h) and the camera
// time as a reference timestamp.

#include <gst/gst.h>

#include <cstdint>

#include "gst/hvx/hvx_frame_meta.h"

namespace gsthvx {

GType frameMetaApiType();
const GstMetaInfo* frameMetaInfo();

// Attaches both metas; the reference timestamp only with a camera time.
void addFrameMetas(GstBuffer* buffer, std::uint16_t sequence, bool incomplete,
                   GstClockTime cameraTime);

}  // namespace gsthvx
