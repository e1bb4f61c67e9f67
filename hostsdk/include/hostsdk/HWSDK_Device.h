/*
 * Declares the abstract call tables through which the editor drives the device, with no code
 * behind them. Control starts at IPlugin_Setup, which takes the log and hands out IHw_Control;
 * that one hands out the capabilities view and configures, starts and stops streams. The stream
 * and check views lead on to enumerators, which give out formats, rate codes or resources one call
 * at a time. The order and signatures of the virtual functions are a binary contract: moving,
 * inserting or removing one makes callers built against the old table land in the wrong function.
 */
#pragma once

// Interfaces of the hardware SDK that the device implements and the editor
// calls: plug-in set-up, device control with its streams, capabilities,
// check, sharing and timecode views, enumerators and versioned resources.

#include "hostsdk/ACFFramework.h"
#include "hostsdk/HWSDK_Host.h"

namespace HWSDK {

// The interfaces below name these types in pointers before their definitions appear; a pointer to
// an incomplete type is enough for that.
class IHw_Control;
class IHw_Capabilities;
class IVideo_FormatEnumerator;
class IAudio_SampleRateEnumerator;
class IHw_VersionedResourceEnumerator;
class IHw_VersionedResource;

class IPlugin_Setup : public IACFUnknown
{
public:
    // By the counting rules of IACFUnknown, an implementer that keeps hostLog after this call
    // needs its own AddRef on it, paired with a later Release.
    virtual ACFRESULT Construct(IHostLog* hostLog) = 0;
    virtual ACFRESULT GetHwControl(IHw_Control** ppControl) = 0;
    virtual ACFRESULT ReleaseHwControl() = 0;

protected:
    // Protected and non-virtual, so delete through this interface does not compile and the
    // destructor takes no place in the call table.
    ~IPlugin_Setup() = default;
};
// The text is parsed at compile time, so a misplaced dash or a non-hexadecimal digit stops the
// build. Here Data1 becomes 0x29C019A8, Data2 0x8FEF, Data3 0x4E25, and Data4 starts with 0xB3,
// 0x40.
constexpr acfIID IID_IPlugin_Setup = acfUIDFromText("{29C019A8-8FEF-4E25-B340-0ABFC7AB1C85}");

class IHw_Control : public IACFUnknown
{
public:
    virtual ACFRESULT SetNotificationCallback(INotifyCallback* sink) = 0;
    virtual ACFRESULT GetHwInstance(HWcommon::IHw_Instance** ppInstance) = 0;
    virtual ACFRESULT GetHardwareCapabilities(IHw_Capabilities** ppCapabilities) = 0;
    // The unused first argument still holds its place in the call; dropping it would shift
    // requestCode to another argument position.
    virtual ACFRESULT OpenYourControlPanel(intptr_t unused, int64_t requestCode) = 0;
    virtual ACFRESULT ConfigureStream(int32_t streamType, int32_t streamMode) = 0;
    virtual ACFRESULT RegisterStreamForSyncStart(int32_t streamType, int32_t streamMode) = 0;
    // Takes no stream type, so the set to start has to come from earlier
    // RegisterStreamForSyncStart calls. The count asked for and the count started on are separate
    // values, which lets a start on a later count be reported.
    virtual ACFRESULT SyncStartRegisteredStreams(uint64_t tofCountToStartOn,
                                                 uint64_t* tofCountStartedOn) = 0;
    virtual ACFRESULT RegisterStreamForStop(int32_t streamType) = 0;
    // Like the synchronised start, this names no stream and depends on what RegisterStreamForStop
    // was given before.
    virtual ACFRESULT StopRegisteredStreams() = 0;
    virtual ACFRESULT GetSourceName(IACFString** ppName) = 0;
    virtual ACFRESULT GetControlValue(uint32_t* value) = 0;
    virtual ACFRESULT Reset(int32_t resetType, uint32_t* value) = 0;

protected:
    ~IHw_Control() = default;
};
constexpr acfIID IID_IHw_Control = acfUIDFromText("{4B1CA746-6FDC-4B92-B9C8-4056ABD336B3}");

class IVideo_Stream : public IACFUnknown
{
public:
    // The buffer is a counted object of the editor: an implementer that uses it after returning
    // must hold its own reference until it is done.
    virtual ACFRESULT SendVideoToCapture(IVideo_Buffer* buffer) = 0;
    virtual ACFRESULT GetVideoOverrunCount(uint32_t* count) = 0;
    virtual ACFRESULT GetCurrentVideoInputName(void* unused) = 0;
    virtual ACFRESULT SendVideoToPlayback(IVideo_Buffer* buffer) = 0;
    virtual ACFRESULT GetVideoUnderrunCount(uint32_t* count) = 0;
    virtual ACFRESULT EnumVideoFormat(IVideo_FormatEnumerator** ppEnum) = 0;
    virtual ACFRESULT SetInputFormat(IVideo_BasicFormat* format) = 0;
    // Takes the same object type that EnumVideoFormat's enumerator gives out, so a listed format
    // can be passed straight back here.
    virtual ACFRESULT SetOutputFormat(IVideo_BasicFormat* format) = 0;

protected:
    ~IVideo_Stream() = default;
};
constexpr acfIID IID_IVideo_Stream = acfUIDFromText("{176C1565-D713-4319-9A72-BA8A17E8000C}");

class IAudio_Stream : public IACFUnknown
{
public:
    virtual ACFRESULT SetAudioStreamOption(intptr_t option) = 0;
    virtual ACFRESULT GetAudioStreamOption(uint16_t unused, uint32_t* value) = 0;
    virtual ACFRESULT GetAudioStreamKind(uint32_t* kind) = 0;
    virtual ACFRESULT GetAudioSampleRate(double* rate) = 0;
    virtual ACFRESULT GetAudioStreamChannelCount(uint32_t* channels) = 0;
    virtual ACFRESULT GetAudioStreamInfo(void* info) = 0;
    virtual ACFRESULT EnumSampleRates(IAudio_SampleRateEnumerator** ppEnum) = 0;
    virtual ACFRESULT SetAudioStreamValue(uint32_t value) = 0;
    // StartPlayRecCallbacks takes no object, so the one to call has to be handed over here first.
    virtual ACFRESULT InitializeCallbacks(IAudio_Callbacks* callbacks) = 0;
    // Each requested length goes in by value and the resulting one comes back through its pointer,
    // so callers should go on with the returned figure. The callback rate is given in time units
    // and is thus a period: 10000 would mean 10 ms, or 480 samples at a sampleRate of 48000.
    virtual ACFRESULT ConfigureAudioPlayRecordBuffers(
        uint32_t playLengthInSamples, uint32_t* playLengthOut, uint32_t unused1,
        uint32_t* playChannelsOut, uint32_t recordLengthInSamples, uint32_t* recordLengthOut,
        uint32_t unused2, uint32_t* recordChannelsOut, double sampleRate,
        int64_t callbackRateInMicroseconds) = 0;
    virtual ACFRESULT StartPlayRecCallbacks() = 0;
    virtual ACFRESULT StopPlayRecCallbacks() = 0;
    virtual ACFRESULT GetEventCounters(uint32_t* counter1, uint64_t* counter2, uint32_t* counter3,
                                       uint64_t* counter4, uint32_t* eventCount) = 0;
    virtual ACFRESULT GetSamplePosition(uint64_t* position) = 0;
    // Two 32-byte blocks.
    virtual ACFRESULT GetAudioCallbackInfo(void* firstInfo, void* playInfo) = 0;
    virtual ACFRESULT GetPassthroughCapabilities(uint32_t* value1, uint32_t* value2,
                                                 uint32_t* value3, uint32_t* value4,
                                                 uint32_t* value5, float* gain) = 0;
    virtual ACFRESULT SetPassthroughLatency(uint32_t value1, uint32_t value2) = 0;
    // The gains are an array of row pointers, not one flat block: 2 rows by 16 columns means 2
    // pointers, each to 16 floats.
    virtual ACFRESULT SetPassthroughMixerGains(float** gainRows, uint32_t rowCount,
                                               uint32_t columnCount) = 0;
    virtual ACFRESULT GetPassthroughMixerGains(float** gainRows, uint32_t rowCount,
                                               uint32_t columnCount, uint32_t unused1,
                                               uint32_t unused2, uint64_t* value) = 0;
    // The number is the position in the table: the interface's own functions start at slot 3, and
    // this is the twentieth of them. The name stays true only while nothing above is added or
    // removed.
    virtual ACFRESULT UnimplementedSlot22(uint32_t value) = 0;
    virtual ACFRESULT UnimplementedSlot23(void* pointer) = 0;
    virtual ACFRESULT UnimplementedSlot24(uint16_t value1, uint32_t value2) = 0;
    virtual ACFRESULT UnimplementedSlot25(uint16_t value, void* pointer) = 0;

protected:
    ~IAudio_Stream() = default;
};
constexpr acfIID IID_IAudio_Stream = acfUIDFromText("{FACA9CD5-C363-4EE8-BD94-B4E4EA4FB933}");

// Each answers 1 when it knows the type, 0 when it does not.
class IHw_Capabilities : public IACFUnknown
{
public:
    // These four do not return an ACFRESULT. An unknown type gives 0, which ACFSUCCEEDED would
    // take for success, so compare with 1 before reading the answer.
    virtual int32_t GetStringCapability(int32_t type, uint32_t* answer) = 0;
    virtual int32_t GetUInt32Capability(int32_t type, uint32_t* answer) = 0;
    virtual int32_t GetSInt32Capability(int32_t type, int32_t* answer) = 0;
    virtual int32_t GetBoolCapability(int32_t type, int32_t* answer) = 0;

protected:
    ~IHw_Capabilities() = default;
};
constexpr acfIID IID_IHw_Capabilities = acfUIDFromText("{B08ACA94-270E-4DB3-AEBB-B0A8D7440511}");

class IHw_Check : public IACFUnknown
{
public:
    virtual ACFRESULT EnumVersionedResources(IHw_VersionedResourceEnumerator** ppEnum) = 0;
    virtual ACFRESULT GetCheckValue(uint32_t* value, uint32_t unused) = 0;

protected:
    ~IHw_Check() = default;
};
constexpr acfIID IID_IHw_Check = acfUIDFromText("{7D0CC75C-E3BC-4B84-8928-DA572162D122}");

class IHw_Sharing : public IACFUnknown
{
public:
    // With no out argument, the result code carries the whole answer. ACF_FALSE is 1 and also
    // passes ACFSUCCEEDED, so a caller that needs to tell it from ACF_OK must compare the exact
    // code.
    virtual ACFRESULT QueryHardwareSharing() = 0;
    virtual ACFRESULT AcquireHardware() = 0;
    virtual ACFRESULT ReleaseHardware() = 0;

protected:
    ~IHw_Sharing() = default;
};
constexpr acfIID IID_IHw_Sharing = acfUIDFromText("{00DADA61-2E97-499E-B1E1-5E5D90CB26B8}");

class ILTC_Input : public IACFUnknown
{
public:
    virtual ACFRESULT GetLTC(uint64_t* wallClockMs, uint64_t* value2, uint32_t* value3,
                             uint16_t* hours, uint16_t* minutes, uint16_t* seconds,
                             uint16_t* frames, uint8_t* value8, uint32_t* value9,
                             uint32_t* value10, uint32_t* value11, uint32_t* value12) = 0;

protected:
    ~ILTC_Input() = default;
};
constexpr acfIID IID_ILTC_Input = acfUIDFromText("{E6AF2745-3723-452B-8A2D-67A857745E9F}");

class ILTC_Output : public IACFUnknown
{
public:
    virtual ACFRESULT GetLTCOutputCapability(uint32_t* values, uint32_t length, uint32_t* out1,
                                             uint32_t* out2) = 0;
    virtual ACFRESULT SetLTCPlaybackMode(intptr_t mode, uint32_t value1, uint32_t value2,
                                         intptr_t* out) = 0;
    // This overload differs from the one above in its argument count, three against four. Both
    // need an override, since a class that leaves one pure stays abstract.
    virtual ACFRESULT SetLTCPlaybackMode(uint32_t value1, uint32_t value2, uint32_t value3) = 0;
    virtual ACFRESULT QueueNextLTC(uint32_t value1, uint16_t hours, uint16_t minutes,
                                   uint16_t seconds, uint16_t frames, uint8_t value6,
                                   uint32_t value7, uint32_t value8, uint32_t value9,
                                   uint32_t* out) = 0;

protected:
    ~ILTC_Output() = default;
};
constexpr acfIID IID_ILTC_Output = acfUIDFromText("{92268D7F-4A6E-481B-9776-985E0BC35BEA}");

class IVideo_FormatEnumerator : public IACFUnknown
{
public:
    virtual ACFRESULT GetFormatCount(uint32_t* count) = 0;
    // A null out argument resets the enumerator.
    virtual ACFRESULT NextFormat(IVideo_BasicFormat** ppFormat) = 0;

protected:
    ~IVideo_FormatEnumerator() = default;
};
constexpr acfIID IID_IVideo_FormatEnumerator = acfUIDFromText("{D361AC64-67AC-4501-8B4A-35D6893FDFBE}");

class IAudio_SampleRateEnumerator : public IACFUnknown
{
public:
    virtual ACFRESULT GetSampleRateCount(uint32_t* count) = 0;
    // Gives the rate as an integer code, whereas GetAudioSampleRate of the audio stream reports a
    // double; the two are not interchangeable without a conversion.
    virtual ACFRESULT NextSampleRate(int32_t* rateCode) = 0;

protected:
    ~IAudio_SampleRateEnumerator() = default;
};
constexpr acfIID IID_IAudio_SampleRateEnumerator = acfUIDFromText("{189BF37E-C773-4A3D-AF58-9E4F9AB8F73B}");

class IHw_VersionedResourceEnumerator : public IACFUnknown
{
public:
    virtual ACFRESULT GetResourceCount(uint32_t* count) = 0;
    virtual ACFRESULT NextResource(IHw_VersionedResource** ppResource) = 0;

protected:
    ~IHw_VersionedResourceEnumerator() = default;
};
constexpr acfIID IID_IHw_VersionedResourceEnumerator = acfUIDFromText("{40E6009C-6ECC-4051-9533-23D4F503958B}");

class IHw_VersionedResource : public IACFUnknown
{
public:
    // Texts go back as IACFString objects rather than character pointers, so their lifetime
    // follows reference counting and not the resource that supplied them.
    virtual ACFRESULT GetResourceDescription(IACFString** ppDescription, int32_t* kind) = 0;
    virtual ACFRESULT GetStatus(int32_t* status, IACFString** ppMessage) = 0;
    virtual ACFRESULT GetVersionInfo(IACFString** ppVersion, IACFString** ppSecondVersion,
                                     void* ignored) = 0;
    virtual ACFRESULT GetName(IACFString** ppName) = 0;

protected:
    ~IHw_VersionedResource() = default;
};
constexpr acfIID IID_IHw_VersionedResource = acfUIDFromText("{8AE7E8F2-998B-4D54-8AB0-FB1537ADE8F2}");

} // namespace HWSDK
