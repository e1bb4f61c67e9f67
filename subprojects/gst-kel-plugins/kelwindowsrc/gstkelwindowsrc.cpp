/* kelwindowsrc: every X request runs on the streaming thread, on a
 * connection of the element's own (windowreader.h), so building, linking and
 * starting a pipeline never talks to the X server, and unlock() wakes a
 * streaming thread that waits for a server that stopped answering. The size
 * is fixed by the first picture's negotiation: a window resized later
 * shows its top left part, black where it is smaller. Pictures are paced on
 * the pipeline clock at the negotiated rate (25/1 unless downstream asks for
 * another). */
#include "gstkelwindowsrc.h"

#include "windowreader.h"

#include <gst/video/video.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// Delivers one window's contents as a live BGRx stream. The streaming thread asks the reader for
// the window size once, negotiates caps from it, then for each picture waits for a slot on the
// frame grid and has the window read straight into a fresh buffer. start() creates the reader and
// resets the state, and stop() removes it. unlock() may come from another thread at any point: it
// interrupts both the reader and the clock wait, and unlock_stop() makes them usable again. The
// capture mutex is never held across a blocking call, or unlock() could not get in.
GST_DEBUG_CATEGORY_STATIC(gst_kelwindowsrc_debug);
#define GST_CAT_DEFAULT gst_kelwindowsrc_debug

using kel::windowsrc::cPicture;
using kel::windowsrc::cWindowReader;
using kel::windowsrc::eReadResult;

namespace {

enum { PROP_0, PROP_XID, PROP_SHOW_POINTER, PROP_DISPLAY_NAME };

constexpr gboolean defaultShowPointer = TRUE;

// What the streaming thread and unlock() share, and the streaming state.
struct cCapture {
    std::mutex mutex; // guards reader (against start and stop), wait, flushing, width, height
    // Exists from start() to stop(); null otherwise, which unlock() and unlock_stop() check for.
    std::unique_ptr<cWindowReader> reader;
    // The clock wait in progress, or null. The streaming thread owns the reference and clears this
    // field before giving it up.
    GstClockID wait = nullptr;
    // True from unlock() to unlock_stop(). It is checked before a wait begins, so an unlock that
    // comes just ahead of the wait is not lost.
    bool flushing = false;
    // Counts unlock() calls. It reveals a flush that began and ended during negotiation, when
    // flushing is already false again. Just differences matter, so start() need not reset it.
    uint64_t unlocks = 0;
    int width = 0; // 0 until the first picture's size is known
    int height = 0;

    // Streaming thread only.
    bool negotiated = false;
    // The negotiated rate as a fraction. Both parts stay above 0, because set_caps() refuses
    // anything else and the slot arithmetic divides by them.
    gint fpsN = 25;
    gint fpsD = 1;
    // Number of the grid slot last used; meaningful only while haveSlot is true.
    guint64 lastSlot = 0;
    bool haveSlot = false;
    guint64 pictures = 0;
};

} // namespace

struct _GstKelWindowSrc {
    GstPushSrc parent;

    // Properties, under the object lock; read at start.
    guint64 xid;
    gboolean show_pointer;
    // Owned string, may be NULL; freed when replaced and in finalize.
    gchar *display_name;

    // A separate C++ object, because GObject hands out zero-filled memory without running
    // constructors. init creates it and finalize deletes it.
    cCapture *capture;
};

// The rate range starts above 0, which rules out the 0/1 that stands for a variable rate: the
// frame grid needs a real one.
static GstStaticPadTemplate gst_kelwindowsrc_src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC,
    GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) BGRx, width = (int) [ 1, 2147483647 ], "
                    "height = (int) [ 1, 2147483647 ], framerate = (fraction) [ 1/2147483647, 2147483647/1 ], "
                    "pixel-aspect-ratio = (fraction) 1/1"));

G_DEFINE_TYPE(GstKelWindowSrc, gst_kelwindowsrc, GST_TYPE_PUSH_SRC)

GST_ELEMENT_REGISTER_DEFINE(kelwindowsrc, "kelwindowsrc", GST_RANK_NONE, GST_TYPE_KELWINDOWSRC)

