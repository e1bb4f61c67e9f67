#pragma once

#include "Metrics/cMetric.h"

namespace zolv::kel {

// How much the application has pushed that the pipeline has not taken yet.
class cMetricAppSrc : public cMetric {
public:
    bool update() override;

    uint64_t getLevelBytes() const { return levelBytes; }
    uint64_t getLevelBuffers() const { return levelBuffers; }

private:
    uint64_t levelBytes = 0;
    uint64_t levelBuffers = 0;
};

} // namespace zolv::kel
