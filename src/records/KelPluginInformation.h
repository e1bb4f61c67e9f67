#pragma once

#include <string>

// A description of the plug-in.
struct KelPluginInformation {
    std::string version;
    std::string id;
    std::string runner;
    std::string description;
    std::string requirements;
};
