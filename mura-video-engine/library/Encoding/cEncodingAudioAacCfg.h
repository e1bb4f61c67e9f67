#pragma once

#include "Encoding/cEncodingAudioCfg.h"

namespace zolv::kel {

// AAC, the default audio encoding. Uses fdkaacenc where the registry has it
// and the libav AAC encoder otherwise; both feed mpegtsmux and flvmux.
class cEncodingAudioAacCfg : public cEncodingAudioCfg
{
public:
    cEncodingAudioAacCfg();

    std::string description() override;
};

} // namespace zolv::kel
