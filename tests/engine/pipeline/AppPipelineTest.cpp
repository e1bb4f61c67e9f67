/*
 * Checks how the application-fed pipeline turns the sources it is given into appsrc elements:
 * their caps, time stamping, callbacks and lifetime. Tests hand the stages over, build, then
 * inspect the element behind getVideoAppSrc or getAudioAppSrc; those that need data flow also
 * start the pipeline. The handles are read after build, since build is what creates the elements.
 * Callbacks and buffer releases may come from other threads, so they are counted in static atomics
 * and polled with waitUntil.
 */
#include "AppFeeding.h"

#include "Capture/cCaptureVideoDeviceSrc.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Encoding/cEncodingVideoRawCfg.h"
#include "Pipeline/cAppCaptureAndStreamingPipeline.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zolv::kel::test {
namespace {

using ::kel::test::waitUntil;

cGstPtr<GstCaps> capsOf(GstElement* element)
{
    // g_object_get hands back a reference of its own, which the returned pointer takes over; an
    // element without caps gives an empty pointer.
    GstCaps* caps = nullptr;
    g_object_get(element, "caps", &caps, nullptr);
    return cGstPtr<GstCaps>(caps);
}

bool doTimestampOf(GstElement* element)
{
    // Has to be a gboolean: g_object_get writes an int-sized value through the pointer, more than
    // a C++ bool can hold.
    gboolean on = FALSE;
    g_object_get(element, "do-timestamp", &on, nullptr);
    return on;
}

TEST(cAppCaptureAndStreamingPipeline, VideoOnlySetsUpTheVideoElementWithTheSourceCaps)
{
    auto video = v210Source(1920, 1080);
    cAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, video, nullptr);
    ASSERT_TRUE(pipeline.build());
    ASSERT_NE(pipeline.getVideoAppSrc(), nullptr);
    EXPECT_EQ(pipeline.getAudioAppSrc(), nullptr);

    auto caps = capsOf(pipeline.getVideoAppSrc());
    ASSERT_TRUE(caps);
    EXPECT_TRUE(gst_caps_is_equal(caps.get(), video->getCaps().get())) << cGstPtr<gchar>(gst_caps_to_string(caps.get())).get();
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    EXPECT_STREQ(gst_structure_get_string(s, "format"), "v210");
    // v210Source passes 1, 5, 3, 2; the caps text lists range, matrix, transfer and primaries, so
    // the same numbers appear in reverse.
    EXPECT_STREQ(gst_structure_get_string(s, "colorimetry"), "2:3:5:1");
    EXPECT_FALSE(doTimestampOf(pipeline.getVideoAppSrc()));
}

TEST(cAppCaptureAndStreamingPipeline, AudioCapsAndTimestampingFollowTheSource)
{
    // Two channels have an implied layout and need no mask, more than two do: 2 > 2 expects no
    // field, 6 > 2 expects one.
    for (unsigned channels : {2u, 6u}) {
        auto audio = s32Source(channels);
        audio->setAutoTimestamp(true);
        cAppCaptureAndStreamingPipeline pipeline;
        handOver(pipeline, nullptr, audio);
        ASSERT_TRUE(pipeline.build());
        ASSERT_NE(pipeline.getAudioAppSrc(), nullptr);
        EXPECT_EQ(pipeline.getVideoAppSrc(), nullptr);
        auto caps = capsOf(pipeline.getAudioAppSrc());
        EXPECT_EQ(gst_structure_has_field(gst_caps_get_structure(caps.get(), 0), "channel-mask"), channels > 2);
        EXPECT_TRUE(doTimestampOf(pipeline.getAudioAppSrc()));
    }
}

TEST(cAppCaptureAndStreamingPipeline, RebuildReplacesTheHandles)
{
    cAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, v210Source(640, 360), s32Source());
    ASSERT_TRUE(pipeline.build());
    GstElement* firstVideo = pipeline.getVideoAppSrc();
    auto keep = gstRef(firstVideo); // keeps the address from being reused
    ASSERT_TRUE(pipeline.build());
    EXPECT_NE(pipeline.getVideoAppSrc(), firstVideo);
    EXPECT_NE(pipeline.getVideoAppSrc(), nullptr);
    EXPECT_NE(pipeline.getAudioAppSrc(), nullptr);
    // Only our reference and the old pipeline's are gone: the old element
    // lives on ours alone.
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(keep.get()), 1);
}

TEST(cAppCaptureAndStreamingPipeline, ConnectsTheSourcesHandlers)
{
    // Static so that the captureless lambda, which must convert to a plain function pointer, can
    // reach it; reset because it survives a repeated run.
    static std::atomic<int> needData{0};
    needData = 0;
    auto video = v210Source(320, 240);
    video->setNeedDataCallback([](GstElement*, guint, gpointer) { ++needData; }, nullptr);
    cAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, video, nullptr);
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    EXPECT_TRUE(waitUntil([] { return needData > 0; }));
    EXPECT_TRUE(pipeline.stop());
}

TEST(cAppCaptureAndStreamingPipeline, CaptureDeviceSourceIsNotSetUp)
{
    cAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, std::make_shared<cCaptureVideoDeviceSrc>("/dev/video-kel-none"), nullptr);
    // The result is left unchecked: the handle must stay null whether or not this description
    // builds.
    pipeline.build();
    EXPECT_EQ(pipeline.getVideoAppSrc(), nullptr);
}

TEST(cAppCaptureAndStreamingPipeline, PushedFramesAreReleasedAfterTheStop)
{
    static std::atomic<int> alive{0};
    alive = 0;
    cAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, v210Source(320, 240), nullptr);
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    for (int i = 0; i < 30; ++i) {
        auto frame = v210Frame(320, 240);
        ++alive;
        gst_mini_object_weak_ref(GST_MINI_OBJECT(frame.get()), [](gpointer, GstMiniObject*) { --alive; }, nullptr);
        GST_BUFFER_PTS(frame.get()) = i * GST_SECOND / 30;
        GST_BUFFER_DURATION(frame.get()) = GST_SECOND / 30;
        // The loop keeps ownership of the frame and drops its reference at the end of each turn,
        // so a buffer alive after that is held by the pipeline.
        EXPECT_EQ(pushAppSrcBuffer(pipeline.getVideoAppSrc(), frame.get()), GST_FLOW_OK);
    }
    EXPECT_TRUE(pipeline.stop());
    EXPECT_TRUE(waitUntil([] { return alive == 0; })) << alive << " frames still alive";
}

TEST(cAppCaptureAndStreamingPipeline, DestroyedWhileRunningWithoutStop)
{
    // Repeated because a teardown race need not show the first time.
    for (int i = 0; i < 5; ++i) {
        cAppCaptureAndStreamingPipeline pipeline;
        handOver(pipeline, v210Source(320, 240), s32Source());
        ASSERT_TRUE(pipeline.build());
        ASSERT_TRUE(pipeline.start());
        EXPECT_EQ(pushAppSrcBuffer(pipeline.getVideoAppSrc(), v210Frame(320, 240).get()), GST_FLOW_OK);
    }
}

} // namespace
} // namespace zolv::kel::test
