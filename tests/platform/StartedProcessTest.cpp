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
    kel::test::ScratchDir scratch;
    fs::path program = scratch.path() / "program";
    fs::path startedFile = scratch.path() / "started";

    bool waitForStarts(size_t count)
    {
        return kel::test::waitUntil([&] { return recordedPids(startedFile).size() >= count; });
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
    fs::permissions(folder, fs::perms::owner_all);

    const std::pair<fs::path, bool> cases[] = {
        {program, true},
        {link, true},                        // a link to a regular executable
        {plain, false},                      // not executable
        {folder, false},                     // executable, but not a regular file
        {scratch.path() / "missing", false},
        {"program", false},                  // relative
        {"", false},
        {"/dev/null", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(kel::platform::isExecutableFile(path), expected) << path;
}

TEST_F(StartedProcessTest, RefusesWhatIsNoExecutableFile)
{
    const fs::path plain = scratch.path() / "plain";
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
    const std::vector<std::string> arguments{"plain", "two words", "$HOME", "; touch pwned", "`id`", "'\""};
    auto process = StartedProcess::start(program, arguments);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(kel::test::waitUntil([&] { return !process->running(); }));
    EXPECT_EQ(readAll(out), "plain\ntwo words\n$HOME\n; touch pwned\n`id`\n'\"\n");
    EXPECT_FALSE(fs::exists(scratch.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(StartedProcessTest, EndTerminatesOnlyThatProcess)
{
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript());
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
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript(true));
    auto stubborn = StartedProcess::start(program);
    ASSERT_NE(stubborn, nullptr);
    ASSERT_TRUE(waitForStarts(1));
    const int pid = stubborn->id();
    stubborn->end(200ms);
    EXPECT_FALSE(stubborn->running());
    EXPECT_FALSE(processExists(pid));
}

TEST_F(StartedProcessTest, EndAllSharesOneGraceAndEndsEveryProcess)
{
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript());
    const fs::path stubbornProgram = scratch.path() / "stubborn" / "program";
    kel::test::writeExecutableScript(stubbornProgram, kel::test::pidRecordingScript(true));
    auto first = StartedProcess::start(program);
    auto second = StartedProcess::start(stubbornProgram);
    auto third = StartedProcess::start(program);
    ASSERT_TRUE(first && second && third);
    ASSERT_TRUE(waitForStarts(2));
    ASSERT_TRUE(kel::test::waitUntil([&] { return !recordedPids(stubbornProgram.parent_path() / "started").empty(); }));

    StartedProcess* all[] = {first.get(), second.get(), third.get()};
    StartedProcess::endAll(all, 200ms);
    for (StartedProcess* process : all) {
        EXPECT_FALSE(process->running());
        EXPECT_FALSE(processExists(process->id()));
    }
}

TEST_F(StartedProcessTest, ExitedProcessIsReapedAndEndIsHarmless)
{
    kel::test::writeExecutableScript(program, "exit 3\n");
    auto process = StartedProcess::start(program);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(kel::test::waitUntil([&] { return !process->running(); }));
    EXPECT_FALSE(processExists(process->id()));
    process->end(StartedProcess::kDefaultGrace);
    EXPECT_FALSE(process->running());
}

TEST_F(StartedProcessTest, DestructionEndsTheProcess)
{
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript());
    int pid = 0;
    {
        auto process = StartedProcess::start(program);
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(waitForStarts(1));
        pid = process->id();
    }
    EXPECT_FALSE(processExists(pid));
}

// A descriptor of ours (a listening socket, say) must not live on in the
// program: here the write end of a pipe, whose reader sees the end of file
// only once no process holds that end any more.
TEST_F(StartedProcessTest, ProgramInheritsNoDescriptorBeyondTheStandardThree)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0); // no close-on-exec
    kel::test::writeExecutableScript(program, kel::test::pidRecordingScript());
    auto process = StartedProcess::start(program);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(waitForStarts(1));
    ::close(ends[1]);
    pollfd reader{ends[0], POLLIN, 0};
    ASSERT_EQ(::poll(&reader, 1, 0), 1);
    EXPECT_TRUE(reader.revents & POLLHUP);
    ::close(ends[0]);
}

} // namespace
