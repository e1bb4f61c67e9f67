/*
 * Checks the metric probes against live GStreamer elements: a launch text is parsed into a
 * pipeline, a probe is bound to one named element, and refresh() takes a reading that the getters
 * then return. Rates compare a reading with the one before it, so how often a test refreshes
 * decides what it may expect. Elements work on their own streaming threads, so most tests poll
 * with waitUntil until a count is reached. The reader and the shared rate step are tested without
 * a pipeline, and the streaming probes send to receivers on this machine.
 */
#include "Metrics/cMetricAppSrc.h"
#include "Metrics/cMetricAudioRate.h"
#include "Metrics/cMetricIdentity.h"
#include "Metrics/cMetricQueue.h"
#include "Metrics/cMetricReader.h"
#include "Metrics/cMetricStreamingRtmp.h"
#include "Metrics/cMetricStreamingRtsp.h"
#include "Metrics/cMetricStreamingSrt.h"
#include "Metrics/cMetricVideoRate.h"
#include "Metrics/cMetricVideoSrc.h"
#include "System/EngineUtils.h"

#include "FreePort.h"
#include "Receivers.h"
#include "RunLaunch.h"
#include "ScratchDir.h"
#include "Wait.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace zolv::kel;
using kel::test::waitUntil;

namespace {

// A parsed launch text, stopped and released at the end of the test.
class TestPipeline {
public:
    // A constructor cannot use ASSERT, so a text that does not parse is only recorded as a failure
    // and the pipeline may stay null, which the destructor allows for.
    explicit TestPipeline(const std::string& launch)
    {
        auto parsed = ::kel::test::parseLaunch(launch);
        if (!parsed.error.empty())
            ADD_FAILURE() << launch << ": " << parsed.error;
        pipeline = std::move(parsed.pipeline);
    }
    ~TestPipeline()
    {
        // GStreamer requires an element to be in the NULL state before its last reference goes.
        // This also ends the streaming threads.
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
    cGstPtr<GstElement> element(const char* name) const
    {
        // gst_bin_get_by_name returns a new reference, which the returned pointer releases.
        return cGstPtr<GstElement>(gst_bin_get_by_name(GST_BIN(pipeline.get()), name));
    }
    void setState(GstState state) const { gst_element_set_state(pipeline.get(), state); }
    bool waitState(GstState state) const
    {
        GstState current = GST_STATE_VOID_PENDING;
        // A wait that runs out after ten seconds returns ASYNC, not FAILURE, so the state reached
        // has to be compared as well.
        return gst_element_get_state(pipeline.get(), &current, nullptr, 10 * GST_SECOND) !=
                   GST_STATE_CHANGE_FAILURE &&
               current == state;
    }
    // Pushes n small GRAY8 frames into the appsrc "src", 1/30 s apart.
    void pushFrames(int n, int first = 0) const
    {
        // The index i sets the timestamp, so a second call continues the stream when first is the
        // number already pushed: pushFrames(50, 50) starts at 50/30 s. Scaling from the index
        // keeps rounding errors from adding up. A frame is 64 * 48 = 3072 bytes, as GRAY8 rows of
        // 64 pixels need no padding.
        auto src = element("src");
        for (int i = first; i < first + n; ++i) {
            cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, 64 * 48, nullptr));
            gst_buffer_memset(buffer.get(), 0, 0x80, 64 * 48);
            GST_BUFFER_PTS(buffer.get()) = gst_util_uint64_scale(static_cast<guint64>(i), GST_SECOND, 30);
            GST_BUFFER_DURATION(buffer.get()) = GST_SECOND / 30;
            pushAppSrcBuffer(src.get(), buffer.get());
        }
    }

private:
    cGstPtr<GstElement> pipeline;
};

// format=time makes the source work in timestamps, and the caps must match the size and rate that
// pushFrames uses.
const std::string grayAppSrc = "appsrc name=src format=time caps=video/x-raw,format=GRAY8,width=64,height=48,"
                               "framerate=30/1 ";

TEST(MetricReader, AcceptsAnyNumericTypePerField)
{
    // The first value does not fit into 32 bits, so a reader that went through an int would fail
    // here.
    cGstPtr<GstStructure> s(gst_structure_new("x", "u64", G_TYPE_UINT64, G_GUINT64_CONSTANT(5000000000), "i32",
                                              G_TYPE_INT, -7, "u32", G_TYPE_UINT, 9u, "dbl", G_TYPE_DOUBLE, 2.5,
                                              "text", G_TYPE_STRING, "no", nullptr));
    int64_t asSigned = 0;
    EXPECT_TRUE(cMetricReader::field(s.get(), "u64", asSigned));
    EXPECT_EQ(asSigned, 5000000000);
    uint64_t asUnsigned = 0;
    EXPECT_TRUE(cMetricReader::field(s.get(), "u32", asUnsigned));
    EXPECT_EQ(asUnsigned, 9u);
    int32_t small = 0;
    EXPECT_TRUE(cMetricReader::field(s.get(), "i32", small));
    EXPECT_EQ(small, -7);
    double d = 0;
    EXPECT_TRUE(cMetricReader::field(s.get(), "dbl", d));
    EXPECT_EQ(d, 2.5);
    // A field that is text or absent must leave the caller's variable as it was, so a probe can
    // keep its last value.
    int32_t untouched = 42;
    EXPECT_FALSE(cMetricReader::field(s.get(), "text", untouched));
    EXPECT_FALSE(cMetricReader::field(s.get(), "missing", untouched));
    EXPECT_EQ(untouched, 42);
}

