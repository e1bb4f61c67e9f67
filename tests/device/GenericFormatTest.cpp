// The generic video formats: names, frame rates and both conversions.

#include <gtest/gtest.h>

#include <vector>

#include "Generic/GenericFormat.h"
#include "Generic/GenericHostLog.h"
#include "SimHost.h"

namespace {

using simhost::SimVideoFormat;
using namespace HWSDKFormat;

// Checks the generic formats' names, frame rates and conversions to and from SDK format objects. A
// table with one row for each format number drives the main test, which converts a format to an
// SDK object and back again. The other tests take chosen cases: numbers outside the table, sizes
// and layouts that are refused, null arguments and the halving variant. The fixture installs a
// simulated host log around each test, because falling back on the default frame rate shows only
// there. Failed conversions are also checked for what they had already written.
struct FormatRow {
    int number;
    const char* name;
    // Progressive rows have field order 256 and the largest int32_t as the second. Interlaced rows
    // have 512 or 4096 first and 256 second.
    int32_t width, height, fieldOrder, secondFieldOrder, rateCode;
    // Kept apart from the rate code, which is a whole number: 59.94 goes with code 59, and row 56
    // has 23.98 with code 24.
    double fps;
    // True where the rate lookup falls back on 29.97 and says so in the log.
    bool defaultRateNotice;
    // Differs from the row's own number where formats share their SDK properties. Rows 36 and 43
    // are both 1920x1080, progressive, code 29, so nothing in the SDK object tells them apart and
    // both come back as 36.
    int convertsBackTo;
};

// The table is built on the first call and then kept, so the returned reference stays valid for
// later callers.
const std::vector<FormatRow>& formatTable()
{
    static const std::vector<FormatRow> rows{
        {1, "3840p23.98", 3840, 2160, 256, 2147483647, 23, 23.98, false, 1},
        {2, "3840p24", 3840, 2160, 256, 2147483647, 24, 24, false, 2},
        {3, "3840p25", 3840, 2160, 256, 2147483647, 25, 25, false, 3},
        {4, "3840p29.97", 3840, 2160, 256, 2147483647, 29, 29.97, false, 4},
        {5, "3840p30", 3840, 2160, 256, 2147483647, 30, 30, false, 5},
        {6, "3840p50", 3840, 2160, 256, 2147483647, 50, 50, false, 6},
        {7, "3840p59.94", 3840, 2160, 256, 2147483647, 59, 59.94, false, 7},
        {8, "3840p60", 3840, 2160, 256, 2147483647, 60, 60, false, 8},
        {9, "1440pwide23.98", 3440, 1440, 256, 2147483647, 23, 23.98, false, 9},
        {10, "1440pwide24", 3440, 1440, 256, 2147483647, 24, 24, false, 10},
        {11, "1440pwide25", 3440, 1440, 256, 2147483647, 25, 25, false, 11},
        {12, "1440pwide29.97", 3440, 1440, 256, 2147483647, 29, 29.97, false, 12},
        {13, "1440pwide30", 3440, 1440, 256, 2147483647, 30, 30, false, 13},
        {14, "1440pwide50", 3440, 1440, 256, 2147483647, 50, 50, false, 14},
        {15, "1440pwide59.94", 3440, 1440, 256, 2147483647, 59, 59.94, false, 15},
        {16, "1440pwide60", 3440, 1440, 256, 2147483647, 60, 60, false, 16},
        {17, "1440p23.98", 2560, 1440, 256, 2147483647, 23, 23.98, false, 17},
        {18, "1440p24", 2560, 1440, 256, 2147483647, 24, 24, false, 18},
        {19, "1440p25", 2560, 1440, 256, 2147483647, 25, 25, false, 19},
        {20, "1440p29.97", 2560, 1440, 256, 2147483647, 29, 29.97, false, 20},
        {21, "1440p30", 2560, 1440, 256, 2147483647, 30, 30, false, 21},
        {22, "1440p50", 2560, 1440, 256, 2147483647, 50, 50, false, 22},
        {23, "1440p59.94", 2560, 1440, 256, 2147483647, 59, 59.94, false, 23},
        {24, "1440p60", 2560, 1440, 256, 2147483647, 60, 60, false, 24},
        {25, "1080pwidep23.98", 2560, 1080, 256, 2147483647, 23, 23.98, false, 25},
        {26, "1080pwide24", 2560, 1080, 256, 2147483647, 24, 24, false, 26},
        {27, "1080pwide25", 2560, 1080, 256, 2147483647, 25, 25, false, 27},
        {28, "1080pwide29.97", 2560, 1080, 256, 2147483647, 29, 29.97, false, 28},
        {29, "1080pwide30", 2560, 1080, 256, 2147483647, 30, 30, false, 29},
        {30, "1080pwide50", 2560, 1080, 256, 2147483647, 50, 50, false, 30},
        {31, "1080pwide59.94", 2560, 1080, 256, 2147483647, 59, 59.94, false, 31},
        {32, "1080pwide60", 2560, 1080, 256, 2147483647, 60, 60, false, 32},
        {33, "1080i50", 1920, 1080, 512, 256, 25, 25, false, 33},
        {34, "1080psf50", 1920, 1080, 256, 2147483647, 25, 25, false, 34},
        {35, "1080i59.94", 1920, 1080, 512, 256, 29, 29.97, false, 35},
        {36, "1080psf29.97", 1920, 1080, 256, 2147483647, 29, 29.97, false, 36},
        {37, "1080i60", 1920, 1080, 512, 256, 30, 30, false, 37},
        {38, "1080psf30", 1920, 1080, 256, 2147483647, 30, 30, false, 38},
        {39, "720p59.94", 1280, 720, 256, 2147483647, 59, 59.94, false, 39},
        {40, "720p60", 1280, 720, 256, 2147483647, 60, 60, false, 40},
        {41, "1080psf23.98", 1920, 1080, 256, 2147483647, 23, 23.98, false, 41},
        {42, "1080psf24", 1920, 1080, 256, 2147483647, 24, 24, false, 42},
        {43, "1080p29.97", 1920, 1080, 256, 2147483647, 29, 29.97, false, 36},
        {44, "1080p30", 1920, 1080, 256, 2147483647, 30, 30, false, 38},
        {45, "1080p25", 1920, 1080, 256, 2147483647, 25, 25, false, 34},
        {46, "1080p23.98", 1920, 1080, 256, 2147483647, 23, 23.98, false, 41},
        {47, "1080p24", 1920, 1080, 256, 2147483647, 24, 24, false, 42},
        {48, "720p50", 1280, 720, 256, 2147483647, 50, 50, false, 48},
        {49, "1080p50", 1920, 1080, 256, 2147483647, 50, 50, false, 49},
        {50, "1080p59.94", 1920, 1080, 256, 2147483647, 59, 59.94, false, 50},
        {51, "1080p60", 1920, 1080, 256, 2147483647, 60, 60, false, 51},
        {52, "720p23.98", 1280, 720, 256, 2147483647, 23, 23.98, false, 52},
        {53, "720p25", 1280, 720, 256, 2147483647, 25, 25, false, 53},
        {54, "525x59.94", 720, 486, 4096, 256, 29, 29.97, false, 54},
        {55, "625x50", 720, 576, 4096, 256, 25, 29.97, true, 58},
        {56, "525x23.98", 720, 486, 4096, 256, 24, 23.98, false, 57},
        {57, "525x24", 720, 486, 4096, 256, 24, 24, false, 57},
        {58, "625x25", 720, 576, 4096, 256, 25, 25, false, 58},
    };
    return rows;
}

class Formats : public ::testing::Test
{
protected:
    // The log must be in place before a test calls the format functions, since the frame rate
    // lookup reports its fallback through it. If this fails, the ASSERT keeps the test body from
    // running.
    void SetUp() override { ASSERT_EQ(SetGenericHostLog(log.get()), ACF_OK); }
    // Undoes SetUp, so that this test's log does not stay installed for the next test.
    void TearDown() override { ReleaseGenericHostLog(); }

