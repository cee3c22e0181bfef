#pragma once
// hvxsrc: a live source of camera frames over HVXLIB (network or USB camera).

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define GST_TYPE_HVX_SRC (gst_hvx_src_get_type())
G_DECLARE_FINAL_TYPE(GstHvxSrc, gst_hvx_src, GST, HVX_SRC, GstPushSrc)

G_END_DECLS
