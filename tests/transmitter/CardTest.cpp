// The card's lifetime, host resources and interface answers on the
// simulated editor host.
#include "CardFixture.h"

#include "MuraTransmitterPlugin/TimerArithmetic.h"

#include "Wait.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <thread>

using kel::test::CardHost;
using kel::test::waitUntil;

namespace {

constexpr GenericVideoFormat format1080p25 = 45;
constexpr GenericVideoFormat format1080p2997 = 43;
constexpr GenericVideoFormat format1080p5994 = 50;

// The host is declared before the card, so it exists when the card is made and outlives it. Every
// test gets a new pair.
class Card : public ::testing::Test {
protected:
    CardHost host;
    std::unique_ptr<CVistrelTransmitterPlugin> card = host.makeCard();
};

TEST_F(Card, RightAfterConstructionNothingTicks)
{
    ASSERT_EQ(card->GetCreateResult(), ACF_OK);
    EXPECT_EQ(card->GetFrameDurationMs(), 0.0);
    EXPECT_EQ(card->GetTopOfFrameCount(), 0u);
    EXPECT_EQ(card->GetUnderrunFrameCount(), 0u);
    // The placeholder is there from the start: a stop finds nothing active.
    EXPECT_EQ(card->Stop_streams().message, "Could not stop streaming as no stream is currently active");
}

// Construction with a null host does not throw; the failure is kept for GetCreateResult(). Waiting
// for a tick on such a card must answer false.
TEST(CardResources, NullHostObjectIsRefused)
{
    CardHost host;
    CVistrelTransmitterPlugin card(&host.errorLog, nullptr);
    EXPECT_EQ(card.GetCreateResult(), HWSDK_E_NULL_ARGUMENT);
    EXPECT_FALSE(card.SyncWithNextTopOfFrame());
}

TEST(CardResources, FailedNotifyParamsMakeTheCreationFail)
{
    CardHost host;
    // The failure has to be arranged before the card exists, because its constructor asks the
    // factory. The factory's own code is expected back unchanged.
    host.host->factory().failClass(HWSDK::CLSID_NotifyParams_TOFCallback, ACF_E_OUTOFMEMORY);
    CVistrelTransmitterPlugin card(&host.errorLog, host.host.get());
    EXPECT_EQ(card.GetCreateResult(), ACF_E_OUTOFMEMORY);
    EXPECT_FALSE(card.SyncWithNextTopOfFrame());
}

TEST(CardResources, FactoryAnsweringNothingIsAPointerFailure)
{
    CardHost host;
    host.host->answerFactory(false);
    CVistrelTransmitterPlugin card(&host.errorLog, host.host.get());
    // Any failure code will do here; only success is ruled out.
    EXPECT_NE(card.GetCreateResult(), ACF_OK);
}

TEST_F(Card, InitializeWithoutAFormatStoresNothing)
{
    EXPECT_EQ(card->Initialize(0, 0, 0, true), 0);
    // Both variables start with values the card should not report, so the checks show that they
    // were written. The null pointer between them must be accepted.
    GenericVideoFormat video = -1;
    bool output = true;
    card->GetCurrentFormat(&video, nullptr, &output);
    EXPECT_EQ(video, kGenericVideoFormatUnknown);
    EXPECT_FALSE(output);
}

TEST_F(Card, InitializeWithASinkAnnouncesTheFormat)
{
    ASSERT_EQ(card->SetNotificationCallback(host.sink.get()), ACF_OK);
    EXPECT_EQ(card->Initialize(0, format1080p25, 0, false), 0);
    const auto notices = host.sink->notices();
    // Only the first two notices and their order are fixed; more may have arrived by the time the
    // list is copied.
    ASSERT_GE(notices.size(), 2u);
    EXPECT_EQ(notices[0].code, 0x3001u);
    EXPECT_EQ(notices[1].code, 0x3004u);
    EXPECT_EQ(notices[0].value, 0u);
    // 1000 ms / 25 frames = 40 ms.
    EXPECT_DOUBLE_EQ(card->GetFrameDurationMs(), 40.0);
}

// A refused capture mode keeps the answer 1 and leaves the card as it was:
// its clock goes on counting frames at the earlier rate.
TEST_F(Card, RefusedCaptureModeKeepsTheEarlierModeAndFormat)
{
    ASSERT_EQ(card->SetNotificationCallback(host.sink.get()), ACF_OK);
    ASSERT_EQ(card->Initialize(0, format1080p25, 0, false), 0);
    EXPECT_EQ(card->Initialize(1, format1080p5994, 1, true), 1);
    GenericVideoFormat video = 0;
    card->GetCurrentFormat(&video, nullptr, nullptr);
    EXPECT_EQ(video, format1080p25);
    // Had the refused 59.94 rate been taken over, this would be about 16.7 ms.
    EXPECT_DOUBLE_EQ(card->GetFrameDurationMs(), 40.0);
    const uint64_t before = card->GetTopOfFrameCount();
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= before + 3; }));
    EXPECT_TRUE(host.sink->waitForCount(0x3000, 3, std::chrono::seconds(10)));
}

