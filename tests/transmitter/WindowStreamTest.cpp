// Streams of one of our own windows beside the playback stream: each keeps
// its own time stamps, and a launch that fails takes no audio away.
#include "CardWebApi.h"
#include "PlaybackFeed.h"

#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

using kel::test::waitUntil;

namespace {

class WindowStream : public kel::test::CardWebApi {
protected:
    void SetUp() override
    {
        if (!kel::test::TestWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
    }
    static kel::test::TestWindow::Options windowTitled(const std::string& title)
    {
        kel::test::TestWindow::Options options;
        options.title = title;
        return options;
    }
    std::string srtUrl(const kel::test::SrtLiveTransmitListener& listener, const std::string& room)
    {
        return listener.url() + "?streamid=#!::r=" + room + ",m=publish";
    }
};

TEST_F(WindowStream, OwnWindowStreamsAtItsSize)
{
    kel::test::TestWindow window(windowTitled("Mura test window")); // 320 x 240
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("window.ts"));
    ASSERT_TRUE(waitUntil([&] { return is(post("/start", startBody(srtUrl(listener, "w"), "w", false, window.id())), 200); },
                          std::chrono::seconds(5)));
    ASSERT_TRUE(waitUntil([&] { return sizeOf(scratch.file("window.ts")) > 50000; }, std::chrono::seconds(30)));
    EXPECT_TRUE(is(post("/stop"), 200));
    const auto video = kel::test::firstStream(kel::test::ffprobe(scratch.file("window.ts")), "video");
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 320);
    EXPECT_EQ((*video)["height"], 240);
}

// A window stream started while the playback streams must not send the
// playback's stamps back to about 0.
TEST_F(WindowStream, StartingAWindowStreamKeepsThePlaybackStampsGoingForward)
{
    kel::test::TestWindow window(windowTitled("Mura stamps window"));
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("playback.ts"));
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(is(post("/start", startBody(srtUrl(listener, "p"), "p", true, 0)), 200));
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > 50; }));
    ASSERT_TRUE(is(post("/start", startBody("fake://window", "w", false, window.id())), 200));
    const uint64_t at = feed.framesQueued();
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > at + 50; }));
    EXPECT_TRUE(is(post("/stop"), 200));
    feed.stop();

    const auto packets = kel::test::ffprobe(scratch.file("playback.ts"), {"-show_packets", "-select_streams", "v"});
    double last = -1;
    int backwards = 0;
    int count = 0;
    for (const auto& p : packets["packets"]) {
        if (!p.contains("dts_time"))
            continue;
        const double t = std::stod(p["dts_time"].get<std::string>());
        if (t + 0.5 < last)
            ++backwards;
        last = std::max(last, t);
        ++count;
    }
    EXPECT_GT(count, 80);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(last, 3.0); // about four seconds of playback, counted from its own start
}

// A frame-rate change restarts the window stream that carries the audio
// together with the playback stream, each through a whole start; a window
// stream without audio goes on as it was.
TEST_F(WindowStream, RateChangeRestartsTheAudioCarryingWindowStreamToo)
{
    kel::test::ServicePipeReader pipe(host.servicePipe());
    kel::test::TestWindow withAudio(windowTitled("Mura audio restart window"));
    kel::test::TestWindow silent(windowTitled("Mura silent restart window"));
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start(); // 25 fps
    struct Expected {
        int64_t windowId;
        std::string url, room;
        bool audio;
    };
    const Expected streams[] = {{0, "fake://playback", "p", false},
                                {silent.id(), "fake://silent", "s", false},
                                {withAudio.id(), "fake://audio", "a", true}};
    for (const Expected& e : streams)
        ASSERT_TRUE(waitUntil([&] { return is(post("/start", startBody(e.url, e.room, e.audio, e.windowId)), 200); },
                              std::chrono::seconds(5)))
            << e.url;
    ASSERT_TRUE(waitUntil([&] { return pipe.received() == "startstartstart"; }));
    ASSERT_EQ(card->Initialize(0, 43, 0, false), 0); // 29.97
    ASSERT_TRUE(waitUntil([&] { return pipe.received() == "startstartstartstartstart"; }, std::chrono::seconds(30)));
    const uint64_t at = card->GetTopOfFrameCount();
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() > at + 30; }));
    EXPECT_EQ(pipe.received(), "startstartstartstartstart");
    const auto statuses = nlohmann::json::parse(get("/status").body);
    ASSERT_EQ(statuses.size(), 3u) << statuses.dump();
    for (const Expected& e : streams) {
        const auto status = std::find_if(statuses.begin(), statuses.end(),
                                         [&](const nlohmann::json& s) { return s["windowId"] == e.windowId; });
        ASSERT_NE(status, statuses.end()) << e.url;
        EXPECT_EQ((*status)["url"], e.url);
        EXPECT_EQ((*status)["roomId"], e.room);
        EXPECT_EQ((*status)["audioEnabled"], e.audio);
        EXPECT_TRUE((*status)["status"] == "connected" || (*status)["status"] == "warning") << status->dump();
    }
    EXPECT_TRUE(is(post("/stop"), 200));
}

// A window stream with audio whose launch fails leaves the audio with the
// stream that has it.
TEST_F(WindowStream, FailedLaunchTakesNoAudioAway)
{
    kel::test::TestWindow window(windowTitled("Mura audio window"));
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("audio.ts"));
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(is(post("/start", startBody(srtUrl(listener, "a"), "a", true, 0)), 200));
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > 25; }));
    // An SRT address without a stream id cannot be built.
    const auto refused = post("/start", startBody("srt://127.0.0.1:9", "w", true, window.id()));
    EXPECT_TRUE(is(refused, 500)) << refused.body;
    const uint64_t at = feed.framesQueued();
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > at + 75; }));
    EXPECT_TRUE(is(post("/stop"), 200));
    feed.stop();
    const double video = kel::test::streamSeconds(scratch.file("audio.ts"), "video");
    const double audio = kel::test::streamSeconds(scratch.file("audio.ts"), "audio");
    EXPECT_GT(video, 3.0);
    EXPECT_NEAR(audio, video, 1.0);
}

} // namespace
