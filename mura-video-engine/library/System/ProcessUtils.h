#pragma once

// Questions about the operating system and the running processes, and
// diagnostic lists of processes, modules and windows on standard output.

#include "kel/platform/Processes.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

using cProcessEntry = ::kel::platform::ProcessEntry;

// The version rule: Windows 10 build 19041 or any later version.
bool isWindows10Build19041OrLater(uint32_t major, uint32_t minor, uint32_t build);
// The rule applied to the running system; false on any other system.
bool isWindows10Build19041OrLater();
// The same, computed on the first call only.
bool isWindows10Build19041OrLaterCached();

// Fills entry with the process's entry when it runs; entry is untouched otherwise.
bool findProcessEntry(uint32_t processId, cProcessEntry& entry);
// The first process whose executable name is exactly exeName, or 0.
uint32_t findProcessIdByExeName(std::string exeName);
uint32_t getParentProcessId(uint32_t processId);
std::string getWindowTitleUtf8(int64_t windowId);

bool printProcessList();
bool printProcessModules(uint32_t processId);
bool printWindowList();
void printProcessName(uint32_t processId);
bool printAllProcessNames();
void printProcessEntry(uint32_t processId);

} // namespace zolv::kel
