// Capability answers, sharing and timecode of the device control.

#include "DeviceFixture.h"

#include "Wait.h"

#include <functional>
#include <vector>

using device_test::DeviceFixture;

namespace {

// A pattern that differs from the answers the tables expect (0, 1 and 8), so a call that writes 0
// can be told from a call that writes nothing.
constexpr int32_t kUntouched = 0x5A5A5A5A;

class CapabilitiesTest : public DeviceFixture
{
protected:
    // Each call asks the control again. The returned pointer holds a reference of its own and
    // gives it back when it goes out of scope, which the reference count test below depends on.
    ACFPtr<HWSDK::IHw_Capabilities> capabilities()
    {
        ACFPtr<HWSDK::IHw_Capabilities> found;
        EXPECT_EQ(control->GetHardwareCapabilities(found.put()), ACF_OK);
        return found;
    }

    // Asks the card afresh on each call and keeps just the status text of each entry. With no
    // entries the result is empty and a loop over it checks nothing, so a caller has to rule that
    // out first.
    std::vector<std::string> statusTexts()
    {
        std::vector<KelStatus> statuses;
        card->kel_statuses_cb(statuses);
        std::vector<std::string> texts;
        for (const auto& status : statuses)
            texts.push_back(status.status);
        return texts;
    }
};

TEST_F(CapabilitiesTest, BoolCapabilityTable)
{
    // Result and written value are separate columns because a written 0 has two meanings: type 3
    // returns 1 and writes 0, an answered "false", while type 7 returns 0 and writes 0, no answer.
    struct Case {
        int32_t type;
        int32_t result;
        int32_t written;
    };
    const Case cases[] = {
        {2, 1, 1},  {9, 1, 1},  {11, 1, 1},                                     // answered true
        {1, 1, 0},  {3, 1, 0},  {4, 1, 0},  {5, 1, 0},  {6, 1, 0},              // answered false
        {7, 0, 0},  {8, 0, 0},  {10, 0, 0}, {12, 0, 0}, {15, 0, 0}, {19, 0, 0}, // not answered
        {0, 0, 0},  {20, 0, 0}, {-1, 0, 0}, {INT32_MAX, 0, 0},
    };
    auto view = capabilities();
    for (const auto& c : cases) {
        // Set anew for each row; otherwise the value written for the row before could pass as this
        // row's answer.
        int32_t out = kUntouched;
        EXPECT_EQ(view->GetBoolCapability(c.type, &out), c.result) << "type " << c.type;
        EXPECT_EQ(out, c.written) << "type " << c.type;
        // A null answer is never written, and the result stays the same.
        EXPECT_EQ(view->GetBoolCapability(c.type, nullptr), c.result) << "type " << c.type;
    }
}

TEST_F(CapabilitiesTest, SignedCapabilityTable)
{
    // Type 1 is the one signed value answered here. Type 9, which the bool table answers with
    // true, gets 0 here: the two lookups do not share their type numbers.
    const std::pair<int32_t, int32_t> resultByType[] = {{1, 1}, {0, 0}, {2, 0}, {9, 0}, {-1, 0}};
    auto view = capabilities();
    for (const auto& [type, result] : resultByType) {
        int32_t out = kUntouched;
        EXPECT_EQ(view->GetSInt32Capability(type, &out), result) << "type " << type;
        // An unanswered type still overwrites the caller's variable with 0, as the bool lookup
        // does.
        EXPECT_EQ(out, type == 1 ? 8 : 0) << "type " << type;
        EXPECT_EQ(view->GetSInt32Capability(type, nullptr), result) << "type " << type;
    }
}

TEST_F(CapabilitiesTest, TextAndUnsignedCapabilitiesAnswerNothingAndLeaveTheAnswer)
{
    auto view = capabilities();
    // Includes types that the bool or signed lookup answers. Unlike those two, these calls must
    // leave the caller's value alone instead of clearing it to 0.
    for (const int32_t type : {0, 1, 2, 9, 100}) {
        uint32_t out = kUntouched;
        EXPECT_EQ(view->GetStringCapability(type, &out), 0);
        EXPECT_EQ(out, static_cast<uint32_t>(kUntouched));
        // The variable is not reset between the two calls, because the first has just been shown
        // to leave it as it was.
        EXPECT_EQ(view->GetUInt32Capability(type, &out), 0);
        EXPECT_EQ(out, static_cast<uint32_t>(kUntouched));
    }
}

TEST_F(CapabilitiesTest, CapabilitiesViewIsTheSameObject)
{
    // Taken before the view exists. The inner block then ends the view's life, so the last
    // comparison shows that its reference was the sole one added.
    const uint32_t before = device->GetRefCount();
    {
        auto view = capabilities();
        // The device is converted to the same interface before comparing, since an object with
        // several interface bases can have a different address for each of them.
        EXPECT_EQ(static_cast<HWSDK::IHw_Capabilities*>(device), view.get());
        EXPECT_EQ(device->GetRefCount(), before + 1);
    }
    EXPECT_EQ(device->GetRefCount(), before);
    EXPECT_EQ(control->GetHardwareCapabilities(nullptr), ACF_E_POINTER);
    EXPECT_TRUE(log->contains("Error Code: ACF_E_POINTER"));
}

TEST_F(CapabilitiesTest, ReleaseMarksTheCardInactiveAndAcquireTakesItBack)
{
    auto sharing = view<HWSDK::IHw_Sharing>(HWSDK::IID_IHw_Sharing);
    EXPECT_EQ(sharing->QueryHardwareSharing(), 1);
    // Without at least one status, the loops below would pass without comparing anything.
    ASSERT_FALSE(statusTexts().empty());
    for (const auto& text : statusTexts())
        EXPECT_NE(text, "inactive");

    // Alternating any number of times, without looking at the state.
    for (int round = 0; round < 2; ++round) {
        // Cleared in each round, so that the count of one belongs to this round's release. The
        // repeated release follows after the count and must succeed as well.
        log->clear();
        EXPECT_EQ(sharing->ReleaseHardware(), ACF_OK);
        EXPECT_EQ(log->count("Simulating Hardware RELEASE\n"), 1u);
        for (const auto& text : statusTexts())
            EXPECT_EQ(text, "inactive");
        EXPECT_EQ(sharing->ReleaseHardware(), ACF_OK);

        // One acquire undoes two releases in a row: the state is a switch, not a counter.
        EXPECT_EQ(sharing->AcquireHardware(), ACF_OK);
        for (const auto& text : statusTexts())
            EXPECT_NE(text, "inactive");
    }
    EXPECT_EQ(sharing->QueryHardwareSharing(), 1);
}

TEST_F(CapabilitiesTest, TimecodeIsForwardedToTheCard)
{
    auto input = view<HWSDK::ILTC_Input>(HWSDK::IID_ILTC_Input);
    auto output = view<HWSDK::ILTC_Output>(HWSDK::IID_ILTC_Output);

    // Start values that the checks below would reject: 99 is no minute or second, and the clock
    // value must end above 0. A call that returns OK without writing these three therefore fails.
    uint64_t wallClock = 0, value2 = 7;
    uint32_t value3 = 7, value9 = 0, value10 = 0, value11 = 0, value12 = 0;
    uint16_t hours = 99, minutes = 99, seconds = 99, frames = 99;
    uint8_t value8 = 0;
    EXPECT_EQ(input->GetLTC(&wallClock, &value2, &value3, &hours, &minutes, &seconds, &frames, &value8, &value9,
                            &value10, &value11, &value12),
              ACF_OK);
    EXPECT_GT(wallClock, 0u);
    EXPECT_LT(minutes, 60);
    EXPECT_LT(seconds, 60);

    // Left without start values, so the checks of the first and last element rely on the call to
    // fill them. The two single outputs start at 9, which is neither expected answer.
    uint32_t values[8];
    uint32_t first = 9, second = 9;
    EXPECT_EQ(output->GetLTCOutputCapability(values, 8, &first, &second), ACF_OK);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[7], 0u);

