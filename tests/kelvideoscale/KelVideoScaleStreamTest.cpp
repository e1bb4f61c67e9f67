// kelvideoscale in real streams: GstHarness around the element, and one
// parsed pipeline in the form the H.264 stage writes it.
#include "RunLaunch.h"
#include "ScalerTestSupport.h"
#include "gstkelvideoscale.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <utility>

namespace {

using kel::test::makeScalerHarness;
using kel::test::scaleOnePicture;
using zolv::kel::cGstPtr;

// Gives fixed caps with size, format and frame rate, so that makePicture can work out the buffer
// size from them.
std::string rawCaps(const char* format, int width, int height)
{
    return std::string("video/x-raw,format=") + format + ",width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=30/1";
}

// One picture through a new element. The properties are written as in a launch line, and an empty
// string leaves both limits at 0, so nothing is scaled.
struct StreamCase {
    const char* properties;
    const char* format;
    int width, height;
    int outWidth, outHeight;
};

// Lets GoogleTest name a failing case by its input rather than by the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const StreamCase& c)
{
    return out << c.format << " " << c.width << "x" << c.height << " [" << c.properties << "]";
}

class KelVideoScaleStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(KelVideoScaleStream, PassesWithinBoundsUntouchedAndShrinksLarger)
{
    const StreamCase& c = GetParam();
    auto harness = makeScalerHarness(c.properties);
    ASSERT_TRUE(harness);

