// Stream registration and the synchronised start and stop of the device
// control.

#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"
#include "HWSDK_Generic/HWSDK_Generic_Report.h"
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

// Guards the registration table: the type is used as an index into it, so a value from outside
// must pass here before any lookup.
bool Generic_DeviceControl::IsValidStreamType(int32_t type)
{
    return type == kStreamTypeVideo || type == kStreamTypeAudio;
}

// Accepts just the two playback modes. A capture mode, which VideoInit can configure, is therefore
// turned down with ACF_E_INVALIDARG when registered for a synchronised start.
bool Generic_DeviceControl::IsValidStreamMode(int32_t mode)
{
    return mode == kStreamModePlaySingleFrame || mode == kStreamModePlayStreaming;
}

// Like the three queries after it, this checks neither the table pointer nor the type. Callers
// make sure that the table exists and pass a valid type.
bool Generic_DeviceControl::IsRegisteredToStart(int32_t type) const
{
    return (*streamRegistrations)[static_cast<size_t>(type)].IsRegisteredToStart();
}

bool Generic_DeviceControl::IsRegisteredToStop(int32_t type) const
{
    return (*streamRegistrations)[static_cast<size_t>(type)].IsRegisteredToStop();
}

bool Generic_DeviceControl::IsStreamStopped(int32_t type) const
{
    return (*streamRegistrations)[static_cast<size_t>(type)].IsStopped();
}

bool Generic_DeviceControl::IsPlaySingleFrame(int32_t type) const
{
    return (*streamRegistrations)[static_cast<size_t>(type)].IsPlaySingleFrame();
}

