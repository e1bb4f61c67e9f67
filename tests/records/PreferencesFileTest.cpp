/*
 * Saves port numbers through JsonParser::savePort into real files below a scratch folder, then
 * compares the file bytes, the console text and the number of directory entries. APPDATA steers
 * the writer to that folder, so the environment is shared state that has to be in place before a
 * save and put back afterwards. Other tests call PreferencesFile directly for the naming rules and
 * the nesting limit, and applicationDataFolder for the order in which the environment variables
 * are consulted. The failure tests provoke real file-system errors, so the order in which limits
 * and handlers are changed and restored matters.
 */
#include "records/JsonParser.h"
#include "records/PreferencesFile.h"

#include "kel/platform/ApplicationDataFolder.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A unique application-data folder with the product's folder inside, named
// by APPDATA for the duration of a test.
class PreferencesFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // create_directory makes one level only, so root_ has to exist on disk before this runs.
        fs::create_directory(folder_);
        ::setenv("APPDATA", root_.path().c_str(), 1);
    }
    // Runs before the fixture's members are destroyed, so APPDATA stops naming the folder while
    // root_ is still alive.
    void TearDown() override { ::unsetenv("APPDATA"); }

    fs::path avidFile() const { return folder_ / "AvidPreferences.json"; }

    static void write(const fs::path& path, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the caller goes on. Binary mode keeps line ends as given, and opening the
        // file discards its earlier content.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        // A missing file and an empty one both give an empty string here, because nothing is
        // inserted in either case. Tests that must tell them apart check the directory as well.
        text << in.rdbuf();
        return text.str();
    }

    struct Output {
        std::string out;
        std::string err;
    };
    static Output savePort(const std::string& host, int port)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both captures must be running before this call and are ended by the two fetches below.
        // Leaving one open would make the next capture of that stream abort the test program.
        JsonParser::savePort(host, port);
        Output output;
        output.out = ::testing::internal::GetCapturedStdout();
        output.err = ::testing::internal::GetCapturedStderr();
        return output;
    }

    std::size_t filesInFolder() const
    {
        // Counts direct entries, subdirectories included, and throws when folder_ does not exist.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    kel::test::ScratchDir root_;
    // Initialised from root_, so it must stay declared after it; members are built in declaration
    // order.
    fs::path folder_ = root_.path() / "com.vistrel.plus";
};

constexpr const char* kUpdated = "JSON data has been updated or created.\n";

} // namespace

