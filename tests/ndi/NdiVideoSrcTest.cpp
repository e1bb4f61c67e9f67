// pelndivideosrc in real pipelines, against senders scripted in the test
// runtime: placeholder, sender frames, format changes, time stamps, errors.
#include "NdiTestSupport.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>
#include <ostream>
#include <string>

namespace {

using kel::test::NdiPipeline;
using kel::test::NdiTest;
using kel::test::packedFrame;
using kel::test::sampleBytes;
using kel::test::sampleCapsText;
using kel::test::semiPlanarFrame;
namespace ndi = kel::test::ndi;

// Adds nothing to NdiTest. It gives the tests below a suite name of their own, and the
// parameterised time stamp tests need a separate fixture because GoogleTest does not let TEST_F
// and TEST_P share a suite.
class NdiVideoSrc : public NdiTest {};

// The spaces and parentheses are why the launch texts put this name in quotes. The lost-source
// test also expects it, unchanged, inside the error message.
constexpr const char* senderName = "STUDIO (Camera 1)";

// The properties land before the "!", so they apply to the source and not to the sink. With
// sync=false the sink hands buffers over without waiting for their time. With max-buffers=3 it
// holds at most three and then blocks the source's streaming thread, so a test that stops pulling
// also stops the source.
std::string videoLaunch(const std::string& properties = {})
{
    return std::string("pelndivideosrc name=src ndi-name=\"") + senderName + "\" " + properties +
           " ! appsink name=sink sync=false max-buffers=3";
}

// What a test needs from a sample, copied out so that it can be compared after the sample has been
// released.
struct Shown {
    GstVideoInfo info;
    std::vector<uint8_t> bytes;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    guint64 offset = 0;
};

Shown shown(GstSample* sample)
{
    Shown s;
    // EXPECT and not ASSERT, because the ASSERT macros work only in functions that return void. On
    // failure the caps text is printed and the caller goes on.
    EXPECT_TRUE(gst_video_info_from_caps(&s.info, gst_sample_get_caps(sample))) << sampleCapsText(sample);
    s.bytes = sampleBytes(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    s.pts = GST_BUFFER_PTS(buffer);
    s.duration = GST_BUFFER_DURATION(buffer);
    s.offset = GST_BUFFER_OFFSET(buffer);
    return s;
}

// Whether a buffer of that layout shows the frame's rows.
bool showsRows(const Shown& s, const ndi::VideoFrame& frame, int rowBytes)
{
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&s.info, 0);
    // The two strides may differ, so rows are compared one at a time and padding is left out: a
    // UYVY row of 64 pixels has rowBytes 128 whatever the strides are. Only plane 0 is read, which
    // suits packed formats. The buffer must have at least frame.height rows, or the comparison
    // reads past its end.
    for (int row = 0; row < frame.height; ++row)
        if (std::memcmp(s.bytes.data() + size_t(row) * size_t(stride),
                        frame.data.data() + size_t(row) * size_t(frame.stride), size_t(rowBytes)) != 0)
            return false;
    return true;
}

// The sender is on the network but has queued nothing when the pipeline starts, so the first
// buffer has to be the placeholder: black-box checks cover its caps, its size of 1920 * 1080 * 2 =
// 4147200 bytes and its timing.
TEST_F(NdiVideoSrc, PlaceholderUntilTheSenderSendsThenItsFrames)
{
    const int sender = ndi::addSender(senderName);
    NdiPipeline pipeline(videoLaunch("timeout=100"));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);

