// The audio encodings' fragments in real pipelines: what they write is read
// back by ffprobe.
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingAudioAutoCfg.h"
#include "Encoding/cEncodingAudioOpusCfg.h"

#include "FfProbe.h"
#include "RunLaunch.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

using namespace zolv::kel;

namespace {

// What the plug-in pushes: two 32-bit channels at 48 kHz, here about a second.
const std::string editorAudio =
    "audiotestsrc num-buffers=48 samplesperbuffer=1000 ! audio/x-raw,format=S32LE,rate=48000,channels=2,"
    "layout=interleaved ! ";

// One row of the table at the bottom: how to build a configuration, where its output goes and what
// should come out of it. The row holds expectations only; the test body does the work.
struct AudioRunCase {
    const char* name;
    // A function rather than a finished object, so each test gets its own fresh configuration,
    // built when the test runs and not when the table is registered.
    std::function<std::shared_ptr<cEncodingAudioCfg>()> make;
    std::string muxer; // into a file of this container
    // Factory expected behind the name audio-encoding-element. For the auto encoding this is
    // audioconvert, since the name lands on the last element of its description.
    std::string encoderFactory;
    std::string codecName; // as ffprobe names it
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const AudioRunCase& c, std::ostream* os)
{
    *os << c.encoderFactory << " into " << c.muxer;
}

class AudioStageRun : public ::testing::TestWithParam<AudioRunCase>
{
};

// Checks each case twice: first the parsed pipeline's named elements, then the file that a full
// run leaves behind.
TEST_P(AudioStageRun, ProbesAsItsCodecAt48kHzStereo)
{
    const AudioRunCase& c = GetParam();
    const std::shared_ptr<cEncodingAudioCfg> cfg = c.make();
    const kel::test::ScratchDir dir;
    const std::string out = dir.file("audio.out");
    // build() ends in its output queue with no link after it, so the separator before the muxer is
    // added here. editorAudio already ends with one.
    const std::string launch = editorAudio + cfg->build() + " ! " + c.muxer + " ! filesink location=" + out;

    const kel::test::ParsedLaunch parsed = kel::test::parseLaunch(launch);
    // Fatal, because the look-ups below use the pipeline.
    ASSERT_TRUE(parsed.pipeline) << parsed.error << "\n" << launch;
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), "audio-encoding-element"), c.encoderFactory);
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), cfg->getRateElementInfo().getName()),
              "audiorate");
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), cfg->getIdentityElementInfo().getName()),
              "identity");
    EXPECT_EQ(kel::test::elementFactoryName(parsed.pipeline.get(), cfg->getQueueElementInfo().getName()), "queue");

    // The source stops after 48 x 1000 samples, one second at 48 kHz. The run has to reach end of
    // stream before ffprobe reads the file, as muxers finish their output at that point.
    const kel::test::LaunchResult run = kel::test::runLaunchToEos(launch);
    ASSERT_TRUE(run.reachedEos) << run.error << "\n" << launch;

    const nlohmann::json probe = kel::test::ffprobe(out);
    ASSERT_EQ(probe["streams"].size(), 1u) << probe.dump();
    const nlohmann::json& stream = probe["streams"][0];
    EXPECT_EQ(stream["codec_name"], c.codecName);
    // ffprobe's JSON gives the sample rate as a string but the channel count as a number, hence
    // the two kinds of literal.
    EXPECT_EQ(stream["sample_rate"], "48000");
    EXPECT_EQ(stream["channels"], 2);
}

std::shared_ptr<cEncodingAudioCfg> pluginDefaultAac()
{
    // The bitrate is given in kilobits, so 64 becomes 64000, the same as the default; the queue of
    // 10 buffers instead of 3 is what differs.
    auto aac = std::make_shared<cEncodingAudioAacCfg>();
    aac->setQueueBuffers(10);
    aac->setBitrate(64);
    return aac;
}

std::shared_ptr<cEncodingAudioCfg> fixedStereoOpus()
{
    auto opus = std::make_shared<cEncodingAudioOpusCfg>();
    opus->setChannels(2);
    opus->setFixedRate(true);
    return opus;
}

// The generator uses the name field because test names may hold only letters, digits and
// underscores and must be unique. The auto row expects 16-bit PCM although 32-bit samples go in,
// since the fragment's caps ask for S16LE.
INSTANTIATE_TEST_SUITE_P(
    Encodings, AudioStageRun,
    ::testing::Values(
        AudioRunCase{"DefaultAacIntoMpegTs", [] { return std::make_shared<cEncodingAudioAacCfg>(); }, "mpegtsmux",
                     "avenc_aac", "aac"},
        AudioRunCase{"PluginAacIntoFlv", pluginDefaultAac, "flvmux", "avenc_aac", "aac"},
        AudioRunCase{"OpusIntoMpegTs", [] { return std::make_shared<cEncodingAudioOpusCfg>(); }, "mpegtsmux",
                     "opusenc", "opus"},
        AudioRunCase{"FixedStereoOpusIntoMpegTs", fixedStereoOpus, "mpegtsmux", "opusenc", "opus"},
        AudioRunCase{"AutoIntoWav", [] { return std::make_shared<cEncodingAudioAutoCfg>(); }, "wavenc",
                     "audioconvert", "pcm_s16le"}),
    [](const ::testing::TestParamInfo<AudioRunCase>& param) { return std::string(param.param.name); });

} // namespace
