#pragma once

#include "Metrics/cMetricStreamingBase.h"

namespace zolv::kel {

// Bytes sent by an rtmp2sink.
class cMetricStreamingRtmp : public cMetricStreamingBase {
public:
    bool update() override;
};

} // namespace zolv::kel
