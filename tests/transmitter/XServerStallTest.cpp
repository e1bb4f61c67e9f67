// An X server that stops answering for a while (here: SIGSTOP) while a
// window stream is started and the statuses are read: the web operations
// wait for it, the top-of-frame clock does not. Runs in a process of its own
// whose display is a private server.
#include "CardWebApi.h"
#include "PlaybackFeed.h"

#include "ChildTest.h"
#include "PrivateXServer.h"
#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <thread>

using kel::test::waitUntil;

namespace {

TEST(XServerStall, AStalledServerCostsTheClockNoFrames)
{
    kel::test::PrivateXServer server;
    EXPECT_TRUE(kel::test::passesInChildProcess("XServerStallCard.DISABLED_InAProcessOfThatServer", server.childEnvironment()));
}

class XServerStallCard : public kel::test::CardWebApi {};

TEST_F(XServerStallCard, DISABLED_InAProcessOfThatServer)
{
    const pid_t server = kel::test::PrivateXServer::serverOfParent();
    ASSERT_NE(server, 0);
    kel::test::TestWindow::Options options;
    options.title = "Mura calm window";
    kel::test::TestWindow calm(options);
    options.title = "Mura stalled window";
    kel::test::TestWindow stalled(options);
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();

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
    const uint32_t withoutStall = underrunsOf(calm.id(), false);
    EXPECT_LE(underrunsOf(stalled.id(), true), withoutStall + 2);
    EXPECT_TRUE(is(post("/stop"), 200));
    feed.stop();
}

} // namespace
