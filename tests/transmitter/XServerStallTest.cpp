// An X server that stops answering for a while (here: SIGSTOP) while a
// window stream is started and the statuses are read, or while a frame-rate
// change restarts a window stream: the web operations wait for it, the
// top-of-frame clock does not. Runs in processes of their own whose display
// is a private server.
#include "CardWebApi.h"
#include "PlaybackFeed.h"

#include "ChildTest.h"
#include "PrivateXServer.h"
#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <thread>

using kel::test::waitUntil;

namespace {

TEST(XServerStall, AStalledServerCostsTheClockNoFrames)
{
    kel::test::PrivateXServer server;
    EXPECT_TRUE(kel::test::passesInChildProcess("XServerStallCard.DISABLED_StartAndStatuses", server.childEnvironment()));
}

TEST(XServerStall, ARateChangeRestartsAWindowStreamWithoutTheServer)
{
    kel::test::PrivateXServer server;
    EXPECT_TRUE(kel::test::passesInChildProcess("XServerStallCard.DISABLED_RateChange", server.childEnvironment()));
}

// The card of a process whose display is the parent's private server,
// played into at 25 fps.
class XServerStallCard : public kel::test::CardWebApi {
protected:
    void SetUp() override
    {
        ASSERT_NE(server, 0);
        feed.start();
    }
    void TearDown() override
    {
        ::kill(server, SIGCONT);
        feed.stop();
    }
    static std::unique_ptr<kel::test::TestWindow> openWindow(const std::string& title)
    {
        kel::test::TestWindow::Options options;
        options.title = title;
        return std::make_unique<kel::test::TestWindow>(options);
    }

    const pid_t server = kel::test::PrivateXServer::serverOfParent();
    kel::test::ServicePipeReader pipe{host.servicePipe()};
    kel::test::PlaybackFeed feed{*card, 320, 180};
};

TEST_F(XServerStallCard, DISABLED_StartAndStatuses)
{
    const auto calm = openWindow("Mura calm window");
    const auto stalled = openWindow("Mura stalled window");

    // The frames the clock fell behind over 100 ticks from a window start
    // and a statuses request, with the server stopped for 2 s or not.
    const auto underrunsOf = [&](int64_t windowId, bool stall) {
        const uint32_t before = card->GetUnderrunFrameCount();
        const uint64_t ticks = card->GetTopOfFrameCount();
        if (stall)
            ::kill(server, SIGSTOP);
        websrv_test::HttpReply started, statuses;
        std::thread requests([&] {
            started = post("/start", startBody("fake://window", "w" + std::to_string(windowId), false, windowId));
            statuses = get("/status");
        });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (stall)
            ::kill(server, SIGCONT);
        requests.join();
        EXPECT_TRUE(is(started, 200)) << started.statusLine << started.body;
        EXPECT_TRUE(is(statuses, 200)) << statuses.statusLine;
        EXPECT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= ticks + 100; }));
        return card->GetUnderrunFrameCount() - before;
    };
    // The stall spans 50 frames: a clock that waited for the server would
    // lose about as many. A few more or less are the machine's noise.
    const uint32_t withoutStall = underrunsOf(calm->id(), false);
    EXPECT_LE(underrunsOf(stalled->id(), true), withoutStall + 10);
    EXPECT_TRUE(is(post("/stop"), 200));
}

// The window stream carries the audio, so the rate change restarts it on
// the clock thread.
TEST_F(XServerStallCard, DISABLED_RateChange)
{
    const auto window = openWindow("Mura restarted window");
    ASSERT_TRUE(is(post("/start", startBody("fake://window", "w", true, window->id())), 200));
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() > 25; }));

    ::kill(server, SIGSTOP);
    ASSERT_EQ(card->Initialize(0, 43, 0, false), 0); // 29.97
    const uint64_t ticks = card->GetTopOfFrameCount();
    EXPECT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= ticks + 50; }, std::chrono::seconds(10)));
    // The restart went through the start operation.
    EXPECT_TRUE(waitUntil([&] { return pipe.received() == "startstart"; })) << pipe.received();
    ::kill(server, SIGCONT);
    const auto statuses = nlohmann::json::parse(get("/status").body);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0]["roomId"], "w");
    EXPECT_NE(statuses[0]["status"], "not-started");
    EXPECT_TRUE(is(post("/stop"), 200));
}

} // namespace
