/*
 * Translates between the plug-in's format numbers and the properties of the SDK's format object,
 * and turns either kind of value into display text. The outward conversion looks the number up in
 * a constant table, writes size, field orders and rate code, then adds the pixel layout and a
 * colour space. The way back matches width, field order and rate code against fixed rows of format
 * numbers, so formats that share those properties read back as one. The table order, those rows
 * and the colour space limit rest on the same numbering and have to change together.
 */
#include "Generic/GenericFormat.h"

#include <array>
#include <utility>

#include "Generic/GenericHostLog.h"

namespace {

using namespace HWSDKFormat;

// Shorthands for the two field order columns. In the rows below, a progressive first value goes
// with an undefined second one, and an interlaced first value with a progressive second one.
constexpr int32_t P = kFieldProgressive;
constexpr int32_t I = kFieldTopFirst;
constexpr int32_t B = kFieldBottomFirst;
constexpr int32_t U = kUndefined;

// Formats 1 to 58. A rate of 0 marks the one format without a rate of its
// own ("625x50"), which falls back to the default rate.
constexpr std::array<GenericVideoFormatInfo, kGenericVideoFormatCount> kFormats{{
    {"3840p23.98", 3840, 2160, P, U, 23, 23.98},
    {"3840p24", 3840, 2160, P, U, 24, 24},
    {"3840p25", 3840, 2160, P, U, 25, 25},
    {"3840p29.97", 3840, 2160, P, U, 29, 29.97},
    {"3840p30", 3840, 2160, P, U, 30, 30},
    {"3840p50", 3840, 2160, P, U, 50, 50},
    {"3840p59.94", 3840, 2160, P, U, 59, 59.94},
    {"3840p60", 3840, 2160, P, U, 60, 60},
    {"1440pwide23.98", 3440, 1440, P, U, 23, 23.98},
    {"1440pwide24", 3440, 1440, P, U, 24, 24},
    {"1440pwide25", 3440, 1440, P, U, 25, 25},
    {"1440pwide29.97", 3440, 1440, P, U, 29, 29.97},
    {"1440pwide30", 3440, 1440, P, U, 30, 30},
    {"1440pwide50", 3440, 1440, P, U, 50, 50},
    {"1440pwide59.94", 3440, 1440, P, U, 59, 59.94},
    {"1440pwide60", 3440, 1440, P, U, 60, 60},
    {"1440p23.98", 2560, 1440, P, U, 23, 23.98},
    {"1440p24", 2560, 1440, P, U, 24, 24},
    {"1440p25", 2560, 1440, P, U, 25, 25},
    {"1440p29.97", 2560, 1440, P, U, 29, 29.97},
    {"1440p30", 2560, 1440, P, U, 30, 30},
    {"1440p50", 2560, 1440, P, U, 50, 50},
    {"1440p59.94", 2560, 1440, P, U, 59, 59.94},
    {"1440p60", 2560, 1440, P, U, 60, 60},
    {"1080pwidep23.98", 2560, 1080, P, U, 23, 23.98},
    {"1080pwide24", 2560, 1080, P, U, 24, 24},
    {"1080pwide25", 2560, 1080, P, U, 25, 25},
    {"1080pwide29.97", 2560, 1080, P, U, 29, 29.97},
    {"1080pwide30", 2560, 1080, P, U, 30, 30},
    {"1080pwide50", 2560, 1080, P, U, 50, 50},
    {"1080pwide59.94", 2560, 1080, P, U, 59, 59.94},
    {"1080pwide60", 2560, 1080, P, U, 60, 60},
    {"1080i50", 1920, 1080, I, P, 25, 25},
    {"1080psf50", 1920, 1080, P, U, 25, 25},
    {"1080i59.94", 1920, 1080, I, P, 29, 29.97},
    {"1080psf29.97", 1920, 1080, P, U, 29, 29.97},
    {"1080i60", 1920, 1080, I, P, 30, 30},
    {"1080psf30", 1920, 1080, P, U, 30, 30},
    {"720p59.94", 1280, 720, P, U, 59, 59.94},
    {"720p60", 1280, 720, P, U, 60, 60},
    {"1080psf23.98", 1920, 1080, P, U, 23, 23.98},
    {"1080psf24", 1920, 1080, P, U, 24, 24},
    {"1080p29.97", 1920, 1080, P, U, 29, 29.97},
    {"1080p30", 1920, 1080, P, U, 30, 30},
    {"1080p25", 1920, 1080, P, U, 25, 25},
    {"1080p23.98", 1920, 1080, P, U, 23, 23.98},
    {"1080p24", 1920, 1080, P, U, 24, 24},
    {"720p50", 1280, 720, P, U, 50, 50},
    {"1080p50", 1920, 1080, P, U, 50, 50},
    {"1080p59.94", 1920, 1080, P, U, 59, 59.94},
    {"1080p60", 1920, 1080, P, U, 60, 60},
    {"720p23.98", 1280, 720, P, U, 23, 23.98},
    {"720p25", 1280, 720, P, U, 25, 25},
    {"525x59.94", 720, 486, B, P, 29, 29.97},
    {"625x50", 720, 576, B, P, 25, 0},
    // The SDK has no 23.98 rate code for standard definition.
    {"525x23.98", 720, 486, B, P, 24, 23.98},
    {"525x24", 720, 486, B, P, 24, 24},
    {"625x25", 720, 576, B, P, 25, 25},
}};

constexpr double kDefaultFrameRate = 29.97;

using NamedValue = std::pair<int32_t, const char*>;

// Linear search in which the first match wins. A value with no entry gives "Unknown", which
// differs from the "Undefined" that several tables hold for the SDK's own undefined value.
template <size_t N>
std::string nameOf(const std::array<NamedValue, N>& names, int32_t value)
{
    for (const auto& [known, name] : names)
        if (known == value)
            return name;
    return "Unknown";
}

constexpr std::array<NamedValue, 7> kPixelFormatNames{{
    {2, "CbYCrY"}, {4, "ARGB"}, {8, "BGRA"}, {64, "RGB"}, {1024, "Mono"}, {2048, "RGBA"},
    {U, "Undefined"}}};
constexpr std::array<NamedValue, 13> kComponentTypeNames{{
    {1, "8 bits/component"},
    {2, "10 bits/component"},
    {4, "16 bits/component"},
    {8, "Normalized signed 16 bit with 14 bits fractional part"},
    {16, "Hardware fixed point 16-bit 4096-60160"},
    {1024, "10-bit (v210) 64-940"},
    {2048, "8-bit full range  0-255"},
    {4096, "Unsigned 16-bit video levels 4112-60395 Big Endian"},
    {8192, "Unsigned 16-bit 0-65535 Big endian"},
    {16384, "10:10:10 2-bit video level Big Endian"},
    {32768, "10:10:10 2-bit full range Big Endian"},
    {65536, "10:10:10 2-bit full range Little Endian"},
    {U, "Undefined"}}};
constexpr std::array<NamedValue, 4> kChromaNames{{
    {1, "4:2:2:0"}, {2, "4:4:4:0"}, {4, "4:4:4:4"}, {U, "Undefined"}}};
constexpr std::array<NamedValue, 5> kColorSpaceNames{{
    {1, "Mono"}, {2, "RGB"}, {4, "601"}, {8, "709"}, {U, "Undefined"}}};
constexpr std::array<NamedValue, 4> kFieldOrderNames{{
    {256, "Progressive video"}, {512, "Play top field first"}, {4096, "Play bottom field first"},
    {U, "Undefined"}}};
constexpr std::array<NamedValue, 4> kStreamTypeNames{{
    {0, "Video"}, {1, "Audio"}, {2, "LTC"}, {3, "Ancillary"}}};
constexpr std::array<NamedValue, 5> kStreamModeNames{{
    {0, "None"}, {1, "Play single frame"}, {2, "Play streaming"}, {3, "Capture"},
    {4, "Play and capure"}}};
constexpr std::array<NamedValue, 3> kResetTypeNames{{
    {1, "Reset buffer"}, {2, "Reset hardware"}, {3, "Reset Apply Control Panel Settings"}}};
// These codes run from 0 to 5 and are a different scale from the rate codes of the format table:
// 29.97 is 4 here and 29 there.
constexpr std::array<NamedValue, 6> kFrameRateCodeNames{{
    {0, "Video"}, {1, "23.976"}, {2, "24"}, {3, "25"}, {4, "29.97"}, {5, "30"}}};
constexpr std::array<NamedValue, 4> kBufferFormatNames{{
    {0, "YCbCr10bits"}, {1, "YCbCr8bits"}, {2, "ARGB"}, {3, "RGBA"}}};
constexpr std::array<NamedValue, 2> kAudioRateNames{{{0, "48"}, {1, "96"}}};

// The format number of the eight rate codes 23, 24, 25, 29, 30, 50, 59, 60
// in one family; 0 where the family has no such format.
using RateRow = std::array<GenericVideoFormat, 8>;
// Gives the column order of each RateRow: entry i here labels entry i there, so a change of order
// or length has to be made in the rows too.
constexpr std::array<int32_t, 8> kRateCodes{23, 24, 25, 29, 30, 50, 59, 60};

// Finds the column of the rate code and takes the format number from it: code 29 is the fourth
// column, so the 3840 row gives 4. A code outside the list gives the same 0 as an empty column, so
// one test covers both.
GenericVideoFormat byRateCode(const RateRow& row, int32_t rateCode)
{
    for (size_t i = 0; i < kRateCodes.size(); ++i)
        if (kRateCodes[i] == rateCode)
            return row[i];
    return kGenericVideoFormatUnknown;
}

GenericVideoFormat formatFromProperties(int32_t width, int32_t height, int32_t fieldOrder,
                                        int32_t rateCode)
{
    // Width picks the family. Field order matters at 1920 alone and height at 2560 alone; the
    // other families ignore both.
    switch (width) {
    case 3840:
    case 3996:
    case 4096:
        // Widths 3996 and 4096 share the 3840 formats: 4096 with rate code 25 gives format 3,
        // whose table width is 3840, so the source width is not kept.
        return byRateCode({1, 2, 3, 4, 5, 6, 7, 8}, rateCode);
    case 3440:
        return byRateCode({9, 10, 11, 12, 13, 14, 15, 16}, rateCode);
    case 2560:
        // Both 2560 families use the same rate codes, so height tells them apart: with code 60,
        // 1440 lines give 24 and 1080 lines give 32.
        if (height == 1440)
            return byRateCode({17, 18, 19, 20, 21, 22, 23, 24}, rateCode);
        if (height == 1080)
            return byRateCode({25, 26, 27, 28, 29, 30, 31, 32}, rateCode);
        return kGenericVideoFormatUnknown;
    case 1920:
        // Progressive 1080 rates up to 30 come back as the "psf" numbers.
        if (fieldOrder == kFieldProgressive)
            return byRateCode({41, 42, 34, 36, 38, 49, 50, 51}, rateCode);
        // Codes 25, 29 and 30 are enough here because the table counts interlaced rates in whole
        // frames: 1080i59.94 carries code 29 and comes back as 35.
        if (fieldOrder == kFieldTopFirst)
            return byRateCode({0, 0, 33, 35, 37, 0, 0, 0}, rateCode);
        return kGenericVideoFormatUnknown;
    case 1280:
        return byRateCode({52, 0, 53, 0, 0, 48, 39, 40}, rateCode);
    case 720:
        // Standard definition is told apart by rate code alone. Formats 56 and 57 both carry code
        // 24 and read back as 57; formats 55 and 58 both carry code 25 and read back as 58.
        return byRateCode({0, 57, 58, 54, 0, 55, 0, 0}, rateCode);
    default:
        return kGenericVideoFormatUnknown;
    }
}

} // namespace