    // The defaults describe a progressive format with a 10-bit layout that converts, so a test
    // that is only about size and rate need not name them. Fields without a parameter keep the
    // defaults of Values.
    static ACFPtr<SimVideoFormat> sdkFormat(int32_t width, int32_t height, int32_t rateCode,
                                           int32_t fieldOrder = kFieldProgressive,
                                           int32_t pixelFormat = kPixelCbYCrY,
                                           int32_t componentType = kComponent10BitV210)
    {
        SimVideoFormat::Values values;
        values.width = width;
        values.height = height;
        values.rateCode = rateCode;
        values.fieldOrder = fieldOrder;
        values.pixelFormat = pixelFormat;
        values.componentType = componentType;
        return simhost::make<SimVideoFormat>(values);
    }

    // Created together with the fixture, which is before SetUp hands it over. Since googletest
    // builds a new fixture for each test, no entries carry over between tests.
    ACFPtr<simhost::SimHostLog> log = simhost::make<simhost::SimHostLog>();
};

TEST_F(Formats, EveryFormatHasItsNameRateAndSdkProperties)
{
    // A row lost from the table would otherwise go unnoticed, because the loop only checks the
    // rows it finds.
    ASSERT_EQ(formatTable().size(), 58u);
    for (const FormatRow& row : formatTable()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GenericVideoFormatToString(row.number), row.name);

        // Cleared for each row, so that the notices counted below come from this row's lookup
        // alone.
        log->clear();
        double fps = 0;
        EXPECT_TRUE(GenericFormatToFrameRate(row.number, &fps));
        EXPECT_EQ(fps, row.fps); // the double nearest the decimal text
        EXPECT_EQ(log->count("Used default frame rate\n"), row.defaultRateNotice ? 1u : 0u);

        // A new object for each row, so that no value left by the row before can satisfy a check.
        auto sdk = simhost::make<SimVideoFormat>();
        ASSERT_TRUE(GenericFormatToHWSDKVideoFormat({row.number, kGenericBufferFormat_YCbCr10bits},
                                                    sdk.get()));
        const auto v = sdk->values();
        EXPECT_EQ(v.width, row.width);
        // Without the halving flag the second size equals the first.
        EXPECT_EQ(v.secondWidth, row.width);
        EXPECT_EQ(v.height, row.height);
        EXPECT_EQ(v.secondHeight, row.height);
        EXPECT_EQ(v.fieldOrder, row.fieldOrder);
        EXPECT_EQ(v.secondFieldOrder, row.secondFieldOrder);
        EXPECT_EQ(v.rateCode, row.rateCode);
        EXPECT_EQ(v.pixelFormat, kPixelCbYCrY);
        EXPECT_EQ(v.chromaSubsampling, kChroma4444);
        EXPECT_EQ(v.componentType, kComponent10BitV210);
        // The colour space depends on the format number: 53 (720p25) is the last with 709, and 54
        // (525x59.94) the first with 601.
        EXPECT_EQ(v.colorSpace, row.number < 54 ? kColorSpace709 : kColorSpace601);
        EXPECT_EQ(v.extraValue, kUndefined);

        GenericFormat back;
        EXPECT_TRUE(HWSDKVideoFormatToGenericFormat(sdk.get(), &back));
        // The video format may come back as its twin, but the buffer format must survive the round
        // trip. Row 47, for example, returns as 42, still with 10 bits.
        EXPECT_EQ(back, GenericFormat(row.convertsBackTo, kGenericBufferFormat_YCbCr10bits));
    }
}

