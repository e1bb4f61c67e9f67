/* kelwindowsrc: a live source of one X window's own pixels (BGRx at the
 * window's size when the stream starts), pictures only while the window is
 * shown, an element error once it is gone. */
#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define GST_TYPE_KELWINDOWSRC (gst_kelwindowsrc_get_type())
G_DECLARE_FINAL_TYPE(GstKelWindowSrc, gst_kelwindowsrc, GST, KELWINDOWSRC, GstPushSrc)

GST_ELEMENT_REGISTER_DECLARE(kelwindowsrc)

/* The plug-in's entry points (statically linked). */
const GstPluginDesc *gst_plugin_kelwindowsrc_get_desc(void);
void gst_plugin_kelwindowsrc_register(void);

G_END_DECLS
