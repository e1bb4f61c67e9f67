// The top-of-frame clock on the host timer: ticks, their notices and
// parameters, underruns, rate changes and the playback queue.
#include "CardFixture.h"

#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

using kel::test::CardHost;
using kel::test::QueuedFrame;
using kel::test::waitUntil;

namespace {

// Forwards to the recording sink and, once asked, holds the clock thread in
// one notice for a while: a stalled tick.
class StallingSink final : public simhost::SimObject<HWSDK::INotifyCallback> {
public:
    explicit StallingSink(HWSDK::INotifyCallback* recorder) : recorder(recorder) {}
    ACFRESULT Notify(uint32_t code, uint64_t value, IACFUnknown* object) override
    {
        if (code == 0x3000) {
            const int ms = stallMs.exchange(0);
            if (ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return recorder->Notify(code, value, object);
    }
    std::atomic<int> stallMs{0};

private:
    ~StallingSink() override = default;
    void* queryView(const acfIID&) override { return nullptr; }
    HWSDK::INotifyCallback* recorder;
};

struct RateCase {
    GenericVideoFormat format;
    double rate;
    int32_t samplesPerTick;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.rate << " fps";
}

class ClockRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(ClockRates, TicksSignalAndNotifyWithTheTickParameters)
{
    const RateCase c = GetParam();
    CardHost host;
    auto card = host.makeCard();
    ASSERT_EQ(card->SetNotificationCallback(host.sink.get()), ACF_OK);
    ASSERT_EQ(card->Initialize(0, c.format, 0, false), 0);
    EXPECT_NEAR(card->GetFrameDurationMs(), 1000.0 / c.rate, 1e-9);
    // Three frame durations may pass without a tick on a loaded machine.
    ASSERT_TRUE(waitUntil([&] { return card->SyncWithNextTopOfFrame(); }));
    ASSERT_TRUE(host.sink->waitForCount(0x3000, 12, std::chrono::seconds(20)));
    const auto notices = host.sink->notices();
    uint64_t expectedCount = 0;
    uint64_t lastTime = 0;
    for (const auto& n : notices) {
        if (n.code != 0x3000)
            continue;
        ASSERT_TRUE(n.hasParams);
        // The count before this tick's increment, one tick after the other.
        EXPECT_EQ(n.tofCount, expectedCount++);
        EXPECT_GE(n.tofTime, lastTime);
        lastTime = n.tofTime;
        EXPECT_EQ(n.value1, 0); // not playing
        EXPECT_EQ(n.value2, 0);
    }
    // A tick is counted just after its notice went out.
    EXPECT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= 12u; }));
    uint64_t frequency = 0;
    ASSERT_TRUE(card->GetTimerFrequency(&frequency));
    EXPECT_GT(frequency, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, ClockRates,
                         ::testing::Values(RateCase{45, 25.0, 3840}, RateCase{43, 29.97, 3203},
                                           RateCase{50, 59.94, 1601}),
                         [](const ::testing::TestParamInfo<RateCase>& p) {
                             return "fps" + std::to_string(static_cast<int>(p.param.rate * 100));
                         });

TEST(Clock, StalledTickCountsTheFramesItFellBehind)
{
    CardHost host;
    auto card = host.makeCard();
    auto stalling = simhost::make<StallingSink>(host.sink.get());
    ASSERT_EQ(card->SetNotificationCallback(stalling.get()), ACF_OK);
    ASSERT_EQ(card->Initialize(0, 45, 0, false), 0); // 25 fps
    ASSERT_TRUE(host.sink->waitForCount(0x3000, 5, std::chrono::seconds(10)));
    const uint32_t before = card->GetUnderrunFrameCount();
    const uint64_t ticks = card->GetTopOfFrameCount();
    stalling->stallMs = 130; // three frames and a bit at 25 fps
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= ticks + 10; }));
    const uint32_t after = card->GetUnderrunFrameCount();
    // Three frames and a bit behind: 3, or 4 when the stalled tick began late.
    EXPECT_GE(after - before, 3u);
    EXPECT_LE(after - before, 4u);
    // Catching up subtracts nothing; StopPlayback starts the count again.
    EXPECT_GE(card->GetUnderrunFrameCount(), after);
    card->StopPlayback();
    EXPECT_LT(card->GetUnderrunFrameCount(), after);
}

