#pragma once

#include "Streaming/cStreamingCfg.h"

namespace zolv::kel {

// Publishes FLV to an RTMP server.
class cStreamingRtmpCfg : public cStreamingCfg
{
public:
    cStreamingRtmpCfg();

    std::string description() const override;
};

} // namespace zolv::kel
