// The companion application: where it is found, what is refused, and that
// the control-panel request starts it and shut-down ends only what the
// plug-in started.

#include "DeviceFixture.h"

#include "ChildProcess.h"
#include "ExecutableScript.h"
#include "FailingAllocations.h"
#include "HWSDK_Generic/HWSDK_Generic_Companion.h"
#include "Wait.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using device_test::DeviceFixture;

// Declared by hand so that the tests can call the plug-in's shut-down directly. With C linkage the
// parameter types are not part of the symbol, so the linker would not notice if this line and the
// definition differed.
extern "C" ACFRESULT ACFShutdown(IACFUnknown* host);

namespace {

using kel::test::processExists;
using kel::test::recordedPids;

// The temporary stream is closed at the end of the statement, so the file is complete when the
// function returns. An existing file is replaced, which some tests use to change an installation
// afterwards.
void writeSettings(const fs::path& file, const nlohmann::json& settings)
{
    std::ofstream(file) << settings.dump();
}

// A test companion installed below a plug-in directory of the scratch
// folder, and a settings file that names that directory.
class Installation
{
public:
    // The directory keeps its trailing slash because the executable path is joined to it as plain
    // text. The settings file lies beside the directory: "avx" gives root/avx/ and root/avx.json.
    // Constructing an installation writes files but starts nothing.
    explicit Installation(const fs::path& root, const std::string& folder = "avx", bool ignoreTerm = false)
        : directory((root / folder).string() + "/"), settings(root / (folder + ".json"))
    {
        kel::test::writeExecutableScript(CompanionExecutablePath(directory),
                                         kel::test::pidRecordingScript(ignoreTerm, startedFile()));
        writeSettings(settings, {{"Directory", directory}});
    }
    fs::path executable() const { return CompanionExecutablePath(directory); }
    fs::path startedFile() const { return executable().parent_path() / "started"; }
    // Process ids in the order in which the scripts recorded them. The list is empty when no
    // script has run, which the refusal tests use as proof that nothing started.
    std::vector<int> started() const { return recordedPids(startedFile()); }
    // A start can return before the new process has written its id, so tests wait here before
    // reading the list. More starts than asked for also satisfy it; a test that needs an exact
    // number compares the size afterwards.
    bool waitForStarts(size_t count) const
    {
        return kel::test::waitUntil([&] { return started().size() >= count; });
    }

    std::string directory;
    fs::path settings;
};

// The companion and its settings lie where nobody else can change them;
// refusals go to the editor's log.
class CompanionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(SetGenericHostLog(log.get()), ACF_OK); }
    // Companions are ended while the log is still set and the scratch folder, a member, still
    // exists.
    void TearDown() override
    {
        EndStartedCompanionApplications();
        ReleaseGenericHostLog();
    }
    // Not placed in the system's temp folder: that is writable by others, and a companion below it
    // would be refused, as one of the cases further down shows.
    kel::test::ScratchDir scratch{kel::test::trustedScratchParent()};
    ACFPtr<simhost::SimHostLog> log = simhost::make<simhost::SimHostLog>();
};

// Begins the line logged for a refused start. Tests count it to show that each refusal is reported
// exactly once.
constexpr const char* kRefusalLine = "Companion application not started: ";

TEST_F(CompanionTest, WindowsCommandText)
{
    // The empty pair of quotes is the window title. Windows' start command takes its first quoted
    // argument as a title, so without it the program path would be used up as one.
    EXPECT_EQ(CompanionWindowsStartCommand("C:\\Plugins\\"),
              "start \"\" \"C:\\Plugins\\Avid Media Composer\\AVX2_Plug-Ins\\vistrel-plus\\vistrel-plus.exe\"");
    EXPECT_EQ(CompanionWindowsStartCommand(""),
              "start \"\" \"Avid Media Composer\\AVX2_Plug-Ins\\vistrel-plus\\vistrel-plus.exe\"");
}

TEST_F(CompanionTest, ExecutablePathIsTheDirectoryJoinedDirectly)
{
    EXPECT_EQ(CompanionExecutablePath("/opt/editor/"),
              fs::path("/opt/editor/Avid Media Composer/AVX2_Plug-Ins/vistrel-plus/vistrel-plus"));
    // No separator is added: a directory without one names another file.
    EXPECT_EQ(CompanionExecutablePath("/opt/editor"),
              fs::path("/opt/editorAvid Media Composer/AVX2_Plug-Ins/vistrel-plus/vistrel-plus"));
}

