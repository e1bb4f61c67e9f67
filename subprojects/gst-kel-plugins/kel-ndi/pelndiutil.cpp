/*
 * Loads the NDI runtime, connects a receiver to a sender by name, and supplies the properties,
 * frame copies, time conversion and buffer creation that the NDI sources share. PelNdiCommon
 * carries the state between the calls: init loads the function table, connect creates the
 * receiver, and waiting for frames, statistics and stop work through both. Stop destroys the
 * receiver and resets the values of the run, so that connect can follow again; finalize unloads
 * the table and therefore has to come after stop. Most failures are posted on the element as error
 * messages besides being returned. The lock in PelNdiCommon covers the pending reconfiguration and
 * the choice of the buffer size, not the filling of a buffer.
 */
#include "pelndiutil.h"

#include "kel/platform/SharedLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// Default category of this file; the routines that are given a PelNdiCommon log to its own
// category instead, so that their lines appear under the element they work for.
GST_DEBUG_CATEGORY_STATIC(pelndiutil_debug);
#define GST_CAT_DEFAULT pelndiutil_debug

namespace {

// May be called from any thread and any number of times: the first caller registers the category,
// and others arriving meanwhile wait until g_once_init_leave has stored a non-zero value.
void ensureDebugCategory()
{
    static gsize once = 0;
    if (g_once_init_enter(&once)) {
        GST_DEBUG_CATEGORY_INIT(pelndiutil_debug, "pelndiutil", 0, "Pel ndi shared routines");
        g_once_init_leave(&once, 1);
    }
}

// Stands in for the runtime's message box: one line, never a dialog, so no
// streaming or web thread ever blocks on it.
void runtimeWarning(const char *text)
{
    const char *url = g_getenv(PEL_NDI_DOWNLOAD_URL_ENV);
    // A variable that is set but empty counts as not set.
    if (url == nullptr || *url == '\0')
        url = PEL_NDI_DOWNLOAD_URL_DEFAULT;
    g_printerr("Runtime Warning.: %s Download page: %s\n", text, url);
}

constexpr const char *installText = "Please install the NewTek NDI Runtimes to use this application.";
constexpr const char *reinstallText =
    "Please re-install the NewTek NDI Runtimes to use this application.";

// Checks every named entry once at load time, so that the rest of the code can call them without
// testing for null. An entry that comes into use later has to be added here too.
bool tableComplete(const NDIlib_v4 *ndi)
{
    return ndi->initialize && ndi->destroy && ndi->find_create_v2 && ndi->find_destroy &&
           ndi->recv_destroy && ndi->recv_get_performance && ndi->recv_get_queue &&
           ndi->find_wait_for_sources && ndi->find_get_current_sources &&
           ndi->recv_free_video_v2 && ndi->recv_free_audio_v2 && ndi->recv_capture_v2 &&
           ndi->util_audio_to_interleaved_16s_v2 && ndi->recv_create_v3 && ndi->recv_connect;
}

// Uses the monotonic clock, so setting the system time neither shortens nor stretches a timeout.
// The division rounds down: 2999999 microseconds count as 2999 ms.
gint64 elapsedMs(gint64 sinceUs)
{
    return (g_get_monotonic_time() - sinceUs) / 1000;
}

// GStreamer takes ownership of both strings, hence two copies; the caller keeps and frees its own
// text. File and line in the message are those of this helper, so the text alone has to tell the
// cases apart.
void postError(GstElement *element, GQuark domain, gint code, const gchar *text)
{
    gst_element_message_full(element, GST_MESSAGE_ERROR, domain, code, g_strdup(text),
                             g_strdup(text), __FILE__, GST_FUNCTION, __LINE__);
}

} // namespace

// The table comes out of the library, so the two are kept and released together.
struct PelNdiRuntime {
    kel::platform::SharedLibrary library;
    const NDIlib_v4 *table = nullptr;
};

// Returns a runtime that is complete and initialised, or null after printing a warning. The caller
// owns the result and gives it back through pelndi_runtime_unload.
PelNdiRuntime *pelndi_runtime_load(void)
{
    ensureDebugCategory();
    const char *folder = g_getenv("NDI_RUNTIME_DIR_V6");
    if (folder == nullptr) {
        runtimeWarning(installText);
        return nullptr;
    }
    // Held by a unique_ptr until the end, so that each early return below also drops the library.
    auto runtime = std::make_unique<PelNdiRuntime>();
    gchar *path = g_build_filename(folder, kel::platform::ndiRuntimeFileName().c_str(), nullptr);
    runtime->library = kel::platform::SharedLibrary::open(path);
    g_free(path);
    // A missing export, a null table and a table with gaps all end in the same advice to
    // re-install.
    auto load = reinterpret_cast<pel_ndi_load_function>(runtime->library.symbol("NDIlib_v4_load"));
    runtime->table = load ? load() : nullptr;
    if (runtime->table == nullptr || !tableComplete(runtime->table)) {
        runtimeWarning(reinstallText);
        return nullptr;
    }
    // Comes after the check of the table, since this is already a call through it. When it fails,
    // destroy is not called, because nothing was initialised.
    if (!runtime->table->initialize()) {
        std::fputs("Cannot run NDI.", stdout);
        // The text has no line end, so a line-buffered stdout would hold it back without the
        // flush.
        std::fflush(stdout);
        return nullptr;
    }
    return runtime.release();
}

