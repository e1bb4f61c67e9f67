/* pelndivideosrc: one buffer per received NDI video frame, or the held
 * picture again when none arrives within a frame period. The caps are fixed
 * from the first frame at start; a frame of another format is shown after
 * the old picture has gone out once more, at the next create. */
#include "pelndivideosrc.h"

#include "pelndiutil.h"

#include <cstring>

// Feeds a live GStreamer pipeline from one NDI sender, turning each received or repeated picture
// into a timed raw video buffer. Start connects, takes a first picture or a blank substitute, and
// derives the output format from it. From then on each create goes through the shared helper,
// which calls back here to apply a waiting format, size the buffer and fill it. One picture is
// held at a time: the copy reads from it, and it must go back to the receiver before that receiver
// is destroyed. A picture in another format waits one buffer, so a buffer's contents match the
// caps already agreed downstream.
GST_DEBUG_CATEGORY_STATIC(gst_ndivideosrc_debug);
#define GST_CAT_DEFAULT gst_ndivideosrc_debug

namespace {

// Numbering continues after the shared ids 1 to 4, because the shared helpers and this element
// serve the same property switch and an overlap would send a property to the wrong one.
enum {
    PROP_0,
    PROP_BANDWIDTH_MODE = 5,
    PROP_COLOR_FORMAT = 6,
    PROP_TIMESTAMP_MODE = 7
};

constexpr const char *receiverName = "video_receiver";
// Slack for sender jitter: a timestamp counts as a gap when it is more than 2 ms later than the
// previous one plus one frame duration.
constexpr GstClockTime gapTolerance = 2 * GST_MSECOND;

// Finds a whole self-closing colour element, with or without the _kel suffix. Between the name and
// the closing slash it accepts only word characters, white space, equals signs and double quotes,
// so an attribute value holding a dot or a hyphen makes the element go unnoticed.
const char *colorElementPattern = R"re(\<ndi_color_info(?:_kel)? [\w\s="]+\/>)re";
// In this and the next two patterns group 1 is the quoted value, and the attribute may stand
// anywhere in the element. With primaries="bt_2020" matrix="bt_2020" the primaries pattern yields
// bt_2020 and the transfer pattern finds nothing.
const char *primariesPattern =
    R"re(\<ndi_color_info(?:_kel)? [\w\s="]*primaries="(\w+)"[\w\s="]*\/>)re";
const char *transferPattern = R"re(\<ndi_color_info(?:_kel)? [\w\s="]*transfer="(\w+)"[\w\s="]*\/>)re";
const char *matrixPattern = R"re(\<ndi_color_info(?:_kel)? [\w\s="]*matrix="(\w+)"[\w\s="]*\/>)re";

} // namespace

// Instance data. The parent must stay the first member, since GObject casts the same pointer
// between the parent type and this one.
struct _PELNdiVideoSrc {
    GstPushSrc parent;
    PelNdiCommon common;

    NDIlib_recv_color_format_e color_format;
    NDIlib_recv_bandwidth_e bandwidth;
    // The format downstream has agreed to. Buffer size, frame period and copy layout are all taken
    // from it, so it changes only at start and once new caps have been accepted.
    GstVideoInfo info;
    // The format of a picture that has arrived but is not yet announced; meaningful only while the
    // shared reconfigure_pending flag is set.
    GstVideoInfo pending_info;
    GstClockTime frame_duration;
    GstClockTime last_timecode;
    GstClockTime last_timestamp;

    // The picture that is copied out, again and again if no new one comes. This element owns its
    // pixel memory until gst_ndivideosrc_release_held gives it back.
    NDIlib_video_frame_v2_t held;
    gboolean held_valid;
    gboolean held_from_receiver; /* else the element's own placeholder */
};

// No format here carries alpha, so senders with an alpha channel are mapped to the matching opaque
// format before caps are made.
static GstStaticPadTemplate gst_ndivideosrc_src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) { UYVY, RGBx, BGRx, v216 }, width = (int) [ "
                    "16, 4096 ], height = (int) [ 16, 4096 ]; "));

G_DEFINE_TYPE(PELNdiVideoSrc, gst_ndivideosrc, GST_TYPE_PUSH_SRC)

GType gst_ndivideosrc_bandwidth_mode_get_type(void)
{
    // Static because the type may be registered only once per process; g_once_init_enter lets one
    // thread register while others wait for the result.
    static gsize type_id = 0;
    // GLib keeps a pointer to this table instead of copying it, so it must be static and end with
    // the zeroed entry. The columns are value, name and nick.
    static const GEnumValue values[] = {
        {0, "lowest", "lowest"}, {1, "highest", "highest"}, {0, nullptr, nullptr}};
    if (g_once_init_enter(&type_id))
        g_once_init_leave(&type_id, g_enum_register_static("bandwidth-mode", values));
    return static_cast<GType>(type_id);
}