TEST_F(CompanionTest, DirectoryValuesThatCouldChangeWhatStartsAreRefused)
{
    // Letters, digits, spaces and a few marks such as - . _ + , = @ pass, and the path must be
    // absolute. Two dots in a row are refused even at the end of a folder name, while the single
    // dot in "2.1" is fine. The text with a zero byte is built with its length of 9; without that
    // it would end at "/opt/a" and test something else.
    const std::pair<std::string, bool> cases[] = {
        {"/opt/editor/", true},
        {"/opt/Avid Media Composer plug-ins/", true},
        {"/opt/editor-2.1_x+y,z=@/", true},
        {"/", true},
        {"", false},
        {"opt/editor/", false},           // relative
        {"./opt/", false},
        {"C:\\Plugins\\", false},
        {"/opt/../etc/", false},
        {"/opt/editor../", false},
        {"/opt/\"; touch /tmp/x; \"/", false},
        {"/opt/'x'/", false},
        {"/opt/$(id)/", false},
        {"/opt/`id`/", false},
        {"/opt/${HOME}/", false},
        {"/opt/a;b/", false},
        {"/opt/a&b/", false},
        {"/opt/a|b/", false},
        {"/opt/a>b/", false},
        {"/opt/a<b/", false},
        {"/opt/a*/", false},
        {"/opt/a?/", false},
        {"/opt/a\nb/", false},
        {"/opt/a\tb/", false},
        {std::string("/opt/a\0b/", 9), false},
        {"/opt/%PATH%/", false},
        {"/opt/a^b/", false},
        {"/opt/~/", false},
        {"/opt/a!b/", false},
        {"/opt/a#b/", false},
    };
    for (const auto& [directory, safe] : cases)
        EXPECT_EQ(IsSafeCompanionDirectory(directory), safe) << directory;
}

TEST_F(CompanionTest, SettingsFileIsReadAsData)
{
    const fs::path file = scratch.path() / "settings.json";
    // The longest value that is accepted is one character shorter than the buffer. Adding one more
    // "a" below gives exactly the buffer's size, which is refused rather than cut short.
    const std::string longest(kCompanionDirectoryBuffer - 1, 'a');
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> directory;
    };
    // The key must match in case and hold a text. Wrong types and broken JSON give no value
    // instead of an exception, so the caller has one kind of failure to handle.
    const Case cases[] = {
        {"value", R"({"Directory": "/opt/editor/"})", "/opt/editor/"},
        {"other keys kept apart", R"({"Other": 1, "Directory": "/x/"})", "/x/"},
        {"longest that fits", nlohmann::json{{"Directory", longest}}.dump(), longest},
        {"longer than the buffer", nlohmann::json{{"Directory", longest + "a"}}.dump(), std::nullopt},
        {"not a text", R"({"Directory": 5})", std::nullopt},
        {"no value", R"({"directory": "/x/"})", std::nullopt},
        {"not an object", R"(["/x/"])", std::nullopt},
        {"not JSON", "Directory=/x/", std::nullopt},
        {"empty", "", std::nullopt},
        // Read as it stands: whether it is safe is decided afterwards.
        {"unsafe text", R"({"Directory": "/x/\"; rm -rf /; \"/"})", "/x/\"; rm -rf /; \"/"},
    };
    for (const auto& c : cases) {
        // Replaces the previous case's content and closes the file before it is read in the next
        // line.
        std::ofstream(file) << c.content;
        EXPECT_EQ(ReadCompanionDirectory(file), c.directory) << c.name;
    }
    EXPECT_EQ(ReadCompanionDirectory(scratch.path() / "missing.json"), std::nullopt);
    // A folder in place of the file gives no value either.
    EXPECT_EQ(ReadCompanionDirectory(scratch.path()), std::nullopt);
}

TEST_F(CompanionTest, SettingsPathHasAnEnvironmentOverride)
{
    ::unsetenv(kCompanionSettingsVariable);
    // The variable is removed first, so that one inherited from the environment of the test run
    // cannot hide the default.
    EXPECT_EQ(CompanionSettingsPath(), fs::path(kCompanionSettingsFile));
    ::setenv(kCompanionSettingsVariable, "/tmp/elsewhere.json", 1);
    // The same process now gets another path, so the variable is read at each call and not
    // remembered from the first.
    EXPECT_EQ(CompanionSettingsPath(), fs::path("/tmp/elsewhere.json"));
    ::unsetenv(kCompanionSettingsVariable);
}