// Accepts the null of a failed load and passes it on as a null table, which is what
// pelndi_common_init tests.
const NDIlib_v4 *pelndi_runtime_table(const PelNdiRuntime *runtime)
{
    return runtime ? runtime->table : nullptr;
}

void pelndi_runtime_unload(PelNdiRuntime *runtime)
{
    if (runtime == nullptr)
        return;
    // Must come before the delete: the function called here lives in the library that the runtime
    // object holds.
    runtime->table->destroy();
    delete runtime;
}

// Goes through memcpy because the address may be odd, where a direct 16-bit read is not allowed on
// every machine. The bytes 0x34 0x12 give 0x1234 on any host.
guint16 ndiutil_read_u16(const guint8 *address)
{
    guint16 value;
    std::memcpy(&value, address, sizeof value);
    return GUINT16_FROM_LE(value);
}

void ndiutil_write_u16(guint8 *address, guint16 value)
{
    value = GUINT16_TO_LE(value);
    std::memcpy(address, &value, sizeof value);
}

namespace {

// Rows of a frame copy: never more than the target holds, whatever the frame claims.
struct CopyGeometry {
    gsize sourceStride;
    gsize targetStride;
    gint rows;
};

// Null arguments abort through g_assert. The row count is the smaller height, so a frame of 1080
// rows for a target of 720 gives 720; it can be zero or negative if the frame says so, which the
// users of the result have to allow for.
CopyGeometry copyGeometry(const NDIlib_video_frame_v2_t *video_frame,
                          const GstVideoInfo *target_info, const guint8 *data)
{
    g_assert(video_frame != nullptr);
    g_assert(target_info != nullptr);
    g_assert(data != nullptr);
    return {static_cast<gsize>(video_frame->line_stride_in_bytes),
            static_cast<gsize>(GST_VIDEO_INFO_PLANE_STRIDE(target_info, 0)),
            std::min(video_frame->yres, GST_VIDEO_INFO_HEIGHT(target_info))};
}

// One v216 row: per step the chroma sample, then the luma sample, each as
// stored (16-bit little-endian). Source and target never overlap; saying so
// lets the compiler vectorise the loop.
void interleaveRow(const guint8 *__restrict chroma, const guint8 *__restrict luma,
                   guint8 *__restrict out, gsize steps)
{
    for (gsize i = 0; i < steps; ++i) {
        // Each step writes 4 bytes. As the chroma plane alternates its two components, two steps
        // give first chroma, luma 0, second chroma, luma 1: the 8 bytes of one v216 pair.
        std::memcpy(out + 4 * i, chroma + 2 * i, 2);
        std::memcpy(out + 4 * i + 2, luma + 2 * i, 2);
    }
}

// Bytes of one pixel group of the target: the pixels that share their
// chroma (a UYVY or v216 pair), or one pixel.
gsize pixelGroupBytes(const GstVideoInfo *info)
{
    // The distance between two luma samples, doubled when two pixels share chroma: UYVY gives 2 <<
    // 1 = 4, v216 gives 4 << 1 = 8, and BGRA, which shares none, 4 << 0 = 4.
    const GstVideoFormatInfo *format = info->finfo;
    return static_cast<gsize>(GST_VIDEO_FORMAT_INFO_PSTRIDE(format, 0))
           << GST_VIDEO_FORMAT_INFO_W_SUB(format, 1);
}

// What the frame's rows leave of the target (the half pair of an odd width,
// a stride rounded up, rows the frame lacks) must not keep the allocator's
// bytes: a row ends in its last whole group repeated, missing rows are zeros.
void fillUnwritten(const CopyGeometry &g, const GstVideoInfo *info, guint8 *data, gsize written)
{
    const gsize group = pixelGroupBytes(info);
    // Nothing to pad when the copy has filled the whole stride; missing rows are still handled
    // below.
    if (written < g.targetStride) {
        for (gint row = 0; row < g.rows; ++row) {
            guint8 *line = data + row * g.targetStride;
            // With less than one group written there is nothing to repeat, so the rest becomes
            // zeros. Otherwise the loop runs forward and may read bytes it has just stored, which
            // carries the group on to the end: with 12 bytes written, a group of 8 and a stride of
            // 16, bytes 12 to 15 repeat bytes 4 to 7.
            if (written < group)
                std::memset(line + written, 0, g.targetStride - written);
            else
                for (gsize i = written; i < g.targetStride; ++i)
                    line[i] = line[i - group];
        }
    }
    const gint height = GST_VIDEO_INFO_HEIGHT(info);
    // A frame of 700 rows in a target of 720 leaves 20 rows to clear. A negative row count is
    // raised to 0, so the whole picture is cleared instead of memory in front of it.
    if (g.rows < height)
        std::memset(data + static_cast<gsize>(std::max(g.rows, 0)) * g.targetStride, 0,
                    static_cast<gsize>(height - std::max(g.rows, 0)) * g.targetStride);
}

} // namespace

