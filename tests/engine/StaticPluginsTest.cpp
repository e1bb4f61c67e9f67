#include "System/cGstPtr.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

TEST(StaticPlugins, TheEnginesOwnPluginsAreRegistered)
{
    for (const char* name : {"kelvideoscale", "kelwindowsrc"}) {
        const zolv::kel::cGstPtr<GstPlugin> plugin(gst_registry_find_plugin(gst_registry_get(), name));
        EXPECT_NE(plugin, nullptr) << name;
    }
}
