/*
 * Stores a positive device rate first, then runs the base update, which overwrites it when a caps
 * rate is known.
 */
#include "Metrics/cMetricVideoDeviceSrc.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

bool cMetricVideoDeviceSrc::update()
{
    int64_t fps = 0;
    if (cMetricReader::property(getElement(), "fps", fps) && fps > 0)
        setFramerate(static_cast<float>(fps));
    return cMetricVideoSrc::update();
}

} // namespace zolv::kel
