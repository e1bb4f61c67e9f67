// Texts from outside (stream addresses, SRT stream ids, Opus and RTSP options)
// stand unquoted in the launch text: none of them may change which elements
// the pipeline has or what they are called.
#include "AssemblyPipeline.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "CaseText.h"
#include "Encoding/cEncodingAudioOpusCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "Streaming/cStreamingRtspCfg.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace zolv::kel::test {
namespace {

// The defaults are ordinary values, so a case spells out just the texts it wants to disturb and
// the reference build can use the rest unchanged.
struct OutsideTexts {
    std::string url;
    std::string bandwidth = "fullband";
    std::string audioType = "generic";
    std::string bitrateType = "cbr";
    std::string protocols = "tcp";
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const OutsideTexts& c, std::ostream* os)
{
    *os << ::kel::test::quoted(c.url) << " bandwidth " << ::kel::test::quoted(c.bandwidth) << " audio-type "
        << ::kel::test::quoted(c.audioType) << " bitrate-type " << ::kel::test::quoted(c.bitrateType)
        << " protocols " << ::kel::test::quoted(c.protocols);
}

// (element name, factory name) -> count, over the whole pipeline. Names the
// parser made up (factory and a serial number) count as the factory's.
using Inventory = std::map<std::pair<std::string, std::string>, int>;

// Serial numbers keep rising within the process, so the same launch text built twice gives, say,
// fakesink0 and then fakesink1. Both become "fakesink*" and compare equal. An element called
// exactly "fakesink" has no number after the factory name and keeps its name as a given one, which
// is why the size must be greater.
std::string nameOf(GstElement* element, const std::string& factory)
{
    const std::string name = GST_OBJECT_NAME(element);
    const bool madeUp = name.size() > factory.size() && name.rfind(factory, 0) == 0 &&
                        name.find_first_not_of("0123456789", factory.size()) == std::string::npos;
    return madeUp ? factory + "*" : name;
}

Inventory inventoryOf(GstElement* pipeline)
{
    Inventory inventory;
    cGstPtr<GstIterator> it(gst_bin_iterate_recurse(GST_BIN(pipeline)));
    GValue item = G_VALUE_INIT;
    // The walk goes into nested bins too, so an element added inside one is counted as well. The
    // pipeline has been built but not started, so its contents hold still meanwhile.
    while (gst_iterator_next(it.get(), &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        // An element made without a factory is listed under an empty factory name instead of being
        // left out.
        const std::string factoryName = factory ? GST_OBJECT_NAME(factory) : "";
        ++inventory[{nameOf(element, factoryName), factoryName}];
        // Drops the reference the value holds on the element but keeps its type, ready for the
        // next step. The element pointer must not be used after this.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return inventory;
}

// The text is filled in for failed builds too, so that failure messages can show it. The inventory
// stays empty unless the build succeeded. Both hold copies, so they outlive the pipeline they came
// from.
struct Built {
    bool ok = false;
    std::string text;
    Inventory inventory;
};

// The whole chain the plug-in builds, with the outside texts put in through
// the setters that take them from their callers.
Built build(const OutsideTexts& texts)
{
    // Everything that is not an outside text is fixed here, so two builds can differ only through
    // the texts passed in.
    auto video = std::make_shared<cCaptureVideoAppSrc>();
    video->setFormat("v210");
    video->setResolution(640, 360);
    video->setFramerate(30, 1);
    auto audio = std::make_shared<cCaptureAudioAppSrc>();
    audio->setChannels(2);
    audio->setRate(48000);
    audio->setFormat("S32LE");
    auto opus = std::make_shared<cEncodingAudioOpusCfg>();
    opus->setBandwidth(texts.bandwidth);
    opus->setAudioType(texts.audioType);
    opus->setBitrateType(texts.bitrateType);
    auto output = cStreamingCfgFactory().create(texts.url);
    // The factory picks the output type from the address. For an address that does not give an
    // RTSP output the cast is null and the protocols text goes unused.
    if (auto rtsp = std::dynamic_pointer_cast<cStreamingRtspCfg>(output))
        rtsp->setProtocols(texts.protocols);

    cAssemblyPipeline pipeline;
    pipeline.setVideoCaptureSrc(video);
    pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    pipeline.setAudioCaptureSrc(audio);
    pipeline.setAudioEncodingCfg(opus);
    pipeline.setStreamingCfg(output);
    Built built;
    built.ok = pipeline.build();
    built.text = pipeline.description();
    if (built.ok)
        built.inventory = inventoryOf(pipeline.element().get());
    return built;
}

class OutsideText : public ::testing::TestWithParam<OutsideTexts>
{
};

// Builds each case twice, once with a plain address and default options and once with the case's
// own texts. A refused build passes; an accepted one must have the same elements, names and counts
// as the plain one.
TEST_P(OutsideText, EitherIsRefusedOrLeavesTheElementsAsTheyAre)
{
    const OutsideTexts hostile = GetParam();
    OutsideTexts plain;
    // The plain address keeps the scheme of the case, since the scheme decides the output and with
    // it the elements. Comparing an SRT case with an RTMP reference would differ for that reason
    // alone.
    plain.url = hostile.url.rfind("srt", 0) == 0    ? "srt://127.0.0.1:9?streamid=plain"
                : hostile.url.rfind("rtsp", 0) == 0 ? "rtsp://127.0.0.1:9/plain"
                                                     : "rtmp://127.0.0.1:9/plain";
    const Built reference = build(plain);
    // Without a reference that builds, the comparison below would say nothing.
    ASSERT_TRUE(reference.ok) << reference.text;
    const Built built = build(hostile);
    if (built.ok) {
        EXPECT_EQ(built.inventory, reference.inventory) << built.text;
    }
}

// The stream id goes into the address as it stands, with no escaping, so a quote in it reaches the
// launch text exactly as a caller would hand it in.
OutsideTexts srtWithBandwidth(const std::string& streamId, const std::string& bandwidth)
{
    OutsideTexts texts;
    texts.url = "srt://127.0.0.1:9?streamid=" + streamId;
    texts.bandwidth = bandwidth;
    return texts;
}

OutsideTexts rtmpWithAudioType(const std::string& path, const std::string& audioType)
{
    OutsideTexts texts;
    texts.url = "rtmp://127.0.0.1:9/" + path;
    texts.audioType = audioType;
    return texts;
}

OutsideTexts rtspWithProtocols(const std::string& path, const std::string& protocols)
{
    OutsideTexts texts;
    texts.url = "rtsp://127.0.0.1:9/" + path;
    texts.protocols = protocols;
    // A lone quote in a second option, so that a path such as 'live finds its partner further
    // along and the two could enclose the fixed text between them.
    texts.bitrateType = "vbr'";
    return texts;
}

// Most cases split a pair of quotes over two texts, because each half looks harmless by itself.
// The others use the parser's own signs, such as the exclamation mark that links elements, without
// quotes.
INSTANTIATE_TEST_SUITE_P(Texts, OutsideText,
    ::testing::Values(
        // A quoted value runs across the fixed text up to the next quote.
        srtWithBandwidth("'x", "fullband'audiotestsrc!opusenc"),
        srtWithBandwidth("'x", "fullband'name=audio-capture-element!audiotestsrc"),
        srtWithBandwidth("x'", "'fullband"),
        srtWithBandwidth("#!::r='live',m=publish", "fullband"),
        rtmpWithAudioType("app/key'", "'voice"),
        rtmpWithAudioType("a!fakesink", "generic!fakesink"),
        rtmpWithAudioType("a;b,c(d)", "generic"),
        rtspWithProtocols("'live", "tcp"),
        [] {
            // Written out because rtspWithProtocols() would add its own quote in the bitrate type.
            // Here the partner of the quote in the path stands in the bandwidth, followed by an
            // extra element.
            OutsideTexts texts;
            texts.url = "rtsp://127.0.0.1:9/'live";
            texts.bandwidth = "fullband'audiotestsrc!opusenc";
            return texts;
        }(),
        rtspWithProtocols("live", "'tcp")));

} // namespace
} // namespace zolv::kel::test