GType gst_ndivideosrc_color_format_get_type(void)
{
    static gsize type_id = 0;
    // The values are the NDI library's own enumerators, which lets the property setter cast them
    // straight back. The long text sits in the name column; the short nick is what a pipeline
    // description uses.
    static const GEnumValue values[] = {
        {NDIlib_recv_color_format_BGRX_BGRA,
         "When there is no alpha channel, this mode delivers BGRX. When there is an alpha "
         "channel, this mode delivers BGRA.",
         "bgrx_bgra"},
        {NDIlib_recv_color_format_UYVY_BGRA,
         "When there is no alpha channel, this mode delivers UYVY. When there is an alpha "
         "channel, this mode delivers BGRA.",
         "uyvy_bgra"},
        {NDIlib_recv_color_format_RGBX_RGBA,
         "When there is no alpha channel, this mode delivers BGRX. When there is an alpha "
         "channel, this mode delivers RGBA.",
         "rgbx_rgba"},
        {NDIlib_recv_color_format_UYVY_RGBA,
         "When there is no alpha channel, this mode delivers UYVY. When there is an alpha "
         "channel, this mode delivers RGBA.",
         "uyvy_rgba"},
        {NDIlib_recv_color_format_fastest,
         "This format will try to decode the video using the fastest available color format "
         "for the incoming video signal. Usually UYVY (no alpha channel) or UYVA (alpha "
         "channel).",
         "fastest"},
        {NDIlib_recv_color_format_best,
         "This format will try to provide the video in the format that is the closest to "
         "native for the incoming codec yielding the highest quality. Usually P216 / UYVY (no "
         "alpha channel) or PA16 / UYVA (alpha channel). Recommended for HDR.",
         "best"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type_id))
        g_once_init_leave(&type_id, g_enum_register_static("color-format", values));
    return static_cast<GType>(type_id);
}

GType gst_ndivideosrc_timestamp_mode_get_type(void)
{
    static gsize type_id = 0;
    // These numbers are the PelNdiTimestampMode values, so the shared property code can store the
    // enum value as the mode.
    static const GEnumValue values[] = {{PEL_NDI_TIMESTAMP_RECEIVED_TIME, "received-time",
                                         "received-time"},
                                        {PEL_NDI_TIMESTAMP_TIMECODE, "timecode", "timecode"},
                                        {PEL_NDI_TIMESTAMP_TIMESTAMP, "timestamp", "timestamp"},
                                        {PEL_NDI_TIMESTAMP_AUTO, "auto", "auto"},
                                        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type_id))
        g_once_init_leave(&type_id, g_enum_register_static("timestamp-mode", values));
    return static_cast<GType>(type_id);
}

/* ---- Frame conversion ---- */

GstVideoColorPrimaries gst_ndivideosrc_metadata_to_color_primaries(const gchar *primaries)
{
    // A null name logs a critical message and yields UNKNOWN, the same answer as an unrecognised
    // name, which callers treat as "leave the colorimetry alone".
    g_return_val_if_fail(primaries != nullptr, GST_VIDEO_COLOR_PRIMARIES_UNKNOWN);
    if (std::strcmp(primaries, "bt_601") == 0)
        return GST_VIDEO_COLOR_PRIMARIES_SMPTE170M;
    if (std::strcmp(primaries, "bt_709") == 0)
        return GST_VIDEO_COLOR_PRIMARIES_BT709;
    // BT.2100 uses the same primaries as BT.2020, so both names give one value.
    if (std::strcmp(primaries, "bt_2020") == 0 || std::strcmp(primaries, "bt_2100") == 0)
        return GST_VIDEO_COLOR_PRIMARIES_BT2020;
    return GST_VIDEO_COLOR_PRIMARIES_UNKNOWN;
}

GstVideoTransferFunction gst_ndivideosrc_metadata_to_color_transfer(const gchar *transfer)
{
    g_return_val_if_fail(transfer != nullptr, GST_VIDEO_TRANSFER_UNKNOWN);
    if (std::strcmp(transfer, "bt_601") == 0)
        return GST_VIDEO_TRANSFER_BT601;
    if (std::strcmp(transfer, "bt_709") == 0)
        return GST_VIDEO_TRANSFER_BT709;
    if (std::strcmp(transfer, "bt_2020") == 0)
        return GST_VIDEO_TRANSFER_BT2020_10;
    // BT.2100 defines two transfer curves, so the name must say which: bt_2100_hlg or bt_2100_pq.
    // A bare bt_2100 is accepted for primaries and matrix but comes out as UNKNOWN here.
    if (std::strcmp(transfer, "bt_2100_hlg") == 0)
        return GST_VIDEO_TRANSFER_ARIB_STD_B67;
    if (std::strcmp(transfer, "bt_2100_pq") == 0)
        return GST_VIDEO_TRANSFER_SMPTE2084;
    return GST_VIDEO_TRANSFER_UNKNOWN;
}

GstVideoColorMatrix gst_ndivideosrc_metadata_to_color_matrix(const gchar *matrix)
{
    g_return_val_if_fail(matrix != nullptr, GST_VIDEO_COLOR_MATRIX_UNKNOWN);
    if (std::strcmp(matrix, "bt_601") == 0)
        return GST_VIDEO_COLOR_MATRIX_BT601;
    if (std::strcmp(matrix, "bt_709") == 0)
        return GST_VIDEO_COLOR_MATRIX_BT709;
    if (std::strcmp(matrix, "bt_2020") == 0 || std::strcmp(matrix, "bt_2100") == 0)
        return GST_VIDEO_COLOR_MATRIX_BT2020;
    return GST_VIDEO_COLOR_MATRIX_UNKNOWN;
}

