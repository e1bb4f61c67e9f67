/*
 * Copies the appsrc's queued buffer and byte levels; a property that cannot be read keeps its
 * previous value.
 */
#include "Metrics/cMetricAppSrc.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

bool cMetricAppSrc::update()
{
    GstElement* appsrc = getElement();
    cMetricReader::property(appsrc, "current-level-buffers", levelBuffers);
    cMetricReader::property(appsrc, "current-level-bytes", levelBytes);
    return true;
}

} // namespace zolv::kel
