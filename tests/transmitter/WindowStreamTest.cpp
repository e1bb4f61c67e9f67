// Streams of one of our own windows beside the playback stream: each keeps
// its own time stamps, and a launch that fails takes no audio away. Window
// streams started one after another, or after one that failed, never stop
// the clock.
#include "CardWebApi.h"
#include "PlaybackFeed.h"

#include "FfProbe.h"
#include "FreePort.h"
#include "OtherProcessWindow.h"
#include "Receivers.h"
#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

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

// Each window's capture opens its own X connection while the others take
// pictures: with a capture element that grabbed the server, the 15th or
// 16th start of this kind stopped the card for good.
TEST_F(WindowStream, TwentyWindowStreamsStartOneAfterAnotherAndStopWhileTheClockTicks)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    std::vector<std::unique_ptr<kel::test::OtherProcessWindow>> windows;
    std::vector<std::unique_ptr<kel::test::SrtLiveTransmitListener>> listeners;
    for (int i = 0; i < 20; ++i) {
        windows.push_back(std::make_unique<kel::test::OtherProcessWindow>("Mura window " + std::to_string(i), 160, 120));
        ASSERT_NE(windows.back()->id(), 0) << i;
        listeners.push_back(std::make_unique<kel::test::SrtLiveTransmitListener>(
            kel::test::freeUdpPort(), scratch.file("window-" + std::to_string(i) + ".ts")));
    }
    for (int i = 0; i < 20; ++i) {
        const auto reply = post("/start", startBody(srtUrl(*listeners[i], "w" + std::to_string(i)),
                                                    "w" + std::to_string(i), false, windows[i]->id()));
        ASSERT_TRUE(is(reply, 200)) << i << ": " << reply.statusLine << reply.body;
        const uint64_t ticks = card->GetTopOfFrameCount();
        ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() > ticks + 2; })) << "no tick after start " << i;
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(waitUntil([&] { return sizeOf(scratch.file("window-" + std::to_string(i) + ".ts")) > 0; })) << i;
    EXPECT_TRUE(is(post("/stop"), 200));
    const uint64_t ticks = card->GetTopOfFrameCount();
    EXPECT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() > ticks + 2; }));
    feed.stop();
}

// A window stream that failed before its first picture must hold up no
// later start: the next window start costs the clock no more frames than a
// window start before the failure did.
TEST_F(WindowStream, AWindowStreamThatFailedHoldsUpNoLaterStart)
{
    kel::test::TestWindow first(windowTitled("Mura first window"));
    kel::test::TestWindow failing(windowTitled("Mura failing window"));
    kel::test::TestWindow next(windowTitled("Mura next window"));
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    // The frames the clock fell behind from a start until 25 ticks after it.
    const auto underrunsOfStart = [&](int64_t windowId, const std::string& room) {
        const uint32_t before = card->GetUnderrunFrameCount();
        EXPECT_TRUE(is(post("/start", startBody("fake://" + room, room, false, windowId)), 200)) << room;
        const uint64_t ticks = card->GetTopOfFrameCount();
        EXPECT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= ticks + 25; }));
        return card->GetUnderrunFrameCount() - before;
    };
    const uint32_t before = underrunsOfStart(first.id(), "first");

    // Nobody listens on that port: the stream starts and fails at once.
    const std::string refused = "rtmp://127.0.0.1:" + std::to_string(kel::test::freeTcpPort()) + "/live/w";
    ASSERT_TRUE(is(post("/start", startBody(refused, "f", false, failing.id())), 200));
    ASSERT_TRUE(waitUntil([&] {
        const auto statuses = nlohmann::json::parse(get("/status").body);
        for (const auto& status : statuses)
            if (status["windowId"] == failing.id())
                return status["status"] == "error";
        return false;
    }));
    // Waiting for a start gate held by the failed stream (2 s) would cost
    // 50 frames; a few are the machine's noise.
    EXPECT_LE(underrunsOfStart(next.id(), "next"), before + 10);
    EXPECT_TRUE(is(post("/stop"), 200));
    feed.stop();
}

} // namespace
