#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kel::platform {

// True for an absolute path that names a regular file this process may
// execute (links followed).
bool isExecutableFile(const std::filesystem::path& path);

// A program this process started from its executable file, with an argument
// list and never through a shell. It is ended only on request, and only this
// very process: a pid reused by another program is never signalled.
class StartedProcess
{
public:
    // Starts `executable` (see isExecutableFile) with `arguments` after its
    // own name, without waiting for it. The program inherits the environment
    // and the standard streams, nothing else of ours. Null when it cannot
    // be started.
    static std::unique_ptr<StartedProcess> start(const std::filesystem::path& executable,
                                                 const std::vector<std::string>& arguments = {});

    // Ends the process as end() does, so no zombie is left behind.
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    int id() const { return pid; }
    // False once the process has exited (it is then reaped).
    bool running();
    // SIGTERM, then SIGKILL for what is left after the grace period; reaped.
    void end(std::chrono::milliseconds grace);
    // The same for several processes at once, sharing one grace period.
    static void endAll(std::span<StartedProcess* const> processes, std::chrono::milliseconds grace);

    static constexpr std::chrono::milliseconds kDefaultGrace{2000};

private:
    StartedProcess(int pid, int pidfd) : pid(pid), pidfd(pidfd) {}
    bool reap(bool block);
    void signal(int number);

    int pid;
    int pidfd; // -1 when the system gave none: then the pid is signalled
    bool reaped = false;
};

} // namespace kel::platform
