// The whole product: the simulated editor plays into the plug-in, a stream
// is started through the web API to a local SRT listener, and what arrives
// is checked frame by frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
#include "Sanitizers.h"
#include "ScratchDir.h"

namespace {

using namespace std::chrono_literals;

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The frame numbers the pictures carry: the 16 cells of the top strip,
// averaged down to one grey pixel each.
std::vector<int> decodedFrameNumbers(const std::string& stream, const std::string& rawFile)
{
    int status = -1;
    kel::test::runAndCapture({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", stream, "-vf",
                              "crop=iw:ih/8:0:0,scale=16:1:flags=area,format=gray", "-f", "rawvideo", rawFile},
                             &status);
    EXPECT_EQ(status, 0);
    const std::string cells = fileText(rawFile);
    std::vector<int> numbers;
    for (size_t frame = 0; frame + 16 <= cells.size(); frame += 16) {
        int number = 0;
        for (int bit = 0; bit < 16; ++bit)
            if (static_cast<unsigned char>(cells[frame + size_t(bit)]) > 128)
                number |= 1 << bit;
        numbers.push_back(number);
    }
    return numbers;
}

TEST(ProductEndToEnd, EditorPlaybackStreamsThroughThePluginToAnSrtListener)
{
    kel::test::ScratchDir scratch;
    const int port = kel::test::freeUdpPort();
    const std::string received = scratch.file("received.ts");
    kel::test::FfmpegSrtListener listener(port, received, scratch.file("listener.log"));
    ASSERT_TRUE(kel::test::waitForUdpBound(port));

    ::setenv("APPDATA", scratch.path().c_str(), 1); // the child's preferences file
    const std::string hostLog = scratch.file("host.log");
    const std::string url = "srt://127.0.0.1:" + std::to_string(port) + "?streamid=#!::r=live/e2e,m=publish";
    // Standard definition keeps the encoder's share of a loaded machine small.
    kel::test::ChildProcess editor({KEL_SIM_EDITOR_PATH, "--format", "525x59.94", "--seconds", "8",
                                    "--stream", url, "--log", hostLog},
                                   scratch.file("editor.out"), scratch.file("editor.err"));
    const auto status = editor.wait(90s);
    ASSERT_TRUE(status.has_value()) << "the simulated editor did not end";
    EXPECT_EQ(*status, 0) << fileText(scratch.file("editor.err"));
    const std::string said = fileText(scratch.file("editor.out"));
    EXPECT_NE(said.find("all checks passed"), std::string::npos) << said; // buffers, references, unload
    ASSERT_TRUE(listener.process().wait(20s).has_value()) << "the listener did not see the stream end";

    const std::string log = fileText(hostLog);
    EXPECT_NE(log.find("VistrelPlugin - StartPlayRecCallbacks"), std::string::npos) << log;
    EXPECT_NE(log.find("Simulating Hardware RELEASE"), std::string::npos) << log;

    const auto probe = kel::test::ffprobe(received, {"-count_frames"});
    const auto video = kel::test::firstStream(probe, "video");
    const auto audio = kel::test::firstStream(probe, "audio");
    ASSERT_TRUE(video && audio) << probe.dump();
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 720);
    EXPECT_EQ((*video)["height"], 486);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);

    // Once the stream has settled the frames arrive in the order played. A
    // frame repeats when the editor's queue ran dry at a tick; one is lost
    // when the live encoder fell behind (a loaded machine), which may cost a
    // few but never reorders them.
    const std::vector<int> numbers = decodedFrameNumbers(received, scratch.file("cells.raw"));
    ASSERT_GT(numbers.size(), 90u); // at least three seconds of it
    constexpr size_t kSettling = 5;
    int missing = 0;
    std::ostringstream steps;
    for (size_t i = kSettling + 1; i < numbers.size(); ++i) {
        const int step = numbers[i] - numbers[i - 1];
        if (step != 1)
            steps << " " << numbers[i - 1] << "->" << numbers[i];
        EXPECT_GE(step, 0) << "frame " << numbers[i] << " came after " << numbers[i - 1];
        if (step > 1)
            missing += step - 1;
    }
    const int span = numbers.back() - numbers[kSettling];
    EXPECT_GT(span, 90);
    // A sanitizer build runs several times slower: the order holds there
    // too, the live encoder's pace on a loaded machine does not.
    if (!kel::test::kSanitizerBuild) {
        EXPECT_LE(missing, span / 20) << "frame-number steps:" << steps.str();
    }
}

} // namespace

