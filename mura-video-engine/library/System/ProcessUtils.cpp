/*
 * Answers questions about processes, windows and the system version by querying the platform
 * layer, and prints the answers as plain text. Process lookups go through findProcessEntry,
 * directly or by way of processEntry, and each one takes a fresh snapshot, so two calls in a row
 * may disagree when processes start or end between them. Only the cached version check keeps a
 * result. The printing functions write to standard output and flush after their last line.
 */
#include "System/ProcessUtils.h"

#include "kel/platform/DesktopWindows.h"
#include "kel/platform/SystemInfo.h"

#include <iostream>
#include <optional>

namespace zolv::kel {

namespace platform = ::kel::platform;

namespace {

// Turns the flag and output parameter of findProcessEntry into an optional, so callers can test
// and read the entry in one place.
std::optional<cProcessEntry> processEntry(uint32_t processId)
{
    cProcessEntry entry;
    if (!findProcessEntry(processId, entry))
        return std::nullopt;
    return entry;
}

void printModules(const std::vector<platform::ModuleEntry>& modules)
{
    for (const auto& module : modules) {
        std::cout << "      MODULE NAME:     " << module.name << "\n";
        std::cout << "     Executable     = " << module.path << "\n";
    }
}

} // namespace

// The minor number has no influence. Version 10 needs a build above 19040, so 10.0.19040 fails and
// 10.0.19041 passes; a major number above 10 passes with any build.
bool isWindows10Build19041OrLater(uint32_t major, uint32_t, uint32_t build)
{
    return major > 10 || (major == 10 && build > 19040);
}

bool isWindows10Build19041OrLater()
{
    const auto version = platform::osVersion();
    // The name is tested first because another system's major number could be above 10 and pass
    // the rule by itself.
    return version.name == "Windows" && isWindows10Build19041OrLater(version.major, version.minor, version.build);
}

bool isWindows10Build19041OrLaterCached()
{
    // A local static is initialised once even when several threads call at the same time.
    static const bool answer = isWindows10Build19041OrLater();
    return answer;
}

// False means either that no snapshot could be taken or that no process has this id; callers
// cannot tell the two apart.
bool findProcessEntry(uint32_t processId, cProcessEntry& entry)
{
    const auto snapshot = platform::processSnapshot();
    if (!snapshot)
        return false;
    for (const auto& process : *snapshot) {
        if (process.processId == processId) {
            // Copied out because the snapshot ends with this function.
            entry = process;
            return true;
        }
    }
    return false;
}

// The comparison is case-sensitive and takes the whole name. When several processes share it, the
// first in snapshot order wins; 0 also stands for a failed snapshot.
uint32_t findProcessIdByExeName(std::string exeName)
{
    const auto snapshot = platform::processSnapshot();
    if (!snapshot)
        return 0;
    for (const auto& process : *snapshot)
        if (process.exeName == exeName)
            return process.processId;
    return 0;
}

uint32_t getParentProcessId(uint32_t processId)
{
    const auto entry = processEntry(processId);
    // 0 covers an unknown process as well as an entry whose parent id is 0.
    return entry ? entry->parentProcessId : 0;
}

std::string getWindowTitleUtf8(int64_t windowId)
{
    return platform::windowTitleUtf8(windowId);
}

// False only when the snapshot fails. A priority class or module list that cannot be read is left
// out for that process and the walk goes on, since a process may have ended after the snapshot was
// taken.
bool printProcessList()
{
    const auto snapshot = platform::processSnapshot();
    if (!snapshot)
        return false;
    for (const auto& process : *snapshot) {
        std::cout << "=====================================================\n";
        std::cout << "PROCESS NAME:" << process.exeName << "\n";
        std::cout << "-------------------------------------------------------\n";
        std::cout << "Process ID        = " << process.processId << "\n";
        std::cout << "Thread count      = " << process.threadCount << "\n";
        std::cout << "Parent process ID = " << process.parentProcessId << "\n";
        std::cout << "Priority base     = " << process.priorityBase << "\n";
        // A class of 0 is treated like a missing one and prints no line.
        if (auto priorityClass = platform::processPriorityClass(process.processId); priorityClass && *priorityClass != 0)
            std::cout << "  Priority class    = " << *priorityClass << "\n";
        if (auto modules = platform::processModules(process.processId))
            printModules(*modules);
    }
    std::cout << std::flush;
    return true;
}

bool printProcessModules(uint32_t processId)
{
    const auto modules = platform::processModules(processId);
    if (!modules)
        return false;
    printModules(*modules);
    std::cout << std::flush;
    return true;
}

// Lists windows that are shown and have an owning process. The owner is looked up with a new
// snapshot for each window, so the cost grows with windows times processes.
bool printWindowList()
{
    for (const platform::WindowId window : platform::topLevelWindows()) {
        if (!platform::isWindowShown(window))
            continue;
        const uint32_t owner = platform::windowProcessId(window);
        if (owner == 0)
            continue;
        // An owner that has ended since the walk is listed without a name.
        const auto entry = processEntry(owner);
        std::cout << "exeName = " << (entry ? entry->exeName : "") << ", label = " << getWindowTitleUtf8(window)
                  << ", windowId = " << window << ", PID = " << owner
                  << ", parent PID = " << (entry ? entry->parentProcessId : 0) << "\n";
    }
    std::cout << std::flush;
    return true;
}

void printProcessName(uint32_t processId)
{
    // The executable is the first module.
    const auto modules = platform::processModules(processId);
    // front() needs a non-empty list, so both tests come before it; a process whose modules cannot
    // be read is still printed, as <unknown>.
    const std::string name = modules && !modules->empty() ? modules->front().name : "<unknown>";
    std::cout << "process name " << name << ", process ID " << processId << "\n" << std::flush;
}

bool printAllProcessNames()
{
    constexpr std::size_t maxIds = 1024;
    const auto ids = platform::processIds(maxIds);
    if (!ids)
        return true;
    for (uint32_t id : *ids)
        if (id != 0)
            printProcessName(id);
    return true;
}

// Prints nothing when the process is not found.
void printProcessEntry(uint32_t processId)
{
    const auto entry = processEntry(processId);
    if (!entry)
        return;
    std::cout << "\tExecutable name   = " << entry->exeName << "\n";
    std::cout << "\tProcess ID        = " << entry->processId << "\n";
    std::cout << "\tThread count      = " << entry->threadCount << "\n";
    std::cout << "\tParent process ID = " << entry->parentProcessId << "\n";
    std::cout << "\tPriority base     = " << entry->priorityBase << "\n" << std::flush;
}

} // namespace zolv::kel
