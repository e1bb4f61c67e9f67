// The most derived pipeline, as the plug-in builds it, at the edges the
// runner and the assembly define.
#include "AppFeeding.h"
#include "AssemblyPipeline.h"

#include "Capture/cCaptureVideoDeviceSrc.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <memory>

namespace zolv::kel::test {
namespace {

using ::kel::test::waitUntil;

// start() hands the work to the pipeline thread and returns true, so a device that cannot be
// opened shows up later as status, code and condition name, not as a false return.
TEST(PipelineChain, DeviceThatCannotOpenFailsTheStartOnThePipelineThread)
{
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    pipeline.setVideoCaptureSrc(std::make_shared<cCaptureVideoDeviceSrc>("/dev/video-kel-missing"));
    pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    pipeline.setStreamingCfg(cStreamingCfgFactory().create("fake://"));
    ASSERT_TRUE(pipeline.build());

    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(pipeline.start()); // the failure comes later, on the thread
    // Status 2 alone is not enough: the thread may still be printing when it is set. Waiting for
    // the thread to end as well keeps both messages inside the captured output.
    const bool ended = waitUntil([&] { return !pipeline.isRunning() && pipeline.getStatus() == 2; });
    // Taken before the assertion on the next line, because a fatal assertion returns at once and
    // would leave stdout captured for the tests that follow.
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended);
    // Once for the failed state change, once more for the error it left.
    EXPECT_EQ(output, "An error occurred!An error occurred!");
    EXPECT_EQ(pipeline.getStatusName(), "Error");
    EXPECT_EQ(pipeline.getStatusCode(), cPipeline::codeStartFailed);
    EXPECT_EQ(pipeline.getStreamingConditionName(), "error");
    EXPECT_TRUE(pipeline.stop());
}

// A launch text the parser refuses makes build() itself fail, on the caller's thread. The code is
// then the parse failure, there is no application source to push into, and the condition stays
// "not-started" instead of "error", since nothing was ever started.
TEST(PipelineChain, PlugInStagesTowardsAnUnparseableOutputGiveCode2)
{
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    pipeline.setVideoCaptureSrc(v210Source(1920, 1080));
    pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    pipeline.setAudioCaptureSrc(s32Source());
    pipeline.setAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
    pipeline.setStreamingCfg(std::make_shared<cMissingElementOutput>());
    EXPECT_FALSE(pipeline.build());
    EXPECT_EQ(pipeline.getStatusCode(), cCaptureAndStreamingPipelineBase::codeParseFailed);
    EXPECT_EQ(pipeline.getVideoAppSrc(), nullptr);
    EXPECT_EQ(pipeline.getStreamingConditionName(), "not-started");
}

// Two rounds, so that the second one also shows that the first left nothing behind that stops a
// new pipeline from being built and fed.
TEST(PipelineChain, DestroyedWhileItsKeepaliveRuns)
{
    for (int i = 0; i < 2; ++i) {
        auto pipeline = std::make_unique<cAutoAppCaptureAndAppStreamingPipeline>();
        pipeline->setVideoCaptureSrc(v210Source(320, 240));
        pipeline->setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
        pipeline->setAudioCaptureSrc(s32Source());
        pipeline->setAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
        pipeline->setStreamingCfg(cStreamingCfgFactory().create("fake://"));
        ASSERT_TRUE(pipeline->build());
        ASSERT_TRUE(pipeline->start());
        // 40 frames with 33 ms between them take about 1.32 s, which is past the keepalive due one
        // second after PLAYING.
        for (int frame = 0; frame < 40; ++frame) {
            auto buffer = v210Frame(320, 240);
            // Multiplying before dividing keeps the rounding from adding up: frame 30 lands on
            // exactly 1 s, where 30 times the truncated 33,333,333 ns would fall 10 ns short.
            GST_BUFFER_PTS(buffer.get()) = frame * GST_SECOND / 30;
            GST_BUFFER_DURATION(buffer.get()) = GST_SECOND / 30;
            pushAppSrcBuffer(pipeline->getVideoAppSrc(), buffer.get());
            g_usleep(33'000); // across the first keepalive
        }
        pipeline.reset(); // no stop: the destructors stop the thread first
    }
}

} // namespace
} // namespace zolv::kel::test
