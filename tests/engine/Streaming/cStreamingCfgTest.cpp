#include "CaseText.h"
#include "Streaming/cStreamingAppCfg.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "Streaming/cStreamingFakeCfg.h"
#include "Streaming/cStreamingPlayCfg.h"
#include "Streaming/cStreamingPlaybackAutoAudioSinkCfg.h"
#include "Streaming/cStreamingRtmpCfg.h"
#include "Streaming/cStreamingRtspCfg.h"
#include "Streaming/cStreamingSrtCfg.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace zolv::kel;

namespace {

const std::string fakeFragment = "identity name=streaming-out-element ! fakesink";
const std::string playFragment = "autovideosink sync=false name=streaming-out-element";

// What every output class is made of.
struct OutputCase {
    const char* name;
    std::function<std::shared_ptr<cStreamingCfg>()> make;
    std::string protocol;
    int32_t kind;
    std::string audioLink;
    bool noOutputQueues;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.protocol;
}

class StreamingOutput : public ::testing::TestWithParam<OutputCase>
{
};

TEST_P(StreamingOutput, ClassSettings)
{
    const OutputCase& c = GetParam();
    const std::shared_ptr<cStreamingCfg> cfg = c.make();
    EXPECT_EQ(cfg->getProtocol(), c.protocol);
    EXPECT_EQ(cfg->getElementInfo().getName(), "streaming-out-element");
    EXPECT_EQ(cfg->getElementInfo().getKind(), c.kind);
    EXPECT_EQ(cfg->audioLink(), c.audioLink);
    EXPECT_EQ(cfg->getNoOutputQueues(), c.noOutputQueues);
    EXPECT_EQ(isStreamingAppCfg(*cfg), c.noOutputQueues);
    EXPECT_EQ(cfg->getBitrate(), 0);
    EXPECT_TRUE(cfg->setBitrate(2500000));
    EXPECT_EQ(cfg->getBitrate(), 2500000);
}

TEST_P(StreamingOutput, SinkDescriptionIsTheDescription)
{
    const std::shared_ptr<cStreamingCfg> cfg = GetParam().make();
    EXPECT_EQ(cfg->sinkDescription(), cfg->description());
    cfg->setUrl("srt://h:1?streamid=x");
    cfg->setUrl("rtmp://h/app");
    EXPECT_EQ(cfg->sinkDescription(), cfg->description());
}

template <typename T>
std::function<std::shared_ptr<cStreamingCfg>()> maker()
{
    return [] { return std::make_shared<T>(); };
}

INSTANTIATE_TEST_SUITE_P(
    Classes, StreamingOutput,
    ::testing::Values(
        OutputCase{"Rtsp", maker<cStreamingRtspCfg>(), "rtsp", 2, "streaming-out-element.", false},
        OutputCase{"Rtmp", maker<cStreamingRtmpCfg>(), "rtmp", 1, "muxer.", false},
        OutputCase{"Srt", maker<cStreamingSrtCfg>(), "srt", 3, "muxer.", false},
        OutputCase{"Play", maker<cStreamingPlayCfg>(), "play", 9, "autoaudiosink sync=false", false},
        OutputCase{"Fake", maker<cStreamingFakeCfg>(), "fake", 8, "fakesink", false},
        OutputCase{"App", maker<cStreamingAppCfg>(), "app", 9, "muxer.", true},
        OutputCase{"AutoAudio", maker<cStreamingPlaybackAutoAudioSinkCfg>(), "autoaudiosink", 10, "muxer.",
                   false}),
    [](const ::testing::TestParamInfo<OutputCase>& param) { return std::string(param.param.name); });

// What the factory makes of an address, and the description that follows.
struct FactoryCase {
    std::string url;
    std::string protocol;
    std::string description;
};

void PrintTo(const FactoryCase& c, std::ostream* os)
{
    *os << ::kel::test::quoted(c.url);
}

class StreamingFactory : public ::testing::TestWithParam<FactoryCase>
{
};

TEST_P(StreamingFactory, ChoosesOutputByLowerCasedPrefix)
{
    const FactoryCase& c = GetParam();
    const std::shared_ptr<cStreamingCfg> cfg = cStreamingCfgFactory().create(c.url);
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->getProtocol(), c.protocol) << c.url;
    EXPECT_EQ(cfg->description(), c.description) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, StreamingFactory,
    ::testing::Values(
        // The address keeps its capitals.
        FactoryCase{"RTSP://Host:8554/Live", "rtsp",
                    "rtspclientsink location=RTSP://Host:8554/Live protocols=tcp tcp-timeout=5000000"
                    " name=streaming-out-element"},
        FactoryCase{"rtmp://h/app/key", "rtmp",
                    "flvmux streamable=true name=muxer ! rtmp2sink location=rtmp://h/app/key"
                    " name=streaming-out-element"},
        FactoryCase{"Srt://h:9000?streamid=abc", "srt",
                    "mpegtsmux alignment=7 name=muxer ! srtsink uri=srt://h:9000?maxbw=-1 streamid=abc"
                    " name=streaming-out-element"},
        FactoryCase{"srt://h:9000?streamid=#!::r=live/feed,m=publish", "srt",
                    "mpegtsmux alignment=7 name=muxer ! srtsink uri=srt://h:9000?maxbw=-1"
                    " streamid=#!::r=live/feed,m=publish name=streaming-out-element"},
        FactoryCase{"srt://h:9000", "srt", ""}, // no streamid
        FactoryCase{"play://", "play", playFragment},
        FactoryCase{"PLAY://whatever here", "play", playFragment},
        FactoryCase{"rtsps://h/x", "fake", fakeFragment},
        FactoryCase{"rtmps://h/app", "fake", fakeFragment},
        FactoryCase{"http://h/x", "fake", fakeFragment},
        FactoryCase{"udp://h:1234", "fake", fakeFragment},
        FactoryCase{"", "fake", fakeFragment},
        FactoryCase{"rtsp:/h", "fake", fakeFragment},
        // Refused addresses: the server outputs render nothing.
        FactoryCase{"rtsp://h/a b", "rtsp", ""},
        FactoryCase{"rtmp://h/a\tb", "rtmp", ""},
        FactoryCase{"rtmp://h/a\nb", "rtmp", ""},
        FactoryCase{"rtmp://h/a\"b", "rtmp", ""},
        FactoryCase{"rtmp://h/a\\b", "rtmp", ""},
        FactoryCase{std::string("rtmp://h/a\0b", 12), "rtmp", ""},
        FactoryCase{"rtmp://h/a\x7f", "rtmp", ""},
        FactoryCase{"play://a b", "play", playFragment},
        FactoryCase{"fake \"x\"", "fake", fakeFragment}));

