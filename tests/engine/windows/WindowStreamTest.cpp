// A desktop window streamed as the plug-in streams one: the window capture
// source, the default H.264 stage and an SRT output, received by ffmpeg.
#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"
#include "Streaming/cStreamingCfgFactory.h"

#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
#include "WindowTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace zolv::kel;
using kel::test::waitUntil;

namespace {

// Every test gets a fresh fixture, and with it a pipeline and scratch directory of its own.
class WindowStream : public kel::test::WindowTest {
protected:
    // Source, encoder and output are all set here, before the test calls build. The stream id is
    // appended to the listener's address as a query.
    void handOver(int64_t windowId, const std::string& url)
    {
        pipeline.setVideoCaptureSrc(createWindowCaptureSource(windowId, false, 0));
        pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
        pipeline.setStreamingCfg(cStreamingCfgFactory().create(url + "?streamid=kel-window"));
        pipeline.setPrintStats(false);
    }
    // The counter is a text in kilobytes; both an empty text and "0" mean that nothing has been
    // sent yet.
    bool bytesSent() { return pipeline.getTotalKBytesOutText() != "" && pipeline.getTotalKBytesOutText() != "0"; }

    // Order matters: received is initialised from dir, so dir comes first, and the pipeline,
    // declared last, is destroyed before the directory it relates to.
    kel::test::ScratchDir dir;
    const std::string received = dir.file("window.ts");
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
};

TEST_F(WindowStream, ReachesAnSrtListenerAtTheWindowsSize)
{
    const auto window = openWindow("kel streamed window", 480, 270);
    // The listener is created before the pipeline starts, so that there is a receiver to connect
    // to.
    kel::test::FfmpegSrtListener listener(kel::test::freeUdpPort(), received, dir.file("ffmpeg.log"));
    handOver(window->id(), listener.url());
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    EXPECT_TRUE(waitUntil([&] { return bytesSent(); })) << pipeline.getStatusName();
    // Two more seconds show that the stream keeps running after its first bytes and give it time
    // for the more than 10 frames checked below.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(pipeline.getStatusName(), "Running");
    EXPECT_NE(pipeline.getStreamingConditionName(), "error");
    pipeline.stop();
    // Stopping the pipeline ends the stream and lets ffmpeg finish. The file is probed only after
    // ffmpeg has exited, when it is complete.
    ASSERT_TRUE(listener.process().wait(std::chrono::seconds(20)));

    const auto video = kel::test::firstStream(kel::test::ffprobe(received), "video");
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 480);
    EXPECT_EQ((*video)["height"], 270);
    EXPECT_GT(kel::test::countVideoFrames(received), 10);
}

TEST_F(WindowStream, ClosingTheWindowEndsTheStreamInErrorAndTheProcessLives)
{
    auto window = openWindow("kel closed mid-stream", 320, 240);
    kel::test::FfmpegSrtListener listener(kel::test::freeUdpPort(), received, dir.file("ffmpeg.log"));
    handOver(window->id(), listener.url());
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    // An assertion, because closing the window before data flows would test a failed start and not
    // a break in mid-stream.
    ASSERT_TRUE(waitUntil([&] { return bytesSent(); })) << pipeline.getStatusName();
    window->destroy();
    // The loss is noticed while streaming, on no call of the test, so the status is polled.
    EXPECT_TRUE(waitUntil([&] { return pipeline.getStatusName() == "Error"; }));
    EXPECT_EQ(pipeline.getStreamingConditionName(), "error");
    EXPECT_FALSE(pipeline.isRunning());
    pipeline.stop();
}

// Asked for a window that is not there, the capture element would picture
// the whole desktop; the stream must end in error without a picture.
TEST_F(WindowStream, AWindowThatIsNotThereGivesAnErrorAndNoPicture)
{
    auto window = openWindow("kel gone before the stream");
    const int64_t goneId = window->id();
    window->destroy();
    for (int64_t id : {goneId, int64_t{0}}) {
        // A directory for each id, so that a file left by the first run cannot be mistaken for
        // output of the second.
        kel::test::ScratchDir runDir;
        const std::string file = runDir.file("gone.ts");
        kel::test::FfmpegSrtListener listener(kel::test::freeUdpPort(), file, runDir.file("ffmpeg.log"));
        cAutoAppCaptureAndAppStreamingPipeline gone;
        gone.setVideoCaptureSrc(createWindowCaptureSource(id, false, 0));
        gone.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
        gone.setStreamingCfg(cStreamingCfgFactory().create(listener.url() + "?streamid=kel-gone"));
        gone.setPrintStats(false);
        ASSERT_TRUE(gone.build());
        // Build and start both succeed for a missing window; the error appears only afterwards, in
        // the status.
        ASSERT_TRUE(gone.start());
        EXPECT_TRUE(waitUntil([&] { return gone.getStatusName() == "Error"; })) << id;
        gone.stop();
        // The result is not checked: what matters is the file, whether or not ffmpeg exits in
        // time.
        listener.process().wait(std::chrono::seconds(10));
        std::error_code error;
        // With the error code a missing file does not throw. No file or an empty one already means
        // no picture.
        const auto bytes = std::filesystem::file_size(file, error);
        // Some bytes may have been written, so only a video stream among them counts as a picture.
        if (!error && bytes > 0) {
            EXPECT_FALSE(kel::test::firstStream(kel::test::ffprobe(file), "video")) << id;
        }
    }
}

} // namespace
