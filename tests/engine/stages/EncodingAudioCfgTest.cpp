/*
 * Checks the text and settings of the audio encoding configurations. A fragment is a resample and
 * convert head with the caps in it, an optional audiorate, the encoder from description(), then an
 * identity and an output queue; the shared strings hold those pieces, so each test spells out just
 * what it changes. The AAC encoder depends on which element factories are registered, so those
 * tests also alter the process-wide GStreamer registry for a while. No pipeline is run.
 */
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingAudioAutoCfg.h"
#include "Encoding/cEncodingAudioOpusCfg.h"
#include "System/GstRegistry.h"
#include "System/cGstPtr.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace zolv::kel;

namespace {

// The caps stand between two audioconverts: the first produces the asked format, the second lets
// the next element choose another one.
const std::string head = "audioresample ! audioconvert ! audio/x-raw, format=S16LE ! audioconvert";
const std::string rate = " ! audiorate name=audio-rate-element";
// Starts with a name property, not a link, so it applies to the last element of the encoder text
// before it.
const std::string tail = " name=audio-encoding-element ! identity name=audio-encoding-identity-out"
                         " ! queue max-size-buffers=3 max-size-bytes=0 leaky=no name=audio-encoding-queue-out";
const std::string opusDefaults =
    "opusenc bitrate=64000 bitrate-type=constrained-vbr audio-type=generic bandwidth=fullband frame-size=20";

// An element factory of the given name for the length of a test, so the
// registry look-ups see it; removed again so later tests in the same process
// do not.
class DummyElementFactory
{
public:
    explicit DummyElementFactory(const char* factoryName) : name(factoryName)
    {
        // No plug-in owns the factory, and a bin serves as its type because the tests look it up
        // by name and do not need it to encode. Rank none keeps it out of automatic element
        // selection.
        gst_element_register(nullptr, name, GST_RANK_NONE, GST_TYPE_BIN);
    }
    ~DummyElementFactory()
    {
        GstRegistry* registry = gst_registry_get();
        // The look-up returns a reference that the caller owns, so it goes into a cGstPtr. The
        // registry itself is borrowed and stays a raw pointer.
        const cGstPtr<GstPluginFeature> feature(gst_registry_find_feature(registry, name, GST_TYPE_ELEMENT_FACTORY));
        if (feature)
            gst_registry_remove_feature(registry, feature.get());
    }
    // A copy would remove the factory as soon as it was destroyed, while the first object still
    // counted on it.
    DummyElementFactory(const DummyElementFactory&) = delete;
    DummyElementFactory& operator=(const DummyElementFactory&) = delete;

private:
    // Not copied, so the text must outlive this object; a string literal does.
    const char* name;
};

} // namespace

TEST(EncodingAudioCfg, BaseSettings)
{
    cEncodingAudioAacCfg aac;
    EXPECT_EQ(aac.getQueueElementInfo().getName(), "audio-encoding-queue-out");
    EXPECT_EQ(aac.getQueueElementInfo().getKind(), cElementInfo::kindQueue);
    EXPECT_EQ(aac.getIdentityElementInfo().getName(), "audio-encoding-identity-out");
    EXPECT_EQ(aac.getIdentityElementInfo().getKind(), cElementInfo::kindIdentity);
    EXPECT_EQ(aac.getRateElementInfo().getName(), "audio-rate-element");
    EXPECT_EQ(aac.getRateElementInfo().getKind(), cElementInfo::kindAudioRate);
    EXPECT_EQ(aac.getBitrate(), 64000);
    EXPECT_EQ(aac.getChannels(), 0);
    EXPECT_TRUE(aac.getAudioRate());
    EXPECT_TRUE(aac.isValid());
    EXPECT_EQ(aac.getCaps(), "audio/x-raw, format=S16LE");
}

TEST(EncodingAudioCfg, Codecs)
{
    EXPECT_EQ(cEncodingAudioAacCfg().getCodec(), "aac");
    EXPECT_EQ(cEncodingAudioOpusCfg().getCodec(), "opus");
    EXPECT_EQ(cEncodingAudioAutoCfg().getCodec(), "auto");
}

TEST(EncodingAudioCfg, DefaultAacWithoutFdkUsesTheLibavEncoder)
{
    // Stops the test on a machine that has the real encoder. It also needs any dummy factory from
    // another test to be gone by now.
    ASSERT_FALSE(hasElementFactory("fdkaacenc")) << "this machine has fdkaacenc; the fallback cannot be seen here";
    cEncodingAudioAacCfg aac;
    EXPECT_EQ(aac.build(), head + rate + " ! avenc_aac  bitrate=64000" + tail);
}

TEST(EncodingAudioCfg, DefaultAacWithFdkRendersFdkaacenc)
{
    // Declared before the configuration, so the factory is registered for the configuration's
    // whole lifetime and removed after it.
    const DummyElementFactory fdk("fdkaacenc");
    cEncodingAudioAacCfg aac;
    EXPECT_EQ(aac.description(), "fdkaacenc  bitrate=64000");
    EXPECT_EQ(aac.build(), head + rate + " ! fdkaacenc  bitrate=64000" + tail);
    EXPECT_TRUE(aac.setBitrate(128));
    EXPECT_EQ(aac.getBitrate(), 128000);
    EXPECT_EQ(aac.description(), "fdkaacenc  bitrate=128000");
}

