/*
 * Checks the pipeline that fetches buffers from its sources itself and pushes them with time
 * stamps it computes. The test sources combine an application source with cCaptureAutoAppSrc, and
 * their buffers are counted in aliveBuffers so that leaks show. A probe on the appsrc's source pad
 * records what leaves it; it is attached after build, when the element exists, and before start,
 * so that the first buffer is not missed. Pushing runs on other threads, hence the atomics, the
 * locks and the waits.
 */
#include "AppFeeding.h"

#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoRawCfg.h"
#include "Pipeline/cAutoAppCaptureAndStreamingPipeline.h"
#include "Pipeline/cCaptureAutoAppSrc.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

namespace zolv::kel::test {
namespace {

using ::kel::test::waitUntil;

// Counts the buffers the sources made that are still alive.
std::atomic<int> aliveBuffers{0};

cGstPtr<GstBuffer> trackedBuffer(gsize bytes)
{
    cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, bytes, nullptr));
    gst_buffer_memset(buffer.get(), 0, 0x80, bytes);
    ++aliveBuffers;
    // The weak reference calls back when the buffer is finally freed, whoever drops the last
    // reference, and that is what lowers the count.
    gst_mini_object_weak_ref(GST_MINI_OBJECT(buffer.get()), [](gpointer, GstMiniObject*) { --aliveBuffers; }, nullptr);
    return buffer;
}

// Small grey frames; gives nothing after `frames` (negative: endless).
class cTestAutoVideoSrc : public cCaptureVideoAppSrc, public cCaptureAutoAppSrc
{
public:
    explicit cTestAutoVideoSrc(int frameCount = -1) : frames(frameCount)
    {
        setFormat("GRAY8");
        setResolution(16, 16);
    }
    GstBuffer* nextBuffer() override
    {
        // 0 means used up and stays so. A positive count goes down by one for each buffer, so 1
        // gives one buffer and then null; a negative count is never changed and so never ends.
        if (frames == 0)
            return nullptr;
        if (frames > 0)
            --frames;
        // Gives the caller the only reference. GRAY8 takes one byte per pixel, and a row of 16
        // needs no padding, so a frame is 256 bytes.
        return trackedBuffer(16 * 16).release();
    }

private:
    std::atomic<int> frames;
};

class cTestAutoAudioSrc : public cCaptureAudioAppSrc, public cCaptureAutoAppSrc
{
public:
    cTestAutoAudioSrc()
    {
        setChannels(2);
        setRate(48000);
        setFormat("S32LE");
    }
    // 1024 samples of 2 channels at 4 bytes each, 8192 bytes; the audio stamp test counts on these
    // 1024 samples.
    GstBuffer* nextBuffer() override { return trackedBuffer(1024 * 2 * 4).release(); }
};

// Records the time stamps leaving an element's source pad.
class cStampRecorder
{
public:
    explicit cStampRecorder(GstElement* element)
    {
        cGstPtr<GstPad> pad(gst_element_get_static_pad(element, "src"));
        // The probe keeps a bare pointer to the recorder, so buffers must have stopped flowing
        // before the recorder goes out of scope.
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onBuffer, this, nullptr);
    }
    // Returns a copy made under the lock, because the streaming thread may still be appending.
    std::vector<std::pair<GstClockTime, GstClockTime>> stamps()
    {
        std::lock_guard lock(mutex);
        return seen;
    }

private:
    static GstPadProbeReturn onBuffer(GstPad*, GstPadProbeInfo* info, gpointer self)
    {
        auto* recorder = static_cast<cStampRecorder*>(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        std::lock_guard lock(recorder->mutex);
        recorder->seen.emplace_back(GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer));
        return GST_PAD_PROBE_OK;
    }
    std::mutex mutex;
    std::vector<std::pair<GstClockTime, GstClockTime>> seen;
};

