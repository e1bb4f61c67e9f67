// The device control: creation, lookup, general operations, registration
// and synchronised start and stop, video queueing and formats, audio.

#include <chrono>
#include <thread>
#include <vector>

#include "DeviceFixture.h"
#include "Wait.h"

namespace {

using namespace device_test;
using simhost::SimAudioCallbacks;
using simhost::SimVideoBuffer;
using std::chrono::milliseconds;

using DeviceControl = DeviceFixture;

// Works without the fixture, because acquiring the control is itself what is tested; the log and
// host are therefore set up and released by hand.
TEST(DeviceControlAcquire, RefusesAnotherFamilyAndMissingArguments)
{
    auto log = simhost::make<simhost::SimHostLog>();
    ASSERT_EQ(SetGenericHostLog(log.get()), ACF_OK);
    auto host = simhost::make<simhost::SimHostObject>();
    // The family is wrong, while the product name is the one that the next test uses with the
    // accepted family.
    auto other = simhost::make<simhost::SimHwInstance>("OtherFamily", "Vistrel Plus");
    HWSDK::IHw_Control* control = nullptr;
    EXPECT_EQ(Generic_DeviceControl::AcquireDeviceControl(other.get(), log.get(), host.get(), &control),
              ACF_E_INVALIDARG);
    EXPECT_EQ(control, nullptr);
    EXPECT_TRUE(log->contains("Error Code: ACF_E_INVALIDARG"));

    log->clear();
    // The instance is still of the wrong family, yet the answer is the pointer error: missing
    // arguments are looked for before the family is compared.
    EXPECT_EQ(Generic_DeviceControl::AcquireDeviceControl(other.get(), nullptr, host.get(), &control),
              ACF_E_POINTER);
    EXPECT_TRUE(log->entries().empty()); // a missing log is not reported
    EXPECT_EQ(Generic_DeviceControl::AcquireDeviceControl(nullptr, log.get(), host.get(), &control),
              ACF_E_POINTER);
    EXPECT_TRUE(log->contains("Error Code: ACF_E_POINTER"));
    // The log is held globally, so it is released here to keep it from reaching into the next
    // test.
    ReleaseGenericHostLog();
}

TEST(DeviceControlAcquire, ACardWithoutItsHostResourcesFailsTheLoad)
{
    kel::test::ScratchDir scratch;
    ::setenv("APPDATA", scratch.path().c_str(), 1);
    auto log = simhost::make<simhost::SimHostLog>();
    ASSERT_EQ(SetGenericHostLog(log.get()), ACF_OK);
    auto host = simhost::make<simhost::SimHostObject>();
    // Makes the host unable to create one object that the card needs. The acquire answers
    // ACF_E_FAIL and not the factory's out-of-memory code.
    host->factory().failClass(HWSDK::CLSID_NotifyParams_TOFCallback, ACF_E_OUTOFMEMORY);
    auto instance = simhost::make<simhost::SimHwInstance>("VistrelPlusFamily", "Vistrel Plus");
    HWSDK::IHw_Control* control = nullptr;
    EXPECT_EQ(Generic_DeviceControl::AcquireDeviceControl(instance.get(), log.get(), host.get(), &control),
              ACF_E_FAIL);
    EXPECT_EQ(control, nullptr);
    EXPECT_TRUE(log->contains("Error Code: ACF_E_FAIL"));
    EXPECT_TRUE(log->contains("Error Code: l_acfResult"));
    // The one reference left is the test's own, so the failed load did not keep the instance
    // alive.
    EXPECT_EQ(instance->refCount(), 1u); // the half-made control let go of it
    ReleaseGenericHostLog();
}

TEST_F(DeviceControl, StartsWithOneReferenceThirtyFreeWrappersAndItsDefaults)
{
    // The fixture's control pointer holds this reference; the device pointer used for inspection
    // does not count.
    EXPECT_EQ(device->GetRefCount(), 1u);
    EXPECT_EQ(device->GetWrapperPoolSize(), 30u);
    EXPECT_EQ(device->GetFreeWrapperCount(), 30u);
    EXPECT_EQ(device->GetOutputFormat(), GenericFormat(44, 1));
    // Entries exist for types 0 to 3, although registering is accepted for just 0 and 1, as a
    // later test shows.
    for (int32_t type = 0; type < 4; ++type) {
        const GenericStreamRegistration* entry = device->GetStreamRegistration(type);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->started, 0);
        EXPECT_EQ(entry->mode, 0);
        EXPECT_FALSE(entry->registeredToStart);
        EXPECT_FALSE(entry->registeredToStop);
    }
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(device->GetAudioChannelCount(), 2);
    EXPECT_FALSE(device->IsVideoStarted());

    uint32_t resources = 0;
    ASSERT_EQ(device->GetVersionedResourceCount(&resources), ACF_OK);
    EXPECT_EQ(resources, 2u);
    ACFPtr<HWSDK::IHw_VersionedResource> resource;
    EXPECT_EQ(device->GetVersionedResourceByIndex(1, resource.put()), ACF_OK);
    EXPECT_TRUE(resource);
    log->clear();
    // With two resources the valid indexes are 0 and 1. Index 2 answers ACF_FALSE, and that answer
    // is written to the log too.
    EXPECT_EQ(device->GetVersionedResourceByIndex(2, resource.put()), ACF_FALSE);
    EXPECT_EQ(log->count("Error Code: ACF_FALSE"), 1u);
}