    const auto out = scaleOnePicture(harness.get(), rawCaps(c.format, c.width, c.height));
    EXPECT_EQ(out.width, c.outWidth);
    EXPECT_EQ(out.height, c.outHeight);
    EXPECT_EQ(out.format, c.format);
    // Ties the bytes to the size: a picture that keeps its size must come out byte for byte the
    // same, and one that shrinks must not. For 320x4000 with only max-width=640, the height is
    // unlimited, so it counts as within bounds.
    const bool withinBounds = c.outWidth == c.width && c.outHeight == c.height;
    EXPECT_EQ(out.identical, withinBounds);
}

// The stronger reduction sets the size. 1920x1200 needs no cut in width but 1080/1200 = 0.9 in
// height, hence 1728x1080. 4096x2160 is bound by its width: 2160 * 1920/4096 = 1012.5, rounded to
// 1013. The v210 and UYVY rows check that packed formats follow the same rule.
INSTANTIATE_TEST_SUITE_P(
    SizeRule, KelVideoScaleStream,
    ::testing::Values(
        StreamCase{"max-width=1920 max-height=1080", "I420", 1280, 720, 1280, 720},
        StreamCase{"max-width=1920 max-height=1080", "I420", 1920, 1080, 1920, 1080},
        StreamCase{"max-width=1920 max-height=1080", "I420", 3840, 2160, 1920, 1080},
        StreamCase{"max-width=1920 max-height=1080", "I420", 1920, 1200, 1728, 1080},
        StreamCase{"max-width=1920 max-height=1080", "I420", 4096, 2160, 1920, 1013},
        StreamCase{"max-width=1920 max-height=1080", "I420", 1921, 1081, 1919, 1080},
        StreamCase{"max-width=3840 max-height=2160", "v210", 3840, 2400, 3456, 2160},
        StreamCase{"max-width=3840 max-height=2160", "v210", 1920, 1080, 1920, 1080},
        StreamCase{"max-width=640", "UYVY", 720, 576, 640, 512},
        StreamCase{"max-width=640", "BGRA", 320, 4000, 320, 4000},
        StreamCase{"", "NV12", 4096, 2304, 4096, 2304}));

// The caps that leave the element are the incoming ones with the bounded size.
TEST(KelVideoScale, KeepsEveryOtherCapsField)
{
    auto harness = makeScalerHarness("max-width=1920 max-height=1080");
    ASSERT_TRUE(harness);
    scaleOnePicture(harness.get(),
                    "video/x-raw,format=I420,width=3840,height=2160,framerate=25/1,"
                    "pixel-aspect-ratio=1/1,interlace-mode=progressive,colorimetry=bt709");
    // The harness's sink pad sits directly behind the element, so its current caps are the ones
    // the element sent out.
    cGstPtr<GstCaps> outCaps(gst_pad_get_current_caps(harness->sinkpad));
    ASSERT_TRUE(outCaps);
    cGstPtr<GstCaps> expected(gst_caps_from_string(
        "video/x-raw,format=I420,width=1920,height=1080,framerate=25/1,"
        "pixel-aspect-ratio=1/1,interlace-mode=progressive,colorimetry=bt709"));
    EXPECT_TRUE(gst_caps_is_equal(outCaps.get(), expected.get()))
        << gst_caps_to_string(outCaps.get());
}

// New caps mid-stream: every CAPS event decides the size afresh.
TEST(KelVideoScale, RenegotiatesWhenCapsChangeMidStream)
{
    auto harness = makeScalerHarness("max-width=1920 max-height=1080");
    ASSERT_TRUE(harness);
    struct Step {
        int width, height, outWidth, outHeight;
    };
    // The same element is used throughout, so a size from an earlier step must not stick: 640x480
    // follows a step that was bounded to 1920x1013 and still has to leave unscaled.
    for (const Step step : {Step{1280, 720, 1280, 720}, Step{3840, 2160, 1920, 1080},
                            Step{1920, 1080, 1920, 1080}, Step{4096, 2160, 1920, 1013},
                            Step{640, 480, 640, 480}}) {
        const auto out = scaleOnePicture(harness.get(), rawCaps("I420", step.width, step.height));
        EXPECT_EQ(out.width, step.outWidth) << step.width << "x" << step.height;
        EXPECT_EQ(out.height, step.outHeight) << step.width << "x" << step.height;
        // Comparing widths is enough here, because both steps that shrink the picture also change
        // its width.
        EXPECT_EQ(out.identical, step.width == step.outWidth);
    }
}

// Limits changed while running take effect only with the next CAPS event,
// also when that event repeats the caps already in force.
TEST(KelVideoScale, PropertyChangeWaitsForNextCapsEvent)
{
    // Without properties neither limit is set, so the first picture leaves at its full width of
    // 1920.
    auto harness = makeScalerHarness();
    ASSERT_TRUE(harness);
    const std::string caps = rawCaps("I420", 1920, 1080);
    EXPECT_EQ(scaleOnePicture(harness.get(), caps).width, 1920);

    g_object_set(harness->element, "max-width", 1280, nullptr);
    // Pushes a buffer straight into the harness, without the CAPS event that scaleOnePicture would
    // send first. The new limit must therefore not show yet. The push takes over the buffer, hence
    // the release().
    gst_harness_push(harness.get(), kel::test::makePicture(
                                        cGstPtr<GstCaps>(gst_caps_from_string(caps.c_str())).get(), 1)
                                        .release());
    cGstPtr<GstBuffer> unchanged(gst_harness_pull(harness.get()));
    ASSERT_TRUE(unchanged);
    cGstPtr<GstCaps> current(gst_pad_get_current_caps(harness->sinkpad));
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, current.get()));
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 1920);

    // Sends the same caps again, and now the limit applies: 1080 * 1280/1920 = 720.
    const auto out = scaleOnePicture(harness.get(), caps);
    EXPECT_EQ(out.width, 1280);
    EXPECT_EQ(out.height, 720);
}

