/* kelvideoscale: a bin around videoscale ! capsfilter. The bin only decides
 * the output size; at every CAPS event it writes the incoming caps, with the
 * bounded size, into the caps filter and lets videoscale do the work. Pictures
 * already within bounds make videoscale pass them through untouched. */
#include "gstkelvideoscale.h"

#include <gst/video/video.h>

/* Fits incoming video into a size limit by telling an inner videoscale what size to produce. The
   sink ghost pad's event handler catches the caps event, works out the bounded size, writes it
   into the caps filter and then forwards the event, so videoscale finds the new limit when it
   negotiates. Picture data never passes through code here. The property setter just stores values,
   and they reach the inner elements with the next caps event, not at once. */
GST_DEBUG_CATEGORY_STATIC(gst_kelvideoscale_debug);
#define GST_CAT_DEFAULT gst_kelvideoscale_debug

/* The instance. The four settings are written by whoever sets properties and read on the thread
   that delivers caps. A limit of 0 means that side is unbounded. */
struct _GstKelVideoScale {
    GstBin parent;

    gint max_width;
    gint max_height;
    GstKelVideoScaleMethod method;
    guint threads;

    GstPad *sinkpad;
    GstPad *srcpad;
    /* Borrowed pointers: the bin owns both children once they are added in init, so they need no
       unref here. */
    GstElement *scaler;
    GstElement *filter;
};

/* GObject reserves property id 0, so the real ids start at 1. */
enum {
    PROP_0,
    PROP_MAX_WIDTH,
    PROP_MAX_HEIGHT,
    PROP_METHOD,
    PROP_N_THREADS
};

/* The second half accepts the same formats with any caps feature, so video that is not in plain
   system memory can link too. */
#define KELVIDEOSCALE_CAPS                                                    \
    GST_VIDEO_CAPS_MAKE(GST_VIDEO_FORMATS_ALL)                                \
    ";" GST_VIDEO_CAPS_MAKE_WITH_FEATURES("ANY", GST_VIDEO_FORMATS_ALL)

static GstStaticPadTemplate gst_kelvideoscale_sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KELVIDEOSCALE_CAPS));

static GstStaticPadTemplate gst_kelvideoscale_src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(KELVIDEOSCALE_CAPS));

G_DEFINE_TYPE(GstKelVideoScale, gst_kelvideoscale, GST_TYPE_BIN)

GST_ELEMENT_REGISTER_DEFINE(kelvideoscale, "kelvideoscale", GST_RANK_NONE,
                            GST_TYPE_KELVIDEOSCALE)

GType gst_kelvideoscale_method_get_type(void)
{
    static gsize type_id = 0;
    /* Must be static: GLib keeps a pointer to this table for the life of the process. The all-zero
       entry marks its end. */
    static const GEnumValue values[] = {
        {GST_KELVIDEOSCALE_METHOD_NEAREST_NEIGHBOUR, "Nearest Neighbour", "nearest-neighbour"},
        {GST_KELVIDEOSCALE_METHOD_BILINEAR, "Bilinear (2-tap)", "bilinear"},
        {GST_KELVIDEOSCALE_METHOD_4TAP, "4-tap Sinc", "4-tap"},
        {GST_KELVIDEOSCALE_METHOD_LANCZOS, "Lanczos", "lanczos"},
        {GST_KELVIDEOSCALE_METHOD_BILINEAR2, "Bilinear (multi-tap)", "bilinear2"},
        {GST_KELVIDEOSCALE_METHOD_SINC, "Sinc (multi-tap)", "sinc"},
        {GST_KELVIDEOSCALE_METHOD_HERMITE, "Hermite (multi-tap)", "hermite"},
        {GST_KELVIDEOSCALE_METHOD_SPLINE, "Spline (multi-tap)", "spline"},
        {GST_KELVIDEOSCALE_METHOD_CATROM, "Catmull-Rom (multi-tap)", "catrom"},
        {GST_KELVIDEOSCALE_METHOD_MITCHELL, "Mitchell (multi-tap)", "mitchell"},
        {0, NULL, NULL}};

    /* Lets exactly one thread register the type while others arriving at the same time wait for
       the result. Registering the same name twice would fail. */
    if (g_once_init_enter(&type_id)) {
        GType id = g_enum_register_static("GstKelVideoScaleMethod", values);
        g_once_init_leave(&type_id, id);
    }
    return (GType)type_id;
}

/* Scales both sides by one common factor, so the aspect ratio holds up to rounding. With limits
   1280x720, a 1920x1200 picture gives 0.667 for the width and 0.6 for the height; the smaller wins
   and the result is 1152x720. */
