/*
 * Runs real programs through StartedProcess and openExecutable and checks what is started, what
 * the program receives and what is left after it ends. Most tests write a small shell script into
 * a scratch folder, start it and learn from files what it did. Scripts that stay alive record
 * their process ids, and a test waits for those records before it ends anything, so that the
 * program is really running by then. Afterwards the tests look the ids up in the system, which
 * also shows processes that have exited but were not reaped.
 */
#include "kel/platform/StartedProcess.h"

#include "ChildProcess.h"
#include "ExecutableScript.h"
#include "ScratchDir.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using kel::platform::StartedProcess;
using namespace std::chrono_literals;

namespace {

using kel::test::processExists;
using kel::test::recordedPids;

// A file that does not exist reads as empty text, so a program that did not run shows up as a
// failed comparison.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StartedProcessTest : public ::testing::Test
{
protected:
    // Programs are started only from folders nobody else can change.
    kel::test::ScratchDir scratch{kel::test::trustedScratchParent()};
    // These are only paths; the tests write the files they need. Both are built from scratch and
    // so have to stay declared after it.
    fs::path program = scratch.path() / "program";
    fs::path startedFile = scratch.path() / "started";

    // Waits until the file lists at least count process ids, reading it again on each check. The
    // count covers all starts recorded in that file so far, so a second start is awaited with 2.
    // Without a file argument it looks at startedFile.
    bool waitForStarts(size_t count, const fs::path& file = {})
    {
        return kel::test::waitUntil([&] { return recordedPids(file.empty() ? startedFile : file).size() >= count; });
    }
};

TEST_F(StartedProcessTest, ExecutableFileCheck)
{
    kel::test::writeExecutableScript(program, "exit 0\n");
    const fs::path plain = scratch.path() / "plain";
    std::ofstream(plain) << "not a program\n";
    const fs::path link = scratch.path() / "link";
    fs::create_symlink(program, link);
    const fs::path folder = scratch.path() / "folder";
    fs::create_directory(folder);
    // Without write access for others the folder is refused for being no regular file, and not for
    // its permissions. Its execute bit is set, so that bit alone must not be enough.
    fs::permissions(folder, fs::perms::owner_all);
    kel::test::ScratchDir everyones; // below the system's temp folder
    kel::test::writeExecutableScript(everyones.path() / "program", "exit 0\n");

    // Pairs a path with the expected refusal, where empty text means accepted. The last case names
    // the temp folder and not the program: the folders above a file are checked too, since whoever
    // can write there could replace it. /dev/null is open to writing by all, and that is the
    // reason reported although it is no regular file either.
    const std::pair<fs::path, std::string> cases[] = {
        {program, ""},
        {link, link.string() + " is a symbolic link"}, // even to a regular executable
        {plain, plain.string() + " is not an executable file"},
        {folder, folder.string() + " is not an executable file"},
        {scratch.path() / "missing", (scratch.path() / "missing").string() + " does not exist"},
        {"program", "\"program\" is not an absolute path"},
        {"", "\"\" is not an absolute path"},
        {"/dev/null", "/dev/null is writable by others"},
        {everyones.path() / "program", fs::temp_directory_path().string() + " is writable by others"},
    };
    for (const auto& [path, refusal] : cases) {
        const auto opened = kel::platform::openExecutable(path);
        EXPECT_EQ(static_cast<bool>(opened), refusal.empty()) << path;
        EXPECT_EQ(opened.refusal(), refusal);
    }
}

// Whatever happens to the path after the check, the file checked is the
// file started.
TEST_F(StartedProcessTest, WhatRunsIsWhatWasChecked)
{
    const fs::path ran = scratch.path() / "ran";
    const auto recording = [&](const std::string& name) { return "echo " + name + " >> '" + ran.string() + "'\n"; };
    kel::test::writeExecutableScript(program, recording("checked"));
    const fs::path other = scratch.path() / "other";
    kel::test::writeExecutableScript(other, recording("other"));

    // The first handle is taken on the script that writes "checked", and the rename then puts
    // another file at its path. The second handle is taken on that new file, before the path
    // becomes a symbolic link. Starting by path would run "other" for the first handle as well.
    const auto replaced = kel::platform::openExecutable(program);
    ASSERT_TRUE(replaced) << replaced.refusal();
    fs::rename(other, program);
    kel::test::writeExecutableScript(other, recording("other"));
    const auto relinked = kel::platform::openExecutable(program);
    ASSERT_TRUE(relinked) << relinked.refusal();
    fs::remove(program);
    fs::create_symlink(other, program);

    for (const auto* checked : {&replaced, &relinked}) {
        auto process = StartedProcess::start(*checked);
        ASSERT_NE(process, nullptr);
        // Waiting for the exit before the next start keeps the two lines in a fixed order.
        ASSERT_TRUE(kel::test::waitUntil([&] { return !process->running(); }));
    }
    EXPECT_EQ(readAll(ran), "checked\nother\n");
}

TEST_F(StartedProcessTest, RefusesWhatIsNoExecutableFile)
{
    const fs::path plain = scratch.path() / "plain";
    // The text is a valid shell command, so if the file were handed to a shell despite its missing
    // execute permission, startedFile would appear.
    std::ofstream(plain) << "echo started > " << startedFile << "\n";
    EXPECT_EQ(StartedProcess::start(plain), nullptr);
    EXPECT_EQ(StartedProcess::start("plain"), nullptr);
    EXPECT_EQ(StartedProcess::start(scratch.path()), nullptr);
    EXPECT_FALSE(fs::exists(startedFile));
}

TEST_F(StartedProcessTest, ArgumentsReachTheProgramVerbatimWithoutAShell)
{
    const fs::path out = scratch.path() / "arguments";
    kel::test::writeExecutableScript(program, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                                  out.string() + "\n");
    // A shell would change these arguments: split at the space, expand $HOME, run the commands
    // after ";" and in backquotes, or stumble over the lone quotes. The script prints one argument
    // per line, so a split one would show as an extra line.
    const std::vector<std::string> arguments{"plain", "two words", "$HOME", "; touch pwned", "`id`", "'\""};
    auto process = StartedProcess::start(program, arguments);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(kel::test::waitUntil([&] { return !process->running(); }));
    EXPECT_EQ(readAll(out), "plain\ntwo words\n$HOME\n; touch pwned\n`id`\n'\"\n");
    // A "touch pwned" that did run would leave its file in the program's working directory, so
    // both the scratch folder and the test's own directory are checked.
    EXPECT_FALSE(fs::exists(scratch.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(StartedProcessTest, EndTerminatesOnlyThatProcess)
{
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript(false, startedFile));
    // Another process of the same program, not started through StartedProcess.
    kel::test::ChildProcess other({program.string()});
    ASSERT_TRUE(waitForStarts(1));

    auto process = StartedProcess::start(program);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(waitForStarts(2));
    EXPECT_TRUE(process->running());
    const int pid = process->id();

    process->end(StartedProcess::kDefaultGrace);
    EXPECT_FALSE(process->running());
    EXPECT_FALSE(processExists(pid)); // ended and reaped, no zombie left
    EXPECT_TRUE(other.running());
}

TEST_F(StartedProcessTest, ProcessThatIgnoresTermIsKilledAfterTheGrace)
{
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript(true, startedFile));
    auto stubborn = StartedProcess::start(program);
    ASSERT_NE(stubborn, nullptr);
    ASSERT_TRUE(waitForStarts(1));
    const int pid = stubborn->id();
    // The script ignores SIGTERM, so it can be gone only through a kill after the 200 ms. The
    // checks that follow do not wait: end must return only when the process has been reaped.
    stubborn->end(200ms);
    EXPECT_FALSE(stubborn->running());
    EXPECT_FALSE(processExists(pid));
}

TEST_F(StartedProcessTest, EndAllSharesOneGraceAndEndsEveryProcess)
{
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript(false, startedFile));
    // The stubborn script records into a file of its own, so its start can be awaited separately
    // from the two that share startedFile.
    const fs::path stubbornProgram = scratch.path() / "stubborn" / "program";
    const fs::path stubbornStarted = stubbornProgram.parent_path() / "started";
    kel::test::writeExecutableScript(stubbornProgram, kel::test::pidRecordingScript(true, stubbornStarted));
    auto first = StartedProcess::start(program);
    auto second = StartedProcess::start(stubbornProgram);
    auto third = StartedProcess::start(program);
    ASSERT_TRUE(first && second && third);
    ASSERT_TRUE(waitForStarts(2));
    ASSERT_TRUE(waitForStarts(1, stubbornStarted));

    // Plain pointers for the call; the processes stay owned by first, second and third. The one
    // that ignores SIGTERM stands in the middle, so it must not keep its neighbours from being
    // ended.
    StartedProcess* all[] = {first.get(), second.get(), third.get()};
    StartedProcess::endAll(all, 200ms);
    for (StartedProcess* process : all) {
        EXPECT_FALSE(process->running());
        // id() is still the old process id after the end, which is what makes this lookup
        // possible.
        EXPECT_FALSE(processExists(process->id()));
    }
}

TEST_F(StartedProcessTest, ExitedProcessIsReapedAndEndIsHarmless)
{
    kel::test::writeExecutableScript(program, "exit 3\n");
    auto process = StartedProcess::start(program);
    ASSERT_NE(process, nullptr);
    // Reaped without being asked: no zombie waits for the next call.
    EXPECT_TRUE(kel::test::waitUntil([&] { return !processExists(process->id()); }));
    EXPECT_FALSE(process->running());
    // By now the system may have given the process id to another process, so end must have nothing
    // left to signal.
    process->end(StartedProcess::kDefaultGrace);
    EXPECT_FALSE(process->running());
}

// The program's children are ended with it, even those that ignore SIGTERM
// like their parent, and even when the parent exits on SIGTERM at once.
TEST_F(StartedProcessTest, EndEndsTheProgramsWholeProcessGroup)
{
    for (const bool parentIgnoresTerm : {true, false}) {
        SCOPED_TRACE(parentIgnoresTerm);
        // A separate file for each round, so that the wait for two children does not count those
        // of the round before.
        const fs::path children = scratch.path() / ("children-" + std::to_string(parentIgnoresTerm));
        // An ignored signal stays ignored in child processes, so both sleeps are immune to
        // SIGTERM. Only afterwards does the parent, in the second round, set a trap that exits;
        // the children keep ignoring the signal. The short sleep in the loop matters because a
        // shell runs its trap once the current command has finished.
        kel::test::writeExecutableScript(program, "trap '' TERM\n"
                                                  "sleep 300 & echo $! >> '" + children.string() + "'\n"
                                                  "sleep 300 & echo $! >> '" + children.string() + "'\n" +
                                                      (parentIgnoresTerm ? "" : "trap 'exit 0' TERM\n") +
                                                      "while :; do sleep 0.05; done\n");
        auto process = StartedProcess::start(program);
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(waitForStarts(2, children));
        process->end(200ms);
        EXPECT_FALSE(processExists(process->id()));
        // The children belong to the script, so after its end another process has to reap them.
        // They may remain for a moment as exited entries, hence the wait and the check for running
        // instead of existing.
        for (const int child : recordedPids(children))
            EXPECT_TRUE(kel::test::waitUntil([&] { return !kel::test::processRunning(child); })) << child;
    }
}

// Only our own child is ever waited for: a child of the host's that exits
// while ours runs or is being ended is the host's to reap, with its status.
TEST_F(StartedProcessTest, TheHostsOtherChildrenAndTheirExitStatusStayTheHosts)
{
    // A script that ignores SIGTERM makes end use its whole grace of 1 s, which leaves time for
    // the second child to exit after 0.3 s, while end is waiting.
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript(true, startedFile));
    auto ours = StartedProcess::start(program);
    ASSERT_NE(ours, nullptr);
    ASSERT_TRUE(waitForStarts(1));
    kel::test::ChildProcess early({"/bin/sh", "-c", "exit 7"});
    kel::test::ChildProcess during({"/bin/sh", "-c", "sleep 0.3; exit 9"});
    // Exited and left for its parent to reap.
    ASSERT_TRUE(kel::test::waitUntil([&] { return !kel::test::processRunning(early.pid()); }));