const GenericVideoFormatInfo* GenericVideoFormatLookup(GenericVideoFormat format)
{
    if (format < 1 || format > kGenericVideoFormatCount)
        return nullptr;
    // Row order is the numbering: format 1 is at index 0 and format 58 at index 57, so a row put
    // in the middle would shift each later number. The pointer refers to constant data that lives
    // as long as the program.
    return &kFormats[static_cast<size_t>(format - 1)];
}

std::string GenericVideoFormatToString(int32_t videoFormat)
{
    const GenericVideoFormatInfo* info = GenericVideoFormatLookup(videoFormat);
    return info ? info->name : "Unknown";
}

std::string GenericBufferFormatToString(int32_t bufferFormat) { return nameOf(kBufferFormatNames, bufferFormat); }
std::string GenericAudioRateToString(int32_t rateCode) { return nameOf(kAudioRateNames, rateCode); }
std::string PixelFormatToString(int32_t value) { return nameOf(kPixelFormatNames, value); }
std::string ComponentTypeToString(int32_t value) { return nameOf(kComponentTypeNames, value); }
std::string ChromaSubsamplingToString(int32_t value) { return nameOf(kChromaNames, value); }
std::string ColorSpaceToString(int32_t value) { return nameOf(kColorSpaceNames, value); }
std::string TemporalFieldOrderToString(int32_t value) { return nameOf(kFieldOrderNames, value); }
std::string StreamTypeToString(int32_t value) { return nameOf(kStreamTypeNames, value); }
std::string StreamModeToString(int32_t value) { return nameOf(kStreamModeNames, value); }
std::string ResetTypeToString(int32_t value) { return nameOf(kResetTypeNames, value); }
std::string FrameRateCodeToString(int32_t value) { return nameOf(kFrameRateCodeNames, value); }

