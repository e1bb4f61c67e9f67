// The card's lifetime, host resources and the interface operations that are
// not part of the clock, video, audio or streaming paths.
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "MuraTransmitterPlugin/TimerArithmetic.h"
#include "pipelines/cStreamingPipelineKel.h"
#include "pipelines/cVideoBufferCopy.h"
#include "websrv/WebSrv.h"

#include "Generic/GenericHostLog.h"
#include "Generic/GenericVideoBufferWrapper.h"
#include "hostsdk/ACFFramework.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"

#include "kel/platform/ServicePipe.h"

#include <algorithm>
#include <cmath>

namespace {

// Size in bytes of the one block the constructor allocates; nothing here grows it, so
// InitializeAudio's channel limit has to hold for it.
constexpr uint32_t audioBlockCapacity = 524288;
constexpr const char* thisFile = "CVistrelTransmitterPlugin.cpp";

} // namespace

// Failure is reported through createResult, not by an exception. After an early return the clock
// has not been launched and the web server, frame copies and stage configurations are still null,
// which is why the teardown steps test their pointers.
CVistrelTransmitterPlugin::CVistrelTransmitterPlugin(HWcommon::ErrLog_unowned* log, IACFUnknown* host)
    : servicePipePath(kel::platform::servicePipeName), errorLog(log), timecodeBase(std::chrono::steady_clock::now()), topOfFrameThread(log)
{
    // Before anything can build a pipeline: the editor's threads (playback
    // start) and the web server's may do so before the clock thread runs.
    InitGStreamer();
    createResult = CreateHWResources(host);
    if (createResult != ACF_OK) {
        // The caller fails its load on this; a card without its lock, event
        // or timer must never run.
        GenericLogError(createResult, thisFile, __LINE__, "Error Code: createResult");
        return;
    }
    OpenCard();
    // Held to the end of the constructor, because the web server starts before the stream map,
    // frame copies and default configurations exist: an operation that takes this lock waits until
    // they do.
    std::lock_guard lock(transmitterLock);
    initializeWebsrv();
    // Six blocks of 1024, within the 4 to 16 blocks that GetAudioBufferSize allows.
    audioPlayBufferSize = 6144;
    audioBlock = std::make_unique<uint8_t[]>(audioBlockCapacity);
    tickFrameCopy = std::make_shared<cVideoBufferCopy>();
    queueFrameCopy = std::make_shared<cVideoBufferCopy>();
    InitStreamMap();
    InitDefaultConfigurations();
}

CVistrelTransmitterPlugin::~CVistrelTransmitterPlugin()
{
    // A virtual call in a destructor runs this class's own Shutdown, not an override. If Shutdown
    // already ran, the web server and the host pointers are null and their steps are skipped.
    Shutdown();
    {
        std::lock_guard lock(sinkMutex);
        notifySink.reset();
    }
    notifyParams.reset();
    hostObject.reset();
    // The remaining members go with the object; a wrapper that still runs is
    // stopped by its destructor. GStreamer is never de-initialised: a second
    // initialisation after gst_deinit aborts the process.
}