gchar *gst_ndivideosrc_get_metadata_colorimetry_prop(const gchar *pattern,
                                                     const gchar *ndi_color_info)
{
    g_return_val_if_fail(pattern != nullptr, nullptr);
    g_return_val_if_fail(ndi_color_info != nullptr, nullptr);
    // Returns the text of capture group 1 of the first match, or null when nothing matches. The
    // string is newly allocated and the caller frees it with g_free.
    GRegex *regex = g_regex_new(pattern, static_cast<GRegexCompileFlags>(0),
                                static_cast<GRegexMatchFlags>(0), nullptr);
    g_return_val_if_fail(regex != nullptr, nullptr);
    GMatchInfo *match = nullptr;
    gchar *value = nullptr;
    if (g_regex_match(regex, ndi_color_info, static_cast<GRegexMatchFlags>(0), &match))
        value = g_match_info_fetch(match, 1);
    // The match record is allocated even when the match fails, so it is freed on both paths, after
    // the fetch has made its own copy of the text.
    g_match_info_free(match);
    g_regex_unref(regex);
    return value;
}

/* One colour attribute of the colour element; TRUE when it named a value of ours. */
template <typename Value>
static gboolean gst_ndivideosrc_take_attribute(GstElement *element, const char *pattern,
                                               const gchar *element_text, Value (*map)(const gchar *),
                                               Value unknown, Value *target, const char *what,
                                               const char *what_short)
{
    // Null means the attribute is absent, which is normal and is not logged; a present but
    // unrecognised value is logged below. In both cases the target keeps what it held before.
    gchar *name = gst_ndivideosrc_get_metadata_colorimetry_prop(pattern, element_text);
    if (name == nullptr)
        return FALSE;
    const Value value = map(name);
    // Writing only recognised values keeps the earlier default. For example transfer="bt_2100"
    // maps to UNKNOWN, so the transfer function already in the video info stays.
    const gboolean taken = value != unknown;
    if (taken) {
        *target = value;
        GST_DEBUG_OBJECT(element, "Extracted the color %s from colorimetry metadata: %s", what, name);
    } else {
        GST_DEBUG_OBJECT(element, "No valid color %s in colorimetry metadata: %s", what_short, name);
    }
    g_free(name);
    return taken;
}

gboolean gst_ndivideosrc_update_video_info_with_metadata(GstElement *element, GstVideoInfo *info,
                                                         const gchar *metadata)
{
    g_return_val_if_fail(info != nullptr, FALSE);
    g_return_val_if_fail(metadata != nullptr, FALSE);
    GRegex *regex = g_regex_new(colorElementPattern, static_cast<GRegexCompileFlags>(0),
                                static_cast<GRegexMatchFlags>(0), nullptr);
    g_return_val_if_fail(regex != nullptr, FALSE);
    GMatchInfo *match = nullptr;
    gchar *element_text = nullptr;
    // Group 0 is the whole element. Isolating it first keeps the attribute searches below from
    // picking up values belonging to other elements of the same metadata; if several colour
    // elements are present, the first one counts.
    if (g_regex_match(regex, metadata, static_cast<GRegexMatchFlags>(0), &match))
        element_text = g_match_info_fetch(match, 0);
    g_match_info_free(match);
    g_regex_unref(regex);
    if (element_text == nullptr) {
        GST_DEBUG_OBJECT(element, "No colorimetry element in the video metadata");
        return FALSE;
    }
    GST_DEBUG_OBJECT(element, "Found colorimetry metadata: %s", element_text);

    gboolean any = FALSE;
    // The bitwise form calls the helper for all three attributes; a short-circuit "or" would stop
    // looking after the first success. Primaries and matrix may therefore be taken even if the
    // transfer is not understood.
    any |= gst_ndivideosrc_take_attribute(element, primariesPattern, element_text,
                                          gst_ndivideosrc_metadata_to_color_primaries,
                                          GST_VIDEO_COLOR_PRIMARIES_UNKNOWN, &info->colorimetry.primaries,
                                          "primaries", "primaries");
    any |= gst_ndivideosrc_take_attribute(element, transferPattern, element_text,
                                          gst_ndivideosrc_metadata_to_color_transfer,
                                          GST_VIDEO_TRANSFER_UNKNOWN, &info->colorimetry.transfer,
                                          "transfer function", "transfer");
    any |= gst_ndivideosrc_take_attribute(element, matrixPattern, element_text,
                                          gst_ndivideosrc_metadata_to_color_matrix,
                                          GST_VIDEO_COLOR_MATRIX_UNKNOWN, &info->colorimetry.matrix,
                                          "matrix", "matrix");
    if (!any)
        GST_WARNING_OBJECT(element,
                           "Found a colorimetry element in the video metadata but failed to "
                           "extract any information from it: %s",
                           element_text);
    g_free(element_text);
    return any;
}

static GstVideoFormat gst_ndivideosrc_format_of(NDIlib_FourCC_video_type_e fourcc, int *pixel_bytes)
{
    // Chooses the output format and reports the bytes one pixel takes in a source row, used to
    // check the stride. For an unknown code pixel_bytes is left untouched, so the caller must test
    // the format first.
    switch (fourcc) {
    case NDIlib_FourCC_video_type_UYVY:
    // The alpha variant shares the case because the output has no alpha.
    case NDIlib_FourCC_video_type_UYVA:
        *pixel_bytes = 2;
        return GST_VIDEO_FORMAT_UYVY;
    case NDIlib_FourCC_video_type_P216:
    case NDIlib_FourCC_video_type_PA16:
        *pixel_bytes = 2; /* per plane row */
        // The two 16-bit source planes become one packed plane. At width 1920 a source Y row needs
        // 3840 bytes while an output v216 row takes 7680, so pixel_bytes must not be used to size
        // the output.
        return GST_VIDEO_FORMAT_v216;
    case NDIlib_FourCC_video_type_RGBA:
    case NDIlib_FourCC_video_type_RGBX:
        *pixel_bytes = 4;
        return GST_VIDEO_FORMAT_RGBx;
    case NDIlib_FourCC_video_type_BGRA:
    case NDIlib_FourCC_video_type_BGRX:
        *pixel_bytes = 4;
        return GST_VIDEO_FORMAT_BGRx;
    default:
        return GST_VIDEO_FORMAT_UNKNOWN;
    }
}

