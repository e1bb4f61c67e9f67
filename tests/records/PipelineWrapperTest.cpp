// The plug-in's pipeline wrappers on real engine pipelines: what they hand
// the engine, their flags and time stamps, and the status strings the web API
// shows.
#include "pipelines/cErrorPipelineKel.h"
#include "pipelines/cStreamingPipelineKel.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "FreePort.h"
#include "LiveTestSources.h"
#include "System/EngineUtils.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace zolv::kel;
using kel::test::waitUntil;

namespace {

// The fixed room "room-7" differs from the "0" of a stopped stream, so tests can tell a kept
// identity from a cleared one.
KelStreamInformationWithId identity(const std::string& url, bool audio = true, int64_t windowId = 0)
{
    KelStreamInformationWithId id;
    id.roomId = "room-7";
    id.url = url;
    id.audioEnabled = audio;
    id.windowId = windowId;
    return id;
}

// Returns a new object on each call, so no two streams share an encoder configuration.
std::shared_ptr<cEncodingVideoH264Cfg> smallH264()
{
    auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
    h264->setResolution(320, 240);
    h264->setBitrate(500);
    return h264;
}

// A stream of live test sources, so it runs without being fed.
std::shared_ptr<cStreamingPipelineKel> liveStream(const std::string& url)
{
    return std::make_shared<cStreamingPipelineKel>(std::make_shared<kel::test::LiveTestVideoSrc>(), smallH264(),
                                                   std::make_shared<kel::test::LiveTestAudioSrc>(),
                                                   std::make_shared<cEncodingAudioAacCfg>(), identity(url));
}

// A video-only stream fed through the wrapper's application source with 20
// frames a second, each stamped as the next frame of a 30/1 stream: the
// engine's frame-rate underrun alert.
class SlowFeed {
public:
    // Audio is switched off in the identity and both audio stages are null, leaving the fed video
    // as the only input.
    explicit SlowFeed(const std::string& url)
    {
        auto src = std::make_shared<cCaptureVideoAppSrc>();
        src->setFormat("I420");
        src->setResolution(320, 240);
        src->setFramerate(30, 1);
        stream = std::make_shared<cStreamingPipelineKel>(src, smallH264(), nullptr, nullptr, identity(url, false));
    }
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // terminates the process, so it has to be joined before the members go.
    ~SlowFeed() { stopFeeding(); }
    bool start()
    {
        // The feeder starts only once the pipeline is built and running. If either step fails
        // there is no thread, and stopFeeding has nothing to join.
        if (!stream->build() || !stream->start())
            return false;
        feeder = std::thread([this] {
            for (uint64_t n = 0; !cancel; ++n) {
                // An I420 frame is a full-size luma plane plus two quarter-size chroma planes: 320
                // * 240 * 3 / 2 = 115200 bytes.
                cGstPtr<GstBuffer> frame(gst_buffer_new_allocate(nullptr, 320 * 240 * 3 / 2, nullptr));
                gst_buffer_memset(frame.get(), 0, 0x60, 320 * 240 * 3 / 2);
                // Multiplying before dividing keeps rounding errors from adding up: frame 1 is
                // stamped 33333333 ns and frame 30 exactly one second.
                GST_BUFFER_PTS(frame.get()) = n * GST_SECOND / 30;
                pushAppSrcBuffer(stream->getVideoAppSrc(), frame.get());
                // With at least 50 ms per frame, 30 frames take about 1.5 s of real time but cover
                // only 1 s of stream time, so the stream falls steadily behind.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        return true;
    }
    // May be called repeatedly: the test calls it first and the destructor again, when the thread
    // is no longer joinable. The join can wait for the rest of a 50 ms sleep. The cancel flag is
    // not reset, so the feed cannot be resumed.
    void stopFeeding()
    {
        cancel = true;
        if (feeder.joinable())
            feeder.join();
    }
    std::shared_ptr<cStreamingPipelineKel> stream;

private:
    // Written by the test's thread and read by the feeder, hence atomic.
    std::atomic<bool> cancel{false};
    std::thread feeder;
};

TEST(PipelineWrapper, PlaceholderIsNotStartedWithRoomZero)
{
    KelStreamInformationWithId id;
    id.roomId = "0";
    id.url = "";
    id.windowId = 0;
    // Built from an identity alone, without capture or encoding stages, so there is no application
    // source to return.
    cStreamingPipelineKel placeholder(id);
    const KelStatus s = placeholder.getStatus();
    EXPECT_EQ(s.roomId, "0");
    EXPECT_EQ(s.url, "");
    EXPECT_EQ(s.status, "not-started");
    EXPECT_EQ(s.outputBitrateKbps, 0);
    EXPECT_EQ(s.windowId, 0);
    EXPECT_FALSE(placeholder.isRunning());
    EXPECT_EQ(placeholder.getVideoAppSrc(), nullptr);
}

TEST(PipelineWrapper, StreamWithoutAudioDropsBothAudioStages)
{
    auto videoSrc = std::make_shared<cCaptureVideoAppSrc>();
    videoSrc->setFormat("I420");
    videoSrc->setResolution(320, 240);
    // Both audio stages are passed in on purpose: the false flag in the identity has to win over
    // them.
    cStreamingPipelineKel stream(videoSrc, smallH264(), std::make_shared<cCaptureAudioAppSrc>(),
                                 std::make_shared<cEncodingAudioAacCfg>(), identity("fake://", false));
    EXPECT_FALSE(stream.hasAudio());
    EXPECT_TRUE(stream.hasVideo());
    ASSERT_TRUE(stream.build());
    EXPECT_NE(stream.getVideoAppSrc(), nullptr);
    EXPECT_EQ(stream.getAudioAppSrc(), nullptr);
}

TEST(PipelineWrapper, StreamWithAudioBuildsBothApplicationSources)
{
    auto videoSrc = std::make_shared<cCaptureVideoAppSrc>();
    videoSrc->setFormat("I420");
    videoSrc->setResolution(320, 240);
    auto audioSrc = std::make_shared<cCaptureAudioAppSrc>();
    audioSrc->setRate(48000);
    cStreamingPipelineKel stream(videoSrc, smallH264(), audioSrc, std::make_shared<cEncodingAudioAacCfg>(),
                                 identity("fake://", true));
    ASSERT_TRUE(stream.build());
    EXPECT_NE(stream.getVideoAppSrc(), nullptr);
    EXPECT_NE(stream.getAudioAppSrc(), nullptr);
}

TEST(PipelineWrapper, StopClearsTimestampsAndIdentityButKeepsStartTime)
{
    auto stream = liveStream("fake://");
    ASSERT_TRUE(stream->build());
    ASSERT_TRUE(stream->start());
    EXPECT_TRUE(stream->isRunning());
    // Set after start(), because start() itself resets the two time stamps and would hide whether
    // stop() clears them.
    stream->setStartTimeMs(1234);
    stream->setLastVideoPts(40000000);
    stream->setNextAudioPts(80000000);
    EXPECT_EQ(stream->getStatusReport(), ""); // the engine prints no statistics
    ASSERT_TRUE(stream->stop());
    EXPECT_FALSE(stream->isRunning());
    EXPECT_EQ(stream->getLastVideoPts(), 0u);
    EXPECT_EQ(stream->getNextAudioPts(), 0u);
    EXPECT_EQ(stream->getStartTimeMs(), 1234u);
    const KelStreamInformationWithId info = stream->getStreamInformation();
    // Room "0" with an empty URL is the same identity that the placeholder test uses for an idle
    // wrapper.
    EXPECT_EQ(info.roomId, "0");
    EXPECT_EQ(info.url, "");
    EXPECT_TRUE(info.audioEnabled);
    const KelStatus s = stream->getStatus();
    EXPECT_EQ(s.status, "not-started");
    EXPECT_EQ(s.outputBitrateKbps, 0);
}

TEST(PipelineWrapper, StartClearsTimestampsOfAnEarlierRun)
{
    auto stream = liveStream("fake://");
    // Any non-zero values will do; they stand for what an earlier run left behind.
    stream->setLastVideoPts(5);
    stream->setNextAudioPts(6);
    ASSERT_TRUE(stream->build());
    ASSERT_TRUE(stream->start());
    EXPECT_EQ(stream->getLastVideoPts(), 0u);
    EXPECT_EQ(stream->getNextAudioPts(), 0u);
}

TEST(PipelineWrapper, DestroyingARunningWrapperStopsItsPipeline)
{
    auto stream = liveStream("fake://");
    ASSERT_TRUE(stream->build());
    ASSERT_TRUE(stream->start());
    GstElement* src = stream->getVideoAppSrc(); // null: a live test source, not an appsrc
    EXPECT_EQ(src, nullptr);
    // This was the only reference, so the destructor runs here without a stop() before it. The
    // test passes if the call returns without a crash or a hang.
    stream.reset(); // must join the pipeline thread, not leave it running
    SUCCEED();
}

// The status strings of real engine pipelines, one case per mapping.
struct StatusCase {
    const char* name;
    // A function rather than a string, so the address is made when the test runs and not while the
    // cases are being registered. Lambdas without captures convert to it.
    std::string (*url)();
    // True selects the feeder running at 20 frames a second, false the live test sources.
    bool slowFeed;
    // Used only in the failure message, to show which condition was never reached.
    const char* engineCondition; // what the engine reaches first
    const char* status;          // what the web API then shows
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class WrapperStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(WrapperStatus, MapsTheEngineConditionToTheWebApiStatus)
{
    const StatusCase c = GetParam();
    const std::string url = c.url();
    // Built in all cases but started only for the slow one. Otherwise its stream stays idle and
    // the local pointer moves on to a live stream.
    SlowFeed slow(url);
    std::shared_ptr<cStreamingPipelineKel> stream = slow.stream;
    if (c.slowFeed) {
        ASSERT_TRUE(slow.start());
    } else {
        stream = liveStream(url);
        ASSERT_TRUE(stream->build());
        ASSERT_TRUE(stream->start());
    }
    // Started but not yet judged counts as connected.
    const KelStatus first = stream->getStatus();
    // The first reading races with the engine, so it may already be the final status; the only
    // other value accepted is "connected".
    if (first.status != c.status) {
        EXPECT_EQ(first.status, "connected");
    }
    // The engine needs time to reach its verdict, so the status is polled for up to 25 seconds.
    ASSERT_TRUE(waitUntil([&] { return stream->getConnectionStatus() == c.status; }, std::chrono::seconds(25)))
        << "engine condition " << c.engineCondition << ", last " << stream->getConnectionStatus();
    const KelStatus s = stream->getStatus();
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.roomId, "room-7");
    EXPECT_EQ(s.url, url);
    // A bitrate of -1 goes with the error status; the other cases leave the bitrate unchecked
    // because it depends on timing.
    if (std::string(c.status) == "error") {
        EXPECT_EQ(s.outputBitrateKbps, -1);
    }
    EXPECT_TRUE(stream->isRunning()); // an engine error does not clear the wrapper's flag
    // The feeder is joined first so that no frame is pushed while the pipeline is being taken
    // down.
    slow.stopFeeding();
    EXPECT_TRUE(stream->stop());
}

// The good and bad cases share one URL and differ only in how they are fed. The error case points
// at a local port obtained when the test runs, where no streaming server is expected to answer.
// The last lambda makes the case name the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(
    RealPipelines, WrapperStatus,
    ::testing::Values(StatusCase{"good", [] { return std::string("fake://"); }, false, "good", "connected"},
                      StatusCase{"bad", [] { return std::string("fake://"); }, true, "bad", "warning"},
                      StatusCase{"error",
                                 [] {
                                     return "rtmp://127.0.0.1:" + std::to_string(kel::test::freeTcpPort()) +
                                            "/live/x";
                                 },
                                 false, "error", "error"}),
    [](const ::testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.name); });

TEST(ErrorPipelineWrapper, ReadsErrorUntilStoppedAndKeepsItsIdentity)
{
    // This wrapper counts as running from construction, with no build() or start(). The large
    // window id shows that the value is carried through unchanged.
    cErrorPipelineKel refused(identity("srt://example:9000?streamid=x", false, 0x4a0001));
    EXPECT_TRUE(refused.isRunning());
    KelStatus s = refused.getStatus();
    EXPECT_EQ(s.status, "error");
    EXPECT_EQ(s.outputBitrateKbps, -1);
    EXPECT_EQ(s.windowId, 0x4a0001);
    ASSERT_TRUE(refused.stop());
    s = refused.getStatus();
    EXPECT_EQ(s.status, "not-started");
    EXPECT_EQ(s.outputBitrateKbps, 0);
    // Unlike the streaming wrapper, which falls back to room "0" and an empty URL, this one keeps
    // its identity after stop().
    EXPECT_EQ(s.url, "srt://example:9000?streamid=x");
    EXPECT_EQ(s.roomId, "room-7");
}

TEST(ErrorPipelineWrapper, DestroyedWhileRunningFindsNothingToStop)
{
    auto refused = std::make_shared<cErrorPipelineKel>(identity("rtmp://x/y", false, 9));
    EXPECT_TRUE(refused->isRunning());
    // Destroyed with its running flag still set, so the destructor has to cope with having no
    // pipeline behind it.
    refused.reset();
    SUCCEED();
}

} // namespace
