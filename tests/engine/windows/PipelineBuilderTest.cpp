/*
 * Checks the pipeline builders by building pipelines and reading back their status code, codec,
 * protocol and audio or video flags; no test here starts one. The snapshot builder is driven
 * through a subclass that overrides its two stage hooks and keeps each resulting stage, since the
 * tests need the stages themselves and not just the finished pipeline. A build calls the hooks,
 * the hooks append to the vectors, and the test then compares the entries by type or by pointer.
 */
#include "Pipeline/cPipelineBuilder.h"
#include "Pipeline/cWindowCaptureAndSnapshotPipelineBuilder.h"

#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "LiveTestSources.h"
#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"
#include "Streaming/cStreamingCfgFactory.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zolv::kel;

namespace {

// The snapshot builder, recording the stages it ends up with.
class cRecordingSnapshotBuilder : public cWindowCaptureAndSnapshotPipelineBuilder
{
public:
    using cWindowCaptureAndSnapshotPipelineBuilder::cWindowCaptureAndSnapshotPipelineBuilder;
    // The argument is both input and output: it may arrive holding the caller's stage or empty.
    // The base call therefore runs first, because recording before it would store null in a
    // default build. Its result is returned unchanged, so recording does not alter the build.
    bool makeVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc>& source) override
    {
        const bool made = cWindowCaptureAndSnapshotPipelineBuilder::makeVideoCaptureSrc(source);
        sources.push_back(source);
        return made;
    }
    bool makeVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg>& encoding) override
    {
        const bool made = cWindowCaptureAndSnapshotPipelineBuilder::makeVideoEncodingCfg(encoding);
        encodings.push_back(encoding);
        return made;
    }
    // Holding shared pointers keeps the stages of an earlier build alive. Comparing pointers
    // across two builds relies on this, as a freed stage's address could be reused.
    std::vector<std::shared_ptr<cCaptureVideoSrc>> sources;
    std::vector<std::shared_ptr<cEncodingVideoCfg>> encodings;
};

TEST(cPipelineBuilder, FillsInNothingSoItsDefaultPipelineFailsToBuild)
{
    const auto pipeline = cPipelineBuilder().buildDefault();
    ASSERT_TRUE(pipeline);
    // A failed build still returns a pipeline object. The failure shows in the code, 2 instead of
    // 0, while the status name stays at its initial text.
    EXPECT_EQ(pipeline->getStatusCode(), 2);
    EXPECT_FALSE(pipeline->hasVideo());
    EXPECT_FALSE(pipeline->hasAudio());
    EXPECT_EQ(pipeline->getStatusName(), "Not started");
}

TEST(cWindowCaptureAndSnapshotPipelineBuilder, MakesAWindowJpegAndApplicationSinkPipelineWithoutAudio)
{
    cRecordingSnapshotBuilder builder(4242, 2);
    const auto pipeline = builder.buildDefault();
    ASSERT_TRUE(pipeline);
    EXPECT_EQ(pipeline->getStatusCode(), 0);
    EXPECT_EQ(pipeline->getStreamingProtocol(), "app");
    EXPECT_EQ(pipeline->getVideoCodecName(), "jpeg");
    EXPECT_TRUE(pipeline->hasVideo());
    EXPECT_FALSE(pipeline->hasAudio());
    ASSERT_EQ(builder.sources.size(), 1u);
    const auto window = std::dynamic_pointer_cast<cCaptureVideoWindowCaptureWinSrc>(builder.sources.front());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->getWindowHandle(), 4242);
    EXPECT_EQ(window->getCaptureApi(), 2); // the option is the capture interface
    EXPECT_FALSE(window->getShowCursor());
    // The application sink wants no output queue behind the capture.
    EXPECT_EQ(window->build().find("video-capture-queue-out"), std::string::npos);
}

TEST(cWindowCaptureAndSnapshotPipelineBuilder, KeepsAStageTheCallerGave)
{
    cRecordingSnapshotBuilder builder(4242, 0);
    const auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
    // The encoding hook runs even for a stage that was passed in, hence one recorded entry, and it
    // must leave that pointer alone. The null source is still filled with a window capture.
    const auto pipeline = builder.build(nullptr, h264, nullptr, nullptr, nullptr);
    ASSERT_EQ(builder.encodings.size(), 1u);
    EXPECT_EQ(builder.encodings.front(), h264);
    EXPECT_EQ(pipeline->getVideoCodecName(), "h264");
    EXPECT_EQ(pipeline->getStreamingProtocol(), "app");
    ASSERT_EQ(builder.sources.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<cCaptureVideoWindowCaptureWinSrc>(builder.sources.front()));
}

TEST(cWindowCaptureAndSnapshotPipelineBuilder, EachDefaultBuildHasStagesOfItsOwn)
{
    cRecordingSnapshotBuilder builder(4242, 0);
    const auto first = builder.buildDefault();
    const auto second = builder.buildDefault();
    EXPECT_NE(first, second);
    ASSERT_EQ(builder.sources.size(), 2u);
    EXPECT_NE(builder.sources[0], builder.sources[1]);
    EXPECT_NE(builder.encodings[0], builder.encodings[1]);
}

TEST(cWindowCaptureAndStreamingPipelineBuilder, AddsTheWindowAndH264ToTheGivenAudioAndOutput)
{
    cWindowCaptureAndStreamingPipelineBuilder builder(4242, 1);
    // The caller supplies audio, its encoding and the output; the window source and H.264 come
    // from the builder. The unknown scheme yields the "fake" protocol, so no real destination is
    // needed.
    const auto pipeline = builder.buildWithAudio(std::make_shared<kel::test::LiveTestAudioSrc>(),
        std::make_shared<cEncodingAudioAacCfg>(), cStreamingCfgFactory().create("nowhere://"));
    EXPECT_TRUE(pipeline->hasVideo());
    EXPECT_TRUE(pipeline->hasAudio());
    EXPECT_EQ(pipeline->getVideoCodecName(), "h264");
    EXPECT_EQ(pipeline->getStreamingProtocol(), "fake");
    EXPECT_EQ(pipeline->getStatusCode(), 0);
}

} // namespace
