#include "System/cGstPtr.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

TEST(StaticPlugins, KelVideoScalePluginIsRegistered)
{
    const zolv::kel::cGstPtr<GstPlugin> plugin(gst_registry_find_plugin(gst_registry_get(), "kelvideoscale"));
    ASSERT_NE(plugin, nullptr);
}
