#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kel::test {

// Runs one test of this test program in a process of its own, for what
// needs a fresh process (its own DISPLAY before any X connection, process
// id 1): the test is named DISABLED_..., so it never runs by itself. The
// environment entries (NAME=value) are added to the child's; `prefix` runs
// the program through another (unshare ...). Its output goes to logFile.
// The exit status, or -1 when it did not end within the timeout (it is
// killed then).
int runTestInChildProcess(const std::string& test, const std::vector<std::string>& environment,
    const std::string& logFile, const std::vector<std::string>& prefix = {},
    std::chrono::seconds timeout = std::chrono::seconds(240));

// The log of a child test, to show when it failed.
std::string childLog(const std::string& logFile);

} // namespace kel::test