    // The pointer-sized value comes back unchanged through the card.
    intptr_t echoed = 0;
    // Needs 45 bits. Cut down to 32 bits on its way through the card, it would come back as
    // 0x56789ABC.
    const intptr_t mode = static_cast<intptr_t>(0x123456789ABCLL);
    EXPECT_EQ(output->SetLTCPlaybackMode(mode, 0xFFFFFFFFu, 2u, &echoed), ACF_OK);
    EXPECT_EQ(echoed, mode);
    EXPECT_EQ(output->SetLTCPlaybackMode(1u, 2u, 3u), ACF_OK);

    uint32_t queued = 0;
    EXPECT_EQ(output->QueueNextLTC(1, 2, 3, 4, 5, 6, 7, 8, 9, &queued), ACF_OK);
    EXPECT_EQ(queued, 1u);
    EXPECT_FALSE(log->contains("Error Code:"));
}

TEST_F(CapabilitiesTest, TimecodeRefusedByTheCardIsAReportedFailure)
{
    auto input = view<HWSDK::ILTC_Input>(HWSDK::IID_ILTC_Input);
    auto output = view<HWSDK::ILTC_Output>(HWSDK::IID_ILTC_Output);
    uint64_t u64 = 0;
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    uint8_t u8 = 0;

    // Each case leaves out outputs that the call needs. The lambdas delay the calls until the loop
    // has cleared the log, and they share the dummy variables because the values do not matter.
    const std::pair<const char*, std::function<ACFRESULT()>> cases[] = {
        {"GetLTC without frames",
         [&] { return input->GetLTC(&u64, &u64, &u32, &u16, &u16, &u16, nullptr, &u8, &u32, &u32, &u32, &u32); }},
        {"GetLTCOutputCapability without outputs",
         [&] { return output->GetLTCOutputCapability(&u32, 1, nullptr, nullptr); }},
        {"SetLTCPlaybackMode without output", [&] { return output->SetLTCPlaybackMode(intptr_t{1}, 2u, 3u, nullptr); }},
        {"QueueNextLTC without output", [&] { return output->QueueNextLTC(1, 2, 3, 4, 5, 6, 7, 8, 9, nullptr); }},
    };
    for (const auto& [name, call] : cases) {
        log->clear();
        EXPECT_EQ(call(), ACF_E_FAIL) << name;
        // Stops the test if nothing was logged, since the next lines read the last entry.
        ASSERT_EQ(log->count("Error Code: ACF_E_FAIL"), 1u) << name;
        const auto entries = log->entries();
        EXPECT_EQ(entries.back().code, ACF_E_FAIL) << name;
        EXPECT_EQ(entries.back().sourceFile, "HWSDK_Generic_DeviceControl") << name;
    }

    // Without the editor's log the report answers its own code instead.
    ReleaseGenericHostLog();
    EXPECT_EQ(output->QueueNextLTC(1, 2, 3, 4, 5, 6, 7, 8, 9, nullptr), HWSDK_E_NO_HOST_LOG);
}

