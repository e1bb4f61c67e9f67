/*
 * Checks the pipeline text that capture sources render and the values their setters accept,
 * without running a pipeline. Small subclasses supply the element text through description(), and
 * the inherited build() puts the name, identity, conversion, optional flip and output queue around
 * it. Expected fragments are joined from shared string pieces and compared whole, so spacing and
 * element order count as well as property values. The channel mask test also compares results with
 * GStreamer's own conversion, and the device test covers the real element text for two platforms.
 */
#include "Capture/cCaptureAudioSrc.h"
#include "Capture/cCaptureVideoDeviceSrc.h"
#include "Capture/cCaptureVideoSrc.h"

#include <gst/audio/audio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zolv::kel;

namespace {

// A source whose element fragment is whatever the test gives it.
class FixedVideoSrc : public cCaptureVideoSrc
{
public:
    // Takes the text by value and moves it in; an empty text is allowed and is used to test the
    // empty fragment.
    explicit FixedVideoSrc(std::string text) : source(std::move(text)) {}
    std::string description() override { return source; }

private:
    std::string source;
};

class FixedAudioSrc : public cCaptureAudioSrc
{
public:
    explicit FixedAudioSrc(std::string text) : source(std::move(text)) {}
    std::string description() override { return source; }

private:
    std::string source;
};

// The root alone, rendering just its element and output queue.
class BareSrc : public cCaptureSrc
{
public:
    std::string description() override { return "S"; }
    // Overrides build() to expose outputQueue() by itself, so the root's queue defaults can be
    // seen without the parts that the audio and video classes add.
    std::string build() override { return description() + outputQueue(); }
};

// Begins with a space and no link, so the name becomes a property of the last element in the
// description it is appended to.
const std::string videoTail = " name=video-capture-element ! identity name=video-capture-identity ! videoconvert";
const std::string videoQueue =
    " ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream name=video-capture-queue-out";
// The flip has a one-buffer queue of its own and sits between videoconvert and the output queue.
const std::string flip = " ! queue max-size-buffers=1 ! videoflip video-direction=GST_VIDEO_ORIENTATION_VERT";

} // namespace

TEST(CaptureSrc, RootDefaultsToThreeBuffersLeakyNo)
{
    BareSrc src;
    EXPECT_EQ(src.build(), "S ! queue max-size-buffers=3 max-size-bytes=0 leaky=no name=capture-queue-out");
    // The root's element info has no name even though the rendered queue is called
    // capture-queue-out; the video and audio classes report the same name that they render.
    EXPECT_EQ(src.getQueueElementInfo().getName(), "");
    EXPECT_EQ(src.getQueueElementInfo().getKind(), cElementInfo::kindQueue);
    EXPECT_EQ(src.getIdentityElementInfo().getKind(), cElementInfo::kindIdentity);
    EXPECT_TRUE(src.isValid());
}

TEST(CaptureVideoSrc, DefaultsRenderElementIdentityConvertAndQueue)
{
    FixedVideoSrc src("D");
    EXPECT_EQ(src.build(), "D" + videoTail + videoQueue);
    EXPECT_EQ(src.getQueueElementInfo().getName(), "video-capture-queue-out");
    EXPECT_EQ(src.getQueueElementInfo().getKind(), cElementInfo::kindQueue);
    EXPECT_EQ(src.getIdentityElementInfo().getName(), "video-capture-identity");
    EXPECT_EQ(src.getIdentityElementInfo().getKind(), cElementInfo::kindIdentity);
    EXPECT_EQ(src.getVideoCaptureElementInfo().getName(), "video-capture-element");
    EXPECT_EQ(src.getVideoCaptureElementInfo().getKind(), cElementInfo::kindVideoSource);
    EXPECT_TRUE(src.getUseScaler());
    EXPECT_TRUE(src.isValid());
}