    auto first = pipeline.pull();
    ASSERT_TRUE(first);
    const Shown placeholder = shown(first.get());
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&placeholder.info), GST_VIDEO_FORMAT_UYVY);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&placeholder.info), 1920);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&placeholder.info), 1080);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&placeholder.info), 30000);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&placeholder.info), 1001);
    ASSERT_EQ(placeholder.bytes.size(), 4147200u);
    EXPECT_TRUE(std::all_of(placeholder.bytes.begin(), placeholder.bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(placeholder.offset, 0u);
    // 1001/30000 of a second, rounded down: 33366666 ns.
    EXPECT_EQ(placeholder.duration, gst_util_uint64_scale(GST_SECOND, 1001, 30000));

    // A frame of the same format follows without renegotiation.
    const auto frame = packedFrame(NDIlib_FourCC_video_type_UYVY, 1920, 1080, 9, 0, 30000, 1001);
    ndi::queueVideo(sender, frame);
    bool seen = false;
    // Placeholders that were already waiting in the sink come out before the frame, so several
    // pulls may be needed. The limit of 100 makes a frame that does not arrive a failure and not
    // an endless loop.
    for (int i = 0; i < 100 && !seen; ++i) {
        auto sample = pipeline.pull();
        ASSERT_TRUE(sample);
        // Whole buffers can be compared here because neither side pads its rows: 1920 UYVY pixels
        // are 3840 bytes, already a multiple of four.
        seen = sampleBytes(sample.get()) == frame.data;
    }
    EXPECT_TRUE(seen) << "the sender's frame never came out";

    const ndi::Counters c = ndi::counters();
    EXPECT_EQ(c.receiverName, "video_receiver");
    EXPECT_EQ(c.colorFormat, 100);
    EXPECT_EQ(c.bandwidth, 100);
    EXPECT_FALSE(c.allowFields);
}

// A size and FourCC change: the old picture once more, then new caps and the
// new pixels, repacked from P216.
TEST_F(NdiVideoSrc, FormatChangeRenegotiatesAndRepacks)
{
    const int sender = ndi::addSender(senderName);
    const auto uyvy1 = packedFrame(NDIlib_FourCC_video_type_UYVY, 64, 48, 1);
    const auto uyvy2 = packedFrame(NDIlib_FourCC_video_type_UYVY, 64, 48, 2);
    const auto p216a = semiPlanarFrame(NDIlib_FourCC_video_type_P216, 34, 20, 3, 80);
    const auto p216b = semiPlanarFrame(NDIlib_FourCC_video_type_P216, 34, 20, 4, 80);
    // All four frames are queued before the pipeline starts, so the order in which the source
    // meets them is fixed. The P216 rows hold 34 * 2 = 68 bytes in a stride of 80, so a repacking
    // that ignored the stride would shift the picture from the second row on.
    for (const auto* f : {&uyvy1, &uyvy2, &p216a, &p216b})
        ndi::queueVideo(sender, *f);

    NdiPipeline pipeline(videoLaunch("color-format=best bandwidth-mode=lowest"));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);

    // The frame taken at start fixes the caps; buffers show what follows.
    std::vector<Shown> out;
    // How the four frames map to buffers: uyvy1 fixes the caps and is not shown, buffer 0 shows
    // uyvy2, and buffer 1 repeats it while p216a brings the new format. Buffer 2 shows p216b under
    // the new caps, and buffer 3 shows it again because the queue is empty.
    for (int i = 0; i < 4; ++i) {
        auto sample = pipeline.pull();
        ASSERT_TRUE(sample) << "buffer " << i;
        out.push_back(shown(sample.get()));
    }
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&out[size_t(i)].info), GST_VIDEO_FORMAT_UYVY);
        EXPECT_TRUE(showsRows(out[size_t(i)], uyvy2, 128));
    }
    for (int i : {2, 3}) {
        SCOPED_TRACE(i);
        const Shown& s = out[size_t(i)];
        ASSERT_EQ(GST_VIDEO_INFO_FORMAT(&s.info), GST_VIDEO_FORMAT_v216);
        EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&s.info), 34);
        EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&s.info), 20);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&s.info, 0);
        const auto reference = kel::test::v216Reference(p216b, stride);
        // v216 stores a pair of pixels as four 16-bit values, 4 bytes per pixel, so a row holds 34
        // * 4 = 136 bytes. Bytes beyond that are not compared.
        for (int row = 0; row < 20; ++row)
            ASSERT_EQ(0, std::memcmp(s.bytes.data() + size_t(row) * size_t(stride),
                                     reference.data() + size_t(row) * size_t(stride), 34 * 4))
                << "row " << row;
    }
    // Offsets go on counting through the repeated picture and across the change of caps.
    EXPECT_EQ(out[1].offset, 1u);
    EXPECT_EQ(out[2].offset, 2u);

    const ndi::Counters c = ndi::counters();
    EXPECT_EQ(c.colorFormat, 101);
    EXPECT_EQ(c.bandwidth, 100) << "the receiver always asks for the highest bandwidth";
}

struct ModeCase {
    const char* mode;
    bool timecodes; // frames carry a timecode
};

// GoogleTest prints the parameter of a failed case with this operator.
std::ostream& operator<<(std::ostream& out, const ModeCase& c)
{
    return out << c.mode << (c.timecodes ? "" : " without timecode");
}

