#include "HWSDK_Generic/HWSDK_Generic_Companion.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "kel/platform/StartedProcess.h"

namespace {

constexpr const char* kDirectoryValue = "Directory";
// Below the directory, in the editor's installation layout.
constexpr std::string_view kRelativeFolders[] = {"Avid Media Composer", "AVX2_Plug-Ins", "vistrel-plus"};
constexpr std::string_view kApplicationName = "vistrel-plus";
constexpr std::string_view kWindowsSuffix = ".exe";

// Characters a command interpreter (sh or cmd) would read as more than a
// path: the directory used to end up inside a command text.
constexpr std::string_view kUnsafeCharacters = "\"'`$&|;<>(){}[]*?!~#%^\\\n\r\t";

// The processes started by this plug-in, on the editor's threads.
std::mutex startedMutex;
std::vector<std::unique_ptr<kel::platform::StartedProcess>>& startedProcesses()
{
    static std::vector<std::unique_ptr<kel::platform::StartedProcess>> started;
    return started;
}

// Drops the processes that ended on their own (they are reaped by running()).
void forgetEndedLocked()
{
    auto& started = startedProcesses();
    std::erase_if(started, [](const auto& process) { return !process->running(); });
}

} // namespace

std::filesystem::path CompanionSettingsPath()
{
    const char* overridden = std::getenv(kCompanionSettingsVariable);
    return overridden && *overridden ? overridden : kCompanionSettingsFile;
}

std::optional<std::string> ReadCompanionDirectory(const std::filesystem::path& settingsFile)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(settingsFile, error))
        return std::nullopt;
    std::ifstream in(settingsFile);
    if (!in)
        return std::nullopt;
    nlohmann::json settings;
    try {
        settings = nlohmann::json::parse(in, nullptr, false);
    } catch (const std::exception&) { // a read error of the stream itself
        return std::nullopt;
    }
    if (!settings.is_object())
        return std::nullopt;
    const auto value = settings.find(kDirectoryValue);
    if (value == settings.end() || !value->is_string())
        return std::nullopt;
    std::string directory = value->get<std::string>();
    if (directory.size() + 1 > kCompanionDirectoryBuffer)
        return std::nullopt;
    return directory;
}

bool IsSafeCompanionDirectory(std::string_view directory)
{
    if (directory.empty() || directory.front() != '/')
        return false;
    if (directory.find("..") != std::string_view::npos)
        return false;
    for (const char c : directory)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || kUnsafeCharacters.find(c) != std::string_view::npos)
            return false;
    return true;
}

std::filesystem::path CompanionExecutablePath(std::string_view directory)
{
    std::string path(directory);
    for (const std::string_view folder : kRelativeFolders)
        path.append(folder).append("/");
    path.append(kApplicationName);
    return path;
}

std::string CompanionWindowsStartCommand(std::string_view directory)
{
    std::string command = "start \"\" \"";
    command.append(directory);
    for (const std::string_view folder : kRelativeFolders)
        command.append(folder).append("\\");
    command.append(kApplicationName).append(kWindowsSuffix).append("\"");
    return command;
}

CompanionStart StartCompanionApplication()
{
    return StartCompanionApplication(CompanionSettingsPath());
}

CompanionStart StartCompanionApplication(const std::filesystem::path& settingsFile)
{
    const std::optional<std::string> directory = ReadCompanionDirectory(settingsFile);
    if (!directory)
        return CompanionStart::NoDirectory;
    if (!IsSafeCompanionDirectory(*directory))
        return CompanionStart::UnsafeDirectory;
    const std::filesystem::path executable = CompanionExecutablePath(*directory);
    if (!kel::platform::isExecutableFile(executable))
        return CompanionStart::NotExecutable;

    auto process = kel::platform::StartedProcess::start(executable);
    if (!process)
        return CompanionStart::SpawnFailed;
    std::lock_guard lock(startedMutex);
    forgetEndedLocked();
    startedProcesses().push_back(std::move(process));
    return CompanionStart::Started;
}

void EndStartedCompanionApplications(std::chrono::milliseconds grace)
{
    std::vector<std::unique_ptr<kel::platform::StartedProcess>> ending;
    {
        std::lock_guard lock(startedMutex);
        ending.swap(startedProcesses());
    }
    std::vector<kel::platform::StartedProcess*> processes;
    for (const auto& process : ending)
        processes.push_back(process.get());
    kel::platform::StartedProcess::endAll(processes, grace);
}

size_t RunningCompanionApplications()
{
    std::lock_guard lock(startedMutex);
    forgetEndedLocked();
    return startedProcesses().size();
}