// Builds in order of need: lock, event, timer, notification object, then the thread that works
// with them. The first failure returns at once and leaves what exists for ReleaseHWResources,
// which tests each pointer.
ACFRESULT CVistrelTransmitterPlugin::CreateHWResources(IACFUnknown* host)
{
    if (!host)
        return HWSDK_E_NULL_ARGUMENT;
    hostObject = ACFPtr<IACFUnknown>::copy(host);
    ACFRESULT result = HWcommon::CreateHWC_Lock(errorLog, 0, "GenericVideoPlaybackQueue", 0, &playbackQueueLock);
    if (result != ACF_OK)
        return result;
    result = HWcommon::CreateHWC_Event(errorLog, 0, "Generic Top of frame occurred", false, &topOfFrameEvent);
    if (result != ACF_OK)
        return result;
    result = HWcommon::CreateHWC_Timer(errorLog, 0, &timer);
    if (result != ACF_OK)
        return result;
    // A success code with a null pointer counts as failure too, since the timer is used below
    // without another test.
    if (!playbackQueueLock || !topOfFrameEvent || !timer)
        return ACF_E_POINTER;

    // The factory is needed only for this one object and is released on return; notifyParams stays
    // until the destructor, after the clock has ended.
    ACFPtr<IACFComponentFactory> factory;
    result = host->QueryInterface(IID_IACFComponentFactory, factory.putVoid());
    if (result != ACF_OK)
        return result;
    if (!factory)
        return ACF_E_POINTER;
    result = factory->CreateInstance(HWSDK::CLSID_NotifyParams_TOFCallback, nullptr,
                                     HWSDK::IID_INotifyParams_TOFCallback, notifyParams.putVoid());
    if (result != ACF_OK)
        return result;
    if (!notifyParams)
        return ACF_E_POINTER;

    // The frequency is read once and kept. The current count seeds topOfFrameInstant, so an
    // estimate asked for before the first tick is measured from here and not from count zero.
    timerFrequency = timer->GetFrequency();
    uint64_t now = 0;
    timer->GetCount(&now);
    topOfFrameInstant = now;
    // This only creates the thread; OpenCard launches it. Its result becomes createResult, so a
    // thread that cannot be created fails the whole card.
    return topOfFrameThread.Create(this, "Generic Plugin: TOF");
}

// The clock thread must have been stopped and the web server ended before this runs, as Shutdown
// does, because both can reach these objects. Nulling the pointers makes a second call skip them
// and makes TimerMs and TimerUs return 0 instead of using a destroyed timer.
ACFRESULT CVistrelTransmitterPlugin::ReleaseHWResources()
{
    if (playbackQueueLock)
        playbackQueueLock->Release(HWcommon::kHWC_ReleaseDestroy);
    if (topOfFrameEvent)
        topOfFrameEvent->Release(HWcommon::kHWC_ReleaseDestroy);
    if (timer)
        timer->Release(HWcommon::kHWC_ReleaseDestroy);
    playbackQueueLock = nullptr;
    topOfFrameEvent = nullptr;
    timer = nullptr;
    return topOfFrameThread.DestructThread();
}

// Puts an unstarted wrapper under key 0, so that entry exists before any stream is launched. The
// constructor calls this with transmitterLock held, which guards the map.
void CVistrelTransmitterPlugin::InitStreamMap()
{
    KelStreamInformationWithId placeholder;
    placeholder.roomId = "0";
    placeholder.url = "";
    placeholder.audioEnabled = false;
    placeholder.windowId = 0;
    streamMap[0] = std::make_shared<cStreamingPipelineKel>(placeholder);
}

// Sets up the default capture and encoding stages; a stream built from them shares these objects,
// so changing one here reaches every such stream. The video format v210 is packed 10-bit 4:2:2, in
// line with the 10-bit YCbCr buffers of the supported list. The audio source's settings amount to
// 2 channels * 4 bytes * 48000 = 384000 bytes per second.
void CVistrelTransmitterPlugin::InitDefaultConfigurations()
{
    appVideoSrc = std::make_shared<zolv::kel::cCaptureVideoAppSrc>();
    appVideoSrc->setFormat("v210");

    videoEncodingCfg = std::make_shared<zolv::kel::cEncodingVideoH264Cfg>();
    videoEncodingCfg->setBitrate(5000);
    videoEncodingCfg->setFramerate(30, 1);
    videoEncodingCfg->setResolution(0, 0);

    appAudioSrc = std::make_shared<zolv::kel::cCaptureAudioAppSrc>();
    appAudioSrc->setChannels(2);
    appAudioSrc->setRate(48000);
    appAudioSrc->setFormat("S32LE");
    appAudioSrc->setQueueBuffers(10);

    // Configured through its own type and then stored as the base type, so another codec's
    // configuration can later take its place.
    auto aac = std::make_shared<zolv::kel::cEncodingAudioAacCfg>();
    aac->setQueueBuffers(10);
    aac->setBitrate(64);
    audioEncodingCfg = aac;
}

