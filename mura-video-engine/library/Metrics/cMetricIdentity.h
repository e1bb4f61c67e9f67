/*
 * Holds the latest totals beside the rates derived from them, so getters return cached values
 * without touching the element.
 */
#pragma once

#include "Metrics/cMetric.h"

namespace zolv::kel {

// Buffer and byte counts through an identity, with per-second and average rates.
class cMetricIdentity : public cMetric {
public:
    bool update() override;

    uint64_t getNumBuffers() const { return numBuffers; }
    uint64_t getNumBytes() const { return numBytes; }
    double getFramesPerSecond() const { return framesPerSecond; }
    double getBytesPerSecond() const { return bytesPerSecond; }
    double getAverageFramesPerSecond() const { return averageFramesPerSecond; }
    double getAverageBytesPerSecond() const { return averageBytesPerSecond; }

private:
    // Doubles as the baseline for the next refresh.
    uint64_t numBuffers = 0;
    uint64_t numBytes = 0;
    double framesPerSecond = 0;
    double bytesPerSecond = 0;
    // Averages run from the probe's creation, not from the first buffer, so idle time before the
    // stream lowers them.
    double averageFramesPerSecond = 0;
    double averageBytesPerSecond = 0;
};

} // namespace zolv::kel
