/*
 * Renders the H.264 encoder fragment, choosing between NVIDIA and OpenH264 each time description
 * runs. The chosen fragment method also records the implementation and element name, and the
 * NVIDIA one sets the raw format, which the base class's build reads for the caps after calling
 * description. Picture size is limited in two ways: setMaxResolution bounds each side, and
 * clampToWindowResolution fixes a smaller size for large application-fed pictures.
 */
#include "Encoding/cEncodingVideoH264Cfg.h"

#include "Capture/cCaptureVideoAppSrc.h"
#include "System/GstRegistry.h"

#include <gst/gst.h>

#include <cstdlib>
#include <limits>

namespace zolv::kel {

cEncodingVideoH264Cfg::cEncodingVideoH264Cfg()
{
    codec = "h264";
    maxWidth = boundWidth;
    maxHeight = boundHeight;
}

cEncodingVideoH264Cfg::~cEncodingVideoH264Cfg() = default;

std::string cEncodingVideoH264Cfg::description()
{
    std::string encoder;
    switch (selectEncoder()) {
    case encoderOpenH264: encoder = openH264Fragment(); break;
    case encoderNvidia: encoder = nvidiaFragment(); break;
    // No encoder gives an empty text, which makes build render nothing.
    default: return {};
    }
    // h264parse repeats SPS and PPS with every IDR frame.
    return encoder + " name=video-encoding-element ! h264parse config-interval=-1";
}

bool cEncodingVideoH264Cfg::setMaxResolution(unsigned w, unsigned h)
{
    // Only the presence of the variable counts; its value is not read.
    if (std::getenv("KEL_TESTING_IGNORE_MAX_RESOLUTION") != nullptr) {
        maxWidth = w;
        maxHeight = h;
        return true;
    }
    // Each side is bounded on its own: 5000x1000 becomes 3840x1000, and 0x720 becomes 3840x720.
    maxWidth = (w >= 1 && w <= boundWidth) ? w : boundWidth;
    maxHeight = (h >= 1 && h <= boundHeight) ? h : boundHeight;
    return true;
}

std::vector<std::string> cEncodingVideoH264Cfg::getSupportedChromas() const { return {"420"}; }

bool cEncodingVideoH264Cfg::setThreads(int32_t n)
{
    threads = n;
    return true;
}

bool cEncodingVideoH264Cfg::setSlices(int32_t n)
{
    slices = n;
    return true;
}

bool cEncodingVideoH264Cfg::setPreferredEncoder(int32_t encoder)
{
    preferredEncoder = encoder;
    return true;
}

cEncodingVideoH264Cfg::eEncoder cEncodingVideoH264Cfg::selectEncoder() const
{
    // Units above 2 are unknown and select nothing, even when an encoder is preferred.
    if (processingUnit > 2)
        return encoderNone;
    // A preferred encoder wins over the processing unit; the CPU unit asks
    // for NVIDIA only when that encoder is preferred outright.
    const bool wantsNvidia = preferredEncoder == encoderNvidia ||
                             (preferredEncoder == encoderNone && processingUnit != 1);
    // Preferring NVIDIA is a wish, not a demand: without the element in the registry, OpenH264 is
    // used.
    return wantsNvidia && isNvidiaRegistered() ? encoderNvidia : encoderOpenH264;
}

bool cEncodingVideoH264Cfg::isEncoderAvailable(int32_t encoder)
{
    switch (encoder) {
    case encoderNone:
    case encoderOpenH264: return true; // OpenH264 is always there
    case encoderNvidia: return isNvidiaRegistered();
    default: return false;
    }
}

bool cEncodingVideoH264Cfg::isNvidiaRegistered()
{
    return hasElementFactory("nvcudah264enc");
}

int32_t cEncodingVideoH264Cfg::getGopSize() const
{
    if (fpsNum == 0 || fpsDen == 0)
        return 30;
    // A frame rate of 2^31 or more would not convert: the count is clamped.
    const double frames = static_cast<double>(fpsNum) / static_cast<double>(fpsDen) + 0.5;
    // The added half makes the truncating cast round to the nearest count: 30000/1001 gives 29.97
    // + 0.5 = 30.47, hence 30.
    constexpr auto largest = std::numeric_limits<int32_t>::max();
    return frames >= static_cast<double>(largest) ? largest : static_cast<int32_t>(frames);
}

std::string cEncodingVideoH264Cfg::openH264Fragment()
{
    implementation = "openh264";
    elementName = "openh264enc";
    // This encoder takes bit/s, so the stored 5000 kbit/s is written as 5000000; the NVIDIA
    // fragment writes the kbit/s value as it is. A thread count of 0 is replaced by 4.
    std::string fragment = "openh264enc bitrate=" + std::to_string(bitsPerSecond(bitrate)) +
                           " gop-size=" + std::to_string(getGopSize()) + " complexity=0" +
                           " rate-control=bitrate" + " slice-mode=" + (slices > 0 ? "n-slices" : "auto") +
                           " multi-thread=" + std::to_string(threads == 0 ? 4 : threads);
    if (slices > 0)
        fragment += " num-slices=" + std::to_string(slices);
    return fragment;
}

std::string cEncodingVideoH264Cfg::nvidiaFragment()
{
    implementation = "nvidia";
    elementName = "nvcudah264enc";
    // Must be set before build calls getCaps, so that the caps ask for NV12 in front of this
    // encoder.
    format = formatNV12;
    return "nvcudah264enc rate-control=cbr gop-size=" + std::to_string(getGopSize()) +
           " strict-gop=true bitrate=" + std::to_string(bitrate) + " preset=p1" +
           " tune=ultra-low-latency zero-reorder-delay=true";
}

void cEncodingVideoH264Cfg::clampToWindowResolution(const std::shared_ptr<cCaptureVideoSrc>& source)
{
    // Only application-fed sources know their picture size up front.
    const auto appSource = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(source);
    if (!appSource)
        return;
    auto w = static_cast<unsigned>(appSource->getWidth());
    auto h = static_cast<unsigned>(appSource->getHeight());
    // The fixed width also makes build leave out the bounding scaler, which applies only while the
    // width is 0.
    if (shrinkWindowResolution(w, h))
        setResolution(w, h);
}

bool cEncodingVideoH264Cfg::shrinkWindowResolution(unsigned& w, unsigned& h)
{
    // Both sides are scaled by r itself (not its square root), so a large
    // source ends well below the pixel limit.
    const float pixels = static_cast<float>(static_cast<uint32_t>(w * h));
    // The limit itself is still allowed: 4096x2304 is exactly 9437184 pixels and stays unchanged.
    if (!(pixels > maxWindowPixels))
        return false;
    // For 3840x2880, 11059200 pixels give r = 0.8533, and truncation leaves 3276x2457, about 8.05
    // million pixels.
    const float r = maxWindowPixels / pixels;
    w = static_cast<unsigned>(static_cast<float>(w) * r);
    h = static_cast<unsigned>(static_cast<float>(h) * r);
    return true;
}

} // namespace zolv::kel
