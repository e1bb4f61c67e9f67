#pragma once

// The editor's own windows as the previews show them: one JPEG picture each,
// taken by the engine.

#include <cstdint>
#include <string>
#include <vector>

namespace kel::card {

struct WindowPicture {
    int64_t windowId = 0;
    std::string image; // Base64 JPEG; empty when the window gave no picture
};

// The enabled, visible top-level windows of this process whose picture could
// be taken, each with its picture.
std::vector<WindowPicture> ownWindowPictures();
// A fresh picture of one window; empty when it gives none.
std::string windowPicture(int64_t windowId);

} // namespace kel::card
