/*
 * Checks the text and settings of the video encoding configurations. A fragment runs from an
 * optional bounded scaler through a plain videoscale, an optional videorate and the caps to the
 * encoder text, then an identity and an optional output queue. A stub with a fixed description
 * shows what the base class does alone, and the JPEG and raw classes show what a subclass changes.
 * The shared strings are the parts of that chain in order, and comparisons are exact, including
 * spaces.
 */
#include "Encoding/cEncodingVideoCfg.h"
#include "Encoding/cEncodingVideoJpegCfg.h"
#include "Encoding/cEncodingVideoRawCfg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zolv::kel;

namespace {

// Stands in for an encoder with any text, leaving all other behaviour to the base class.
class FixedVideoEncoding : public cEncodingVideoCfg
{
public:
    explicit FixedVideoEncoding(std::string text) : encoder(std::move(text)) {}
    std::string description() override { return encoder; }

private:
    std::string encoder;
};

const std::string chain = "videoscale n-threads=4 add-borders=true ! queue max-size-buffers=1";
// The default form, with duplication allowed (drop-only=0). Tests that switch drop-only on write
// the text out instead.
const std::string rate = " ! queue ! videorate drop-only=0 name=video-rate-element";
// Begins with a link and gives the encoder no name, unlike the audio tail. An encoder's own
// description has to carry video-encoding-element.
const std::string tail = " ! identity name=video-encoding-identity-out";
const std::string queue3 = " ! queue max-size-buffers=3 max-size-bytes=0 leaky=no name=video-encoding-queue-out";

} // namespace

TEST(EncodingVideoCfg, DefaultsRenderTheFixedChain)
{
    FixedVideoEncoding enc("D");
    EXPECT_EQ(enc.build(), chain + rate + " ! video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1 ! D" + tail + queue3);
    EXPECT_EQ(enc.getBitrate(), 5000u);
    EXPECT_EQ(enc.getQueueElementInfo().getName(), "video-encoding-queue-out");
    EXPECT_EQ(enc.getIdentityElementInfo().getName(), "video-encoding-identity-out");
    EXPECT_EQ(enc.getVideoRateElementInfo().getName(), "video-rate-element");
    EXPECT_EQ(enc.getVideoRateElementInfo().getKind(), cElementInfo::kindVideoRate);
    EXPECT_EQ(enc.getCodec(), "");
    EXPECT_EQ(enc.getImplementation(), "");
    EXPECT_EQ(enc.getElementName(), "");
    EXPECT_TRUE(enc.isValid());
}

// An empty encoder text suppresses the scaler, rate and queue parts too, so nothing half-built
// reaches a pipeline.
TEST(EncodingVideoCfg, EmptyDescriptionRendersNothing)
{
    FixedVideoEncoding enc("");
    EXPECT_EQ(enc.build(), "");
}

TEST(EncodingVideoCfg, FramerateWithAZeroPartIsDropped)
{
    FixedVideoEncoding enc("D");
    // Accepted, but a zero in either part clears both: 25/0 is stored as 0/0. The getter then
    // returns 0.0 instead of dividing by zero, and the caps lose their framerate field.
    EXPECT_TRUE(enc.setFramerate(25, 0));
    EXPECT_EQ(enc.getFramerateNum(), 0u);
    EXPECT_EQ(enc.getFramerateDen(), 0u);
    EXPECT_EQ(enc.getFramerate(), 0.0);
    EXPECT_EQ(enc.getCaps(), "video/x-raw,pixel-aspect-ratio=1/1");
    EXPECT_TRUE(enc.setFramerate(30000, 1001));
    EXPECT_DOUBLE_EQ(enc.getFramerate(), 30000.0 / 1001.0);
}

// Width alone decides whether a size is written. 1280x0 gives width=1280,height=0, while 0x720
// gives no size at all.
TEST(EncodingVideoCfg, CapsWriteHeightWheneverWidthIsSet)
{
    FixedVideoEncoding enc("D");
    enc.setResolution(1280, 0);
    EXPECT_EQ(enc.getCaps(), "video/x-raw,pixel-aspect-ratio=1/1,width=1280,height=0,framerate=30/1");
    enc.setResolution(0, 720);
    EXPECT_EQ(enc.getCaps(), "video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1");
}

