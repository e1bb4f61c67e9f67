/* Placeholder plug-in until the element lands: registers nothing. */
#include <gst/gst.h>

static gboolean plugin_init(GstPlugin *plugin)
{
    (void)plugin;
    return TRUE;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelvideoscale,
                  "Resizes video and keep aspect ratio", plugin_init, "1.25.0.1",
                  "LGPL", "gstreamer", "GStreamer git")
