// The outputs' fragments in real launch texts, joined as the pipeline
// assembly joins them: video branch, sink, audio branch, audio link. Network
// sinks are only parsed here (no server); what runs without one runs.
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingAudioAutoCfg.h"
#include "Streaming/cStreamingAppCfg.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "Streaming/cStreamingPlaybackAutoAudioSinkCfg.h"
#include "System/cGstPtr.h"

#include "CaseText.h"
#include "FfProbe.h"
#include "RunLaunch.h"
#include "ScratchDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>

using namespace zolv::kel;

namespace {

const std::string h264Video = "videotestsrc num-buffers=15 ! video/x-raw,width=320,height=240,framerate=30/1"
                              " ! openh264enc ! h264parse ! ";
const std::string rawVideo = "videotestsrc num-buffers=15 ! video/x-raw,width=320,height=240,framerate=30/1"
                             " ! videoconvert ! ";
const std::string editorAudio = "audiotestsrc num-buffers=24 samplesperbuffer=1000"
                                " ! audio/x-raw,format=S32LE,rate=48000,channels=2,layout=interleaved ! ";

// Both branches as the assembly writes them.
std::string avLaunch(const std::string& video, const cStreamingCfg& output, cEncodingAudioCfg& audio)
{
    return video + output.sinkDescription() + " " + editorAudio + audio.build() + " ! " + output.audioLink();
}

// The factory an element of each kind comes from.
std::string factoryOfKind(int32_t kind)
{
    switch (kind) {
    case cElementInfo::kindRtmpSink: return "rtmp2sink";
    case cElementInfo::kindRtspClientSink: return "rtspclientsink";
    case cElementInfo::kindSrtSink: return "srtsink";
    case cElementInfo::kindIdentity: return "identity";
    case cElementInfo::kindAudioSink: return "autoaudiosink";
    default: return "";
    }
}

struct NetworkCase {
    std::string url;
    std::string muxer; // factory of the element named muxer, empty when none
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const NetworkCase& c, std::ostream* os)
{
    *os << ::kel::test::quoted(c.url);
}

class NetworkOutputLaunch : public ::testing::TestWithParam<NetworkCase>
{
};

TEST_P(NetworkOutputLaunch, ParsesWithAudioLinkedAndNamesItsSink)
{
    const NetworkCase& c = GetParam();
    const std::shared_ptr<cStreamingCfg> output = cStreamingCfgFactory().create(c.url);
    cEncodingAudioAacCfg aac;
    const std::string launch = avLaunch(h264Video, *output, aac);
    const kel::test::ParsedLaunch parsed = kel::test::parseLaunch(launch);
    ASSERT_TRUE(parsed.pipeline) << parsed.error << "\n" << launch;
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), output->getElementInfo().getName()),
              factoryOfKind(output->getElementInfo().getKind()));
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), "muxer"), c.muxer);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, NetworkOutputLaunch,
    ::testing::Values(NetworkCase{"srt://127.0.0.1:9000?streamid=#!::r=live/feed,m=publish&latency=200", "mpegtsmux"},
                      NetworkCase{"srt://127.0.0.1:9000?streamid=abc&maxbw=1000", "mpegtsmux"},
                      NetworkCase{"rtmp://127.0.0.1:1935/live/key", "flvmux"},
                      NetworkCase{"rtsp://127.0.0.1:8554/live", ""}));

TEST(StreamingFragmentRun, MaxBitrateParsesOnBothSinks)
{
    for (const std::string url : {"srt://127.0.0.1:9000?streamid=abc", "rtmp://127.0.0.1/live/key"}) {
        const std::shared_ptr<cStreamingCfg> output = cStreamingCfgFactory().create(url);
        output->setBitrate(2500000);
        cEncodingAudioAacCfg aac;
        const kel::test::ParsedLaunch parsed = kel::test::parseLaunch(avLaunch(h264Video, *output, aac));
        EXPECT_TRUE(parsed.pipeline) << parsed.error << "\n" << url;
    }
}

