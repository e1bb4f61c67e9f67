#pragma once

#include "Capture/cCaptureAppCallback.h"
#include "Capture/cCaptureAudioSrc.h"
#include "System/cGstPtr.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

// Audio pushed by the application block by block into an appsrc. Its
// encoding is made to fix its rate at 48000 Hz.
class cCaptureAudioAppSrc : public cCaptureAudioSrc, public cCaptureAppCallback {
public:
    cCaptureAudioAppSrc();
    ~cCaptureAudioAppSrc() override;

    std::string description() override;
    virtual bool setAutoTimestamp(bool on);
    virtual bool getAutoTimestamp() const;

    void setLeakyType(int32_t type);
    int32_t getLeakyType() const;
    const cElementInfo& getAppSrcElementInfo() const;

    // The appsrc caps: audio/x-raw with format, layout, rate and channels,
    // and the channel mask when there is one (more than 2 channels).
    cGstPtr<GstCaps> getCaps() const;

private:
    bool autoTimestamp = false;
    cElementInfo appSrcElementInfo{"audio-capture-element", cElementInfo::kindAppSrc};
    int32_t leakyType = 0;
};

} // namespace zolv::kel
