#pragma once

// The desktop's top-level windows. A window id is the system's window
// handle in a 64-bit integer. Every query is safe for any id, also one that
// is no window or whose window has just closed: that window has no title,
// a 0 x 0 size, owner 0 and is not shown. Queries may run on any thread.

#include <chrono>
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
// The window exists, shown or not.
bool windowExists(WindowId window);

// The owner's process id, 0 when unknown.
std::uint32_t windowProcessId(WindowId window);

// The title as UTF-8.
std::string windowTitleUtf8(WindowId window);
// The title as the bytes the window gave in its legacy code page.
std::string windowTitleLegacy(WindowId window);

// The outer size, frame included.
WindowSize windowOuterSize(WindowId window);

// While the returned hold lives, the window's own pixels stay readable
// where other windows cover it; a capture of a covered window would show
// theirs otherwise. Holds of one window may overlap.
std::shared_ptr<void> holdWindowContents(WindowId window);

// Makes window queries and captures made by any library of this process
// safe for windows that have gone; done by every query above, and by a
// capture before it starts.
void prepareWindowAccess();

// Held while a capture element opens its display, and from the start of a
// capture until its first picture: a capture element that opens its display
// while another takes its first pictures may stop every X connection of the
// process. Waits for the holder before at most `patience`, so a start that
// never delivers only delays the next.
std::shared_ptr<void> holdCaptureStart(std::chrono::milliseconds patience = std::chrono::seconds(2));

} // namespace kel::platform
