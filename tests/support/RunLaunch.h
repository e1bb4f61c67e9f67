#pragma once

#include <chrono>
#include <string>

namespace kel::test {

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
