#pragma once

#include "Metrics/cMetricStreamingBase.h"

namespace zolv::kel {

// Sums what every RTP session inside an rtspclientsink has sent.
class cMetricStreamingRtsp : public cMetricStreamingBase {
public:
    bool update() override;
    int64_t getTotalBytes() const override { return totalBytes; }
    int64_t getBitrateKbps() const override { return bitrateKbps; }

private:
    int64_t totalBytes = 0;
    int64_t bitrateKbps = -1;
};

} // namespace zolv::kel