bool GenericFormatToFrameRate(const GenericVideoFormat& videoFormat, double* framesPerSecond)
{
    if (!framesPerSecond)
        return false;
    const GenericVideoFormatInfo* info = GenericVideoFormatLookup(videoFormat);
    // A row with rate 0 takes the same path as a missing row: format 55 and an unknown number both
    // get 29.97, and the call still succeeds. To detect an unknown format, use
    // GenericVideoFormatLookup.
    if (info && info->framesPerSecond > 0) {
        *framesPerSecond = info->framesPerSecond;
        return true;
    }
    *framesPerSecond = kDefaultFrameRate;
    GenericLogText("Used default frame rate\n");
    return true;
}

bool GenericVideoFormatToHWSDKVideoFormat(const GenericFormat& format,
                                          HWSDK::IVideo_BasicFormat* target)
{
    if (!target)
        return false;
    const GenericVideoFormatInfo* info = GenericVideoFormatLookup(format.videoFormat);
    // A number without a row still overwrites the target: sizes and rate code become 0 and the
    // field orders undefined before false is returned.
    const int32_t width = info ? info->width : 0;
    const int32_t height = info ? info->height : 0;
    target->SetWidth(width);
    target->SetSecondWidth(width);
    target->SetHeight(height);
    target->SetSecondHeight(height);
    target->SetTemporalFieldOrder(info ? info->fieldOrder : kUndefined);
    target->SetSecondFieldOrder(info ? info->secondFieldOrder : kUndefined);
    target->SetFrameRateCode(info ? info->rateCode : 0);
    return info != nullptr;
}

