#pragma once

#include "Metrics/cMetric.h"

namespace zolv::kel {

// What every streaming-sink probe reports: bytes sent and the current bit rate.
class cMetricStreamingBase : public cMetric {
public:
    virtual int64_t getTotalBytes() const { return totalBytes; }
    virtual int64_t getBitrateKbps() const { return bitrateKbps; }

protected:
    // Bit rate from the growth of a byte total. Per refresh, not per elapsed
    // time: with the one-second keepalive that is kilobits per second.
    void stepTotal(uint64_t newTotal);

    int64_t totalBytes = 0;
    int64_t bitrateKbps = -1;
};

} // namespace zolv::kel
