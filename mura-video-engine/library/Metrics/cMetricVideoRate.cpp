/*
 * Reads a videorate's frame counters and derives input and output rates from their growth between
 * refreshes.
 */
#include "Metrics/cMetricVideoRate.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

bool cMetricVideoRate::update()
{
    GstElement* rate = getElement();
    uint64_t newIn = 0;
    uint64_t newOut = 0;
    cMetricReader::property(rate, "in", newIn);
    cMetricReader::property(rate, "out", newOut);
    cMetricReader::property(rate, "drop", drop);
    cMetricReader::property(rate, "duplicate", duplicate);
    // The first reading has no interval to divide by.
    if (in != 0) {
        // Uses the old in and out, so it must precede their replacement: 300 to 360 frames over 2
        // seconds gives 30.
        inPerSecond = perSecondSinceLastUpdate(newIn, in);
        outPerSecond = perSecondSinceLastUpdate(newOut, out);
    }
    in = newIn;
    out = newOut;
    return true;
}

} // namespace zolv::kel
