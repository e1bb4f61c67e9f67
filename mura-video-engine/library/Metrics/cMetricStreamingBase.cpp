/*
 * Turns a growing byte total into kilobits per refresh: 1,000,000 then 1,250,000 bytes gives 2000.
 */
#include "Metrics/cMetricStreamingBase.h"

namespace zolv::kel {

void cMetricStreamingBase::stepTotal(uint64_t newTotal)
{
    const auto total = static_cast<int64_t>(newTotal);
    bitrateKbps = total == totalBytes
        ? 0
        : static_cast<int64_t>(static_cast<double>(total - totalBytes) * 8.0 / 1000.0);
    totalBytes = total;
}

} // namespace zolv::kel
