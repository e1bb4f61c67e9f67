#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The description of the computer, read from the engine's one-line JSON text.
struct KelSystemInformation {
    std::string operatingSystem;
    std::string processorName;
    std::uint32_t numberOfLogicalCores = 0;
    std::string processorArchitecture;
    bool nvidiaAvailable = false;
    std::vector<std::string> availableGPUs;
};