TEST(MetricReader, MissingPropertyReadsNothing)
{
    cGstPtr<GstElement> identity(gst_element_factory_make("identity", nullptr));
    // A new element has a floating reference. Sinking it gives the pointer a reference of its own
    // to release.
    gst_object_ref_sink(identity.get());
    int64_t value = 3;
    EXPECT_FALSE(cMetricReader::property(identity.get(), "no-such-property", value));
    EXPECT_EQ(value, 3);
    // identity has a "stats" property and queue has none, which must give an empty result.
    EXPECT_TRUE(cMetricReader::stats(identity.get()));
    cGstPtr<GstElement> queue(gst_element_factory_make("queue", nullptr));
    gst_object_ref_sink(queue.get());
    EXPECT_FALSE(cMetricReader::stats(queue.get()));
}

// The rate step every streaming probe shares, on its own.
class StepTotal : public cMetricStreamingBase {
public:
    using cMetricStreamingBase::stepTotal;
    // Nothing is read from an element: the test hands the totals to stepTotal itself.
    bool update() override { return true; }
};

TEST(MetricStreamingBase, BitRateIsTheGrowthOfTheTotalPerRefresh)
{
    struct Step {
        uint64_t total;
        int64_t kbps;
    };
    // The probe answers -1 until it has a total, which differs from 0 for a total that did not
    // grow. The rate is growth * 8 / 1000, cut to a whole number: the last step adds 127 bytes,
    // 1.016 kbit, and gives 1.
    StepTotal probe;
    EXPECT_EQ(probe.getBitrateKbps(), -1);
    // First update: the whole total; unchanged: 0; 1,000,000 -> 1,250,000: 2000.
    for (const Step step : {Step{1000000, 8000}, Step{1000000, 0}, Step{1250000, 2000}, Step{1250127, 1}}) {
        probe.stepTotal(step.total);
        EXPECT_EQ(probe.getTotalBytes(), static_cast<int64_t>(step.total));
        EXPECT_EQ(probe.getBitrateKbps(), step.kbps) << step.total;
    }
}

TEST(Metric, UnboundProbeRefreshesToFalseAndKeepsItsValues)
{
    cMetricQueue queue;
    cMetricStreamingSrt srt;
    EXPECT_EQ(queue.getName(), "undefined");
    EXPECT_FALSE(queue.refresh());
    EXPECT_FALSE(srt.refresh());
    EXPECT_EQ(queue.getLevelBuffers(), 0u);
    EXPECT_EQ(queue.getMaxBuffers(), 0);
    EXPECT_EQ(srt.getBitrateKbps(), -1);
    // This clock starts when the probe is constructed, not when it is bound.
    EXPECT_GT(queue.getSecondsSinceCreation(), 0.0);
}

TEST(MetricQueue, ReadsLevelsAndTheSizeLeavingTheQueue)
{
    // The sink prerolls on the first frame and blocks; the queue fills behind it.
    TestPipeline p(grayAppSrc + "! queue name=q max-size-buffers=4 ! fakesink");
    cMetricQueue probe;
    probe.bind(p.element("q"));
    p.setState(GST_STATE_PAUSED);
    // Ten frames are more than the one held by the sink and the four in the queue, so the queue is
    // sure to fill up. The rest stays in front of it.
    p.pushFrames(10);
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getLevelBuffers() == 4; }));
    EXPECT_EQ(probe.getMaxBuffers(), 4);
    EXPECT_EQ(probe.getLevelTimeMs(), 133u); // 4 frames of 33.3 ms
    EXPECT_EQ(probe.getMaxTimeMs(), 1000u);  // the queue's default
    EXPECT_EQ(probe.getWidth(), 64);
    EXPECT_EQ(probe.getHeight(), 48);

    // Flushed, the queue reports 0 ms: the last time reading stays.
    p.setState(GST_STATE_READY);
    ASSERT_TRUE(probe.refresh());
    EXPECT_EQ(probe.getLevelBuffers(), 0u);
    EXPECT_EQ(probe.getLevelTimeMs(), 133u);
}