void CVistrelTransmitterPlugin::Shutdown()
{
    // The clock thread uses the timer, the event and the queue's lock: it
    // ends before they are released, also when Shutdown comes on its own.
    CloseCard();
    // Frames still queued go back to the editor with their wrappers.
    ResetPlaybackVideoQueue();
    {
        // The mutex is recursive, so Stop_streams may take it again on this thread.
        std::lock_guard lock(transmitterLock);
        stopCoolDown = false;
        Stop_streams();
    }
    // Outside the lock: the server's thread may be inside an operation that
    // waits for it. Its thread is joined here, before any member it uses
    // goes: a playback preview pushes frames from the push pool until its
    // snapshot comes, and the members die in their order, the server late.
    if (webServer) {
        webServer->stop();
        webServer.reset();
    }
    ReleaseHWResources();
}

// ---- Format and playback.

int32_t CVistrelTransmitterPlugin::Initialize(int32_t mode, GenericVideoFormat video, GenericBufferFormat buffer,
                                              bool output)
{
    // Reopens a card that CloseCard had stopped, so Initialize is enough to get the clock running
    // again.
    if (!OpenCard())
        return 1;
    // An unknown format only opens the card: the earlier mode, format and frame rate stay, and the
    // call still succeeds.
    if (video == kGenericVideoFormatUnknown)
        return 0;
    ACFPtr<HWSDK::INotifyCallback> sink;
    {
        // Only the reference is taken under the mutex. The sink is called after it is released, so
        // a sink that sets a new callback from inside Notify does not deadlock.
        std::lock_guard lock(sinkMutex);
        sink = notifySink;
    }
    if (sink) {
        // Capture is not offered: a refused mode leaves the card as it was.
        if (mode != 0)
            return 1;
        sink->Notify(HWSDK::kNotifyFormatChanged, 0, nullptr);
        sink->Notify(HWSDK::kNotifyFormatReady, 0, nullptr);
    }
    playbackMode = mode;
    videoFormat = video;
    bufferFormat = buffer;
    outputFlag = output;
    // Starts at 0, so a lookup that fails without writing it leaves a rate of 0, which
    // GetFrameDurationMs and the next step treat as "no rate".
    double fps = 0.0;
    int32_t result = GenericFormatToFrameRate(video, &fps) ? 0 : 1;
    frameRate = fps;
    // Truncated to whole samples: 25 fps gives 3840, and 30000/1001 fps gives 3203 from 3203.2.
    // Without the test a zero rate would divide to infinity, whose conversion to an integer is
    // undefined.
    samplesPerTick = fps > 0.0 ? static_cast<int32_t>(96000.0 / fps) : 0;
    return result;
}

// Both arguments are ignored. The result of the audio pipeline's start is not passed on, so
// playback begins and 0 is returned even when there is no local audio.
int32_t CVistrelTransmitterPlugin::StartPlayback(uint64_t, bool)
{
    {
        std::lock_guard lock(transmitterLock);
        StartDualAudioPipeline();
    }
    // Set after the pipeline's start, so the clock thread does not see playback on while that
    // start is still under way.
    playing = true;
    return 0;
}

// Clears the counters so the next run counts from zero. Queued frames, streams and the local audio
// pipeline are not touched here.
int32_t CVistrelTransmitterPlugin::StopPlayback()
{
    underrunCount = 0;
    overrunCount = 0;
    playing = false;
    return 0;
}

ACFRESULT CVistrelTransmitterPlugin::SetNotificationCallback(HWSDK::INotifyCallback* sink)
{
    // A null sink is refused, so this call can replace a sink but not remove it; the destructor
    // does that.
    if (!sink)
        return HWSDK_E_NULL_ARGUMENT;
    // Declared before the lock and therefore destroyed after it: the earlier sink, swapped into
    // this pointer, goes once the mutex has been given up.
    auto held = ACFPtr<HWSDK::INotifyCallback>::copy(sink);
    std::lock_guard lock(sinkMutex);
    std::swap(notifySink, held);
    // The earlier sink is released when `held` goes, still under the mutex:
    // a sink's Release never calls back into the card.
    return ACF_OK;
}