TEST_F(PreferencesFileTest, ContentCases)
{
    struct Case {
        const char* name;
        const char* before; // nullptr: no file
        const char* after;
    };
    // The expected texts fix the layout: four spaces of indentation, no newline at the end, and
    // keys in byte order. Capitals sort before small letters, which is why "AvidMediaComposerPort"
    // comes ahead of "app" and "a" but after "AdobePremiereProPort". A top-level value that is not
    // an object is replaced by a new object holding just the port.
    const Case cases[] = {
        {"missing", nullptr, "{\n    \"AvidMediaComposerPort\": 52021\n}"},
        {"empty", "", "{\n    \"AvidMediaComposerPort\": 52021\n}"},
        {"null", "null", "{\n    \"AvidMediaComposerPort\": 52021\n}"},
        {"other keys kept and sorted",
         R"({"zeta":{"b":[1,2],"a":"ü"},"AdobePremiereProPort":52001,"AvidMediaComposerPort":1})",
         "{\n    \"AdobePremiereProPort\": 52001,\n    \"AvidMediaComposerPort\": 52021,\n    \"zeta\": {\n"
         "        \"a\": \"ü\",\n        \"b\": [\n            1,\n            2\n        ]\n    }\n}"},
        {"broken off keeps what was read", R"({"app":"x","list":[1,2)",
         "{\n    \"AvidMediaComposerPort\": 52021,\n    \"app\": \"x\",\n    \"list\": [\n        1,\n"
         "        2\n    ]\n}"},
        // The library enters a key as soon as it is read, so one cut before
        // its value comes back as null.
        {"broken off after a key", R"({"app":"x","next":)",
         "{\n    \"AvidMediaComposerPort\": 52021,\n    \"app\": \"x\",\n    \"next\": null\n}"},
        {"byte order mark", "\xef\xbb\xbf{\"a\":1}", "{\n    \"AvidMediaComposerPort\": 52021,\n    \"a\": 1\n}"},
        {"text after the first value dropped", R"({"a":1} {"b":2})",
         "{\n    \"AvidMediaComposerPort\": 52021,\n    \"a\": 1\n}"},
        {"array", "[1,2]", "{\n    \"AvidMediaComposerPort\": 52021\n}"},
        {"number", "7", "{\n    \"AvidMediaComposerPort\": 52021\n}"},
        {"text", "\"x\"", "{\n    \"AvidMediaComposerPort\": 52021\n}"},
        {"truth value", "true", "{\n    \"AvidMediaComposerPort\": 52021\n}"},
        {"broken-off array", "[1,{\"a\":", "{\n    \"AvidMediaComposerPort\": 52021\n}"},
    };
    for (const Case& c : cases) {
        // The previous case left its result here. Without the removal the "missing" situation
        // would exist only for the first row, and only by luck of its position. Removing a file
        // that is not there is no error.
        fs::remove(avidFile());
        if (c.before != nullptr) {
            write(avidFile(), c.before);
        }
        // The same host and port serve the whole table, so the differences in the results come
        // from the old content alone.
        const Output output = savePort("AvidMediaComposer", 52021);
        EXPECT_EQ(output.out, kUpdated) << c.name;
        EXPECT_EQ(output.err, "") << c.name;
        EXPECT_EQ(read(avidFile()), c.after) << c.name;
        EXPECT_EQ(filesInFolder(), 1u) << c.name; // no temporary file left behind
    }
}

TEST_F(PreferencesFileTest, FileNamesAndKeysFromTheHostName)
{
    struct Case {
        const char* host;
        const char* file;
        const char* key;
    };
    // The match is case-sensitive and looks inside the name: "AvidAdobe" contains both words and
    // goes to the Adobe file, while "avidlower" matches neither and gets an empty file name. The
    // key is formed in either case by appending "Port".
    const Case cases[] = {
        {"AvidMediaComposer", "AvidPreferences.json", "AvidMediaComposerPort"},
        {"AdobePremierePro", "AdobePreferences.json", "AdobePremiereProPort"},
        {"AdobeAfterEffects", "AdobePreferences.json", "AdobeAfterEffectsPort"},
        {"AdobeAudition", "AdobePreferences.json", "AdobeAuditionPort"},
        {"AvidAdobe", "AdobePreferences.json", "AvidAdobePort"},
        {"avidlower", "", "avidlowerPort"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreferencesFile::fileName(c.host), c.file) << c.host;
        EXPECT_EQ(PreferencesFile::portKey(c.host), c.key) << c.host;
    }

    // Two hosts share one file, so the second save has to merge with the first. The After Effects
    // key is saved last but stands first, since order follows the key and not the time of writing.
    EXPECT_EQ(savePort("AdobePremierePro", 52001).out, kUpdated);
    EXPECT_EQ(savePort("AdobeAfterEffects", 52011).out, kUpdated);
    EXPECT_EQ(read(folder_ / "AdobePreferences.json"),
              "{\n    \"AdobeAfterEffectsPort\": 52011,\n    \"AdobePremiereProPort\": 52001\n}");
}

