/*
 * Runs an Xvfb server for one test at a time on the machine. The constructor first waits for its
 * turn on a lock file, then tries display numbers until a server reports itself ready, and holds
 * the lock until the destructor has stopped that server. A constructed object therefore has a
 * server, though it may since have exited.
 */
#include "PrivateXServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kel::test {

namespace {

constexpr int numbersTried = 3;
constexpr const char* serverVariable = "KEL_TEST_PRIVATE_SERVER_PID";

int firstNumber()
{
    const char* first = std::getenv("KEL_TEST_PRIVATE_DISPLAY");
    return first && *first ? std::atoi(first) : 112;
}

} // namespace

PrivateXServer::PrivateXServer(const std::vector<std::string>& arguments)
{
    // Close-on-exec keeps the server from inheriting the descriptor, which would hold the lock for
    // as long as it ran.
    turn = open("/tmp/kel-test-private-x-server.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const auto queued = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (turn >= 0 && flock(turn, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= queued) {
            close(turn);
            throw std::runtime_error("another test kept its private X server too long");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string ready = dir.file("displayfd");
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
        // Starting from 112, the attempts go 112, 113, 114 and then 112 again.
        const std::string number = std::to_string(firstNumber() + attempt % numbersTried);
        // With -displayfd the server writes its number once it accepts
        // clients; a number taken by another server makes it exit instead.
        // -noreset: a client connecting while the last one leaves would be
        // refused.
        std::vector<std::string> argv{"Xvfb", ":" + number, "-screen", "0", "1280x720x24", "-nolisten", "tcp",
            "-noreset", "-displayfd", "1"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Starting the child truncates the ready file, so a number left by an earlier attempt is
        // not taken for this one's.
        auto started = std::make_unique<ChildProcess>(argv, ready, dir.file("xvfb.log"));
        while (started->running()) {
            std::string written;
            std::ifstream(ready) >> written;
            // Comparing the whole number keeps a half-written "11" from passing for 112. If the
            // server exits first, the loop ends and the next number is tried.
            if (written == number) {
                server = std::move(started);
                name = ":" + number;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A full round found no usable number, so others get half a second to free one.
        if (attempt % numbersTried == numbersTried - 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    close(turn);
    throw std::runtime_error("no private X server could start");
}

PrivateXServer::~PrivateXServer()
{
    // A paused server would not act on SIGTERM, and stop would wait out its whole grace period
    // before SIGKILL.
    resume();
    server->stop();
    if (turn >= 0)
        close(turn);
}

// Only while the child is not reaped: its id may be another's after.
void PrivateXServer::pause()
{
    if (server->running())
        ::kill(server->pid(), SIGSTOP);
}

void PrivateXServer::resume()
{
    if (server->running())
        ::kill(server->pid(), SIGCONT);
}

void PrivateXServer::kill()
{
    resume();
    server->kill();
}

std::vector<std::string> PrivateXServer::childEnvironment() const
{
    return {"DISPLAY=" + name, std::string(serverVariable) + "=" + std::to_string(server->pid())};
}

// Meant for a process started with childEnvironment's entries; without them the result is 0.
pid_t PrivateXServer::serverOfParent()
{
    const char* pid = std::getenv(serverVariable);
    return pid ? static_cast<pid_t>(std::atoi(pid)) : 0;
}

} // namespace kel::test
