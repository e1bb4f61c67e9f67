#pragma once

// Registers the GStreamer plug-ins linked into the engine (kelvideoscale and
// friends). Call once, after gst_init and before the first pipeline is parsed:
// the default H.264 stage names kelvideoscale in its launch text.
extern "C" void gst_init_static_plugins(void);
