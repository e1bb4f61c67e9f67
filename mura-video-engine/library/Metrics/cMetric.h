#pragma once

#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace zolv::kel {

// A probe bound by name to one element of a running pipeline. It reads the
// element's counters on each refresh and keeps the last values; the pipeline's
// statistics lock guards every probe, which holds no lock of its own.
class cMetric {
public:
    cMetric();
    virtual ~cMetric() = default;
    cMetric(const cMetric&) = delete;
    cMetric& operator=(const cMetric&) = delete;

    // Reads the bound element; false when it could not.
    virtual bool update() = 0;

    // Takes over the reference the lookup returned; an empty one unbinds.
    bool bind(cGstPtr<GstElement> boundElement);
    bool setName(std::string elementName);
    std::string getName() const;
    double getSecondsSinceLastUpdate() const;
    double getSecondsSinceCreation() const;

    // The time steps, then update(); a failed update keeps lastUpdateTime so
    // the next successful one divides by the whole interval.
    bool refresh();
    bool refreshTimes();
    bool markUpdated();

protected:
    GstElement* getElement() const;
    // Growth of a counter over the interval since the previous refresh, per
    // second; 0 when there is no interval to divide by.
    double perSecondSinceLastUpdate(uint64_t now, uint64_t before) const;

private:
    static int64_t steadyNowNs();

    cGstPtr<GstElement> element;
    std::string name = "undefined";
    int64_t lastUpdateTime;
    int64_t creationTime;
    int64_t refreshTime = 0;
    double secondsSinceLastUpdate = 0;
    double secondsSinceCreation = 0;
};

} // namespace zolv::kel