// Flip and output queue are independent, so all four combinations are listed. With both on, the
// flip has to come before the queue, which stays last in the fragment.
TEST(CaptureVideoSrc, FragmentEndingsFollowFlipAndQueueSettings)
{
    struct Case {
        bool flipVertical;
        bool addQueue;
        std::string expected;
    };
    const std::vector<Case> cases{
        {false, true, "D" + videoTail + videoQueue},
        {true, true, "D" + videoTail + flip + videoQueue},
        {false, false, "D" + videoTail},
        {true, false, "D" + videoTail + flip},
    };
    for (const auto& c : cases) {
        // A new source for each case, so no setting carries over from the case before.
        FixedVideoSrc src("D");
        EXPECT_TRUE(src.setFlipVertical(c.flipVertical));
        src.setAddQueue(c.addQueue);
        // The two flags print as digits: a failure marked 10 is the case with flip on and queue
        // off.
        EXPECT_EQ(src.build(), c.expected) << c.flipVertical << c.addQueue;
    }
}

TEST(CaptureVideoSrc, QueueSettingsReachTheOutputQueue)
{
    FixedVideoSrc src("D");
    // A negative count is accepted and rendered as an unsigned 32-bit number, so -1 becomes
    // 4294967295.
    EXPECT_TRUE(src.setQueueBuffers(-1));
    EXPECT_TRUE(src.setLeaky("upstream"));
    EXPECT_EQ(src.build(), "D" + videoTail +
                               " ! queue max-size-buffers=4294967295 max-size-bytes=0 leaky=upstream"
                               " name=video-capture-queue-out");
}

TEST(CaptureVideoSrc, EmptyDescriptionRendersNothing)
{
    FixedVideoSrc src("");
    // Without an element the whole fragment is left out; otherwise it would start with a name
    // property that belongs to nothing.
    EXPECT_EQ(src.build(), "");
}

// Covers what the base class answers when a source has no such abilities. Asking for nothing
// succeeds (option false, mode empty), while asking for something it does not offer returns false.
TEST(CaptureVideoSrc, RefusesFramerateCaptureOptionAndUnlistedModes)
{
    FixedVideoSrc src("D");
    EXPECT_FALSE(src.setFramerate(30, 1));
    EXPECT_FALSE(src.supportsCaptureOption());
    EXPECT_FALSE(src.setCaptureOption(true));
    EXPECT_TRUE(src.setCaptureOption(false));
    EXPECT_TRUE(src.getSupportedCaptureModes().empty());
    EXPECT_TRUE(src.setCaptureMode(""));
    EXPECT_FALSE(src.setCaptureMode("wgc"));
    EXPECT_EQ(src.getExtraProperties(), "");
}

TEST(CaptureAudioSrc, DefaultsAndFragmentAlwaysEndWithQueue)
{
    FixedAudioSrc src("A");
    const std::string expected = "A name=audio-capture-element ! identity name=audio-capture-identity"
                                 " ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream"
                                 " name=audio-capture-queue-out";
    EXPECT_EQ(src.build(), expected);
    // Unlike the video source, the audio source keeps its output queue when told to leave it out,
    // so the fragment stays the same.
    src.setAddQueue(false);
    EXPECT_EQ(src.build(), expected);
    EXPECT_EQ(src.getChannels(), 2u);
    EXPECT_EQ(src.getRate(), 44100);
    EXPECT_EQ(src.getFormat(), "S16LE");
    EXPECT_EQ(src.getLayout(), "interleaved");
    // These two limits are separate from the output queue's: the fragment above shows 3 buffers
    // and 0 bytes while the getters return 0 and 200000.
    EXPECT_EQ(src.getMaxBuffers(), 0u);
    EXPECT_EQ(src.getMaxBytes(), 200000u);
    EXPECT_FALSE(src.getFixedRate());
    EXPECT_EQ(src.getQueueElementInfo().getName(), "audio-capture-queue-out");
    EXPECT_EQ(src.getIdentityElementInfo().getName(), "audio-capture-identity");
    EXPECT_EQ(FixedAudioSrc("").build(), "");
}