gboolean gst_ndivideosrc_video_info_from_frame(GstElement *element,
                                               const NDIlib_video_frame_v2_t *frame,
                                               GstVideoInfo *info)
{
    // Shared by start and fill, so the first picture and later ones are judged by the same rules.
    // A frame rejected by the checks leaves info unwritten. Example: a 1920 wide UYVY frame needs
    // a stride of at least 1920 * 2 = 3840 bytes; padding beyond that is accepted.
    int pixel_bytes = 0;
    const GstVideoFormat format = gst_ndivideosrc_format_of(frame->FourCC, &pixel_bytes);
    if (format == GST_VIDEO_FORMAT_UNKNOWN)
        return FALSE;
    // A frame that would divide by zero, or whose rows are shorter than its
    // width needs, cannot be output: the copy would read past the frame.
    if (frame->xres <= 0 || frame->yres <= 0 || frame->frame_rate_N <= 0 ||
        frame->frame_rate_D <= 0 || frame->p_data == nullptr ||
        static_cast<gint64>(frame->line_stride_in_bytes) <
            static_cast<gint64>(frame->xres) * pixel_bytes)
        return FALSE;

    gst_video_info_init(info);
    const gboolean set = gst_video_info_set_format(info, format, static_cast<guint>(frame->xres),
                                                   static_cast<guint>(frame->yres));
    if (set) {
        // Colorimetry is built in layers and the order matters: the defaults from set_format, then
        // limited range for YUV, then BT.2020 as a whole for pictures larger than 1920 by 1080,
        // and last the attributes the sender names. Moving the metadata step up would let the size
        // rule overwrite what the sender said.
        if (GST_VIDEO_INFO_IS_YUV(info))
            info->colorimetry.range = GST_VIDEO_COLOR_RANGE_16_235;
        if (frame->xres > 1920 || frame->yres > 1080)
            gst_video_colorimetry_from_string(&info->colorimetry, GST_VIDEO_COLORIMETRY_BT2020);
        if (frame->p_metadata != nullptr)
            gst_ndivideosrc_update_video_info_with_metadata(element, info, frame->p_metadata);
    }
    // Set after set_format, which initialises the whole structure and would wipe a rate written
    // earlier. The checks above make both parts positive, and fill relies on that when it divides
    // by the numerator.
    GST_VIDEO_INFO_FPS_N(info) = frame->frame_rate_N;
    GST_VIDEO_INFO_FPS_D(info) = frame->frame_rate_D;
    GST_VIDEO_INFO_WIDTH(info) = frame->xres;
    GST_VIDEO_INFO_HEIGHT(info) = frame->yres;
    return set;
}

/* ---- Held frame ---- */

static void gst_ndivideosrc_release_held(PELNdiVideoSrc *self)
{
    // Makes release harmless to repeat, which stop, finalize and hold depend on, as they call it
    // without knowing whether a picture is held.
    if (!self->held_valid)
        return;
    // Memory goes back to whoever allocated it: receiver frames through the NDI call, which needs
    // a live receiver and runtime table, and the placeholder through g_free to match its
    // g_malloc0.
    if (self->held_from_receiver)
        self->common.ndi->recv_free_video_v2(self->common.recv, &self->held);
    else
        g_free(self->held.p_data);
    // Clears the pixel pointer too, so no stale address remains after the memory is returned.
    self->held = {};
    self->held_valid = FALSE;
}

static void gst_ndivideosrc_hold(PELNdiVideoSrc *self, const NDIlib_video_frame_v2_t &frame,
                                 gboolean from_receiver)
{
    // Takes over the ownership of the frame. The old picture is released first, so references into
    // the held record, and the pixels they pointed to, must be finished with before this call.
    gst_ndivideosrc_release_held(self);
    self->held = frame;
    self->held_valid = TRUE;
    self->held_from_receiver = from_receiver;
}

static void gst_ndivideosrc_hold_placeholder(PELNdiVideoSrc *self)
{
    // Stands in when no picture came in time at start, so that caps can still be fixed: 1920 by
    // 1080 UYVY at 30000/1001, about 29.97 frames a second. When the sender delivers a different
    // format later, the normal format change in fill replaces it.
    NDIlib_video_frame_v2_t placeholder{};
    placeholder.xres = 1920;
    placeholder.yres = 1080;
    placeholder.FourCC = NDIlib_FourCC_video_type_UYVY;
    placeholder.frame_rate_N = 30000;
    placeholder.frame_rate_D = 1001;
    placeholder.picture_aspect_ratio = 16.0f / 9.0f;
    placeholder.frame_format_type = NDIlib_frame_format_type_progressive;
    // No timecode exists for a made-up picture; pelndi_time_to_ns turns this value into an invalid
    // clock time.
    placeholder.timecode = PEL_NDI_NO_TIME;
    placeholder.timestamp = 0;
    placeholder.line_stride_in_bytes = 3840;
    // 1920 pixels at 2 bytes give the 3840 byte stride, and 1080 rows give 4,147,200 zeroed bytes.
    // g_malloc0 aborts the process instead of returning null, so no check follows.
    placeholder.p_data = static_cast<uint8_t *>(g_malloc0(3840 * 1080));
    gst_ndivideosrc_hold(self, placeholder, FALSE);
}

