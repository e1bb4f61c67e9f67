#pragma once

// The running processes: one snapshot of them, their modules and names.
// Every query answers something; what cannot be read is left out, empty or 0.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel::platform {

// One process of a snapshot. Ids are unsigned 32-bit; 0 stands for none.
struct ProcessEntry {
    std::uint32_t processId = 0;
    std::uint32_t threadCount = 0;
    std::uint32_t parentProcessId = 0;
    std::int32_t priorityBase = 0;
    // The executable's file name without its folder.
    std::string exeName;
};

// A library or executable mapped into a process.
struct ModuleEntry {
    std::string name; // file name without its folder
    std::string path;
};

std::uint32_t currentProcessId();

// Every running process, in process-id order; nothing when the list cannot
// be read at all.
std::optional<std::vector<ProcessEntry>> processSnapshot();

// The modules of a process, its executable first; nothing when they cannot
// be read (no such process, no access).
std::optional<std::vector<ModuleEntry>> processModules(std::uint32_t processId);

// The process's scheduling class as the system reports it to a caller
// allowed to change it; nothing without that access.
std::optional<std::int32_t> processPriorityClass(std::uint32_t processId);

// The full path of the process's executable; nothing when it cannot be read.
std::optional<std::string> processImagePath(std::uint32_t processId);

// The ids of the running processes, at most maxCount of them; nothing when
// they cannot be listed.
std::optional<std::vector<std::uint32_t>> processIds(std::size_t maxCount);

} // namespace kel::platform
