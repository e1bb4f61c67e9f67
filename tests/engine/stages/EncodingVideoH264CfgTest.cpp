/*
 * Checks the H.264 encoding stage through the launch text it writes and the values it derives:
 * group size, bounds, bitrate and encoder choice. A typical test makes a fresh configuration,
 * calls setters, then compares description() (encoder and parser) or build() (the whole stage)
 * with text assembled from the constants below. Two things are shared by the whole process, an
 * environment variable and the GStreamer element registry. Tests that change them do so through a
 * guard object or a fixture that puts them back, because later tests depend on the unchanged
 * state.
 */
#include "Capture/cCaptureVideoAppSrc.h"
#include "Capture/cCaptureVideoDeviceSrc.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "System/cGstPtr.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace zolv::kel;

namespace {

using eEncoder = cEncodingVideoH264Cfg::eEncoder;

// The texts are compared character for character, so the order of the properties counts. This
// encoder takes bits per second: 5000 kbit/s is written as 5000000.
const std::string openH264Default = "openh264enc bitrate=5000000 gop-size=30 complexity=0 rate-control=bitrate"
                                    " slice-mode=n-slices multi-thread=4 num-slices=4";
// Here the bitrate stays in kilobits, so the same 5000 kbit/s is written as 5000.
const std::string nvidiaDefault = "nvcudah264enc rate-control=cbr gop-size=30 strict-gop=true bitrate=5000"
                                  " preset=p1 tune=ultra-low-latency zero-reorder-delay=true";
// Starts with a space because it is joined straight onto the encoder's last property. With
// config-interval=-1 the parser repeats the parameter sets before every IDR picture, so a receiver
// can join in mid-stream.
const std::string parseTail = " name=video-encoding-element ! h264parse config-interval=-1";

// The whole stage with the product's settings (5000 kbit/s, 30/1, no size,
// bounded to 3840 x 2160) around a given encoder.
std::string productFragment(const std::string& capsFormat, const std::string& encoder)
{
    // capsFormat lands directly behind the frame rate inside the caps, so it must be empty or
    // bring its own comma, as ",format=NV12" does.
    return "kelvideoscale n-threads=4 max-width=3840 max-height=2160 ! "
           "videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1"
           " ! queue ! videorate drop-only=0 name=video-rate-element"
           " ! video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1" +
           capsFormat + " ! " + encoder + parseTail +
           " ! identity name=video-encoding-identity-out"
           " ! queue max-size-buffers=3 max-size-bytes=0 leaky=no name=video-encoding-queue-out";
}

// Sets or clears the resolution override for one test and restores it.
class ResolutionOverride
{
public:
    // A null value removes the variable, while "" leaves it set but empty. The tests rely on these
    // being two different states.
    explicit ResolutionOverride(const char* value)
    {
        // The old value is copied before the change, since setenv and unsetenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ResolutionOverride()
    {
        // An old value of "" is put back as a set, empty variable; only a variable that was absent
        // before is removed.
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    static constexpr const char* name = "KEL_TESTING_IGNORE_MAX_RESOLUTION";
    // Without a value when the variable was not set at all, which an empty string could not
    // express.
    std::optional<std::string> previous;
};

// An element that does nothing, registered under the NVIDIA encoder's name so
// the registry look-up finds it on a machine without that encoder.
GType dummyEncoderType()
{
    // A type name can be registered only once per process, while the fixture asks for the type
    // before each of its tests. The static keeps the first result for all later calls.
    static const GType type = [] {
        // The registry refuses an element class without metadata.
        const GClassInitFunc classInit = [](gpointer klass, gpointer) {
            gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Dummy encoder", "Codec/Encoder/Video",
                                                  "Stands in for a missing encoder", "tests");
        };
        // The type adds no fields of its own, so the class and instance sizes are those of
        // GstElement. The class initialiser is the only callback it needs.
        const GTypeInfo info{sizeof(GstElementClass), nullptr, nullptr, classInit, nullptr, nullptr,
                             sizeof(GstElement),      0,       nullptr, nullptr};
        return g_type_register_static(GST_TYPE_ELEMENT, "KelTestDummyNvEncoder", &info, GTypeFlags{});
    }();
    return type;
}

// Makes the NVIDIA encoder look present for the length of one test. The dummy only has to be found
// by name; these tests compare text and enum values and never run it in a pipeline.
class WithNvidiaEncoder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the registration below, which would make the answer true. A fatal
        // failure here skips the test body.
        ASSERT_FALSE(cEncodingVideoH264Cfg::isEncoderAvailable(eEncoder::encoderNvidia))
            << "this machine has a real nvcudah264enc";
        // The null plugin makes this a registration private to the process. Rank NONE keeps the
        // dummy out of automatic element selection, but a look-up by name still finds it.
        ASSERT_TRUE(gst_element_register(nullptr, "nvcudah264enc", GST_RANK_NONE, dummyEncoderType()));
    }
    void TearDown() override
    {
        // The look-up returns a reference of its own, which cGstPtr gives back at the end of the
        // scope.
        const cGstPtr<GstPluginFeature> feature(
            gst_registry_find_feature(gst_registry_get(), "nvcudah264enc", GST_TYPE_ELEMENT_FACTORY));
        ASSERT_NE(feature, nullptr);
        // Without the removal the next SetUp would fail its first check, and tests that expect
        // OpenH264 as the fallback would get the NVIDIA encoder.
        gst_registry_remove_feature(gst_registry_get(), feature.get());
    }
};

} // namespace

