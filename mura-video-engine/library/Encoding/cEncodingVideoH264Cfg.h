#pragma once

#include "Encoding/cEncodingVideoCfg.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zolv::kel {

class cCaptureVideoSrc;

// The H.264 encoding every stream uses. Each rendering chooses the NVIDIA
// encoder when GStreamer has it and OpenH264 otherwise.
class cEncodingVideoH264Cfg : public cEncodingVideoCfg
{
public:
    enum eEncoder : int32_t {
        encoderNone = 0,
        encoderOpenH264 = 1,
        encoderNvidia = 2,
    };

    // Bound of the picture size unless KEL_TESTING_IGNORE_MAX_RESOLUTION is set.
    static constexpr unsigned boundWidth = 3840;
    static constexpr unsigned boundHeight = 2160;
    // Application-fed pictures larger than this are shrunk before encoding.
    static constexpr float maxWindowPixels = 9437184.0f;

    cEncodingVideoH264Cfg();

    std::string description() override;
    ~cEncodingVideoH264Cfg() override;
    // Cut to the bound (0 meaning the full bound) unless the environment
    // variable KEL_TESTING_IGNORE_MAX_RESOLUTION is present.
    bool setMaxResolution(unsigned w, unsigned h) override;
    std::vector<std::string> getSupportedChromas() const override;

    bool setThreads(int32_t n);
    bool setSlices(int32_t n);
    bool setPreferredEncoder(int32_t encoder);
    eEncoder selectEncoder() const;
    static bool isEncoderAvailable(int32_t encoder);
    // One key frame per second of video; 30 without a frame rate.
    int32_t getGopSize() const;
    // Sets a shrunk size for an application-fed picture of more than
    // maxWindowPixels; any other source changes nothing.
    void clampToWindowResolution(const std::shared_ptr<cCaptureVideoSrc>& source);
    // The rule behind clampToWindowResolution: shrinks w × h in place and
    // answers true, or answers false when the picture is small enough.
    static bool shrinkWindowResolution(unsigned& w, unsigned& h);

private:
    static bool isNvidiaRegistered();
    std::string openH264Fragment();
    std::string nvidiaFragment();

    int32_t threads = 4;
    int32_t slices = 4;
    int32_t preferredEncoder = encoderNone; // 0 automatic, 1 openh264, 2 nvidia
};

} // namespace zolv::kel