// A card ticking at 25 fps with a sink, past the first tick with the format
// (which sets the cool-down length and restarts the playback stream).
class TickingCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(card->SetNotificationCallback(host.sink.get()), ACF_OK);
        ASSERT_EQ(card->Initialize(0, 45, 0, false), 0);
        ASSERT_TRUE(host.sink->waitForCount(0x3000, 3, std::chrono::seconds(10)));
    }
    CardHost host;
    std::unique_ptr<CVistrelTransmitterPlugin> card = host.makeCard();
};

TEST_F(TickingCard, RateChangeRestartsTheClockAndKeepsTicking)
{
    ASSERT_EQ(card->Initialize(0, 50, 0, false), 0); // 59.94
    const uint64_t at = card->GetTopOfFrameCount();
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= at + 10; }));
    EXPECT_TRUE(waitUntil([&] { return card->SyncWithNextTopOfFrame(); }));
}

// The cool-down after an accepted stop lasts its 50 frames at 25 fps (two
// seconds): a stop 1.2 s later is refused, one 3 s later accepted.
TEST_F(TickingCard, StopCoolDownLastsItsFramesAtTheRealRate)
{
    const auto timerMs = [&] {
        double ms = 0;
        card->GetTimerMs(&ms);
        return ms;
    };
    // A refused window counts as a running stream, without any pipeline.
    KelStreamInformationWithId refused;
    refused.roomId = "w";
    refused.url = "fake://w";
    refused.windowId = 0x5a5a;
    ASSERT_EQ(card->Start_Stream(refused).code, 404);
    ASSERT_EQ(card->Stop_streams().code, 200);
    const double stoppedMs = timerMs();
    ASSERT_EQ(card->Start_Stream(refused).code, 404); // starts are not cooled down
    const auto stopAt = [&](double afterMs) {
        EXPECT_TRUE(waitUntil([&] { return timerMs() >= stoppedMs + afterMs; }, std::chrono::seconds(10),
                              std::chrono::milliseconds(5)));
        return card->Stop_streams();
    };
    EXPECT_EQ(stopAt(1200).message, "Could not process Stop request, webserver on cooldown");
    const Error later = stopAt(3000);
    EXPECT_EQ(later.code, 200) << later.message;
}

TEST(Clock, WithoutASinkFramesAreStillCounted)
{
    CardHost host;
    auto card = host.makeCard();
    ASSERT_EQ(card->Initialize(0, 50, 0, false), 0);
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= 5; }));
    EXPECT_EQ(host.sink->count(0x3000), 0u);
}

TEST(Clock, CloseCardEndsTheThreadAndSyncAnswersFalse)
{
    CardHost host;
    auto card = host.makeCard();
    ASSERT_EQ(card->Initialize(0, 45, 0, false), 0);
    ASSERT_TRUE(waitUntil([&] { return card->SyncWithNextTopOfFrame(); }));
    EXPECT_TRUE(card->CloseCard());
    const uint64_t count = card->GetTopOfFrameCount();
    EXPECT_FALSE(card->SyncWithNextTopOfFrame());
    EXPECT_EQ(card->GetTopOfFrameCount(), count);
    EXPECT_TRUE(card->OpenCard());
    EXPECT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() > count; }));
}

// The playback queue as the ticks take from it.
class PlaybackQueue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(card->SetNotificationCallback(host.sink.get()), ACF_OK); }
    CardHost host;
    std::unique_ptr<CVistrelTransmitterPlugin> card = host.makeCard();
};

