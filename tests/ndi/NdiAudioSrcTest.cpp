// pelndiaudiosrc in real pipelines: blocks of 2000 samples per channel,
// silence, renegotiation, accumulator growth, times and unusable frames.
#include "NdiTestSupport.h"

#include <gst/audio/audio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using kel::test::NdiPipeline;
using kel::test::rampAudio;
using kel::test::sampleBytes;
namespace ndi = kel::test::ndi;

class NdiAudioSrc : public kel::test::NdiTest {};

// Used both for adding the sender and for ndi-name, since the source is looked up by its exact
// name.
constexpr const char* senderName = "STUDIO (Mixer)";

std::string audioLaunch(const std::string& properties = {})
{
    // The name is quoted because it contains a space and parentheses, which the launch syntax
    // would otherwise interpret. With sync=false the sink hands over blocks without waiting for
    // their times.
    return std::string("pelndiaudiosrc name=src ndi-name=\"") + senderName + "\" " + properties +
           " ! appsink name=sink sync=false";
}

struct Block {
    GstAudioInfo info;
    std::vector<int16_t> samples;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    guint64 offset = 0;
    bool silent() const
    {
        // Also true for a block without samples, so tests that depend on silence check the size as
        // well where it matters.
        return std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; });
    }
};

Block block(GstSample* sample)
{
    Block b;
    EXPECT_TRUE(gst_audio_info_from_caps(&b.info, gst_sample_get_caps(sample)));
    const auto bytes = sampleBytes(sample);
    // Two bytes per value, with the channels interleaved: 8000 bytes become 4000 values, or 2000
    // per channel in stereo.
    b.samples.resize(bytes.size() / 2);
    std::memcpy(b.samples.data(), bytes.data(), bytes.size());
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    b.pts = GST_BUFFER_PTS(buffer);
    b.duration = GST_BUFFER_DURATION(buffer);
    b.offset = GST_BUFFER_OFFSET(buffer);
    return b;
}

// The 16-bit value the test runtime converts a ramp sample to.
int16_t rampValue(int index, int channel)
{
    // Repeats the arithmetic of toInterleaved16, truncation included, because the tests compare
    // exactly. Index 1600 on channel 1 is 2600 / 32768, which times 32767 is 2599.92 and becomes
    // 2599. The index wraps at 16384, so with four channels the values stay below 0.6 and are not
    // clamped.
    const float value = float(index % 16384 + 1000 * channel) / 32768.0f;
    return static_cast<int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767.0f);
}

// Queues frames of a continuous ramp; frame i has timecode i frames in.
void queueRamp(int sender, int rate, int channels, int samplesPerFrame, int frames)
{
    for (int i = 0; i < frames; ++i) {
        auto frame = rampAudio(rate, channels, samplesPerFrame, i * samplesPerFrame);
        // Timecodes count 100 ns units, ten million a second: at 48000 Hz frame 1 of 1600 samples
        // gets 333333. The widening comes first because the product, 16 billion here, does not fit
        // an int.
        frame.timecode = int64_t(i) * samplesPerFrame * 10'000'000 / rate;
        frame.timestamp = frame.timecode;
        ndi::queueAudio(sender, frame);
    }
}

