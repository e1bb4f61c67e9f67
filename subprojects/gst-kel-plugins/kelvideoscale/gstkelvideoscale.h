/* kelvideoscale: shrinks raw video to fit within a maximum width and height,
 * keeping the aspect ratio. Never enlarges. */
#ifndef GST_KELVIDEOSCALE_H
#define GST_KELVIDEOSCALE_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* Same values as videoscale's own method enumeration, which they are handed to. */
typedef enum {
    GST_KELVIDEOSCALE_METHOD_NEAREST_NEIGHBOUR = 0,
    GST_KELVIDEOSCALE_METHOD_BILINEAR = 1,
    GST_KELVIDEOSCALE_METHOD_4TAP = 2,
    GST_KELVIDEOSCALE_METHOD_LANCZOS = 3,
    GST_KELVIDEOSCALE_METHOD_BILINEAR2 = 4,
    GST_KELVIDEOSCALE_METHOD_SINC = 5,
    GST_KELVIDEOSCALE_METHOD_HERMITE = 6,
    GST_KELVIDEOSCALE_METHOD_SPLINE = 7,
    GST_KELVIDEOSCALE_METHOD_CATROM = 8,
    GST_KELVIDEOSCALE_METHOD_MITCHELL = 9
} GstKelVideoScaleMethod;

#define GST_TYPE_KELVIDEOSCALE_METHOD (gst_kelvideoscale_method_get_type())
GType gst_kelvideoscale_method_get_type(void);

#define GST_TYPE_KELVIDEOSCALE (gst_kelvideoscale_get_type())
G_DECLARE_FINAL_TYPE(GstKelVideoScale, gst_kelvideoscale, GST, KELVIDEOSCALE, GstBin)

/* The size a width x height picture leaves the element with, given the
 * limits (0: no limit). Both values are updated in place. */
void gst_kelvideoscale_bounded_size(gint *width, gint *height, gint max_width,
                                    gint max_height);

GST_ELEMENT_REGISTER_DECLARE(kelvideoscale)

/* The plug-in's entry points (statically linked). */
const GstPluginDesc *gst_plugin_kelvideoscale_get_desc(void);
void gst_plugin_kelvideoscale_register(void);

G_END_DECLS

#endif