// Thread count and method reach the inner videoscale at each CAPS event and
// not before; a repeated, unchanged CAPS event still rewrites them.
TEST(KelVideoScale, CopiesThreadsAndMethodIntoScalerAtCapsEvent)
{
    auto harness = makeScalerHarness("n-threads=3 method=lanczos");
    ASSERT_TRUE(harness);
    auto scaler = kel::test::innerElement(harness->element, "videoscale");
    auto filter = kel::test::innerElement(harness->element, "capsfilter");
    ASSERT_TRUE(scaler);
    ASSERT_TRUE(filter);

    // Reads the settings back from the inner videoscale, since the bin's own properties cannot be
    // read. The starting values 0, -1 and TRUE differ from every expected result, so a property
    // that was not filled in would be noticed.
    auto scalerSettings = [&] {
        guint threads = 0;
        gint method = -1;
        gboolean borders = TRUE;
        g_object_get(scaler.get(), "n-threads", &threads, "method", &method, "add-borders",
                     &borders, nullptr);
        return std::tuple{threads, method, borders};
    };
    // The bin already holds 3 threads and lanczos at this point, but no CAPS event has come by, so
    // the inner element must not know of them.
    EXPECT_EQ(scalerSettings(), std::make_tuple(1u, 1, FALSE)) << "videoscale's own defaults";

    const std::string caps = rawCaps("I420", 640, 360);
    scaleOnePicture(harness.get(), caps);
    EXPECT_EQ(scalerSettings(), std::make_tuple(3u, 3, FALSE));

    g_object_set(harness->element, "n-threads", 2u, "method", 0, nullptr);
    // Still the old pair: setting a property on the bin only stores it until the next CAPS event.
    EXPECT_EQ(scalerSettings(), std::make_tuple(3u, 3, FALSE));
    scaleOnePicture(harness.get(), caps);
    EXPECT_EQ(scalerSettings(), std::make_tuple(2u, 0, FALSE));

    // With 640x360 coming in, a height of 180 halves both sides to 320x180.
    g_object_set(harness->element, "max-height", 180, nullptr);
    EXPECT_EQ(scaleOnePicture(harness.get(), caps).width, 320);
    GstCaps* rawFilterCaps = nullptr;
    g_object_get(filter.get(), "caps", &rawFilterCaps, nullptr);
    // Reading the caps property returns a reference of its own, which the smart pointer releases.
    cGstPtr<GstCaps> filterCaps(rawFilterCaps);
    cGstPtr<GstCaps> expected(gst_caps_from_string(rawCaps("I420", 320, 180).c_str()));
    EXPECT_TRUE(gst_caps_is_equal(filterCaps.get(), expected.get()));
}

// Caps that are no video info leave filter and scaler as they were; the event
// still goes on (and is refused further in, as videoscale would).
TEST(KelVideoScale, IgnoresCapsThatAreNoVideoInfo)
{
    // No harness here: the sink pad's event function is called by hand, so the test can hand it
    // caps that a normal stream would hardly carry that far.
    cGstPtr<GstElement> element(gst_element_factory_make("kelvideoscale", nullptr));
    ASSERT_TRUE(element);
    gst_object_ref_sink(element.get());
    g_object_set(element.get(), "max-width", 1280, "n-threads", 2u, nullptr);
    cGstPtr<GstPad> sink(gst_element_get_static_pad(element.get(), "sink"));
    GstPadEventFunction handler = GST_PAD_EVENTFUNC(sink.get());
    ASSERT_NE(handler, nullptr);

    auto sendCaps = [&](const char* text) {
        // The handler takes ownership of the event, and the event holds its own reference to the
        // caps, so the temporary may go away at the end of the statement.
        handler(sink.get(), GST_OBJECT(element.get()),
                gst_event_new_caps(cGstPtr<GstCaps>(gst_caps_from_string(text)).get()));
    };
    // Valid caps first, to give filter and scaler a known state: 1280x720 and 2 threads.
    sendCaps("video/x-raw,format=I420,width=1920,height=1080,framerate=30/1");

    // Both properties change before the bad caps arrive, which lack width and height. If the
    // handler used them regardless, 5 threads or a width of 640 would turn up below.
    g_object_set(element.get(), "max-width", 640, "n-threads", 5u, nullptr);
    sendCaps("video/x-raw,format=I420,framerate=30/1");

    auto scaler = kel::test::innerElement(element.get(), "videoscale");
    auto filter = kel::test::innerElement(element.get(), "capsfilter");
    guint threads = 0;
    GstCaps* rawFilterCaps = nullptr;
    g_object_get(scaler.get(), "n-threads", &threads, nullptr);
    g_object_get(filter.get(), "caps", &rawFilterCaps, nullptr);
    cGstPtr<GstCaps> filterCaps(rawFilterCaps);
    EXPECT_EQ(threads, 2u);
    cGstPtr<GstCaps> expected(
        gst_caps_from_string("video/x-raw,format=I420,width=1280,height=720,framerate=30/1"));
    EXPECT_TRUE(gst_caps_is_equal(filterCaps.get(), expected.get()))
        << gst_caps_to_string(filterCaps.get());
}