TEST_F(DeviceControl, EveryViewIsTheSameObject)
{
    auto check = view<HWSDK::IHw_Check>(HWSDK::IID_IHw_Check);
    // The control holds one reference and this view adds the second. The audio view makes it
    // three, although it was asked for through the check view: the interfaces share one count.
    EXPECT_EQ(device->GetRefCount(), 2u);
    ACFPtr<HWSDK::IAudio_Stream> audio;
    ASSERT_EQ(check->QueryInterface(HWSDK::IID_IAudio_Stream, audio.putVoid()), ACF_OK);
    // Converted back to the full class before comparing, because the interface pointer itself may
    // have another address than the object.
    EXPECT_EQ(static_cast<Generic_DeviceControl*>(audio.get()), device);
    EXPECT_EQ(device->GetRefCount(), 3u);

    const acfIID views[] = {HWSDK::IID_IHw_Control, HWSDK::IID_IVideo_Stream, HWSDK::IID_IAudio_Stream,
                            HWSDK::IID_IHw_Capabilities, HWSDK::IID_IHw_Check, HWSDK::IID_IHw_Sharing,
                            HWSDK::IID_ILTC_Input, HWSDK::IID_ILTC_Output, IID_IACFUnknown};
    for (const acfIID& iid : views) {
        // Each successful lookup adds a reference that has to be given back. The count of 3 at the
        // end of the test would reveal one that was not.
        void* out = nullptr;
        ASSERT_EQ(control->QueryInterface(iid, &out), ACF_OK);
        static_cast<IACFUnknown*>(out)->Release();
    }
    // A marker address that is never followed. A refused lookup must leave the caller's pointer as
    // it was and not set it to null.
    void* untouched = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(control->QueryInterface(HWSDK::IID_IVideo_FormatEnumerator, &untouched), ACF_E_NOINTERFACE);
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(control->QueryInterface(HWSDK::IID_IHw_Control, nullptr), ACF_E_POINTER);

    // The host's component factory, through the control.
    ACFPtr<IACFComponentFactory> factory;
    ASSERT_EQ(control->QueryInterface(IID_IACFComponentFactory, factory.putVoid()), ACF_OK);
    // The factory belongs to the host and not to the control, so holding it leaves the device's
    // own count at 3.
    EXPECT_EQ(factory.get(), static_cast<IACFComponentFactory*>(&host->factory()));
    EXPECT_EQ(device->GetRefCount(), 3u);
}

TEST_F(DeviceControl, FixedAnswersOfTheGeneralOperations)
{
    ACFPtr<IACFString> name;
    ASSERT_EQ(control->GetSourceName(name.put()), ACF_OK);
    EXPECT_EQ(simhost::textOf(name.get()), "Generic Source");
    // A missing output is answered with the argument error here, while the other operations in
    // this test answer the pointer error.
    EXPECT_EQ(control->GetSourceName(nullptr), ACF_E_INVALIDARG);

    uint32_t value = 0;
    EXPECT_EQ(control->GetControlValue(&value), ACF_OK);
    EXPECT_EQ(value, 5u);
    auto check = view<HWSDK::IHw_Check>(HWSDK::IID_IHw_Check);
    EXPECT_EQ(check->GetCheckValue(&value, 0), ACF_OK);
    EXPECT_EQ(value, 2147483647u);
    EXPECT_EQ(check->GetCheckValue(nullptr, 0), ACF_E_POINTER);

    ACFPtr<HWcommon::IHw_Instance> instanceBack;
    ASSERT_EQ(control->GetHwInstance(instanceBack.put()), ACF_OK);
    EXPECT_EQ(instanceBack.get(), static_cast<HWcommon::IHw_Instance*>(instance.get()));

    ACFPtr<HWSDK::IHw_Capabilities> capabilities;
    EXPECT_EQ(control->GetHardwareCapabilities(capabilities.put()), ACF_OK);
    EXPECT_EQ(static_cast<Generic_DeviceControl*>(capabilities.get()), device);

    for (int32_t type : {2, 3, 9}) {
        // Set to 7 before each call, so that the 0 must come from the call. Type 9 is accepted in
        // the same way as 2 and 3.
        value = 7;
        EXPECT_EQ(control->Reset(type, &value), ACF_OK);
        EXPECT_EQ(value, 0u);
    }
    EXPECT_EQ(control->Reset(1, nullptr), ACF_E_POINTER);
    EXPECT_EQ(control->GetControlValue(nullptr), ACF_E_POINTER);
    EXPECT_TRUE(log->contains("Error Code: ACF_E_POINTER"));
}

TEST_F(DeviceControl, AFailureIsAnsweredAsTheMissingLogWhileNoneIsHeld)
{
    ReleaseGenericHostLog();
    // The same call gave ACF_E_POINTER in the test above. Reporting a failure needs the log, and
    // without one the missing log becomes the answer.
    EXPECT_EQ(control->GetControlValue(nullptr), HWSDK_E_NO_HOST_LOG);
    // Put back so that the fixture is taken down with a log, as after the other tests.
    ASSERT_EQ(SetGenericHostLog(log.get()), ACF_OK);
}

