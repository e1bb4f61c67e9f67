/*
 * Turns an identity's running totals into recent and lifetime rates, using the interval that
 * refresh() measured beforehand.
 */
#include "Metrics/cMetricIdentity.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

bool cMetricIdentity::update()
{
    cGstPtr<GstStructure> stats = cMetricReader::stats(getElement());
    if (!stats)
        return false;
    uint64_t buffers = 0;
    uint64_t bytes = 0;
    cMetricReader::field(stats.get(), "num-buffers", buffers);
    cMetricReader::field(stats.get(), "num-bytes", bytes);
    // With no buffers counted, the four rates keep their previous values while the stored totals
    // still follow the reading.
    if (buffers != 0) {
        framesPerSecond = perSecondSinceLastUpdate(buffers, numBuffers);
        bytesPerSecond = perSecondSinceLastUpdate(bytes, numBytes);
        const double sinceCreation = getSecondsSinceCreation();
        averageFramesPerSecond = static_cast<double>(buffers) / sinceCreation;
        averageBytesPerSecond = static_cast<double>(bytes) / sinceCreation;
    }
    // Stored last, because the rates above need the previous totals as their baseline.
    numBuffers = buffers;
    numBytes = bytes;
    return true;
}

} // namespace zolv::kel
