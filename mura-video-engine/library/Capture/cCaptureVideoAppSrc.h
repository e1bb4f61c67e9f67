#pragma once

#include "Capture/cCaptureAppCallback.h"
#include "Capture/cCaptureVideoSrc.h"
#include "Capture/cColorimetry.h"
#include "System/cGstPtr.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

// Video pushed by the application buffer by buffer into an appsrc. Keeps
// what the pipeline applies to the element once it exists: caps values,
// queue limits, time stamping and the signal handlers.
class cCaptureVideoAppSrc : public cCaptureVideoSrc, public cCaptureAppCallback {
public:
    cCaptureVideoAppSrc();
    ~cCaptureVideoAppSrc() override;

    std::string description() override;
    // 0 in either part stores 0/0; a part beyond 32 bits stores the whole
    // quotient, clamped to the 32-bit range, over 1.
    bool setFramerate(uint64_t num, uint64_t den) override;
    virtual bool setResolution(int32_t w, int32_t h);
    virtual bool setPixelAspectRatio(int32_t num, int32_t den);
    virtual bool setAutoTimestamp(bool on);
    virtual bool setMaxBuffers(uint64_t buffers);
    virtual bool setMaxBytes(uint64_t bytes);
    virtual uint64_t getMaxBuffers() const;
    virtual uint64_t getMaxBytes() const;
    virtual int32_t getWidth() const;
    virtual int32_t getHeight() const;
    virtual int32_t getFramerateNum() const;
    virtual int32_t getFramerateDen() const;
    virtual int32_t getPixelAspectRatioNum() const;
    virtual int32_t getPixelAspectRatioDen() const;
    virtual bool getAutoTimestamp() const;

    bool setFormat(std::string pixelFormat);
    std::string getFormat() const;
    bool setColorimetry(cColorimetry value);
    cColorimetry getColorimetry() const;
    void setLeakyType(int32_t type);
    int32_t getLeakyType() const;
    const cElementInfo& getAppSrcElementInfo() const;

    // The appsrc caps: video/x-raw with format, size, frame rate, pixel
    // aspect ratio and colorimetry. An unset (0/0) rate is written as 0/1,
    // GStreamer's variable rate, so the fields after it are kept.
    cGstPtr<GstCaps> getCaps() const;

private:
    std::string format = "RGB";
    int32_t framerateNum = 30;
    int32_t framerateDen = 1;
    int32_t width = 1920;
    int32_t height = 1080;
    bool autoTimestamp = false;
    uint64_t maxBuffers = 0;
    uint64_t maxBytes = 200000;
    int32_t parNum = 1;
    int32_t parDen = 1;
    cColorimetry colorimetry{0, 0, 0, 0};
    int32_t leakyType = 0;
    cElementInfo appSrcElementInfo{"video-capture-element", cElementInfo::kindAppSrc};
};

} // namespace zolv::kel