TEST_F(CompanionTest, EachStartIsANewProcessAndEndStopsThemAll)
{
    Installation installed(scratch.path());
    EXPECT_EQ(StartCompanionApplication(installed.settings), CompanionStart::Started);
    // Waiting between the two starts keeps the recorded ids apart and in order.
    ASSERT_TRUE(installed.waitForStarts(1));
    EXPECT_EQ(StartCompanionApplication(installed.settings), CompanionStart::Started);
    ASSERT_TRUE(installed.waitForStarts(2));
    const auto pids = installed.started();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_NE(pids[0], pids[1]);
    EXPECT_EQ(RunningCompanionApplications(), 2u);

    // Returns after the processes are gone; the checks that follow look at once, without waiting.
    EndStartedCompanionApplications();
    EXPECT_EQ(RunningCompanionApplications(), 0u);
    for (const int pid : pids)
        EXPECT_FALSE(processExists(pid)) << pid;
}

TEST_F(CompanionTest, EndingSparesAnotherProcessOfTheSameProgram)
{
    Installation installed(scratch.path());
    // Runs the very same executable, but started by the test and not through
    // StartCompanionApplication. What gets ended must therefore be chosen by who started it, not
    // by the program's path.
    kel::test::ChildProcess stranger({CompanionExecutablePath(installed.directory).string()});
    // The stranger has to record its id before the companion starts; the indexes 0 and 1 below
    // rest on that order.
    ASSERT_TRUE(installed.waitForStarts(1));
    ASSERT_EQ(StartCompanionApplication(installed.settings), CompanionStart::Started);
    ASSERT_TRUE(installed.waitForStarts(2));

    EndStartedCompanionApplications();
    EXPECT_TRUE(stranger.running());
    EXPECT_EQ(stranger.pid(), installed.started()[0]);
    EXPECT_FALSE(processExists(installed.started()[1]));
}

TEST_F(CompanionTest, CompanionThatIgnoresTermIsKilled)
{
    // The last argument makes the script ignore the request to terminate, so just a forced kill
    // can end it.
    Installation installed(scratch.path(), "stubborn", true);
    ASSERT_EQ(StartCompanionApplication(installed.settings), CompanionStart::Started);
    ASSERT_TRUE(installed.waitForStarts(1));
    // A short period of grace keeps the test quick; the companion must be gone when the call
    // returns.
    EndStartedCompanionApplications(std::chrono::milliseconds(200));
    EXPECT_FALSE(processExists(installed.started()[0]));
}

TEST_F(CompanionTest, CompanionThatEndedOnItsOwnIsReapedAndForgotten)
{
    const std::string directory = scratch.path().string() + "/quick/";
    const fs::path pidFile = scratch.path() / "quick.pid";
    // This script ends as soon as it has written its id, unlike the one an Installation uses,
    // which keeps running until it is ended.
    kel::test::writeExecutableScript(CompanionExecutablePath(directory), "echo $$ > '" + pidFile.string() + "'\n");
    const fs::path settings = scratch.path() / "quick.json";
    writeSettings(settings, {{"Directory", directory}});
    ASSERT_EQ(StartCompanionApplication(settings), CompanionStart::Started);
    // The id has to be there before the next wait reads element 0.
    ASSERT_TRUE(kel::test::waitUntil([&] { return recordedPids(pidFile).size() == 1; }));
    // No zombie is left until the next request.
    EXPECT_TRUE(kel::test::waitUntil([&] { return !processExists(recordedPids(pidFile)[0]); }));
    EXPECT_EQ(RunningCompanionApplications(), 0u);
}