// Can be called repeatedly, as the constructor and each Initialize do: the list is built once and
// a running clock is not launched again. On a card whose thread was never created it still returns
// true, so creation failures show only in GetCreateResult.
bool CVistrelTransmitterPlugin::OpenCard()
{
    // Set before the launch, so the new thread cannot find the flag still false from an earlier
    // CloseCard.
    runFlag = true;
    BuildSupportedLists();
    if (topOfFrameThread.IsCreated() && !topOfFrameThread.IsRunning())
        topOfFrameThread.LaunchThread();
    return runFlag;
}

bool CVistrelTransmitterPlugin::CloseCard()
{
    // Cleared before the stop, so a clock loop that tests it can end by itself. The thread object
    // stays created, which lets OpenCard launch it again.
    runFlag = false;
    if (topOfFrameThread.IsCreated() && topOfFrameThread.IsRunning())
        topOfFrameThread.StopThread();
    return true;
}

// ---- Clock queries.

bool CVistrelTransmitterPlugin::WaitForNextTopOfFrame(uint64_t* tofTimeUs)
{
    // On failure the caller's time is left unwritten.
    if (!SyncWithNextTopOfFrame())
        return false;
    if (tofTimeUs)
        *tofTimeUs = kel::card::countsToMicroseconds(topOfFrameInstant, timerFrequency);
    return true;
}

uint64_t CVistrelTransmitterPlugin::GetTopOfFrameCount()
{
    return topOfFrameCount;
}

// Takes the last tick plus one frame minus now. At 10 MHz with the last tick at count 50,000,000
// (5000 ms), 25 fps (40 ms) and now at 50,100,000 (5010 ms), the answer is 30 ms. It turns
// negative when the next tick is late, and callers must allow for that.
bool CVistrelTransmitterPlugin::GetEstimatedTimeToNextTOF(double* ms)
{
    if (!ms || !timer || timerFrequency == 0)
        return false;
    uint64_t now = 0;
    timer->GetCount(&now);
    // Converted to double before the multiplication, since a large 64-bit count times 1000 could
    // wrap.
    const double instantMs = static_cast<double>(topOfFrameInstant.load()) * 1000.0 / static_cast<double>(timerFrequency);
    const double nowMs = static_cast<double>(now) * 1000.0 / static_cast<double>(timerFrequency);
    *ms = instantMs + GetFrameDurationMs() - nowMs;
    return true;
}

double CVistrelTransmitterPlugin::GetFrameDurationMs()
{
    // Read once from the atomic, so the test and the division use the same rate even if Initialize
    // changes it in between.
    const double rate = frameRate;
    return rate > 0.0 ? 1000.0 / rate : 0.0;
}

bool CVistrelTransmitterPlugin::GetTimerCount(uint64_t* count)
{
    if (!count || !timer)
        return false;
    timer->GetCount(count);
    return true;
}

bool CVistrelTransmitterPlugin::GetTimerMs(double* ms)
{
    if (!ms || !timer || timerFrequency == 0)
        return false;
    uint64_t now = 0;
    timer->GetCount(&now);
    *ms = static_cast<double>(now) * 1000.0 / static_cast<double>(timerFrequency);
    return true;
}

bool CVistrelTransmitterPlugin::GetTimerFrequency(uint64_t* frequency)
{
    if (!frequency)
        return false;
    *frequency = timerFrequency;
    return true;
}

uint64_t CVistrelTransmitterPlugin::TimerMs() const
{
    return timer ? timer->GetMilliseconds() : 0;
}

uint64_t CVistrelTransmitterPlugin::TimerUs() const
{
    return timer ? timer->GetMicroseconds() : 0;
}

// ---- Formats.

uint32_t CVistrelTransmitterPlugin::GetNumOfFormatSupported()
{
    return static_cast<uint32_t>(supportedFormats.size());
}

// Each pointer is optional. Until Initialize accepts a format, this gives the unknown format, no
// buffer format and false.
void CVistrelTransmitterPlugin::GetCurrentFormat(GenericVideoFormat* video, GenericBufferFormat* buffer, bool* output)
{
    if (video)
        *video = videoFormat;
    if (buffer)
        *buffer = bufferFormat;
    if (output)
        *output = outputFlag;
}

