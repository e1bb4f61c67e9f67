// The whole product: the simulated editor plays into the plug-in, a stream
// is started through the web API to a local SRT listener, and what arrives
// is checked frame by frame.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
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
    kel::test::ChildProcess editor({KEL_SIM_EDITOR_PATH, "--format", "1080p29.97", "--seconds", "8",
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
    EXPECT_EQ((*video)["width"], 1920);
    EXPECT_EQ((*video)["height"], 1080);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);

    // Once the stream has settled, every played frame arrives in order.
    const std::vector<int> numbers = decodedFrameNumbers(received, scratch.file("cells.raw"));
    ASSERT_GT(numbers.size(), 90u); // at least three seconds of it
    constexpr size_t kSettling = 5;
    int gaps = 0;
    std::ostringstream where;
    for (size_t i = kSettling + 1; i < numbers.size(); ++i)
        if (numbers[i] != numbers[i - 1] + 1) {
            ++gaps;
            where << " " << numbers[i - 1] << "->" << numbers[i];
        }
    EXPECT_EQ(gaps, 0) << "frame-number steps:" << where.str();
}

} // namespace
