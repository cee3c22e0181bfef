#pragma once
// hvxdec: decodes the compressed camera frames of hvxsrc raw=true
// (video/x-hvx) to video/x-raw.

#include <gst/base/gstbasetransform.h>

G_BEGIN_DECLS

#define GST_TYPE_HVX_DEC (gst_hvx_dec_get_type())
G_DECLARE_FINAL_TYPE(GstHvxDec, gst_hvx_dec, GST, HVX_DEC, GstBaseTransform)

G_END_DECLS
