#pragma once

#include "Encoding/cEncodingAudioCfg.h"

namespace zolv::kel {

// No encoder: the sound is only converted, for playback on this computer.
class cEncodingAudioAutoCfg : public cEncodingAudioCfg
{
public:
    cEncodingAudioAutoCfg();

    std::string description() override;
};

} // namespace zolv::kel
