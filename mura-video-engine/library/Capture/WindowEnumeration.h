#pragma once

// The desktop windows the engine can capture: enabled, visible top-level
// windows in z-order, topmost first, of one process or of all. A window id
// is the window handle in a 64-bit integer. Every function is safe for an
// id that is no window (any more): no title, 0 x 0, not capturable.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zolv::kel {

// Process selectors: the calling process, every process; any other value is
// the id of one process.
constexpr uint32_t windowsOfThisProcess = 0;
constexpr uint32_t windowsOfAllProcesses = 1;

// Window id and UTF-8 title (empty unless titles were read).
using cWindowEntry = std::pair<int64_t, std::string>;
using cWindowList = std::vector<cWindowEntry>;

struct cWindowSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const cWindowSize&) const = default;
};

// Titles are read when withTitles is set or a filter is given; the filter
// keeps the windows whose title contains it, byte for byte.
cWindowList enumerateWindows(uint32_t processId, const std::string& titleFilter, bool withTitles);
std::optional<cWindowEntry> findWindow(uint32_t processId, const std::string& titleFilter);
// -1 when no window matches.
int64_t findWindowHandle(uint32_t processId, const std::string& titleFilter);
std::vector<int64_t> findWindowHandles(uint32_t processId, const std::string& titleFilter);

std::string getWindowTitle(int64_t windowId);
std::string getWindowTitleAnsi(int64_t windowId);
// The outer size, frame included.
cWindowSize getWindowSize(int64_t windowId);
// The owner's executable file name; "unknown" when the owner is not running.
std::string getWindowProcessName(int64_t windowId);
bool isCapturableWindow(int64_t windowId);
// Raw window capture is not offered on this platform.
bool captureRawWindow();

} // namespace zolv::kel
