#pragma once

// The desktop's top-level windows. A window id is the system's window
// handle in a 64-bit integer. Every query is safe for any id, also one that
// is no window or whose window has just closed: that window has no title,
// a 0 x 0 size, owner 0 and is not shown; so has every window while there
// is no X server to ask (also after it went away). Queries may run on any
// thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kel::platform {

using WindowId = std::int64_t;

struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const WindowSize&) const = default;
};

// The top-level windows in stacking order, topmost first; empty when there
// is no desktop to ask.
std::vector<WindowId> topLevelWindows();

// Shown and taking input: the window can be captured.
bool isWindowShown(WindowId window);

// The owner's process id, 0 when unknown.
std::uint32_t windowProcessId(WindowId window);

// The title as UTF-8.
std::string windowTitleUtf8(WindowId window);
// The title as the bytes the window gave in its legacy code page.
std::string windowTitleLegacy(WindowId window);

// The outer size, frame included.
WindowSize windowOuterSize(WindowId window);

} // namespace kel::platform
