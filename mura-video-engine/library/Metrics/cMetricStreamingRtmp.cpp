/*
 * Hands the sink's byte total to stepTotal(); without a stats structure the refresh fails and the
 * last values stay.
 */
#include "Metrics/cMetricStreamingRtmp.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

bool cMetricStreamingRtmp::update()
{
    cGstPtr<GstStructure> stats = cMetricReader::stats(getElement());
    if (!stats)
        return false;
    uint64_t outBytesTotal = 0;
    cMetricReader::field(stats.get(), "out-bytes-total", outBytesTotal);
    stepTotal(outBytesTotal);
    return true;
}

} // namespace zolv::kel