/* ---- Element ---- */

static void gst_ndivideosrc_set_property(GObject *object, guint prop_id, const GValue *value,
                                         GParamSpec *pspec)
{
    PELNdiVideoSrc *self = GST_NDIVIDEOSRC(object);
    // The shared code gets the first try and answers FALSE for ids it does not know, which leaves
    // only this element's own properties for the switch. The time-stamp id is passed in because it
    // differs between the elements.
    if (pelndi_common_set_property(GST_ELEMENT(self), &self->common, prop_id, value,
                                   PROP_TIMESTAMP_MODE))
        return;
    switch (prop_id) {
    case PROP_BANDWIDTH_MODE:
        switch (g_value_get_enum(value)) {
        case 1:
            self->bandwidth = NDIlib_recv_bandwidth_highest;
            GST_DEBUG_OBJECT(self, "bandwidth mode set to [highest]");
            break;
        case 0:
            self->bandwidth = NDIlib_recv_bandwidth_lowest;
            GST_DEBUG_OBJECT(self, "bandwidth mode set to [lowest]");
            break;
        default:
            GST_WARNING_OBJECT(self, "Unsupported bandwidth mode");
            break;
        }
        break;
    case PROP_COLOR_FORMAT:
        // Read when start connects the receiver, so a change made while running has no effect
        // until the next start.
        self->color_format = static_cast<NDIlib_recv_color_format_e>(g_value_get_enum(value));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void gst_ndivideosrc_get_property(GObject *object, guint prop_id, GValue *value,
                                         GParamSpec *pspec)
{
    PELNdiVideoSrc *self = GST_NDIVIDEOSRC(object);
    if (pelndi_common_get_property(&self->common, prop_id, value, PROP_TIMESTAMP_MODE))
        return;
    switch (prop_id) {
    case PROP_BANDWIDTH_MODE:
        if (self->bandwidth != NDIlib_recv_bandwidth_lowest &&
            self->bandwidth != NDIlib_recv_bandwidth_highest)
            GST_WARNING_OBJECT(self, "Unsupported bandwidth mode, force highest mode");
        g_value_set_enum(value, self->bandwidth == NDIlib_recv_bandwidth_lowest ? 0 : 1);
        break;
    case PROP_COLOR_FORMAT:
        g_value_set_enum(value, self->color_format);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void gst_ndivideosrc_finalize(GObject *object)
{
    PELNdiVideoSrc *self = GST_NDIVIDEOSRC(object);
    // Must come before the shared clean-up: giving back a receiver frame needs the runtime table
    // and the receiver, which live in the common state.
    gst_ndivideosrc_release_held(self);
    pelndi_common_finalize(&self->common);
    G_OBJECT_CLASS(gst_ndivideosrc_parent_class)->finalize(object);
}

static GstCaps *gst_ndivideosrc_get_caps(GstBaseSrc *src, GstCaps * /*filter*/)
{
    PELNdiVideoSrc *self = GST_NDIVIDEOSRC(src);
    // Until start has settled the format, the template is offered; afterwards exactly one format
    // is, so negotiation cannot choose something the copy does not produce. The returned caps
    // belong to the caller.
    if (self->common.caps_fixed)
        return gst_video_info_to_caps(&self->info);
    return gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(src));
}

static void gst_ndivideosrc_reset_run(PELNdiVideoSrc *self)
{
    // Run at init, start and stop. An invalid last timestamp also switches off the gap check for
    // the first picture of a run.
    self->frame_duration = GST_CLOCK_TIME_NONE;
    self->last_timecode = GST_CLOCK_TIME_NONE;
    self->last_timestamp = GST_CLOCK_TIME_NONE;
}

static gboolean gst_ndivideosrc_stop(GstBaseSrc *src)
{
    PELNdiVideoSrc *self = GST_NDIVIDEOSRC(src);
    // The order here is binding: statistics are read from the receiver and the held picture is
    // returned to it, and pelndi_common_stop then destroys it. The null test covers a stop without
    // a connected receiver.
    if (self->common.recv != nullptr)
        pelndi_common_statistics(GST_ELEMENT(self), &self->common);
    gst_ndivideosrc_release_held(self);
    pelndi_common_stop(GST_ELEMENT(self), &self->common);
    gst_ndivideosrc_reset_run(self);
    return TRUE;
}

static gboolean gst_ndivideosrc_start(GstBaseSrc *src)
{
    PELNdiVideoSrc *self = GST_NDIVIDEOSRC(src);
    gst_ndivideosrc_reset_run(self);
    if (!pelndi_common_connect(GST_ELEMENT(self), &self->common, self->color_format,
                               NDIlib_recv_bandwidth_highest, receiverName))
        return FALSE;

    NDIlib_video_frame_v2_t frame{};
    // From here on something is always held, either the sender's first picture or the placeholder,
    // so fill can rely on having a picture to repeat.
    if (pelndi_common_wait_first_frame(&self->common, &frame, nullptr))
        gst_ndivideosrc_hold(self, frame, TRUE);
    else
        gst_ndivideosrc_hold_placeholder(self);

    if (!gst_ndivideosrc_video_info_from_frame(GST_ELEMENT(self), &self->held, &self->info)) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Video format not supported"),
                          ("Video format not supported"));
        // GstBaseSrc does not call stop after a start that returned FALSE, so the connected
        // receiver and the held picture are released here.
        gst_ndivideosrc_stop(src);
        return FALSE;
    }
    // The code stores its first character in the lowest byte, so shifting by 0, 8, 16 and 24
    // prints it in reading order, such as UYVY. The unsigned type lets the top byte do without a
    // mask.
    const guint32 fourcc = static_cast<guint32>(self->held.FourCC);
    GST_DEBUG_OBJECT(self,
                     "NDI video format: resolution [%ix%i], stride=[%i], format [%c%c%c%c], "
                     "framerate [%i/%i]",
                     self->held.xres, self->held.yres, self->held.line_stride_in_bytes,
                     fourcc & 0xff, (fourcc >> 8) & 0xff, (fourcc >> 16) & 0xff, fourcc >> 24,
                     self->held.frame_rate_N, self->held.frame_rate_D);
    // Set only once info is valid, because get_caps starts to answer from info as soon as this is
    // TRUE.
    self->common.caps_fixed = TRUE;
    return TRUE;
}

static void gst_ndivideosrc_get_times(GstBaseSrc * /*src*/, GstBuffer *buffer,
                                      GstClockTime *start, GstClockTime *end)
{
    pelndi_get_times(buffer, start, end);
}

static gboolean gst_ndivideosrc_query(GstBaseSrc *src, GstQuery *query)
{
    return pelndi_common_query(src, &GST_NDIVIDEOSRC(src)->common, query,
                               GST_BASE_SRC_CLASS(gst_ndivideosrc_parent_class)->query);
}

static void gst_ndivideosrc_check_ndi_time_info(PELNdiVideoSrc *self, GstClockTime received,
                                                GstClockTime timestamp, GstClockTime timecode,
                                                GstClockTime duration)
{
    const PelNdiCommon &c = self->common;
    // The times are unsigned, so subtracting a later first value would wrap to a huge number; such
    // a case, like an invalid time, is shown as none.
    auto relative = [](GstClockTime value, GstClockTime first) {
        return GST_CLOCK_TIME_IS_VALID(value) && GST_CLOCK_TIME_IS_VALID(first) && value >= first
                   ? value - first
                   : GST_CLOCK_TIME_NONE;
    };
    // g_get_real_time counts microseconds; the factor 1000 brings it to the nanoseconds of the
    // other times.
    const GstClockTime now = static_cast<GstClockTime>(g_get_real_time()) * 1000;
    GST_LOG_OBJECT(self,
                   "NDI frame [%lld]: received time %" GST_TIME_FORMAT ", timestamp %" GST_TIME_FORMAT
                   ", timecode %" GST_TIME_FORMAT ", relative timestamp %" GST_TIME_FORMAT
                   ", relative timecode %" GST_TIME_FORMAT ", system now %" GST_TIME_FORMAT
                   ", duration %" GST_TIME_FORMAT,
                   static_cast<long long>(c.frame_count), GST_TIME_ARGS(received),
                   GST_TIME_ARGS(timestamp), GST_TIME_ARGS(timecode),
                   GST_TIME_ARGS(relative(timestamp, c.first_timestamp)),
                   GST_TIME_ARGS(relative(timecode, c.first_timecode)), GST_TIME_ARGS(now),
                   GST_TIME_ARGS(duration));
    if (GST_CLOCK_TIME_IS_VALID(self->last_timestamp) && GST_CLOCK_TIME_IS_VALID(timestamp)) {
        // Example at 30000/1001, where a frame lasts 33,366,666 ns: after a timestamp of 1.000 s
        // the next is expected at about 1.0334 s. One at 1.035 s is within tolerance, while one at
        // 1.0667 s, a frame missing, warns of a gap of about 33 ms. A repeated picture has an
        // unchanged timestamp, which lies before the expected one and stays silent.
        const GstClockTime expected = self->last_timestamp + duration;
        if (timestamp > expected + gapTolerance)
            GST_WARNING_OBJECT(self,
                               "Gap of %" GST_TIME_FORMAT " between the expected timestamp %" GST_TIME_FORMAT
                               " and the received timestamp %" GST_TIME_FORMAT,
                               GST_TIME_ARGS(timestamp - expected), GST_TIME_ARGS(expected),
                               GST_TIME_ARGS(timestamp));
    }
}

static GstFlowReturn gst_ndivideosrc_fill(PELNdiVideoSrc *self, GstBuffer *buffer)
{
    PelNdiCommon &c = self->common;
    // Held for the whole fill, including the wait for a frame, so each return below must unlock
    // first.
    g_mutex_lock(&c.lock);
    const gint fps_n = GST_VIDEO_INFO_FPS_N(&self->info);
    const gint fps_d = GST_VIDEO_INFO_FPS_D(&self->info);
    // One frame period in milliseconds, rounded to nearest by adding half the divisor: 30000/1001
    // gives (2,002,000 + 30,000) / 60,000 = 33, and 24000/1001 gives 2,026,000 / 48,000 = 42. The
    // 64-bit casts keep the product from overflowing.
    const guint timeout_ms = static_cast<guint>((2000 * static_cast<gint64>(fps_d) + fps_n) /
                                                (2 * static_cast<gint64>(fps_n)));

    NDIlib_video_frame_v2_t frame{};
    // Only video is asked for; the null arguments tell the library that audio and metadata are not
    // wanted. When the wait runs out the frame stays empty and the held picture goes out again,
    // which keeps the output going at about the frame rate.
    const NDIlib_frame_type_e captured =
        c.ndi->recv_capture_v2(c.recv, &frame, nullptr, nullptr, timeout_ms);
    if (!pelndi_common_check_connection(GST_ELEMENT(self), &c, captured)) {
        g_mutex_unlock(&c.lock);
        return GST_FLOW_ERROR;
    }

    NDIlib_video_frame_v2_t next{};
    gboolean hold_next_after_copy = FALSE;
    if (captured == NDIlib_frame_type_video) {
        GstVideoInfo frame_info;
        if (!gst_ndivideosrc_video_info_from_frame(GST_ELEMENT(self), &frame, &frame_info)) {
            // The frame has not been handed to the held record yet, so nothing else would return
            // it to the receiver.
            c.ndi->recv_free_video_v2(c.recv, &frame);
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND,
                              ("Video format not supported or impossible to retreive video "
                               "information from NDI frame"),
                              ("Video format not supported or impossible to retreive video "
                               "information from NDI frame"));
            g_mutex_unlock(&c.lock);
            return GST_FLOW_ERROR;
        }
        // The comparison covers frame rate and colorimetry as well as format and size, so a sender
        // that merely changes its colour metadata also causes new caps.
        if (gst_video_info_is_equal(&frame_info, &self->info)) {
            gst_ndivideosrc_hold(self, frame, TRUE);
        } else {
            // This buffer still carries the old picture, which matches the
            // caps downstream holds; the new format follows at the next create.
            self->pending_info = frame_info;
            c.reconfigure_pending = TRUE;
            // From here until the hold after the copy, this local record is the sole owner of the
            // new picture. A return added in between would leak it.
            next = frame;
            hold_next_after_copy = TRUE;
        }
    }

    // A reference to the held record, not a copy: it must not be used after the next call to
    // gst_ndivideosrc_hold.
    const NDIlib_video_frame_v2_t &shown = self->held;
    const GstClockTime timestamp = pelndi_time_to_ns(shown.timestamp);
    const GstClockTime timecode = pelndi_time_to_ns(shown.timecode);
    // Taken afresh for each buffer, so it advances even for a repeated picture, whereas timestamp
    // and timecode come from the held frame and repeat with it.
    const GstClockTime received = pelndi_running_time(GST_ELEMENT(self));
    // Frame length in nanoseconds, rounded down: 1,000,000,000 * 1001 / 30000 = 33,366,666. The
    // scale helper avoids overflow in the intermediate product.
    const GstClockTime duration =
        gst_util_uint64_scale(GST_SECOND, static_cast<guint64>(fps_d), static_cast<guint64>(fps_n));

    // The first times must be recorded before the time check below, which logs values relative to
    // them. Since the count rises only after a successful fill, this block runs again if the first
    // copy fails.
    if (c.frame_count == 0) {
        pelndi_common_first_frame(GST_ELEMENT(self), &c, timecode, timestamp, received);
        gst_base_src_set_blocksize(GST_BASE_SRC(self), static_cast<guint>(self->info.size));
        pelndi_common_statistics(GST_ELEMENT(self), &c);
        self->frame_duration = duration;
        // The latency is one frame period, because capture may wait that long. It is stored before
        // the message is posted, since the message makes the pipeline ask for the latency again.
        c.latency_duration = duration;
        pelndi_post_latency(GST_ELEMENT(self));
    }
    gst_ndivideosrc_check_ndi_time_info(self, received, timestamp, timecode, duration);
    pelndi_common_statistics(GST_ELEMENT(self), &c);

    GST_BUFFER_PTS(buffer) = pelndi_time_for_mode(c.timestamp_mode, received, timecode, timestamp);
    GST_BUFFER_DURATION(buffer) = duration;
    GST_BUFFER_OFFSET(buffer) = c.frame_count;
    GST_BUFFER_OFFSET_END(buffer) = c.frame_count;
    GST_LOG_OBJECT(self, "Buffer PTS %" GST_TIME_FORMAT ", Duration %" GST_TIME_FORMAT,
                   GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(duration));

    GstFlowReturn result = GST_FLOW_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        result = GST_FLOW_ERROR;
    } else {
        // The copy lays out rows for exactly info.size bytes, so a buffer of another size is
        // refused before anything is written.
        if (map.size == self->info.size) {
            if (!ndiutil_copy_video_frame(&shown, &self->info, map.data)) {
                GST_ERROR_OBJECT(self, "Failed to copy the video frame");
                result = GST_FLOW_ERROR;
            }
        } else {
            GST_ERROR_OBJECT(self, "Invalid frame size, expecting %li, got %li",
                             static_cast<long>(self->info.size), static_cast<long>(map.size));
            result = GST_FLOW_ERROR;
        }
        gst_buffer_unmap(buffer, &map);
    }

    self->last_timecode = timecode;
    self->last_timestamp = timestamp;
    // Done after the copy because it releases the old picture that was just read. It runs even
    // when the copy failed, since the new frame must have an owner.
    if (hold_next_after_copy)
        gst_ndivideosrc_hold(self, next, TRUE);
    // A failed buffer does not use up a number, so the offsets of delivered buffers stay
    // consecutive.
    if (result == GST_FLOW_OK)
        ++c.frame_count;
    g_mutex_unlock(&c.lock);
    return result;
}

