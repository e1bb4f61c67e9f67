#pragma once

#include "Encoding/cEncodingAudioCfg.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

// Opus through opusenc. The option texts are opusenc's own choices and pass
// through unmapped; a text that is not launch-safe is refused.
class cEncodingAudioOpusCfg : public cEncodingAudioCfg
{
public:
    cEncodingAudioOpusCfg();

    std::string description() override;

    bool setAudioType(std::string type);
    bool setBandwidth(std::string band);
    bool setBitrateType(std::string type);
    // Milliseconds.
    bool setFrameSize(int32_t milliseconds);

private:
    int32_t frameSize = 20;
    std::string audioType = "generic";
    std::string bandwidth = "fullband";
    std::string bitrateType = "constrained-vbr";
};

} // namespace zolv::kel
