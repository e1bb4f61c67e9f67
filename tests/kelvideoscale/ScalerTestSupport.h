#pragma once

#include "System/cGstPtr.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

namespace kel::test {

struct HarnessTeardown {
    void operator()(GstHarness* harness) const { gst_harness_teardown(harness); }
};
using HarnessPtr = std::unique_ptr<GstHarness, HarnessTeardown>;

// A harness around a fresh kelvideoscale with the given properties, e.g.
// "max-width=1920 max-height=1080" (gst-launch syntax).
HarnessPtr makeScalerHarness(const std::string& properties = {});

// The bin's inner element made by the named factory ("videoscale", "capsfilter").
zolv::kel::cGstPtr<GstElement> innerElement(GstElement* scaler, const char* factoryName);

// A picture for the caps, filled with a pattern that depends on seed.
zolv::kel::cGstPtr<GstBuffer> makePicture(const GstCaps* caps, unsigned seed);

struct ScaledPicture {
    int width = 0;
    int height = 0;
    bool identical = false; // same bytes as the picture pushed in
    std::string format;
};

// Sets the harness's input caps, pushes one picture and pulls what comes out.
ScaledPicture scaleOnePicture(GstHarness* harness, const std::string& inputCaps);

// Collects GLib warnings and criticals of one log domain while alive.
class LogCapture
{
public:
    explicit LogCapture(const char* domain);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& messages() const { return captured; }

private:
    static void collect(const gchar* domain, GLogLevelFlags level, const gchar* message,
                        gpointer self);

    std::string logDomain;
    guint handlerId = 0;
    std::vector<std::string> captured;
};

} // namespace kel::test
