/*
 * Starts programs with posix_spawnp, either as an object that can be polled, awaited and stopped,
 * or run to the end with the output returned. In the object, running, wait and stop all go through
 * reap, because waitpid hands out an exit only once: the first success stores the status and later
 * calls answer from it. Nothing signals the process group once the child is reaped, as its id may
 * then belong to another.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kel::test {

namespace {

// The pointers lead into argv's own strings, so argv must stay alive and unchanged until the
// spawn; the closing null ends the list.
std::vector<char*> cArgv(std::vector<std::string>& argv)
{
    std::vector<char*> out;
    for (auto& a : argv)
        out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

void redirect(posix_spawn_file_actions_t& actions, int fd, const std::string& path)
{
    const char* target = path.empty() ? "/dev/null" : path.c_str();
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, fd, target, flags, 0644);
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::string stdoutPath, std::string stderrPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    redirect(actions, 0, {});
    redirect(actions, 1, stdoutPath);
    redirect(actions, 2, stderrPath);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child the leader of a new group with its own pid as the id, which is what
    // lets stop signal -child.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    auto args = cArgv(argv);
    const int rc = posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess()
{
    if (!reaped)
        stop(SIGKILL, std::chrono::seconds(5));
}

bool ChildProcess::reap(bool block)
{
    if (reaped)
        return true;
    int status = 0;
    const pid_t r = waitpid(child, &status, block ? 0 : WNOHANG);
    if (r != child)
        return false;
    reaped = true;
    // An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool ChildProcess::running() { return !reap(false); }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitStatus;
}

int ChildProcess::stop(int signal, std::chrono::milliseconds grace)
{
    if (reaped)
        return exitStatus;
    ::kill(-child, signal);
    if (!wait(grace)) {
        ::kill(-child, SIGKILL);
        // Blocking is fine here, since SIGKILL cannot be caught or ignored.
        reap(true);
    }
    return exitStatus;
}

void ChildProcess::kill() { stop(SIGKILL, std::chrono::seconds(5)); }

std::string runAndCapture(const std::vector<std::string>& argv, int* exitStatus)
{
    std::array<int, 2> pipeFds{};
    if (pipe(pipeFds.data()) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> copy = argv;
    auto args = cArgv(copy);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent keeps a write end open, the read loop below never sees the end of the
    // output.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    std::string out;
    std::array<char, 4096> buf{};
    // The output is drained before waitpid: a child facing a full pipe would block and never exit.
    for (ssize_t n; (n = read(pipeFds[0], buf.data(), buf.size())) > 0;)
        out.append(buf.data(), static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitStatus)
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

} // namespace kel::test