// When downstream cannot take the bounded size, negotiation fails the usual way.
TEST(KelVideoScale, FailsNegotiationWhenDownstreamRefusesBoundedSize)
{
    auto harness = makeScalerHarness("max-width=1920 max-height=1080");
    ASSERT_TRUE(harness);
    // Downstream takes nothing but 1280x720, while the bounded size is 1920x1080. The inner
    // videoscale could produce the smaller picture, but the filter behind it pins the size, so no
    // common caps are left.
    gst_harness_set_sink_caps_str(harness.get(), "video/x-raw,width=1280,height=720");
    const std::string caps = rawCaps("I420", 3840, 2160);
    gst_harness_set_src_caps_str(harness.get(), caps.c_str());
    auto picture = kel::test::makePicture(cGstPtr<GstCaps>(gst_caps_from_string(caps.c_str())).get(), 3);
    EXPECT_EQ(gst_harness_push(harness.get(), picture.release()), GST_FLOW_NOT_NEGOTIATED);
}

// The form the H.264 stage writes, from a v210 test source into an appsink.
TEST(KelVideoScale, BoundsV210InParsedPipeline)
{
    // 3840x2400 fits the width but exceeds the height, so both sides shrink by 2160/2400 = 0.9, to
    // 3456x2160. sync=false keeps the sink from waiting for the clock.
    auto parsed = kel::test::parseLaunch(
        "videotestsrc num-buffers=2 ! video/x-raw,format=v210,width=3840,height=2400,"
        "framerate=30/1 ! kelvideoscale n-threads=4 max-width=3840 max-height=2160 ! "
        "appsink name=out sync=false");
    ASSERT_TRUE(parsed.pipeline) << parsed.error;
    const cGstPtr<GstElement> pipeline = std::move(parsed.pipeline);
    cGstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
    // The change is asynchronous because the sink first needs a buffer to preroll; the pull below
    // does the waiting.
    ASSERT_EQ(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING),
              GST_STATE_CHANGE_ASYNC);

    // Gives null on timeout or at the end of the stream, so a stalled pipeline fails the test
    // after 30 seconds instead of hanging it.
    cGstPtr<GstSample> sample(
        gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 30 * GST_SECOND));
    ASSERT_TRUE(sample);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())));
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_v210);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 3456);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 2160);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 30);
    EXPECT_EQ(gst_buffer_get_size(gst_sample_get_buffer(sample.get())), info.size);
    // A pipeline must be back in the NULL state before its last reference goes, so that its
    // streaming threads have stopped.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

} // namespace

namespace {

// Weak reference callback, run once when the watched caps are freed. The counter it points to has
// to outlive those caps.
void countFinalized(gpointer counter, GstMiniObject*)
{
    ++*static_cast<int*>(counter);
}

} // namespace

// Every caps the bin writes into its filter is released with the element: a
// reference kept per CAPS event is far below the leak check's one-frame margin.
TEST(KelVideoScale, CapsWrittenAtEveryCapsEventAreReleased)
{
    // Both counters live outside the inner block, because the harness and its element are torn
    // down at the end of that block and the callbacks still write to finalized then.
    int watched = 0;
    int finalized = 0;
    {
        auto harness = makeScalerHarness("max-width=1920 max-height=1080");
        ASSERT_TRUE(harness);
        for (const auto& [width, height] : {std::pair{1280, 720}, {3840, 2160}, {640, 480}, {3840, 2160}}) {
            scaleOnePicture(harness.get(), rawCaps("I420", width, height));
            const auto filter = kel::test::innerElement(harness->element, "capsfilter");
            ASSERT_TRUE(filter);
            GstCaps* written = nullptr;
            g_object_get(filter.get(), "caps", &written, nullptr);
            ASSERT_TRUE(written);
            // A weak reference does not keep the caps alive. Once the reference from g_object_get
            // is dropped below, only the element and its stream can still hold them.
            gst_mini_object_weak_ref(GST_MINI_OBJECT_CAST(written), countFinalized, &finalized);
            ++watched;
            gst_caps_unref(written);
        }
    }
    // Checked only after the harness is gone. One CAPS event that kept a reference would leave
    // finalized at 3 against 4 watched.
    EXPECT_EQ(finalized, watched);
}