static void gst_kelwindowsrc_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec)
{
    GstKelWindowSrc *self = GST_KELWINDOWSRC(object);
    // Keeps start() and the getter from copying the display string while it is being replaced. A
    // new value takes effect at the next start(), as the running reader was built from copies.
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
    case PROP_XID: self->xid = g_value_get_uint64(value); break;
    case PROP_SHOW_POINTER: self->show_pointer = g_value_get_boolean(value); break;
    case PROP_DISPLAY_NAME:
        g_free(self->display_name);
        self->display_name = g_value_dup_string(value);
        break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void gst_kelwindowsrc_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec)
{
    GstKelWindowSrc *self = GST_KELWINDOWSRC(object);
    GST_OBJECT_LOCK(self);
    switch (prop_id) {
    case PROP_XID: g_value_set_uint64(value, self->xid); break;
    case PROP_SHOW_POINTER: g_value_set_boolean(value, self->show_pointer); break;
    case PROP_DISPLAY_NAME: g_value_set_string(value, self->display_name); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

// Takes a snapshot of the properties and builds a new reader from it. The object lock is released
// before the capture mutex is taken, so the two are not nested here.
static gboolean gst_kelwindowsrc_start(GstBaseSrc *src)
{
    GstKelWindowSrc *self = GST_KELWINDOWSRC(src);
    GST_OBJECT_LOCK(self);
    // A std::string must not be built from NULL, so an unset name becomes an empty one.
    const std::string display = self->display_name ? self->display_name : "";
    const guint64 xid = self->xid;
    const bool pointer = self->show_pointer;
    GST_OBJECT_UNLOCK(self);

    cCapture &c = *self->capture;
    std::lock_guard guard(c.mutex);
    c.reader = std::make_unique<cWindowReader>(display, xid, pointer);
    c.flushing = false;
    // Size 0 makes the next create() ask for the window's size again, so a restart picks up a
    // changed window.
    c.width = c.height = 0;
    c.negotiated = false;
    c.haveSlot = false;
    c.pictures = 0;
    return TRUE;
}

static gboolean gst_kelwindowsrc_stop(GstBaseSrc *src)
{
    cCapture &c = *GST_KELWINDOWSRC(src)->capture;
    // Declared outside the locked block so that the reader is destroyed after the mutex is free.
    // An unlock() arriving meanwhile finds null and does not wait for the teardown.
    std::unique_ptr<cWindowReader> reader;
    {
        std::lock_guard guard(c.mutex);
        reader = std::move(c.reader);
    }
    return TRUE;
}

static gboolean gst_kelwindowsrc_unlock(GstBaseSrc *src)
{
    cCapture &c = *GST_KELWINDOWSRC(src)->capture;
    std::lock_guard guard(c.mutex);
    // Flag, counter and both wake-ups change under one lock, so the streaming thread either sees
    // the flag before it waits or has already published the wait that is cancelled here.
    c.flushing = true;
    ++c.unlocks;
    if (c.reader)
        c.reader->interrupt();
    if (c.wait)
        gst_clock_id_unschedule(c.wait);
    return TRUE;
}

static gboolean gst_kelwindowsrc_unlock_stop(GstBaseSrc *src)
{
    cCapture &c = *GST_KELWINDOWSRC(src)->capture;
    std::lock_guard guard(c.mutex);
    c.flushing = false;
    if (c.reader)
        c.reader->resume();
    return TRUE;
}

static GstCaps *gst_kelwindowsrc_get_caps(GstBaseSrc *src, GstCaps *filter)
{
    cCapture &c = *GST_KELWINDOWSRC(src)->capture;
    // Before the size is known the answer is the full template range; afterwards width and height
    // are fixed to the window's.
    GstCaps *caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(src));
    {
        std::lock_guard guard(c.mutex);
        if (c.width > 0) {
            // Template caps are shared, so a private copy is made before they are changed.
            caps = gst_caps_make_writable(caps);
            gst_caps_set_simple(caps, "width", G_TYPE_INT, c.width, "height", G_TYPE_INT, c.height, nullptr);
        }
    }
    if (filter) {
        // With the filter first, the result keeps the caller's order of preference.
        GstCaps *both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

/* Linking asks for caps on the application's thread: nothing is negotiated
 * before the streaming thread has read the window's size. */
static gboolean gst_kelwindowsrc_negotiate(GstBaseSrc *src)
{
    cCapture &c = *GST_KELWINDOWSRC(src)->capture;
    {
        std::lock_guard guard(c.mutex);
        // TRUE rather than FALSE: the base class also negotiates ahead of the first create(), and
        // a failure there would end the stream before the size could be read.
        if (c.width == 0)
            return TRUE;
    }
    // The mutex has to be free by now, because the parent calls get_caps(), which locks it again,
    // and std::mutex is not recursive.
    return GST_BASE_SRC_CLASS(gst_kelwindowsrc_parent_class)->negotiate(src);
}

static GstCaps *gst_kelwindowsrc_fixate(GstBaseSrc *src, GstCaps *caps)
{
    caps = gst_caps_make_writable(caps);
    // Picks the allowed rate closest to 25/1 before the parent fixes what is left, which would
    // otherwise take the low end of the range. If downstream accepts 30/1 to 60/1, the result is
    // 30/1.
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        gst_structure_fixate_field_nearest_fraction(gst_caps_get_structure(caps, i), "framerate", 25, 1);
    return GST_BASE_SRC_CLASS(gst_kelwindowsrc_parent_class)->fixate(src, caps);
}

static gboolean gst_kelwindowsrc_set_caps(GstBaseSrc *src, GstCaps *caps)
{
    cCapture &c = *GST_KELWINDOWSRC(src)->capture;
    gint n = 0, d = 1;
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    if (!gst_structure_get_fraction(structure, "framerate", &n, &d) || n <= 0 || d <= 0)
        return FALSE;
    c.fpsN = n;
    c.fpsD = d;
    // Slot numbers depend on the rate, so the old one must be forgotten. Slot 100 is at 2 s with
    // 50/1 but at 4 s with 25/1; keeping it would stall the next picture until slot 101, at 4.04
    // s.
    c.haveSlot = false;
    return TRUE;
}

/* The next slot of the frame grid after the last picture's, waited for on
 * the pipeline clock (the system clock without one); its running time is
 * the picture's time stamp. */
static GstFlowReturn gst_kelwindowsrc_wait_for_slot(GstKelWindowSrc *self, GstClockTime &pts)
{
    cCapture &c = *self->capture;
    GstClock *clock = gst_element_get_clock(GST_ELEMENT(self));
    const bool ownClock = clock != nullptr;
    if (!clock)
        clock = gst_system_clock_obtain();
    const GstClockTime base = ownClock ? gst_element_get_base_time(GST_ELEMENT(self)) : 0;
    const GstClockTime now = gst_clock_get_time(clock);
    // Slot to time is slot * unit / fpsN, and time to slot is the inverse. Each time is computed
    // from the slot number, so rounding does not add up: at 30000/1001, slot 3 is at 100100000 ns.
    const guint64 unit = static_cast<guint64>(c.fpsD) * GST_SECOND;
    // The slot that the current time falls into, rounded down: at 25/1 slots are 40 ms apart, so
    // 130 ms gives slot 3. A clock still before the base time counts as 0, since the unsigned
    // subtraction would wrap.
    guint64 slot = gst_util_uint64_scale(now > base ? now - base : 0, static_cast<guint64>(c.fpsN), unit);
    GstFlowReturn result = GST_FLOW_OK;
    // This slot already has its picture, so wait for the following one: after slot 3 that is slot
    // 4, at 160 ms. If the last picture was in slot 1, slot 3 is used at once and slot 2 is
    // skipped, so a slow reader drops pictures instead of falling behind.
    if (c.haveSlot && slot <= c.lastSlot) {
        slot = c.lastSlot + 1;
        GstClockID id = gst_clock_new_single_shot_id(clock,
            base + gst_util_uint64_scale(slot, unit, static_cast<guint64>(c.fpsN)));
        bool flushing = false;
        {
            // Checking the flag and publishing the id under one lock leaves no gap: an unlock()
            // before this is seen in the flag, and a later one finds the id and cancels it, even
            // if the wait has not begun yet.
            std::lock_guard guard(c.mutex);
            flushing = c.flushing;
            if (!flushing)
                c.wait = id;
        }
        if (flushing || gst_clock_id_wait(id, nullptr) == GST_CLOCK_UNSCHEDULED)
            result = GST_FLOW_FLUSHING;
        {
            // Cleared before the reference is dropped, so unlock() cannot cancel an id that no
            // longer exists.
            std::lock_guard guard(c.mutex);
            c.wait = nullptr;
        }
        gst_clock_id_unref(id);
    }
    gst_object_unref(clock);
    c.lastSlot = slot;
    c.haveSlot = true;
    // Without a pipeline clock the slots count from the system clock's own zero, which is no
    // running time, so the picture gets no time stamp.
    pts = ownClock ? gst_util_uint64_scale(slot, unit, static_cast<guint64>(c.fpsN)) : GST_CLOCK_TIME_NONE;
    return result;
}

// Turns a reader result into a flow return, posting an error message for real failures. An
// interrupted read is part of a normal flush and stays silent.
static GstFlowReturn gst_kelwindowsrc_fail(GstKelWindowSrc *self, eReadResult result)
{
    // The values are copied and the lock released first, because posting a message takes the
    // object lock itself.
    GST_OBJECT_LOCK(self);
    const guint64 xid = self->xid;
    const std::string display = self->display_name ? self->display_name : "";
    GST_OBJECT_UNLOCK(self);
    switch (result) {
    case eReadResult::interrupted: return GST_FLOW_FLUSHING;
    case eReadResult::gone:
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("The captured window is gone."),
            ("window %" G_GUINT64_FORMAT, xid));
        break;
    case eReadResult::broken:
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("No connection to the X server."),
            ("display \"%s\"", display.c_str()));
        break;
    default:
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("The window's pixel format cannot be captured."),
            ("window %" G_GUINT64_FORMAT, xid));
        break;
    }
    return GST_FLOW_ERROR;
}

