/*
 * Lists the shown top-level windows of one process or of all, and answers questions about a single
 * window through the platform layer. The find functions all rest on enumerateWindows, so they
 * share its filters and its order. Nothing is cached: each call asks the platform anew, and a
 * window may disappear between two calls.
 */
#include "Capture/WindowEnumeration.h"

#include "System/ProcessUtils.h"

#include "kel/platform/DesktopWindows.h"
#include "kel/platform/Processes.h"

namespace zolv::kel {

namespace platform = ::kel::platform;

cWindowList enumerateWindows(uint32_t processId, const std::string& titleFilter, bool withTitles)
{
    // Decided before the selector becomes this process's id: as process 1
    // (a container's first process) that id reads as every process.
    const bool everyProcess = processId == windowsOfAllProcesses;
    if (processId == windowsOfThisProcess)
        processId = platform::currentProcessId();
    cWindowList list;
    for (const platform::WindowId window : platform::topLevelWindows()) {
        if (!platform::isWindowShown(window))
            continue;
        // The checks that need no title come first, so titles are read only for windows that
        // passed them.
        if (!everyProcess && platform::windowProcessId(window) != processId)
            continue;
        std::string title;
        if (withTitles || !titleFilter.empty())
            title = getWindowTitle(window);
        // An empty filter keeps untitled windows too, while a non-empty one drops them.
        if (!titleFilter.empty() && title.find(titleFilter) == std::string::npos)
            continue;
        list.emplace_back(window, std::move(title));
    }
    return list;
}

std::optional<cWindowEntry> findWindow(uint32_t processId, const std::string& titleFilter)
{
    auto list = enumerateWindows(processId, titleFilter, true);
    if (list.empty())
        return std::nullopt;
    // The list keeps the platform's order, so among several matches the first one enumerated wins.
    return std::move(list.front());
}

int64_t findWindowHandle(uint32_t processId, const std::string& titleFilter)
{
    const auto window = findWindow(processId, titleFilter);
    // The -1 stands for "none" here; findWindowHandles returns an empty vector instead.
    return window ? window->first : -1;
}

std::vector<int64_t> findWindowHandles(uint32_t processId, const std::string& titleFilter)
{
    std::vector<int64_t> handles;
    for (const auto& [window, title] : enumerateWindows(processId, titleFilter, true))
        handles.push_back(window);
    return handles;
}

std::string getWindowTitle(int64_t windowId)
{
    return platform::windowTitleUtf8(windowId);
}

std::string getWindowTitleAnsi(int64_t windowId)
{
    return platform::windowTitleLegacy(windowId);
}

cWindowSize getWindowSize(int64_t windowId)
{
    const auto size = platform::windowOuterSize(windowId);
    return {size.width, size.height};
}

std::string getWindowProcessName(int64_t windowId)
{
    // Process 0 and an owner that has ended have no entry.
    cProcessEntry entry;
    // The owner is looked up at the time of the call, so the answer can change to "unknown" once
    // that process ends.
    if (!findProcessEntry(platform::windowProcessId(windowId), entry))
        return "unknown";
    return entry.exeName;
}

bool isCapturableWindow(int64_t windowId)
{
    return platform::isWindowShown(windowId);
}

bool captureRawWindow()
{
    return false;
}

} // namespace zolv::kel
