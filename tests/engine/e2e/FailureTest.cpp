// Streams whose server is missing or goes away mid-stream.
#include "LiveSession.h"

#include "FreePort.h"
#include "Receivers.h"
#include "ScratchDir.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

using namespace zolv::kel;
using kel::test::waitUntil;

namespace {

push::cPushOptions smallStream(const std::string& url)
{
    push::cPushOptions o;
    o.url = url;
    o.width = 640;
    o.height = 360;
    o.seconds = 40; // fed until the test is done
    return o;
}

// stop must not hang on a dead peer: it runs on its own thread with a
// generous deadline.
bool stopsPromptly(kel::test::LiveSession& live)
{
    live.stopFeeding();
    auto stopped = std::async(std::launch::async, [&] { return live.pipeline().stop(); });
    return stopped.wait_for(std::chrono::seconds(15)) == std::future_status::ready && stopped.get();
}

struct NoServerCase {
    const char* name;
    bool srt;
    int32_t code;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const NoServerCase& c, std::ostream* os)
{
    *os << (c.srt ? "srt" : "rtmp") << " without a server";
}

class NoServer : public ::testing::TestWithParam<NoServerCase> {};

TEST_P(NoServer, EndsInErrorWithTheCodeOfItsMessage)
{
    const NoServerCase c = GetParam();
    const std::string url = c.srt ? "srt://127.0.0.1:" + std::to_string(kel::test::freeUdpPort()) +
                                        "?streamid=#!::r=nobody,m=publish"
                                  : "rtmp://127.0.0.1:" + std::to_string(kel::test::freeTcpPort()) + "/live/x";
    kel::test::LiveSession live(smallStream(url));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(waitUntil([&] { return live.pipeline().getStatusName() == "Error"; }, std::chrono::seconds(20)))
        << live.alerts();
    EXPECT_EQ(live.pipeline().getStreamingConditionName(), "error");
    EXPECT_EQ(live.pipeline().getStatusCode(), c.code);
    EXPECT_FALSE(live.pipeline().isRunning());
    EXPECT_TRUE(stopsPromptly(live));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, NoServer,
    ::testing::Values(
        // srtsink gives up after its connect timeout: "Failed to connect: Could not connect".
        NoServerCase{"srt", true, 102},
        // rtmp2sink words a refused connection "Connection refused: Could not connect to ...",
        // which no entry of the table matches: the code stays 0.
        NoServerCase{"rtmp", false, 0}),
    [](const ::testing::TestParamInfo<NoServerCase>& param) { return std::string(param.param.name); });

// The inodes of the UDP sockets this process holds open.
std::set<std::string> ownUdpSockets()
{
    std::set<std::string> udp;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            udp.insert(field); // the tenth column is the inode
        }
    }
    std::set<std::string> own;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) {
            const std::string inode = target.substr(8, target.size() - 9);
            if (udp.count(inode) != 0)
                own.insert(inode);
        }
    }
    return own;
}

class UnreadableSrtServer : public ::testing::TestWithParam<std::string> {};

// srtsink falls back to listening on 0.0.0.0:7001 for a uri it cannot read,
// which would hand the stream to whoever connects.
TEST_P(UnreadableSrtServer, OpensNoSocketAndFailsLikeAnAddressWithoutStreamId)
{
    const std::set<std::string> before = ownUdpSockets();
    kel::test::LiveSession reference(smallStream("srt://127.0.0.1:9000"));
    EXPECT_FALSE(reference.start());
    kel::test::LiveSession live(smallStream(GetParam()));
    EXPECT_FALSE(live.start());
    EXPECT_EQ(live.pipeline().getStatusCode(), reference.pipeline().getStatusCode());
    EXPECT_EQ(live.pipeline().getStatusName(), reference.pipeline().getStatusName());
    EXPECT_EQ(live.pipeline().getStreamingConditionName(), reference.pipeline().getStreamingConditionName());
    EXPECT_FALSE(live.pipeline().isRunning());
    // srtsink binds while it starts, on a thread of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ownUdpSockets(), before);
}