    ours->end(1s); // `during` exits within the grace
    EXPECT_FALSE(processExists(ours->id()));
    // An exit status can be collected once. Had end waited for any child and not just its own, 7
    // and 9 would be lost here.
    EXPECT_EQ(early.wait(5s), 7);
    EXPECT_EQ(during.wait(5s), 9);
}

TEST_F(StartedProcessTest, DestructionEndsTheProcess)
{
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript(false, startedFile));
    int pid = 0;
    {
        auto process = StartedProcess::start(program);
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(waitForStarts(1));
        // Copied out because the object is gone when the check runs. Leaving the block destroys
        // it, and the destructor must not return before the process has been reaped.
        pid = process->id();
    }
    EXPECT_FALSE(processExists(pid));
}

// A descriptor of ours (a listening socket, say) must not live on in the
// program: here the write end of a pipe, whose reader sees the end of file
// only once no process holds that end any more. (A script keeps one more:
// the descriptor of its own file, through which its interpreter reads it.)
TEST_F(StartedProcessTest, ProgramInheritsNoDescriptorBeyondTheStandardThree)
{
    int ends[2];
    // Without close-on-exec a plain fork and exec would hand both ends to the program, which is
    // the case to be ruled out.
    ASSERT_EQ(::pipe(ends), 0); // no close-on-exec
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript(false, startedFile));
    auto process = StartedProcess::start(program);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(waitForStarts(1));
    ::close(ends[1]);
    // Our own write end is closed by now and the program is known to be running. With a timeout of
    // 0, poll reports the hang-up at once if nobody else holds the write end; if the program had
    // inherited it, poll would return 0.
    pollfd reader{ends[0], POLLIN, 0};
    ASSERT_EQ(::poll(&reader, 1, 0), 1);
    EXPECT_TRUE(reader.revents & POLLHUP);
    ::close(ends[0]);

    // A binary and not a script, because a script's interpreter would add the descriptor of the
    // script file to the list.
    auto binary = StartedProcess::start("/usr/bin/sleep", {"30"});
    ASSERT_NE(binary, nullptr);
    // Lists the open descriptors afresh on each call. A directory is read in no particular order,
    // so the names are sorted before they are compared.
    const auto descriptors = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(binary->id()) + "/fd"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Once its loader has closed the libraries it opened.
    EXPECT_TRUE(kel::test::waitUntil([&] { return descriptors() == std::vector<std::string>{"0", "1", "2"}; }))
        << descriptors().size();
}

} // namespace
