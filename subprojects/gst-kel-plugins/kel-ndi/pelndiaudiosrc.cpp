/* pelndiaudiosrc: NDI delivers planar float frames of varying length; the
 * runtime converts each into 16-bit interleaved samples straight into an
 * accumulator, and every create hands out one block of 2000 samples per
 * channel. A block during which no new audio was waiting, or the sender's
 * format changed, goes out silent. Output times are the run's first time
 * plus the durations of the blocks already out; the base class paces them. */
#include "pelndiaudiosrc.h"

#include "pelndiutil.h"

#include <algorithm>
#include <cstring>

GST_DEBUG_CATEGORY_STATIC(gst_ndiaudiosrc_debug);
#define GST_CAT_DEFAULT gst_ndiaudiosrc_debug

namespace {

// The same id is handed to the shared install, set and get helpers, so all three calls have to use
// this constant.
enum { PROP_0, PROP_TIMESTAMP_MODE = 5 };

constexpr const char *receiverName = "audio_receiver";
constexpr guint64 blockSamples = 2000;
// Two bytes per 16-bit sample: 4000 bytes for each channel, so a stereo block is 8000 bytes.
constexpr guint64 bytesPerChannelBlock = blockSamples * 2;
// In bytes: two and a half stereo blocks. gst_ndiaudiosrc_reserve enlarges the storage when a
// frame needs more.
constexpr guint64 initialCapacity = 20000;
constexpr int defaultRate = 48000;

} // namespace

struct _PELNdiAudioSrc {
    GstPushSrc parent;
    PelNdiCommon common;

    // The format the caps announce; each incoming frame is compared with it.
    GstAudioInfo info;
    // The format of a frame that differed from info, kept until gst_ndiaudiosrc_apply_pending
    // makes it current.
    GstAudioInfo pending_info;
    NDIlib_audio_frame_v2_t pending_frame; /* its rate, channels and samples */
    // Bytes in one output block: channels times 4000. It changes with the channel count.
    guint64 block_size;
    guint64 capacity;
    guint8 *accumulator;
    // Bytes of converted audio waiting at the start of the accumulator; never more than capacity.
    guint64 fill;
    // Total duration of the blocks already sent in this run, which is the offset of the next block
    // from the first time.
    GstClockTime duration_sum;
    guint64 buffer_count;

    // The latest audio frame, owned by the element until it is released. Its times and format are
    // still read when no new audio has arrived.
    NDIlib_audio_frame_v2_t held;
    gboolean held_valid;
    gboolean held_from_receiver; /* else the element's own placeholder */
};

static GstStaticPadTemplate gst_ndiaudiosrc_src_template = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) {S16LE}, channels = (int) [ 1, MAX ], rate = "
                    "(int) [ 8000, 96000 ]"));

G_DEFINE_TYPE(PELNdiAudioSrc, gst_ndiaudiosrc, GST_TYPE_PUSH_SRC)

GType gst_ndiaudiosrc_timestamp_mode_get_type(void)
{
    // The once guard lets several threads ask for the type while it is registered a single time.
    static gsize type_id = 0;
    static const GEnumValue values[] = {{PEL_NDI_TIMESTAMP_RECEIVED_TIME, "received-time",
                                         "receive-time"},
                                        {PEL_NDI_TIMESTAMP_TIMECODE, "timecode", "timecode"},
                                        {PEL_NDI_TIMESTAMP_TIMESTAMP, "timestamp", "timestamp"},
                                        {PEL_NDI_TIMESTAMP_AUTO, "auto", "auto"},
                                        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type_id))
        g_once_init_leave(&type_id, g_enum_register_static("audio-timestamp-mode", values));
    return static_cast<GType>(type_id);
}

/* A frame whose format cannot be given to GStreamer or whose planes are
 * shorter than it claims: converting it would divide by zero or read past it. */