gboolean ndiutil_copy_packed_video_frame(const NDIlib_video_frame_v2_t *video_frame,
                                         const GstVideoInfo *target_info, guint8 *data)
{
    const CopyGeometry g = copyGeometry(video_frame, target_info, data);
    // The smaller stride limits the row in both directions: 3840 source bytes in a target row of
    // 5120 leave 1280 for fillUnwritten, while a longer source row is cut off.
    const gsize rowBytes = std::min(g.sourceStride, g.targetStride);
    if (g.sourceStride == g.targetStride) {
        // Contiguous rows: one copy, which moves large pictures past the cache.
        std::memcpy(data, video_frame->p_data, g.targetStride * static_cast<gsize>(std::max(g.rows, 0)));
    } else {
        for (gint row = 0; row < g.rows; ++row)
            std::memcpy(data + row * g.targetStride, video_frame->p_data + row * g.sourceStride, rowBytes);
    }
    fillUnwritten(g, target_info, data, rowBytes);
    return TRUE;
}

gboolean ndiutil_copy_semi_planar_video_frame(const NDIlib_video_frame_v2_t *video_frame,
                                              const GstVideoInfo *target_info, guint8 *data)
{
    const CopyGeometry g = copyGeometry(video_frame, target_info, data);
    // A source sample takes 2 bytes and an output step 4, so strides of 3840 and 7680 both allow
    // 1920 steps. The minimum keeps reads and writes within their rows.
    const gsize steps = std::min(g.sourceStride / 2, g.targetStride / 4);
    const guint8 *lumaPlane = video_frame->p_data;
    // Uses the height of the frame, not g.rows: even when the target has fewer rows, the chroma
    // begins only after all luma rows of the source.
    const guint8 *chromaPlane = lumaPlane + g.sourceStride * static_cast<gsize>(video_frame->yres);
    for (gint row = 0; row < g.rows; ++row)
        interleaveRow(chromaPlane + row * g.sourceStride, lumaPlane + row * g.sourceStride,
                      data + row * g.targetStride, steps);
    // Counts target bytes, 4 per step, unlike the packed copy, where source and target bytes are
    // the same.
    fillUnwritten(g, target_info, data, 4 * steps);
    return TRUE;
}

gboolean ndiutil_copy_video_frame(const NDIlib_video_frame_v2_t *video_frame,
                                  const GstVideoInfo *target_info, guint8 *data)
{
    // Called only for its assertions, which have to run before the frame is read on the next line;
    // the result is not used.
    copyGeometry(video_frame, target_info, data);
    if (video_frame->FourCC == NDIlib_FourCC_video_type_P216 ||
        video_frame->FourCC == NDIlib_FourCC_video_type_PA16)
        return ndiutil_copy_semi_planar_video_frame(video_frame, target_info, data);
    return ndiutil_copy_packed_video_frame(video_frame, target_info, data);
}

// Looks for parts of the name without regard to ASCII case. The first test wins when a name
// contains both patterns; a null name or one without a match gives the received time. The result
// is never AUTO.
PelNdiTimestampMode pelndi_resolve_auto_mode(const char *ndi_name)
{
    gchar *lower = g_ascii_strdown(ndi_name ? ndi_name : "", -1);
    PelNdiTimestampMode mode = PEL_NDI_TIMESTAMP_RECEIVED_TIME;
    if (std::strstr(lower, "ndi hx camera") != nullptr)
        mode = PEL_NDI_TIMESTAMP_TIMESTAMP;
    else if (std::strstr(lower, "mevo") != nullptr)
        mode = PEL_NDI_TIMESTAMP_TIMECODE;
    g_free(lower);
    return mode;
}

// Converts units of 100 ns: 10000000 becomes 1000000000 ns, one second. Negative times and the "no
// time" value become GST_CLOCK_TIME_NONE, which pelndi_time_for_mode recognises.
GstClockTime pelndi_time_to_ns(int64_t ndi_time)
{
    if (ndi_time == PEL_NDI_NO_TIME || ndi_time < 0)
        return GST_CLOCK_TIME_NONE;
    return static_cast<GstClockTime>(ndi_time) * 100;
}