// The editor plays into the device and a stream of the playback runs while
// the device is given back and taken again; the local audio stops.
class SharingWhileStreaming : public CapabilitiesTest
{
protected:
    static constexpr int32_t kWidth = 320;
    static constexpr int32_t kHeight = 180;
    // 48 pixels of v210 fill 128 bytes, so a row of 320 needs 7 blocks, the last partly used: 7 *
    // 128 = 896 bytes a row and 161280 for 180 rows.
    static constexpr uint32_t kBytes = 7 * 128 * kHeight; // v210 rows of 7 blocks

    // The order matters: the format is set before ConfigureStream hands it to the card, and the
    // frames are queued before the start so that playback has something to show. Registering just
    // marks the stream; SyncStartRegisteredStreams starts it.
    void SetUp() override
    {
        CapabilitiesTest::SetUp();
        auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
        ASSERT_EQ(video->SetOutputFormat(sdkFormat({45, kGenericBufferFormat_YCbCr10bits}).get()), ACF_OK);
        ASSERT_EQ(control->SetNotificationCallback(sink.get()), ACF_OK);
        ASSERT_EQ(control->ConfigureStream(kStreamTypeVideo, kStreamModePlayStreaming), ACF_OK);
        for (int i = 0; i < 3; ++i) {
            frames.push_back(simhost::make<simhost::SimVideoBuffer>(kWidth, kHeight, kBytes, 10));
            ASSERT_EQ(video->SendVideoToPlayback(frames.back().get()), ACF_OK);
        }
        ASSERT_EQ(control->RegisterStreamForSyncStart(kStreamTypeVideo, kStreamModePlayStreaming), ACF_OK);
        uint64_t startedOn = 0;
        ASSERT_EQ(control->SyncStartRegisteredStreams(0, &startedOn), ACF_OK);
        // The first frame coming back shows that the clock is running and consuming the queue
        // before a test body begins.
        ASSERT_TRUE(frames.front()->waitReturned(std::chrono::seconds(10)));
    }
    // Runs even if SetUp stopped early, so the card may still be null. Streams are stopped before
    // the fixture is taken down.
    void TearDown() override
    {
        if (card)
            card->Stop_streams();
        CapabilitiesTest::TearDown();
    }