TEST_F(DeviceControl, ResetOfTheBufferGivesEveryQueuedFrameBack)
{
    auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
    std::vector<ACFPtr<SimVideoBuffer>> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(frame());
        ASSERT_EQ(video->SendVideoToPlayback(frames.back().get()), ACF_OK);
        // The buffer is told that it was taken during the call itself, before anything plays.
        EXPECT_EQ(frames.back()->states(), std::vector<int32_t>{HWSDK::kVideoBufferTaken});
    }
    // A queued frame occupies one wrapper: 30 - 3 = 27.
    EXPECT_EQ(device->GetFreeWrapperCount(), 27u);
    uint32_t value = 1;
    // Empties the queue without playing it. The editor sees the frames as done and returned, and
    // the wrappers become free again.
    ASSERT_EQ(control->Reset(kResetTypeBuffer, &value), ACF_OK);
    for (const auto& f : frames) {
        EXPECT_TRUE(f->returned());
        EXPECT_EQ(f->lastProgress(), HWSDK::kVideoBufferDone);
        EXPECT_EQ(f->refCount(), 1u); // no reference kept
    }
    EXPECT_EQ(device->GetFreeWrapperCount(), 30u);
}

TEST_F(DeviceControl, PoolGrowsByOneWrapperAtATimeUpTo120)
{
    auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
    std::vector<ACFPtr<SimVideoBuffer>> frames;
    // The first 30 frames use the wrappers that exist from the start; the 31st finds none free and
    // makes the pool grow by one.
    for (size_t i = 0; i < 31; ++i) {
        frames.push_back(frame());
        ASSERT_EQ(video->SendVideoToPlayback(frames.back().get()), ACF_OK);
    }
    EXPECT_EQ(device->GetWrapperPoolSize(), 31u);
    for (size_t i = 31; i < 120; ++i) {
        frames.push_back(frame());
        ASSERT_EQ(video->SendVideoToPlayback(frames.back().get()), ACF_OK) << i;
    }
    EXPECT_EQ(device->GetFreeWrapperCount(), 0u);

    log->clear();
    auto refused = frame();
    // Refused before the buffer is touched: it gets no "taken" state and no extra reference, so
    // the editor still owns it and has nothing to wait for.
    EXPECT_EQ(video->SendVideoToPlayback(refused.get()), ACF_E_OUTOFMEMORY);
    EXPECT_TRUE(refused->states().empty()); // the editor keeps its buffer
    EXPECT_EQ(refused->refCount(), 1u);
    EXPECT_TRUE(log->contains("Error Code: ACF_E_OUTOFMEMORY"));
    EXPECT_TRUE(log->contains("Error Code: l_acfErr"));
    EXPECT_EQ(device->GetWrapperPoolSize(), 120u);

    uint32_t value = 0;
    ASSERT_EQ(control->Reset(kResetTypeBuffer, &value), ACF_OK);
    EXPECT_EQ(device->GetFreeWrapperCount(), 120u);
    EXPECT_EQ(device->GetWrapperPoolSize(), 120u); // it never shrinks
}

