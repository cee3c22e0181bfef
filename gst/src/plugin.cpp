// The plugin "hvx": hvxsrc and hvxdec.

#include <gst/gst.h>

#include "frame_meta.h"
#include "hvx_dec.h"
#include "hvx_src.h"
#include "hvx_version.h"

#define PACKAGE "arventa"

namespace {

gboolean pluginInit(GstPlugin* plugin) {
    // Registered here, so applications find it by name once the plugin is loaded.
    gsthvx::frameMetaInfo();
    return gst_element_register(plugin, "hvxsrc", GST_RANK_NONE, GST_TYPE_HVX_SRC) &&
           gst_element_register(plugin, "hvxdec", GST_RANK_PRIMARY, GST_TYPE_HVX_DEC);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, hvx,
                  "Arventa high-speed cameras: live source and frame decoder over HVXLIB",
                  pluginInit, HVX_VERSION_TEXT, "Proprietary", "Arventa camera software",
                  "https://arventa.example/")
