// Pushed v210 frames with audio reach receivers this project did not write;
// ffprobe checks what they wrote.
#include "cPushSession.h"

#include "ChildProcess.h"
#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
#include "ScratchDir.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

using namespace zolv::kel;
using kel::test::waitUntil;

namespace {

push::cPushOptions hdOptions(const std::string& url, double seconds = 3)
{
    push::cPushOptions options;
    options.url = url;
    options.width = 1920;
    options.height = 1080;
    options.rateNum = 30;
    options.rateDen = 1;
    options.seconds = seconds;
    return options;
}

// Runs a whole stream: build, start, feed, end, stop.
struct StreamRun {
    bool built = false;
    std::string finalStatus;
    uint64_t frames = 0;
};

StreamRun runStream(const push::cPushOptions& options)
{
    StreamRun run;
    push::cPushSession session(options);
    run.built = session.build();
    if (!run.built)
        return run;
    session.start();
    session.run();
    session.finish();
    run.finalStatus = session.getPipeline().getStatusName();
    run.frames = session.getPusher().getFramesPushed();
    return run;
}

void expectDuration(const std::string& file, const std::string& type, double pushedSeconds, double tolerance)
{
    const double seconds = kel::test::streamSeconds(file, type);
    EXPECT_NEAR(seconds, pushedSeconds, tolerance) << type << " of " << file;
}

// Probes what a receiver wrote (one file, or one per stream) and checks it
// against what the harness pushes: H.264 1920x1080 and 48 kHz stereo AAC.
// Returns the file that holds the video, empty when a stream is missing.
std::string expectPushedStreams(const std::vector<std::string>& files)
{
    std::optional<nlohmann::json> video;
    std::optional<nlohmann::json> audio;
    std::string videoFile;
    std::string probes;
    for (const auto& file : files) {
        const auto probe = kel::test::ffprobe(file);
        probes += probe.dump();
        if (auto v = kel::test::firstStream(probe, "video")) {
            video = v;
            videoFile = file;
        }
        if (auto a = kel::test::firstStream(probe, "audio"))
            audio = a;
    }
    if (!video || !audio) {
        ADD_FAILURE() << "no video and audio stream in " << probes;
        return {};
    }
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 1920);
    EXPECT_EQ((*video)["height"], 1080);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    return videoFile;
}

// Two frames, and the rounding of containers that stamp in milliseconds.
constexpr double twoFrames = 2.0 / 30 + 0.005;

TEST(EndToEnd, SrtListenerReceivesH264AndAacWithTheStreamId)
{
    kel::test::ScratchDir dir;
    const int port = kel::test::freeUdpPort();
    kel::test::FfmpegSrtListener listener(port, dir.file("out.ts"), dir.file("ffmpeg.log"));
    const std::string streamId = "#!::r=live/room,m=publish";
    const auto options = hdOptions(listener.url() + "?streamid=" + streamId, 4);
    const StreamRun run = runStream(options);
    ASSERT_TRUE(run.built);
    EXPECT_EQ(run.frames, 120u);
    ASSERT_TRUE(listener.process().wait(std::chrono::seconds(20)));

    EXPECT_EQ(listener.acceptedStreamId(), streamId);
    const std::string file = dir.file("out.ts");
    ASSERT_FALSE(expectPushedStreams({file}).empty());
    EXPECT_NEAR(kel::test::countVideoFrames(file), 120, 2);
    expectDuration(file, "video", 4.0, twoFrames);
    expectDuration(file, "audio", 4.0, twoFrames);
}

TEST(EndToEnd, RtmpServerReceivesAacWhereOpusWasAsked)
{
    kel::test::ScratchDir dir;
    const int port = kel::test::freeTcpPort();
    kel::test::FfmpegRtmpServer server(port, dir.file("out.flv"), dir.file("ffmpeg.log"));
    auto options = hdOptions(server.url());
    options.audioCodec = "opus";
    const StreamRun run = runStream(options);
    ASSERT_TRUE(run.built);
    ASSERT_TRUE(server.process().wait(std::chrono::seconds(20)));

    const std::string file = dir.file("out.flv");
    ASSERT_FALSE(expectPushedStreams({file}).empty());
    EXPECT_NEAR(kel::test::countVideoFrames(file), 90, 2);
    expectDuration(file, "video", 3.0, twoFrames);
}

TEST(EndToEnd, RtspServerRecordsTheStream)
{
    kel::test::ScratchDir dir;
    const std::string prefix = dir.file("record");
    StreamRun run;
    std::vector<std::string> files;
    {
        kel::test::RtspRecordServer server(prefix);
        run = runStream(hdOptions(server.url()));
        EXPECT_GE(server.recordCount(), 1);
        files = {server.streamFile(0), server.streamFile(1)};
    }
    ASSERT_TRUE(run.built);
    const std::string videoFile = expectPushedStreams(files);
    ASSERT_FALSE(videoFile.empty());
    // The server stamps RTP by arrival, so the span of its stamps measures how
    // busy the machine was, not the stream: the frame count is what must hold.
    EXPECT_NEAR(kel::test::countVideoFrames(videoFile), 90, 2);
}

TEST(EndToEnd, PlayShowsTheStreamOnTheDisplay)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (DISPLAY unset)";
    auto options = hdOptions("play://", 3);
    options.width = 640;
    options.height = 360;
    push::cPushSession session(options);
    ASSERT_TRUE(session.build());
    session.start();
    bool sawWindow = false;
    session.run([&](int) {
        // autovideosink opens a window of its own on the display.
        const std::string tree =
            kel::test::runAndCapture({"xwininfo", "-root", "-tree", "-display", std::getenv("DISPLAY")});
        sawWindow = sawWindow || tree.find("640x360") != std::string::npos;
    });
    EXPECT_EQ(session.getPipeline().getStatusName(), "Running");
    EXPECT_NE(session.getPipeline().getStreamingConditionName(), "error");
    session.finish();
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(session.getPusher().getFramesPushed(), 90u);
}

// In the product the process is the editor: autovideosink must not pick a
// sink that crashes it when no display is reachable.
TEST(EndToEnd, PlayWithoutADisplayEndsInErrorAndTheProcessLives)
{
    int exitStatus = -1;
    const std::string printed = kel::test::runAndCapture({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                                              KEL_PUSH_PATH, "--url", "play://", "--size", "320x180",
                                                              "--seconds", "3"},
        &exitStatus);
    EXPECT_EQ(exitStatus, 1) << printed; // the harness's exit for a stream that ended in error
    EXPECT_NE(printed.find("end status=Error"), std::string::npos) << printed;
}

} // namespace
