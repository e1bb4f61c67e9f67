#pragma once

#include "Metrics/cMetric.h"

namespace zolv::kel {

// Fill level of a queue, and the picture size that leaves it.
class cMetricQueue : public cMetric {
public:
    bool update() override;
    // The size step of update() alone: false when the pad, its peer, the caps
    // or their first structure is missing.
    bool updateResolution();

    uint32_t getLevelBuffers() const { return levelBuffers; }
    uint64_t getLevelTimeMs() const { return levelTimeMs; }
    int64_t getMaxBuffers() const { return maxBuffers; }
    uint32_t getMaxTimeMs() const { return maxTimeMs; }
    int64_t getWidth() const { return width; }
    int64_t getHeight() const { return height; }

private:
    uint32_t levelBuffers = 0;
    uint64_t levelTimeMs = 0;
    int64_t maxBuffers = 0;
    uint32_t maxTimeMs = 0;
    int64_t width = 0;
    int64_t height = 0;
};

} // namespace zolv::kel