TEST_F(Card, SupportedFormatsSkip55And58)
{
    // Indexes 0 to 53 stand for formats 1 to 54, then 54 for 56 and 55 for 57, which makes 56
    // entries. An index past the end answers format 54 instead of failing.
    ASSERT_EQ(card->GetNumOfFormatSupported(), 56u);
    EXPECT_EQ(card->GetSupportedFormat(0), GenericFormat(1, 0));
    EXPECT_EQ(card->GetSupportedFormat(53), GenericFormat(54, 0));
    EXPECT_EQ(card->GetSupportedFormat(54), GenericFormat(56, 0));
    EXPECT_EQ(card->GetSupportedFormat(55), GenericFormat(57, 0));
    EXPECT_EQ(card->GetSupportedFormat(56), GenericFormat(54, 0));
    EXPECT_EQ(card->GetSupportedFormat(1000), GenericFormat(54, 0));
}

// Lengths passed in, each followed by the value expected in the same variable after the call.
struct BufferSizeCase {
    int32_t play;
    int32_t playAfter;
    int32_t record;
    int32_t recordAfter;
};

// GoogleTest finds this by argument type, so it must stay in the struct's namespace. Failures then
// show the lengths instead of raw bytes.
void PrintTo(const BufferSizeCase& c, std::ostream* os)
{
    *os << "play " << c.play << " record " << c.record;
}


class CardAudioBufferSize : public Card, public ::testing::WithParamInterface<BufferSizeCase> {};

TEST_P(CardAudioBufferSize, RoundsToBlocksOf1024Between4And16)
{
    // A copy, since the call overwrites the lengths in place and the parameter itself is const.
    BufferSizeCase c = GetParam();
    EXPECT_TRUE(card->GetAudioBufferSize(&c.play, &c.record));
    EXPECT_EQ(c.play, c.playAfter);
    EXPECT_EQ(c.record, c.recordAfter);
}

// Playback rounds up to whole blocks: 5000 needs 5 blocks, 5120. Fewer than 4 blocks become 4096,
// and 17000 would need 17 but is capped at 16, 16384. Zero stays zero. Negative lengths are not
// refused: -1023 gives the lowest size and -5000 the highest. A record length other than zero
// becomes 1024.
INSTANTIATE_TEST_SUITE_P(Lengths, CardAudioBufferSize,
                         ::testing::Values(BufferSizeCase{0, 0, 0, 0}, BufferSizeCase{1, 4096, 1, 1024},
                                           BufferSizeCase{5000, 5120, 2048, 1024},
                                           BufferSizeCase{6144, 6144, 0, 0},
                                           BufferSizeCase{17000, 16384, -5, 1024},
                                           BufferSizeCase{100000, 16384, 0, 0},
                                           BufferSizeCase{-1023, 4096, 0, 0},
                                           BufferSizeCase{-5000, 16384, 0, 0}));

TEST_F(Card, NullBufferSizePointersAreSkipped)
{
    EXPECT_TRUE(card->GetAudioBufferSize(nullptr, nullptr));
}

