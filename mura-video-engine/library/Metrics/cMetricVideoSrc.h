#pragma once

#include "Metrics/cMetric.h"

namespace zolv::kel {

// Picture size and frame rate that a video source produces, from its caps.
class cMetricVideoSrc : public cMetric {
public:
    bool update() override;

    float getFramerate() const { return framerate; }
    int64_t getFramerateNum() const { return framerateNum; }
    int64_t getFramerateDen() const { return framerateDen; }
    int64_t getWidth() const { return width; }
    int64_t getHeight() const { return height; }

protected:
    void setFramerate(float fps) { framerate = fps; }

private:
    float framerate = 0;
    int64_t framerateNum = 0;
    int64_t framerateDen = 0;
    int64_t width = 0;
    int64_t height = 0;
};

} // namespace zolv::kel