TEST(CaptureAudioSrc, SettersStore)
{
    FixedAudioSrc src("A");
    EXPECT_TRUE(src.setRate(48000));
    EXPECT_TRUE(src.setFormat("S32LE"));
    EXPECT_TRUE(src.setLayout("non-interleaved"));
    EXPECT_TRUE(src.setMaxBuffers(5));
    EXPECT_TRUE(src.setMaxBytes(0));
    EXPECT_EQ(src.getRate(), 48000);
    EXPECT_EQ(src.getFormat(), "S32LE");
    EXPECT_EQ(src.getLayout(), "non-interleaved");
    EXPECT_EQ(src.getMaxBuffers(), 5u);
    EXPECT_EQ(src.getMaxBytes(), 0u);
}

// The limit of 28 is inclusive. A refused count leaves the stored one alone, so after 29 the
// getter still returns 28. Zero is accepted.
TEST(CaptureAudioSrc, ChannelsUpTo28)
{
    FixedAudioSrc src("A");
    EXPECT_TRUE(src.setChannels(28));
    EXPECT_EQ(src.getChannels(), 28u);
    EXPECT_FALSE(src.setChannels(29));
    EXPECT_EQ(src.getChannels(), 28u);
    EXPECT_TRUE(src.setChannels(0));
    EXPECT_EQ(src.getChannels(), 0u);
}

TEST(CaptureAudioSrc, ChannelMaskMatchesGStreamersDefaultOrder)
{
    // Up to two channels the mask is 0. Above that the lowest n bits are set, (1 << n) - 1: 3
    // gives 7, 6 gives 63 and 8 gives 255.
    const std::vector<std::pair<unsigned, uint64_t>> cases{{0, 0}, {1, 0}, {2, 0}, {3, 7}, {6, 63}, {8, 255}};
    for (const auto& [n, mask] : cases) {
        FixedAudioSrc src("A");
        ASSERT_TRUE(src.setChannels(n));
        EXPECT_EQ(src.getChannelMask(), mask) << n;
    }
    // Cross-check against GStreamer's own conversion for every count above 2
    // that its default positions cover.
    for (unsigned n = 3; n <= 8; ++n) {
        // GStreamer's positions count up from 0 at front left, so casting the index yields the
        // first n positions in their default order.
        std::vector<GstAudioChannelPosition> positions(n);
        for (unsigned i = 0; i < n; ++i)
            positions[i] = static_cast<GstAudioChannelPosition>(i);
        guint64 gstMask = 0;
        // TRUE demands that the positions are in GStreamer's own order, and the call fails if they
        // are not. The assertion keeps an unset mask from being compared.
        ASSERT_TRUE(gst_audio_channel_positions_to_mask(positions.data(), static_cast<gint>(n), TRUE, &gstMask));
        FixedAudioSrc src("A");
        ASSERT_TRUE(src.setChannels(n));
        EXPECT_EQ(src.getChannelMask(), gstMask) << n;
    }
}

// The platform is an argument of describeDevice(), so both texts can be checked on one host.
TEST(CaptureVideoDeviceSrc, EachPlatformNamesItsDeviceElement)
{
    using ePlatform = cCaptureVideoDeviceSrc::ePlatform;
    EXPECT_EQ(cCaptureVideoDeviceSrc::describeDevice(ePlatform::windows, "\\\\?\\usb#cam"),
              "ksvideosrc do-stats=true device-path=\\\\?\\usb#cam");
    EXPECT_EQ(cCaptureVideoDeviceSrc::describeDevice(ePlatform::linuxHost, "/dev/video0"),
              "v4l2src device=/dev/video0");
    cCaptureVideoDeviceSrc src("/dev/video0");
    // No platform is passed here, and the Linux element is expected. The device text gets the same
    // ending as any other video source.
    EXPECT_EQ(src.build(), "v4l2src device=/dev/video0" + videoTail + videoQueue);
}
