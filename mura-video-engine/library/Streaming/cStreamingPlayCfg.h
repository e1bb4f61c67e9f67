#pragma once

#include "Streaming/cStreamingCfg.h"

namespace zolv::kel {

// Shows the picture and plays the sound on this computer; ignores the address.
class cStreamingPlayCfg : public cStreamingCfg
{
public:
    cStreamingPlayCfg();

    std::string description() const override;
    std::string audioLink() const override;
};

} // namespace zolv::kel
