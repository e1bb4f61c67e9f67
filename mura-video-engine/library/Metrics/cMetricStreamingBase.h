#pragma once

#include "Metrics/cMetric.h"

namespace zolv::kel {

// What every streaming-sink probe reports: bytes sent and the current bit rate.
class cMetricStreamingBase : public cMetric {
public:
    virtual int64_t getTotalBytes() const = 0;
    virtual int64_t getBitrateKbps() const = 0;

protected:
    // Bit rate from the growth of a byte total. Per refresh, not per elapsed
    // time: with the one-second keepalive that is kilobits per second.
    static void stepTotal(uint64_t newTotal, int64_t& totalBytes, int64_t& bitrateKbps);
};

} // namespace zolv::kel