TEST_F(Formats, NumbersOutsideTheTableAreUnknownAndGetTheDefaultRate)
{
    // 0 and 59 lie directly beside the valid range of 1 to 58; -1 and 1000 lie further out.
    for (int number : {0, -1, 59, 1000}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(GenericVideoFormatToString(number), "Unknown");
        log->clear();
        double fps = 0;
        // An unknown number is no failure for the rate lookup: it returns true with the default
        // rate, and only the log tells the difference.
        EXPECT_TRUE(GenericFormatToFrameRate(number, &fps));
        EXPECT_EQ(fps, 29.97);
        EXPECT_TRUE(log->contains("Used default frame rate\n"));

        auto sdk = simhost::make<SimVideoFormat>();
        // The conversion to an SDK object does refuse unknown numbers, unlike the rate lookup
        // above. The checks that follow show the state in which it leaves the object.
        EXPECT_FALSE(GenericFormatToHWSDKVideoFormat({number, kGenericBufferFormat_YCbCr8bits}, sdk.get()));
        const auto v = sdk->values();
        EXPECT_EQ(v.width, 0);
        EXPECT_EQ(v.height, 0);
        EXPECT_EQ(v.fieldOrder, kUndefined);
        EXPECT_EQ(v.secondFieldOrder, kUndefined);
        EXPECT_EQ(v.rateCode, 0);
        EXPECT_EQ(v.pixelFormat, kUndefined); // the layout step never ran
    }
    log->clear();
    // 45 is a valid format, so it is the null result pointer alone that makes this fail, and no
    // default notice may be logged for it.
    EXPECT_FALSE(GenericFormatToFrameRate(45, nullptr));
    EXPECT_FALSE(log->contains("Used default frame rate"));
    EXPECT_FALSE(GenericFormatToHWSDKVideoFormat({45, 0}, nullptr));
}