// The muxer half of each network fragment, ending in a file instead of the
// server: H.264 and AAC arrive in one container.
TEST(StreamingFragmentRun, MuxerHalvesCarryVideoAndAudio)
{
    const std::pair<std::string, std::string> outputs[] = {
        {"srt://127.0.0.1:9000?streamid=abc", "mpegts"},
        {"rtmp://127.0.0.1/live/key", "flv"},
    };
    for (const auto& [url, format] : outputs) {
        const std::shared_ptr<cStreamingCfg> output = cStreamingCfgFactory().create(url);
        const std::string description = output->description();
        const kel::test::ScratchDir dir;
        const std::string out = dir.file("stream." + format);
        const std::string toFile = description.substr(0, description.find(" ! ")) + " ! filesink location=" + out;
        cEncodingAudioAacCfg aac;
        const std::string launch =
            h264Video + toFile + " " + editorAudio + aac.build() + " ! " + output->audioLink();

        const kel::test::LaunchResult run = kel::test::runLaunchToEos(launch);
        ASSERT_TRUE(run.reachedEos) << run.error << "\n" << launch;
        const nlohmann::json probe = kel::test::ffprobe(out);
        EXPECT_EQ(probe["format"]["format_name"], format);
        std::set<std::string> codecs;
        for (const nlohmann::json& stream : probe["streams"])
            if (stream["codec_type"] == "video" || stream["codec_type"] == "audio") // FLV adds its metadata
                codecs.insert(stream["codec_name"].get<std::string>());
        EXPECT_EQ(codecs, (std::set<std::string>{"h264", "aac"})) << url;
    }
}

TEST(StreamingFragmentRun, FakeOutputRunsBothBranchesToTheEnd)
{
    for (const std::string url : {"", "rtmps://h/app", "udp://h:1234"}) {
        const std::shared_ptr<cStreamingCfg> output = cStreamingCfgFactory().create(url);
        cEncodingAudioAacCfg aac;
        const std::string launch = avLaunch(h264Video, *output, aac);
        const kel::test::LaunchResult run = kel::test::runLaunchToEos(launch);
        EXPECT_TRUE(run.reachedEos) << run.error << "\n" << launch;
    }
}

TEST(StreamingFragmentRun, FakeOutputNamesItsIdentity)
{
    const std::shared_ptr<cStreamingCfg> output = cStreamingCfgFactory().create("");
    cEncodingAudioAacCfg aac;
    const kel::test::ParsedLaunch parsed = kel::test::parseLaunch(avLaunch(h264Video, *output, aac));
    ASSERT_TRUE(parsed.pipeline) << parsed.error;
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), "streaming-out-element"), "identity");
}

TEST(StreamingFragmentRun, PlayOutputParsesWithItsOwnAudioSink)
{
    const std::shared_ptr<cStreamingCfg> output = cStreamingCfgFactory().create("play://");
    cEncodingAudioAutoCfg audio;
    const std::string launch = avLaunch(rawVideo, *output, audio);
    const kel::test::ParsedLaunch parsed = kel::test::parseLaunch(launch);
    ASSERT_TRUE(parsed.pipeline) << parsed.error << "\n" << launch;
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), "streaming-out-element"), "autovideosink");
}

TEST(StreamingFragmentRun, AudioOnlyPlaybackParses)
{
    const cStreamingPlaybackAutoAudioSinkCfg output;
    cEncodingAudioAutoCfg audio;
    // An audio-only description begins with a blank.
    const std::string launch = " " + editorAudio + audio.build() + " ! " + output.sinkDescription();
    const kel::test::ParsedLaunch parsed = kel::test::parseLaunch(launch);
    ASSERT_TRUE(parsed.pipeline) << parsed.error << "\n" << launch;
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), "streaming-out-element"), "autoaudiosink");
}

TEST(StreamingFragmentRun, AppOutputHandsOutSamples)
{
    const cStreamingAppCfg output;
    const std::string launch = "videotestsrc num-buffers=3 ! video/x-raw,width=64,height=48 ! jpegenc ! " +
                               output.sinkDescription();
    const kel::test::ParsedLaunch parsed = kel::test::parseLaunch(launch);
    ASSERT_TRUE(parsed.pipeline) << parsed.error << "\n" << launch;
    const cGstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(parsed.pipeline.get()), "streaming-out-element"));
    ASSERT_TRUE(sink);
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(sink.get())), "appsink");
    guint maxBuffers = 0;
    g_object_get(sink.get(), "max-buffers", &maxBuffers, nullptr);
    EXPECT_EQ(maxBuffers, 1u);

    gst_element_set_state(parsed.pipeline.get(), GST_STATE_PLAYING);
    GstSample* rawSample = nullptr;
    g_signal_emit_by_name(sink.get(), "try-pull-sample", GST_SECOND * 10, &rawSample);
    const cGstPtr<GstSample> sample(rawSample);
    gst_element_set_state(parsed.pipeline.get(), GST_STATE_NULL);
    ASSERT_TRUE(sample);
    EXPECT_GT(gst_buffer_get_size(gst_sample_get_buffer(sample.get())), 0u);
}

} // namespace