static gboolean gst_ndivideosrc_apply_pending(GstBaseSrc *src)
{
    // Runs with the shared mutex already held; taking it again here would deadlock, as a GMutex is
    // not recursive. The picture in the new format is already the held one by now.
    PELNdiVideoSrc *self = GST_NDIVIDEOSRC(src);
    GST_DEBUG_OBJECT(self, "Reconfiguring (%i, %i) -> (%i, %i)", GST_VIDEO_INFO_WIDTH(&self->info),
                     GST_VIDEO_INFO_HEIGHT(&self->info), GST_VIDEO_INFO_WIDTH(&self->pending_info),
                     GST_VIDEO_INFO_HEIGHT(&self->pending_info));
    GstCaps *caps = gst_video_info_to_caps(&self->pending_info);
    if (caps == nullptr)
        return TRUE;
    const gboolean updated = pelndi_common_update_caps(src, &self->common, caps);
    gst_caps_unref(caps);
    // Switching only after the peer has taken the caps keeps info equal to the agreed format. The
    // create helper then asks for the output size, which already reflects the new one.
    if (updated)
        self->info = self->pending_info;
    return updated;
}

static gsize gst_ndivideosrc_output_size(GstBaseSrc *src)
{
    return GST_NDIVIDEOSRC(src)->info.size;
}

