#pragma once

// The plug-in's own video format vocabulary (generic format numbers and
// frame-buffer layouts), their names and frame rates, the conversions to and
// from the SDK's basic video format object, and the names of the SDK's
// enumerations used in descriptions.

#include <cstdint>
#include <string>

#include "hostsdk/HWSDK_Host.h"

// 0 is unknown; 1 to 58 are the formats of the table.
using GenericVideoFormat = int32_t;
constexpr GenericVideoFormat kGenericVideoFormatUnknown = 0;
constexpr GenericVideoFormat kGenericVideoFormatCount = 58;

// The frame-buffer layout.
using GenericBufferFormat = int32_t;
constexpr GenericBufferFormat kGenericBufferFormat_YCbCr10bits = 0;
constexpr GenericBufferFormat kGenericBufferFormat_YCbCr8bits = 1;
constexpr GenericBufferFormat kGenericBufferFormat_ARGB = 2;
constexpr GenericBufferFormat kGenericBufferFormat_RGBA = 3;
constexpr GenericBufferFormat kGenericBufferFormat_None = 4;

struct GenericFormat {
    GenericVideoFormat videoFormat = kGenericVideoFormatUnknown;
    GenericBufferFormat bufferFormat = kGenericBufferFormat_None;

    GenericFormat() = default;
    GenericFormat(GenericVideoFormat video, GenericBufferFormat buffer)
        : videoFormat(video), bufferFormat(buffer) {}
    friend bool operator==(const GenericFormat&, const GenericFormat&) = default;
};

// Audio rate codes.
constexpr int32_t kGenericAudioRate48k = 0;
constexpr int32_t kGenericAudioRate96k = 1;

// SDK enumeration values (HWSDK basic video format properties).
namespace HWSDKFormat {
constexpr int32_t kUndefined = HWSDK::kHWSDKUndefined;
// Pixel format.
constexpr int32_t kPixelCbYCrY = 2;
constexpr int32_t kPixelARGB = 4;
constexpr int32_t kPixelBGRA = 8;
constexpr int32_t kPixelRGB = 64;
constexpr int32_t kPixelMono = 1024;
constexpr int32_t kPixelRGBA = 2048;
// Component type.
constexpr int32_t kComponent8Bits = 1;
constexpr int32_t kComponent10BitV210 = 1024;
// Chroma subsampling.
constexpr int32_t kChroma4444 = 4;
// Colour space.
constexpr int32_t kColorSpaceRGB = 2;
constexpr int32_t kColorSpace601 = 4;
constexpr int32_t kColorSpace709 = 8;
// Temporal field order.
constexpr int32_t kFieldProgressive = 256;
constexpr int32_t kFieldTopFirst = 512;
constexpr int32_t kFieldBottomFirst = 4096;
} // namespace HWSDKFormat

// Stream types, stream modes and reset types of the device control.
constexpr int32_t kStreamTypeVideo = 0;
constexpr int32_t kStreamTypeAudio = 1;
constexpr int32_t kStreamTypeLTC = 2;
constexpr int32_t kStreamTypeAncillary = 3;
constexpr int32_t kStreamModeNone = 0;
constexpr int32_t kStreamModePlaySingleFrame = 1;
constexpr int32_t kStreamModePlayStreaming = 2;
constexpr int32_t kStreamModeCapture = 3;
constexpr int32_t kStreamModePlayAndCapture = 4;
constexpr int32_t kResetTypeBuffer = 1;
constexpr int32_t kResetTypeHardware = 2;
constexpr int32_t kResetTypeApplyControlPanelSettings = 3;

// One row of the format table.
struct GenericVideoFormatInfo {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t fieldOrder;
    int32_t secondFieldOrder;
    int32_t rateCode;
    double framesPerSecond; // 0 for a format without a rate of its own
};
// The row of formats 1 to 58; null for any other number.
const GenericVideoFormatInfo* GenericVideoFormatLookup(GenericVideoFormat format);

std::string GenericVideoFormatToString(int32_t videoFormat);
std::string GenericBufferFormatToString(int32_t bufferFormat);
std::string GenericAudioRateToString(int32_t rateCode);
std::string PixelFormatToString(int32_t value);
std::string ComponentTypeToString(int32_t value);
std::string ChromaSubsamplingToString(int32_t value);
std::string ColorSpaceToString(int32_t value);
std::string TemporalFieldOrderToString(int32_t value);
std::string StreamTypeToString(int32_t value);
std::string StreamModeToString(int32_t value);
std::string ResetTypeToString(int32_t value);
std::string FrameRateCodeToString(int32_t value);

// Writes the format's frames per second. A format without a rate of its own
// gets 29.97 and a notice in the editor's log; false only for a null output.
bool GenericFormatToFrameRate(const GenericVideoFormat& videoFormat, double* framesPerSecond);

// Fills an SDK format object from a generic format.
bool GenericFormatToHWSDKVideoFormat(const GenericFormat& format, HWSDK::IVideo_BasicFormat* target);
// The same; with `halfSecondSize` the second width and height become half.
bool GenericFormatToHWSDKVideoFormat(const GenericFormat& format, bool halfSecondSize,
                                     HWSDK::IVideo_BasicFormat* target);
// The size, field orders and rate-code half of the conversion.
bool GenericVideoFormatToHWSDKVideoFormat(const GenericFormat& format,
                                          HWSDK::IVideo_BasicFormat* target);
// Reads a generic format back from an SDK format object; the result is
// written whenever both pointers are given.
bool HWSDKVideoFormatToGenericFormat(HWSDK::IVideo_BasicFormat* source, GenericFormat* result);
bool HWSDKVideoFormatToGenericVideoFormat(HWSDK::IVideo_BasicFormat* source,
                                          GenericVideoFormat* result);