TEST_F(Card, AudioSamplePositionCountsAt48kHzFromTheFirstQuery)
{
    // The timer is read before the first position query and after the last, so the span measured
    // encloses the one the card counts.
    double before = 0;
    card->GetTimerMs(&before);
    // Starts at 1 so that the 0 below must have come from the card.
    uint64_t first = 1;
    EXPECT_EQ(card->GetAudioSamplePosition(&first), 0);
    EXPECT_EQ(first, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint64_t later = 0;
    card->GetAudioSamplePosition(&later);
    double after = 0;
    card->GetTimerMs(&after);
    EXPECT_GT(later, 0u);
    // At 48 samples per millisecond, a span of 52 ms allows at most (52 + 1) * 48 = 2544; the
    // extra millisecond covers rounding.
    EXPECT_LE(later, static_cast<uint64_t>((after - before + 1.0) * 48.0));
    EXPECT_EQ(later % 48, 0u); // whole milliseconds of the host timer
    // Stopping forgets the starting point, so the next query begins again at 0.
    card->StopAudio();
    card->GetAudioSamplePosition(&later);
    EXPECT_EQ(later, 0u);
}

TEST_F(Card, LtcOutputCapabilityMarksTheFirstSix)
{
    std::array<int32_t, 8> caps{};
    int32_t first = -1;
    int32_t second = -1;
    ASSERT_TRUE(card->GetLTCOutputCapability(caps.data(), 8, &first, &second));
    EXPECT_EQ(caps, (std::array<int32_t, 8>{1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // Both index outputs are required: leaving out either one makes the call answer false.
    EXPECT_FALSE(card->GetLTCOutputCapability(caps.data(), 8, nullptr, &second));
    EXPECT_FALSE(card->GetLTCOutputCapability(caps.data(), 8, &first, nullptr));
}

// The form with an output copies its first argument there and answers false when the output is
// null. The three-argument form has none to check.
TEST_F(Card, TimecodeSettersAnswerAsTheEditorExpects)
{
    intptr_t out = 0;
    EXPECT_TRUE(card->SetLTCPlaybackMode(static_cast<intptr_t>(77), 1, 2, &out));
    EXPECT_EQ(out, 77);
    EXPECT_FALSE(card->SetLTCPlaybackMode(static_cast<intptr_t>(1), 1, 2, nullptr));
    EXPECT_TRUE(card->SetLTCPlaybackMode(1, 2, 3));
    uint32_t queued = 0;
    EXPECT_TRUE(card->QueueNextLTC(1, 2, 3, 4, 5, 6, 7, 8, 9, &queued));
    EXPECT_EQ(queued, 1u);
    EXPECT_FALSE(card->QueueNextLTC(1, 2, 3, 4, 5, 6, 7, 8, 9, nullptr));
}

TEST_F(Card, LtcNeedsEveryOutput)
{
    uint64_t a = 0, b = 0;
    uint32_t c = 0, d = 0, e = 0, f = 0, g = 0;
    uint16_t h = 0, m = 0, s = 0, fr = 0;
    uint8_t z = 0;
    EXPECT_TRUE(card->GetLTC(&a, &b, &c, &h, &m, &s, &fr, &z, &d, &e, &f, &g));
    // The bound tells wall-clock milliseconds from a count of seconds or of time since start-up,
    // which would be far smaller.
    EXPECT_GT(a, 1700000000000ull); // the wall clock in ms since 1970
    EXPECT_FALSE(card->GetLTC(&a, &b, &c, &h, &m, &s, nullptr, &z, &d, &e, &f, &g));
}

TEST_F(Card, NullSinkIsRefusedAndTheEarlierOneKept)
{
    ASSERT_EQ(card->SetNotificationCallback(host.sink.get()), ACF_OK);
    EXPECT_EQ(card->SetNotificationCallback(nullptr), HWSDK_E_NULL_ARGUMENT);
    ASSERT_EQ(card->Initialize(0, format1080p25, 0, false), 0);
    // Ticks reaching the first sink after the refused call show that it is still registered.
    EXPECT_TRUE(host.sink->waitForCount(0x3000, 2, std::chrono::seconds(10)));
}

TEST_F(Card, CaptureIsNotOffered)
{
    EXPECT_FALSE(card->QueBufferForVideoCapture(nullptr));
    EXPECT_FALSE(card->QueBufferForVideoPlayback(nullptr));
}

// Without a format no tick ever comes: the wait still ends.
TEST_F(Card, SyncWithoutAFormatEnds)
{
    EXPECT_FALSE(card->SyncWithNextTopOfFrame());
}

TEST_F(Card, SyncSeesTheNextTick)
{
    ASSERT_EQ(card->Initialize(0, format1080p2997, 0, false), 0);
    uint64_t us = 0;
    // A single wait may end without a tick, so it is repeated until one is seen.
    EXPECT_TRUE(waitUntil([&] { return card->WaitForNextTopOfFrame(&us); }));
    EXPECT_GT(us, 0u);
    double toNext = -1;
    EXPECT_TRUE(card->GetEstimatedTimeToNextTOF(&toNext));
    // One frame at 29.97 per second lasts about 33.4 ms, so the estimate may be at most about 34.4
    // ms.
    EXPECT_LE(toNext, 1000.0 / 29.97 + 1.0);
    EXPECT_FALSE(card->GetEstimatedTimeToNextTOF(nullptr));
}

// The device may be acquired again and again in one process: GStreamer is
// started once and never shut down.
TEST(CardLifetime, ReacquiringTheCardKeepsGStreamerUsable)
{
    for (int round = 0; round < 3; ++round) {
        CardHost host;
        auto card = host.makeCard();
        ASSERT_EQ(card->GetCreateResult(), ACF_OK);
        ASSERT_EQ(card->Initialize(0, format1080p5994, 0, false), 0);
        // Waiting for two ticks makes sure the clock is really running when the card is destroyed.
        ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= 2; }));
        // Destroyed explicitly, so that the check after it sees the state the card leaves behind.
        card.reset();
        EXPECT_TRUE(gst_is_initialized());
    }
}

} // namespace

namespace {

// 16 channels is the highest count accepted; 17 and -1 answer 1. The last call shows that a
// refusal does not block a later valid count.
TEST(CardAudio, ChannelCountsBeyondTheBlockAreRefused)
{
    CardHost host;
    auto card = host.makeCard();
    EXPECT_EQ(card->InitializeAudio(0, 2), 0);
    EXPECT_EQ(card->InitializeAudio(0, 17), 1);
    EXPECT_EQ(card->InitializeAudio(0, -1), 1);
    EXPECT_EQ(card->InitializeAudio(0, 16), 0);
}

} // namespace