static GstFlowReturn gst_ndivideosrc_fill_buffer(GstBaseSrc *src, GstBuffer *buffer)
{
    return gst_ndivideosrc_fill(GST_NDIVIDEOSRC(src), buffer);
}

static GstFlowReturn gst_ndivideosrc_create(GstPushSrc *src, GstBuffer **buf)
{
    // The callbacks are used in this order: apply, size, fill. Reading the size before applying a
    // pending format would allocate a buffer for the old format, which fill would refuse.
    static const PelNdiSourceOps ops = {gst_ndivideosrc_apply_pending, gst_ndivideosrc_output_size,
                                        gst_ndivideosrc_fill_buffer};
    return pelndi_common_create(GST_BASE_SRC(src), &GST_NDIVIDEOSRC(src)->common, ops, buf);
}

static void gst_ndivideosrc_class_init(PELNdiVideoSrcClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS(klass);

    object_class->set_property = gst_ndivideosrc_set_property;
    object_class->get_property = gst_ndivideosrc_get_property;
    object_class->finalize = gst_ndivideosrc_finalize;
    base_class->get_caps = gst_ndivideosrc_get_caps;
    base_class->start = gst_ndivideosrc_start;
    base_class->stop = gst_ndivideosrc_stop;
    base_class->get_times = gst_ndivideosrc_get_times;
    base_class->query = gst_ndivideosrc_query;
    // Overrides create and not fill, because the buffer size depends on a format that may change
    // just before allocation.
    push_class->create = gst_ndivideosrc_create;

    pelndi_common_install_properties(
        object_class, "Sender NDI name in the following format: MACHINE_NAME (NDI_SOURCE_NAME)",
        PROP_TIMESTAMP_MODE, gst_ndivideosrc_timestamp_mode_get_type(),
        PEL_NDI_TIMESTAMP_RECEIVED_TIME);
    // The static flag tells GLib to keep pointers to the name strings instead of copying them, so
    // they must be literals or otherwise outlive the class.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object_class, PROP_BANDWIDTH_MODE,
        g_param_spec_enum("bandwidth-mode", "bandwidth-mode", "bandwidth-mode",
                          gst_ndivideosrc_bandwidth_mode_get_type(), 1, flags));
    g_object_class_install_property(
        object_class, PROP_COLOR_FORMAT,
        g_param_spec_enum("color-format", "color format", "Video color format",
                          gst_ndivideosrc_color_format_get_type(),
                          NDIlib_recv_color_format_fastest, flags));

    gst_element_class_add_static_pad_template(element_class, &gst_ndivideosrc_src_template);
    gst_element_class_set_static_metadata(element_class, "An NDI video source plugin", "src/NDI",
                                          "Create a NDI source for a NDI stream",
                                          "ZOLV <ndi@zolv.example>");
}

