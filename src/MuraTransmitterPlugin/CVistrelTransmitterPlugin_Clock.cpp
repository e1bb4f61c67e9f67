// The top-of-frame clock: a host SDK work thread that wakes once per video
// frame, hands the played frame and the editor's audio to the streams, and
// signals the editor's threads.
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "MuraTransmitterPlugin/TimerArithmetic.h"

#include "System/StaticPlugins.h"

#include <gst/gst.h>

#include <mutex>

// ---- The work thread.

CVistrelTransmitterPlugin::CGenericThread::CGenericThread(HWcommon::ErrLog_unowned* log)
    : HWcommon::SubClassableWorkThread(log), errorLog(log)
{
}

CVistrelTransmitterPlugin::CGenericThread::~CGenericThread()
{
    owner = nullptr;
}

ACFRESULT CVistrelTransmitterPlugin::CGenericThread::Create(CVistrelTransmitterPlugin* newOwner, const char* name)
{
    if (!newOwner)
        return 3;
    owner = newOwner;
    const ACFRESULT result = Construct_SubClassableWorkThread(name, false, 1);
    if (result == ACF_OK)
        created = true;
    return result;
}

ACFRESULT CVistrelTransmitterPlugin::CGenericThread::LaunchThread()
{
    if (created && !IsRunning())
        return SyncStart(HWcommon::kHWC_Infinite);
    return ACF_OK;
}

ACFRESULT CVistrelTransmitterPlugin::CGenericThread::StopThread()
{
    if (created && IsRunning())
        return SyncStop(HWcommon::kHWC_Infinite);
    return ACF_OK;
}

ACFRESULT CVistrelTransmitterPlugin::CGenericThread::DestructThread()
{
    const ACFRESULT result = Destruct();
    created = false;
    return result;
}

ACFRESULT CVistrelTransmitterPlugin::CGenericThread::ThreadMain()
{
    return ThreadBody();
}

CVistrelTransmitterPlugin::CGenericTopOfFrameThread::~CGenericTopOfFrameThread()
{
    // The thread calls into the card: it never outlives this object.
    Destruct();
}

ACFRESULT CVistrelTransmitterPlugin::CGenericTopOfFrameThread::ThreadBody()
{
    return owner ? owner->GenericTopOfFrameThread() : ACF_OK;
}

// ---- GStreamer, once per process.

bool CVistrelTransmitterPlugin::InitGStreamer()
{
    // Never undone: gst_init after gst_deinit, or a second gst_deinit, aborts
    // the process, and the device may be acquired again and again.
    static std::once_flag once;
    std::call_once(once, [] {
        g_setenv("GST_DEBUG", "*:0", TRUE);
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        gst_init_static_plugins();
    });
    return true;
}

// ---- The loop.

bool CVistrelTransmitterPlugin::SyncWithNextTopOfFrame()
{
    if (!topOfFrameThread.IsCreated() || !topOfFrameThread.IsRunning() || !topOfFrameEvent)
        return false;
    const double rate = frameRate;
    // Three frame durations; without a format no tick comes, so the wait
    // still ends.
    const uint32_t timeoutMs = rate > 0.0 ? static_cast<uint32_t>(3000.0 / rate) : 3000;
    return topOfFrameEvent->Wait(timeoutMs);
}

ACFRESULT CVistrelTransmitterPlugin::GenericTopOfFrameThread()
{
    InitGStreamer();
    uint64_t clockStartMs = 0;
    double previousRate = 0.0;
    while (runFlag) {
        // One reading per tick: a rate changed by Initialize mid-tick takes
        // effect at the next one.
        const double rate = frameRate;
        if (rate <= 0.0) {
            timer->SleepMs(30, true);
            continue;
        }
        if (playbackMode == 0) {
            // The previous tick's deadline; the clock's start once it has one.
            tickDueMs = clockStartMs != 0 && rate == previousRate
                            ? clockStartMs + kel::card::frameDeadlineOffsetMs(clockFrameNumber, kel::card::milliRate(rate))
                            : TimerMs();
            bool haveSink = false;
            {
                std::lock_guard lock(sinkMutex);
                haveSink = static_cast<bool>(notifySink);
            }
            if (haveSink)
                ProcessVideoForTopOfFrame();
            ++topOfFrameCount;
            ++clockFrameNumber;
        }
        bool haveFill = false;
        {
            std::lock_guard lock(transmitterLock);
            haveFill = audioFill != nullptr;
        }
        if (haveFill)
            PullAudioForTopOfFrame();
        if (rate != previousRate) {
            std::lock_guard lock(transmitterLock);
            clockStartMs = TimerMs();
            clockFrameNumber = 1;
            lastLag = 0;
            previousRate = rate;
            stopCoolDownLength = static_cast<int32_t>(rate * 2.0);
            RestartPlaybackStreams();
        }
        if (clockStartMs == 0)
            clockStartMs = TimerMs();
        const uint64_t deadlineMs =
            clockStartMs + kel::card::frameDeadlineOffsetMs(clockFrameNumber, kel::card::milliRate(rate));

        timer->SleepMs(5, true);
        {
            std::lock_guard lock(transmitterLock);
            if (stopCoolDown)
                --stopCoolDownCounter;
            StopCoolDownActive();
        }

        uint64_t nowUs = TimerUs();
        const int64_t lag = kel::card::clockLag(nowUs / 1000, clockStartMs, rate, clockFrameNumber);
        if (lag != lastLag) {
            if (lag > lastLag)
                underrunCount += static_cast<uint32_t>(lag - lastLag);
            lastLag = lag;
        }
        while (deadlineMs * 1000 > nowUs) {
            timer->SleepUs(1500, true);
            nowUs = TimerUs();
        }
        uint64_t instant = 0;
        timer->GetCount(&instant);
        topOfFrameInstant = instant;
        topOfFrameEvent->Signal();
    }
    std::lock_guard lock(transmitterLock);
    StopDualAudioPipeline();
    return ACF_OK;
}

// ---- The stop cool-down.

void CVistrelTransmitterPlugin::StartStopCoolDown()
{
    stopCoolDown = true;
    stopCoolDownCounter = stopCoolDownLength;
    stopCoolDownEndMs = TimerMs() + kel::card::coolDownMs(stopCoolDownLength, frameRate);
}

bool CVistrelTransmitterPlugin::StopCoolDownActive()
{
    // Ends on the host timer, so it also ends without ticks (no format yet,
    // or the card closed).
    if (stopCoolDown && TimerMs() >= stopCoolDownEndMs)
        stopCoolDown = false;
    return stopCoolDown;
}