TEST_F(PreferencesFileTest, FailuresAreReportedAndNothingIsMade)
{
    // "Resolve" contains neither "Avid" nor "Adobe", so there is no file to write to and the
    // folder must stay empty.
    const Output otherHost = savePort("Resolve", 52001);
    EXPECT_EQ(otherHost.out, "");
    EXPECT_EQ(otherHost.err, "Error creating the file.\n");
    EXPECT_EQ(filesInFolder(), 0u);

    // fs::remove deletes a directory only when it is empty, which the count of zero just before
    // has established.
    fs::remove(folder_);
    const Output noFolder = savePort("AvidMediaComposer", 52021);
    EXPECT_EQ(noFolder.err, "Error creating the file.\n");
    EXPECT_FALSE(fs::exists(folder_));

    // A directory in the file's place reads as nothing and cannot be replaced.
    fs::create_directories(avidFile());
    EXPECT_EQ(savePort("AvidMediaComposer", 52021).err, "Error creating the file.\n");
    EXPECT_TRUE(fs::is_directory(avidFile()));
    // The one entry is the directory itself, so a temporary file left by the failed replacement
    // would raise the count to 2.
    EXPECT_EQ(filesInFolder(), 1u);
}

// A write that fails half-way must leave the old file whole: rewriting in
// place would truncate it and lose the application's own keys.
TEST_F(PreferencesFileTest, FailedUpdateKeepsTheOldFile)
{
    // This text is 55 bytes long, above the 40-byte limit set below, so it has to be written
    // before the limit is lowered.
    const std::string before = R"({"appKey":"a long enough value to pass the size limit"})";
    write(avidFile(), before);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Copying the saved limits keeps the hard limit unchanged. Only the soft one is lowered, which
    // an unprivileged process may raise again afterwards.
    rlimit tiny = saved;
    tiny.rlim_cur = 40; // room for the captured message, not for the new content
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write returns an error that savePort can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // No ASSERT may stand between lowering and restoring the limit: an early return would leave
    // later tests unable to write files over 40 bytes. The error message takes 23 bytes and so
    // fits.
    const Output output = savePort("AvidMediaComposer", 52021);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "Error saving the file.\n");
    EXPECT_EQ(read(avidFile()), before);
    EXPECT_EQ(filesInFolder(), 1u);
}

