#pragma once

#include "kel/platform/TrustedFile.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kel::platform {

// The executable at `path`, opened to be started: a TrustedFile (O_PATH)
// whose refusal() also tells a file that is no executable regular file.
TrustedFile openExecutable(const std::filesystem::path& path);

// A program this process started from an opened executable file, with an
// argument list and never through a shell, in a process group of its own.
// It is reaped as soon as it exits; it and its group are ended only on
// request, and a pid or group number that went to another program is never
// signalled. Only this very child is ever waited for: the host's other
// children and their exit status stay the host's.
class StartedProcess
{
public:
    // Starts exactly the file that was checked and opened (see
    // openExecutable) with `arguments` after its path, without waiting for
    // it. The program inherits the environment and the standard streams,
    // nothing else of ours, with default signal handling and no signal
    // blocked. Null when the file is refused or cannot be started.
    static std::unique_ptr<StartedProcess> start(const TrustedFile& executable,
                                                 const std::vector<std::string>& arguments = {});
    static std::unique_ptr<StartedProcess> start(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments = {});

    // Ends the process as end() does, so no zombie is left behind.
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    int id() const { return pid; }
    // False once the process has exited and been reaped.
    bool running();
    // SIGTERM to its process group; once the program has exited or the
    // grace period is over, SIGKILL to what is left of the group; reaped.
    // A program that exited on its own is not ours to end any more, nor is
    // what it left behind.
    void end(std::chrono::milliseconds grace);
    // The same for several processes at once, sharing one grace period.
    static void endAll(std::span<StartedProcess* const> processes, std::chrono::milliseconds grace);

    static constexpr std::chrono::milliseconds kDefaultGrace{2000};

private:
    StartedProcess(int pid, int pidfd);
    void watch();
    void reapLocked(bool block);
    void signalGroup(int number);

    const int pid;
    const int pidfd;
    std::mutex mutex;
    std::condition_variable changed;
    bool reaped = false; // by us, or by someone else (then gone as well)
    bool ending = false; // while set, the watcher leaves the exited leader unreaped
    std::thread watcher;
};

} // namespace kel::platform