void gst_kelvideoscale_bounded_size(gint *width, gint *height, gint max_width,
                                    gint max_height)
{
    /* A side equal to its limit is not too large, so a 1920 wide picture with a maximum of 1920
       keeps its exact size and skips the float arithmetic. */
    const gboolean too_wide = max_width != 0 && *width > max_width;
    const gboolean too_high = max_height != 0 && *height > max_height;
    if (!too_wide && !too_high)
        return;

    /* A side within its limit counts as 1 and cannot hold the other back. At least one side is
       over here, so the smaller factor is below 1 and the picture can only shrink. */
    const gfloat width_factor = too_wide ? (gfloat)max_width / (gfloat)*width : 1.0f;
    const gfloat height_factor = too_high ? (gfloat)max_height / (gfloat)*height : 1.0f;
    const gfloat factor = MIN(width_factor, height_factor);

    /* A very long strip would otherwise round one side down to 0, which is no
     * picture size at all and fails negotiation. */
    *width = MAX(1, (gint)((gfloat)*width * factor + 0.5f));
    *height = MAX(1, (gint)((gfloat)*height * factor + 0.5f));
}

/* Prepares the inner elements for the caps in this event. It has to run before the event is
   forwarded, because videoscale picks its output size while handling it. */
static void gst_kelvideoscale_apply_caps(GstKelVideoScale *self, GstEvent *event)
{
    /* The parsed caps still belong to the event, so they are neither changed nor unreferenced
       here. */
    GstCaps *caps = NULL;
    gst_event_parse_caps(event, &caps);

    GstVideoInfo info;
    /* Caps that do not describe fixed raw video leave the filter and the scaler as they were; the
       caller still forwards the event. */
    if (caps == NULL || !gst_video_info_from_caps(&info, caps)) {
        GST_WARNING_OBJECT(self, "caps are no video info: %" GST_PTR_FORMAT, caps);
        return;
    }

    gint width = GST_VIDEO_INFO_WIDTH(&info);
    gint height = GST_VIDEO_INFO_HEIGHT(&info);
    /* Read once: the properties may be set from another thread meanwhile. */
    const gint max_width = self->max_width;
    const gint max_height = self->max_height;
    GST_INFO_OBJECT(self,
                    "downscale video resolution if required: source resolution "
                    "[%ix%i], maximum resolution [%ix%i]",
                    width, height, max_width, max_height);

    gst_kelvideoscale_bounded_size(&width, &height, max_width, max_height);
    GST_INFO_OBJECT(self, "new resolution: resolution [%ix%i]", width, height);

    /* The full incoming caps with only the size changed, so that format, frame
     * rate and the rest pass through as they are. */
    GstCaps *bounded = gst_caps_copy(caps);
    /* Works on the copy, because caps must be writable to be changed and those in the event may be
       shared. */
    gst_caps_set_simple(bounded, "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                        height, NULL);
    /* The filter takes its own reference, so the local one is dropped right after. */
    g_object_set(self->filter, "caps", bounded, NULL);
    gst_caps_unref(bounded);

    /* Stored settings are handed over here together with the size. The enum is cast to int because
       that is how g_object_set reads an enum from its variable arguments. */
    g_object_set(self->scaler, "n-threads", self->threads, "method", (gint)self->method,
                 NULL);
}

/* Both ghost pads: caps seen on either set the bounded size. */
static gboolean gst_kelvideoscale_pad_event(GstPad *pad, GstObject *parent, GstEvent *event)
{
    GstKelVideoScale *self = GST_KELVIDEOSCALE(parent);
    GST_LOG_OBJECT(self, "%s event: %" GST_PTR_FORMAT, GST_PAD_NAME(pad), event);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS)
        gst_kelvideoscale_apply_caps(self, event);
    /* Forwards the event through the ghost pad to the inner element, and gives up ownership of it,
       so nothing may touch the event after this call. Without it the inner elements would see no
       events at all. */
    return gst_pad_event_default(pad, parent, event);
}

