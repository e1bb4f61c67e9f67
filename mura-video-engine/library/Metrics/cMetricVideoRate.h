/*
 * Keeps the last frame counters and the two rates computed from them, all written by update().
 */
#pragma once

#include "Metrics/cMetric.h"

namespace zolv::kel {

// Frames in, out, dropped and duplicated by a videorate.
class cMetricVideoRate : public cMetric {
public:
    bool update() override;

    uint64_t getIn() const { return in; }
    uint64_t getOut() const { return out; }
    uint64_t getDrop() const { return drop; }
    uint64_t getDuplicate() const { return duplicate; }
    double getInPerSecond() const { return inPerSecond; }
    double getOutPerSecond() const { return outPerSecond; }

private:
    // Also the baseline for the next rate; 0 means no usable earlier reading, so that refresh
    // leaves the rates unchanged.
    uint64_t in = 0;
    uint64_t out = 0;
    uint64_t drop = 0;
    uint64_t duplicate = 0;
    double inPerSecond = 0;
    double outPerSecond = 0;
};

} // namespace zolv::kel