TEST_F(Formats, EnumerationNames)
{
    struct Case {
        // The functions share one signature, so a single table can pair each with a value and the
        // text expected for it.
        std::string (*name)(int32_t);
        int32_t value;
        const char* expected;
    };
    // Values that have no name must give "Unknown" and not an empty text. The text is compared
    // exactly, doubled spaces included.
    for (const Case& c : {
             Case{GenericBufferFormatToString, 0, "YCbCr10bits"},
             Case{GenericBufferFormatToString, 1, "YCbCr8bits"},
             Case{GenericBufferFormatToString, 2, "ARGB"}, Case{GenericBufferFormatToString, 3, "RGBA"},
             Case{GenericBufferFormatToString, 4, "Unknown"},
             Case{GenericAudioRateToString, 0, "48"}, Case{GenericAudioRateToString, 1, "96"},
             Case{GenericAudioRateToString, 2, "Unknown"},
             Case{PixelFormatToString, 2, "CbYCrY"}, Case{PixelFormatToString, 1024, "Mono"},
             Case{PixelFormatToString, 2147483647, "Undefined"}, Case{PixelFormatToString, 3, "Unknown"},
             Case{ComponentTypeToString, 1024, "10-bit (v210) 64-940"},
             Case{ComponentTypeToString, 2048, "8-bit full range  0-255"},
             Case{ComponentTypeToString, 65536, "10:10:10 2-bit full range Little Endian"},
             Case{ComponentTypeToString, 3, "Unknown"},
             Case{ChromaSubsamplingToString, 1, "4:2:2:0"}, Case{ChromaSubsamplingToString, 4, "4:4:4:4"},
             Case{ColorSpaceToString, 4, "601"}, Case{ColorSpaceToString, 8, "709"},
             Case{ColorSpaceToString, 16, "Unknown"},
             Case{TemporalFieldOrderToString, 256, "Progressive video"},
             Case{TemporalFieldOrderToString, 4096, "Play bottom field first"},
             Case{StreamTypeToString, 0, "Video"}, Case{StreamTypeToString, 3, "Ancillary"},
             Case{StreamTypeToString, 4, "Unknown"},
             Case{StreamModeToString, 4, "Play and capure"}, Case{StreamModeToString, 1, "Play single frame"},
             Case{ResetTypeToString, 3, "Reset Apply Control Panel Settings"},
             Case{ResetTypeToString, 0, "Unknown"},
             Case{FrameRateCodeToString, 1, "23.976"}, Case{FrameRateCodeToString, 0, "Video"},
             Case{FrameRateCodeToString, 6, "Unknown"},
         })
        EXPECT_EQ(c.name(c.value), c.expected) << c.value;
}