bool GenericFormatToHWSDKVideoFormat(const GenericFormat& format, HWSDK::IVideo_BasicFormat* target)
{
    if (!target)
        return false;
    // Clears the layout properties first, so a failed conversion leaves them undefined instead of
    // keeping values from an earlier use of the same object.
    target->SetPixelFormat(kUndefined);
    target->SetColorSpace(kUndefined);
    target->SetComponentType(kUndefined);
    target->SetChromaSubsampling(kUndefined);
    target->SetExtraValue(kUndefined);
    if (!GenericVideoFormatToHWSDKVideoFormat(format, target))
        return false;

    bool converted = true;
    auto setLayout = [&](int32_t pixelFormat, int32_t componentType) {
        target->SetPixelFormat(pixelFormat);
        target->SetChromaSubsampling(kChroma4444);
        target->SetComponentType(componentType);
    };
    switch (format.bufferFormat) {
    case kGenericBufferFormat_YCbCr8bits: setLayout(kPixelCbYCrY, kComponent8Bits); break;
    case kGenericBufferFormat_YCbCr10bits: setLayout(kPixelCbYCrY, kComponent10BitV210); break;
    case kGenericBufferFormat_RGBA: setLayout(kPixelRGBA, kComponent10BitV210); break;
    case kGenericBufferFormat_ARGB: setLayout(kPixelARGB, kComponent10BitV210); break;
    // An unknown layout sets no pixel format, so the switch below leaves the colour space
    // undefined too. The size and rate written above stay in the target although the result is
    // false.
    default: converted = false; break;
    }

    switch (target->GetPixelFormat()) {
    case kPixelCbYCrY:
        // Formats 54 to 58 are the 486 and 576 line rows that end the table. Format 53, 720p25,
        // still gets 709, and 54, 525x59.94, is the first to get 601.
        target->SetColorSpace(format.videoFormat < 54 ? kColorSpace709 : kColorSpace601);
        break;
    case kPixelARGB:
    case kPixelRGB:
    case kPixelRGBA:
        target->SetColorSpace(kColorSpaceRGB);
        break;
    default:
        converted = false;
        break;
    }
    return converted;
}