    std::vector<KelStatus> statuses()
    {
        std::vector<KelStatus> found;
        card->kel_statuses_cb(found);
        return found;
    }

    ACFPtr<simhost::SimNotifySink> sink = simhost::make<simhost::SimNotifySink>();
    std::vector<ACFPtr<simhost::SimVideoBuffer>> frames;
};

TEST_F(SharingWhileStreaming, ReleaseLeavesTheStreamRunningAndOnlyItsStatusReadsInactive)
{
    KelStreamInformationWithId identity;
    identity.roomId = "room";
    identity.url = "fake://discarded";
    identity.windowId = 0;
    ASSERT_EQ(card->Start_Stream(identity).code, 200);
    // Waits past "not-started", so that the status after the acquire can be compared with a stream
    // that had really begun. The size is tested first, because the list may be empty.
    ASSERT_TRUE(kel::test::waitUntil([&] {
        const auto now = statuses();
        return now.size() == 1 && now[0].url == identity.url && now[0].status != "not-started";
    }));

    // The local audio pipeline runs (built anew here, as at each playback start).
    ASSERT_TRUE(card->StartDualAudioPipeline());

    auto sharing = view<HWSDK::IHw_Sharing>(HWSDK::IID_IHw_Sharing);
    ASSERT_EQ(sharing->ReleaseHardware(), ACF_OK);
    EXPECT_TRUE(log->contains("Simulating Hardware RELEASE"));
    EXPECT_FALSE(card->StopDualAudioPipeline()); // the release stopped it: nothing left to stop
    auto released = statuses();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].status, "inactive");
    EXPECT_EQ(released[0].url, identity.url); // still the running stream
    // The clock goes on while the device is given back.
    const uint64_t ticks = card->GetTopOfFrameCount();
    // Asks for at least three further ticks, so a tick already under way at the release is not
    // enough.
    EXPECT_TRUE(kel::test::waitUntil([&] { return card->GetTopOfFrameCount() > ticks + 2; }));

    // Nothing is started again here: the same entry has to lose its "inactive" status through the
    // acquire alone.
    ASSERT_EQ(sharing->AcquireHardware(), ACF_OK);
    auto acquired = statuses();
    ASSERT_EQ(acquired.size(), 1u);
    EXPECT_EQ(acquired[0].url, identity.url);
    EXPECT_NE(acquired[0].status, "inactive");
    EXPECT_NE(acquired[0].status, "not-started");
}

} // namespace