class NdiVideoTimestamps : public NdiTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(NdiVideoTimestamps, BuffersAreStampedByTheMode)
{
    const ModeCase& c = GetParam();
    const int sender = ndi::addSender(senderName);
    std::vector<int64_t> timecodes, timestamps;
    for (int i = 0; i < 6; ++i) {
        auto frame = packedFrame(NDIlib_FourCC_video_type_BGRX, 32, 32, unsigned(i), 0, 25, 1);
        // Times are in units of 100 ns, so a step of 400000 is 40 ms, one frame at 25 fps. Without
        // a timecode the frame carries PEL_NDI_NO_TIME, and the timecode mode is then expected to
        // behave like received-time.
        frame.timecode = c.timecodes ? 1000 + int64_t(i) * 400000 : PEL_NDI_NO_TIME;
        frame.timestamp = 7000 + int64_t(i) * 400000;
        timecodes.push_back(frame.timecode);
        timestamps.push_back(frame.timestamp);
        ndi::queueVideo(sender, frame);
    }
    NdiPipeline pipeline(videoLaunch(std::string("timestamp-mode=") + c.mode));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    GstClockTime previous = 0, firstPts = 0;
    // Buffer k shows frame k + 1: the frame taken at start only fixes the
    // caps. The base class shifts a live source's times so that its first
    // buffer starts at the running time: the spacing is the mode's.
    for (size_t k = 0; k < 5; ++k) {
        auto sample = pipeline.pull();
        ASSERT_TRUE(sample);
        const Shown s = shown(sample.get());
        EXPECT_EQ(s.duration, GST_SECOND / 25);
        const std::string mode = c.mode;
        if (k == 0)
            firstPts = s.pts;
        // Times are compared relative to the first buffer, and the factor 100 turns NDI units into
        // nanoseconds. For k = 2 the sender's times differ by 800000 units, so the buffer must lie
        // 80000000 ns (80 ms) after the first.
        if (mode == "timestamp") {
            EXPECT_EQ(s.pts - firstPts, GstClockTime(timestamps[k + 1] - timestamps[1]) * 100);
        } else if (mode == "timecode" && c.timecodes) {
            EXPECT_EQ(s.pts - firstPts, GstClockTime(timecodes[k + 1] - timecodes[1]) * 100);
        } else {
            // The running time at which the frame was received.
            ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(s.pts));
            EXPECT_GE(s.pts, previous);
            // At k = 0 both differences are zero, so the check that arrival times do not follow
            // the sender's exact spacing can start only with the second buffer.
            if (k > 0) {
                EXPECT_NE(s.pts - firstPts, GstClockTime(timestamps[k + 1] - timestamps[1]) * 100);
            }
            previous = s.pts;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, NdiVideoTimestamps,
                         ::testing::Values(ModeCase{"received-time", true}, ModeCase{"timecode", true},
                                           ModeCase{"timestamp", true}, ModeCase{"timecode", false}),
                         [](const auto& p) {
                             // Test names may hold letters, digits and underscores, so
                             // "received-time" becomes "received_time". The suffix keeps the two
                             // timecode cases apart, since names within a suite must be unique.
                             std::string name = p.param.mode;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name + (p.param.timecodes ? "" : "_without_timecode");
                         });

TEST_F(NdiVideoSrc, AutoModeResolvesFromTheSenderNameAtStart)
{
    struct Case {
        const char* name;
        int mode;
    };
    // Senders are not reset between the cases, so the source has to pick its own by ndi-name. None
    // of them queues a frame, and with timeout=0 a buffer is expected all the same.
    for (const Case& c : {Case{"HOST (NDI HX Camera)", 2}, Case{"HOST (Mevo-1)", 1}, Case{"HOST (plain)", 0}}) {
        SCOPED_TRACE(c.name);
        ndi::addSender(c.name);
        NdiPipeline pipeline(std::string("pelndivideosrc name=src timeout=0 timestamp-mode=auto ndi-name=\"") +
                             c.name + "\" ! appsink name=sink sync=false max-buffers=1");
        ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
        ASSERT_TRUE(pipeline.pull());
        // The property is read after a buffer has come out, when the source has certainly started
        // and replaced auto by a concrete mode. The initial -1 matches none of the expected modes,
        // so a property that was not read fails the test.
        gint mode = -1;
        g_object_get(pipeline.element("src"), "timestamp-mode", &mode, nullptr);
        EXPECT_EQ(mode, c.mode);
    }
}

TEST_F(NdiVideoSrc, AutoSetWhileRunningGivesBuffersWithoutTime)
{
    ndi::addSender(senderName);
    NdiPipeline pipeline(videoLaunch("timeout=0"));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    auto sample = pipeline.pull();
    ASSERT_TRUE(sample);
    EXPECT_TRUE(GST_BUFFER_PTS_IS_VALID(gst_sample_get_buffer(sample.get())));
    // Auto is resolved when the source starts. Set on a running source it stays unresolved, and
    // the buffers made from then on carry no time stamp.
    g_object_set(pipeline.element("src"), "timestamp-mode", 3, nullptr);
    bool untimed = false;
    // Buffers made before the change still carry times: up to three wait in the sink and one more
    // may be on its way. Ten pulls get past them.
    for (int i = 0; i < 10 && !untimed; ++i) {
        sample = pipeline.pull();
        ASSERT_TRUE(sample);
        untimed = !GST_BUFFER_PTS_IS_VALID(gst_sample_get_buffer(sample.get()));
    }
    EXPECT_TRUE(untimed);
}

TEST_F(NdiVideoSrc, LatencyFollowsTheFrameRateAndMode)
{
    for (const char* mode : {"received-time", "timecode"}) {
        SCOPED_TRACE(mode);
        // Removes the sender and the unread frames of the previous mode before the same name is
        // added again.
        ndi::reset();
        const int sender = ndi::addSender(senderName);
        for (int i = 0; i < 3; ++i)
            ndi::queueVideo(sender, packedFrame(NDIlib_FourCC_video_type_UYVY, 1920, 1080, 1, 0, 60000, 1001));
        NdiPipeline pipeline(videoLaunch(std::string("timestamp-mode=") + mode));
        ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
        auto sample = pipeline.pull();
        ASSERT_TRUE(sample);
        // 1001/60000 of a second, rounded down to whole nanoseconds. The latency figures below are
        // built from this value.
        EXPECT_EQ(GST_BUFFER_DURATION(gst_sample_get_buffer(sample.get())), 16683333u);

        zolv::kel::cGstPtr<GstQuery> query(gst_query_new_latency());
        // Asks the source element itself, so the sink has no part in the answer, and asks after
        // the first buffer, when the frame rate is known. The minimum is one frame for
        // received-time and zero for timecode; the maximum is five frames in both modes, 83416665
        // ns.
        ASSERT_TRUE(gst_element_query(pipeline.element("src"), query.get()));
        gboolean live = FALSE;
        GstClockTime min = 0, max = 0;
        gst_query_parse_latency(query.get(), &live, &min, &max);
        EXPECT_TRUE(live);
        EXPECT_EQ(min, std::string(mode) == "timecode" ? 0u : 16683333u);
        EXPECT_EQ(max, 5u * 16683333u);
    }
}

// Collects the warning-level debug lines of the video source while alive.
class WarningLines {
public:
    WarningLines()
    {
        // GStreamer drops messages above the category's threshold before they reach a log
        // function, so the level has to be raised for the warnings to arrive. The object's address
        // is the user data, and the destructor removes the function by that same address.
        gst_debug_set_threshold_for_name("pelndivideosrc", GST_LEVEL_WARNING);
        gst_debug_add_log_function(collect, this, nullptr);
    }
    ~WarningLines()
    {
        gst_debug_remove_log_function_by_data(this);
        gst_debug_set_threshold_for_name("pelndivideosrc", GST_LEVEL_NONE);
    }
    WarningLines(const WarningLines&) = delete;
    WarningLines& operator=(const WarningLines&) = delete;

