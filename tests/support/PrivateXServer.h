#pragma once

#include "ChildProcess.h"
#include "ScratchDir.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace kel::test {

// An Xvfb of the test's own, for tests that stop or kill their X server. It
// takes a free display number from KEL_TEST_PRIVATE_DISPLAY (default 112)
// on, waiting for one when all of the few tried are taken. One at a time in
// all test processes (a test run in a child process uses its parent's): a
// number freed by a killed server must not become another test's while
// the test still talks to that display.
class PrivateXServer {
public:
    // Arguments for Xvfb, e.g. {"-extension", "MIT-SHM"} to leave one out.
    explicit PrivateXServer(const std::vector<std::string>& arguments = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N"
    const std::string& display() const { return name; }
    pid_t pid() const { return server->pid(); }
    // SIGSTOP and SIGCONT: the server keeps its clients but answers none.
    void pause();
    void resume();
    // SIGKILL: every client's connection breaks.
    void kill();

    // For a test run by runTestInChildProcess: this server as its display,
    // and the server's id, which serverOfParent() reads there.
    std::vector<std::string> childEnvironment() const;
    static pid_t serverOfParent();

private:
    int turn = -1; // a lock file held while the server lives
    ScratchDir dir;
    std::unique_ptr<ChildProcess> server;
    std::string name;
};

} // namespace kel::test
