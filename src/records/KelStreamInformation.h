#pragma once

#include <string>

// The identity of one stream as the client gave it.
struct KelStreamInformation {
    std::string roomId;
    std::string url;
    bool audioEnabled = false;
};