// Clock time minus base time: a clock at 5 s and a base time of 3 s give 2 s. Without a clock, as
// before the pipeline has chosen one, there is no running time and the result is NONE.
GstClockTime pelndi_running_time(GstElement *element)
{
    GstClock *clock = gst_element_get_clock(element);
    if (clock == nullptr)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(element);
    // The times are unsigned, so a clock still behind the base time would wrap to a huge value; it
    // counts as 0 instead.
    return now >= base ? now - base : 0;
}

// Picks the time that the mode asks for and falls back to the received time when the sender gave
// none.
GstClockTime pelndi_time_for_mode(gint mode, GstClockTime received, GstClockTime timecode,
                                  GstClockTime timestamp)
{
    switch (mode) {
    case PEL_NDI_TIMESTAMP_RECEIVED_TIME:
        return received;
    case PEL_NDI_TIMESTAMP_TIMECODE:
        return GST_CLOCK_TIME_IS_VALID(timecode) ? timecode : received;
    case PEL_NDI_TIMESTAMP_TIMESTAMP:
        return GST_CLOCK_TIME_IS_VALID(timestamp) ? timestamp : received;
    // AUTO ends here as well, so the mode has to be resolved first, which pelndi_common_connect
    // does.
    default:
        return GST_CLOCK_TIME_NONE;
    }
}

// The id, enum type and default of the timestamp property come from the caller; the other ids are
// the same for all users of this function.
void pelndi_common_install_properties(GObjectClass *klass, const char *ndi_name_nick,
                                      guint timestamp_prop_id, GType timestamp_type,
                                      gint timestamp_default)
{
    // With static strings GObject keeps the pointers instead of copying, so ndi_name_nick has to
    // stay valid as long as the class exists.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        klass, PEL_NDI_PROP_NDI_NAME,
        g_param_spec_string("ndi-name", ndi_name_nick, "NDI stream name of the sender", nullptr,
                            flags));
    g_object_class_install_property(
        klass, PEL_NDI_PROP_RECEIVER_NDI_NAME,
        g_param_spec_string("receiver-ndi-name", "Receiver NDI Name",
                            "NDI stream name of this receiver", nullptr, flags));
    g_object_class_install_property(
        klass, PEL_NDI_PROP_CONNECT_TIMEOUT,
        g_param_spec_uint("connect-timeout", "Connect timeout", "connection timeout in ms", 0,
                          G_MAXUINT, 3000, flags));
    // The defaults given here and below have to agree with those that pelndi_common_init stores,
    // because GObject does not apply them to the fields itself.
    g_object_class_install_property(
        klass, PEL_NDI_PROP_TIMEOUT,
        g_param_spec_uint("timeout", "Receive timeout", "Receive timeout in ms", 0, G_MAXUINT,
                          5000, flags));
    g_object_class_install_property(
        klass, timestamp_prop_id,
        g_param_spec_enum("timestamp-mode", "timestamp-mode", "timestamp-mode", timestamp_type,
                          timestamp_default, flags));
}

// Returns FALSE for an id it does not know, which leaves the caller to deal with its own
// properties or to warn.
gboolean pelndi_common_set_property(GstElement *element, PelNdiCommon *common, guint prop_id,
                                    const GValue *value, guint timestamp_prop_id)
{
    switch (prop_id) {
    case PEL_NDI_PROP_NDI_NAME:
        g_free(common->ndi_name);
        // A null value is allowed and clears the name; pelndi_common_connect then refuses to
        // start.
        common->ndi_name = g_value_dup_string(value);
        GST_CAT_DEBUG_OBJECT(common->category, element, "ndi_name set to %s",
                             GST_STR_NULL(common->ndi_name));
        return TRUE;
    case PEL_NDI_PROP_RECEIVER_NDI_NAME:
        g_free(common->receiver_ndi_name);
        common->receiver_ndi_name = g_value_dup_string(value);
        return TRUE;
    case PEL_NDI_PROP_CONNECT_TIMEOUT:
        common->connect_timeout = g_value_get_uint(value);
        GST_CAT_DEBUG_OBJECT(common->category, element, "connect-timeout set to [%i] ms",
                             common->connect_timeout);
        return TRUE;
    case PEL_NDI_PROP_TIMEOUT:
        common->timeout = g_value_get_uint(value);
        GST_CAT_DEBUG_OBJECT(common->category, element, "receive-timeout set to [%i] ms",
                             common->timeout);
        return TRUE;
    default:
        // The timestamp id is known only at run time and so cannot be a case label.
        if (prop_id != timestamp_prop_id)
            return FALSE;
        common->timestamp_mode = g_value_get_enum(value);
        GST_CAT_DEBUG_OBJECT(common->category, element, "timestamp mode set to [%i]",
                             common->timestamp_mode);
        // The minimum latency depends on the mode, see pelndi_common_query, so the pipeline has to
        // ask again.
        pelndi_post_latency(element);
        return TRUE;
    }
}

