#pragma once

#include "Metrics/cMetric.h"

namespace zolv::kel {

// Samples in, out and dropped by an audiorate.
class cMetricAudioRate : public cMetric {
public:
    bool update() override;

    uint64_t getIn() const { return in; }
    uint64_t getOut() const { return out; }
    uint64_t getDrop() const { return drop; }

private:
    uint64_t in = 0;
    uint64_t out = 0;
    uint64_t drop = 0;
};

} // namespace zolv::kel
