/* pelndivideosrc: a live source that outputs the video of one NDI sender as
 * raw video, repeating the last picture when no frame arrives in time. */
#pragma once

#include "pelndiruntime.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

#define GST_TYPE_NDIVIDEOSRC (gst_ndivideosrc_get_type())
G_DECLARE_FINAL_TYPE(PELNdiVideoSrc, gst_ndivideosrc, GST, NDIVIDEOSRC, GstPushSrc)

GType gst_ndivideosrc_bandwidth_mode_get_type(void);
GType gst_ndivideosrc_color_format_get_type(void);
GType gst_ndivideosrc_timestamp_mode_get_type(void);

/* The GStreamer description of an NDI frame: format, size, frame rate and
 * colorimetry. FALSE for a frame the element cannot output. */
gboolean gst_ndivideosrc_video_info_from_frame(GstElement *element,
                                               const NDIlib_video_frame_v2_t *frame,
                                               GstVideoInfo *info);
/* Colorimetry from a sender's metadata text; TRUE when any of primaries,
 * transfer function or matrix was taken from it. */
gboolean gst_ndivideosrc_update_video_info_with_metadata(GstElement *element, GstVideoInfo *info,
                                                         const gchar *metadata);
gchar *gst_ndivideosrc_get_metadata_colorimetry_prop(const gchar *pattern,
                                                     const gchar *ndi_color_info);
GstVideoColorPrimaries gst_ndivideosrc_metadata_to_color_primaries(const gchar *primaries);
GstVideoTransferFunction gst_ndivideosrc_metadata_to_color_transfer(const gchar *transfer);
GstVideoColorMatrix gst_ndivideosrc_metadata_to_color_matrix(const gchar *matrix);

/* The plug-in's entry points (statically linked). */
const GstPluginDesc *gst_plugin_pelndivideosrc_get_desc(void);
void gst_plugin_pelndivideosrc_register(void);

G_END_DECLS
