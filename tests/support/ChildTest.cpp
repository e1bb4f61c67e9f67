#include "ChildTest.h"

#include "ChildProcess.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kel::test {

int runTestInChildProcess(const std::string& test, const std::vector<std::string>& environment,
    const std::string& logFile, const std::vector<std::string>& prefix, std::chrono::seconds timeout)
{
    std::vector<std::string> argv = prefix;
    argv.push_back("env");
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    argv.push_back("--gtest_also_run_disabled_tests");
    argv.push_back("--gtest_filter=" + test);
    ChildProcess child(argv, logFile, logFile + ".stderr");
    if (const auto status = child.wait(timeout))
        return *status;
    child.kill();
    return -1;
}

std::string childLog(const std::string& logFile)
{
    std::ostringstream text;
    for (const std::string& file : {logFile, logFile + ".stderr"})
        text << std::ifstream(file).rdbuf() << "\n";
    return text.str();
}

} // namespace kel::test