static void gst_kelvideoscale_set_property(GObject *object, guint prop_id,
                                           const GValue *value, GParamSpec *pspec)
{
    GstKelVideoScale *self = GST_KELVIDEOSCALE(object);
    switch (prop_id) {
    case PROP_MAX_WIDTH:
        self->max_width = g_value_get_int(value);
        break;
    case PROP_MAX_HEIGHT:
        self->max_height = g_value_get_int(value);
        break;
    case PROP_METHOD:
        self->method = (GstKelVideoScaleMethod)g_value_get_enum(value);
        break;
    case PROP_N_THREADS:
        self->threads = g_value_get_uint(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

/* Exposes one pad of an inner element as a pad of the bin, with its own event handler. The
   returned pointer is borrowed, since the element owns the pad once it is added. */
static GstPad *gst_kelvideoscale_add_ghost_pad(GstKelVideoScale *self,
                                               GstStaticPadTemplate *static_template,
                                               GstElement *inner, const gchar *inner_pad,
                                               GstPadEventFunction event_function)
{
    GstPad *target = gst_element_get_static_pad(inner, inner_pad);
    GstPadTemplate *templ = gst_static_pad_template_get(static_template);
    GstPad *pad =
        gst_ghost_pad_new_from_template(static_template->name_template, target, templ);
    /* Installed before the pad is added, so no event can reach the pad while it still has the
       default handler. */
    gst_pad_set_event_function(pad, event_function);
    gst_element_add_pad(GST_ELEMENT(self), pad);
    /* The ghost pad holds what it needs of the template and the target, so the references taken
       above are released. */
    gst_object_unref(templ);
    gst_object_unref(target);
    return pad;
}

static void gst_kelvideoscale_init(GstKelVideoScale *self)
{
    /* These properties are not construct properties, so the values here are the real defaults and
       must agree with the ones declared in class_init. */
    self->max_width = 0;
    self->max_height = 0;
    self->method = GST_KELVIDEOSCALE_METHOD_BILINEAR;
    self->threads = 1;

    /* Borders would change the picture; the caps filter keeps the aspect ratio. */
    self->scaler = gst_element_factory_make("videoscale", NULL);
    g_object_set(self->scaler, "add-borders", FALSE, NULL);
    self->filter = gst_element_factory_make("capsfilter", NULL);

    /* Add first, link second: adding an element to a bin undoes links its pads already have. */
    gst_bin_add_many(GST_BIN(self), self->scaler, self->filter, NULL);
    gst_element_link(self->scaler, self->filter);

    /* The ghost pads come last because each needs an existing inner pad as its target. */
    self->sinkpad = gst_kelvideoscale_add_ghost_pad(self, &gst_kelvideoscale_sink_template,
                                                    self->scaler, "sink",
                                                    gst_kelvideoscale_pad_event);
    self->srcpad = gst_kelvideoscale_add_ghost_pad(self, &gst_kelvideoscale_src_template,
                                                   self->filter, "src",
                                                   gst_kelvideoscale_pad_event);
}

static void gst_kelvideoscale_class_init(GstKelVideoScaleClass *klass)
{
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);

    /* There is no getter, which is why the properties below are declared writable but not
       readable. */
    gobject_class->set_property = gst_kelvideoscale_set_property;

    g_object_class_install_property(
        gobject_class, PROP_MAX_WIDTH,
        g_param_spec_int("max-width", "Max-Width", "The maximum width of the output frame",
                         0, 99999, 0, G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        gobject_class, PROP_MAX_HEIGHT,
        g_param_spec_int("max-height", "Max-Height",
                         "The maximum height of the output frame", 0, 99999, 0,
                         G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_property(
        gobject_class, PROP_METHOD,
        g_param_spec_enum("method", "method", "method", GST_TYPE_KELVIDEOSCALE_METHOD,
                          GST_KELVIDEOSCALE_METHOD_BILINEAR,
                          G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS));
    /* Being a construct property, this one is also set through set_property while the object is
       created, with 1 unless the caller gives another value. */
    g_object_class_install_property(
        gobject_class, PROP_N_THREADS,
        g_param_spec_uint("n-threads", "Threads", "Maximum number of threads to use", 0,
                          G_MAXUINT, 1,
                          G_PARAM_WRITABLE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS));

    gst_element_class_add_static_pad_template(element_class,
                                              &gst_kelvideoscale_sink_template);
    gst_element_class_add_static_pad_template(element_class,
                                              &gst_kelvideoscale_src_template);

    GST_DEBUG_CATEGORY_INIT(gst_kelvideoscale_debug, "kelvideoscale", 0,
                            "KEL video scale ratio");
}

/* Runs when the plug-in is loaded or registered; FALSE makes GStreamer reject it. */
static gboolean plugin_init(GstPlugin *plugin)
{
    return GST_ELEMENT_REGISTER(kelvideoscale, plugin);
}

/* The descriptor carries the GStreamer version this build is compiled
 * against: GStreamer refuses plug-ins that claim a newer one. */
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelvideoscale,
                  "Resizes video and keep aspect ratio", plugin_init, "1.25.0.1", "LGPL",
                  "GStreamer git", "Unknown package origin")