TEST_F(DeviceControl, ConcurrentQueueingClaimsEachWrapperOnce)
{
    auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
    constexpr int kThreads = 4;
    constexpr int kFramesEach = 25;
    // Sized before the threads start, so that each thread appends to its own inner vector and the
    // test needs no lock of its own.
    std::vector<std::vector<ACFPtr<SimVideoBuffer>>> frames(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFramesEach; ++i) {
                frames[t].push_back(frame());
                EXPECT_EQ(video->SendVideoToPlayback(frames[t].back().get()), ACF_OK);
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Every frame sits in the queue on a wrapper of its own.
    std::vector<HWSDK::IVideo_Buffer*> seen;
    uint32_t left = 0;
    // Takes the frames out by hand, as the card's clock would otherwise do. The loop ends when the
    // queue answers null. A wrapper taken out this way belongs to the test, which detaches the
    // editor's buffer before releasing it.
    while (GenericVideoBufferWrapper* wrapper = card->GetBufferFromVideoPlaybackQueue(&left)) {
        // A buffer seen twice would mean that two calls had filled the same wrapper.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), wrapper->GetHostBuffer()), 0);
        seen.push_back(wrapper->GetHostBuffer());
        wrapper->DetachHostBuffer();
        wrapper->Release();
    }
    EXPECT_EQ(seen.size(), size_t{kThreads * kFramesEach});
    // 4 * 25 frames held at once need 100 wrappers: the 30 from the start and 70 added. A smaller
    // pool would mean a wrapper used twice, a larger one a needless addition.
    EXPECT_EQ(device->GetWrapperPoolSize(), 100u);
}

TEST_F(DeviceControl, BitDepthTenMarksTenBitFramesAndCaptureIsRefused)
{
    auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
    auto tenBit = frame(10);
    auto eightBit = frame(8);
    ASSERT_EQ(video->SendVideoToPlayback(tenBit.get()), ACF_OK);
    ASSERT_EQ(video->SendVideoToPlayback(eightBit.get()), ACF_OK);
    // Frames leave the queue in the order they were sent, so the ten-bit one is expected first.
    for (GenericBufferFormat expected : {kGenericBufferFormat_YCbCr10bits, kGenericBufferFormat_YCbCr8bits}) {
        GenericVideoBufferWrapper* wrapper = card->GetBufferFromVideoPlaybackQueue(nullptr);
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->GetBufferFormat(), expected);
        wrapper->DetachHostBuffer();
        wrapper->Release();
    }

    auto captured = frame();
    // Capture is refused, but the buffer still goes through "taken" and "returned", so an editor
    // that waits for its return is not left hanging. A frame refused because the pool is full gets
    // no state at all.
    EXPECT_EQ(video->SendVideoToCapture(captured.get()), ACF_E_UNEXPECTED);
    EXPECT_EQ(captured->states(),
              (std::vector<int32_t>{HWSDK::kVideoBufferTaken, HWSDK::kVideoBufferReturned}));
    EXPECT_EQ(video->SendVideoToPlayback(nullptr), ACF_E_UNEXPECTED);
    // The address 1 cannot be read or written, so the OK answer shows that the call does not
    // follow the pointer.
    EXPECT_EQ(video->GetCurrentVideoInputName(reinterpret_cast<void*>(1)), ACF_OK);
    uint32_t count = 9;
    EXPECT_EQ(video->GetVideoOverrunCount(&count), ACF_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(video->GetVideoUnderrunCount(nullptr), ACF_E_POINTER);
    // Neither the refused capture nor the null frame has kept a wrapper.
    EXPECT_EQ(device->GetFreeWrapperCount(), 30u);
}

TEST_F(DeviceControl, FormatsByIndexComeFromTheCardsList)
{
    struct Case {
        uint32_t index;
        int32_t width, height, rateCode, componentType;
    };
    // Index 0 is the first entry of the list. 53, 55 and 56 share their size: 55 differs in its
    // rate, while 56 gives the same values as 53, so two indexes may describe the same picture.
    for (const Case& c : {Case{0, 3840, 2160, 23, 1024}, Case{53, 720, 486, 29, 1024},
                          Case{55, 720, 486, 24, 1024}, Case{56, 720, 486, 29, 1024}}) {
        ACFPtr<HWSDK::IVideo_BasicFormat> format;
        ASSERT_EQ(device->GetVideoFormatByIndex(c.index, format.put()), ACF_OK);
        // The cast is valid because the simulated host created the format object, and it gives
        // access to the stored values.
        auto* sim = static_cast<simhost::SimVideoFormat*>(format.get());
        EXPECT_EQ(sim->values().width, c.width) << c.index;
        EXPECT_EQ(sim->values().height, c.height) << c.index;
        EXPECT_EQ(sim->values().rateCode, c.rateCode) << c.index;
        EXPECT_EQ(sim->values().componentType, c.componentType) << c.index;
        EXPECT_EQ(format->GetPixelFormat(), HWSDKFormat::kPixelCbYCrY);
    }
    EXPECT_EQ(device->GetVideoFormatByIndex(0, nullptr), ACF_E_INVALIDARG);
}

TEST_F(DeviceControl, AnUnconvertibleOutputFormatInitialisesWithTheVideoFormatFound)
{
    auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
    auto rgba = sdkFormat({45, kGenericBufferFormat_RGBA});
    // The call fails, yet it does not keep the old format: the default of 44 is replaced by 34
    // with no buffer format.
    EXPECT_EQ(video->SetOutputFormat(rgba.get()), ACF_E_UNEXPECTED);
    EXPECT_TRUE(log->contains("Error Code: ACF_E_UNEXPECTED"));
    EXPECT_EQ(device->GetOutputFormat(), GenericFormat(34, kGenericBufferFormat_None));
    ASSERT_EQ(control->ConfigureStream(kStreamTypeVideo, kStreamModePlayStreaming), ACF_OK);
    GenericVideoFormat cardFormat = 0;
    GenericBufferFormat cardBuffer = 0;
    bool output = false;
    // Configuring hands this pair to the card even though setting it was reported as a failure.
    // The variables start at other values, so the answers come from the card.
    card->GetCurrentFormat(&cardFormat, &cardBuffer, &output);
    EXPECT_EQ(cardFormat, 34);
    EXPECT_EQ(cardBuffer, kGenericBufferFormat_None);
    EXPECT_TRUE(output);
}

TEST_F(DeviceControl, ConfigureStreamInitialisesTheCardOnlyWhenSomethingChanged)
{
    auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
    ASSERT_EQ(video->SetOutputFormat(sdkFormat({50, kGenericBufferFormat_YCbCr10bits}).get()), ACF_OK);
    EXPECT_EQ(device->GetOutputFormat(), GenericFormat(50, 0));
    // Configuring audio, or video with no mode, succeeds without initialising the card, so the new
    // format 50 has not reached it yet.
    EXPECT_EQ(control->ConfigureStream(kStreamTypeAudio, kStreamModePlayStreaming), ACF_OK);
    EXPECT_EQ(control->ConfigureStream(kStreamTypeVideo, kStreamModeNone), ACF_OK);
    GenericVideoFormat cardFormat = 0;
    // Null is passed for the values that are not wanted.
    card->GetCurrentFormat(&cardFormat, nullptr, nullptr);
    EXPECT_NE(cardFormat, 50); // neither touched the card

    ASSERT_EQ(control->ConfigureStream(kStreamTypeVideo, kStreamModePlayStreaming), ACF_OK);
    bool output = false;
    card->GetCurrentFormat(&cardFormat, nullptr, &output);
    EXPECT_EQ(cardFormat, 50);
    EXPECT_TRUE(output);
    ASSERT_TRUE(card->SyncWithNextTopOfFrame()); // the card clocks now

    // Capture re-initialises in mode 1, which a card with a sink refuses;
    // the output flag stays as the earlier initialisation left it.
    auto sink = simhost::make<simhost::SimNotifySink>();
    ASSERT_EQ(control->SetNotificationCallback(sink.get()), ACF_OK);
    // The answer is OK although the card refuses, so the caller cannot learn of the refusal from
    // this result.
    EXPECT_EQ(control->ConfigureStream(kStreamTypeVideo, kStreamModeCapture), ACF_OK);
    card->GetCurrentFormat(&cardFormat, nullptr, &output);
    EXPECT_TRUE(output);
}

TEST_F(DeviceControl, RegistrationsTakeOnlyVideoAndAudioInPlayModes)
{
    struct Case {
        int32_t type, mode;
        ACFRESULT expected;
    };
    // Types 2 and 3 are refused in modes that types 0 and 1 accept, and for those two the modes 0,
    // 3 and 4 are refused.
    for (const Case& c : {Case{0, 1, ACF_OK}, Case{1, 2, ACF_OK}, Case{2, 2, ACF_E_INVALIDARG},
                          Case{3, 1, ACF_E_INVALIDARG}, Case{0, 3, ACF_E_INVALIDARG},
                          Case{0, 0, ACF_E_INVALIDARG}, Case{1, 4, ACF_E_INVALIDARG}}) {
        log->clear();
        EXPECT_EQ(control->RegisterStreamForSyncStart(c.type, c.mode), c.expected) << c.type << "/" << c.mode;
        // A refusal is logged and a success is not; clearing the log for each row keeps the rows
        // apart.
        EXPECT_EQ(log->contains("Error Code: ACF_E_INVALIDARG"), c.expected != ACF_OK);
    }
    EXPECT_EQ(control->RegisterStreamForStop(2), ACF_E_INVALIDARG);
    // The first row set mode 1. The later rows for type 0, with modes 3 and 0, were refused and
    // must not have overwritten it.
    EXPECT_EQ(device->GetStreamRegistration(0)->mode, 1);
    EXPECT_TRUE(device->GetStreamRegistration(1)->registeredToStart);
    EXPECT_FALSE(device->GetStreamRegistration(2)->registeredToStart);
}

class SyncStart : public DeviceFixture
{
protected:
    // Leaves the card configured and ticking but nothing playing. The sink is set before the
    // stream is configured.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
        ASSERT_EQ(video->SetOutputFormat(sdkFormat({45, kGenericBufferFormat_YCbCr10bits}).get()), ACF_OK);
        ASSERT_EQ(control->SetNotificationCallback(sink.get()), ACF_OK);
        ASSERT_EQ(control->ConfigureStream(kStreamTypeVideo, kStreamModePlayStreaming), ACF_OK);
        // Waits for a real tick. With a clock that stands still, the counts the tests compare
        // would mean nothing.
        ASSERT_TRUE(card->SyncWithNextTopOfFrame());
    }
    ACFPtr<simhost::SimNotifySink> sink = simhost::make<simhost::SimNotifySink>();
};