TEST_F(Formats, SdkObjectsConvertByWidthThenRateCode)
{
    struct Case {
        int32_t width, height, rateCode, fieldOrder;
        // 0 can stand for failure because the format numbers start at 1.
        int expected; // 0: the conversion fails
    };
    // What counts besides the width differs. 3996x0 and 4096x1 with code 24 both give 2 whatever
    // the height, while 2560 needs it: 1440 leads to 23, 1080 to 25 and 720 to nothing. At 1920
    // the field order decides, so code 25 gives 34 progressive, 33 top field first and 0 bottom
    // field first. 1280x1080 with code 59, top field first, still gives 39.
    for (const Case& c : {
             Case{3996, 0, 24, kFieldProgressive, 2}, Case{4096, 1, 24, kFieldTopFirst, 2},
             Case{3840, 2160, 61, kFieldProgressive, 0},
             Case{2560, 1440, 59, kFieldProgressive, 23}, Case{2560, 1080, 23, kFieldProgressive, 25},
             Case{2560, 720, 23, kFieldProgressive, 0},
             Case{1920, 1080, 25, kFieldProgressive, 34}, Case{1920, 1080, 50, kFieldProgressive, 49},
             Case{1920, 1080, 25, kFieldTopFirst, 33}, Case{1920, 1080, 24, kFieldTopFirst, 0},
             Case{1920, 1080, 25, kFieldBottomFirst, 0},
             Case{1280, 720, 24, kFieldProgressive, 0}, Case{1280, 1080, 59, kFieldTopFirst, 39},
             Case{720, 486, 50, kFieldBottomFirst, 55}, Case{720, 576, 30, kFieldBottomFirst, 0},
             Case{1000, 1000, 25, kFieldProgressive, 0},
         }) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " code " << c.rateCode);
        auto sdk = sdkFormat(c.width, c.height, c.rateCode, c.fieldOrder);
        // -5 is neither a format number nor the 0 of a failure, so a result that was not written
        // would show.
        GenericVideoFormat number = -5;
        // The return value and the number must agree: true goes with a format number, false with
        // 0.
        EXPECT_EQ(HWSDKVideoFormatToGenericVideoFormat(sdk.get(), &number), c.expected != 0);
        EXPECT_EQ(number, c.expected); // written in every case
    }
}

TEST_F(Formats, LayoutOfTheSdkObjectGivesTheBufferFormat)
{
    struct Case {
        int32_t pixelFormat, componentType;
        bool converts;
        GenericBufferFormat expected;
    };
    // Only CbYCrY with one of two component types converts back. RGBA with the 10-bit type is
    // refused here, although the opposite conversion writes that very pair for buffer format 3, so
    // the two directions do not mirror each other.
    for (const Case& c : {
             Case{kPixelCbYCrY, kComponent8Bits, true, kGenericBufferFormat_YCbCr8bits},
             Case{kPixelCbYCrY, kComponent10BitV210, true, kGenericBufferFormat_YCbCr10bits},
             Case{kPixelCbYCrY, 2, false, kGenericBufferFormat_None},
             Case{kPixelRGBA, kComponent10BitV210, false, kGenericBufferFormat_None},
             Case{kPixelARGB, kComponent8Bits, false, kGenericBufferFormat_None},
         }) {
        auto sdk = sdkFormat(1920, 1080, 25, kFieldProgressive, c.pixelFormat, c.componentType);
        // Starts with 9 in both parts, which no case expects, so both must be overwritten even
        // when the conversion fails.
        GenericFormat result(9, 9);
        EXPECT_EQ(HWSDKVideoFormatToGenericFormat(sdk.get(), &result), c.converts) << c.pixelFormat;
        // 1920x1080 progressive with code 25 is format 34, and that number is written even where
        // the layout is refused.
        EXPECT_EQ(result, GenericFormat(34, c.expected)) << c.pixelFormat;
    }
    // A known layout with an unknown size still fails, the layout written.
    auto unknownSize = sdkFormat(999, 1080, 25);
    // Here it is the other way round: the width 999 matches no format, which leaves number 0,
    // while the layout is recognised.
    GenericFormat result;
    EXPECT_FALSE(HWSDKVideoFormatToGenericFormat(unknownSize.get(), &result));
    EXPECT_EQ(result, GenericFormat(0, kGenericBufferFormat_YCbCr10bits));
    // A null on either side fails. The second call passes a real object, so that only the missing
    // result can be the cause.
    EXPECT_FALSE(HWSDKVideoFormatToGenericFormat(nullptr, &result));
    EXPECT_FALSE(HWSDKVideoFormatToGenericFormat(unknownSize.get(), nullptr));
}

