#pragma once

#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <chrono>
#include <string>

namespace kel::test {

struct ParsedLaunch {
    zolv::kel::cGstPtr<GstElement> pipeline; // empty when the text did not parse
    std::string error;                       // the parser's complaint, empty when none
};

// Parses a launch text without starting it. Recoverable complaints (an
// unknown property, a link that cannot be made) count as failures too.
ParsedLaunch parseLaunch(const std::string& description);

// The factory name of the element of that name inside the bin; empty when
// the bin holds no such element.
std::string elementFactoryName(GstElement* bin, const std::string& name);

struct LaunchResult {
    bool parsed = false;   // the launch text parsed into a pipeline
    bool reachedEos = false;
    std::string error;     // parse or bus error text, empty when none
};

// Parses a launch text, plays it and waits for end of stream or an error
// (or the timeout), then takes the pipeline down.
LaunchResult runLaunchToEos(const std::string& description,
                            std::chrono::seconds timeout = std::chrono::seconds(40));

} // namespace kel::test
