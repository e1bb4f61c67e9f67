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
        // autovideosink falls back to the DirectFB sink when no X or Wayland
        // display answers, and that sink crashes the process (the editor).
        // Without it a "play://" stream fails with an error instead.
        if (GstPluginFeature* directFb = gst_registry_lookup_feature(gst_registry_get(), "dfbvideosink")) {
            gst_plugin_feature_set_rank(directFb, GST_RANK_NONE);
            gst_object_unref(directFb);
        }
    });
}