gboolean pelndi_common_get_property(PelNdiCommon *common, guint prop_id, GValue *value,
                                    guint timestamp_prop_id)
{
    switch (prop_id) {
    case PEL_NDI_PROP_NDI_NAME:
        g_value_set_string(value, common->ndi_name);
        return TRUE;
    case PEL_NDI_PROP_RECEIVER_NDI_NAME:
        g_value_set_string(value, common->receiver_ndi_name);
        return TRUE;
    case PEL_NDI_PROP_CONNECT_TIMEOUT:
        g_value_set_uint(value, common->connect_timeout);
        return TRUE;
    case PEL_NDI_PROP_TIMEOUT:
        g_value_set_uint(value, common->timeout);
        return TRUE;
    default:
        if (prop_id != timestamp_prop_id)
            return FALSE;
        g_value_set_enum(value, common->timestamp_mode);
        return TRUE;
    }
}

// Clears what belongs to one run. Properties, source names and the receiver are left alone, so
// this can serve both init and stop.
static void pelndi_common_reset_run(PelNdiCommon *common)
{
    common->caps_fixed = FALSE;
    common->frame_count = 0;
    common->first_timecode = GST_CLOCK_TIME_NONE;
    common->first_timestamp = GST_CLOCK_TIME_NONE;
    common->first_received_time = GST_CLOCK_TIME_NONE;
    // While this is NONE, latency queries go to the parent class.
    common->latency_duration = GST_CLOCK_TIME_NONE;
    common->reconfigure_pending = FALSE;
    // Zero means that no loss is being timed.
    common->lost_since_us = 0;
    common->perf_total = {};
    common->perf_dropped = {};
    common->queue = {};
}

// Prepares the fields first and loads the runtime last, so that an element without a runtime can
// still be inspected, configured and finalized.
void pelndi_common_init(GstBaseSrc *src, PelNdiCommon *common, GstDebugCategory *category,
                        PelNdiKind kind, gint timestamp_default)
{
    ensureDebugCategory();
    common->category = category;
    common->kind = kind;
    g_mutex_init(&common->lock);
    // The property defaults hold also without a runtime, so that what a user
    // reads back is what the element would use.
    common->connect_timeout = 3000;
    common->timeout = 5000;
    common->timestamp_mode = timestamp_default;
    pelndi_common_reset_run(common);

    common->runtime = pelndi_runtime_load();
    common->ndi = pelndi_runtime_table(common->runtime);
    if (common->ndi == nullptr) {
        postError(GST_ELEMENT(src), GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED,
                  "Impossible to load NDI library");
        return;
    }
    // Live, so no data is produced in PAUSED. Segments are in time, and the base class is told not
    // to stamp the buffers, which leaves their times to the source.
    gst_base_src_set_live(src, TRUE);
    gst_base_src_set_format(src, GST_FORMAT_TIME);
    gst_base_src_set_do_timestamp(src, FALSE);
}

// Works after a failed load too, since unloading accepts null. It does not destroy a receiver:
// once the table is gone that is no longer possible, so stop has to have run.
void pelndi_common_finalize(PelNdiCommon *common)
{
    g_clear_pointer(&common->ndi_name, g_free);
    g_clear_pointer(&common->receiver_ndi_name, g_free);
    g_clear_pointer(&common->source_name, g_free);
    g_clear_pointer(&common->source_url, g_free);
    pelndi_runtime_unload(common->runtime);
    common->runtime = nullptr;
    common->ndi = nullptr;
    g_mutex_clear(&common->lock);
}