// Produces one picture. The first call also finds the size and negotiates; if either step fails,
// the next call repeats what is still undone.
static GstFlowReturn gst_kelwindowsrc_create(GstPushSrc *push, GstBuffer **out)
{
    GstKelWindowSrc *self = GST_KELWINDOWSRC(push);
    GstBaseSrc *src = GST_BASE_SRC(push);
    cCapture &c = *self->capture;
    cWindowReader &reader = *c.reader; // start() made it, stop() comes after the last create()

    int width = 0;
    int height = 0;
    {
        std::lock_guard guard(c.mutex);
        width = c.width;
        height = c.height;
    }
    if (width == 0) {
        // Called without the mutex, as it may block on the X server and unlock() needs the mutex
        // to interrupt it.
        if (const eReadResult sized = reader.size(width, height); sized != eReadResult::done)
            return gst_kelwindowsrc_fail(self, sized);
        {
            // Stored under the mutex because get_caps() may read the size on another thread. From
            // here on, negotiate() does real work.
            std::lock_guard guard(c.mutex);
            c.width = width;
            c.height = height;
        }
    }
    if (!c.negotiated) {
        uint64_t unlocks = 0;
        {
            std::lock_guard guard(c.mutex);
            unlocks = c.unlocks;
        }
        // A flush meanwhile refuses the caps event: the next picture tries
        // again.
        if (!gst_base_src_negotiate(src)) {
            std::lock_guard guard(c.mutex);
            // Tells a flush from a true refusal. If the counter went from 4 to 5 while flushing is
            // already false again, the flush still explains the failure; reporting not-negotiated
            // would stop the stream with an error.
            const bool flushed = c.flushing || c.unlocks != unlocks || GST_PAD_IS_FLUSHING(GST_BASE_SRC_PAD(src));
            return flushed ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
        }
        c.negotiated = true;
    }

    GstVideoInfo info;
    // Yields the row stride and total size for the fixed window size: 640x360 at 4 bytes a pixel
    // gives a stride of 2560 and a size of 921600.
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(width), static_cast<guint>(height));
    // Goes round again just for a hidden window. Each pass waits for a new slot, so the window is
    // polled at the frame rate rather than in a busy loop.
    for (;;) {
        GstClockTime pts = GST_CLOCK_TIME_NONE;
        if (const GstFlowReturn waited = gst_kelwindowsrc_wait_for_slot(self, pts); waited != GST_FLOW_OK)
            return waited;
        GstBuffer *buffer = nullptr;
        // The parent's allocator uses the buffer pool agreed with downstream, if there is one.
        const GstFlowReturn allocated = GST_BASE_SRC_CLASS(gst_kelwindowsrc_parent_class)
                                            ->alloc(src, GST_BUFFER_OFFSET_NONE, static_cast<guint>(info.size), &buffer);
        if (allocated != GST_FLOW_OK)
            return allocated;
        GstMapInfo map;
        // A pool decides its own buffer size, so the mapped size is checked before the reader
        // writes a whole picture into it.
        if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE) || map.size < info.size) {
            gst_buffer_unref(buffer);
            GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("No memory for a picture."), (nullptr));
            return GST_FLOW_ERROR;
        }
        // The reader writes directly into the buffer, sparing a copy. The mutex is free here too,
        // so unlock() can interrupt a slow read.
        const eReadResult read = reader.read(
            cPicture{map.data, width, height, GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)});
        gst_buffer_unmap(buffer, &map);
        if (read == eReadResult::done) {
            GST_BUFFER_PTS(buffer) = pts;
            // One slot's length: 40000000 ns at 25/1.
            GST_BUFFER_DURATION(buffer) =
                gst_util_uint64_scale(GST_SECOND, static_cast<guint64>(c.fpsD), static_cast<guint64>(c.fpsN));
            // Offsets count delivered pictures: the first has offset 0 and end 1. Slots missed or
            // spent on a hidden window leave a gap in the time stamps but not here.
            GST_BUFFER_OFFSET(buffer) = c.pictures;
            GST_BUFFER_OFFSET_END(buffer) = ++c.pictures;
            *out = buffer;
            return GST_FLOW_OK;
        }
        // No picture was made, so the buffer goes back whatever the reason.
        gst_buffer_unref(buffer);
        // A hidden window only pauses the pictures.
        if (read != eReadResult::hidden)
            return gst_kelwindowsrc_fail(self, read);
    }
}