namespace {

TEST(ProductEndToEnd, LoadPlayAndUnloadTwiceInOneProcess)
{
    kel::test::ScratchDir scratch;
    ::setenv("APPDATA", scratch.path().c_str(), 1);
    kel::test::ChildProcess editor({KEL_SIM_EDITOR_PATH, "--format", "525x59.94", "--seconds", "1", "--cycles",
                                    "2", "--queue", "3", "--log", scratch.file("host.log")},
                                   scratch.file("editor.out"), scratch.file("editor.err"));
    const auto status = editor.wait(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "the simulated editor did not end";
    EXPECT_EQ(*status, 0) << fileText(scratch.file("editor.err"));
    const std::string said = fileText(scratch.file("editor.out"));
    EXPECT_NE(said.find("cycle 2: playing"), std::string::npos) << said;
    EXPECT_NE(said.find("all checks passed"), std::string::npos) << said;
    // The second load finds the log released by the first shut-down and set
    // again by the second set-up: both cycles wrote their notices.
    const std::string log = fileText(scratch.file("host.log"));
    size_t notices = 0;
    for (size_t at = log.find("Simulating Hardware RELEASE"); at != std::string::npos;
         at = log.find("Simulating Hardware RELEASE", at + 1))
        ++notices;
    EXPECT_EQ(notices, 2u) << log;
}

} // namespace

namespace {

// A computer without a sound device: no PulseAudio server answers and ALSA
// knows no device. The editor's output holds only the plug-in's own lines,
// and the local audio pipeline still takes the editor's audio at its pace.
TEST(ProductEndToEnd, WithoutASoundDeviceTheOutputHoldsNoAlarmingLine)
{
    kel::test::ScratchDir scratch;
    ::setenv("APPDATA", scratch.path().c_str(), 1);
    std::filesystem::create_directories(scratch.path() / "com.vistrel.plus");
    const std::string noAlsa = scratch.file("no-devices.conf");
    std::ofstream(noAlsa).flush();
    const int seconds = 3;
    kel::test::ChildProcess editor({"/usr/bin/env", "PULSE_SERVER=unix:" + scratch.file("no-pulse"),
                                    "ALSA_CONFIG_PATH=" + noAlsa, "AUDIODEV=/nonexistent", KEL_SIM_EDITOR_PATH,
                                    "--format", "525x59.94", "--seconds", std::to_string(seconds), "--log",
                                    scratch.file("host.log")},
                                   scratch.file("editor.out"), scratch.file("editor.err"));
    const auto status = editor.wait(60s);
    ASSERT_TRUE(status.has_value()) << "the simulated editor did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(fileText(scratch.file("editor.err")), "");
    const std::string said = fileText(scratch.file("editor.out"));
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        // The web server's port search may meet ports of other programs.
        const bool ours = line.starts_with("sim-editor: ") || line == "JSON data has been updated or created." ||
                          (line.starts_with("Port ") && (line.ends_with(" is used.") ||
                                                         line.ends_with(" is already in use. Trying another port.")));
        EXPECT_TRUE(ours) << line;
    }
    EXPECT_NE(said.find("all checks passed"), std::string::npos) << said;
    const size_t pulled = said.find(" audio frames pulled");
    ASSERT_NE(pulled, std::string::npos) << said;
    const size_t number = said.rfind(' ', pulled - 1) + 1;
    const long frames = std::stol(said.substr(number, pulled - number));
    EXPECT_GT(frames, seconds * 48000 / 2) << said;
    EXPECT_LT(frames, seconds * 48000 * 2) << said;
}

} // namespace

namespace {

// The definitely-lost records of a valgrind log whose stack runs through the
// plug-in, the card, the engine or the simulated editor.
std::vector<std::string> leaksOfOurs(const std::string& log)
{
    std::vector<std::string> ours;
    std::istringstream lines(log);
    std::string line, record;
    bool inRecord = false;
    auto finish = [&] {
        for (const char* marker : {"Generic", "CVistrel", "HWSDK", "simhost", "simeditor", "zolv::kel",
                                   "PipelineKel", "cVideoBufferCopy", "WebSrv", "CACFUnknown"})
            if (record.find(marker) != std::string::npos) {
                ours.push_back(record);
                break;
            }
        record.clear();
        inRecord = false;
    };
    while (std::getline(lines, line)) {
        if (line.find("are definitely lost") != std::string::npos) {
            inRecord = true;
            record = line + "\n";
        } else if (inRecord) {
            if (line.find("at 0x") == std::string::npos && line.find("by 0x") == std::string::npos)
                finish();
            else
                record += line + "\n";
        }
    }
    if (inRecord)
        finish();
    return ours;
}

TEST(ProductEndToEnd, TwoCyclesUnderValgrindLeakNothingOfOursAndTouchNoFreedMemory)
{
    KEL_SKIP_UNDER_SANITIZER();
    kel::test::ScratchDir scratch;
    ::setenv("APPDATA", scratch.path().c_str(), 1);
    const std::string log = scratch.file("valgrind.log");
    kel::test::ChildProcess editor({"valgrind", "--leak-check=full", "--show-leak-kinds=definite",
                                    "--log-file=" + log, KEL_SIM_EDITOR_PATH, "--format", "525x59.94",
                                    "--seconds", "1", "--cycles", "2", "--queue", "3",
                                    // valgrind slows the clock thread down many times over
                                    "--tick-timeout", "20"},
                                   scratch.file("editor.out"), scratch.file("editor.err"));
    const auto status = editor.wait(std::chrono::seconds(200));
    ASSERT_TRUE(status.has_value()) << "the simulated editor under valgrind did not end";
    EXPECT_EQ(*status, 0) << fileText(scratch.file("editor.out"));
    const std::string text = fileText(log);
    EXPECT_EQ(text.find("Invalid read"), std::string::npos) << text;
    EXPECT_EQ(text.find("Invalid write"), std::string::npos) << text;
    EXPECT_EQ(text.find("Invalid free"), std::string::npos) << text;
    const auto ours = leaksOfOurs(text);
    EXPECT_TRUE(ours.empty()) << ours.front();
}

} // namespace
