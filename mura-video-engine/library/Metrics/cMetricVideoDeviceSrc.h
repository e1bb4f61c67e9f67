#pragma once

#include "Metrics/cMetricVideoSrc.h"

namespace zolv::kel {

// A capture device reports its measured rate itself; the caps' rate wins when it has one.
class cMetricVideoDeviceSrc : public cMetricVideoSrc {
public:
    bool update() override;
};

} // namespace zolv::kel