TEST(MetricIdentity, RatesFollowTheCountsOverTheInterval)
{
    TestPipeline p(grayAppSrc + "! identity name=id ! fakesink sync=false");
    cMetricIdentity probe;
    probe.bind(p.element("id"));
    p.setState(GST_STATE_PLAYING);
    // This reading at zero frames is the baseline for the later ones.
    ASSERT_TRUE(probe.refresh());
    EXPECT_EQ(probe.getNumBuffers(), 0u);
    EXPECT_EQ(probe.getFramesPerSecond(), 0.0);

    p.pushFrames(50);
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getNumBuffers() == 50; }));
    p.pushFrames(50, 50);
    // The count is polled past the probe, because each probe.refresh() begins a new interval and
    // would split the 50 frames among several. The single refresh below then sees the growth from
    // 50 to 100 whole.
    auto id = p.element("id");
    ASSERT_TRUE(waitUntil([&] {
        cGstPtr<GstStructure> stats = cMetricReader::stats(id.get());
        uint64_t n = 0;
        cMetricReader::field(stats.get(), "num-buffers", n);
        return n == 100;
    }));
    ASSERT_TRUE(probe.refresh());
    EXPECT_EQ(probe.getNumBuffers(), 100u);
    EXPECT_EQ(probe.getNumBytes(), 100u * 64 * 48);
    // Rate times interval gives back the growth, whatever time the machine took. The average runs
    // over the probe's whole life and so gives back all 100 frames.
    EXPECT_NEAR(probe.getFramesPerSecond() * probe.getSecondsSinceLastUpdate(), 50.0, 1e-6);
    EXPECT_NEAR(probe.getBytesPerSecond() * probe.getSecondsSinceLastUpdate(), 50.0 * 64 * 48, 1e-3);
    EXPECT_NEAR(probe.getAverageFramesPerSecond() * probe.getSecondsSinceCreation(), 100.0, 1e-6);
}

TEST(MetricVideoRate, CountsFramesInOutAndDuplicated)
{
    // Every other frame is missing: videorate fills each gap with a copy.
    TestPipeline p(grayAppSrc + "! videorate name=r ! fakesink sync=false");
    cMetricVideoRate probe;
    probe.bind(p.element("r"));
    p.setState(GST_STATE_PLAYING);
    // Frames 0, 2, ... 18 are ten inputs spread over 19 slots. The element may hold back the end
    // until another frame comes, so 18 outputs are enough, and with ten inputs at least 8 of those
    // are copies.
    for (int i = 0; i < 20; i += 2)
        p.pushFrames(1, i);
    // Let every frame pass the element first, so that the probe's first
    // reading is the one checked.
    auto rate = p.element("r");
    ASSERT_TRUE(waitUntil([&] {
        // g_object_get writes through untyped pointers, so these must have the 64-bit width of the
        // properties.
        guint64 in = 0;
        guint64 out = 0;
        g_object_get(rate.get(), "in", &in, "out", &out, nullptr);
        return in == 10 && out >= 18;
    }));
    ASSERT_TRUE(probe.refresh());
    EXPECT_EQ(probe.getIn(), 10u);
    EXPECT_EQ(probe.getInPerSecond(), 0.0); // first reading: no interval yet
    EXPECT_GE(probe.getOut(), 18u);
    EXPECT_GE(probe.getDuplicate(), 8u);
    EXPECT_EQ(probe.getDrop(), 0u);
}

TEST(MetricAudioRate, CountsSamples)
{
    TestPipeline p("audiotestsrc num-buffers=10 samplesperbuffer=480 ! audiorate name=r ! fakesink sync=false");
    cMetricAudioRate probe;
    probe.bind(p.element("r"));
    p.setState(GST_STATE_PLAYING);
    // The unit is samples, not buffers: 10 buffers of 480 give 4800. A source without gaps leaves
    // nothing to drop.
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getOut() == 4800; }));
    EXPECT_EQ(probe.getIn(), 4800u);
    EXPECT_EQ(probe.getDrop(), 0u);
}

TEST(MetricAppSrc, ReadsWhatIsWaitingInTheSource)
{
    TestPipeline p(grayAppSrc + "! fakesink");
    cMetricAppSrc probe;
    probe.bind(p.element("src"));
    p.setState(GST_STATE_PAUSED);
    // With no queue in between, the source's thread blocks in the paused sink with the first
    // frame.
    p.pushFrames(6);
    // One frame is taken to preroll, the rest waits in the appsrc.
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getLevelBuffers() == 5; }));
    EXPECT_EQ(probe.getLevelBytes(), 5u * 64 * 48);
}

