#pragma once

#include "Streaming/cStreamingCfg.h"

#include <cstdint>

namespace zolv::kel {

// Ends in an application sink from which still-picture pipelines pull
// samples; such pipelines want no output queues on their video stages.
class cStreamingAppCfg : public cStreamingCfg
{
public:
    cStreamingAppCfg();

    std::string description() const override;

private:
    uint32_t maxBuffers = 1;
};

// True when the configuration ends in an application sink.
bool isStreamingAppCfg(const cStreamingCfg& cfg);

} // namespace zolv::kel
