/*
 * Finds the companion application through a JSON settings file, starts it and keeps track of the
 * started processes. A start reads the directory, checks its text, builds the executable's path,
 * opens that file and launches it, stopping at the first step that fails with a reason for the
 * log. Started processes go into one list shared under a mutex, from which ended ones are dropped
 * at the next start or count. EndStartedCompanionApplications empties the list and ends what was
 * in it.
 */
#include "HWSDK_Generic/HWSDK_Generic_Companion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "Generic/GenericHostLog.h"
#include "kel/platform/StartedProcess.h"
#include "kel/platform/TrustedFile.h"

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
// Built on first use, so it does not depend on the order in which globals are constructed. Callers
// must hold startedMutex while they use the list.
std::vector<std::unique_ptr<kel::platform::StartedProcess>>& startedProcesses()
{
    static std::vector<std::unique_ptr<kel::platform::StartedProcess>> started;
    return started;
}

// Drops the processes that ended on their own (they are reaped by running()).
void forgetEndedLocked()
{
    auto& started = startedProcesses();
    // Erasing an entry destroys its process object, which is why only those no longer running are
    // removed.
    std::erase_if(started, [](const auto& process) { return !process->running(); });
}

// The whole content of an opened file; nothing on a read error.
std::optional<std::string> readAll(int fd)
{
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            return content;
        // A read interrupted by a signal is tried again; other errors discard what was read so
        // far, so half a file is never parsed.
        if (got < 0 && errno != EINTR)
            return std::nullopt;
        if (got > 0)
            content.append(chunk, static_cast<size_t>(got));
    }
}

// The "Directory" text, or why there is none.
std::optional<std::string> readDirectory(const std::filesystem::path& settingsFile, std::string& why)
{
    // Opened once, checked and read through the same descriptor.
    const auto file = kel::platform::TrustedFile::open(settingsFile, O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; such a file is then
    // turned away by the regular-file check below.
    if (!file) {
        why = file.refusal();
        return std::nullopt;
    }
    // Set in advance as the reason for each of the refusals that follow, and cleared once the text
    // is accepted.
    why = settingsFile.string() + " holds no usable \"Directory\" text";
    if (!S_ISREG(file.status().st_mode))
        return std::nullopt;
    const std::optional<std::string> content = readAll(file.descriptor());
    if (!content)
        return std::nullopt;
    // With exceptions switched off, malformed JSON gives a discarded value, which is not an object
    // and so fails the next test.
    const nlohmann::json settings = nlohmann::json::parse(*content, nullptr, false);
    if (!settings.is_object())
        return std::nullopt;
    const auto value = settings.find(kDirectoryValue);
    if (value == settings.end() || !value->is_string())
        return std::nullopt;
    std::string directory = value->get<std::string>();
    // The extra one counts a terminating null, so the longest accepted text is one character
    // shorter than the buffer size.
    if (directory.size() + 1 > kCompanionDirectoryBuffer)
        return std::nullopt;
    why.clear();
    return directory;
}

// One line for the editor's log, whatever the reason holds.
void logRefusal(std::string why)
{
    // A line break from a path in the reason would split the log entry, so control characters
    // become question marks.
    for (char& c : why)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    GenericLogPrintf("Companion application not started: %s", why.c_str());
}

CompanionStart startCompanion(const std::filesystem::path& settingsFile, std::string& why)
{
    const std::optional<std::string> directory = readDirectory(settingsFile, why);
    if (!directory)
        return CompanionStart::NoDirectory;
    if (!IsSafeCompanionDirectory(*directory)) {
        why = "the \"Directory\" value of " + settingsFile.string() + " is not a plain absolute path";
        return CompanionStart::UnsafeDirectory;
    }
    // The file is opened first and the process is started from that opened object, not from the
    // path text again.
    const kel::platform::TrustedFile executable = kel::platform::openExecutable(CompanionExecutablePath(*directory));
    if (!executable) {
        why = executable.refusal();
        return CompanionStart::NotExecutable;
    }
    auto process = kel::platform::StartedProcess::start(executable);
    if (!process) {
        why = executable.path().string() + " could not be started";
        return CompanionStart::SpawnFailed;
    }
    // Taken only after the start, so launching does not hold up other threads. Dropping ended
    // processes here keeps the list from growing with each start.
    std::lock_guard lock(startedMutex);
    forgetEndedLocked();
    startedProcesses().push_back(std::move(process));
    return CompanionStart::Started;
}

} // namespace

std::filesystem::path CompanionSettingsPath()
{
    // A variable that is set but empty counts as not set, and the default file is used.
    const char* overridden = std::getenv(kCompanionSettingsVariable);
    return overridden && *overridden ? overridden : kCompanionSettingsFile;
}

std::optional<std::string> ReadCompanionDirectory(const std::filesystem::path& settingsFile)
{
    std::string why;
    return readDirectory(settingsFile, why);
}

// Accepts an absolute path free of "..", control characters and the listed special ones. The test
// for ".." is on the text, so "/opt/a..b/" is refused too, while spaces are allowed, as in
// "/opt/My Apps/".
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

// No separator is put after the directory, so it must end with its own slash. "/opt/" gives
// "/opt/Avid Media Composer/AVX2_Plug-Ins/vistrel-plus/vistrel-plus".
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
    // The empty pair of quotes is the window title: "start" takes its first quoted argument as
    // one, so without it the path would be read as the title. This function only builds the text
    // and runs nothing.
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
    std::string why;
    const CompanionStart result = startCompanion(settingsFile, why);
    if (result != CompanionStart::Started)
        logRefusal(why);
    return result;
}

// Moves the processes out of the shared list under the lock and ends them after it is released, so
// a wait during the grace time does not block a start or a count.
void EndStartedCompanionApplications(std::chrono::milliseconds grace)
{
    std::vector<std::unique_ptr<kel::platform::StartedProcess>> ending;
    {
        std::lock_guard lock(startedMutex);
        ending.swap(startedProcesses());
    }
    // Plain pointers for the joint call; "ending" still owns the processes and must stay alive
    // until endAll returns.
    std::vector<kel::platform::StartedProcess*> processes;
    for (const auto& process : ending)
        processes.push_back(process.get());
    kel::platform::StartedProcess::endAll(processes, grace);
}

size_t RunningCompanionApplications()
{
    std::lock_guard lock(startedMutex);
    // Ended processes are dropped first, so the size is the number still running at this moment.
    forgetEndedLocked();
    return startedProcesses().size();
}