static gboolean gst_ndiaudiosrc_frame_usable(const NDIlib_audio_frame_v2_t &frame)
{
    if (frame.sample_rate <= 0 || frame.no_channels <= 0 || frame.no_samples < 0)
        return FALSE;
    // An empty frame is accepted even with no data pointer, because nothing is read from it.
    if (frame.no_samples == 0)
        return TRUE;
    // The stride separates the channel planes, so it does not matter for mono. Otherwise each
    // plane must hold four bytes per float sample: 1600 samples need a stride of at least 6400.
    // The 64-bit product cannot overflow.
    return frame.p_data != nullptr &&
           (frame.no_channels == 1 || static_cast<gint64>(frame.channel_stride_in_bytes) >=
                                          static_cast<gint64>(frame.no_samples) * 4);
}

static void gst_ndiaudiosrc_info_of(const NDIlib_audio_frame_v2_t &frame, GstAudioInfo *info)
{
    gst_audio_info_init(info);
    gst_audio_info_set_format(info, GST_AUDIO_FORMAT_S16LE, frame.sample_rate, frame.no_channels,
                              nullptr);
}

static GstCaps *gst_ndiaudiosrc_caps_of(const GstAudioInfo *info)
{
    // The caller owns the returned caps and must unref them or pass them on.
    GstCaps *caps = gst_caps_new_simple(
        "audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
        GST_AUDIO_INFO_LAYOUT(info) == GST_AUDIO_LAYOUT_NON_INTERLEAVED ? "non-interleaved"
                                                                        : "interleaved",
        "rate", G_TYPE_INT, GST_AUDIO_INFO_RATE(info), "channels", G_TYPE_INT,
        GST_AUDIO_INFO_CHANNELS(info), nullptr);
    // Raw audio caps with more than two channels need a channel mask; the frame gives no speaker
    // layout, so GStreamer's fallback for that channel count is used.
    gst_caps_set_simple(caps, "channel-mask", GST_TYPE_BITMASK,
                        gst_audio_channel_get_fallback_mask(GST_AUDIO_INFO_CHANNELS(info)),
                        nullptr);
    return caps;
}

static GstClockTime gst_ndiaudiosrc_frame_duration(const NDIlib_audio_frame_v2_t &frame)
{
    // Needs a positive sample rate, which gst_ndiaudiosrc_frame_usable ensures. 1600 samples at
    // 48000 Hz give 33333333 ns, rounded down.
    return gst_util_uint64_scale(GST_SECOND, static_cast<guint64>(frame.no_samples),
                                 static_cast<guint64>(frame.sample_rate));
}

/* ---- Held frame ---- */

static void gst_ndiaudiosrc_release_held(PELNdiAudioSrc *self)
{
    if (!self->held_valid)
        return;
    // A received frame's memory belongs to the NDI receiver and must go back to it while that
    // receiver still exists; a placeholder's samples came from GLib.
    if (self->held_from_receiver)
        self->common.ndi->recv_free_audio_v2(self->common.recv, &self->held);
    else
        g_free(self->held.p_data);
    // Cleared so that a second release does nothing instead of freeing the samples twice.
    self->held = {};
    self->held_valid = FALSE;
}

static void gst_ndiaudiosrc_hold(PELNdiAudioSrc *self, const NDIlib_audio_frame_v2_t &frame,
                                 gboolean from_receiver)
{
    // The struct copy below shares the sample pointer, so the held frame takes over ownership and
    // the caller must not free it. The previous frame is released first, or its memory would leak.
    gst_ndiaudiosrc_release_held(self);
    self->held = frame;
    self->held_valid = TRUE;
    self->held_from_receiver = from_receiver;
}

