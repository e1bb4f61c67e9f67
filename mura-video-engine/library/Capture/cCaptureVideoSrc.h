#pragma once

#include "Capture/cCaptureSrc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zolv::kel {

// What every video source shares; renders the stage around the source
// element's own fragment.
class cCaptureVideoSrc : public cCaptureSrc
{
public:
    cCaptureVideoSrc();

    ~cCaptureVideoSrc() override;
    std::string description() override = 0;
    std::string build() override;
    virtual bool supportsCaptureOption() const;
    virtual std::vector<std::string> getSupportedCaptureModes() const;
    // Refused here; sources that can set a frame rate override it.
    virtual bool setFramerate(uint64_t num, uint64_t den);
    // Written directly behind the element name; empty here.
    virtual std::string getExtraProperties() const;

    bool setFlipVertical(bool flip);
    void setUseScaler(bool use);
    bool getUseScaler() const;
    bool setCaptureOption(bool option);
    bool setCaptureMode(std::string mode);
    const cElementInfo& getVideoCaptureElementInfo() const;

protected:
    bool flipVertical = false;
    bool useScaler = true;
    bool captureOption = false;
    std::string captureMode;
    cElementInfo videoCaptureElementInfo{"video-capture-element", cElementInfo::kindVideoSource};
};

} // namespace zolv::kel
