/*
 * Renders the source element text for a capture device. The build's platform picks the element and
 * the stored path is appended unchanged, so /dev/video0 gives "v4l2src device=/dev/video0" on a
 * build that is not for Windows.
 */
#include "Capture/cCaptureVideoDeviceSrc.h"

#include <utility>

namespace zolv::kel {

cCaptureVideoDeviceSrc::cCaptureVideoDeviceSrc(std::string path) : devicePath(std::move(path)) {}

cCaptureVideoDeviceSrc::~cCaptureVideoDeviceSrc() = default;

std::string cCaptureVideoDeviceSrc::description()
{
#ifdef _WIN32
    return describeDevice(ePlatform::windows, devicePath);
#else
    return describeDevice(ePlatform::linuxHost, devicePath);
#endif
}

std::string cCaptureVideoDeviceSrc::describeDevice(ePlatform platform, const std::string& path)
{
    switch (platform) {
    case ePlatform::windows: return "ksvideosrc do-stats=true device-path=" + path;
    case ePlatform::linuxHost: return "v4l2src device=" + path;
    }
    return {};
}

} // namespace zolv::kel