static void gst_ndiaudiosrc_hold_placeholder(PELNdiAudioSrc *self)
{
    // Stands in when no sender frame arrived in time: one block of stereo silence at 48000 Hz. Two
    // planes of 2000 floats take 16000 bytes, with a stride of 8000, so it passes the same
    // usability check as a real frame.
    NDIlib_audio_frame_v2_t placeholder{};
    placeholder.sample_rate = defaultRate;
    placeholder.no_channels = 2;
    placeholder.no_samples = static_cast<int>(blockSamples);
    placeholder.timecode = PEL_NDI_NO_TIME;
    placeholder.timestamp = 0;
    placeholder.channel_stride_in_bytes = static_cast<int>(blockSamples * sizeof(float));
    placeholder.p_data = static_cast<float *>(g_malloc0(2 * blockSamples * sizeof(float)));
    gst_ndiaudiosrc_hold(self, placeholder, FALSE);
}

/* ---- Element ---- */

static void gst_ndiaudiosrc_set_property(GObject *object, guint prop_id, const GValue *value,
                                         GParamSpec *pspec)
{
    PELNdiAudioSrc *self = GST_NDIAUDIOSRC(object);
    if (!pelndi_common_set_property(GST_ELEMENT(self), &self->common, prop_id, value,
                                    PROP_TIMESTAMP_MODE))
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void gst_ndiaudiosrc_get_property(GObject *object, guint prop_id, GValue *value,
                                         GParamSpec *pspec)
{
    PELNdiAudioSrc *self = GST_NDIAUDIOSRC(object);
    if (!pelndi_common_get_property(&self->common, prop_id, value, PROP_TIMESTAMP_MODE))
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

static void gst_ndiaudiosrc_finalize(GObject *object)
{
    PELNdiAudioSrc *self = GST_NDIAUDIOSRC(object);
    // The held frame goes before the shared state, since releasing it may need the receiver kept
    // there. The parent's finalize comes last because it ends the instance.
    gst_ndiaudiosrc_release_held(self);
    g_clear_pointer(&self->accumulator, g_free);
    pelndi_common_finalize(&self->common);
    G_OBJECT_CLASS(gst_ndiaudiosrc_parent_class)->finalize(object);
}

static GstCaps *gst_ndiaudiosrc_get_caps(GstBaseSrc *src, GstCaps * /*filter*/)
{
    PELNdiAudioSrc *self = GST_NDIAUDIOSRC(src);
    // Once start has fixed the format, only that format is offered; until then info holds nothing
    // to announce, so the whole template is.
    if (self->common.caps_fixed)
        return gst_ndiaudiosrc_caps_of(&self->info);
    return gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(src));
}

static void gst_ndiaudiosrc_reset_run(PELNdiAudioSrc *self)
{
    self->fill = 0;
    self->duration_sum = 0;
    self->buffer_count = 0;
}

static gboolean gst_ndiaudiosrc_stop(GstBaseSrc *src)
{
    PELNdiAudioSrc *self = GST_NDIAUDIOSRC(src);
    // Must come before the shared stop: a received frame is freed through the receiver and NDI
    // library pointers held in the common state.
    gst_ndiaudiosrc_release_held(self);
    pelndi_common_stop(GST_ELEMENT(self), &self->common);
    gst_ndiaudiosrc_reset_run(self);
    return TRUE;
}

static gboolean gst_ndiaudiosrc_start(GstBaseSrc *src)
{
    PELNdiAudioSrc *self = GST_NDIAUDIOSRC(src);
    gst_ndiaudiosrc_reset_run(self);
    if (!pelndi_common_connect(GST_ELEMENT(self), &self->common, NDIlib_recv_color_format_BGRX_BGRA,
                               NDIlib_recv_bandwidth_audio_only, receiverName))
        return FALSE;

    NDIlib_audio_frame_v2_t frame{};
    // The held frame sets the format here. A timeout does not fail the start: the placeholder
    // gives a default format, and a different one from the sender later is handled as a format
    // change.
    if (pelndi_common_wait_first_frame(&self->common, nullptr, &frame))
        gst_ndiaudiosrc_hold(self, frame, TRUE);
    else
        gst_ndiaudiosrc_hold_placeholder(self);
    if (!gst_ndiaudiosrc_frame_usable(self->held)) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Audio format not supported"),
                          ("Audio format not supported"));
        // The base class does not call stop after a failed start, so the connection and the held
        // frame are cleaned up here.
        gst_ndiaudiosrc_stop(src);
        return FALSE;
    }
    self->block_size = static_cast<guint64>(self->held.no_channels) * bytesPerChannelBlock;
    gst_ndiaudiosrc_info_of(self->held, &self->info);
    // Set after info is filled, because gst_ndiaudiosrc_get_caps reads info as soon as this is
    // true.
    self->common.caps_fixed = TRUE;
    return TRUE;
}

