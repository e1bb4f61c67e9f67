/*
 * Checks how a capture-and-streaming pipeline judges its own stream, from drift, queue levels,
 * frame rate and output bit rate up to the overall condition. The early tests only create a
 * pipeline and set cached values or switches, one test builds it and changes the bounds of its
 * queues, and the last one runs it live. Statistics must be on before queue and frame rate checks
 * can raise an alert; setting an output with queues turns them on, or a test does so by hand.
 */
#include "Metrics/cCaptureAndStreamingPipeline.h"

#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Streaming/cStreamingAppCfg.h"
#include "Streaming/cStreamingCfgFactory.h"

#include "LiveTestSources.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zolv::kel;
using kel::test::LiveTestAudioSrc;
using kel::test::LiveTestVideoSrc;
using kel::test::waitUntil;

namespace {

// Makes protected state and the condition check reachable, so that limits can be tested without
// waiting for a stream to reach them.
class TestPipeline : public cCaptureAndStreamingPipeline {
public:
    using cCaptureAndStreamingPipeline::avDrift;
    using cCaptureAndStreamingPipeline::checkStreamingConditions;
    using cCaptureAndStreamingPipeline::elementRef;
    using cCaptureAndStreamingPipeline::statsEnabled;
    using cCaptureAndStreamingPipeline::streamingMetric;
    using cCaptureAndStreamingPipeline::videoEncodingIdentityMetric;
};

std::shared_ptr<cEncodingVideoH264Cfg> smallH264()
{
    auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
    h264->setResolution(320, 240);
    h264->setBitrate(500);
    return h264;
}

TEST(StreamingCondition, FreshPipelineIsNotStartedWithoutStatistics)
{
    TestPipeline p;
    EXPECT_EQ(p.getStreamingCondition(), 0);
    EXPECT_EQ(p.getStreamingConditionName(), "not-started");
    // The 99 shows that the getter overwrites its argument even when it returns false: with 0
    // while statistics are off, and with -1 once they are on but nothing is measured.
    int64_t kbps = 99;
    EXPECT_FALSE(p.getOutputBitrateKbps(kbps));
    EXPECT_EQ(kbps, 0);
    EXPECT_FALSE(p.isFramerateUnderrun());
    EXPECT_FALSE(p.isBufferQueueOverflowing());
}

TEST(StreamingCondition, AnOutputWithQueuesTurnsStatisticsOnTheAppSinkDoesNot)
{
    TestPipeline withQueues;
    withQueues.setStreamingCfg(cStreamingCfgFactory().create("srt://127.0.0.1:9?streamid=x"));
    EXPECT_TRUE(withQueues.statsEnabled);
    int64_t kbps = 99;
    EXPECT_FALSE(withQueues.getOutputBitrateKbps(kbps));
    EXPECT_EQ(kbps, -1); // not playing

    TestPipeline appSink;
    appSink.setStreamingCfg(std::make_shared<cStreamingAppCfg>());
    EXPECT_FALSE(appSink.statsEnabled);
}

TEST(StreamingCondition, DriftLimitIsStrict)
{
    TestPipeline p;
    // Nanoseconds: exactly 200 ms in either direction is still in step, and one nanosecond more is
    // drifting.
    for (int64_t drift : {200000000LL, -200000000LL}) {
        p.avDrift = drift;
        EXPECT_FALSE(p.isAudioVideoDrifting()) << drift;
    }
    for (int64_t drift : {200000001LL, -200000001LL}) {
        p.avDrift = drift;
        EXPECT_TRUE(p.isAudioVideoDrifting()) << drift;
    }
}

TEST(StreamingCondition, UnboundQueuesCountAsFullOnceStatisticsAreOn)
{
    TestPipeline p;
    p.setVideoCaptureSrc(std::make_shared<LiveTestVideoSrc>());
    p.setVideoEncodingCfg(smallH264());
    // The switch alone makes the difference: with statistics off, the same unbound queues raise no
    // alert.
    p.statsEnabled = true;
    // Level 0 of maximum 0: full.
    EXPECT_TRUE(p.isVideoEncoderTooSlow());
    EXPECT_TRUE(p.isBufferQueueOverflowing());
    EXPECT_TRUE(p.isNetworkTooSlow());
    // The encoder's identity measured nothing yet: below 30 - 3.
    EXPECT_TRUE(p.isFramerateUnderrun());
}

// Live test sources, small H.264 and AAC towards the given output.
void handOverLiveStages(TestPipeline& p, const std::string& url)
{
    p.setVideoCaptureSrc(std::make_shared<LiveTestVideoSrc>());
    p.setVideoEncodingCfg(smallH264());
    p.setAudioCaptureSrc(std::make_shared<LiveTestAudioSrc>());
    p.setAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
    p.setStreamingCfg(cStreamingCfgFactory().create(url));
}

// Sets a queue's bound in the built pipeline; a bound of 0 is reached at once.
void setQueueBound(TestPipeline& p, const char* name, guint buffers)
{
    // The lookup returns a reference that the caller owns, so the smart pointer has to release it.
    const cGstPtr<GstElement> queue(gst_bin_get_by_name(GST_BIN(p.elementRef().get()), name));
    // A fatal failure leaves only this helper; the calling test goes on.
    ASSERT_TRUE(queue) << name;
    g_object_set(queue.get(), "max-size-buffers", buffers, nullptr);
}

// With audio, the network is too slow only when both encoding queues are
// full; a full video queue alone is the other alerts' business.
TEST(StreamingCondition, NetworkTooSlowWithAudioNeedsBothEncodingQueuesFull)
{
    TestPipeline p;
    handOverLiveStages(p, "srt://127.0.0.1:9?streamid=x");
    ASSERT_TRUE(p.build());
    struct Case {
        guint videoBound, audioBound;
        bool tooSlow;
    };
    // Nothing flows in the unstarted pipeline, so the levels stay at 0: a bound of 3 is not
    // reached, a bound of 0 is. Each row sets both bounds, so none depends on the row before.
    for (const Case c : {Case{3, 3, false}, Case{0, 3, false}, Case{3, 0, false}, Case{0, 0, true}}) {
        setQueueBound(p, "video-encoding-queue-out", c.videoBound);
        setQueueBound(p, "audio-encoding-queue-out", c.audioBound);
        // Has to run after both bounds are set and before the answers are read, so that the alert
        // text belongs to this row.
        p.checkStreamingConditions();
        EXPECT_EQ(p.isNetworkTooSlow(), c.tooSlow) << "video " << c.videoBound << ", audio " << c.audioBound;
        EXPECT_EQ(p.getNetworkTooSlowAlert(), c.tooSlow ? "yes" : "no");
    }
}

TEST(StreamingCondition, HealthyLiveStreamIsGood)
{
    TestPipeline p;
    handOverLiveStages(p, "fake://");
    ASSERT_TRUE(p.build());
    ASSERT_TRUE(p.start());
    // The first seconds may measure a partial second; then it settles.
    EXPECT_TRUE(waitUntil([&] { return p.getStreamingCondition() == 1; }, std::chrono::seconds(15)));
    EXPECT_EQ(p.getStreamingConditionName(), "good");
    EXPECT_FALSE(p.isAudioVideoDrifting());
    // 27 is the underrun limit, 30 - 3 frames per second.
    EXPECT_GT(p.videoEncodingIdentityMetric.getFramesPerSecond(), 27.0);
    // The discarding output has no streaming probe.
    int64_t kbps = 99;
    // The pipeline is playing here, so -1 also stands for an output whose rate is not measured.
    EXPECT_FALSE(p.getOutputBitrateKbps(kbps));
    EXPECT_EQ(kbps, -1);
    EXPECT_TRUE(p.stop());
}

} // namespace