TEST_F(NdiAudioSrc, StereoBlocksCarryTheSendersSamplesAtItsRate)
{
    const int sender = ndi::addSender(senderName);
    // Ten frames hold 16000 samples per channel. Less the one taken at start, 14400 remain: seven
    // full blocks use 14000, and the last 400 are too few for an eighth.
    queueRamp(sender, 48000, 2, 1600, 10);
    NdiPipeline pipeline(audioLaunch());
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);

    // The frame taken at start fixes the caps only; the blocks begin with
    // the next frame, 1600 samples into the ramp.
    const GstClockTime blockDuration = GST_SECOND * 2000 / 48000;
    // The base class shifts a live source's times so that its first buffer
    // starts at the running time; the spacing is the element's own.
    GstClockTime firstPts = GST_CLOCK_TIME_NONE;
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        auto sample = pipeline.pull();
        ASSERT_TRUE(sample);
        const Block b = block(sample.get());
        EXPECT_EQ(GST_AUDIO_INFO_FORMAT(&b.info), GST_AUDIO_FORMAT_S16LE);
        EXPECT_EQ(GST_AUDIO_INFO_RATE(&b.info), 48000);
        EXPECT_EQ(GST_AUDIO_INFO_CHANNELS(&b.info), 2);
        EXPECT_EQ(GST_AUDIO_INFO_LAYOUT(&b.info), GST_AUDIO_LAYOUT_INTERLEAVED);
        ASSERT_EQ(b.samples.size(), 4000u) << "8000 bytes a block";
        EXPECT_EQ(b.duration, blockDuration);
        EXPECT_EQ(b.offset, guint64(k));
        // Default mode timecode: the first frame's timecode plus the blocks before.
        if (k == 0)
            firstPts = b.pts;
        // The division rounds down, so a block lasts 41666666 ns, and expected times are multiples
        // of that rounded value.
        EXPECT_EQ(b.pts, firstPts + GstClockTime(k) * blockDuration);
        // A step of 199 samples looks at 11 positions from 0 to 1990, close to both ends of the
        // block, where a lost or repeated sample would show.
        for (int s = 0; s < 2000; s += 199)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(b.samples[size_t(s * 2 + ch)], rampValue(1600 + 2000 * k + s, ch))
                    << "sample " << s << " channel " << ch;
    }
    // The sender has run dry: silence that follows on in time.
    for (int k = 7; k < 10; ++k) {
        auto sample = pipeline.pull();
        ASSERT_TRUE(sample);
        const Block b = block(sample.get());
        EXPECT_TRUE(b.silent()) << k;
        EXPECT_EQ(b.pts, firstPts + GstClockTime(k) * blockDuration);
    }

    // The runtime keeps the settings of the last receiver created, which here is the one this
    // pipeline made.
    const ndi::Counters c = ndi::counters();
    EXPECT_EQ(c.receiverName, "audio_receiver");
    EXPECT_EQ(c.bandwidth, 10);
    EXPECT_EQ(c.colorFormat, 0);

    zolv::kel::cGstPtr<GstQuery> query(gst_query_new_latency());
    ASSERT_TRUE(gst_element_query(pipeline.element("src"), query.get()));
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(query.get(), nullptr, &min, &max);
    EXPECT_EQ(min, 0u) << "timecode mode";
    // Five frames of 1600 samples, each rounded down to 33333333 ns, make 166666665 ns.
    EXPECT_EQ(max, 5u * (GST_SECOND * 1600 / 48000));
}

TEST_F(NdiAudioSrc, FourChannelsGrowTheAccumulatorOnceWithoutLosingSamples)
{
    const int sender = ndi::addSender(senderName);
    // Twelve frames less the first leave 17600 samples per channel, enough for the eight blocks of
    // 2000 read below without reaching silence.
    queueRamp(sender, 48000, 4, 1600, 12);
    NdiPipeline pipeline(audioLaunch("timestamp-mode=receive-time"));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    GstClockTime firstPts = GST_CLOCK_TIME_NONE;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        auto sample = pipeline.pull();
        ASSERT_TRUE(sample);
        const Block b = block(sample.get());
        ASSERT_EQ(b.samples.size(), 8000u) << "16000 bytes a block";
        if (k == 0)
            firstPts = b.pts;
        EXPECT_EQ(b.pts, firstPts + GstClockTime(k) * (GST_SECOND * 2000 / 48000));
        for (int s = 0; s < 2000; s += 333)
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_EQ(b.samples[size_t(s * 4 + ch)], rampValue(1600 + 2000 * k + s, ch));
    }
    const auto warnings = pipeline.warnings();
    // Exactly one warning is expected: none would mean the buffer never had to grow, more that it
    // did so repeatedly. The sample checks above cover the data around that growth.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Cumulative audio buffer overflow"), 1);
}

