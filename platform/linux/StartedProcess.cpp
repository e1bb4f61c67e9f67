// Programs started with posix_spawn. Each is held by a pidfd as well as its
// pid, so a signal reaches the process we started even if someone else
// reaped it and the pid went to another program.
#include "kel/platform/StartedProcess.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace kel::platform {

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(10);

// Through syscall(): this C library's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int sendSignal(int pidfd, int number)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0));
}

// Spawn attributes and file actions, destroyed on every way out.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

bool isExecutableFile(const std::filesystem::path& path)
{
    if (!path.is_absolute())
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::unique_ptr<StartedProcess> StartedProcess::start(const std::filesystem::path& executable,
                                                      const std::vector<std::string>& arguments)
{
    if (!isExecutableFile(executable))
        return nullptr;

    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> cArgv;
    for (auto& argument : argv)
        cArgv.push_back(argument.data());
    cArgv.push_back(nullptr);

    SpawnSetup setup;
    // The program gets default signal handling and no blocked signals, so
    // our SIGTERM reaches it whatever the host did with its own, and none
    // of our descriptors (listening sockets included) beyond the standard three.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    pid_t pid = -1;
    if (posix_spawn(&pid, cArgv[0], &setup.actions, &setup.attributes, cArgv.data(), environ) != 0)
        return nullptr;
    const int pidfd = openPidfd(pid);
    return std::unique_ptr<StartedProcess>(new StartedProcess(pid, pidfd));
}

StartedProcess::~StartedProcess()
{
    end(kDefaultGrace);
    if (pidfd >= 0)
        ::close(pidfd);
}

bool StartedProcess::reap(bool block)
{
    if (reaped)
        return true;
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    // ECHILD: reaped elsewhere (or SIGCHLD ignored by the host); gone either way.
    if (result == pid || (result < 0 && errno == ECHILD))
        reaped = true;
    return reaped;
}

bool StartedProcess::running()
{
    return !reap(false);
}

void StartedProcess::signal(int number)
{
    if (reaped)
        return;
    if (pidfd >= 0)
        sendSignal(pidfd, number);
    else
        ::kill(pid, number);
}

void StartedProcess::end(std::chrono::milliseconds grace)
{
    StartedProcess* self = this;
    endAll(std::span(&self, 1), grace);
}

void StartedProcess::endAll(std::span<StartedProcess* const> processes, std::chrono::milliseconds grace)
{
    for (StartedProcess* process : processes)
        if (process->running())
            process->signal(SIGTERM);

    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (StartedProcess* process : processes)
        while (process->running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kPollStep);

    for (StartedProcess* process : processes) {
        if (process->running()) {
            process->signal(SIGKILL);
            process->reap(true);
        }
    }
}

} // namespace kel::platform