TEST(EncodingVideoH264Cfg, DefaultsChooseOpenH264WithFourThreadsAndSlices)
{
    // Clears an override that may come from the surrounding environment, because it would let the
    // 0 x 0 bound below be stored as it is.
    ResolutionOverride none(nullptr);
    cEncodingVideoH264Cfg h264;
    EXPECT_EQ(h264.getCodec(), "h264");
    EXPECT_EQ(h264.getMaxWidth(), 3840u);
    EXPECT_EQ(h264.getMaxHeight(), 2160u);
    EXPECT_EQ(h264.getImplementation(), "");
    EXPECT_EQ(h264.getElementName(), "");
    EXPECT_EQ(h264.getSupportedChromas(), std::vector<std::string>{"420"});
    EXPECT_EQ(h264.selectEncoder(), eEncoder::encoderOpenH264);

    h264.setBitrate(5000);
    h264.setFramerate(30, 1);
    h264.setResolution(0, 0);
    // Zero asks for no particular bound and becomes 3840 x 2160, which is why the expected
    // fragment starts with kelvideoscale.
    h264.setMaxResolution(0, 0);
    EXPECT_EQ(h264.build(), productFragment("", openH264Default));
    // Both names were empty before; they are filled in once the text has been made for a chosen
    // encoder.
    EXPECT_EQ(h264.getImplementation(), "openh264");
    EXPECT_EQ(h264.getElementName(), "openh264enc");
}

TEST(EncodingVideoH264Cfg, GopIsTheNearestWholeFrameRate)
{
    struct Case {
        unsigned num;
        unsigned den;
        int32_t gop;
    };
    // The rate is rounded to the nearest whole number, halves upwards: 30000/1001 is 29.97 and
    // gives 30, 5/2 is 2.5 and gives 3. A rate of 0/0 falls back to 30.
    const std::vector<Case> cases{{30000, 1001, 30}, {60000, 1001, 60}, {24000, 1001, 24},
                                  {25, 1, 25},       {0, 0, 30},        {50, 2, 25},
                                  {5, 2, 3},
                                  // Beyond 32 bits the count is clamped, not wrapped.
                                  {2147483647, 1, 2147483647}, {4000000000, 1, 2147483647},
                                  {4294967295, 1, 2147483647}, {4294967295, 2, 2147483647}};
    for (const auto& c : cases) {
        cEncodingVideoH264Cfg h264;
        h264.setFramerate(c.num, c.den);
        EXPECT_EQ(h264.getGopSize(), c.gop) << c.num << "/" << c.den;
        // The spaces on both sides make the whole number match; otherwise a search for 3 would
        // also succeed on 30.
        EXPECT_NE(h264.description().find(" gop-size=" + std::to_string(c.gop) + " "), std::string::npos);
    }
}

TEST(EncodingVideoH264Cfg, MaxResolutionIsCutToTheBound)
{
    ResolutionOverride none(nullptr);
    struct Case {
        unsigned w, h, maxW, maxH;
    };
    // Each side is cut separately, without keeping the aspect ratio: 3840 x 4000 becomes 3840 x
    // 2160. Zero turns into the full bound, and values below it stay, down to 1 x 1.
    const std::vector<Case> cases{{0, 0, 3840, 2160},      {1920, 1080, 1920, 1080}, {4096, 2160, 3840, 2160},
                                  {3840, 4000, 3840, 2160}, {1, 1, 1, 1},             {3841, 2161, 3840, 2160}};
    for (const auto& c : cases) {
        cEncodingVideoH264Cfg h264;
        EXPECT_TRUE(h264.setMaxResolution(c.w, c.h));
        EXPECT_EQ(h264.getMaxWidth(), c.maxW) << c.w << "x" << c.h;
        EXPECT_EQ(h264.getMaxHeight(), c.maxH) << c.w << "x" << c.h;
    }
}