TEST_F(Formats, BufferFormatsSetTheirLayoutAndColourSpace)
{
    struct Case {
        GenericFormat format;
        bool converts;
        int32_t pixelFormat, componentType, colorSpace;
    };
    // Formats 54 and 53 stand on either side of the change from 601 to 709. For ARGB and RGBA the
    // buffer format decides instead: number 1 would otherwise give 709 but gets the RGB colour
    // space. Buffer formats 4 and 7 are refused.
    for (const Case& c : {
             Case{{54, 0}, true, kPixelCbYCrY, kComponent10BitV210, kColorSpace601},
             Case{{53, 0}, true, kPixelCbYCrY, kComponent10BitV210, kColorSpace709},
             Case{{45, 1}, true, kPixelCbYCrY, kComponent8Bits, kColorSpace709},
             Case{{1, 2}, true, kPixelARGB, kComponent10BitV210, kColorSpaceRGB},
             Case{{1, 3}, true, kPixelRGBA, kComponent10BitV210, kColorSpaceRGB},
             Case{{36, 4}, false, kUndefined, kUndefined, kUndefined},
             Case{{36, 7}, false, kUndefined, kUndefined, kUndefined},
         }) {
        SCOPED_TRACE(testing::Message() << c.format.videoFormat << "/" << c.format.bufferFormat);
        // A new object for each case, so the undefined values expected after a refusal cannot be
        // hidden by an earlier layout.
        auto sdk = simhost::make<SimVideoFormat>();
        EXPECT_EQ(GenericFormatToHWSDKVideoFormat(c.format, sdk.get()), c.converts);
        const auto v = sdk->values();
        EXPECT_EQ(v.pixelFormat, c.pixelFormat);
        EXPECT_EQ(v.componentType, c.componentType);
        EXPECT_EQ(v.colorSpace, c.colorSpace);
        // Each accepted layout gets the same chroma value, the RGB ones included; a refused one
        // leaves it undefined.
        EXPECT_EQ(v.chromaSubsampling, c.converts ? kChroma4444 : kUndefined);
        EXPECT_GT(v.width, 0); // the size is set before the layout is refused
    }
}

TEST_F(Formats, HalvingVariantHalvesTheSecondSizeAndSetsTheLastValue)
{
    auto sdk = simhost::make<SimVideoFormat>();
    // Format 33 is 1920x1080, so the true flag makes the second size 960x540 and leaves the first
    // width at 1920.
    ASSERT_TRUE(GenericFormatToHWSDKVideoFormat({33, 0}, true, sdk.get()));
    auto v = sdk->values();
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.secondWidth, 960);
    EXPECT_EQ(v.secondHeight, 540);
    EXPECT_EQ(v.lastValue, 0);

    auto whole = simhost::make<SimVideoFormat>();
    // With the flag false the second height stays at the full 486 lines, but the last value is
    // still set to 0. Setting it therefore does not depend on halving.
    ASSERT_TRUE(GenericFormatToHWSDKVideoFormat({54, 1}, false, whole.get()));
    EXPECT_EQ(whole->values().secondHeight, 486);
    EXPECT_EQ(whole->values().lastValue, 0);

    auto refused = simhost::make<SimVideoFormat>();
    EXPECT_FALSE(GenericFormatToHWSDKVideoFormat({54, 4}, true, refused.get()));
    // Buffer format 4 is refused before the last value is set, so the object still has the -1 it
    // started with.
    EXPECT_EQ(refused->values().lastValue, -1); // untouched
}

} // namespace