void CVistrelTransmitterPlugin::BuildSupportedLists()
{
    // Always the same 56 entries: built once, so an editor thread walking
    // the list never sees it rewritten by another thread's OpenCard.
    if (!supportedFormats.empty())
        return;
    // Format numbers start at 1 and two are skipped, so an index is not simply the number less
    // one: index 53 holds format 54, but index 54 holds 56 and index 55 holds 57.
    for (GenericVideoFormat format = 1; format <= kGenericVideoFormatCount; ++format)
        if (format != 55 && format != 58)
            supportedFormats.emplace_back(format, kGenericBufferFormat_YCbCr10bits);
}

GenericFormat CVistrelTransmitterPlugin::GetSupportedFormat(uint32_t index) const
{
    if (index < supportedFormats.size())
        return supportedFormats[index];
    // Format 54 is also a regular entry, so the answer alone does not reveal an index out of
    // range; compare it with GetNumOfFormatSupported first.
    return GenericFormat(54, kGenericBufferFormat_YCbCr10bits);
}

void CVistrelTransmitterPlugin::SetServicePipePath(std::string path)
{
    std::lock_guard lock(transmitterLock);
    servicePipePath = std::move(path);
}

void CVistrelTransmitterPlugin::SetStreamForTests(int64_t windowId, std::shared_ptr<cStreamingPipelineKel> stream)
{
    std::lock_guard lock(transmitterLock);
    // Replaces an entry with the same id without stopping it; the map merely drops its reference
    // to the earlier wrapper.
    streamMap[windowId] = std::move(stream);
}

void CVistrelTransmitterPlugin::SetHardwareInUse(bool use)
{
    inUse = use;
}

bool CVistrelTransmitterPlugin::QueBufferForVideoCapture(GenericVideoBufferWrapper*)
{
    // Capture is refused and the wrapper is not touched, so it remains the caller's.
    return false;
}

// ---- Audio set-up.

int32_t CVistrelTransmitterPlugin::InitializeAudio(int32_t rateCode, int32_t channels)
{
    // A block of more channels would not fit the audio block at every rate.
    if (channels < 0 || channels > 16)
        return 1;
    // The rate code is kept unchecked. A refused channel count has already returned, so the
    // earlier code and count both survive it.
    audioRateCode = rateCode;
    audioChannels = channels;
    return 0;
}

int32_t CVistrelTransmitterPlugin::StartAudio(int32_t)
{
    // No device is started: the flag only marks audio as on, and StartAudioDMAs has nothing to do
    // but report success.
    audioOn = true;
    return 0;
}

int32_t CVistrelTransmitterPlugin::StartAudioDMAs()
{
    return 0;
}

int32_t CVistrelTransmitterPlugin::StopAudio()
{
    audioOn = false;
    // Zero means "not started", so the next position query begins again at 0.
    audioStartTimeMs = 0;
    return 0;
}

int32_t CVistrelTransmitterPlugin::StopAudioDMAs()
{
    return 0;
}

bool CVistrelTransmitterPlugin::GetAudioStatusFlag(bool)
{
    return false;
}

// Both lengths are read as requests and overwritten with what the card grants; a null or zero
// length is left alone.
bool CVistrelTransmitterPlugin::GetAudioBufferSize(int32_t* playLength, int32_t* recordLength)
{
    if (playLength && *playLength != 0) {
        // The sum is sign-extended and divided unsigned, so a value below
        // -1023 gives a huge count, which the bound brings to 16.
        uint64_t blocks = static_cast<uint64_t>(static_cast<int64_t>(*playLength) + 1023) / 1024;
        // Rounded up to whole blocks, then bounded: 5000 becomes 5 blocks (5120), 1000 is raised
        // to 4 (4096) and 20000 is cut to 16 (16384).
        blocks = std::clamp<uint64_t>(blocks, 4, 16);
        *playLength = static_cast<int32_t>(blocks * 1024);
        audioPlayBufferSize = blocks * 1024;
    }
    if (recordLength && *recordLength != 0)
        *recordLength = 1024;
    return true;
}

