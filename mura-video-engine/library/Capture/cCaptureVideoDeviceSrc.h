#pragma once

#include "Capture/cCaptureVideoSrc.h"

#include <string>

namespace zolv::kel {

// A capture device as the video source. Each platform names its own device
// element; the text of each is kept apart so both can be checked anywhere.
class cCaptureVideoDeviceSrc : public cCaptureVideoSrc
{
public:
    enum class ePlatform { windows, linuxHost };

    explicit cCaptureVideoDeviceSrc(std::string devicePath);

    ~cCaptureVideoDeviceSrc() override;
    // The device element of the platform this engine is built for.
    std::string description() override;

    static std::string describeDevice(ePlatform platform, const std::string& devicePath);

private:
    std::string devicePath;
};

} // namespace zolv::kel