TEST_F(SyncStart, StartsBothStreamsOnOneTopOfFrameAtLeastTwoAhead)
{
    ASSERT_EQ(control->RegisterStreamForSyncStart(kStreamTypeAudio, kStreamModePlayStreaming), ACF_OK);
    ASSERT_EQ(control->RegisterStreamForSyncStart(kStreamTypeVideo, kStreamModePlayStreaming), ACF_OK);
    // The clock goes on during the call, so the start can just be bracketed. With 100 read before
    // and 102 after, a start from 102 to 105 is accepted.
    const uint64_t before = card->GetTopOfFrameCount();
    uint64_t startedOn = 0;
    ASSERT_EQ(control->SyncStartRegisteredStreams(0, &startedOn), ACF_OK);
    const uint64_t after = card->GetTopOfFrameCount();
    EXPECT_GE(startedOn, before + 2);
    EXPECT_LE(startedOn, after + 3);
    EXPECT_EQ(device->GetStreamRegistration(0)->started, 1);
    EXPECT_EQ(device->GetStreamRegistration(1)->started, 1);
    // Starting uses up the registration, so a second start without registering again starts
    // nothing.
    EXPECT_FALSE(device->GetStreamRegistration(0)->registeredToStart);
    EXPECT_TRUE(device->IsVideoStarted());
    // While video runs, the stream cannot be configured again, and this case has an error code of
    // its own.
    EXPECT_EQ(control->ConfigureStream(kStreamTypeVideo, kStreamModePlayStreaming), HWSDK_E_VIDEO_RUNNING);

    // Nothing registered: nothing starts, the count is still reported.
    uint64_t again = 0;
    ASSERT_EQ(control->SyncStartRegisteredStreams(0, &again), ACF_OK);
    // One tick may pass between the answer and this reading, hence the allowance of one.
    EXPECT_GE(again, card->GetTopOfFrameCount() - 1);

    // Stopping audio alone leaves video playing.
    ASSERT_EQ(control->RegisterStreamForStop(kStreamTypeAudio), ACF_OK);
    // Stopping affects just the streams registered for it and uses up that registration, as
    // starting does.
    ASSERT_EQ(control->StopRegisteredStreams(), ACF_OK);
    EXPECT_EQ(device->GetStreamRegistration(1)->started, 0);
    EXPECT_FALSE(device->GetStreamRegistration(1)->registeredToStop);
    EXPECT_TRUE(device->IsVideoStarted());
    ASSERT_EQ(control->RegisterStreamForStop(kStreamTypeVideo), ACF_OK);
    ASSERT_EQ(control->StopRegisteredStreams(), ACF_OK);
    EXPECT_FALSE(device->IsVideoStarted());
    EXPECT_EQ(device->GetStreamRegistration(0)->started, 0);
}

