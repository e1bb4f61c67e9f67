/*
 * Checks the process and window queries against facts the test can learn by itself: its own
 * process ID, its parent and a child it starts. The lookup tests compare returned entries, and the
 * print tests capture standard output and compare the text. Rules that need no live process, the
 * Windows version check and the parsing of a stat line, are tested on fixed data. Thread counts
 * can change between two reads, so the print tests do not compare their values.
 */
#include "System/ProcessUtils.h"

#include "kel/platform/linux/ProcessesLinux.h"

#include "ChildProcess.h"
#include "ScratchDir.h"
#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

using namespace zolv::kel;

namespace {

TEST(ProcessUtils, VersionRule)
{
    // The major version decides first: 11 passes with build 0, while 6.3 and 9.9 fail however high
    // their build is. Only for 10.0 does the build matter, with 19040 as the last one refused and
    // 19041 as the first accepted.
    struct Case {
        uint32_t major, minor, build;
        bool later;
    };
    const Case cases[] = {
        {10, 0, 19040, false}, {10, 0, 19041, true}, {10, 0, 22631, true}, {11, 0, 0, true},
        {11, 5, 100, true},    {6, 3, 99999, false}, {9, 9, 30000, false}, {0, 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isWindows10Build19041OrLater(c.major, c.minor, c.build), c.later)
            << c.major << "." << c.minor << " build " << c.build;
    // This system is no Windows at all.
    EXPECT_FALSE(isWindows10Build19041OrLater());
    // Asked twice so that the first answer and a repeated one are both covered; they must agree.
    EXPECT_FALSE(isWindows10Build19041OrLaterCached());
    EXPECT_FALSE(isWindows10Build19041OrLaterCached());
}

TEST(ProcessUtils, StatLinesAreReadAfterTheLastParenthesis)
{
    using ::kel::platform::linux_detail::parseProcStat;
    // What follows the name in a stat line: state S, parent 17, and further on priority 20, nice 0
    // and thread count 7. The values read back below differ from one another, so picking a
    // neighbouring field would show.
    const std::string tail = " S 17 99 99 0 -1 4194560 1 0 0 0 3 4 0 0 20 0 7 0 12345 1000 200";
    struct Case {
        std::string line;
        std::string name;
    };
    // A command name may itself contain blanks and parentheses, so its end is the last ')' of the
    // line. Stopping at the first one would turn "my app) (x" into "my app" and shift all fields
    // behind it.
    const Case cases[] = {
        {"42 (sleep)" + tail, "sleep"},
        {"42 (my app) (x)" + tail, "my app) (x"},
        {"42 ((()" + tail, "(("},
        {"42 ()" + tail, ""},
    };
    for (const auto& c : cases) {
        const auto entry = parseProcStat(c.line);
        // Stops the test here on failure, since the result is dereferenced next.
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(entry->processId, 42u);
        EXPECT_EQ(entry->exeName, c.name);
        EXPECT_EQ(entry->parentProcessId, 17u);
        EXPECT_EQ(entry->priorityBase, 20);
        EXPECT_EQ(entry->threadCount, 7u);
    }
    // Rejected in turn for being empty, having no parentheses, having a process ID that is no
    // number, and having too few fields. The third line is long enough to reach the thread count,
    // so only its ID can be the reason.
    for (const char* bad : {"", "42 sleep S 1", "x (a) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "42 (a) S 1 2"})
        EXPECT_FALSE(parseProcStat(bad)) << bad;
}

TEST(ProcessUtils, FindsThisProcessAndLeavesTheEntryAloneForOneThatIsNotRunning)
{
    cProcessEntry self;
    ASSERT_TRUE(findProcessEntry(static_cast<uint32_t>(getpid()), self));
    EXPECT_EQ(self.processId, static_cast<uint32_t>(getpid()));
    // Ties the test to the name of its own executable; renaming the test program means changing
    // this text here and in the print tests.
    EXPECT_EQ(self.exeName, "engine_tests");
    EXPECT_EQ(self.parentProcessId, static_cast<uint32_t>(getppid()));
    EXPECT_GE(self.threadCount, 1u);
    EXPECT_EQ(getParentProcessId(static_cast<uint32_t>(getpid())), static_cast<uint32_t>(getppid()));

    // Process ids stop well below this.
    constexpr uint32_t notRunning = 4'000'000'000u;
    // Filled with marker values to prove that a failed lookup writes nothing into the caller's
    // entry.
    cProcessEntry untouched;
    untouched.exeName = "keep";
    untouched.threadCount = 3;
    EXPECT_FALSE(findProcessEntry(notRunning, untouched));
    EXPECT_EQ(untouched.exeName, "keep");
    EXPECT_EQ(untouched.threadCount, 3u);
    // 0 stands for "no parent found", so callers have to check for it before using the ID.
    EXPECT_EQ(getParentProcessId(notRunning), 0u);
}

TEST(ProcessUtils, FindsAProcessByItsExactExecutableName)
{
    // A copy of sleep whose name holds blanks and parentheses, as a command
    // name in /proc/PID/stat may.
    kel::test::ScratchDir dir;
    // 14 characters long. Linux cuts command names in /proc/PID/stat to 15, so a longer name could
    // not be found by an exact comparison.
    const std::string name = "Kel Sl) (eeper";
    const std::string path = dir.file(name);
    std::filesystem::copy_file("/bin/sleep", path);
    // The copy sleeps for 30 seconds so that it is still running during the lookups below.
    kel::test::ChildProcess child({path, "30"});
    // The new name shows up only once the child has executed the copy, so the test polls instead
    // of looking once.
    ASSERT_TRUE(kel::test::waitUntil([&] { return findProcessIdByExeName(name) != 0; }));
    EXPECT_EQ(findProcessIdByExeName(name), static_cast<uint32_t>(child.pid()));
    // Neither different case nor a mere beginning of the name may match.
    EXPECT_EQ(findProcessIdByExeName("kel sl) (eeper"), 0u);
    EXPECT_EQ(findProcessIdByExeName("Kel Sl"), 0u);
    EXPECT_EQ(getParentProcessId(static_cast<uint32_t>(child.pid())), static_cast<uint32_t>(getpid()));
}

std::string captured(const std::function<void()>& print)
{
    ::testing::internal::CaptureStdout();
    // The framework allows one capture of standard output at a time, so print must not call
    // captured itself.
    print();
    return ::testing::internal::GetCapturedStdout();
}

TEST(ProcessUtils, PrintsTheEntryOfOneProcess)
{
    const uint32_t self = static_cast<uint32_t>(getpid());
    cProcessEntry entry;
    ASSERT_TRUE(findProcessEntry(self, entry));
    const std::string text = captured([&] { printProcessEntry(self); });
    std::ostringstream expected;
    expected << "\tExecutable name   = engine_tests\n\tProcess ID        = " << self
             << "\n\tThread count      = " << entry.threadCount << "\n\tParent process ID = " << getppid()
             << "\n\tPriority base     = " << entry.priorityBase << "\n";
    // The thread count may change between the two reads.
    EXPECT_EQ(text.substr(0, text.find("\tThread")), expected.str().substr(0, expected.str().find("\tThread")));
    // The comparison above ends before the thread line, so the parent line behind it is searched
    // for separately.
    EXPECT_NE(text.find("\tParent process ID = " + std::to_string(getppid()) + "\n"), std::string::npos);
    // An unknown ID prints nothing here, whereas printProcessName further down still prints a line
    // with "<unknown>".
    EXPECT_EQ(captured([] { printProcessEntry(4'000'000'000u); }), "");
    EXPECT_EQ(captured([&] { printProcessName(self); }),
        "process name engine_tests, process ID " + std::to_string(self) + "\n");
    EXPECT_EQ(captured([] { printProcessName(4'000'000'000u); }), "process name <unknown>, process ID 4000000000\n");
}

TEST(ProcessUtils, PrintsTheProcessListWithModules)
{
    const uint32_t self = static_cast<uint32_t>(getpid());
    bool listed = false;
    const std::string text = captured([&] { listed = printProcessList(); });
    EXPECT_TRUE(listed);
    // The process ID is part of the header, so another running process with the same name cannot
    // be mistaken for this one.
    const std::string header = "=====================================================\nPROCESS NAME:engine_tests\n"
                               "-------------------------------------------------------\nProcess ID        = " +
                               std::to_string(self) + "\n";
    const auto at = text.find(header);
    ASSERT_NE(at, std::string::npos);
    // Cuts out this process's block, up to the rule that opens the next one. The search starts
    // behind the header because the header itself begins with such a rule. If this process is
    // listed last, find gives npos and substr simply takes the rest.
    const std::string block = text.substr(at, text.find("=====", at + header.size()) - at);
    EXPECT_NE(block.find("\nThread count      = "), std::string::npos);
    EXPECT_NE(block.find("\nParent process ID = " + std::to_string(getppid()) + "\n"), std::string::npos);
    EXPECT_NE(block.find("\nPriority base     = "), std::string::npos);
    EXPECT_NE(block.find("      MODULE NAME:     engine_tests\n     Executable     = /"), std::string::npos);
    EXPECT_NE(block.find("      MODULE NAME:     libc.so.6\n"), std::string::npos);

    const std::string modules = captured([&] { EXPECT_TRUE(printProcessModules(self)); });
    // Position 0 means that the output begins with this line: the executable itself comes first
    // among its modules.
    EXPECT_EQ(modules.rfind("      MODULE NAME:     engine_tests\n", 0), 0u);
    EXPECT_FALSE(printProcessModules(4'000'000'000u));

    const std::string names = captured([] { EXPECT_TRUE(printAllProcessNames()); });
    EXPECT_NE(names.find("process name engine_tests, process ID " + std::to_string(self) + "\n"), std::string::npos);
}

TEST(ProcessUtils, PrintsTheWindowsThatHaveAnOwner)
{
    // Windows can only be created with an X display; without one the test is skipped, not failed.
    if (!kel::test::TestWindow::displayAvailable())
        GTEST_SKIP() << "no X display";
    kel::test::TestWindow::Options options;
    options.title = "kel printed \xC3\xA9";
    const kel::test::TestWindow window(options);
    options.title = "kel ownerless printed";
    // The second window carries no process ID, so it has no owner to report and must be missing
    // from the list.
    options.withProcessId = false;
    const kel::test::TestWindow ownerless(options);
    const std::string text = captured([] { EXPECT_TRUE(printWindowList()); });
    EXPECT_NE(text.find("exeName = engine_tests, label = kel printed \xC3\xA9, windowId = " +
                        std::to_string(window.id()) + ", PID = " + std::to_string(getpid()) +
                        ", parent PID = " + std::to_string(getppid()) + "\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("kel ownerless printed"), std::string::npos);
    // The title must come back as the same UTF-8 bytes that were set.
    EXPECT_EQ(getWindowTitleUtf8(window.id()), "kel printed \xC3\xA9");
}

} // namespace