static void gst_ndivideosrc_init(PELNdiVideoSrc *self)
{
    // GObject does not apply the defaults declared in class_init to a property without the
    // construct flag. These assignments must therefore be kept equal to the installed defaults.
    self->color_format = NDIlib_recv_color_format_fastest;
    self->bandwidth = NDIlib_recv_bandwidth_highest;
    gst_video_info_init(&self->info);
    gst_video_info_init(&self->pending_info);
    gst_ndivideosrc_reset_run(self);
    pelndi_common_init(GST_BASE_SRC(self), &self->common, gst_ndivideosrc_debug, PEL_NDI_VIDEO,
                       PEL_NDI_TIMESTAMP_RECEIVED_TIME);
}

static gboolean plugin_init(GstPlugin *plugin)
{
    // Must precede registration: instance init passes the category pointer by value to the shared
    // state, so it has to be set before any element can be created.
    GST_DEBUG_CATEGORY_INIT(gst_ndivideosrc_debug, "pelndivideosrc", 0, "Oskell NDI video src");
    // Rank NONE keeps automatic element selection from choosing this source; it is used when a
    // pipeline names it.
    return gst_element_register(plugin, "pelndivideosrc", GST_RANK_NONE, GST_TYPE_NDIVIDEOSRC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, pelndivideosrc, "Pel ndi video src",
                  plugin_init, "24.02.02", "LGPL", "pelndi", "PEL")