// Runs when the last reference is gone, so no lock is needed. The parent comes last, since it
// tears down the object these fields live in.
static void gst_kelwindowsrc_finalize(GObject *object)
{
    GstKelWindowSrc *self = GST_KELWINDOWSRC(object);
    delete self->capture;
    g_free(self->display_name);
    G_OBJECT_CLASS(gst_kelwindowsrc_parent_class)->finalize(object);
}

static void gst_kelwindowsrc_class_init(GstKelWindowSrcClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass *base_class = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass *push_class = GST_PUSH_SRC_CLASS(klass);

    object_class->set_property = gst_kelwindowsrc_set_property;
    object_class->get_property = gst_kelwindowsrc_get_property;
    object_class->finalize = gst_kelwindowsrc_finalize;
    base_class->start = gst_kelwindowsrc_start;
    base_class->stop = gst_kelwindowsrc_stop;
    base_class->unlock = gst_kelwindowsrc_unlock;
    base_class->unlock_stop = gst_kelwindowsrc_unlock_stop;
    base_class->get_caps = gst_kelwindowsrc_get_caps;
    base_class->negotiate = gst_kelwindowsrc_negotiate;
    base_class->fixate = gst_kelwindowsrc_fixate;
    base_class->set_caps = gst_kelwindowsrc_set_caps;
    push_class->create = gst_kelwindowsrc_create;

    // Not construct properties: the starting values come from init, which shares
    // defaultShowPointer with the declaration so the two agree.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(object_class, PROP_XID,
        g_param_spec_uint64("xid", "Window", "The X id of the window to capture", 0, G_MAXUINT64, 0, flags));
    g_object_class_install_property(object_class, PROP_SHOW_POINTER,
        g_param_spec_boolean("show-pointer", "Show pointer", "Draw the mouse pointer into the pictures",
            defaultShowPointer, flags));
    g_object_class_install_property(object_class, PROP_DISPLAY_NAME,
        g_param_spec_string("display-name", "Display", "The X display (empty: DISPLAY)", nullptr, flags));

    gst_element_class_add_static_pad_template(element_class, &gst_kelwindowsrc_src_template);
    gst_element_class_set_static_metadata(element_class, "Window source", "Source/Video",
        "The pixels of one X window, read without grabbing the server", "ZOLV <kel@zolv.example>");
    GST_DEBUG_CATEGORY_INIT(gst_kelwindowsrc_debug, "kelwindowsrc", 0, "KEL window source");
}

static void gst_kelwindowsrc_init(GstKelWindowSrc *self)
{
    self->xid = 0;
    self->show_pointer = defaultShowPointer;
    self->display_name = nullptr;
    self->capture = new cCapture;
    // A live source produces nothing while paused, so create() first runs in PLAYING, when the
    // clock and base time used by the slot arithmetic are set.
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    // The time stamps are running times, so the segment has to be in time rather than the default
    // bytes.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

static gboolean plugin_init(GstPlugin *plugin)
{
    return GST_ELEMENT_REGISTER(kelwindowsrc, plugin);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kelwindowsrc, "X window capture", plugin_init, "1.0.0",
    "LGPL", "kelwindowsrc", "ZOLV")