TEST_F(SyncStart, ARequestedCountIsKeptUnlessItIsTooEarly)
{
    ASSERT_EQ(control->RegisterStreamForSyncStart(kStreamTypeVideo, kStreamModePlaySingleFrame), ACF_OK);
    uint64_t startedOn = 0;
    // Far enough ahead that the count is still in the future when the call handles it, so it has
    // to come back unchanged.
    const uint64_t far = card->GetTopOfFrameCount() + 500;
    ASSERT_EQ(control->SyncStartRegisteredStreams(far, &startedOn), ACF_OK);
    EXPECT_EQ(startedOn, far);

    ASSERT_EQ(control->RegisterStreamForSyncStart(kStreamTypeAudio, kStreamModePlayStreaming), ACF_OK);
    const uint64_t before = card->GetTopOfFrameCount();
    // Count 1 has long passed, so it is replaced by one at least two ticks ahead, as if 0 had been
    // asked for.
    ASSERT_EQ(control->SyncStartRegisteredStreams(1, &startedOn), ACF_OK);
    EXPECT_GE(startedOn, before + 2);
    EXPECT_EQ(control->SyncStartRegisteredStreams(0, nullptr), ACF_E_POINTER);
}

TEST_F(SyncStart, PlayingHandsFramesBackAtTheirTicksAndANullSinkStopsTheClock)
{
    auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
    std::vector<ACFPtr<SimVideoBuffer>> frames;
    // Queued before the start, so that the first ticks of playback find frames waiting.
    for (int i = 0; i < 3; ++i) {
        frames.push_back(frame());
        ASSERT_EQ(video->SendVideoToPlayback(frames.back().get()), ACF_OK);
    }
    ASSERT_EQ(control->RegisterStreamForSyncStart(kStreamTypeVideo, kStreamModePlayStreaming), ACF_OK);
    uint64_t startedOn = 0;
    ASSERT_EQ(control->SyncStartRegisteredStreams(0, &startedOn), ACF_OK);
    for (const auto& f : frames)
        EXPECT_TRUE(f->waitReturned(milliseconds(5000)));
    // The clock thread gives the editor's buffer back before its wrapper.
    EXPECT_TRUE(kel::test::waitUntil([&] { return device->GetFreeWrapperCount() == 30u; }));

    // Answers the pointer error but takes effect all the same: the clock stops.
    EXPECT_EQ(control->SetNotificationCallback(nullptr), ACF_E_POINTER);
    const uint64_t stopped = card->GetTopOfFrameCount();
    // With no clock running, the wait has to give up with false instead of blocking for a tick
    // that will not come. The count is read again to show that none arrived.
    EXPECT_FALSE(card->SyncWithNextTopOfFrame());
    EXPECT_EQ(card->GetTopOfFrameCount(), stopped);
}

// Audio ------------------------------------------------------------------------

class DeviceAudio : public DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        audio = view<HWSDK::IAudio_Stream>(HWSDK::IID_IAudio_Stream);
    }
    // Plays the part of the audio device by calling the static callback with the control as its
    // context. A frame is two 32-bit samples, so 3840 frames need 7680 values. There is no record
    // block, hence the null pointer and the 0. The block may move when it is resized, so tests
    // take its address after the call.
    ACFRESULT pull(uint32_t frames)
    {
        block.assign(size_t{frames} * 2, 0);
        return Generic_DeviceControl::AudioPlayRecCallback(device, block.data(), frames, nullptr, 0, 0);
    }
    ACFPtr<HWSDK::IAudio_Stream> audio;
    ACFPtr<SimAudioCallbacks> callbacks = simhost::make<SimAudioCallbacks>();
    std::vector<int32_t> block;
};