static void gst_ndiaudiosrc_get_times(GstBaseSrc * /*src*/, GstBuffer *buffer,
                                      GstClockTime *start, GstClockTime *end)
{
    pelndi_get_times(buffer, start, end);
}

static gboolean gst_ndiaudiosrc_query(GstBaseSrc *src, GstQuery *query)
{
    return pelndi_common_query(src, &GST_NDIAUDIOSRC(src)->common, query,
                               GST_BASE_SRC_CLASS(gst_ndiaudiosrc_parent_class)->query);
}

/* Makes room for bytes more behind the fill; FALSE when the storage cannot grow. */
static gboolean gst_ndiaudiosrc_reserve(PELNdiAudioSrc *self, guint64 bytes)
{
    // With 6400 bytes stored, a stereo frame of 4800 samples adds 19200, so 25600 are needed and
    // the initial 20000 are too few.
    const guint64 needed = self->fill + bytes;
    if (needed <= self->capacity)
        return TRUE;
    GST_ELEMENT_WARNING(self, STREAM, NOT_IMPLEMENTED, ("Cumulative audio buffer overflow"),
                        ("Cumulative audio buffer overflow"));
    // The try variant returns null where g_malloc would abort the process. On failure the old
    // storage and its capacity stay as they were.
    auto *grown = static_cast<guint8 *>(g_try_malloc(needed));
    if (grown == nullptr) {
        GST_ELEMENT_ERROR(self, STREAM, NOT_IMPLEMENTED,
                          ("Cumulative audio buffer overflow : cannot reallocate"),
                          ("Cumulative audio buffer overflow : cannot reallocate"));
        return FALSE;
    }
    // The old capacity is below the needed size here, so copying all of it fits the new storage.
    std::memcpy(grown, self->accumulator, self->capacity);
    g_free(self->accumulator);
    self->accumulator = grown;
    self->capacity = needed;
    return TRUE;
}

