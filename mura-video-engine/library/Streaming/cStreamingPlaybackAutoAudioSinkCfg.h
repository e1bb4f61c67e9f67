#pragma once

#include "Streaming/cStreamingCfg.h"

namespace zolv::kel {

// Plays an audio-only pipeline on the default audio output.
class cStreamingPlaybackAutoAudioSinkCfg : public cStreamingCfg
{
public:
    cStreamingPlaybackAutoAudioSinkCfg();

    std::string description() const override;
};

} // namespace zolv::kel