// The bounded scaler needs three things: no fixed width, at least one bound above zero, and the
// scaler switched on. One bound is enough, and the other is then written as 0. The last three rows
// each break one condition.
TEST(EncodingVideoCfg, BoundedScalerOnlyWithoutWidthAndWithABound)
{
    struct Case {
        unsigned width;
        unsigned maxWidth;
        unsigned maxHeight;
        bool useScaler;
        std::string scaler;
    };
    const std::vector<Case> cases{
        {0, 1920, 1080, true, "kelvideoscale n-threads=4 max-width=1920 max-height=1080 ! "},
        {0, 1920, 0, true, "kelvideoscale n-threads=4 max-width=1920 max-height=0 ! "},
        {0, 0, 720, true, "kelvideoscale n-threads=4 max-width=0 max-height=720 ! "},
        {0, 0, 0, true, ""},
        {640, 1920, 1080, true, ""},
        {0, 1920, 1080, false, ""},
    };
    for (const auto& c : cases) {
        FixedVideoEncoding enc("D");
        enc.setResolution(c.width, 0);
        enc.setMaxResolution(c.maxWidth, c.maxHeight);
        enc.setUseScaler(c.useScaler);
        // rfind from position 0 is a starts-with test. In rows with no scaler the fragment must
        // begin with the plain videoscale chain itself, which proves that nothing was put in
        // front.
        EXPECT_EQ(enc.build().rfind(c.scaler + chain, 0), 0u)
            << c.width << " " << c.maxWidth << "x" << c.maxHeight << " " << c.useScaler;
    }
}

TEST(EncodingVideoCfg, RateElementAndOutputQueueCanBeLeftOut)
{
    FixedVideoEncoding enc("D");
    // Leaving out the rate element also drops the queue before it, but the caps still ask for
    // 30/1.
    enc.setVideoRate(false);
    EXPECT_FALSE(enc.getVideoRate());
    EXPECT_EQ(enc.build(), chain + " ! video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1 ! D" + tail + queue3);
    enc.setVideoRate(true);
    EXPECT_TRUE(enc.setDropOnly(true));
    EXPECT_TRUE(enc.getDropOnly());
    enc.setOutputQueue(false);
    EXPECT_EQ(enc.build(), chain + " ! queue ! videorate drop-only=1 name=video-rate-element" +
                               " ! video/x-raw,pixel-aspect-ratio=1/1,framerate=30/1 ! D" + tail);
}

TEST(EncodingVideoCfg, SettersStore)
{
    FixedVideoEncoding enc("D");
    EXPECT_TRUE(enc.setBitrate(8000));
    EXPECT_TRUE(enc.setResolution(1920, 1080));
    EXPECT_TRUE(enc.setMaxResolution(7680, 4320));
    // Stored as given; this test checks the getter and not the rendered text.
    enc.setProcessingUnit(9);
    EXPECT_EQ(enc.getBitrate(), 8000u);
    EXPECT_EQ(enc.getWidth(), 1920u);
    EXPECT_EQ(enc.getHeight(), 1080u);
    EXPECT_EQ(enc.getMaxWidth(), 7680u);
    EXPECT_EQ(enc.getMaxHeight(), 4320u);
    EXPECT_EQ(enc.getProcessingUnit(), 9u);
    // As with the capture queue, -1 is rendered as the largest unsigned 32-bit value.
    EXPECT_TRUE(enc.setQueueBuffers(-1));
    EXPECT_TRUE(enc.setLeaky("downstream"));
    EXPECT_NE(enc.build().find(" ! queue max-size-buffers=4294967295 max-size-bytes=0 leaky=downstream"
                               " name=video-encoding-queue-out"),
              std::string::npos);
}