static GstFlowReturn gst_ndiaudiosrc_fill(PELNdiAudioSrc *self, GstBuffer *buffer)
{
    PelNdiCommon &c = self->common;
    gboolean silent = FALSE;
    int rate = 0;
    // Frames are gathered until a block is complete. One long frame can fill several blocks, in
    // which case later calls skip the loop and use what is left over.
    while (self->fill < self->block_size) {
        NDIlib_audio_frame_v2_t frame{};
        // A timeout of 0 makes the capture return at once; with no audio waiting, this block turns
        // silent rather than late.
        const NDIlib_frame_type_e captured =
            c.ndi->recv_capture_v2(c.recv, nullptr, &frame, nullptr, 0);
        if (!pelndi_common_check_connection(GST_ELEMENT(self), &c, captured))
            return GST_FLOW_ERROR;
        if (captured != NDIlib_frame_type_audio) {
            silent = TRUE;
        } else if (!gst_ndiaudiosrc_frame_usable(frame)) {
            // This frame was never held, so nothing else would give it back to the receiver.
            c.ndi->recv_free_audio_v2(c.recv, &frame);
            GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("Audio format not supported"),
                              ("Audio format not supported"));
            return GST_FLOW_ERROR;
        } else {
            GstAudioInfo frame_info;
            gst_ndiaudiosrc_info_of(frame, &frame_info);
            if (!gst_audio_info_is_equal(&frame_info, &self->info)) {
                // The new format and its flag change under one lock, so a thread that takes the
                // lock sees them together. The samples are not kept by pending_frame: its data
                // pointer dies when the held frame is released, so only the plain numbers may be
                // read from it later.
                g_mutex_lock(&c.lock);
                self->pending_info = frame_info;
                self->pending_frame = frame;
                c.reconfigure_pending = TRUE;
                g_mutex_unlock(&c.lock);
                silent = TRUE;
            }
            gst_ndiaudiosrc_hold(self, frame, TRUE);
        }

        // After a capture without audio this is still the previous frame, or the placeholder; only
        // its times and format are used then.
        const NDIlib_audio_frame_v2_t &taken = self->held;
        const GstClockTime timestamp = pelndi_time_to_ns(taken.timestamp);
        const GstClockTime timecode = pelndi_time_to_ns(taken.timecode);
        const GstClockTime received = pelndi_running_time(GST_ELEMENT(self));
        rate = taken.sample_rate;
        // Runs once per run, before the count below goes up. The shared state gets the three
        // candidate first times, and the block size and latency follow the frame actually taken.
        if (c.frame_count == 0) {
            pelndi_common_first_frame(GST_ELEMENT(self), &c, timecode, timestamp, received);
            GST_DEBUG_OBJECT(self, "Audio information: sample_rate [%ix], number of channels=[%i]",
                             taken.sample_rate, taken.no_channels);
            self->block_size = static_cast<guint64>(taken.no_channels) * bytesPerChannelBlock;
            gst_base_src_set_blocksize(GST_BASE_SRC(self), static_cast<guint>(self->block_size));
            c.latency_duration = gst_ndiaudiosrc_frame_duration(taken);
            pelndi_post_latency(GST_ELEMENT(self));
        }
        ++c.frame_count;
        if (silent) {
            // The block goes out silent and the accumulator is emptied after
            // it, so what more would be gathered now is never heard.
            break;
        }

        // Widened before multiplying, so large counts cannot overflow an int. A stereo frame of
        // 1600 samples gives 1600 * 2 * 2 = 6400 bytes.
        const guint64 bytes =
            static_cast<guint64>(taken.no_samples) * static_cast<guint64>(taken.no_channels) * 2;
        if (!gst_ndiaudiosrc_reserve(self, bytes))
            return GST_FLOW_ERROR;
        NDIlib_audio_frame_interleaved_16s_t target{};
        target.reference_level = 0;
        // Taken after the reserve, which may have moved the accumulator to new storage.
        target.p_data = reinterpret_cast<int16_t *>(self->accumulator + self->fill);
        // An empty frame may have no data pointer, so the converter is not called for it.
        if (bytes > 0)
            c.ndi->util_audio_to_interleaved_16s_v2(&taken, &target);
        self->fill += bytes;
        GST_LOG_OBJECT(self,
                       "NDI audio frame info: Freq [%ix], channels=[%i], Samples/[%i], buffer "
                       "size [%i] bytes",
                       taken.sample_rate, taken.no_channels, taken.no_samples,
                       static_cast<int>(bytes));
        GST_LOG_OBJECT(self,
                       "NDI frame [%lld]: received time %" GST_TIME_FORMAT ", timestamp %" GST_TIME_FORMAT
                       ", timecode %" GST_TIME_FORMAT,
                       static_cast<long long>(c.frame_count - 1), GST_TIME_ARGS(received),
                       GST_TIME_ARGS(timestamp), GST_TIME_ARGS(timecode));
        pelndi_common_statistics(GST_ELEMENT(self), &c);
        if (self->fill < self->block_size)
            GST_LOG_OBJECT(self, "received less data than the buffer size. read next NDI frame...");
    }

    const GstClockTime block_duration = gst_util_uint64_scale(
        GST_SECOND, blockSamples, static_cast<guint64>(rate > 0 ? rate : defaultRate));
    // The arrival time is the fallback when the chosen mode's own first time is missing, so a
    // sender without timecodes still gets usable output times.
    GstClockTime first = c.first_received_time;
    if (c.timestamp_mode == PEL_NDI_TIMESTAMP_TIMECODE && GST_CLOCK_TIME_IS_VALID(c.first_timecode))
        first = c.first_timecode;
    else if (c.timestamp_mode == PEL_NDI_TIMESTAMP_TIMESTAMP &&
             GST_CLOCK_TIME_IS_VALID(c.first_timestamp))
        first = c.first_timestamp;
    // At 48000 Hz a block lasts 41666666 ns, so the third block is stamped first + 83333332. Auto
    // mode leaves the time unset.
    GST_BUFFER_PTS(buffer) = c.timestamp_mode != PEL_NDI_TIMESTAMP_AUTO && GST_CLOCK_TIME_IS_VALID(first)
                                 ? first + self->duration_sum
                                 : GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = block_duration;
    GST_BUFFER_OFFSET(buffer) = self->buffer_count;
    GST_BUFFER_OFFSET_END(buffer) = self->buffer_count;

    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE))
        return GST_FLOW_ERROR;
    if (silent) {
        // Zero bytes are silence in signed 16-bit audio. Emptying the accumulator also drops a
        // partly gathered block, so samples from before a gap or a format change are not joined to
        // later ones.
        std::memset(map.data, 0, map.size);
        self->fill = 0;
    } else if (map.size != self->block_size) {
        GST_DEBUG_OBJECT(self, "NON EQUAL %lu, %zu", static_cast<unsigned long>(map.size),
                         static_cast<size_t>(self->block_size));
        // A buffer of another size ends the flow with an error; the smaller of the two sizes keeps
        // the copy inside both.
        std::memcpy(map.data, self->accumulator, std::min<guint64>(map.size, self->fill));
        gst_buffer_unmap(buffer, &map);
        return GST_FLOW_ERROR;
    } else {
        std::memcpy(map.data, self->accumulator, self->block_size);
        // Moves the remainder to the front; memmove because the ranges overlap when more than a
        // block remains. Stereo frames of 1600 samples: 6400 + 6400 = 12800, a block takes 8000
        // and 4800 stay; later blocks leave 3200, 1600 and 0, so five frames make four blocks.
        std::memmove(self->accumulator, self->accumulator + self->block_size,
                     self->fill - self->block_size);
        self->fill -= self->block_size;
    }
    gst_buffer_unmap(buffer, &map);

    GST_LOG_OBJECT(self, "Buffer [%lli] PTS %" GST_TIME_FORMAT ", Duration %" GST_TIME_FORMAT,
                   static_cast<long long>(self->buffer_count),
                   GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(block_duration));
    // Silent blocks count too, so the output times run on without a gap.
    self->duration_sum += block_duration;
    ++self->buffer_count;
    return GST_FLOW_OK;
}