TEST_F(NdiAudioSrc, SilentPlaceholderThenRenegotiatesToTheSendersFormat)
{
    const int sender = ndi::addSender(senderName);
    NdiPipeline pipeline(audioLaunch("timeout=100"));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    // The sender exists but has no frame queued, so this first block can only be the element's own
    // silence at its default format.
    auto sample = pipeline.pull();
    ASSERT_TRUE(sample);
    Block b = block(sample.get());
    EXPECT_EQ(GST_AUDIO_INFO_RATE(&b.info), 48000);
    EXPECT_EQ(GST_AUDIO_INFO_CHANNELS(&b.info), 2);
    EXPECT_EQ(b.samples.size(), 4000u);
    EXPECT_TRUE(b.silent());

    // Twenty frames of 2205 samples are one second of mono at 44100 Hz.
    queueRamp(sender, 44100, 1, 2205, 20);
    bool renegotiated = false;
    // Placeholder blocks may already be waiting in the sink, so a number of old ones is skipped.
    // The new rate alone is not enough, as a block at that rate could still be silent. The limit
    // makes the test fail instead of looping forever.
    for (int i = 0; i < 200 && !renegotiated; ++i) {
        sample = pipeline.pull();
        ASSERT_TRUE(sample);
        b = block(sample.get());
        renegotiated = GST_AUDIO_INFO_RATE(&b.info) == 44100 && !b.silent();
    }
    ASSERT_TRUE(renegotiated);
    EXPECT_EQ(GST_AUDIO_INFO_CHANNELS(&b.info), 1);
    EXPECT_EQ(b.samples.size(), 2000u);
    // Rounded down, this is 45351473 ns.
    EXPECT_EQ(b.duration, GST_SECOND * 2000 / 44100);
}

TEST_F(NdiAudioSrc, UnusableFramesEndTheStreamWithAnError)
{
    struct Case {
        const char* what;
        void (*spoil)(ndi::AudioFrame&);
    };
    // The last case sets 16 bytes between channels, where 1600 float samples need 6400.
    const Case cases[] = {
        {"zero rate", [](ndi::AudioFrame& f) { f.rate = 0; }},
        {"zero channels", [](ndi::AudioFrame& f) { f.channels = 0; }},
        {"channel stride below the samples", [](ndi::AudioFrame& f) { f.channelStride = 16; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int sender = ndi::addSender(senderName);
        // Two good frames go ahead of the spoilt one, so there is a usable format before the bad
        // frame arrives.
        queueRamp(sender, 48000, 2, 1600, 2);
        auto bad = rampAudio(48000, 2, 1600, 0);
        c.spoil(bad);
        ndi::queueAudio(sender, bad);
        NdiPipeline pipeline(audioLaunch());
        pipeline.play(); // may already report the failure
        const auto error = pipeline.error();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, "Audio format not supported");
        // The pipeline is stopped while its sender still exists. The reset then removes that
        // sender, so the next case does not find two of the same name.
        pipeline.stop();
        ndi::reset();
    }
}

TEST_F(NdiAudioSrc, SenderThatDisappearsEndsWithTheReceiveTimeout)
{
    const int sender = ndi::addSender(senderName);
    queueRamp(sender, 48000, 2, 1600, 4);
    NdiPipeline pipeline(audioLaunch("timeout=200"));
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    // One block must arrive first, so that the error below comes from a running stream and not
    // from a failed start.
    ASSERT_TRUE(pipeline.pull());
    // Frames still queued are dropped with the sender, so the next capture waits out its timeout
    // and reports the connection lost.
    ndi::removeSender(sender);
    const auto error = pipeline.error();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("lost"), std::string::npos) << *error;
}

} // namespace