// Blocks the calling thread until the sender is found or connect_timeout has passed. On success
// common->recv is set; the finder is destroyed on every path that created it.
gboolean pelndi_common_connect(GstElement *element, PelNdiCommon *common,
                               NDIlib_recv_color_format_e color_format,
                               NDIlib_recv_bandwidth_e bandwidth, const char *receiver_name)
{
    GstDebugCategory *cat = common->category;
    // The only failure here that is logged without an error message on the element.
    if (common->ndi_name == nullptr) {
        GST_CAT_DEBUG_OBJECT(cat, element, "No NDI name given");
        return FALSE;
    }
    const NDIlib_v4 *ndi = common->ndi;
    if (ndi == nullptr) {
        postError(element, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED,
                  "Impossible to load NDI library");
        return FALSE;
    }
    NDIlib_find_instance_t finder = ndi->find_create_v2(nullptr);
    if (finder == nullptr) {
        postError(element, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED,
                  "Impossible to create the NDI finder");
        return FALSE;
    }

    GST_CAT_DEBUG_OBJECT(cat, element, "Looking for the NDI source %s on the network",
                         common->ndi_name);
    const gint64 started = g_get_monotonic_time();
    g_clear_pointer(&common->source_name, g_free);
    g_clear_pointer(&common->source_url, g_free);
    // The time is checked after each wait, so at least one search takes place even with a timeout
    // of 0. A wait lasts up to 1000 ms: with a timeout of 1500 and no change on the network, the
    // search ends after about 2000 ms.
    for (;;) {
        if (ndi->find_wait_for_sources(finder, 1000)) {
            uint32_t count = 0;
            const NDIlib_source_t *sources = ndi->find_get_current_sources(finder, &count);
            GST_CAT_DEBUG_OBJECT(cat, element, "NDI source(s) found [%i]", count);
            for (uint32_t i = 0; sources != nullptr && i < count; ++i) {
                const char *name = sources[i].p_ndi_name;
                GST_CAT_DEBUG_OBJECT(cat, element, "NDI source [%u]: name [%s] URL [%s] ", i + 1,
                                     GST_STR_NULL(name), GST_STR_NULL(sources[i].p_url_address));
                // A later source of the same name replaces an earlier one.
                if (name != nullptr && std::strcmp(name, common->ndi_name) == 0) {
                    g_free(common->source_name);
                    g_free(common->source_url);
                    // Copied because the list belongs to the finder, while the receiver settings
                    // refer to these strings after the finder is gone.
                    common->source_name = g_strdup(name);
                    common->source_url = g_strdup(sources[i].p_url_address);
                }
            }
        }
        if (common->source_name != nullptr)
            break;
        if (elapsedMs(started) >= static_cast<gint64>(common->connect_timeout)) {
            ndi->find_destroy(finder);
            gchar *text = g_strdup_printf("Requested NDI source [%s] not found", common->ndi_name);
            postError(element, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, text);
            g_free(text);
            return FALSE;
        }
    }
    GST_CAT_DEBUG_OBJECT(cat, element, "Requested NDI source [%s] found", common->ndi_name);

    // Kept in PelNdiCommon with pointers to its own name and address, so the strings stay valid
    // until stop or the next connect. The receiver name is only borrowed from the caller.
    common->recv_settings = {};
    common->recv_settings.source_to_connect_to.p_ndi_name = common->source_name;
    common->recv_settings.source_to_connect_to.p_url_address = common->source_url;
    common->recv_settings.color_format = color_format;
    common->recv_settings.bandwidth = bandwidth;
    common->recv_settings.allow_video_fields = false;
    common->recv_settings.p_ndi_recv_name = receiver_name;
    common->recv = ndi->recv_create_v3(&common->recv_settings);
    if (common->recv == nullptr) {
        postError(element, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_FAILED,
                  "Impossible to create the NDI receiver");
        ndi->find_destroy(finder);
        return FALSE;
    }
    // Overwrites the property, so reading it after connecting gives the mode in use and no longer
    // AUTO.
    if (common->timestamp_mode == PEL_NDI_TIMESTAMP_AUTO) {
        common->timestamp_mode = pelndi_resolve_auto_mode(common->ndi_name);
        GST_CAT_DEBUG_OBJECT(cat, element, "timestamp mode automatically set to [%i]",
                             common->timestamp_mode);
    }
    ndi->recv_connect(common->recv, &common->recv_settings.source_to_connect_to);
    ndi->find_destroy(finder);
    return TRUE;
}

// On TRUE the frame is left in the caller's record and still has to be given back to the runtime.
// On FALSE no message is posted; reporting is up to the caller.
gboolean pelndi_common_wait_first_frame(PelNdiCommon *common, NDIlib_video_frame_v2_t *video,
                                        NDIlib_audio_frame_v2_t *audio)
{
    const NDIlib_frame_type_e wanted =
        common->kind == PEL_NDI_VIDEO ? NDIlib_frame_type_video : NDIlib_frame_type_audio;
    const gint64 began = g_get_monotonic_time();
    for (;;) {
        if (common->ndi->recv_capture_v2(common->recv, video, audio, nullptr, common->timeout) ==
            wanted)
            return TRUE;
        // Checked between captures that may each last the full timeout: with 5000 ms, an event of
        // another type after 4900 ms starts one more wait, and the call can last about 9900 ms.
        if (elapsedMs(began) >= static_cast<gint64>(common->timeout))
            return FALSE;
    }
}

// Needs a connected receiver. The counts are totals of the run, so after the first dropped frame
// each call logs a line.
void pelndi_common_statistics(GstElement *element, PelNdiCommon *common)
{
    common->ndi->recv_get_performance(common->recv, &common->perf_total, &common->perf_dropped);
    common->ndi->recv_get_queue(common->recv, &common->queue);
    const bool video = common->kind == PEL_NDI_VIDEO;
    const gint64 dropped =
        video ? common->perf_dropped.video_frames : common->perf_dropped.audio_frames;
    if (dropped > 0)
        GST_CAT_DEBUG_OBJECT(
            common->category, element,
            "Statistics: dropped frame [%lli] on [%lli] frames. Frames in the queue [%i]",
            static_cast<long long>(dropped),
            static_cast<long long>(video ? common->perf_total.video_frames
                                         : common->perf_total.audio_frames),
            video ? common->queue.video_frames : common->queue.audio_frames);
}