uint32_t CVistrelTransmitterPlugin::GetAudioEventCount()
{
    return audioEventCount;
}

int32_t CVistrelTransmitterPlugin::SetAudioCallback(GenericAudioPlayRecCallback fill, void* context)
{
    // Function and context change together under the lock, so a reader that holds it cannot pair a
    // new function with an old context.
    std::lock_guard lock(transmitterLock);
    audioFill = fill;
    audioFillContext = context;
    return 0;
}

// The position comes from elapsed host time at 48 kHz, not from samples actually delivered. The
// first query after a stop sets the start and returns 0; one 250 ms later returns 12000.
// Multiplying before dividing keeps the part below a second.
int32_t CVistrelTransmitterPlugin::GetAudioSamplePosition(uint64_t* position)
{
    const uint64_t now = TimerMs();
    if (audioStartTimeMs == 0)
        audioStartTimeMs = now;
    if (position)
        *position = (now - audioStartTimeMs) * 48000 / 1000;
    return 0;
}

uint32_t CVistrelTransmitterPlugin::GetUnderrunFrameCount()
{
    return underrunCount;
}

uint32_t CVistrelTransmitterPlugin::GetOverrunFrameCount()
{
    return overrunCount;
}

// ---- Timecode.

bool CVistrelTransmitterPlugin::GetLTC(uint64_t* wallClockMs, uint64_t* value64, uint32_t* value32, uint16_t* hours,
                                       uint16_t* minutes, uint16_t* seconds, uint16_t* frames, uint8_t* value8,
                                       uint32_t* valueA, uint32_t* valueB, uint32_t* valueC, uint32_t* valueD)
{
    // All the pointers are required and are checked before the first write, so a refused call
    // changes nothing.
    if (!wallClockMs || !value64 || !value32 || !hours || !minutes || !seconds || !frames || !value8 || !valueA ||
        !valueB || !valueC || !valueD)
        return false;
    // The timecode counts from the card's construction on the steady clock, so adjusting the
    // system time does not make it jump; only wallClockMs follows the system clock.
    const auto elapsed = std::chrono::steady_clock::now() - timecodeBase;
    const kel::card::cTimecode tc = kel::card::timecodeOf(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()), frameRate);
    *wallClockMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    *value64 = 0;
    *value32 = 0;
    *hours = tc.hours;
    *minutes = tc.minutes;
    *seconds = tc.seconds;
    *frames = tc.frames;
    *value8 = 0;
    *valueA = 0;
    *valueB = 0;
    *valueC = 0;
    *valueD = 0;
    return true;
}

bool CVistrelTransmitterPlugin::GetLTCOutputCapability(int32_t* capabilities, uint32_t count, int32_t* first,
                                                       int32_t* second)
{
    // A null array is accepted when the count is 0, so a caller can ask for the two single values
    // alone.
    if (!first || !second || (!capabilities && count != 0))
        return false;
    // The first six entries are 1 and the rest 0: a count of 8 gives 1 1 1 1 1 1 0 0.
    for (uint32_t i = 0; i < count; ++i)
        capabilities[i] = i <= 5 ? 1 : 0;
    *first = 0;
    *second = 1;
    return true;
}

bool CVistrelTransmitterPlugin::SetLTCPlaybackMode(intptr_t value, int32_t, int32_t, intptr_t* out)
{
    // The mode is not stored; the value is handed straight back as the answer.
    if (!out)
        return false;
    *out = value;
    return true;
}

bool CVistrelTransmitterPlugin::SetLTCPlaybackMode(int32_t, int32_t, int32_t)
{
    return true;
}

bool CVistrelTransmitterPlugin::QueueNextLTC(uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, uint32_t,
                                             uint32_t, uint32_t, uint32_t* out)
{
    // Nothing is queued: the timecode arguments are ignored and the caller gets a fixed 1.
    if (!out)
        return false;
    *out = 1;
    return true;
}
