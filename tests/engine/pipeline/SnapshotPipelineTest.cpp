/*
 * Feeds v210 pictures into the application source of the most derived pipeline and pulls one JPEG
 * back from its application sink, as Base64 text or as a buffer. handOverSnapshot() must come
 * before build(), and build() before a cFramePusher, whose thread pushes into the built source
 * while the test waits in the pull. The tests then check what the pull leaves behind: a stopped
 * pipeline, a playing element, or one that was never started. The network output test sets up its
 * own pipeline, to show that such an output gives no snapshot.
 */
#include "AppFeeding.h"

#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Encoding/cEncodingVideoJpegCfg.h"
#include "FfProbe.h"
#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"
#include "ScratchDir.h"
#include "Streaming/cStreamingAppCfg.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <ostream>
#include <thread>

namespace zolv::kel::test {
namespace {

// The plug-in's playback snapshot: v210 in, JPEG out to the application sink.
// A bound of 0 × 0 keeps the picture's own size.
void handOverSnapshot(cAutoAppCaptureAndAppStreamingPipeline& pipeline, int32_t w, int32_t h, unsigned maxW = 0,
    unsigned maxH = 0)
{
    pipeline.setVideoCaptureSrc(v210Source(w, h));
    auto jpeg = std::make_shared<cEncodingVideoJpegCfg>();
    // With a width bound of 0 the setter is not called at all, and a height bound given alone
    // would be ignored.
    if (maxW > 0)
        jpeg->setMaxResolution(maxW, maxH);
    pipeline.setVideoEncodingCfg(jpeg);
    pipeline.setStreamingCfg(std::make_shared<cStreamingAppCfg>());
}

// Keeps pushing the same picture every 10 ms, as the plug-in's web thread
// does while it waits for the snapshot.
class cFramePusher
{
public:
    // The thread starts inside the constructor and uses the pipeline until the destructor has
    // joined it. The pipeline must therefore be built already and must outlive the pusher.
    cFramePusher(cAutoAppCaptureAndAppStreamingPipeline& pipeline, int32_t w, int32_t h)
        : thread([this, &pipeline, w, h] {
              const auto frame = v210Frame(w, h);
              const gint64 start = g_get_monotonic_time();
              while (pushing) {
                  // Each push needs a buffer of its own, since the time stamp changes while
                  // earlier buffers may still be in use downstream. The copy shares the picture
                  // memory where it can, so this stays cheap.
                  cGstPtr<GstBuffer> copy(gst_buffer_copy(frame.get()));
                  // Microseconds are cut to whole milliseconds and then scaled to nanoseconds:
                  // 12,345 µs gives 12 ms, that is 12,000,000 ns.
                  GST_BUFFER_PTS(copy.get()) = (g_get_monotonic_time() - start) / 1000 * GST_MSECOND;
                  pushAppSrcBuffer(pipeline.getVideoAppSrc(), copy.get());
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    // The flag ends the loop after at most one more push and sleep. The join is required, as
    // destroying a thread that is still joinable ends the process.
    ~cFramePusher()
    {
        pushing = false;
        thread.join();
    }

private:
    // Declared before the thread so that it is initialised first; the thread reads it as soon as
    // it runs.
    std::atomic<bool> pushing{true};
    std::thread thread;
};

struct cSnapshotSizeCase {
    const char* name;
    unsigned maxW, maxH;
    int expectedW, expectedH;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const cSnapshotSizeCase& c, std::ostream* os)
{
    *os << "within " << c.maxW << "x" << c.maxH;
}

class cSnapshotSize : public ::testing::TestWithParam<cSnapshotSizeCase> {};

TEST_P(cSnapshotSize, V210PictureGivesABase64JpegOfTheExpectedSize)
{
    const auto& c = GetParam();
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    handOverSnapshot(pipeline, 1280, 720, c.maxW, c.maxH);
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    ASSERT_NE(pipeline.getVideoAppSrc(), nullptr);

    uint64_t size = 0;
    std::string text;
    {
        // The inner scope ends the pushing as soon as the snapshot is there, so the checks below
        // run with no other thread using the pipeline.
        cFramePusher pusher(pipeline, 1280, 720);
        text = pipeline.getSnapshot(size, true);
    }
    ASSERT_FALSE(text.empty());
    EXPECT_FALSE(pipeline.isRunning()); // stopped after the pull

    gsize decodedLength = 0;
    const cGstPtr<gchar> decoded(reinterpret_cast<gchar*>(g_base64_decode(text.c_str(), &decodedLength)));
    // The size handed back counts the bytes of the JPEG, not the characters of the longer Base64
    // text.
    ASSERT_EQ(decodedLength, size); // every byte of the picture
    ASSERT_GT(size, 4u);
    // Where gchar is signed, 0xFF would read as -1 and not equal 255, hence the cast.
    EXPECT_EQ(static_cast<guchar>(decoded.get()[0]), 0xFF); // JPEG start of image
    EXPECT_EQ(static_cast<guchar>(decoded.get()[1]), 0xD8);

    ::kel::test::ScratchDir dir;
    const std::string file = dir.file("snapshot.jpg");
    // The stream is a temporary, closed at the end of this statement, so ffprobe finds the
    // complete file.
    std::ofstream(file, std::ios::binary).write(decoded.get(), std::streamsize(size));
    const auto video = ::kel::test::firstStream(::kel::test::ffprobe(file), "video");
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["codec_name"], "mjpeg");
    EXPECT_EQ((*video)["width"], c.expectedW);
    EXPECT_EQ((*video)["height"], c.expectedH);
}

// In the second case the width is the tighter bound: 640/1280 is 0.5 and 640/720 about 0.89. The
// smaller factor applies to both sides, giving 640 × 360.
INSTANTIATE_TEST_SUITE_P(Sizes, cSnapshotSize,
    ::testing::Values(cSnapshotSizeCase{"OwnSize", 0, 0, 1280, 720},
        cSnapshotSizeCase{"BoundedKeepingTheAspect", 640, 640, 640, 360}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(cAutoAppCaptureAndAppStreamingPipeline, WithoutFramesGivesEmptyTextAndStopsThePipeline)
{
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    handOverSnapshot(pipeline, 640, 360);
    ASSERT_TRUE(pipeline.build());
    // An arbitrary value that must still be there afterwards: a snapshot that fails does not touch
    // the size.
    uint64_t size = 77;
    const gint64 before = g_get_monotonic_time();
    EXPECT_EQ(pipeline.getSnapshot(size, true), ""); // starts the pipeline itself
    // All 100 waits of 20 ms were made.
    EXPECT_GE(g_get_monotonic_time() - before, 2'000'000);
    EXPECT_EQ(size, 77u);
    EXPECT_FALSE(pipeline.isRunning());
    GstState state = GST_STATE_VOID_PENDING;
    // The parent of the application source is the bin that holds it, so its state tells whether
    // the pipeline was taken down. The call returns a new reference, which the pointer gives back.
    const cGstPtr<GstObject> element(gst_object_get_parent(GST_OBJECT(pipeline.getVideoAppSrc())));
    // A timeout of 0 reads the state as it is now, without waiting for a change to finish.
    gst_element_get_state(GST_ELEMENT(element.get()), &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
}

TEST(cAutoAppCaptureAndAppStreamingPipeline, ANetworkOutputGivesNothingAtOnce)
{
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    pipeline.setVideoCaptureSrc(v210Source(320, 240));
    pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    pipeline.setStreamingCfg(cStreamingCfgFactory().create("rtmp://127.0.0.1:9/live/kel"));
    ASSERT_TRUE(pipeline.build());
    // There is no application sink to pull from, so the call returns before any start or wait,
    // however long the timeout.
    EXPECT_FALSE(pipeline.pullSnapshotBuffer(true, 2000));
    EXPECT_FALSE(pipeline.isRunning()); // not even started
    EXPECT_EQ(pipeline.getStatusName(), "Not started");
}

TEST(cAutoAppCaptureAndAppStreamingPipeline, ShortTimeoutDoesNotWait)
{
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    handOverSnapshot(pipeline, 320, 240);
    ASSERT_TRUE(pipeline.build());
    // The timeout is split into 100 equal waits by whole-number division: 2000 ms gives 20 ms
    // each, but 99 ms gives 0, so the pull gives up almost at once.
    EXPECT_FALSE(pipeline.pullSnapshotBuffer(true, 99)); // 100 waits of 0 ms
    EXPECT_FALSE(pipeline.isRunning());
}

TEST(cAutoAppCaptureAndAppStreamingPipeline, PullWithoutStopAfterLeavesTheElementPlaying)
{
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    handOverSnapshot(pipeline, 320, 240);
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    cGstPtr<GstBuffer> picture;
    {
        cFramePusher pusher(pipeline, 320, 240);
        // With false as first argument the pull leaves the pipeline to the caller, who then has to
        // stop it.
        picture = pipeline.pullSnapshotBuffer(false, 5000);
    }
    ASSERT_TRUE(picture);
    EXPECT_GT(gst_buffer_get_size(picture.get()), 0u);
    // The JPEG stage ends its stream after one picture, which ends the bus
    // loop, but nothing took the element down.
    GstState state = GST_STATE_VOID_PENDING;
    const cGstPtr<GstObject> element(gst_object_get_parent(GST_OBJECT(pipeline.getVideoAppSrc())));
    gst_element_get_state(GST_ELEMENT(element.get()), &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_PLAYING);
    // Still needed and still successful after the loop has ended by itself.
    EXPECT_TRUE(pipeline.stop());
}

// A stopped pipeline is started again by the next snapshot.
TEST(cAutoAppCaptureAndAppStreamingPipeline, SnapshotAfterAStopRunsThePipelineAgain)
{
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    handOverSnapshot(pipeline, 320, 240);
    ASSERT_TRUE(pipeline.build());
    // Declared after the pipeline, so it is destroyed first and its thread is joined while the
    // pipeline still exists. It keeps pushing right through the stop and the second start, so the
    // snapshot finds fresh pictures.
    cFramePusher pusher(pipeline, 320, 240);
    ASSERT_TRUE(pipeline.start());
    // Makes sure the stop meets a running pipeline and not one that is still on its way up.
    ASSERT_TRUE(::kel::test::waitUntil([&] { return pipeline.getStatus() == cPipeline::statusRunning; }));
    ASSERT_TRUE(pipeline.stop());
    EXPECT_EQ(pipeline.getStatusName(), "Not started");
    uint64_t size = 0;
    const std::string text = pipeline.getSnapshot(size, true);
    EXPECT_FALSE(text.empty());
    EXPECT_GT(size, 0u);
}

TEST(cAutoAppCaptureAndAppStreamingPipeline, DestroyedWhileRunningWithoutStop)
{
    // The pipeline goes out of scope at the end of each round with its thread possibly still
    // starting and a picture on its way, so the destructors alone must end it. Repeating it gives
    // different timings a chance.
    for (int i = 0; i < 3; ++i) {
        cAutoAppCaptureAndAppStreamingPipeline pipeline;
        handOverSnapshot(pipeline, 320, 240);
        ASSERT_TRUE(pipeline.build());
        ASSERT_TRUE(pipeline.start());
        pushAppSrcBuffer(pipeline.getVideoAppSrc(), v210Frame(320, 240).get());
    }
}

} // namespace
} // namespace zolv::kel::test
