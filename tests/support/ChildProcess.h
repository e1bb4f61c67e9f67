#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kel::test {

// A program run with a fixed argument vector (no shell), in a process group
// of its own so that stopping it also stops anything it started. Output goes
// to the given files (empty: /dev/null). The destructor kills what is left.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, std::string stdoutPath = {}, std::string stderrPath = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return child; }
    bool running();
    // Waits for the exit; the exit status, or nothing on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIGTERM (or the given signal), then SIGKILL after the grace period; returns the exit status.
    int stop(int signal = 15, std::chrono::milliseconds grace = std::chrono::seconds(5));
    void kill();

private:
    bool reap(bool block);

    pid_t child = -1;
    bool reaped = false;
    int exitStatus = -1;
};

// Runs a program to completion and returns its standard output.
std::string runAndCapture(const std::vector<std::string>& argv, int* exitStatus = nullptr);

} // namespace kel::test