// Whatever could have been changed by another user starts nothing, and
// says why in one line; the same installation unchanged starts.
TEST_F(CompanionTest, NothingStartsFromAPathAnotherUserCouldChange)
{
    constexpr uid_t kNobody = 65534;
    // If the tests ran as this user, giving files to it would change nothing and the ownership
    // cases would prove nothing. Giving a file away also needs root rights.
    ASSERT_NE(::geteuid(), kNobody);
    // lchown changes a symbolic link itself and not its target. A failed assertion leaves just
    // this lambda, so the case then goes on and fails at its own checks.
    const auto chown = [](const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path; };
    const auto chmod = [](const fs::path& path, fs::perms mode) { fs::permissions(path, mode); };
    // The program's folders, from the directory down.
    const auto folder = [](const Installation& installed, int depth) {
        // Walks up from the program: depth 3 goes up once to the folder that holds it, 2 gives
        // AVX2_Plug-Ins, 1 gives Avid Media Composer, and 0 goes up four times to the plug-in
        // directory.
        fs::path path = installed.executable();
        for (int up = depth; up < 4; ++up)
            path = path.parent_path();
        return path;
    };
    // The ordinary 0755 mode. A case adds a single write bit to it, so that this bit is the one
    // thing that can cause the refusal.
    constexpr auto plainFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
    struct Case {
        std::string name;
        // Damages one thing in a fresh installation and returns the path to start from, which in
        // the link cases differs from the installation's own settings file.
        std::function<fs::path(const Installation&)> spoil; // the settings file to start from
        CompanionStart result;
        std::string refusal; // in the log line
    };
    // A fault on the program or on a folder above it gives NotExecutable; a fault on the settings
    // file or its folders gives NoDirectory, because the value is then not used. The expected text
    // also names the part of the path at fault, so a refusal for another reason does not pass.
    const std::vector<Case> cases{
        {"program of another user",
         [&](const Installation& i) { chown(i.executable()); return i.settings; },
         CompanionStart::NotExecutable, "belongs to another user"},
        {"folder of another user",
         [&](const Installation& i) { chown(folder(i, 2)); return i.settings; },
         CompanionStart::NotExecutable, "AVX2_Plug-Ins belongs to another user"},
        {"world-writable folder",
         [&](const Installation& i) { chmod(folder(i, 1), plainFolder | fs::perms::others_write); return i.settings; },
         CompanionStart::NotExecutable, "Avid Media Composer is writable by others"},
        {"group-writable directory",
         [&](const Installation& i) { chmod(folder(i, 0), plainFolder | fs::perms::group_write); return i.settings; },
         CompanionStart::NotExecutable, "is writable by others"},
        {"group-writable program",
         [&](const Installation& i) { chmod(i.executable(), fs::perms::owner_all | fs::perms::group_all); return i.settings; },
         CompanionStart::NotExecutable, "vistrel-plus is writable by others"},
        {"program linked to /bin/sh",
         [&](const Installation& i) { fs::remove(i.executable()); fs::create_symlink("/bin/sh", i.executable()); return i.settings; },
         CompanionStart::NotExecutable, "vistrel-plus/vistrel-plus is a symbolic link"},
        {"linked folder",
         [&](const Installation& i) {
             // The directory ends in a slash, so parent_path just strips it: ".../case6/" becomes
             // ".../case6-real", beside the installation. The program stays reachable through the
             // link put in its place, so the link is the one reason to refuse.
             const fs::path moved = fs::path(i.directory).parent_path().string() + "-real";
             fs::rename(folder(i, 3), moved);
             fs::create_symlink(moved, folder(i, 3));
             return i.settings;
         },
         CompanionStart::NotExecutable, "AVX2_Plug-Ins/vistrel-plus is a symbolic link"},
        {"directory in the system's temp folder",
         [&](const Installation& i) {
             // Static, so that the folder outlives this lambda: the start that looks at it happens
             // after the lambda has returned.
             static kel::test::ScratchDir everyones;
             const Installation elsewhere(everyones.path());
             // The settings file itself stays in its accepted place and merely names the other
             // directory.
             writeSettings(i.settings, {{"Directory", elsewhere.directory}});
             return i.settings;
         },
         CompanionStart::NotExecutable, fs::temp_directory_path().string() + " is writable by others"},
        {"settings file of another user",
         [&](const Installation& i) { chown(i.settings); return i.settings; },
         CompanionStart::NoDirectory, ".json belongs to another user"},
        {"settings file writable by others",
         [&](const Installation& i) {
             chmod(i.settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
             return i.settings;
         },
         CompanionStart::NoDirectory, ".json is writable by others"},
        {"settings file linked",
         [&](const Installation& i) {
             const fs::path link = i.settings.string() + ".link";
             fs::create_symlink(i.settings, link);
             return link;
         },
         CompanionStart::NoDirectory, ".json.link is a symbolic link"},
        {"settings below a linked folder",
         [&](const Installation& i) {
             // The link leads back to the folder it lies in. The same unchanged settings file is
             // reached, but by way of a link.
             const fs::path link = i.settings.parent_path() / "linked";
             fs::create_symlink(i.settings.parent_path(), link);
             return link / i.settings.filename();
         },
         CompanionStart::NoDirectory, "linked is a symbolic link"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder and settings file, so the damage done by one does not carry
        // over to the next.
        const Installation installed(scratch.path(), "case" + std::to_string(index++));
        const fs::path settings = c.spoil(installed);
        // Cleared after the damage is done, so that the counts below cover this start alone.
        log->clear();
        EXPECT_EQ(StartCompanionApplication(settings), c.result);
        EXPECT_EQ(log->count(kRefusalLine), 1u);
        EXPECT_EQ(log->count(c.refusal), 1u) << (log->entries().empty() ? "" : log->entries()[0].text);
        EXPECT_EQ(RunningCompanionApplications(), 0u);
        EXPECT_TRUE(installed.started().empty());
    }

    // The safe case, spoiled by nothing.
    const Installation safe(scratch.path(), "safe");
    // The counterpart to the cases above: it shows that they were refused for their damage and not
    // because of the place they share.
    log->clear();
    EXPECT_EQ(StartCompanionApplication(safe.settings), CompanionStart::Started);
    EXPECT_TRUE(safe.waitForStarts(1));
    EXPECT_FALSE(log->contains(kRefusalLine));
}

TEST_F(CompanionTest, NothingStartsWithoutASafeDirectoryAndAnExecutable)
{
    // A real installation below a folder whose name a shell would read as
    // commands: the file exists, but the value is refused before any start.
    Installation unsafe(scratch.path(), "a;touch pwned;b");
    Installation quoted(scratch.path(), "q\"uote");
    Installation dotted(scratch.path(), "up");
    // Leads back to the same installed program, and is still refused because the text contains
    // "..".
    writeSettings(dotted.settings, {{"Directory", dotted.directory + "../up/"}});
    const fs::path missing = scratch.path() / "missing.json";
    const fs::path noProgram = scratch.path() / "empty.json";
    // A well-formed directory with nothing in it: the value passes the check and the start fails
    // one step later, with NotExecutable.
    writeSettings(noProgram, {{"Directory", scratch.path().string() + "/nothing-installed/"}});
    const fs::path relative = scratch.path() / "relative.json";
    writeSettings(relative, {{"Directory", "avx/"}});
    // Installed, but not executable.
    Installation plain(scratch.path(), "plain");
    // The owner may read and write the program but not run it.
    fs::permissions(CompanionExecutablePath(plain.directory), fs::perms::owner_read | fs::perms::owner_write);

    const std::pair<fs::path, CompanionStart> cases[] = {
        {unsafe.settings, CompanionStart::UnsafeDirectory},
        {quoted.settings, CompanionStart::UnsafeDirectory},
        {dotted.settings, CompanionStart::UnsafeDirectory},
        {relative, CompanionStart::UnsafeDirectory},
        {missing, CompanionStart::NoDirectory},
        {noProgram, CompanionStart::NotExecutable},
        {plain.settings, CompanionStart::NotExecutable},
    };
    for (const auto& [settings, expected] : cases) {
        log->clear();
        EXPECT_EQ(StartCompanionApplication(settings), expected) << settings;
        EXPECT_EQ(log->count(kRefusalLine), 1u) << settings;
    }
    EXPECT_EQ(RunningCompanionApplications(), 0u);
    for (const Installation* installed : {&unsafe, &quoted, &dotted, &plain})
        EXPECT_TRUE(installed->started().empty()) << installed->directory;
    // A shell that ran part of the folder name would create this file in the current directory;
    // the scratch folder is looked at as well.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(scratch.path() / "pwned"));
}

// Through the device control, as the editor opens the control panel.
class ControlPanelTest : public DeviceFixture
{
protected:
    // The installation is a member and so already exists here. The variable makes the control read
    // its settings file in place of the default one.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        ::setenv(kCompanionSettingsVariable, installed.settings.c_str(), 1);
    }
    // The variable is removed so that later tests in the same process do not inherit it.
    void TearDown() override
    {
        EndStartedCompanionApplications();
        ::unsetenv(kCompanionSettingsVariable);
        DeviceFixture::TearDown();
    }
    // Must be declared before the installation, which is built from its path.
    kel::test::ScratchDir trusted{kel::test::trustedScratchParent()};
    Installation installed{trusted.path()};
};

TEST_F(ControlPanelTest, Request64StartsTheCompanionOncePerRequest)
{
    for (size_t request = 1; request <= 3; ++request) {
        EXPECT_EQ(control->OpenYourControlPanel(0, 64), ACF_OK);
        // Waiting in each round ties a start to its request; the exact total of three is checked
        // after the loop.
        ASSERT_TRUE(installed.waitForStarts(request));
    }
    EXPECT_EQ(installed.started().size(), 3u);
    EXPECT_EQ(RunningCompanionApplications(), 3u);
    EXPECT_FALSE(log->contains("Error Code:"));
}

TEST_F(ControlPanelTest, ShutDownEndsWhatTheRequestsStartedAndNothingElse)
{
    kel::test::ChildProcess stranger({CompanionExecutablePath(installed.directory).string()});
    // Lets the stranger record itself first, so that the wait for three below covers it and both
    // requested companions.
    ASSERT_TRUE(installed.waitForStarts(1));
    EXPECT_EQ(control->OpenYourControlPanel(0, 64), ACF_OK);
    EXPECT_EQ(control->OpenYourControlPanel(0, 64), ACF_OK);
    ASSERT_TRUE(installed.waitForStarts(3));

    EXPECT_EQ(ACFShutdown(host.get()), ACF_OK);
    EXPECT_EQ(RunningCompanionApplications(), 0u);
    // Of the three recorded processes, the stranger alone may still exist.
    for (const int pid : installed.started())
        EXPECT_EQ(processExists(pid), pid == stranger.pid()) << pid;
    EXPECT_TRUE(stranger.running());
    // A second shut-down finds nothing left to end.
    EXPECT_EQ(ACFShutdown(host.get()), ACF_OK);
    EXPECT_TRUE(stranger.running());
}

// The clean-up's one failure is running out of memory: it is swallowed, the
// companion still ends and shut-down still answers 0.
TEST_F(ControlPanelTest, ShutDownOutOfMemoryStillEndsTheCompanionAndAnswersZero)
{
    EXPECT_EQ(control->OpenYourControlPanel(0, 64), ACF_OK);
    ASSERT_TRUE(installed.waitForStarts(1));
    // Starts as a failure, so the check below cannot pass unless the call really returned a value.
    ACFRESULT result = ACF_E_FAIL;
    // Allocation fails just inside this block. It works again before the checks below run, as they
    // need memory themselves.
    EXPECT_NO_THROW({
        const device_test::FailingAllocations failing;
        result = ACFShutdown(host.get());
    });
    EXPECT_EQ(result, ACF_OK);
    EXPECT_EQ(RunningCompanionApplications(), 0u);
    for (const int pid : installed.started())
        EXPECT_FALSE(processExists(pid)) << pid;
}

TEST_F(ControlPanelTest, OtherRequestsStartNothing)
{
    // 63 and 65 are the neighbours of the accepted code. 64 << 32 holds the 64 in its upper half
    // with zeros below, and -64 differs in sign; none of them may count as 64.
    for (const int64_t code : {0LL, 1LL, 63LL, 65LL, 64LL << 32, -64LL})
        EXPECT_EQ(control->OpenYourControlPanel(0, code), ACF_OK) << code;
    EXPECT_EQ(RunningCompanionApplications(), 0u);
    EXPECT_TRUE(installed.started().empty());
}

TEST_F(ControlPanelTest, RequestWithoutACompanionStillAnswersZero)
{
    // Two different refusals follow: first an unsafe directory, then no settings file at all. The
    // editor gets OK both times and no error code is logged, so a companion that cannot start does
    // not look like a failed request.
    writeSettings(installed.settings, {{"Directory", "/opt/\"; touch pwned; \"/"}});
    EXPECT_EQ(control->OpenYourControlPanel(0, 64), ACF_OK);
    fs::remove(installed.settings);
    EXPECT_EQ(control->OpenYourControlPanel(0, 64), ACF_OK);
    EXPECT_EQ(RunningCompanionApplications(), 0u);
    EXPECT_FALSE(log->contains("Error Code:"));
    EXPECT_FALSE(fs::exists("pwned"));
}

} // namespace
