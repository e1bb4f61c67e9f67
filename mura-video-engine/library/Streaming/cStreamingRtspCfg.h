#pragma once

#include "Streaming/cStreamingCfg.h"

namespace zolv::kel {

// Publishes to an RTSP server that accepts RECORD.
class cStreamingRtspCfg : public cStreamingCfg
{
public:
    cStreamingRtspCfg();

    std::string description() const override;
    std::string audioLink() const override;
    // The lower transports rtspclientsink may use, e.g. "tcp" or "udp+tcp";
    // a text that is not launch-safe is refused and the previous one stays.
    virtual bool setProtocols(std::string transports);

private:
    std::string protocols = "tcp";
};

} // namespace zolv::kel
