// The per-second health watch on real streams: drift, frame-rate underrun
// and a healthy stream's "good".
#include "LiveSession.h"

#include "FreePort.h"
#include "Receivers.h"
#include "ScratchDir.h"
#include "Wait.h"

#include <gtest/gtest.h>

using namespace zolv::kel;
using kel::test::waitUntil;

namespace {

class Alerts : public ::testing::Test {
protected:
    push::cPushOptions options()
    {
        push::cPushOptions o;
        o.url = listener.url() + "?streamid=#!::r=alerts,m=publish";
        o.width = 640;
        o.height = 360;
        o.seconds = 30; // fed until the test has seen enough
        return o;
    }

    kel::test::ScratchDir dir;
    kel::test::SrtLiveTransmitListener listener{kel::test::freeUdpPort(), dir.file("out.ts")};
};

TEST_F(Alerts, HealthyStreamIsGood)
{
    kel::test::LiveSession live(options());
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(waitUntil([&] { return live.pipeline().getStreamingConditionName() == "good"; },
                          std::chrono::seconds(15)))
        << live.alerts();
    EXPECT_EQ(live.pipeline().getAvDriftAlert(), "no");
    EXPECT_EQ(live.pipeline().getFramerateUnderrunAlert(), "no");
    EXPECT_EQ(live.pipeline().getNetworkTooSlowAlert(), "no");
    int64_t kbps = 0;
    EXPECT_TRUE(live.pipeline().getOutputBitrateKbps(kbps));
    EXPECT_GT(kbps, 0);
}

// Towards a muxer the early audio waits in the queues in front of it, whose
// levels the position queries take off, so the discarding output shows the
// stamped drift as it is.
TEST_F(Alerts, AudioStampedAheadRaisesTheDriftAlert)
{
    auto o = options();
    o.url = "fake://";
    o.audioAheadNs = 300000000;
    kel::test::LiveSession live(o);
    ASSERT_TRUE(live.start());
    ASSERT_TRUE(waitUntil([&] { return live.pipeline().getAvDriftAlert() == "yes"; }, std::chrono::seconds(15)))
        << live.alerts();
    EXPECT_EQ(live.pipeline().getStreamingConditionName(), "bad");
    EXPECT_EQ(live.pipeline().getAvDriftTime().substr(0, 1), "+"); // audio ahead
    EXPECT_TRUE(live.pipeline().isAudioVideoDrifting());
}

TEST_F(Alerts, SlowFeedRaisesTheFramerateUnderrun)
{
    // 20 frames a second, each stamped as the next frame of a 30/1 stream.
    auto o = options();
    o.pushFps = 20;
    kel::test::LiveSession live(o);
    ASSERT_TRUE(live.start());
    // Steady state: the underrun holds over several consecutive checks.
    int inARow = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            inARow = live.pipeline().getFramerateUnderrunAlert() == "yes" ? inARow + 1 : 0;
            return inARow >= 3;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(1000)))
        << live.alerts();
    EXPECT_EQ(live.pipeline().getStreamingConditionName(), "bad");
    EXPECT_EQ(live.pipeline().getAvDriftAlert(), "no");
}

} // namespace