TEST(MetricVideoSrc, ReadsSizeAndFractionalRateFromTheCaps)
{
    TestPipeline p("videotestsrc name=v ! video/x-raw,width=320,height=180,framerate=30000/1001 ! fakesink");
    cMetricVideoSrc probe;
    probe.bind(p.element("v"));
    p.setState(GST_STATE_PAUSED);
    // The caps are settled only once data has reached the sink, so the probe must not be read
    // before the pipeline is paused.
    ASSERT_TRUE(p.waitState(GST_STATE_PAUSED));
    ASSERT_TRUE(probe.refresh());
    EXPECT_EQ(probe.getWidth(), 320);
    EXPECT_EQ(probe.getHeight(), 180);
    EXPECT_EQ(probe.getFramerateNum(), 30000);
    EXPECT_EQ(probe.getFramerateDen(), 1001);
    EXPECT_NEAR(probe.getFramerate(), 29.97, 0.001);
}

// The live source paces frames in real time, so the counters keep growing while a test polls.
// zerolatency keeps the encoder from holding frames back, and a key frame comes at least once a
// second. The text ends in a link, so a muxer or sink must follow.
const std::string encodedVideo = "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! "
                                 "x264enc tune=zerolatency bitrate=800 key-int-max=30 ! ";

// The counters srtsink publishes as unsigned 64-bit must move too.
TEST(MetricStreamingSrt, CountersMoveAgainstARealListener)
{
    kel::test::ScratchDir dir;
    const int port = kel::test::freeUdpPort();
    // Locals are destroyed in reverse order: the pipeline stops before its receiver goes, and the
    // directory outlasts both.
    kel::test::SrtLiveTransmitListener listener(port, dir.file("out.ts"));
    TestPipeline p(encodedVideo + "mpegtsmux ! srtsink name=out uri=" + listener.url() + "?mode=caller");
    cMetricStreamingSrt probe;
    probe.bind(p.element("out"));
    p.setState(GST_STATE_PLAYING);
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getPacketsSent() > 100; }));
    EXPECT_GT(probe.getTotalBytes(), 0);
    EXPECT_GT(probe.getBytesSent(), 0u);
    EXPECT_GT(probe.getPacketsSentDelta(), 0);
    EXPECT_GT(probe.getSendDurationUs(), 0);
    EXPECT_GT(probe.getNegotiatedLatencyMs(), 0);
    // Two polls may follow each other closely with no new bytes between them, so 0 is allowed
    // here, while -1 would mean no reading.
    EXPECT_GE(probe.getBitrateKbps(), 0);
    // The wait ends on the first refresh that finds more packets, so the growth belongs to that
    // very refresh and its delta must be positive.
    const int64_t before = probe.getPacketsSent();
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getPacketsSent() > before; }));
    EXPECT_EQ(probe.getPacketsSentDelta() > 0, true);
}

TEST(MetricStreamingRtmp, TotalAndRateAgainstARealServer)
{
    kel::test::ScratchDir dir;
    const int port = kel::test::freeTcpPort();
    kel::test::FfmpegRtmpServer server(port, dir.file("out.flv"), dir.file("ffmpeg.log"));
    // h264parse brings the video into the form flvmux takes, and streamable leaves out the index
    // and duration that only a finished file could have.
    TestPipeline p(encodedVideo + "h264parse ! flvmux streamable=true ! rtmp2sink name=out location=" +
                   server.url());
    cMetricStreamingRtmp probe;
    probe.bind(p.element("out"));
    p.setState(GST_STATE_PLAYING);
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getTotalBytes() > 0; }));
    // The first update reports the whole total.
    EXPECT_EQ(probe.getBitrateKbps(), static_cast<int64_t>(static_cast<double>(probe.getTotalBytes()) * 8 / 1000));
    const int64_t first = probe.getTotalBytes();
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getTotalBytes() > first; }));
    EXPECT_GT(probe.getBitrateKbps(), 0);
}

TEST(MetricStreamingRtsp, SumsTheSessionsOfAClientSink)
{
    kel::test::ScratchDir dir;
    kel::test::RtspRecordServer server(dir.file("record"));
    // The second chain ends in "out.", which links the audio to the same sink by name, so the sink
    // carries two streams.
    TestPipeline p(encodedVideo + "rtspclientsink name=out latency=100 location=" + server.url() +
                   " audiotestsrc is-live=true ! avenc_aac ! out.");
    cMetricStreamingRtsp probe;
    // Not a bin: no sessions.
    EXPECT_FALSE(probe.refresh());
    probe.bind(p.element("out"));
    p.setState(GST_STATE_PLAYING);
    // At 800 kbit/s, 10000 bytes are about a tenth of a second of video.
    ASSERT_TRUE(waitUntil([&] { return probe.refresh() && probe.getTotalBytes() > 10000; }));
    EXPECT_GE(server.recordCount(), 1);
    EXPECT_GE(probe.getBitrateKbps(), 0);
}

} // namespace
