/* pelndiaudiosrc: a live source that outputs the audio of one NDI sender as
 * interleaved S16LE in blocks of 2000 samples per channel. */
#pragma once

#include <gst/audio/audio.h>
#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define GST_TYPE_NDIAUDIOSRC (gst_ndiaudiosrc_get_type())
G_DECLARE_FINAL_TYPE(PELNdiAudioSrc, gst_ndiaudiosrc, GST, NDIAUDIOSRC, GstPushSrc)

GType gst_ndiaudiosrc_timestamp_mode_get_type(void);

/* The plug-in's entry points (statically linked). */
const GstPluginDesc *gst_plugin_pelndiaudiosrc_get_desc(void);
void gst_plugin_pelndiaudiosrc_register(void);

G_END_DECLS