// Remembers the text of the capture element's errors.
class cWatchedPipeline : public cAutoAppCaptureAndStreamingPipeline
{
public:
    // Ends the thread before the members below are destroyed, since onSourceError runs on it and
    // writes to them.
    ~cWatchedPipeline() override { stopThread(); }
    bool onSourceError(GstMessage* message) override
    {
        GError* error = nullptr;
        gchar* debug = nullptr;
        // Parsing gives copies that are freed here; the message still belongs to the caller and is
        // passed on intact to the base class, which decides what happens.
        gst_message_parse_error(message, &error, &debug);
        {
            std::lock_guard lock(mutex);
            errors.emplace_back(error->message);
            debugTexts.emplace_back(debug ? debug : "");
        }
        g_error_free(error);
        g_free(debug);
        return cAutoAppCaptureAndStreamingPipeline::onSourceError(message);
    }
    std::vector<std::string> sourceErrors()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
    std::vector<std::string> sourceErrorDebugTexts()
    {
        std::lock_guard lock(mutex);
        return debugTexts;
    }

private:
    std::mutex mutex;
    std::vector<std::string> errors;
    std::vector<std::string> debugTexts;
};

struct cRateCase {
    const char* name;
    uint64_t num;
    uint64_t den;
    // The stamp expected on the second frame, not a unit of time; the first is always expected at
    // 0.
    GstClockTime second;
    GstClockTime duration;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const cRateCase& c, std::ostream* os)
{
    *os << c.num << "/" << c.den << " fps";
}

class cVideoPushStamps : public ::testing::TestWithParam<cRateCase> {};

TEST_P(cVideoPushStamps, FollowTheFrameRate)
{
    const auto& c = GetParam();
    auto source = std::make_shared<cTestAutoVideoSrc>();
    source->setFramerate(c.num, c.den);
    cAutoAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, source, nullptr);
    ASSERT_TRUE(pipeline.build());
    EXPECT_TRUE(pipeline.hasAutoVideoSource());
    ASSERT_NE(pipeline.getVideoAppSrc(), nullptr);
    cStampRecorder recorder(pipeline.getVideoAppSrc());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return recorder.stamps().size() >= 3; }));
    EXPECT_TRUE(pipeline.stop());
    EXPECT_GE(pipeline.getVideoFramesPushed(), 3);

    // Taken after the stop, so the list no longer grows while it is checked.
    const auto stamps = recorder.stamps();
    EXPECT_EQ(stamps[0].first, 0u);
    EXPECT_EQ(stamps[1].first, c.second);
    EXPECT_EQ(stamps[0].second, c.duration);
    EXPECT_EQ(stamps[1].second, c.duration);
}

// Both values are cut to whole nanoseconds: 1,000,000,000 / 30 gives 33,333,333, and 1,000,000,000
// x 1001 / 30000 gives 33,366,666.
INSTANTIATE_TEST_SUITE_P(Rates, cVideoPushStamps,
    ::testing::Values(cRateCase{"Rate30", 30, 1, 33333333, 33333333},
        cRateCase{"Rate30000Over1001", 30000, 1001, 33366666, 33366666}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(cAutoAppCaptureAndStreamingPipeline, AudioBlocksAreStampedBySampleCount)
{
    cAutoAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, nullptr, std::make_shared<cTestAutoAudioSrc>());
    ASSERT_TRUE(pipeline.build());
    cStampRecorder recorder(pipeline.getAudioAppSrc());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return recorder.stamps().size() >= 3; }));
    EXPECT_TRUE(pipeline.stop());
    const auto stamps = recorder.stamps();
    for (size_t n = 0; n < 3; ++n) {
        // Multiplying before dividing keeps the rounding to one cut per stamp: 0, 21,333,333 and
        // 42,666,666 for the first three blocks.
        EXPECT_EQ(stamps[n].first, n * 1024 * GST_SECOND / 48000) << n;
        EXPECT_EQ(stamps[n].second, 1024 * GST_SECOND / 48000);
    }
}

TEST(cAutoAppCaptureAndStreamingPipeline, ZeroRatesAreRefused)
{
    auto video = std::make_shared<cTestAutoVideoSrc>();
    // With a zero rate there is no frame interval or block length to compute, so pushing is
    // refused; building and starting the pipeline still succeed.
    video->setFramerate(0, 0);
    auto audio = std::make_shared<cTestAutoAudioSrc>();
    audio->setRate(0);
    cAutoAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, video, audio);
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start()); // the runner starts; no push thread does
    EXPECT_FALSE(pipeline.startVideoPushing());
    EXPECT_FALSE(pipeline.startAudioPushing());
    EXPECT_FALSE(pipeline.stopVideoPushing());
    EXPECT_TRUE(pipeline.stop());
    EXPECT_EQ(pipeline.getVideoFramesPushed(), 0);
}