static gboolean gst_ndiaudiosrc_apply_pending(GstBaseSrc *src)
{
    PELNdiAudioSrc *self = GST_NDIAUDIOSRC(src);
    GST_DEBUG_OBJECT(self, "Reconfiguring");
    GstCaps *caps = gst_ndiaudiosrc_caps_of(&self->pending_info);
    // The caps stay ours after the update, so they are released whether or not it succeeded.
    const gboolean updated = pelndi_common_update_caps(src, &self->common, caps);
    gst_caps_unref(caps);
    if (!updated)
        return FALSE;
    // Changed only once the new caps are accepted; from here on frames of this format compare
    // equal again. The block that noticed the change left the accumulator empty, so no bytes of
    // the old format remain to be mixed in.
    self->info = self->pending_info;
    self->block_size = static_cast<guint64>(self->pending_frame.no_channels) * bytesPerChannelBlock;
    self->common.latency_duration = gst_ndiaudiosrc_frame_duration(self->pending_frame);
    pelndi_post_latency(GST_ELEMENT(self));
    return TRUE;
}

static gsize gst_ndiaudiosrc_output_size(GstBaseSrc *src)
{
    return GST_NDIAUDIOSRC(src)->block_size;
}

static GstFlowReturn gst_ndiaudiosrc_fill_buffer(GstBaseSrc *src, GstBuffer *buffer)
{
    return gst_ndiaudiosrc_fill(GST_NDIAUDIOSRC(src), buffer);
}

