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
    if (buffers != 0) {
        framesPerSecond = 0;
        bytesPerSecond = 0;
        const double seconds = getSecondsSinceLastUpdate();
        if (seconds > 0) {
            framesPerSecond = static_cast<int32_t>(buffers - numBuffers) / seconds;
            bytesPerSecond = static_cast<int32_t>(bytes - numBytes) / seconds;
        }
        const double sinceCreation = getSecondsSinceCreation();
        averageFramesPerSecond = static_cast<double>(buffers) / sinceCreation;
        averageBytesPerSecond = static_cast<double>(bytes) / sinceCreation;
    }
    numBuffers = buffers;
    numBytes = bytes;
    return true;
}

} // namespace zolv::kel