TEST_F(DeviceAudio, ExchangesThePlayFramesInStepsWhileTheCallbacksRun)
{
    ASSERT_EQ(audio->InitializeCallbacks(callbacks.get()), ACF_OK);
    ASSERT_EQ(audio->StartPlayRecCallbacks(), ACF_OK);
    EXPECT_TRUE(log->contains("VistrelPlugin - StartPlayRecCallbacks"));
    // Lets the simulated editor take at most 1024 frames per exchange, which forces the control to
    // ask several times for one block.
    callbacks->limitExchange(1024);
    ASSERT_EQ(pull(3840), ACF_OK);
    const auto exchanges = callbacks->exchanges();
    ASSERT_EQ(exchanges.size(), 4u); // 1024, 1024, 1024, 768
    const auto start = reinterpret_cast<uintptr_t>(block.data());
    EXPECT_EQ(exchanges[0].play, start);
    EXPECT_EQ(exchanges[0].playLeft, 3840u);
    // The "done" value arrives preset to what is left, so an editor that does not change it has
    // taken everything.
    EXPECT_EQ(exchanges[0].playDoneIn, 3840u);
    EXPECT_EQ(exchanges[0].record, 0u);
    EXPECT_EQ(exchanges[0].recordLeft, 0u);
    // 1024 frames of 2 channels with 4 bytes each move the address on by 8192, and 3840 - 1024 =
    // 2816 frames are left.
    EXPECT_EQ(exchanges[1].play, start + 8192);
    EXPECT_EQ(exchanges[1].playLeft, 2816u);
    EXPECT_EQ(callbacks->firstCallbacks(), 1);
    // Filling and processing run once for the whole block, however many exchanges it took.
    EXPECT_EQ(callbacks->fillCalls(), 1);
    EXPECT_EQ(callbacks->processCalls(), 1);
}

TEST_F(DeviceAudio, NothingDoneEndsTheExchangeAndTooMuchDoneIsClamped)
{
    ASSERT_EQ(audio->InitializeCallbacks(callbacks.get()), ACF_OK);
    ASSERT_EQ(audio->StartPlayRecCallbacks(), ACF_OK);
    // No progress has to end the loop: the remainder would stay at 3840 and the exchange would
    // otherwise repeat forever.
    callbacks->reportDone(0);
    ASSERT_EQ(pull(3840), ACF_OK);
    EXPECT_EQ(callbacks->exchanges().size(), 1u);

    // A faulty editor reporting more than was left never moves the cursor
    // past the block: one exchange takes everything.
    auto faulty = simhost::make<SimAudioCallbacks>();
    faulty->reportDone(100000);
    // Replaces the callbacks while they are started. The exchange goes on with the new ones,
    // without another StartPlayRecCallbacks.
    ASSERT_EQ(audio->InitializeCallbacks(faulty.get()), ACF_OK);
    ASSERT_EQ(pull(3840), ACF_OK);
    EXPECT_EQ(faulty->exchanges().size(), 1u);
}

TEST_F(DeviceAudio, FirstCallbackIsToldOnceAndFillingRunsWithoutTheExchange)
{
    ASSERT_EQ(audio->InitializeCallbacks(callbacks.get()), ACF_OK);
    // Filling and processing need just the callbacks to be set; the exchange also needs them to be
    // started.
    ASSERT_EQ(pull(3840), ACF_OK); // callbacks not started: no exchange
    EXPECT_TRUE(callbacks->exchanges().empty());
    EXPECT_EQ(callbacks->fillCalls(), 1);
    EXPECT_EQ(callbacks->processCalls(), 1);
    ASSERT_EQ(audio->StartPlayRecCallbacks(), ACF_OK);
    ASSERT_EQ(audio->StopPlayRecCallbacks(), ACF_OK);
    ASSERT_EQ(audio->StartPlayRecCallbacks(), ACF_OK);
    ASSERT_EQ(pull(3840), ACF_OK);
    // Two blocks and a stop followed by a new start, and still one notice: restarting does not
    // make the next block count as a first one.
    EXPECT_EQ(callbacks->firstCallbacks(), 1);

    callbacks->failWith(ACF_E_FAIL);
    log->clear();
    // The editor's failure code is passed on as the result of the block and logged too.
    EXPECT_EQ(pull(3840), ACF_E_FAIL);
    EXPECT_TRUE(log->contains("Error Code: err"));
}

TEST_F(DeviceAudio, TheControlHoldsTheCallbacksUntilTheyAreCleared)
{
    EXPECT_EQ(callbacks->refCount(), 1u);
    // The control takes a reference of its own, so the count goes from 1 to 2; passing null gives
    // it back.
    ASSERT_EQ(audio->InitializeCallbacks(callbacks.get()), ACF_OK);
    EXPECT_EQ(callbacks->refCount(), 2u);
    ASSERT_EQ(audio->InitializeCallbacks(nullptr), ACF_OK);
    EXPECT_EQ(callbacks->refCount(), 1u);
    ASSERT_EQ(pull(3840), ACF_OK); // nothing to call
    EXPECT_EQ(callbacks->fillCalls(), 0);
}