TEST(StreamingCfg, SetUrlRefusesLaunchUnsafeTextsAndEmptiesTheUrl)
{
    cStreamingRtmpCfg rtmp;
    ASSERT_TRUE(rtmp.setUrl("rtmp://h/app"));
    ASSERT_FALSE(rtmp.description().empty());
    for (const std::string bad : {"rtmp://h/a b", "rtmp://h/\r", "rtmp://h/\v", "rtmp://h/\f", "rtmp://h/\"",
                                  "rtmp://h/\\", "rtmp://h/\x01"}) {
        ASSERT_TRUE(rtmp.setUrl("rtmp://h/app"));
        EXPECT_FALSE(rtmp.setUrl(bad)) << bad;
        EXPECT_EQ(rtmp.description(), "") << bad;
    }
    // Everything else may stand in a property value.
    EXPECT_TRUE(rtmp.setUrl("rtmp://u:p@h:1935/app/key!,;=:#?x=1&y=2"));
    EXPECT_EQ(rtmp.description(), "flvmux streamable=true name=muxer ! rtmp2sink"
                                  " location=rtmp://u:p@h:1935/app/key!,;=:#?x=1&y=2 name=streaming-out-element");
}

TEST(StreamingCfg, RtmpMaxBitrateOnlyWhenSet)
{
    cStreamingRtmpCfg rtmp;
    rtmp.setUrl("rtmp://h/app");
    EXPECT_EQ(rtmp.description(), "flvmux streamable=true name=muxer ! rtmp2sink location=rtmp://h/app"
                                  " name=streaming-out-element");
    rtmp.setBitrate(2500000);
    EXPECT_EQ(rtmp.description(), "flvmux streamable=true name=muxer ! rtmp2sink location=rtmp://h/app"
                                  " max-bitrate=2500000 name=streaming-out-element");
    // Written unsigned, as the sink's property is.
    rtmp.setBitrate(-1);
    EXPECT_EQ(rtmp.description(), "flvmux streamable=true name=muxer ! rtmp2sink location=rtmp://h/app"
                                  " max-bitrate=4294967295 name=streaming-out-element");
}

TEST(StreamingCfg, SrtMaxBitrateStandsBeforeTheName)
{
    cStreamingSrtCfg srt;
    srt.setUrl("srt://h:1?streamid=s");
    srt.setBitrate(1000000);
    EXPECT_EQ(srt.description(), "mpegtsmux alignment=7 name=muxer ! srtsink uri=srt://h:1?maxbw=-1 streamid=s"
                                 " max-bitrate=1000000 name=streaming-out-element");
}

TEST(StreamingCfg, RtspIgnoresBitrateAndTakesLaunchSafeProtocols)
{
    cStreamingRtspCfg rtsp;
    EXPECT_EQ(rtsp.description(), "");
    rtsp.setUrl("rtsp://h:8554/live");
    rtsp.setBitrate(2500000);
    EXPECT_TRUE(rtsp.setProtocols("udp+tcp"));
    EXPECT_FALSE(rtsp.setProtocols("udp tcp"));
    EXPECT_FALSE(rtsp.setProtocols("tcp\""));
    EXPECT_EQ(rtsp.description(), "rtspclientsink location=rtsp://h:8554/live protocols=udp+tcp"
                                  " tcp-timeout=5000000 name=streaming-out-element");
}

TEST(StreamingCfg, FixedDescriptionsIgnoreTheAddress)
{
    cStreamingAppCfg app;
    cStreamingPlaybackAutoAudioSinkCfg audio;
    cStreamingFakeCfg fake;
    cStreamingPlayCfg play;
    for (cStreamingCfg* cfg : std::initializer_list<cStreamingCfg*>{&app, &audio, &fake, &play}) {
        const std::string before = cfg->description();
        cfg->setUrl("rtmp://h/x");
        cfg->setBitrate(5);
        EXPECT_EQ(cfg->description(), before);
    }
    EXPECT_EQ(app.description(), "appsink max-buffers=1 emit-signals=true wait-on-eos=false sync=false"
                                 " max-buffers=1 name=streaming-out-element");
    EXPECT_EQ(audio.description(), "autoaudiosink async-handling=true name=streaming-out-element");
    EXPECT_EQ(fake.description(), fakeFragment);
    EXPECT_EQ(play.description(), playFragment);
}

} // namespace
