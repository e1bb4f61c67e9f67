#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kel::test {

// Runs one test of this test program in a process of its own, for what
// needs a fresh process (its own DISPLAY before any X connection, process
// id 1): the test is named DISABLED_..., so it never runs by itself. The
// environment entries (NAME=value) are added to the child's; `prefix` runs
// the program through another (unshare ...). A failure carries the child's
// output; a child that does not end within the timeout is killed and fails.
::testing::AssertionResult passesInChildProcess(const std::string& test, const std::vector<std::string>& environment,
    const std::vector<std::string>& prefix = {}, std::chrono::seconds timeout = std::chrono::seconds(240));

} // namespace kel::test