INSTANTIATE_TEST_SUITE_P(Addresses, UnreadableSrtServer,
    ::testing::Values("srt://127.0.0.1:abc?streamid=x", "srt://127.0.0.1:-1?streamid=x", "srt://[::1?streamid=x",
        "srt://?streamid=x", "srt://h:1:2?streamid=x", "SRT://127.0.0.1:abc?streamid=x"));

TEST(ReceiverKilled, SrtSinkKeepsRunningAndTheConditionTurnsBad)
{
    kel::test::ScratchDir dir;
    auto listener = std::make_unique<kel::test::FfmpegSrtListener>(kel::test::freeUdpPort(), dir.file("out.ts"),
                                                                   dir.file("ffmpeg.log"));
    kel::test::LiveSession live(smallStream(listener->url() + "?streamid=#!::r=gone,m=publish"));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(waitUntil([&] { return live.pipeline().getStreamingConditionName() == "good"; },
                          std::chrono::seconds(15)))
        << live.alerts();
    listener->process().kill();
    // srtsink notices the dead peer after its idle timeout, posts only a
    // warning and tries to reconnect by itself: no error reaches the bus.
    // Its queues back up meanwhile, which the queue alerts report.
    ASSERT_TRUE(waitUntil([&] { return live.pipeline().getStreamingConditionName() == "bad"; },
                          std::chrono::seconds(25)))
        << live.alerts();
    // Nothing leaves the sink any more, yet the pipeline still runs.
    EXPECT_TRUE(waitUntil(
        [&] {
            int64_t kbps = -1;
            live.pipeline().getOutputBitrateKbps(kbps);
            return kbps == 0;
        },
        std::chrono::seconds(20)));
    std::cout << "after the receiver was killed: " << live.alerts() << "\n";
    EXPECT_EQ(live.pipeline().getStatusName(), "Running") << live.alerts();
    EXPECT_EQ(live.pipeline().getStatusCode(), 0);
    EXPECT_TRUE(stopsPromptly(live));
}

TEST(ReceiverKilled, RtmpSinkEndsInError)
{
    kel::test::ScratchDir dir;
    auto server = std::make_unique<kel::test::FfmpegRtmpServer>(kel::test::freeTcpPort(), dir.file("out.flv"),
                                                                dir.file("ffmpeg.log"));
    kel::test::LiveSession live(smallStream(server->url()));
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(waitUntil([&] { return live.pipeline().getStreamingConditionName() == "good"; },
                          std::chrono::seconds(15)))
        << live.alerts();
    server->process().kill();
    ASSERT_TRUE(waitUntil([&] { return live.pipeline().getStatusName() == "Error"; }, std::chrono::seconds(20)))
        << live.alerts();
    EXPECT_EQ(live.pipeline().getStreamingConditionName(), "error");
    EXPECT_TRUE(stopsPromptly(live));
}

} // namespace

namespace {

// The pipeline's own state change must reach the getters: a stopped stream
// that still answered "Running" would show a live stream to the user.
TEST(Stopped, StreamAnswersNotStartedWithoutABitRate)
{
    kel::test::ScratchDir dir;
    kel::test::FfmpegSrtListener listener(kel::test::freeUdpPort(), dir.file("out.ts"), dir.file("ffmpeg.log"));
    kel::test::LiveSession live(smallStream(listener.url() + "?streamid=#!::r=stopped,m=publish"));
    ASSERT_TRUE(live.start());
    int64_t kbps = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            return live.pipeline().getStreamingConditionName() == "good" &&
                   live.pipeline().getOutputBitrateKbps(kbps);
        },
        std::chrono::seconds(15)))
        << live.alerts();
    live.stopFeeding();
    ASSERT_TRUE(live.pipeline().stop());
    EXPECT_EQ(live.pipeline().getStatusName(), "Not started");
    EXPECT_EQ(live.pipeline().getStreamingConditionName(), "not-started");
    EXPECT_FALSE(live.pipeline().getOutputBitrateKbps(kbps));
    EXPECT_EQ(kbps, -1);
}

} // namespace