TEST(EncodingVideoH264Cfg, OverrideStoresTheBoundAsRequestedEvenWhenEmpty)
{
    // Being set is what counts, not the content, so "" must work just like "1".
    for (const char* value : {"", "1"}) {
        ResolutionOverride set(value);
        cEncodingVideoH264Cfg h264;
        // A new encoding still starts bounded.
        EXPECT_EQ(h264.getMaxWidth(), 3840u);
        EXPECT_TRUE(h264.setMaxResolution(7680, 4320));
        EXPECT_EQ(h264.getMaxWidth(), 7680u);
        EXPECT_EQ(h264.getMaxHeight(), 4320u);
        // With the override, zero stays zero instead of becoming the bound, and the bounded scaler
        // disappears from the stage.
        EXPECT_TRUE(h264.setMaxResolution(0, 0));
        EXPECT_EQ(h264.getMaxWidth(), 0u);
        EXPECT_EQ(h264.build().find("kelvideoscale"), std::string::npos);
    }
}

TEST(EncodingVideoH264Cfg, OverrideIsLookedUpAtEveryCall)
{
    // Created before the override exists and used again after it has gone, so a value remembered
    // at construction or at the first call would fail one of the two checks.
    cEncodingVideoH264Cfg h264;
    {
        // The inner braces end the override before the second half of the test.
        ResolutionOverride set("");
        h264.setMaxResolution(7680, 4320);
        EXPECT_EQ(h264.getMaxWidth(), 7680u);
    }
    ResolutionOverride none(nullptr);
    h264.setMaxResolution(7680, 4320);
    EXPECT_EQ(h264.getMaxWidth(), 3840u);
}

TEST(EncodingVideoH264Cfg, WindowResolutionShrinksEachSideByTheRatio)
{
    struct Case {
        unsigned w, h;
        bool changed;
        unsigned outW, outH;
    };
    // The limit is an area, 4096 x 2304 pixels, and reaching it exactly changes nothing. Above it
    // both sides are divided by the ratio of the areas and cut to whole pixels. 7680 x 4320 has
    // 3.515625 times the area, so 7680 becomes 2184 (from 2184.5) and 4320 becomes 1228 (from
    // 1228.8).
    const std::vector<Case> cases{{3840, 2160, false, 3840, 2160},
                                  {4096, 2304, false, 4096, 2304},
                                  {4097, 2304, true, 4096, 2303},
                                  {7680, 4320, true, 2184, 1228}};
    for (const auto& c : cases) {
        // The function changes its arguments in place, so it gets copies of the constant case.
        unsigned w = c.w;
        unsigned h = c.h;
        EXPECT_EQ(cEncodingVideoH264Cfg::shrinkWindowResolution(w, h), c.changed) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
    }
}

TEST(EncodingVideoH264Cfg, ClampAppliesToApplicationFedSourcesOnly)
{
    auto big = std::make_shared<cCaptureVideoAppSrc>();
    big->setResolution(7680, 4320);
    cEncodingVideoH264Cfg h264;
    h264.clampToWindowResolution(big);
    EXPECT_EQ(h264.getWidth(), 2184u);
    EXPECT_EQ(h264.getHeight(), 1228u);
    // The size now goes into the caps and the bounded scaler stays out.
    const std::string fragment = h264.build();
    EXPECT_EQ(fragment.find("kelvideoscale"), std::string::npos);
    EXPECT_NE(fragment.find("video/x-raw,pixel-aspect-ratio=1/1,width=2184,height=1228,framerate=30/1"),
              std::string::npos);

    // Exactly at the limit nothing is shrunk, and the width stays 0, meaning no explicit size: the
    // source's size is not copied into the encoding.
    auto small = std::make_shared<cCaptureVideoAppSrc>();
    small->setResolution(4096, 2304);
    cEncodingVideoH264Cfg untouched;
    untouched.clampToWindowResolution(small);
    EXPECT_EQ(untouched.getWidth(), 0u);

    cEncodingVideoH264Cfg device;
    device.clampToWindowResolution(std::make_shared<cCaptureVideoDeviceSrc>("/dev/video0"));
    EXPECT_EQ(device.getWidth(), 0u);
}

