/*
 * Describes a video source that the application feeds, in two parts: the element text with its
 * leaky type and queue limits, and the caps with the picture format. Setters only store values,
 * which description and getCaps read when they are called, so a later change needs a new call to
 * take effect. The frame rate is the one value converted on the way in, and getCaps completes that
 * conversion for an unset rate.
 */
#include "Capture/cCaptureVideoAppSrc.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zolv::kel {

cCaptureVideoAppSrc::cCaptureVideoAppSrc() = default;
cCaptureVideoAppSrc::~cCaptureVideoAppSrc() = default;

// The limits are read through their virtual getters, so a subclass that overrides getMaxBuffers or
// getMaxBytes changes the element text as well.
std::string cCaptureVideoAppSrc::description()
{
    return appSrcDescription(leakyType, getMaxBuffers(), getMaxBytes());
}

// A rate that fits is kept as given, so 30000/1001 stays exact. When either part is too large,
// integer division loses the fraction: 6000000000/100000000 becomes 60/1, while 1/3000000000
// becomes 0/1. The call succeeds in every case, so the getters are the way to see what was stored.
bool cCaptureVideoAppSrc::setFramerate(uint64_t num, uint64_t den)
{
    constexpr uint64_t int32Max = std::numeric_limits<int32_t>::max();
    if (num == 0 || den == 0) {
        // Both parts are cleared together, so 30/0 does not leave a 30 behind that looks like a
        // usable numerator.
        framerateNum = 0;
        framerateDen = 0;
    } else if (num > int32Max || den > int32Max) {
        // Clamped rather than cut to 32 bits: a wrapped rate would be an
        // arbitrary, possibly negative, number.
        framerateNum = static_cast<int32_t>(std::min(num / den, int32Max));
        framerateDen = 1;
    } else {
        framerateNum = static_cast<int32_t>(num);
        framerateDen = static_cast<int32_t>(den);
    }
    return true;
}

bool cCaptureVideoAppSrc::setResolution(int32_t w, int32_t h)
{
    width = w;
    height = h;
    return true;
}

bool cCaptureVideoAppSrc::setPixelAspectRatio(int32_t num, int32_t den)
{
    parNum = num;
    parDen = den;
    return true;
}

bool cCaptureVideoAppSrc::setAutoTimestamp(bool on)
{
    autoTimestamp = on;
    return true;
}

bool cCaptureVideoAppSrc::setMaxBuffers(uint64_t buffers)
{
    maxBuffers = buffers;
    return true;
}

bool cCaptureVideoAppSrc::setMaxBytes(uint64_t bytes)
{
    maxBytes = bytes;
    return true;
}

uint64_t cCaptureVideoAppSrc::getMaxBuffers() const { return maxBuffers; }
uint64_t cCaptureVideoAppSrc::getMaxBytes() const { return maxBytes; }
int32_t cCaptureVideoAppSrc::getWidth() const { return width; }
int32_t cCaptureVideoAppSrc::getHeight() const { return height; }
int32_t cCaptureVideoAppSrc::getFramerateNum() const { return framerateNum; }
int32_t cCaptureVideoAppSrc::getFramerateDen() const { return framerateDen; }
int32_t cCaptureVideoAppSrc::getPixelAspectRatioNum() const { return parNum; }
int32_t cCaptureVideoAppSrc::getPixelAspectRatioDen() const { return parDen; }
bool cCaptureVideoAppSrc::getAutoTimestamp() const { return autoTimestamp; }

bool cCaptureVideoAppSrc::setFormat(std::string pixelFormat)
{
    format = std::move(pixelFormat);
    return true;
}

std::string cCaptureVideoAppSrc::getFormat() const { return format; }

bool cCaptureVideoAppSrc::setColorimetry(cColorimetry value)
{
    colorimetry = std::move(value);
    return true;
}

cColorimetry cCaptureVideoAppSrc::getColorimetry() const { return colorimetry; }
void cCaptureVideoAppSrc::setLeakyType(int32_t type) { leakyType = type; }
int32_t cCaptureVideoAppSrc::getLeakyType() const { return leakyType; }
const cElementInfo& cCaptureVideoAppSrc::getAppSrcElementInfo() const { return appSrcElementInfo; }

cGstPtr<GstCaps> cCaptureVideoAppSrc::getCaps() const
{
    // A 0 denominator makes GStreamer refuse the fraction and drop every
    // field behind it.
    const bool rateUnset = getFramerateNum() == 0 || getFramerateDen() == 0;
    const std::string colorimetryText = getColorimetry().toString();
    // The argument list is untyped: each field needs values matching its type, two ints for a
    // fraction, and nullptr must end the list. The strings only have to live through this call,
    // because GStreamer copies them into the caps.
    return cGstPtr<GstCaps>(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, getFormat().c_str(), "width", G_TYPE_INT, getWidth(),
        "height", G_TYPE_INT, getHeight(), "framerate", GST_TYPE_FRACTION,
        rateUnset ? 0 : getFramerateNum(), rateUnset ? 1 : getFramerateDen(), "pixel-aspect-ratio",
        GST_TYPE_FRACTION, getPixelAspectRatioNum(), getPixelAspectRatioDen(), "colorimetry",
        G_TYPE_STRING, colorimetryText.c_str(), nullptr));
}

} // namespace zolv::kel
