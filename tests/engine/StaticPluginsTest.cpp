#include <gst/gst.h>
#include <gtest/gtest.h>

TEST(StaticPlugins, KelVideoScalePluginIsRegistered)
{
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "kelvideoscale");
    ASSERT_NE(plugin, nullptr);
    gst_object_unref(plugin);
}