// Kilobits are multiplied by 1000 and held within the 32-bit range. 2147483 gives 2147483000,
// which still fits; 2147484 would give 2147484000, above 2147483647, so the maximum is stored.
// Negative values are accepted and stop at the minimum in the same way.
TEST(EncodingAudioCfg, BitrateProductSaturatesInsteadOfWrapping)
{
    cEncodingAudioOpusCfg opus;
    const struct {
        int32_t kbps;
        int32_t bps;
    } cases[] = {
        {128, 128000},
        {0, 0},
        {2147483, 2147483000},
        {2147484, std::numeric_limits<int32_t>::max()},
        {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        {-5, -5000},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(opus.setBitrate(c.kbps));
        EXPECT_EQ(opus.getBitrate(), c.bps) << c.kbps;
    }
}

TEST(EncodingAudioCfg, CapsWithChannelsAndFixedRate)
{
    cEncodingAudioOpusCfg opus;
    opus.setChannels(2);
    opus.setFixedRate(true);
    EXPECT_EQ(opus.getChannels(), 2);
    EXPECT_EQ(opus.getCaps(), "audio/x-raw, format=S16LE, channels=2, rate=48000");
    // The getter's type is signed, but the caps print the count as unsigned, so -1 turns into
    // 4294967295. The default of 0 leaves the channels field out.
    opus.setChannels(-1);
    opus.setFixedRate(false);
    EXPECT_EQ(opus.getCaps(), "audio/x-raw, format=S16LE, channels=4294967295");
    EXPECT_NE(opus.build().find(" ! audio/x-raw, format=S16LE, channels=4294967295 ! audioconvert ! audiorate"),
              std::string::npos);
}

TEST(EncodingAudioCfg, AudioRateOffLinksTheEncoderDirectly)
{
    cEncodingAudioOpusCfg opus;
    opus.setAudioRate(false);
    EXPECT_FALSE(opus.getAudioRate());
    EXPECT_EQ(opus.build(), head + " ! " + opusDefaults + tail);
}

TEST(EncodingAudioCfg, QueueSettingsReachTheOutputQueue)
{
    cEncodingAudioAutoCfg autoCfg;
    autoCfg.setQueueBuffers(10);
    autoCfg.setLeaky("downstream");
    // Cuts from the last queue link to the end, so the test does not depend on the text before it.
    // build() is called twice and has to return the same text both times.
    EXPECT_EQ(autoCfg.build().substr(autoCfg.build().rfind(" ! queue")),
              " ! queue max-size-buffers=10 max-size-bytes=0 leaky=downstream name=audio-encoding-queue-out");
}

TEST(EncodingAudioCfg, OpusDefaultsInOrder)
{
    cEncodingAudioOpusCfg opus;
    EXPECT_EQ(opus.description(), opusDefaults);
    EXPECT_EQ(opus.build(), head + rate + " ! " + opusDefaults + tail);
}

TEST(EncodingAudioCfg, OpusSettersStoreUnmappedAndRefuseUnsafeTexts)
{
    cEncodingAudioOpusCfg opus;
    EXPECT_FALSE(opus.setAudioType("voice over"));
    EXPECT_FALSE(opus.setBitrateType("cbr\""));
    EXPECT_FALSE(opus.setBandwidth("full\\band"));
    // The explicit length of 9 keeps the zero byte and what follows it; without it the string
    // would end at "full" and the case would test nothing.
    EXPECT_FALSE(opus.setBandwidth(std::string("full\0band", 9)));
    EXPECT_EQ(opus.description(), opusDefaults);

    EXPECT_TRUE(opus.setAudioType("voice"));
    EXPECT_TRUE(opus.setBandwidth("auto"));
    // Setters look at the characters, not at what opusenc knows, so an unknown word is stored and
    // rendered as it is. Spaces, quotes, backslashes and zero bytes are refused, and the old value
    // stays.
    EXPECT_TRUE(opus.setBitrateType("not-an-opusenc-choice"));
    EXPECT_TRUE(opus.setFrameSize(10));
    EXPECT_TRUE(opus.setBitrate(96));
    EXPECT_EQ(opus.description(), "opusenc bitrate=96000 bitrate-type=not-an-opusenc-choice audio-type=voice"
                                  " bandwidth=auto frame-size=10");
}

// The description holds two elements, and the name from the tail goes to the second, so a look-up
// of audio-encoding-element finds the audioconvert.
TEST(EncodingAudioCfg, AutoNamesItsTrailingAudioconvert)
{
    cEncodingAudioAutoCfg autoCfg;
    EXPECT_EQ(autoCfg.description(), "audioresample ! audioconvert");
    EXPECT_EQ(autoCfg.build(), head + rate + " ! audioresample ! audioconvert" + tail);
}