TEST(cAutoAppCaptureAndStreamingPipeline, PushingStartsOnceAndStopsOnce)
{
    cAutoAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, std::make_shared<cTestAutoVideoSrc>(), nullptr);
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    // start has already begun the pushing, so a second request is turned down.
    EXPECT_FALSE(pipeline.startVideoPushing()); // already pushing
    EXPECT_TRUE(pipeline.stopVideoPushing());
    EXPECT_FALSE(pipeline.stopVideoPushing());
    EXPECT_TRUE(pipeline.stop());
}

TEST(cAutoAppCaptureAndStreamingPipeline, EmptySourcePostsOneErrorAndPushesNothing)
{
    cWatchedPipeline pipeline;
    // The very first request returns null, so the error comes before any frame is pushed.
    handOver(pipeline, std::make_shared<cTestAutoVideoSrc>(0), nullptr);
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_EQ(pipeline.getStatusName(), "Error");
    EXPECT_TRUE(pipeline.hasSourceEnded());
    EXPECT_EQ(pipeline.getVideoFramesPushed(), 0);
    // Exactly one: the pushing ends at the first null instead of asking again and reporting each
    // time.
    ASSERT_EQ(pipeline.sourceErrors().size(), 1u);
    EXPECT_EQ(pipeline.sourceErrors()[0], "Couldn't retrieve video data.");
    EXPECT_EQ(pipeline.sourceErrorDebugTexts()[0], "");
    EXPECT_TRUE(pipeline.stop());
}

TEST(cAutoAppCaptureAndStreamingPipeline, PlainApplicationSourcesStartNoThread)
{
    cAutoAppCaptureAndStreamingPipeline pipeline;
    handOver(pipeline, v210Source(320, 240), s32Source());
    ASSERT_TRUE(pipeline.build());
    // These sources do not derive from cCaptureAutoAppSrc, so there is nothing to fetch from.
    EXPECT_FALSE(pipeline.hasAutoVideoSource());
    ASSERT_TRUE(pipeline.start());
    EXPECT_FALSE(pipeline.startVideoPushing());
    EXPECT_FALSE(pipeline.startAudioPushing());
    EXPECT_TRUE(pipeline.replay()); // the runner's own answer
    EXPECT_TRUE(pipeline.isRunning());
    EXPECT_TRUE(pipeline.stop());
    EXPECT_EQ(pipeline.getVideoFramesPushed(), 0);
}

TEST(cAutoAppCaptureAndStreamingPipeline, PushedBuffersAreReleased)
{
    // The counter is shared by the tests in this file, so buffers left from an earlier one must
    // not enter the sum.
    aliveBuffers = 0;
    {
        cAutoAppCaptureAndStreamingPipeline pipeline;
        handOver(pipeline, std::make_shared<cTestAutoVideoSrc>(), std::make_shared<cTestAutoAudioSrc>());
        ASSERT_TRUE(pipeline.build());
        ASSERT_TRUE(pipeline.start());
        ASSERT_TRUE(waitUntil([&] { return pipeline.getVideoFramesPushed() >= 10; }));
        EXPECT_TRUE(pipeline.stop());
    }
    EXPECT_TRUE(waitUntil([] { return aliveBuffers == 0; })) << aliveBuffers << " buffers leaked";
}

TEST(cAutoAppCaptureAndStreamingPipeline, DestroyedWhilePushingWithoutStop)
{
    for (int i = 0; i < 3; ++i) {
        // Held by pointer so that it can be destroyed in mid-test, while the source, which the
        // test also owns, lives on and can be examined.
        auto pipeline = std::make_unique<cAutoAppCaptureAndStreamingPipeline>();
        auto source = std::make_shared<cTestAutoVideoSrc>();
        handOver(*pipeline, source, std::make_shared<cTestAutoAudioSrc>());
        ASSERT_TRUE(pipeline->build());
        ASSERT_TRUE(pipeline->start());
        ASSERT_TRUE(waitUntil([&] { return pipeline->getVideoFramesPushed() >= 2; }));
        // Shows that the pipeline had installed handlers at all, without which finding them null
        // afterwards would prove nothing.
        EXPECT_NE(source->getNeedDataCallback(), nullptr);
        pipeline.reset();
        // The handlers it installed went with it.
        EXPECT_EQ(source->getNeedDataCallback(), nullptr);
        EXPECT_EQ(source->getEnoughDataCallback(), nullptr);
    }
}

} // namespace
} // namespace zolv::kel::test
