#pragma once

#include <cstdint>
#include <string>

// One preview picture.
struct KelPreviewInformation {
    std::int64_t windowId = -1; // 0 is the editor's playback, so the default is not 0
    std::string image;          // Base64 text of a JPEG image
    std::string label;
};