// Putting a new file in place of the old one would normally give it the default mode, for example
// 0644 under umask 022. The owner-only mode 0600 must survive the update.
TEST_F(PreferencesFileTest, ReplacementKeepsPermissionBits)
{
    write(avidFile(), "{}");
    fs::permissions(avidFile(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(savePort("AvidMediaComposer", 52021).out, kUpdated);
    EXPECT_EQ(fs::status(avidFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A reader running beside the writer always finds a whole document.
TEST_F(PreferencesFileTest, ConcurrentReaderNeverSeesAPartialFile)
{
    write(avidFile(), R"({"appKey":"kept"})");
    std::atomic<bool> done{false};
    std::atomic<int> partial{0};
    std::thread reader([&] {
        while (!done) {
            // The false argument turns parse errors into a discarded value; an exception leaving
            // the thread function would end the process. An empty or missing file is also
            // discarded here and so counts as partial.
            const json document = json::parse(read(avidFile()), nullptr, false);
            if (document.is_discarded() || !document.contains("appKey")) {
                ++partial;
            }
        }
    });
    ::testing::internal::CaptureStdout();
    // Writes ports 52021 to 52320, giving the reader 300 replacements to collide with.
    for (int port = 52021; port < 52021 + 300; ++port) {
        JsonParser::savePort("AvidMediaComposer", port);
    }
    (void)::testing::internal::GetCapturedStdout();
    // The reader loops until this is set, so joining first would never return. After the join the
    // count in partial is final.
    done = true;
    reader.join();
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(json::parse(read(avidFile())).at("AvidMediaComposerPort"), 52021 + 299);
}

// Deep nesting would overflow the stack of the recursive writer; past the
// limit the file reads as broken off there.
TEST_F(PreferencesFileTest, DeeplyNestedFileIsTreatedAsInvalid)
{
    constexpr std::size_t depth = 500000;
    // Nothing but opening brackets: the root is an array, so no keys can be kept and the result is
    // the port alone.
    write(avidFile(), std::string(depth, '['));
    EXPECT_EQ(savePort("AvidMediaComposer", 52021).out, kUpdated);
    EXPECT_EQ(read(avidFile()), "{\n    \"AvidMediaComposerPort\": 52021\n}");

    // "keep" is read before the nesting passes the limit, so it must survive, whereas the content
    // of "deep" is left unchecked.
    write(avidFile(), R"({"keep":1,"deep":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
    EXPECT_EQ(savePort("AvidMediaComposer", 52021).out, kUpdated);
    const json after = json::parse(read(avidFile()));
    EXPECT_EQ(after.at("keep"), 1);
    EXPECT_EQ(after.at("AvidMediaComposerPort"), 52021);

    // At the limit the file is still read whole.
    const std::size_t limit = PreferencesFile::kMaxDepth;
    const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
    // The enclosing object uses one level itself, so substr takes one bracket pair off: 1 + (limit
    // - 1) gives exactly kMaxDepth.
    const auto update = PreferencesFile::withPort(R"({"a":)" + deepest.substr(1, deepest.size() - 2) + "}",
                                                  "k", 1);
    EXPECT_FALSE(update.createPath);
}

TEST(PreferencesDepthTest, BracketsInsideStringsDoNotCount)
{
    // The object's brace uses up the single permitted level. The six brackets lie inside the
    // string, and the escaped quote does not end it, so the full 16 characters are accepted.
    EXPECT_EQ(PreferencesFile::depthLimitedLength(R"({"a":"[[[[\"[["})", 1), 16u);
    // The third bracket would be level 3, so the length stops before it at 2. In the next check
    // each closing bracket frees its level again, and three pairs in a row never go deeper than 1.
    EXPECT_EQ(PreferencesFile::depthLimitedLength("[[[", 2), 2u);
    EXPECT_EQ(PreferencesFile::depthLimitedLength("[][][]", 1), 6u);
}

namespace {

// Sets or clears environment variables for one test and restores them.
class EnvironmentOverride {
public:
    // Keeps the name as a bare pointer, so it must outlive the object; the tests pass string
    // literals.
    EnvironmentOverride(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            // Copied into a string at once, because the pointer from getenv may become invalid
            // when the variable is changed.
            old_ = old;
        }
        // nullptr removes the variable, while "" leaves it set but empty. The look-up table needs
        // both situations.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvironmentOverride()
    {
        // The optional separates a variable that was unset from one that was empty, so each is put
        // back as it was found.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(ApplicationDataFolderTest, LookUpOrder)
{
    struct Case {
        const char* appData;
        const char* xdg;
        const char* home;
        std::optional<fs::path> folder;
    };
    // Falling through to the next variable is not limited to unset ones: in the third row APPDATA
    // is empty and XDG_CONFIG_HOME is relative, so HOME decides. Only HOME gets ".config"
    // appended.
    const Case cases[] = {
        {"/data/app", "/data/xdg", "/home/u", fs::path("/data/app")},
        {nullptr, "/data/xdg", "/home/u", fs::path("/data/xdg")},
        {"", "relative", "/home/u", fs::path("/home/u/.config")},
        {nullptr, nullptr, "/home/u", fs::path("/home/u/.config")},
        {nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        // The three overrides end with each pass of the loop, so a row starts from the original
        // environment and not from the row before.
        const EnvironmentOverride appData("APPDATA", c.appData);
        const EnvironmentOverride xdg("XDG_CONFIG_HOME", c.xdg);
        const EnvironmentOverride home("HOME", c.home);
        EXPECT_EQ(kel::platform::applicationDataFolder(), c.folder);
    }
}

TEST(ApplicationDataFolderTest, NoFolderMeansNothingIsWritten)
{
    const EnvironmentOverride appData("APPDATA", nullptr);
    const EnvironmentOverride xdg("XDG_CONFIG_HOME", nullptr);
    const EnvironmentOverride home("HOME", nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // With no folder to be found the save is silent on both streams, unlike a folder that is named
    // but missing on disk, which gives "Error creating the file."
    JsonParser::savePort("AvidMediaComposer", 52021);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
