/*
 * Starts this same executable again through env, limited to one test, and turns its exit status
 * into an assertion result, with both output files attached on failure.
 */
#include "ChildTest.h"

#include "ChildProcess.h"
#include "ScratchDir.h"

#include <filesystem>
#include <fstream>

namespace kel::test {

::testing::AssertionResult passesInChildProcess(const std::string& test, const std::vector<std::string>& environment,
    const std::vector<std::string>& prefix, std::chrono::seconds timeout)
{
    std::vector<std::string> argv = prefix;
    argv.push_back("env");
    argv.insert(argv.end(), environment.begin(), environment.end());
    // Resolved here, since in the child /proc/self/exe would name env or the prefix program.
    argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    argv.push_back("--gtest_also_run_disabled_tests");
    argv.push_back("--gtest_filter=" + test);
    ScratchDir dir;
    const std::string output = dir.file("output"), errors = dir.file("errors");
    // The inner block destroys the child before its files are read, so one that timed out is
    // killed first. An empty status never equals 0, so a timeout fails.
    std::optional<int> status;
    {
        ChildProcess child(argv, output, errors);
        status = child.wait(timeout);
    }
    if (status == 0)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << test << (status ? " exited with " + std::to_string(*status) : std::string(" did not end")) << "\n";
    for (const std::string& file : {output, errors})
        failure << std::ifstream(file).rdbuf() << "\n";
    return failure;
}

} // namespace kel::test
