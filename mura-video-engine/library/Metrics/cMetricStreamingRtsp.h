#pragma once

#include "Metrics/cMetricStreamingBase.h"

namespace zolv::kel {

// Sums what every RTP session inside an rtspclientsink has sent.
class cMetricStreamingRtsp : public cMetricStreamingBase {
public:
    bool update() override;
};

} // namespace zolv::kel
