#include "System/StaticPlugins.h"

#include <gst/gst.h>

#include <mutex>

extern "C" {
GST_PLUGIN_STATIC_DECLARE(kelvideoscale);
GST_PLUGIN_STATIC_DECLARE(kelwindowsrc);
GST_PLUGIN_STATIC_DECLARE(pelndivideosrc);
GST_PLUGIN_STATIC_DECLARE(pelndiaudiosrc);
}

extern "C" void gst_init_static_plugins(void)
{
    // Registering a plug-in twice makes GStreamer complain; the engine may be
    // started more than once in one process (tests, the plug-in's re-init).
    static std::once_flag once;
    std::call_once(once, [] {
        GST_PLUGIN_STATIC_REGISTER(kelvideoscale);
        GST_PLUGIN_STATIC_REGISTER(kelwindowsrc);
        GST_PLUGIN_STATIC_REGISTER(pelndivideosrc);
        GST_PLUGIN_STATIC_REGISTER(pelndiaudiosrc);
        // Sinks the auto sinks must never choose. autovideosink falls back to
        // the DirectFB sink when no X or Wayland display answers, and that
        // sink crashes the process (the editor): without it a "play://"
        // stream fails with an error instead. autoaudiosink tries the OpenAL
        // sink after PulseAudio and ALSA, and OpenAL writes its failure to
        // open a device to standard error; it reaches no device those two do
        // not, and without it a computer with no sound device gets
        // autoaudiosink's own fakesink, which keeps the pipeline's pace.
        for (const char* name : {"dfbvideosink", "openalsink"})
            if (GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name)) {
                gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
                gst_object_unref(feature);
            }
    });
}