// An empty chroma is accepted by all three classes, even those that list none. JPEG takes 420 but
// not 444, and raw and the plain base refuse 420.
TEST(EncodingVideoCfg, ChromaOnlyFromTheSupportedList)
{
    FixedVideoEncoding plain("D");
    cEncodingVideoJpegCfg jpeg;
    cEncodingVideoRawCfg raw;
    EXPECT_TRUE(plain.setChroma(""));
    EXPECT_FALSE(plain.setChroma("420"));
    EXPECT_TRUE(jpeg.setChroma("420"));
    EXPECT_FALSE(jpeg.setChroma("444"));
    EXPECT_TRUE(jpeg.setChroma(""));
    EXPECT_FALSE(raw.setChroma("420"));
    EXPECT_TRUE(raw.setChroma(""));
}

TEST(EncodingVideoJpegCfg, DefaultsGiveOneSnapshotWithoutCapsOrQueue)
{
    cEncodingVideoJpegCfg jpeg;
    EXPECT_EQ(jpeg.getCodec(), "jpeg");
    EXPECT_EQ(jpeg.getWidth(), 0u);
    EXPECT_EQ(jpeg.getHeight(), 360u);
    // The description starts with its own caps filter and names the encoder itself, which is why
    // the base caps stay empty below.
    const std::string description = "video/x-raw, format=I420, pixel-aspect-ratio=1/1 ! jpegenc snapshot=true"
                                    " quality=50 name=video-encoding-element";
    EXPECT_EQ(jpeg.description(), description);
    // drop-only: a duplicated picture at the end would be a second image.
    EXPECT_TRUE(jpeg.getDropOnly());
    // With empty caps the rate element links straight to the description, without an empty link
    // between them, and no output queue follows the identity.
    EXPECT_EQ(jpeg.build(), chain + " ! queue ! videorate drop-only=1 name=video-rate-element ! " + description + tail);
}

// Size and framerate have no effect on the JPEG caps, because the format filter is part of the
// description.
TEST(EncodingVideoJpegCfg, CapsStayEmptyWhateverIsSet)
{
    cEncodingVideoJpegCfg jpeg;
    jpeg.setResolution(1280, 720);
    jpeg.setFramerate(60, 1);
    EXPECT_EQ(jpeg.getCaps(), "");
}

TEST(EncodingVideoJpegCfg, BoundsBringTheScalerAndTheQueueCanBeAdded)
{
    cEncodingVideoJpegCfg jpeg;
    // The default width is 0, so the bounds take effect even though the default height is 360.
    jpeg.setMaxResolution(640, 360);
    jpeg.setOutputQueue(true);
    const std::string fragment = jpeg.build();
    EXPECT_EQ(fragment.rfind("kelvideoscale n-threads=4 max-width=640 max-height=360 ! " + chain, 0), 0u);
    // Compares the end of the fragment, because an added queue has to be its last element.
    EXPECT_EQ(fragment.substr(fragment.size() - queue3.size()), queue3);
}

// Raw has no encoder, so an identity carries the name video-encoding-element and look-ups by that
// name still find an element. The bitrate is accepted but does not appear in the text.
TEST(EncodingVideoRawCfg, PlaybackSettingsRender)
{
    cEncodingVideoRawCfg raw;
    EXPECT_EQ(raw.getCodec(), "raw");
    raw.setFramerate(60000, 1001);
    raw.setBitrate(5000);
    raw.setQueueBuffers(1);
    raw.setDropOnly(false);
    EXPECT_EQ(raw.getCaps(), "video/x-raw,pixel-aspect-ratio=1/1,framerate=60000/1001");
    EXPECT_EQ(raw.build(), chain + rate + " ! video/x-raw,pixel-aspect-ratio=1/1,framerate=60000/1001" +
                               " ! identity name=video-encoding-element" + tail +
                               " ! queue max-size-buffers=1 max-size-bytes=0 leaky=no name=video-encoding-queue-out");
    raw.setOutputQueue(false);
    // With the queue off, the fragment must end exactly at the output identity.
    EXPECT_EQ(raw.build().substr(raw.build().size() - tail.size()), tail);
}
