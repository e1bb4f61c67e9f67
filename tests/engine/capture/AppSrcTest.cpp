/*
 * Covers the application-fed video and audio sources: the pipeline text they produce, the caps
 * they build from their settings, and the callbacks they store. Most tests compare strings, with
 * capsField turning single caps fields into text. Two go further and hand the result to GStreamer,
 * which has to understand the colorimetry and accept the text and caps on a real appsrc. Framerate
 * reduction and colorimetry rendering are checked separately first, because the caps are built
 * from their results.
 */
#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Capture/cColorimetry.h"
#include "System/cGstPtr.h"

#include "RunLaunch.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

using namespace zolv::kel;

namespace {

struct FramerateCase {
    // The input is 64 bits wide while the stored pair is 32 bits, so the table can hold rates that
    // do not fit without reduction or clamping.
    uint64_t num;
    uint64_t den;
    int32_t storedNum;
    int32_t storedDen;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const FramerateCase& c, std::ostream* os)
{
    *os << c.num << "/" << c.den;
}

class VideoAppSrcFramerate : public ::testing::TestWithParam<FramerateCase> {};

TEST_P(VideoAppSrcFramerate, StoresReducedRate)
{
    const FramerateCase c = GetParam();
    cCaptureVideoAppSrc src;
    // The call reports success for each row, including those where a zero leaves the rate unset.
    EXPECT_TRUE(src.setFramerate(c.num, c.den));
    EXPECT_EQ(src.getFramerateNum(), c.storedNum);
    EXPECT_EQ(src.getFramerateDen(), c.storedDen);
}

// A zero on either side is stored as 0/0. Otherwise the pair is reduced before it is narrowed:
// 2147483648/2 does not fit 32 bits as given but becomes 1073741824/1, and 3000000000/1000 becomes
// 3000000/1. 30000/1001 has no common divisor and stays. In the last row the numerator is still
// far too large after dividing by 3, so it ends at 2147483647.
INSTANTIATE_TEST_SUITE_P(Rules, VideoAppSrcFramerate,
                         ::testing::Values(FramerateCase{0, 1, 0, 0}, FramerateCase{25, 0, 0, 0},
                                           FramerateCase{30000, 1001, 30000, 1001},
                                           FramerateCase{2147483648ULL, 2, 1073741824, 1},
                                           FramerateCase{3000000000ULL, 1000, 3000000, 1},
                                           // Beyond 32 bits even after the division: clamped, not wrapped.
                                           FramerateCase{1ULL << 40, 1, 2147483647, 1},
                                           FramerateCase{~0ULL, 3, 2147483647, 1}));

TEST(Colorimetry, RendersRangeMatrixTransferPrimaries)
{
    // The constructor takes primaries, transfer, matrix and range, and the text lists them the
    // other way round.
    EXPECT_EQ(cColorimetry(0, 0, 0, 0).toString(), "0:0:0:0");
    EXPECT_EQ(cColorimetry(1, 5, 3, 2).toString(), "2:3:5:1");
    // No entry: primaries 9, transfer 17, negative values.
    EXPECT_EQ(cColorimetry(9, 17, 7, 3).toString(), "0:0:0:0");
    // Each part falls back to 0 on its own: the range -1 is unknown, yet matrix 6, transfer 16 and
    // primaries 12 are kept.
    EXPECT_EQ(cColorimetry(12, 16, 6, -1).toString(), "0:6:16:12");
}

TEST(Colorimetry, CopyKeepsItsTables)
{
    cColorimetry copy(0, 0, 0, 0);
    {
        // The original is destroyed at the closing brace, before the copy is used, so a copy that
        // still pointed into it would be caught.
        const cColorimetry original(1, 5, 3, 2);
        copy = original;
    }
    EXPECT_EQ(copy.toString(), "2:3:5:1");
    EXPECT_EQ(copy.getPrimaries(), 1);
}

TEST(VideoAppSrc, DefaultFragmentAndStage)
{
    cCaptureVideoAppSrc src;
    // The whole text is compared, so the order of the properties matters as well as their values.
    EXPECT_EQ(src.description(), "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM "
                                 "is-live=true leaky-type=0 max-buffers=0 max-bytes=200000");
    src.setMaxBytes(0);
    src.setMaxBuffers(4);
    src.setLeakyType(2);
    EXPECT_EQ(src.description(), "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM "
                                 "is-live=true leaky-type=2 max-buffers=4 max-bytes=0");
    // build() extends the text of description() with an element name and an identity behind it.
    // The name must match the one in the element info, since that is how the element is found in
    // the pipeline.
    EXPECT_EQ(src.build().rfind("appsrc ", 0), 0u);
    EXPECT_NE(src.build().find(" name=video-capture-element ! identity name=video-capture-identity"),
              std::string::npos);
    EXPECT_EQ(src.getAppSrcElementInfo().getName(), "video-capture-element");
    EXPECT_EQ(src.getAppSrcElementInfo().getKind(), cElementInfo::kindAppSrc);
    // The source gives out two element infos of different kinds, one for the appsrc itself and one
    // for its role as video source.
    EXPECT_EQ(src.getVideoCaptureElementInfo().getKind(), cElementInfo::kindVideoSource);
}

TEST(VideoAppSrc, FreshSourceHasNoHandlersAndIsAppFed)
{
    cCaptureVideoAppSrc video;
    cCaptureAudioAppSrc audio;
    // The casts to the common base give the list a single type, so both sources go through the
    // same checks.
    for (const cCaptureAppCallback* mixin : {static_cast<const cCaptureAppCallback*>(&video),
                                             static_cast<const cCaptureAppCallback*>(&audio)}) {
        EXPECT_EQ(mixin->getNeedDataCallback(), nullptr);
        EXPECT_EQ(mixin->getNeedDataUserData(), nullptr);
        EXPECT_EQ(mixin->getEnoughDataCallback(), nullptr);
        EXPECT_EQ(mixin->getEnoughDataUserData(), nullptr);
    }
    EXPECT_TRUE(video.isAppSource());
    EXPECT_TRUE(audio.isAppSource());
}

TEST(VideoAppSrc, HandlersAreStoredAndCleared)
{
    cCaptureVideoAppSrc src;
    int userData = 0;
    // Captures nothing, so it converts to the plain function pointer that the setter and
    // GStreamer's C interface work with; state has to travel through the user data pointer.
    auto needData = [](GstElement*, guint, gpointer) {};
    EXPECT_TRUE(src.setNeedDataCallback(needData, &userData));
    EXPECT_EQ(src.getNeedDataCallback(), static_cast<cCaptureAppCallback::NeedDataHandler>(needData));
    EXPECT_EQ(src.getNeedDataUserData(), &userData);
    // Passing null is the way to remove a handler, and it also counts as success.
    EXPECT_TRUE(src.setNeedDataCallback(nullptr, nullptr));
    EXPECT_EQ(src.getNeedDataCallback(), nullptr);
}

std::string capsField(GstCaps* caps, const char* field)
{
    // Looks only at the first structure, which is all there is in the fixed caps used here.
    const GValue* v = gst_structure_get_value(gst_caps_get_structure(caps, 0), field);
    if (!v)
        return "<absent>";
    // The serialized text is a new allocation owned by the caller, so it is copied into a string
    // and then released with g_free.
    gchar* text = gst_value_serialize(v);
    std::string s = text;
    g_free(text);
    return s;
}

TEST(VideoAppSrc, DefaultCaps)
{
    cCaptureVideoAppSrc src;
    auto caps = src.getCaps();
    ASSERT_TRUE(caps);
    // Fixed caps contain no ranges or lists, so a fresh source already describes exactly one
    // format.
    EXPECT_TRUE(gst_caps_is_fixed(caps.get()));
    EXPECT_EQ(capsField(caps.get(), "format"), "RGB");
    EXPECT_EQ(capsField(caps.get(), "width"), "1920");
    EXPECT_EQ(capsField(caps.get(), "height"), "1080");
    EXPECT_EQ(capsField(caps.get(), "framerate"), "30/1");
    EXPECT_EQ(capsField(caps.get(), "pixel-aspect-ratio"), "1/1");
    EXPECT_EQ(capsField(caps.get(), "colorimetry"), "0:0:0:0");
}

TEST(VideoAppSrc, PlaybackCaps)
{
    cCaptureVideoAppSrc src;
    src.setFormat("v210");
    src.setResolution(1280, 720);
    src.setFramerate(60000, 1001);
    src.setColorimetry(cColorimetry(1, 5, 3, 2));
    auto caps = src.getCaps();
    EXPECT_EQ(capsField(caps.get(), "format"), "v210");
    EXPECT_EQ(capsField(caps.get(), "framerate"), "60000/1001");
    EXPECT_EQ(capsField(caps.get(), "colorimetry"), "2:3:5:1");
    // The numeric form is one GStreamer's video info understands.
    GstVideoInfo* info = gst_video_info_new();
    // GStreamer has to read the numeric text "2:3:5:1" back, and its second number must arrive as
    // the BT.709 matrix.
    EXPECT_TRUE(gst_video_info_from_caps(info, caps.get()));
    EXPECT_EQ(GST_VIDEO_INFO_COLORIMETRY(info).matrix, GST_VIDEO_COLOR_MATRIX_BT709);
    gst_video_info_free(info);
}

TEST(VideoAppSrc, UnsetFramerateKeepsTheFieldsBehindIt)
{
    cCaptureVideoAppSrc src;
    // A rate of 0/1 is stored as 0/0, but a GStreamer fraction cannot have a zero denominator, so
    // the caps must say 0/1. The fields written after the framerate have to survive this case,
    // which is why they are checked too.
    src.setFramerate(0, 1);
    src.setPixelAspectRatio(4, 3);
    auto caps = src.getCaps();
    ASSERT_TRUE(caps);
    EXPECT_EQ(capsField(caps.get(), "framerate"), "0/1");
    EXPECT_EQ(capsField(caps.get(), "pixel-aspect-ratio"), "4/3");
    EXPECT_EQ(capsField(caps.get(), "colorimetry"), "0:0:0:0");
}

TEST(AudioAppSrc, DefaultsFragmentAndFixedRate)
{
    cCaptureAudioAppSrc src;
    // The audio source starts with the same appsrc settings as the video source, but under its own
    // element name.
    EXPECT_TRUE(src.getFixedRate());
    EXPECT_FALSE(src.getAutoTimestamp());
    EXPECT_EQ(src.getRate(), 44100);
    EXPECT_EQ(src.description(), "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM "
                                 "is-live=true leaky-type=0 max-buffers=0 max-bytes=200000");
    EXPECT_EQ(src.getAppSrcElementInfo().getName(), "audio-capture-element");
    EXPECT_EQ(src.getAppSrcElementInfo().getKind(), cElementInfo::kindAppSrc);
}

TEST(AudioAppSrc, CapsCarryTheChannelMaskOnlyBeyondStereo)
{
    cCaptureAudioAppSrc src;
    src.setFormat("S32LE");
    src.setRate(48000);
    // Taken while the channel count is still the default of 2. For stereo the mask is left out
    // altogether, not written as zero.
    auto stereo = src.getCaps();
    EXPECT_EQ(capsField(stereo.get(), "format"), "S32LE");
    EXPECT_EQ(capsField(stereo.get(), "layout"), "interleaved");
    EXPECT_EQ(capsField(stereo.get(), "rate"), "48000");
    EXPECT_EQ(capsField(stereo.get(), "channels"), "2");
    EXPECT_EQ(capsField(stereo.get(), "channel-mask"), "<absent>");
    // Six channels set the six lowest bits of the mask, which is 0x3f.
    src.setChannels(6);
    auto surround = src.getCaps();
    EXPECT_EQ(capsField(surround.get(), "channel-mask"), "0x000000000000003f");
}

// The fragment parses and the caps negotiate with a real appsrc.
TEST(AppSrc, FragmentsParseAndCapsApply)
{
    cCaptureVideoAppSrc video;
    video.setFormat("v210");
    video.setResolution(64, 32);
    // The name v is added only so that the element can be fetched from the parsed pipeline again.
    const std::string launch = video.description() + " name=v ! fakesink";
    const auto parsed = ::kel::test::parseLaunch(launch);
    ASSERT_TRUE(parsed.pipeline) << parsed.error;
    // gst_bin_get_by_name returns a new reference, which the smart pointer takes over and
    // releases.
    const cGstPtr<GstElement> appsrc(gst_bin_get_by_name(GST_BIN(parsed.pipeline.get()), "v"));
    ASSERT_NE(appsrc, nullptr);
    auto caps = video.getCaps();
    g_object_set(appsrc.get(), "caps", caps.get(), nullptr);
    // g_object_get writes through untyped pointers, so each variable must have exactly the
    // property's type: 64 bits for max-bytes, an int for leaky-type. The starting values differ
    // from the expected ones, so a property that was not read cannot pass.
    guint64 maxBytes = 0;
    gint leaky = -1;
    gboolean live = FALSE;
    g_object_get(appsrc.get(), "max-bytes", &maxBytes, "leaky-type", &leaky, "is-live", &live, nullptr);
    EXPECT_EQ(maxBytes, 200000u);
    EXPECT_EQ(leaky, 0);
    EXPECT_TRUE(live);
}

} // namespace
