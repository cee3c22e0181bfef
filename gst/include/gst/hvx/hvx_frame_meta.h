#pragma once
/* What hvxsrc attaches to every buffer it pushes, decoded or raw: the
   camera's own sequence number and time of the frame. hvxdec carries it over.

   The meta API is registered when the plugin loads; an application finds it
   by name:

     GType api = g_type_from_name (GST_HVX_FRAME_META_API_NAME);
     const GstHvxFrameMeta *meta =
         (const GstHvxFrameMeta *) gst_buffer_get_meta (buffer, api);

   The camera time is also attached as a GstReferenceTimestampMeta with the
   reference caps "timestamp/x-unix" when the camera stamps its frames. */

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_HVX_FRAME_META_API_NAME "GstHvxFrameMetaAPI"

typedef struct _GstHvxFrameMeta {
    GstMeta meta;
    /* The camera's frame number: it counts up by one a frame and wraps from
       65535 to 0, so a step of more than one is a frame that was lost. */
    guint16 sequence;
    /* Part of the frame did not arrive; the missing part decodes as noise.
       The buffer also carries GST_BUFFER_FLAG_CORRUPTED. */
    gboolean incomplete;
    /* When the camera took the frame, ns since 1970-01-01 UTC;
       GST_CLOCK_TIME_NONE when the camera does not stamp its frames. */
    GstClockTime camera_time;
} GstHvxFrameMeta;

G_END_DECLS