// Lets short interruptions pass: only errors that go on for the full timeout end the stream. With
// 5000 ms and a first error at 10 s, an error at 14.9 s still returns TRUE, and one at 15 s posts
// the message and returns FALSE.
gboolean pelndi_common_check_connection(GstElement *element, PelNdiCommon *common,
                                        NDIlib_frame_type_e captured)
{
    if (captured != NDIlib_frame_type_error) {
        // Only a real frame ends the timing of a loss. An empty capture or a status change leaves
        // it running.
        if (captured == NDIlib_frame_type_video || captured == NDIlib_frame_type_audio)
            common->lost_since_us = 0;
        return TRUE;
    }
    if (common->lost_since_us == 0) {
        common->lost_since_us = g_get_monotonic_time();
        return TRUE;
    }
    if (elapsedMs(common->lost_since_us) < static_cast<gint64>(common->timeout))
        return TRUE;
    gchar *text = g_strdup_printf("NDI source [%s] lost: nothing received for %u ms",
                                  GST_STR_NULL(common->ndi_name), common->timeout);
    postError(element, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, text);
    g_free(text);
    return FALSE;
}

// May be called without a receiver, after a failed connect or a second time; it then only frees
// the names and resets the run.
void pelndi_common_stop(GstElement *element, PelNdiCommon *common)
{
    if (common->recv != nullptr) {
        // The last chance to read the totals, as they go away with the receiver.
        common->ndi->recv_get_performance(common->recv, &common->perf_total,
                                          &common->perf_dropped);
        const bool video = common->kind == PEL_NDI_VIDEO;
        GST_CAT_DEBUG_OBJECT(
            common->category, element, "Statistics: frames dropped [%lli] on [%lli] frames",
            static_cast<long long>(video ? common->perf_dropped.video_frames
                                         : common->perf_dropped.audio_frames),
            static_cast<long long>(video ? common->perf_total.video_frames
                                         : common->perf_total.audio_frames));
        common->ndi->recv_destroy(common->recv);
        common->recv = nullptr;
    }
    // Freed after the receiver is destroyed, because its settings point to these strings.
    g_clear_pointer(&common->source_name, g_free);
    g_clear_pointer(&common->source_url, g_free);
    pelndi_common_reset_run(common);
}

gboolean pelndi_common_query(GstBaseSrc *src, PelNdiCommon *common, GstQuery *query,
                             gboolean (*parent_query)(GstBaseSrc *, GstQuery *))
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY &&
        GST_CLOCK_TIME_IS_VALID(common->latency_duration)) {
        // For a latency_duration of 40 ms the answer is a minimum of 40 ms and a maximum of 200
        // ms. In TIMECODE mode the minimum is 0 and the maximum stays the same.
        const GstClockTime min =
            common->timestamp_mode == PEL_NDI_TIMESTAMP_TIMECODE ? 0 : common->latency_duration;
        const GstClockTime max = 5 * common->latency_duration;
        gst_query_set_latency(query, TRUE, min, max);
        GST_CAT_DEBUG_OBJECT(common->category, src,
                             "Set latency to: {min %" GST_TIME_FORMAT ", max %" GST_TIME_FORMAT "}",
                             GST_TIME_ARGS(min), GST_TIME_ARGS(max));
        return TRUE;
    }
    return parent_query(src, query);
}

// Gives the base class the span it uses to wait on the clock. Without a PTS both ends stay NONE
// and the buffer is not held back; without a duration only the start is known.
void pelndi_get_times(GstBuffer *buffer, GstClockTime *start, GstClockTime *end)
{
    *start = GST_CLOCK_TIME_NONE;
    *end = GST_CLOCK_TIME_NONE;
    if (!GST_BUFFER_PTS_IS_VALID(buffer))
        return;
    *start = GST_BUFFER_PTS(buffer);
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
        *end = *start + GST_BUFFER_DURATION(buffer);
}

// Makes the pipeline recalculate its latency, which comes back to the source as the query answered
// in pelndi_common_query.
void pelndi_post_latency(GstElement *element)
{
    gst_element_post_message(element, gst_message_new_latency(GST_OBJECT(element)));
}

