/*
 * Keeps the clock and the element reference that the concrete probes share. refresh() takes the
 * time, lets the derived update() read the element, and moves the baseline once that succeeds.
 * Rates computed inside update() thus use the interval that refreshTimes() has just stored.
 */
#include "Metrics/cMetric.h"

#include <chrono>

namespace zolv::kel {

int64_t cMetric::steadyNowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// creationTime copies lastUpdateTime, which works because the header declares lastUpdateTime
// first; swapping the declarations would read an uninitialised value.
cMetric::cMetric() : lastUpdateTime(steadyNowNs()), creationTime(lastUpdateTime) {}

bool cMetric::bind(cGstPtr<GstElement> boundElement)
{
    element = std::move(boundElement);
    return true;
}

bool cMetric::setName(std::string elementName)
{
    name = std::move(elementName);
    return true;
}

std::string cMetric::getName() const
{
    return name;
}

double cMetric::getSecondsSinceLastUpdate() const
{
    return secondsSinceLastUpdate;
}

double cMetric::perSecondSinceLastUpdate(uint64_t now, uint64_t before) const
{
    if (secondsSinceLastUpdate <= 0)
        return 0;
    // Growth from 90 to 150 over 2 seconds gives 30; a counter that restarted lower gives a
    // negative rate.
    return static_cast<int32_t>(now - before) / secondsSinceLastUpdate;
}

double cMetric::getSecondsSinceCreation() const
{
    return secondsSinceCreation;
}

bool cMetric::refreshTimes()
{
    // One clock reading serves both durations and markUpdated(), so consecutive intervals meet
    // without a gap.
    refreshTime = steadyNowNs();
    secondsSinceLastUpdate = static_cast<double>(refreshTime - lastUpdateTime) / 1e9;
    secondsSinceCreation = static_cast<double>(refreshTime - creationTime) / 1e9;
    // The durations are refreshed even when no element is bound; the result tells refresh()
    // whether update() may run.
    return element != nullptr;
}

bool cMetric::refresh()
{
    if (!refreshTimes())
        return false;
    if (!update())
        return false;
    return markUpdated();
}

bool cMetric::markUpdated()
{
    lastUpdateTime = refreshTime;
    return true;
}

GstElement* cMetric::getElement() const
{
    return element.get();
}

} // namespace zolv::kel