    size_t count(const std::string& start)
    {
        std::lock_guard<std::mutex> held(lock);
        // Counts the lines that begin with the text: rfind from position 0 can match nowhere else.
        // The lock is needed because streaming threads may add lines meanwhile.
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
    }

private:
    // A log function receives the messages of all categories, from whichever thread logs, so it
    // filters by level and category first and takes the lock before it stores. Errors are not
    // counted, only the exact warning level. The message text belongs to GStreamer and is copied
    // into the list.
    static void collect(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*,
                        gint, GObject*, GstDebugMessage* message, gpointer self)
    {
        if (level != GST_LEVEL_WARNING || std::strcmp(gst_debug_category_get_name(category), "pelndivideosrc") != 0)
            return;
        auto* me = static_cast<WarningLines*>(self);
        std::lock_guard<std::mutex> held(me->lock);
        me->lines.emplace_back(gst_debug_message_get(message));
    }

    std::mutex lock;
    std::vector<std::string> lines;
};

TEST_F(NdiVideoSrc, TimestampJumpBeyondTwoMillisecondsIsReportedAsGap)
{
    struct Case {
        int64_t extra; // 100 ns units added to one frame's timestamp
        size_t gaps;
    };
    // The normal step is 400000 units, or 40 ms. An extra 400000 makes one step 80 ms and must
    // give one warning; an extra 20000 is exactly 2 ms, which is not yet beyond the limit.
    for (const Case& c : {Case{400000, 1}, Case{20000, 0}}) {
        SCOPED_TRACE(c.extra);
        // Declared before the pipeline and so destroyed after it. A new collector for each case
        // starts its count at zero.
        WarningLines warnings;
        const int sender = ndi::addSender(senderName);
        int64_t timestamp = 10000;
        for (int i = 0; i < 6; ++i) {
            auto frame = packedFrame(NDIlib_FourCC_video_type_UYVY, 32, 32, unsigned(i), 0, 25, 1);
            // The extra stays in the running sum, so the frames after the jump are again 40 ms
            // apart and a single gap remains. In the first case the times are 410000, 810000,
            // 1210000, 2010000, 2410000 and 2810000.
            timestamp += 400000 + (i == 3 ? c.extra : 0);
            frame.timestamp = timestamp;
            ndi::queueVideo(sender, frame);
        }
        NdiPipeline pipeline(videoLaunch());
        ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(pipeline.pull());
        EXPECT_EQ(warnings.count("Gap of "), c.gaps);
        // The source is stopped before the runtime is reset, so that it no longer receives when
        // its sender is taken away.
        pipeline.stop();
        ndi::reset();
    }
}

TEST_F(NdiVideoSrc, SenderThatDisappearsEndsWithTheReceiveTimeout)
{
    const int sender = ndi::addSender(senderName);
    ndi::queueVideo(sender, packedFrame(NDIlib_FourCC_video_type_UYVY, 64, 48, 1));
    NdiPipeline pipeline(videoLaunch("timeout=300"));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(pipeline.pull());
    ndi::removeSender(sender);
    // Keep taking buffers, as a consumer would, until the error comes.
    std::optional<std::string> error;
    // The pulls matter: a full sink would block the source, which would then not get to its
    // receive timeout. A pull waits up to 20 ms and error(0) only looks at the bus, so the loop
    // gives up after about 8 seconds.
    for (int i = 0; i < 400 && !error; ++i) {
        pipeline.pull(std::chrono::milliseconds(20));
        error = pipeline.error(std::chrono::milliseconds(0));
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, std::string("NDI source [") + senderName + "] lost: nothing received for 300 ms");
}

TEST_F(NdiVideoSrc, UnsupportedFormatsFailCleanly)
{
    // At start: the element error, and the pipeline does not start.
    {
        // The bad frame is the first one, the one that fixes the caps, so the state change itself
        // must fail. The block destroys the pipeline before the reset that follows.
        const int sender = ndi::addSender(senderName);
        auto frame = packedFrame(NDIlib_FourCC_video_type_UYVY, 64, 48, 1);
        frame.rateN = 0; // would divide by zero
        ndi::queueVideo(sender, frame);
        NdiPipeline pipeline(videoLaunch());
        EXPECT_EQ(pipeline.play(), GST_STATE_CHANGE_FAILURE);
        const auto error = pipeline.error();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, "Video format not supported");
    }
    ndi::reset();
    // Mid-stream: a stride shorter than a row, then an unknown FourCC.
    for (int spoil : {0, 1}) {
        SCOPED_TRACE(spoil);
        const int sender = ndi::addSender(senderName);
        ndi::queueVideo(sender, packedFrame(NDIlib_FourCC_video_type_UYVY, 64, 48, 1));
        auto bad = packedFrame(NDIlib_FourCC_video_type_UYVY, 64, 48, 2);
        // A row of 64 UYVY pixels needs 128 bytes, so a stride of 100 cannot hold it. The first
        // frame is good in both cases, which lets the source start and moves the failure to the
        // second frame, with a different message.
        if (spoil == 0)
            bad.stride = 100;
        else
            bad.fourcc = PEL_NDI_FOURCC('N', 'V', '1', '2');
        ndi::queueVideo(sender, bad);
        NdiPipeline pipeline(videoLaunch());
        // The source's thread may reach the second frame before or after play returns, so the
        // result is left open and the bus error decides.
        pipeline.play(); // may already report the failure
        const auto error = pipeline.error();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, "Video format not supported or impossible to retreive video information from NDI frame");
        pipeline.stop();
        ndi::reset();
    }
}

} // namespace