bool GenericFormatToHWSDKVideoFormat(const GenericFormat& format, bool halfSecondSize,
                                     HWSDK::IVideo_BasicFormat* target)
{
    if (!GenericFormatToHWSDKVideoFormat(format, target))
        return false;
    if (halfSecondSize) {
        // Works on the full size that the conversion has just written, so a repeated call does not
        // halve twice: 1920 by 1080 becomes 960 by 540 each time.
        target->SetSecondWidth(static_cast<int32_t>(static_cast<uint32_t>(target->GetSecondWidth()) / 2));
        target->SetSecondHeight(static_cast<int32_t>(static_cast<uint32_t>(target->GetSecondHeight()) / 2));
    }
    target->SetLastValue(0);
    return true;
}

bool HWSDKVideoFormatToGenericVideoFormat(HWSDK::IVideo_BasicFormat* source,
                                          GenericVideoFormat* result)
{
    if (!source || !result)
        return false;
    *result = formatFromProperties(source->GetWidth(), source->GetHeight(),
                                   source->GetTemporalFieldOrder(), source->GetFrameRateCode());
    return *result != kGenericVideoFormatUnknown;
}

bool HWSDKVideoFormatToGenericFormat(HWSDK::IVideo_BasicFormat* source, GenericFormat* result)
{
    if (!source || !result)
        return false;
    // Starts as unknown with no layout, and each half is filled on its own. A known size with an
    // unrecognised layout still hands back the video format, together with false.
    GenericFormat format;
    const bool videoFound = HWSDKVideoFormatToGenericVideoFormat(source, &format.videoFormat);
    bool layoutFound = false;
    // Just the two CbYCrY layouts are read back. RGBA and ARGB objects, which the outward
    // conversion can write, end up with kGenericBufferFormat_None and false.
    if (source->GetPixelFormat() == kPixelCbYCrY) {
        const int32_t component = source->GetComponentType();
        if (component == kComponent8Bits) {
            format.bufferFormat = kGenericBufferFormat_YCbCr8bits;
            layoutFound = true;
        } else if (component == kComponent10BitV210) {
            format.bufferFormat = kGenericBufferFormat_YCbCr10bits;
            layoutFound = true;
        }
    }
    *result = format;
    return videoFound && layoutFound;
}
