// Test entry point for everything that touches GStreamer: initialise it once
// per process and register the engine's own elements before any test parses
// a launch text.
#include "System/StaticPlugins.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    g_setenv("GST_DEBUG", "*:0", FALSE);
    gst_init(&argc, &argv);
    gst_init_static_plugins();
    return RUN_ALL_TESTS();
}