static GstFlowReturn gst_ndiaudiosrc_create(GstPushSrc *src, GstBuffer **buf)
{
    // The steps particular to audio, given to the shared create: switching format, the size of the
    // next buffer, and filling it.
    static const PelNdiSourceOps ops = {gst_ndiaudiosrc_apply_pending, gst_ndiaudiosrc_output_size,
                                        gst_ndiaudiosrc_fill_buffer};
    return pelndi_common_create(GST_BASE_SRC(src), &GST_NDIAUDIOSRC(src)->common, ops, buf);
}

static void gst_ndiaudiosrc_class_init(PELNdiAudioSrcClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS(klass);

    object_class->set_property = gst_ndiaudiosrc_set_property;
    object_class->get_property = gst_ndiaudiosrc_get_property;
    object_class->finalize = gst_ndiaudiosrc_finalize;
    base_class->get_caps = gst_ndiaudiosrc_get_caps;
    base_class->start = gst_ndiaudiosrc_start;
    base_class->stop = gst_ndiaudiosrc_stop;
    base_class->get_times = gst_ndiaudiosrc_get_times;
    base_class->query = gst_ndiaudiosrc_query;
    push_class->create = gst_ndiaudiosrc_create;

    // The default mode here must match the one gst_ndiaudiosrc_init passes to the shared state, or
    // the property would report a default that instances do not start with.
    pelndi_common_install_properties(
        object_class,
        "Sender NDI name (case sensitive) in the following format: MACHINE_NAME (NDI_SOURCE_NAME)",
        PROP_TIMESTAMP_MODE, gst_ndiaudiosrc_timestamp_mode_get_type(), PEL_NDI_TIMESTAMP_TIMECODE);

    gst_element_class_add_static_pad_template(element_class, &gst_ndiaudiosrc_src_template);
    gst_element_class_set_static_metadata(element_class, "An NDI audio source plugin", "src/NDI",
                                          "Create a NDI audio source for a NDI stream",
                                          "ZOLV <ndi@zolv.example>");
}

static void gst_ndiaudiosrc_init(PELNdiAudioSrc *self)
{
    gst_audio_info_init(&self->info);
    gst_audio_info_init(&self->pending_info);
    // Capacity must equal the allocated size, since the reserve step trusts it. The storage lasts
    // until finalize and is reused from run to run.
    self->capacity = initialCapacity;
    self->accumulator = static_cast<guint8 *>(g_malloc0(initialCapacity));
    gst_ndiaudiosrc_reset_run(self);
    pelndi_common_init(GST_BASE_SRC(self), &self->common, gst_ndiaudiosrc_debug, PEL_NDI_AUDIO,
                       PEL_NDI_TIMESTAMP_TIMECODE);
}

static gboolean plugin_init(GstPlugin *plugin)
{
    // The category has to exist before an element is created, because the instance init passes it
    // to the shared state.
    GST_DEBUG_CATEGORY_INIT(gst_ndiaudiosrc_debug, "pelndiaudiosrc", 0, "Oskell NDI audio src");
    // Rank none keeps automatic element selection from picking this source; a pipeline has to name
    // it.
    return gst_element_register(plugin, "pelndiaudiosrc", GST_RANK_NONE, GST_TYPE_NDIAUDIOSRC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, pelndiaudiosrc, "Pel ndi audio src",
                  plugin_init, "24.02.02", "LGPL", "pelndi", "PEL")