TEST_F(DeviceAudio, FixedAudioPropertiesAndBufferSizes)
{
    double rate = 0;
    uint32_t channels = 0, option = 0, kind = 0;
    EXPECT_EQ(audio->GetAudioSampleRate(&rate), ACF_OK);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(audio->GetAudioStreamChannelCount(&channels), ACF_OK);
    EXPECT_EQ(channels, 2u);
    // A null output is accepted here, unlike in GetAudioStreamInfo below.
    EXPECT_EQ(audio->GetAudioStreamChannelCount(nullptr), ACF_OK);
    EXPECT_EQ(audio->GetAudioStreamOption(0, &option), ACF_OK);
    EXPECT_EQ(option, 1u);
    EXPECT_EQ(audio->GetAudioStreamKind(&kind), ACF_OK);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(audio->GetAudioStreamInfo(nullptr), ACF_E_POINTER);
    // The call has no information to give, even with a valid pointer. The missing pointer is
    // noticed first and has its own code.
    EXPECT_EQ(audio->GetAudioStreamInfo(&kind), ACF_E_UNEXPECTED);

    uint32_t play = 0, playChannels = 0, record = 0, recordChannels = 0;
    EXPECT_EQ(audio->ConfigureAudioPlayRecordBuffers(5000, &play, 0, &playChannels, 1, &record, 0,
                                                     &recordChannels, 48000.0, 20000),
              ACF_OK);
    // Sizes are rounded up to a multiple of 1024: 5000 becomes 5 * 1024 = 5120, and the 1 asked
    // for recording becomes 1024.
    EXPECT_EQ(play, 5120u);
    EXPECT_EQ(record, 1024u);
    EXPECT_EQ(playChannels, 2u);
    EXPECT_EQ(recordChannels, 2u);

    uint32_t values[5]{9, 9, 9, 9, 9};
    float gain = 0;
    EXPECT_EQ(audio->GetPassthroughCapabilities(&values[0], &values[1], &values[2], &values[3], &values[4],
                                                &gain),
              ACF_OK);
    EXPECT_EQ(values[0], 1u);
    EXPECT_EQ(values[4], 0u);
    EXPECT_EQ(gain, 1.0f);
    uint32_t c1 = 9, c3 = 9, events = 9;
    uint64_t c2 = 9, c4 = 9;
    EXPECT_EQ(audio->GetEventCounters(&c1, &c2, &c3, &c4, &events), ACF_OK);
    // The counters start at 9, so a sum of 0 shows that the call has overwritten them.
    EXPECT_EQ(c1 + c2 + c3 + c4 + events, 0u);
    EXPECT_EQ(audio->UnimplementedSlot22(0), ACF_E_NOTIMPL);
    EXPECT_EQ(audio->UnimplementedSlot23(nullptr), ACF_E_NOTIMPL);
    EXPECT_EQ(audio->UnimplementedSlot24(0, 0), ACF_E_NOTIMPL);
    EXPECT_EQ(audio->UnimplementedSlot25(0, nullptr), ACF_E_NOTIMPL);
}

TEST_F(DeviceAudio, PassThroughTakesOnlyAnIdentityMatrix)
{
    // The gains are passed as an array of row pointers, so each matrix in this test comes with a
    // second array that points at its rows.
    float identity[2][2]{{1, 0}, {0, 1}};
    float* identityRows[2]{identity[0], identity[1]};
    ASSERT_EQ(audio->SetPassthroughMixerGains(identityRows, 2, 2), ACF_OK);

    // Left without values: the checks of all 16 places rely on the call to write the zeros as well
    // as the ones.
    float four[4][4];
    float* fourRows[4]{four[0], four[1], four[2], four[3]};
    uint64_t extra = 9;
    // A larger matrix than the one set is asked for. The diagonal holds 1 for the two channels
    // that were set, and places such as (2,2) read 0.
    ASSERT_EQ(audio->GetPassthroughMixerGains(fourRows, 4, 4, 0, 0, &extra), ACF_OK);
    EXPECT_EQ(extra, 0u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(four[r][c], r == c && r < 2 ? 1.0f : 0.0f) << r << "," << c;

    float half[1][1]{{0.5f}};
    float* halfRows[1]{half[0]};
    // A gain other than 1 on the diagonal is refused, and so is the matrix below that would send
    // one channel to the other.
    EXPECT_EQ(audio->SetPassthroughMixerGains(halfRows, 1, 1), ACF_E_INVALIDARG);
    float offDiagonal[2][2]{{0, 1}, {0, 0}};
    float* offRows[2]{offDiagonal[0], offDiagonal[1]};
    EXPECT_EQ(audio->SetPassthroughMixerGains(offRows, 2, 2), ACF_E_INVALIDARG);
    // Read back after both refusals, to show that they left the earlier setting in force.
    ASSERT_EQ(audio->GetPassthroughMixerGains(fourRows, 4, 4, 0, 0, nullptr), ACF_OK);
    EXPECT_EQ(four[1][1], 1.0f); // still on

    ASSERT_EQ(audio->SetPassthroughMixerGains(nullptr, 0, 0), ACF_OK); // null turns it off
    ASSERT_EQ(audio->GetPassthroughMixerGains(fourRows, 4, 4, 0, 0, nullptr), ACF_OK);
    EXPECT_EQ(four[0][0], 0.0f);
}

} // namespace

namespace {

TEST_F(DeviceControl, DestroyingTheControlGivesEveryQueuedFrameBack)
{
    auto video = view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream);
    std::vector<ACFPtr<SimVideoBuffer>> frames;
    for (int i = 0; i < 5; ++i) {
        frames.push_back(frame());
        ASSERT_EQ(video->SendVideoToPlayback(frames.back().get()), ACF_OK);
    }
    // The view holds a reference of its own; with it still alive, resetting the control would
    // destroy nothing.
    video.reset();
    // These are plain pointers without a reference and would point at a destroyed object after the
    // next steps, so they are cleared first.
    device = nullptr;
    card = nullptr;
    control.reset(); // the last reference: the card and the pool go
    for (const auto& f : frames) {
        EXPECT_TRUE(f->returned());
        // Nothing was played here, so the return comes from the destruction itself, and it must
        // leave no reference behind.
        EXPECT_EQ(f->refCount(), 1u);
    }
}

} // namespace