gboolean pelndi_common_update_caps(GstBaseSrc *src, PelNdiCommon *common, GstCaps *caps)
{
    if (!gst_base_src_set_caps(src, caps)) {
        GST_CAT_DEBUG_OBJECT(common->category, src, "Couldn't update capacities");
        return TRUE;
    }
    GstPad *peer = gst_pad_get_peer(GST_BASE_SRC_PAD(src));
    // An unlinked pad has no peer to wait for.
    if (peer == nullptr)
        return TRUE;
    bool updated = false;
    // The peer normally holds the caps as soon as the event returns; a peer
    // that never does must not keep the streaming thread here for ever.
    for (int attempt = 0; attempt < 100 && !updated; ++attempt) {
        // Returns a new reference, or null while the peer has no caps yet, so it is compared and
        // released in every round. With 100 rounds of 10 ms the wait ends after about one second.
        GstCaps *current = gst_pad_get_current_caps(peer);
        updated = current != nullptr && gst_caps_is_equal(current, caps);
        if (current != nullptr)
            gst_caps_unref(current);
        if (!updated) {
            GST_CAT_DEBUG_OBJECT(common->category, src, "Waiting for capacities update");
            g_usleep(10 * 1000);
        }
    }
    gst_object_unref(peer);
    if (!updated)
        postError(GST_ELEMENT(src), GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION,
                  "Couldn't update capacities");
    return updated;
}

// Returns FALSE only when the change failed and the element did not reach the state within about a
// second either. An asynchronous change is logged as an error but not waited for.
gboolean pelndi_set_element_state(GstElement *element, GstDebugCategory *category,
                                  GstState state)
{
    const GstStateChangeReturn result = gst_element_set_state(element, state);
    if (result == GST_STATE_CHANGE_ASYNC) {
        GST_CAT_ERROR_OBJECT(category, element, "Async not supported");
        return TRUE;
    }
    // NO_PREROLL passes here too; it is the usual answer of a live source going to PAUSED.
    if (result != GST_STATE_CHANGE_FAILURE)
        return TRUE;
    GST_CAT_WARNING_OBJECT(category, element, "Couldn't set the pipeline state to %s",
                           gst_element_state_get_name(state));
    for (int attempt = 0; attempt < 100; ++attempt) {
        GstState current = GST_STATE_VOID_PENDING;
        // A timeout of 0 makes this a plain look at the current state. The loop does not request
        // the change again; it only waits for the element to arrive.
        gst_element_get_state(element, &current, nullptr, 0);
        if (current == state)
            return TRUE;
        GST_CAT_WARNING_OBJECT(category, element, "Waiting for element to go to the %s state",
                               gst_element_state_get_name(state));
        g_usleep(10 * 1000);
    }
    gchar *text = g_strdup_printf("Couldn't set the element state to %s",
                                  gst_element_state_get_name(state));
    postError(element, GST_CORE_ERROR, GST_CORE_ERROR_STATE_CHANGE, text);
    g_free(text);
    return FALSE;
}

// Keeps the three times of the same frame together, as starting points that hold until the run is
// reset. Timecode and timestamp may be NONE when the sender gave none.
void pelndi_common_first_frame(GstElement *element, PelNdiCommon *common, GstClockTime timecode,
                               GstClockTime timestamp, GstClockTime received)
{
    common->first_timecode = timecode;
    common->first_timestamp = timestamp;
    common->first_received_time = received;
    GST_CAT_DEBUG_OBJECT(common->category, element,
                         "NDI first frame timecode %" GST_TIME_FORMAT ", timestamp %" GST_TIME_FORMAT
                         ", receivedtime %" GST_TIME_FORMAT,
                         GST_TIME_ARGS(timecode), GST_TIME_ARGS(timestamp),
                         GST_TIME_ARGS(received));
}

// Applies a pending change, allocates the buffer and has the source fill it. The caller owns *buf,
// which is written only when the result is GST_FLOW_OK.
GstFlowReturn pelndi_common_create(GstBaseSrc *src, PelNdiCommon *common, const PelNdiSourceOps &ops,
                                   GstBuffer **buf)
{
    g_mutex_lock(&common->lock);
    if (common->reconfigure_pending) {
        // On failure the pending flag stays set, so a further call would try the change again
        // before allocating anything.
        if (!ops.apply_pending(src)) {
            g_mutex_unlock(&common->lock);
            return GST_FLOW_NOT_NEGOTIATED;
        }
        common->reconfigure_pending = FALSE;
    }
    // Still under the lock, so that the size belongs to the configuration just applied and cannot
    // change in between.
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, ops.output_size(src), nullptr);
    g_mutex_unlock(&common->lock);

    // Runs without the lock, so other threads can take it while the source is filling the buffer.
    const GstFlowReturn result = ops.fill(src, buffer);
    if (result != GST_FLOW_OK) {
        // A buffer that was not filled is released here, since the caller never gets to see it.
        gst_buffer_unref(buffer);
        return result;
    }
    *buf = buffer;
    return GST_FLOW_OK;
}
