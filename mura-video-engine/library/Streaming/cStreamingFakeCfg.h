#pragma once

#include "Streaming/cStreamingCfg.h"

namespace zolv::kel {

// Discards the stream: the output of every address no other output takes.
class cStreamingFakeCfg : public cStreamingCfg
{
public:
    cStreamingFakeCfg();

    std::string description() const override;
    std::string audioLink() const override;
};

} // namespace zolv::kel
