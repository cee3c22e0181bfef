#pragma once
// The debug log categories of the plugin ("hvxsrc", "hvxdec"): GST_DEBUG=hvxsrc:5.

#include <gst/gst.h>

GST_DEBUG_CATEGORY_EXTERN(gst_hvx_src_debug);
GST_DEBUG_CATEGORY_EXTERN(gst_hvx_dec_debug);
