#pragma once

#include <cstdint>
#include <string>

namespace zolv::kel {

// Which element a configuration gave a name in its fragment, so the metric
// probes can find it in the running pipeline.
class cElementInfo
{
public:
    // Element kinds. Only the streaming metric reads the kind (1 to 3 choose
    // the probe of the streaming element); the others document the element.
    static constexpr int32_t kindQueue = 0;
    static constexpr int32_t kindRtmpSink = 1;
    static constexpr int32_t kindRtspClientSink = 2;
    static constexpr int32_t kindSrtSink = 3;
    static constexpr int32_t kindVideoRate = 4;
    static constexpr int32_t kindVideoSource = 5;
    static constexpr int32_t kindAudioRate = 6;
    static constexpr int32_t kindAppSrc = 7;
    static constexpr int32_t kindIdentity = 8;
    static constexpr int32_t kindAppOrVideoSink = 9; // appsink or autovideosink
    static constexpr int32_t kindAudioSink = 10;     // autoaudiosink

    cElementInfo() = default;
    cElementInfo(std::string elementName, int32_t elementKind);

    std::string getName() const;
    int32_t getKind() const;
    bool setName(std::string elementName);
    bool setKind(int32_t elementKind);

private:
    std::string name;
    int32_t kind = kindAudioSink;
};

} // namespace zolv::kel