TEST_F(PlaybackQueue, PlayingTicksTakeTheFramesInOrderAndGiveThemBack)
{
    QueuedFrame a(48, 2, 1), b(48, 2, 2), c(48, 2, 3);
    for (QueuedFrame* f : {&a, &b, &c})
        ASSERT_TRUE(card->QueBufferForVideoPlayback(f->wrapper));
    EXPECT_EQ(card->StartPlayback(0, false), 0);
    ASSERT_EQ(card->Initialize(0, 45, 0, false), 0);
    EXPECT_TRUE(a.buffer->waitReturned(std::chrono::seconds(10)));
    EXPECT_TRUE(b.buffer->waitReturned(std::chrono::seconds(10)));
    EXPECT_TRUE(c.buffer->waitReturned(std::chrono::seconds(10)));
    ASSERT_TRUE(host.sink->waitForCount(0x3000, 3, std::chrono::seconds(10)));
    for (const auto& n : host.sink->notices())
        if (n.code == 0x3000) {
            EXPECT_EQ(n.value1, 1);
            EXPECT_EQ(n.value2, 1);
        }
    uint32_t left = 99;
    EXPECT_EQ(card->GetBufferFromVideoPlaybackQueue(&left), nullptr);
    EXPECT_EQ(left, 0u);
}

TEST_F(PlaybackQueue, NotPlayingLeavesTheQueueAlone)
{
    QueuedFrame a(48, 2, 1);
    ASSERT_TRUE(card->QueBufferForVideoPlayback(a.wrapper));
    ASSERT_EQ(card->Initialize(0, 45, 0, false), 0);
    ASSERT_TRUE(host.sink->waitForCount(0x3000, 3, std::chrono::seconds(10)));
    EXPECT_FALSE(a.buffer->returned());
    for (const auto& n : host.sink->notices())
        if (n.code == 0x3000) {
            EXPECT_EQ(n.value1, 0);
        }
    card->ResetPlaybackVideoQueue();
    EXPECT_TRUE(a.buffer->returned());
    uint32_t left = 99;
    EXPECT_EQ(card->GetBufferFromVideoPlaybackQueue(&left), nullptr);
}

TEST_F(PlaybackQueue, CleanGivesEveryBufferBack)
{
    QueuedFrame a(48, 2, 1), b(48, 2, 2);
    card->CleanPlaybackVideoQueue(); // empty: returns at once
    ASSERT_TRUE(card->QueBufferForVideoPlayback(a.wrapper));
    ASSERT_TRUE(card->QueBufferForVideoPlayback(b.wrapper));
    card->CleanPlaybackVideoQueue();
    EXPECT_TRUE(a.buffer->returned());
    EXPECT_TRUE(b.buffer->returned());
}

} // namespace

namespace {

TEST(CardLifetimeQueue, DestroyingTheCardGivesQueuedFramesBack)
{
    CardHost host;
    auto card = host.makeCard();
    QueuedFrame a(48, 2, 1), b(48, 2, 2);
    ASSERT_TRUE(card->QueBufferForVideoPlayback(a.wrapper));
    ASSERT_TRUE(card->QueBufferForVideoPlayback(b.wrapper));
    card.reset();
    EXPECT_TRUE(a.buffer->returned());
    EXPECT_TRUE(b.buffer->returned());
}

} // namespace

namespace {

// Shutdown on its own (the interface offers it) while the clock ticks: the
// clock ends before the timer, event and queue lock it uses are released,
// and what was queued goes back to the editor.
TEST(CardLifetimeQueue, ShutdownWhileTheClockTicksEndsTheClockFirst)
{
    CardHost host;
    auto card = host.makeCard();
    ASSERT_EQ(card->SetNotificationCallback(host.sink.get()), ACF_OK);
    ASSERT_EQ(card->Initialize(0, 50, 0, false), 0); // 59.94 fps
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= 3; }));
    QueuedFrame queued(48, 2, 1); // not playing: it stays queued
    ASSERT_TRUE(card->QueBufferForVideoPlayback(queued.wrapper));
    card->Shutdown();
    EXPECT_TRUE(queued.buffer->returned());
    const uint64_t count = card->GetTopOfFrameCount();
    EXPECT_FALSE(card->SyncWithNextTopOfFrame());
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // six ticks, had the clock gone on
    EXPECT_EQ(card->GetTopOfFrameCount(), count);
    card.reset(); // its own Shutdown finds nothing left to release
}

} // namespace
