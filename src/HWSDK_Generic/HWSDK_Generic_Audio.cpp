// The device control's audio stream: fixed audio properties, the editor's
// audio-callback object and the callback through which the card pulls audio.

#include <algorithm>
#include <cstring>
#include <new>

#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"
#include "HWSDK_Generic/HWSDK_Generic_Enumerators.h"
#include "HWSDK_Generic/HWSDK_Generic_Report.h"
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

namespace {
// Size of one sample of one channel. A frame holds one sample for each channel, so 8 channels
// would make 32 bytes.
constexpr uint32_t kBytesPerSample = 4;
constexpr double kSampleRate = 48000.0;
} // namespace

// Accepts whatever is passed without storing it, since the stream's properties are fixed;
// SetAudioStreamValue does the same.
ACFRESULT Generic_DeviceControl::SetAudioStreamOption(intptr_t)
{
    return ACF_OK;
}

// Gives 1 for whichever option is asked. As in the other getters here, a null output pointer is
// skipped and still counts as success.
ACFRESULT Generic_DeviceControl::GetAudioStreamOption(uint16_t, uint32_t* value)
{
    if (value)
        *value = 1;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetAudioStreamKind(uint32_t* kind)
{
    if (kind)
        *kind = 2;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetAudioSampleRate(double* rate)
{
    if (rate)
        *rate = kSampleRate;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetAudioStreamChannelCount(uint32_t* channels)
{
    if (channels)
        *channels = static_cast<uint32_t>(GetAudioChannelCount());
    return ACF_OK;
}

// Fails on each call, with a code that tells a null pointer from a valid one; the caller's block
// is not written.
ACFRESULT Generic_DeviceControl::GetAudioStreamInfo(void* info)
{
    if (!info)
        return DEVICE_REPORT(ACF_E_POINTER);
    return DEVICE_REPORT(ACF_E_UNEXPECTED);
}

ACFRESULT Generic_DeviceControl::EnumSampleRates(HWSDK::IAudio_SampleRateEnumerator** ppEnum)
{
    if (!ppEnum)
        return DEVICE_REPORT(ACF_E_INVALIDARG);
    // Until QueryInterface succeeds no one else holds the enumerator, so both failure paths delete
    // it directly. After that the caller's interface pointer governs its life.
    auto* enumerator = new (std::nothrow) Generic_AudioSampleRateEnum;
    if (!enumerator)
        return DEVICE_REPORT(ACF_E_OUTOFMEMORY);
    if (const ACFRESULT result = enumerator->SetSamplePlugin(card.get()); ACFFAILED(result)) {
        delete enumerator;
        return DEVICE_REPORT(result);
    }
    if (ACFFAILED(enumerator->QueryInterface(HWSDK::IID_IAudio_SampleRateEnumerator,
                                             reinterpret_cast<void**>(ppEnum)))) {
        delete enumerator;
        return DEVICE_REPORT(ACF_E_NOINTERFACE);
    }
    Trace("EnumSampleRates Success");
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::SetAudioStreamValue(uint32_t)
{
    return ACF_OK;
}

// Installs or removes the editor's callback object and then sets up the card's audio in both
// cases. The order differs on purpose: the object is stored before the card learns of the
// callback, and on removal the card lets go before the object is cleared.
ACFRESULT Generic_DeviceControl::InitializeCallbacks(HWSDK::IAudio_Callbacks* callbacks)
{
    DEVICE_TRACE("InitializeCallbacks");
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (callbacks) {
        // Stored before the card can call, with a reference of our own.
        {
            std::lock_guard lock(audioCallbacksMutex);
            audioCallbacks = ACFPtr<HWSDK::IAudio_Callbacks>::copy(callbacks);
        }
        card->SetAudioCallback(&Generic_DeviceControl::AudioPlayRecCallback, this);
    } else {
        // The card stops pulling first; a call in progress holds its own
        // reference, so the object outlives it.
        card->SetAudioCallback(nullptr, nullptr);
        std::lock_guard lock(audioCallbacksMutex);
        audioCallbacks.reset();
    }
    return card->InitializeAudio(kGenericAudioRate48k, GetAudioChannelCount());
}

// The requested lengths are the starting values given to the card by pointer, and what they hold
// afterwards is answered. Without a card the request comes back unchanged.
ACFRESULT Generic_DeviceControl::ConfigureAudioPlayRecordBuffers(
    uint32_t playLengthInSamples, uint32_t* playLengthOut, uint32_t, uint32_t* playChannelsOut,
    uint32_t recordLengthInSamples, uint32_t* recordLengthOut, uint32_t, uint32_t* recordChannelsOut,
    double, int64_t)
{
    int32_t playLength = static_cast<int32_t>(playLengthInSamples);
    int32_t recordLength = static_cast<int32_t>(recordLengthInSamples);
    if (card)
        card->GetAudioBufferSize(&playLength, &recordLength);
    // The requested channel counts are not used: play and record both answer the device's own
    // count.
    const auto channels = static_cast<uint32_t>(GetAudioChannelCount());
    if (playLengthOut)
        *playLengthOut = static_cast<uint32_t>(playLength);
    if (playChannelsOut)
        *playChannelsOut = channels;
    if (recordLengthOut)
        *recordLengthOut = static_cast<uint32_t>(recordLength);
    if (recordChannelsOut)
        *recordChannelsOut = channels;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::StartPlayRecCallbacks()
{
    GenericLogText("VistrelPlugin - StartPlayRecCallbacks");
    // Raised before the transfers start, so that the very first pull from the card already
    // exchanges audio.
    callbacksRunning = true;
    return card ? card->StartAudioDMAs() : ACF_OK;
}

ACFRESULT Generic_DeviceControl::StopPlayRecCallbacks()
{
    // The transfers are stopped before the info blocks are cleared and the flag is lowered. The
    // card's result is kept and returned after this clean-up, so a failed stop does not skip it.
    const ACFRESULT result = card ? card->StopAudioDMAs() : ACF_OK;
    {
        std::lock_guard lock(audioCallbacksMutex);
        std::memset(firstInfoBlock, 0, sizeof firstInfoBlock);
        std::memset(playInfoBlock, 0, sizeof playInfoBlock);
    }
    callbacksRunning = false;
    return result;
}

ACFRESULT Generic_DeviceControl::GetEventCounters(uint32_t* counter1, uint64_t* counter2,
                                                  uint32_t* counter3, uint64_t* counter4,
                                                  uint32_t* eventCount)
{
    if (counter1)
        *counter1 = 0;
    if (counter2)
        *counter2 = 0;
    if (counter3)
        *counter3 = 0;
    if (counter4)
        *counter4 = 0;
    // Of the five values only the event count comes from the card; it is 0 when there is none.
    if (eventCount)
        *eventCount = card ? card->GetAudioEventCount() : 0;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetSamplePosition(uint64_t* position)
{
    // Without a card the call still succeeds but leaves the position untouched, so callers should
    // set it beforehand.
    if (position && card)
        card->GetAudioSamplePosition(position);
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetAudioCallbackInfo(void* firstInfo, void* playInfo)
{
    // The audio callback writes the play block on the card's pull, so copying under the same lock
    // avoids a half-written one. Each buffer given must have room for the whole block.
    std::lock_guard lock(audioCallbacksMutex);
    if (firstInfo)
        std::memcpy(firstInfo, firstInfoBlock, sizeof firstInfoBlock);
    if (playInfo)
        std::memcpy(playInfo, playInfoBlock, sizeof playInfoBlock);
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetPassthroughCapabilities(uint32_t* value1, uint32_t* value2,
                                                            uint32_t* value3, uint32_t* value4,
                                                            uint32_t* value5, float* gain)
{
    for (uint32_t* value : {value2, value3, value4, value5})
        if (value)
            *value = 0;
    if (value1)
        *value1 = 1;
    if (gain)
        *gain = 1.0f;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::SetPassthroughLatency(uint32_t, uint32_t)
{
    return ACF_OK;
}

// Turns a gain matrix into a simple on or off. The rows 1 0 / 0 1 switch passthrough on, as do 1 0
// / 0 0, because one 1.0 on the diagonal is enough. All zeros or a null matrix switch it off, and
// a 0.5 or a 1.0 off the diagonal is refused before the state changes.
ACFRESULT Generic_DeviceControl::SetPassthroughMixerGains(float** gainRows, uint32_t rowCount,
                                                          uint32_t columnCount)
{
    bool wanted = false;
    if (gainRows) {
        // Only an identity (0.0 everywhere, 1.0 on the diagonal) is accepted.
        for (uint32_t row = 0; row < rowCount; ++row)
            for (uint32_t column = 0; column < columnCount; ++column) {
                const float gain = gainRows[row][column];
                if (gain == 0.0f)
                    continue;
                if (gain != 1.0f || row != column)
                    return DEVICE_REPORT(ACF_E_INVALIDARG);
                wanted = true;
            }
    }
    // The card is told only when the state really changes, so repeating the same matrix costs
    // nothing.
    if (wanted != passthrough) {
        passthrough = wanted;
        if (card)
            card->GetAudioStatusFlag(passthrough);
    }
    return ACF_OK;
}

// Rebuilds the matrix from the on/off state, limited to the real channels. With passthrough on and
// 2 channels, a 3 by 3 request gets 1.0 at (0,0) and (1,1) and 0.0 elsewhere, including (2,2).
ACFRESULT Generic_DeviceControl::GetPassthroughMixerGains(float** gainRows, uint32_t rowCount,
                                                          uint32_t columnCount, uint32_t, uint32_t,
                                                          uint64_t* value)
{
    if (gainRows) {
        const auto channels = static_cast<uint32_t>(GetAudioChannelCount());
        for (uint32_t row = 0; row < rowCount; ++row)
            for (uint32_t column = 0; column < columnCount; ++column)
                gainRows[row][column] = passthrough && row == column && row < channels ? 1.0f : 0.0f;
    }
    if (value)
        *value = 0;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::UnimplementedSlot22(uint32_t) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_DeviceControl::UnimplementedSlot23(void*) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_DeviceControl::UnimplementedSlot24(uint16_t, uint32_t) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_DeviceControl::UnimplementedSlot25(uint16_t, void*) { return ACF_E_NOTIMPL; }

// Runs one pull from the card: event notice, first-call notice, exchange of play and record
// blocks, then filling and processing of the play buffer. It is static because the card takes a
// plain function; the object comes back as the context given in InitializeCallbacks.
ACFRESULT Generic_DeviceControl::AudioPlayRecCallback(void* context, void* playBuffer, uint32_t playFrames,
                                                      void* recordBuffer, uint32_t recordFrames,
                                                      uint32_t eventValue)
{
    auto* self = static_cast<Generic_DeviceControl*>(context);
    if (!self)
        return ACF_E_POINTER;
    // An event is passed on before any audio work and even when no callback object is set. With an
    // event but no sink, the call ends here and no audio is moved.
    if (eventValue != 0) {
        if (!self->notifySink)
            return ACF_E_POINTER;
        self->notifySink->Notify(HWSDK::kNotifyAudioEvent, eventValue, nullptr);
    }

    // One reference of this call's own: clearing the callbacks meanwhile
    // cannot free the object under us.
    ACFPtr<HWSDK::IAudio_Callbacks> callbacks;
    {
        std::lock_guard lock(self->audioCallbacksMutex);
        callbacks = self->audioCallbacks;
    }
    if (!callbacks)
        return ACF_OK;

    // The exchange returns the old value and clears it in one step, so two overlapping calls
    // cannot both send the first-call notice.
    if (self->firstCallback.exchange(false))
        callbacks->FirstCallback();

    const auto channels = static_cast<uint32_t>(self->GetAudioChannelCount());
    const size_t frameBytes = size_t{channels} * kBytesPerSample;
    // Repeats until both blocks are used up, since the editor may take less than it was offered.
    // With 512 play frames, 8 channels and 200 frames done, 312 remain and the play cursor moves
    // 200 * 32 = 6400 bytes.
    if (self->callbacksRunning) {
        uint32_t playLeft = playFrames;
        uint32_t recordLeft = recordFrames;
        auto* playCursor = static_cast<uint8_t*>(playBuffer);
        auto* recordCursor = static_cast<uint8_t*>(recordBuffer);
        while (playLeft != 0 || recordLeft != 0) {
            // The counts start at the full offer, so a callee that leaves them untouched is taken
            // to have handled everything.
            uint32_t playDone = playLeft;
            uint32_t recordDone = recordLeft;
            const ACFRESULT err = callbacks->ExchangePlayRecord(playCursor, playLeft, &playDone,
                                                                recordCursor, recordLeft, &recordDone);
            if (ACFFAILED(err))
                return DEVICE_REPORT(err);
            // A count beyond what was offered would run off the block.
            playDone = std::min(playDone, playLeft);
            recordDone = std::min(recordDone, recordLeft);
            playLeft -= playDone;
            recordLeft -= recordDone;
            // A null buffer must stay null for the next round; adding an offset would turn it into
            // an invalid address that looks usable.
            if (playCursor)
                playCursor += size_t{playDone} * frameBytes;
            if (recordCursor)
                recordCursor += size_t{recordDone} * frameBytes;
            // Without this exit, a callee that handles nothing would keep the card's call in the
            // loop forever.
            if (playDone == 0 && recordDone == 0)
                break;
        }
    }

    // This part does not depend on callbacksRunning, so a play buffer is filled even when the
    // exchange above was skipped.
    if (playBuffer) {
        // The callee fills a local block, and the lock is taken just for the copy. The editor's
        // code thus runs without the mutex and may itself call GetAudioCallbackInfo.
        uint8_t info[32]{};
        ACFRESULT err = callbacks->FillPlayBuffer(playBuffer, playFrames, channels, info);
        if (ACFFAILED(err))
            return DEVICE_REPORT(err);
        {
            std::lock_guard lock(self->audioCallbacksMutex);
            std::memcpy(self->playInfoBlock, info, sizeof info);
        }
        // Works in place, with the same buffer as source and target. The length is in samples
        // rather than frames: 512 frames of 8 channels give 4096.
        err = callbacks->ProcessPlayBuffer(playBuffer, playBuffer, playFrames * channels);
        if (ACFFAILED(err))
            return DEVICE_REPORT(err);
    }
    return ACF_OK;
}