TEST(EncodingVideoH264Cfg, SlicesAndThreadsShapeTheOpenH264Fragment)
{
    cEncodingVideoH264Cfg h264;
    // Zero or a negative number of slices selects slice-mode=auto and drops num-slices. Zero
    // threads falls back to 4.
    EXPECT_TRUE(h264.setSlices(0));
    EXPECT_TRUE(h264.setThreads(0));
    EXPECT_EQ(h264.description(), "openh264enc bitrate=5000000 gop-size=30 complexity=0 rate-control=bitrate"
                                  " slice-mode=auto multi-thread=4" +
                                      parseTail);
    h264.setSlices(-2);
    h264.setThreads(8);
    EXPECT_EQ(h264.description(), "openh264enc bitrate=5000000 gop-size=30 complexity=0 rate-control=bitrate"
                                  " slice-mode=auto multi-thread=8" +
                                      parseTail);
    h264.setSlices(2);
    EXPECT_NE(h264.description().find(" slice-mode=n-slices multi-thread=8 num-slices=2 name="), std::string::npos);
}

TEST(EncodingVideoH264Cfg, BitrateInBitsSaturatesInsteadOfWrapping)
{
    struct Case {
        unsigned kbps;
        std::string bits;
    };
    // The last value that fits is 4294967, giving 4294967000 bits. One more would be 4294968000,
    // above the 32-bit maximum of 4294967295, and would wrap to 704.
    const std::vector<Case> cases{{0, "0"},
                                  {4294967, "4294967000"},
                                  {4294968, "4294967295"},
                                  {5000000, "4294967295"},
                                  {4294967295u, "4294967295"}};
    for (const auto& c : cases) {
        cEncodingVideoH264Cfg h264;
        EXPECT_TRUE(h264.setBitrate(c.kbps));
        // Saturation affects only the written text; the getter still returns the kilobits as
        // given.
        EXPECT_EQ(h264.getBitrate(), c.kbps);
        // rfind with position 0 tests for a prefix, and the space after the number rules out a
        // longer one.
        EXPECT_EQ(h264.description().rfind("openh264enc bitrate=" + c.bits + " ", 0), 0u) << c.kbps;
    }
}

TEST(EncodingVideoH264Cfg, ProcessingUnitBeyondGpuSelectsNothing)
{
    // With no encoder selected the whole stage is empty, not just the encoder part, so a caller
    // has to expect an empty string from build().
    cEncodingVideoH264Cfg h264;
    h264.setProcessingUnit(3);
    EXPECT_EQ(h264.selectEncoder(), eEncoder::encoderNone);
    EXPECT_EQ(h264.description(), "");
    EXPECT_EQ(h264.build(), "");
    EXPECT_EQ(h264.getImplementation(), "");
}

TEST(EncodingVideoH264Cfg, AvailabilityWithoutNvidia)
{
    EXPECT_TRUE(cEncodingVideoH264Cfg::isEncoderAvailable(0));
    EXPECT_TRUE(cEncodingVideoH264Cfg::isEncoderAvailable(1));
    // Number 2 depends on the registry: false here, true inside the WithNvidiaEncoder fixture.
    // Numbers outside 0 to 2 are answered with false.
    EXPECT_FALSE(cEncodingVideoH264Cfg::isEncoderAvailable(2));
    EXPECT_FALSE(cEncodingVideoH264Cfg::isEncoderAvailable(3));
    EXPECT_FALSE(cEncodingVideoH264Cfg::isEncoderAvailable(-1));
}

// One row carries the expected choice for both registry states, so a single table drives both
// suites below.
struct ChoiceCase {
    unsigned unit;
    int32_t preferred;
    eEncoder withNvidia;
    eEncoder withoutNvidia;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << "unit " << c.unit << " preferred " << c.preferred;
}

class EncoderChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(EncoderChoice, WithoutNvidiaRegistered)
{
    cEncodingVideoH264Cfg h264;
    h264.setProcessingUnit(GetParam().unit);
    h264.setPreferredEncoder(GetParam().preferred);
    EXPECT_EQ(h264.selectEncoder(), GetParam().withoutNvidia);
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class EncoderChoiceWithNvidia : public WithNvidiaEncoder,
                                public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(EncoderChoiceWithNvidia, WithNvidiaRegistered)
{
    cEncodingVideoH264Cfg h264;
    h264.setProcessingUnit(GetParam().unit);
    h264.setPreferredEncoder(GetParam().preferred);
    EXPECT_EQ(h264.selectEncoder(), GetParam().withNvidia);
}

// Units 0 and 2 take NVIDIA for preference 0 or 2 and OpenH264 for the others listed, including
// the unknown 7 and -1. Unit 1 stays with OpenH264 unless preference 2 asks for NVIDIA. From unit
// 3 on nothing is selected, whatever the preference. Without the NVIDIA encoder, each choice of it
// turns into OpenH264.
const auto choiceTable = ::testing::Values(
    ChoiceCase{0, 0, eEncoder::encoderNvidia, eEncoder::encoderOpenH264},
    ChoiceCase{0, 2, eEncoder::encoderNvidia, eEncoder::encoderOpenH264},
    ChoiceCase{0, 1, eEncoder::encoderOpenH264, eEncoder::encoderOpenH264},
    ChoiceCase{0, 7, eEncoder::encoderOpenH264, eEncoder::encoderOpenH264},
    ChoiceCase{1, 2, eEncoder::encoderNvidia, eEncoder::encoderOpenH264},
    ChoiceCase{1, 0, eEncoder::encoderOpenH264, eEncoder::encoderOpenH264},
    ChoiceCase{1, 1, eEncoder::encoderOpenH264, eEncoder::encoderOpenH264},
    ChoiceCase{2, 0, eEncoder::encoderNvidia, eEncoder::encoderOpenH264},
    ChoiceCase{2, 2, eEncoder::encoderNvidia, eEncoder::encoderOpenH264},
    ChoiceCase{2, 1, eEncoder::encoderOpenH264, eEncoder::encoderOpenH264},
    ChoiceCase{2, -1, eEncoder::encoderOpenH264, eEncoder::encoderOpenH264},
    ChoiceCase{3, 0, eEncoder::encoderNone, eEncoder::encoderNone},
    ChoiceCase{3, 2, eEncoder::encoderNone, eEncoder::encoderNone},
    ChoiceCase{100, 1, eEncoder::encoderNone, eEncoder::encoderNone});

INSTANTIATE_TEST_SUITE_P(Table, EncoderChoice, choiceTable);
INSTANTIATE_TEST_SUITE_P(Table, EncoderChoiceWithNvidia, choiceTable);

TEST_F(WithNvidiaEncoder, NvidiaFragmentDemandsNv12AndNamesTheEncoder)
{
    EXPECT_TRUE(cEncodingVideoH264Cfg::isEncoderAvailable(2));
    cEncodingVideoH264Cfg h264;
    h264.setBitrate(5000);
    h264.setFramerate(30, 1);
    EXPECT_EQ(h264.getImplementation(), "");
    // Before an encoder has been chosen the caps name no pixel format; the NV12 demand appears in
    // the build() text below.
    EXPECT_EQ(h264.getCaps(), "video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1");
    EXPECT_EQ(h264.build(), productFragment(",format=NV12", nvidiaDefault));
    EXPECT_EQ(h264.getImplementation(), "nvidia");
    EXPECT_EQ(h264.getElementName(), "nvcudah264enc");
}

TEST_F(WithNvidiaEncoder, NvidiaBitrateStaysInKilobits)
{
    cEncodingVideoH264Cfg h264;
    // No factor of 1000 is applied for this encoder, so even the largest 32-bit value is written
    // unchanged.
    h264.setBitrate(4294967295u);
    h264.setFramerate(60000, 1001);
    EXPECT_EQ(h264.description(), "nvcudah264enc rate-control=cbr gop-size=60 strict-gop=true bitrate=4294967295"
                                  " preset=p1 tune=ultra-low-latency zero-reorder-delay=true" +
                                      parseTail);
}

TEST_F(WithNvidiaEncoder, PreferringOpenH264KeepsIt)
{
    cEncodingVideoH264Cfg preferred;
    preferred.setPreferredEncoder(1);
    EXPECT_EQ(preferred.description().rfind("openh264enc ", 0), 0u);
    // The second way to OpenH264: processing unit 1 with the preference left at its default.
    cEncodingVideoH264Cfg cpu;
    cpu.setProcessingUnit(1);
    EXPECT_EQ(cpu.description().rfind("openh264enc ", 0), 0u);
    // description() alone is enough to record the implementation; build() is not needed.
    EXPECT_EQ(cpu.getImplementation(), "openh264");
}