// Validates both values before touching the table, so a rejected call leaves the stream's
// registration as it was. The table pointer must be non-null, which RegisterStreamForSyncStart
// checks.
ACFRESULT Generic_DeviceControl::RegisterToStart(int32_t type, int32_t mode)
{
    if (!IsValidStreamType(type) || !IsValidStreamMode(mode))
        return DEVICE_REPORT(ACF_E_INVALIDARG);
    (*streamRegistrations)[static_cast<size_t>(type)].SetModeAndRegisterToStart(mode);
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::RegisterToStop(int32_t type)
{
    if (!IsValidStreamType(type))
        return DEVICE_REPORT(ACF_E_INVALIDARG);
    (*streamRegistrations)[static_cast<size_t>(type)].RegisterToStop();
    return ACF_OK;
}

// Accepts only a stream that is registered to start; another valid type gives ACF_E_UNEXPECTED.
// The type check has to come first, because the registration query indexes with it.
ACFRESULT Generic_DeviceControl::MarkAsStarting(int32_t type)
{
    if (!IsValidStreamType(type))
        return DEVICE_REPORT(ACF_E_INVALIDARG);
    if (!IsRegisteredToStart(type))
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    (*streamRegistrations)[static_cast<size_t>(type)].MarkStarting();
    return ACF_OK;
}

// Unlike MarkAsStarting, this asks for no earlier state. StopRegisteredStreams calls it once the
// stream's stop has succeeded.
ACFRESULT Generic_DeviceControl::MarkAsStopped(int32_t type)
{
    if (!IsValidStreamType(type))
        return DEVICE_REPORT(ACF_E_INVALIDARG);
    (*streamRegistrations)[static_cast<size_t>(type)].MarkStopped();
    return ACF_OK;
}

// Sets up the card for a video stream. Audio, or mode none, is accepted with ACF_OK and changes
// nothing.
ACFRESULT Generic_DeviceControl::ConfigureStream(int32_t streamType, int32_t streamMode)
{
    DEVICE_TRACE("ConfigureStream");
    if (streamMode == kStreamModeNone || streamType != kStreamTypeVideo)
        return ACF_OK;
    const ACFRESULT result = VideoInit(streamMode);
    return ACFFAILED(result) ? result : ACF_OK;
}

// Brings the card to the chosen output format and direction, and leaves it alone when it already
// has them.
ACFRESULT Generic_DeviceControl::VideoInit(int32_t mode)
{
    if (!card)
        return ACF_E_UNEXPECTED;
    // The card is not reconfigured under running playback; VideoStop has to clear the flag first.
    if (videoStarted)
        return HWSDK_E_VIDEO_RUNNING;
    // The format is unknown when no format has been set, and this default then stays in
    // outputFormat for later calls.
    if (outputFormat.videoFormat == kGenericVideoFormatUnknown)
        outputFormat = {54, kGenericBufferFormat_YCbCr8bits};

    GenericVideoFormat cardVideo = kGenericVideoFormatUnknown;
    GenericBufferFormat cardBuffer = kGenericBufferFormat_None;
    bool cardOutput = false;
    card->GetCurrentFormat(&cardVideo, &cardBuffer, &cardOutput);

    // Both capture modes, play-and-capture included, give card mode 1 with output off. The
    // remaining modes give card mode 0 with output on.
    const bool capture = mode == kStreamModeCapture || mode == kStreamModePlayAndCapture;
    const int32_t cardMode = capture ? 1 : 0;
    const bool output = !capture;
    // Format, buffer layout and direction must all match to skip the initialisation. The card mode
    // needs no test of its own, since it follows from the same flag as the direction.
    if (cardVideo == outputFormat.videoFormat && cardBuffer == outputFormat.bufferFormat &&
        cardOutput == output)
        return ACF_OK;

    const int32_t result = card->Initialize(cardMode, outputFormat.videoFormat, outputFormat.bufferFormat,
                                            output);
    if (ACFFAILED(result))
        DEVICE_REPORT(result);
    return ACF_OK;
}

// First half of a synchronised start: it only records the stream and its mode. Nothing runs until
// SyncStartRegisteredStreams is called.
ACFRESULT Generic_DeviceControl::RegisterStreamForSyncStart(int32_t streamType, int32_t streamMode)
{
    DEVICE_TRACE("RegisterStreamForSyncStart");
    if (!streamRegistrations)
        return DEVICE_REPORT(ACF_E_POINTER);
    const ACFRESULT result = RegisterToStart(streamType, streamMode);
    return ACFFAILED(result) ? result : ACF_OK;
}

// Counterpart for stopping: the stream keeps running until StopRegisteredStreams.
ACFRESULT Generic_DeviceControl::RegisterStreamForStop(int32_t streamType)
{
    DEVICE_TRACE("RegisterStreamForStop");
    if (!streamRegistrations)
        return DEVICE_REPORT(ACF_E_POINTER);
    return RegisterToStop(streamType);
}

// Works out the earliest top of frame that still leaves time to prepare a start, from the card's
// current count and the time left to the next one.
ACFRESULT Generic_DeviceControl::GetFirstPossibleTOFToStartOn(uint64_t* tofCount)
{
    if (!tofCount)
        return DEVICE_REPORT(ACF_E_POINTER);
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    // With 40 ms frames the margin is 21 ms. At count 100 with 30 ms left the answer is 102; with
    // 15 ms left the next top of frame is too near and the answer is 103.
    const double margin = card->GetFrameDurationMs() / 2.0 + 1.0;
    double timeLeft = 0;
    if (!card->GetEstimatedTimeToNextTOF(&timeLeft))
        return DEVICE_REPORT(ACF_E_FAIL);
    // Never a top of frame less than half a frame and a millisecond away.
    *tofCount = card->GetTopOfFrameCount() + (margin > timeLeft ? 3 : 2);
    return ACF_OK;
}

// Starts the streams that are both registered and stopped, and reports the count they were given.
// The out argument stays 0 on a failure, even if audio had already started by then.
ACFRESULT Generic_DeviceControl::SyncStartRegisteredStreams(uint64_t tofCountToStartOn,
                                                            uint64_t* tofCountStartedOn)
{
    DEVICE_TRACE("SyncStartRegisteredStreams");
    if (!streamRegistrations || !tofCountStartedOn)
        return DEVICE_REPORT(ACF_E_POINTER);
    *tofCountStartedOn = 0;
    uint64_t firstPossible = 0;
    if (const ACFRESULT result = GetFirstPossibleTOFToStartOn(&firstPossible); ACFFAILED(result))
        return result;
    // A request of 0 means as soon as possible, and one that comes too early is moved up. With 102
    // as the first possible count, 0 and 100 both become 102, while 110 is kept.
    const uint64_t startCount =
        tofCountToStartOn == 0 || tofCountToStartOn < firstPossible ? firstPossible : tofCountToStartOn;

    // Audio first, then video, both on the same top of frame.
    struct Step {
        int32_t type;
        ACFRESULT (Generic_DeviceControl::*start)(uint64_t);
    };
    for (const Step step : {Step{kStreamTypeAudio, &Generic_DeviceControl::AudioStart},
                            Step{kStreamTypeVideo, &Generic_DeviceControl::VideoStart}}) {
        // A stream that is not registered, or is not stopped, is passed over without an error.
        // With nothing to start, the call still succeeds and reports the count.
        if (!IsRegisteredToStart(step.type) || !IsStreamStopped(step.type))
            continue;
        ACFRESULT result = MarkAsStarting(step.type);
        if (ACFSUCCEEDED(result))
            result = (this->*step.start)(startCount);
        // Leaves at the first failure, so video is not started when audio could not be.
        if (ACFFAILED(result))
            return result;
    }
    *tofCountStartedOn = startCount;
    return ACF_OK;
}

// Starts playback at the given top of frame. A second call while video runs is a success that does
// nothing.
ACFRESULT Generic_DeviceControl::VideoStart(uint64_t startCount)
{
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (videoStarted)
        return ACF_OK;
    // Opens a card that a null notification callback closed.
    card->OpenCard();
    // Here any value but 0 is a failure, unlike the audio calls, where only negative values are.
    // The single-frame choice comes from the mode given at registration.
    if (card->StartPlayback(startCount, IsPlaySingleFrame(kStreamTypeVideo)) != 0)
        return DEVICE_REPORT(ACF_E_FAIL);
    // Set only after the card has accepted the start, since VideoInit and VideoStop take this flag
    // as the truth about running playback.
    videoStarted = true;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::AudioStart(uint64_t startCount)
{
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    const int32_t result = card->StartAudio(static_cast<int32_t>(startCount));
    return result < 0 ? result : ACF_OK;
}

// Stops each stream registered to stop, and marks it stopped only if its stop succeeded. When both
// fail, the video code is the one returned.
ACFRESULT Generic_DeviceControl::StopRegisteredStreams()
{
    DEVICE_TRACE("StopRegisteredStreams");
    if (!streamRegistrations)
        return DEVICE_REPORT(ACF_E_POINTER);
    ACFRESULT videoResult = ACF_OK;
    if (IsRegisteredToStop(kStreamTypeVideo)) {
        videoResult = VideoStop();
        if (ACFSUCCEEDED(videoResult))
            videoResult = MarkAsStopped(kStreamTypeVideo);
    }
    // Audio stops whatever the video stop gave.
    ACFRESULT audioResult = ACF_OK;
    if (IsRegisteredToStop(kStreamTypeAudio)) {
        audioResult = AudioStop();
        if (ACFSUCCEEDED(audioResult))
            audioResult = MarkAsStopped(kStreamTypeAudio);
    }
    if (ACFFAILED(videoResult))
        return videoResult;
    return ACFFAILED(audioResult) ? audioResult : ACF_OK;
}

ACFRESULT Generic_DeviceControl::VideoStop()
{
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    // Video that never started counts as stopped, so the caller can go on to mark it so.
    if (!videoStarted)
        return ACF_OK;
    if (card->StopPlayback() != 0)
        return DEVICE_REPORT(ACF_E_FAIL);
    // Cleared only on success: after a failed stop the flag still stands, and another VideoStop
    // reaches the card again.
    videoStarted = false;
    return ACF_OK;
}

// No flag tracks running audio, so each call goes to the card, even when audio was never started.
ACFRESULT Generic_DeviceControl::AudioStop()
{
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    const int32_t err = card->StopAudio();
    if (err < 0)
        return DEVICE_REPORT(err);
    return ACF_OK;
}

// Audio needs no set-up here; the argument is ignored and only the presence of the card is
// checked.
ACFRESULT Generic_DeviceControl::AudioInit(int32_t)
{
    return card ? ACF_OK : DEVICE_REPORT(ACF_E_UNEXPECTED);
}
