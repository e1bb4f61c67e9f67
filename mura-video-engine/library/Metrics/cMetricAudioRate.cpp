/*
 * Copies the audiorate's running counters as they stand; an unreadable one keeps its last value
 * and update() still succeeds.
 */
#include "Metrics/cMetricAudioRate.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

bool cMetricAudioRate::update()
{
    GstElement* rate = getElement();
    cMetricReader::property(rate, "in", in);
    cMetricReader::property(rate, "out", out);
    cMetricReader::property(rate, "drop", drop);
    return true;
}

} // namespace zolv::kel
