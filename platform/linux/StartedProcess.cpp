// Programs started from an opened executable. The child comes with a pidfd
// (clone3), so every wait and signal names this very process; its group is
// named through that pidfd, or by number only while the leader is ours and
// unreaped, so a number that went to another program is never signalled.
#include "kel/platform/StartedProcess.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

extern char** environ;

namespace kel::platform {

namespace {

// Linux 6.9: pidfd_send_signal to the process group whose leader the pidfd names.
constexpr unsigned int kSignalProcessGroup = 1U << 2;
std::atomic<bool> groupSignalsThroughPidfd{true};

// Through syscall(): this C library's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int sendSignal(int pidfd, int number, unsigned int flags)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, flags));
}

// Blocks every signal of the calling thread for its lifetime.
class SignalsBlocked
{
public:
    SignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous;
};

// A copy of this process whose pidfd is made with it; 0 in the child.
pid_t forkWithPidfd(int& pidfd)
{
    clone_args args{};
    args.flags = CLONE_PIDFD;
    args.pidfd = reinterpret_cast<std::uintptr_t>(&pidfd);
    args.exit_signal = SIGCHLD;
    const long pid = ::syscall(SYS_clone3, &args, sizeof args);
    if (pid >= 0 || errno != ENOSYS)
        return static_cast<pid_t>(pid);
    // clone3 filtered out (some container profiles): the pidfd right after.
    const pid_t forked = ::_Fork();
    if (forked > 0)
        pidfd = openPidfd(forked);
    return forked;
}

// Everything from `lowest` up is closed by the exec; async-signal-safe.
void closeOnExecFrom(int lowest, int limit)
{
    if (::close_range(static_cast<unsigned>(lowest), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (int fd = lowest; fd < limit; ++fd) // kernels before 5.11
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The child, between the fork and the program: system calls only, no
// allocation, no lock. On failure the reason goes through `report`.
[[noreturn]] void runChild(int program, int report, char* const argv[], int descriptorLimit)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
        ::sigaction(number, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    closeOnExecFrom(STDERR_FILENO + 1, descriptorLimit);
    ::execveat(program, "", argv, environ, AT_EMPTY_PATH);
    // A script: its interpreter reads it through /dev/fd/N, the checked file
    // itself, which must stay open for that.
    if (errno == ENOENT && ::fcntl(program, F_SETFD, 0) == 0)
        ::execveat(program, "", argv, environ, AT_EMPTY_PATH);
    const int error = errno;
    [[maybe_unused]] const auto ignored = ::write(report, &error, sizeof error);
    ::_exit(127);
}

void waitForExit(int pidfd)
{
    siginfo_t info{};
    while (::waitid(P_PIDFD, pidfd, &info, WEXITED) != 0 && errno == EINTR) {
    }
}

} // namespace

TrustedFile openExecutable(const std::filesystem::path& path)
{
    TrustedFile file = TrustedFile::open(path, O_PATH);
    if (file && !(S_ISREG(file.status().st_mode) &&
                  ::faccessat(file.descriptor(), "", X_OK, AT_EMPTY_PATH | AT_EACCESS) == 0))
        file.refuse(path.string() + " is not an executable file");
    return file;
}

std::unique_ptr<StartedProcess> StartedProcess::start(const std::filesystem::path& executable,
                                                      const std::vector<std::string>& arguments)
{
    return start(openExecutable(executable), arguments);
}

std::unique_ptr<StartedProcess> StartedProcess::start(const TrustedFile& executable,
                                                      const std::vector<std::string>& arguments)
{
    if (!executable)
        return nullptr;
    std::vector<std::string> argv{executable.path().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> cArgv;
    for (auto& argument : argv)
        cArgv.push_back(argument.data());
    cArgv.push_back(nullptr);
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const int descriptorLimit = static_cast<int>(std::min<rlim_t>(files.rlim_cur, INT_MAX));

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return nullptr;
    int pidfd = -1;
    pid_t pid = -1;
    {
        // No handler of the host may run in the child before they are reset.
        SignalsBlocked blocked;
        pid = forkWithPidfd(pidfd);
        if (pid == 0)
            runChild(executable.descriptor(), report[1], cArgv.data(), descriptorLimit);
    }
    ::close(report[1]);
    // The report's end closes with the exec, or brings the reason it failed.
    int childError = 0;
    ssize_t got = 0;
    while (pid > 0 && (got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (pid < 0)
        return nullptr;
    if (pidfd < 0) {
        // Not yet reaped, the child still has its number.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
    if (got > 0) {
        waitForExit(pidfd);
        ::close(pidfd);
        return nullptr;
    }
    try {
        return std::unique_ptr<StartedProcess>(new StartedProcess(pid, pidfd));
    } catch (const std::system_error&) { // no thread to watch it
        sendSignal(pidfd, SIGKILL, 0);
        waitForExit(pidfd);
        ::close(pidfd);
        return nullptr;
    }
}

StartedProcess::StartedProcess(int pid, int pidfd)
    : pid(pid)
    , pidfd(pidfd)
{
    // The watcher takes none of the host's signals.
    SignalsBlocked blocked;
    watcher = std::thread([this] { watch(); });
}

StartedProcess::~StartedProcess()
{
    end(kDefaultGrace);
    watcher.join();
    ::close(pidfd);
}

// Reaps the process as soon as it exits, so that no zombie waits for the
// next request; an end in progress reaps it itself.
void StartedProcess::watch()
{
    siginfo_t info{};
    while (::waitid(P_PIDFD, pidfd, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !ending; });
    reapLocked(false);
}

void StartedProcess::reapLocked(bool block)
{
    if (reaped)
        return;
    siginfo_t info{};
    int result = 0;
    while ((result = ::waitid(P_PIDFD, pidfd, &info, WEXITED | (block ? 0 : WNOHANG))) != 0 && errno == EINTR) {
    }
    // ECHILD: reaped elsewhere (or SIGCHLD ignored by the host); gone either way.
    if ((result == 0 && info.si_pid != 0) || (result != 0 && errno == ECHILD))
        reaped = true;
}

bool StartedProcess::running()
{
    std::lock_guard lock(mutex);
    if (!ending)
        reapLocked(false);
    return !reaped;
}

void StartedProcess::signalGroup(int number)
{
    std::lock_guard lock(mutex);
    if (reaped)
        return;
    // By number only where the system cannot name the group through the
    // pidfd: the leader, ours and not yet reaped, keeps that number its own.
    if (!groupSignalsThroughPidfd || (sendSignal(pidfd, number, kSignalProcessGroup) != 0 && errno == EINVAL)) {
        groupSignalsThroughPidfd = false;
        ::kill(-pid, number);
    }
    // The leader itself, should it have left its group.
    if (::getpgid(pid) != pid)
        sendSignal(pidfd, number, 0);
}

void StartedProcess::end(std::chrono::milliseconds grace)
{
    StartedProcess* self = this;
    endAll(std::span(&self, 1), grace);
}

void StartedProcess::endAll(std::span<StartedProcess* const> processes, std::chrono::milliseconds grace)
{
    // Exited leaders stay unreaped until their groups have been killed.
    for (StartedProcess* process : processes) {
        std::lock_guard lock(process->mutex);
        process->ending = true;
    }
    for (StartedProcess* process : processes)
        process->signalGroup(SIGTERM);

    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (StartedProcess* process : processes) {
        pollfd exit{process->pidfd, POLLIN, 0};
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            const int ready = ::poll(&exit, 1, static_cast<int>(left.count()));
            if (ready > 0 || (ready < 0 && errno != EINTR))
                break;
        }
    }

    for (StartedProcess* process : processes)
        process->signalGroup(SIGKILL);
    for (StartedProcess* process : processes) {
        std::lock_guard lock(process->mutex);
        process->reapLocked(true);
        process->ending = false;
        process->changed.notify_all();
    }
}

} // namespace kel::platform
