/*
 * Keeps the state behind the editor's calls in one reference-counted object: the card, a pool of
 * buffer wrappers, four stream records and the references to the host's objects.
 * AcquireDeviceControl is the way in, and LoadHardware must have succeeded before the object is
 * handed out, so the card and the records are in place by then. The pool and the audio callbacks
 * are shared with other threads and have atomics or a mutex for it, while the stream records and
 * the format are plain data without a lock. The enumerators hold a reference on the control and
 * read its lists by index.
 */
#pragma once

// The device control: the one object behind the eight hardware SDK
// interfaces through which the editor drives the device. It owns the card
// and turns the editor's playback calls into the card's operations.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Generic/GenericFormat.h"
#include "Generic/GenericHostLog.h"
#include "Generic/GenericVideoBufferWrapper.h"
#include "hostsdk/HWSDK_Device.h"

// A forward declaration is enough for the pointer held below, but destroying it needs the full
// type, so the control's destructor has to stay in a source file that includes the card's header.
class CVistrelTransmitterPlugin;

// The device control's record of one stream type.
struct GenericStreamRegistration {
    // Used as a flag: 1 after MarkStarting, 0 at first and after MarkStopped.
    int32_t started = 0;
    // The mode of the latest start registration. Neither starting nor stopping clears it, so it
    // can still be asked for while the stream runs.
    int32_t mode = 0;
    // A stop request that is waiting; MarkStopped clears it.
    bool registeredToStop = false;
    // A start request that is waiting; MarkStarting clears it.
    bool registeredToStart = false;

    // Notes the wish to start without starting: IsStopped keeps its answer until MarkStarting is
    // called. A second registration before that replaces the mode.
    void SetModeAndRegisterToStart(int32_t streamMode)
    {
        mode = streamMode;
        registeredToStart = true;
    }
    bool IsRegisteredToStart() const { return registeredToStart; }
    bool IsPlaySingleFrame() const { return mode == kStreamModePlaySingleFrame; }
    // Turns the waiting request into a running stream. A full round is: register (waiting, started
    // 0), MarkStarting (not waiting, started 1), RegisterToStop, then MarkStopped (started 0, stop
    // request cleared).
    void MarkStarting()
    {
        started = 1;
        registeredToStart = false;
    }
    void RegisterToStop() { registeredToStop = true; }
    bool IsRegisteredToStop() const { return registeredToStop; }
    // Clears the stop request alone, so a start registered while the stream was still running
    // survives the stop.
    void MarkStopped()
    {
        started = 0;
        registeredToStop = false;
    }
    bool IsStopped() const { return started == 0; }
};

// Lives on the heap only: the constructor and destructor are private, so it is made by
// AcquireDeviceControl and ended by Release. IHw_Control has to remain the first base, because a
// virtual method added by this class goes behind the first base's function table, which is what
// puts WaitForNextTopOfFrame in slot 15.
class Generic_DeviceControl final : public HWSDK::IHw_Control,
                                    public HWSDK::IVideo_Stream,
                                    public HWSDK::IAudio_Stream,
                                    public HWSDK::IHw_Capabilities,
                                    public HWSDK::IHw_Check,
                                    public HWSDK::IHw_Sharing,
                                    public HWSDK::ILTC_Input,
                                    public HWSDK::ILTC_Output
{
public:
    // Made by LoadHardware, so the first frames find wrappers ready without an allocation.
    static constexpr size_t kPreallocatedWrappers = 30;
    // The fixed size of the slot array and thus the most the pool can hold; after the first 30
    // there is room for 90 more.
    static constexpr size_t kWrapperPoolCapacity = 120;

    // Creates the control with its card, wrappers and resources; `ppControl`
    // receives the only reference.
    static ACFRESULT AcquireDeviceControl(HWcommon::IHw_Instance* instance, HWSDK::IHostLog* hostLog,
                                          IACFUnknown* hostObject, HWSDK::IHw_Control** ppControl);

    // ---- IACFUnknown, shared by every view.
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;
    // This one override serves all eight bases, so a reference taken through one view may be
    // released through another.
    uint32_t AddRef() override;
    // Deletes the object when the count reaches zero; the caller must not use the pointer after
    // giving up its last reference.
    uint32_t Release() override;

    // ---- IHw_Control, slots 3 to 14.
    ACFRESULT SetNotificationCallback(HWSDK::INotifyCallback* sink) override;
    // The caller receives a reference of its own and releases it.
    ACFRESULT GetHwInstance(HWcommon::IHw_Instance** ppInstance) override;
    // Returns another view of this same object, not a separate one, so holding it keeps the whole
    // control alive.
    ACFRESULT GetHardwareCapabilities(HWSDK::IHw_Capabilities** ppCapabilities) override;
    ACFRESULT OpenYourControlPanel(intptr_t unused, int64_t requestCode) override; // capabilities file
    ACFRESULT ConfigureStream(int32_t streamType, int32_t streamMode) override;
    ACFRESULT RegisterStreamForSyncStart(int32_t streamType, int32_t streamMode) override;
    ACFRESULT SyncStartRegisteredStreams(uint64_t tofCountToStartOn, uint64_t* tofCountStartedOn) override;
    ACFRESULT RegisterStreamForStop(int32_t streamType) override;
    ACFRESULT StopRegisteredStreams() override;
    ACFRESULT GetSourceName(IACFString** ppName) override;
    ACFRESULT GetControlValue(uint32_t* value) override;
    // Writes 0 to value on success, whatever the reset type.
    ACFRESULT Reset(int32_t resetType, uint32_t* value) override;
    // Slot 15, the class's own.
    virtual ACFRESULT WaitForNextTopOfFrame(uint64_t* tofTimeUs);

    // ---- IVideo_Stream.
    ACFRESULT SendVideoToCapture(HWSDK::IVideo_Buffer* buffer) override;
    ACFRESULT GetVideoOverrunCount(uint32_t* count) override;
    ACFRESULT GetCurrentVideoInputName(void* unused) override;
    ACFRESULT SendVideoToPlayback(HWSDK::IVideo_Buffer* buffer) override;
    ACFRESULT GetVideoUnderrunCount(uint32_t* count) override;
    ACFRESULT EnumVideoFormat(HWSDK::IVideo_FormatEnumerator** ppEnum) override;
    ACFRESULT SetInputFormat(HWSDK::IVideo_BasicFormat* format) override;
    ACFRESULT SetOutputFormat(HWSDK::IVideo_BasicFormat* format) override;

    // ---- IAudio_Stream.
    ACFRESULT SetAudioStreamOption(intptr_t option) override;
    ACFRESULT GetAudioStreamOption(uint16_t unused, uint32_t* value) override;
    ACFRESULT GetAudioStreamKind(uint32_t* kind) override;
    ACFRESULT GetAudioSampleRate(double* rate) override;
    ACFRESULT GetAudioStreamChannelCount(uint32_t* channels) override;
    ACFRESULT GetAudioStreamInfo(void* info) override;
    ACFRESULT EnumSampleRates(HWSDK::IAudio_SampleRateEnumerator** ppEnum) override;
    ACFRESULT SetAudioStreamValue(uint32_t value) override;
    ACFRESULT InitializeCallbacks(HWSDK::IAudio_Callbacks* callbacks) override;
    ACFRESULT ConfigureAudioPlayRecordBuffers(uint32_t playLengthInSamples, uint32_t* playLengthOut,
                                              uint32_t unused1, uint32_t* playChannelsOut,
                                              uint32_t recordLengthInSamples, uint32_t* recordLengthOut,
                                              uint32_t unused2, uint32_t* recordChannelsOut,
                                              double sampleRate, int64_t callbackRateInMicroseconds) override;
    ACFRESULT StartPlayRecCallbacks() override;
    ACFRESULT StopPlayRecCallbacks() override;
    ACFRESULT GetEventCounters(uint32_t* counter1, uint64_t* counter2, uint32_t* counter3,
                               uint64_t* counter4, uint32_t* eventCount) override;
    ACFRESULT GetSamplePosition(uint64_t* position) override;
    ACFRESULT GetAudioCallbackInfo(void* firstInfo, void* playInfo) override;
    ACFRESULT GetPassthroughCapabilities(uint32_t* value1, uint32_t* value2, uint32_t* value3,
                                         uint32_t* value4, uint32_t* value5, float* gain) override;
    ACFRESULT SetPassthroughLatency(uint32_t value1, uint32_t value2) override;
    ACFRESULT SetPassthroughMixerGains(float** gainRows, uint32_t rowCount, uint32_t columnCount) override;
    ACFRESULT GetPassthroughMixerGains(float** gainRows, uint32_t rowCount, uint32_t columnCount,
                                       uint32_t unused1, uint32_t unused2, uint64_t* value) override;
    ACFRESULT UnimplementedSlot22(uint32_t value) override;
    ACFRESULT UnimplementedSlot23(void* pointer) override;
    ACFRESULT UnimplementedSlot24(uint16_t value1, uint32_t value2) override;
    ACFRESULT UnimplementedSlot25(uint16_t value, void* pointer) override;

    // ---- IHw_Capabilities, IHw_Sharing, ILTC_Input, ILTC_Output and the
    // control panel: implemented in HWSDK_Generic_Capabilities.cpp.
    int32_t GetStringCapability(int32_t type, uint32_t* answer) override;
    int32_t GetUInt32Capability(int32_t type, uint32_t* answer) override;
    int32_t GetSInt32Capability(int32_t type, int32_t* answer) override;
    int32_t GetBoolCapability(int32_t type, int32_t* answer) override;
    ACFRESULT QueryHardwareSharing() override;
    ACFRESULT AcquireHardware() override;
    ACFRESULT ReleaseHardware() override;
    ACFRESULT GetLTC(uint64_t* wallClockMs, uint64_t* value2, uint32_t* value3, uint16_t* hours,
                     uint16_t* minutes, uint16_t* seconds, uint16_t* frames, uint8_t* value8,
                     uint32_t* value9, uint32_t* value10, uint32_t* value11, uint32_t* value12) override;
    ACFRESULT GetLTCOutputCapability(uint32_t* values, uint32_t length, uint32_t* out1,
                                     uint32_t* out2) override;
    ACFRESULT SetLTCPlaybackMode(intptr_t mode, uint32_t value1, uint32_t value2, intptr_t* out) override;
    ACFRESULT SetLTCPlaybackMode(uint32_t value1, uint32_t value2, uint32_t value3) override;
    ACFRESULT QueueNextLTC(uint32_t value1, uint16_t hours, uint16_t minutes, uint16_t seconds,
                           uint16_t frames, uint8_t value6, uint32_t value7, uint32_t value8,
                           uint32_t value9, uint32_t* out) override;

    // ---- IHw_Check.
    ACFRESULT EnumVersionedResources(HWSDK::IHw_VersionedResourceEnumerator** ppEnum) override;
    ACFRESULT GetCheckValue(uint32_t* value, uint32_t unused) override;

    // ---- Used by the enumerators and versioned resources.
    ACFRESULT GetDeviceEnumerator(const acfIID& iid, void** ppEnum);
    // Bounds the indexes that GetVersionedResourceByIndex accepts.
    ACFRESULT GetVersionedResourceCount(uint32_t* count);
    // Hands out a counted reference, or ACF_FALSE once the index is past the last resource.
    ACFRESULT GetVersionedResourceByIndex(uint32_t index, HWSDK::IHw_VersionedResource** ppResource);
    // The format enumerator passes a counter that goes up on each call and does no range check
    // itself, so an index past the last format has to be dealt with here.
    ACFRESULT GetVideoFormatByIndex(uint32_t index, HWSDK::IVideo_BasicFormat** ppFormat);
    ACFRESULT GetVideoBufferWrapper(GenericVideoBufferWrapper** ppWrapper);

    // 2 while the card exists, else 0.
    int GetAudioChannelCount() const;

    // The card pulls one block of audio through this (context: the control).
    static ACFRESULT AudioPlayRecCallback(void* context, void* playBuffer, uint32_t playFrames,
                                          void* recordBuffer, uint32_t recordFrames,
                                          uint32_t eventValue);

    // ---- Inspection, for the tests.
    CVistrelTransmitterPlugin* GetCard() const { return card.get(); }
    // Counts the wrappers that exist, whether claimed or free.
    size_t GetWrapperPoolSize() const { return poolSize.load(); }
    size_t GetFreeWrapperCount() const;
    GenericFormat GetOutputFormat() const { return outputFormat; }
    // Null for a type outside 0 to 3, or while the records have not been allocated. The pointer is
    // valid as long as the control lives.
    const GenericStreamRegistration* GetStreamRegistration(int32_t type) const;
    bool IsVideoStarted() const { return videoStarted; }
    uint32_t GetRefCount() const { return refCount.value(); }

private:
    // Stores the references and asks the host for its component factory; the card does not exist
    // until LoadHardware has run.
    Generic_DeviceControl(HWcommon::IHw_Instance* instance, HWSDK::IHostLog* hostLog,
                          IACFUnknown* hostObject);
    // Private so that a stray delete or a control on the stack does not compile; Release is the
    // one to call it.
    ~Generic_DeviceControl();

    ACFRESULT LoadHardware();
    // Needs the card, since each resource is created from it, so LoadHardware calls it after the
    // card is ready.
    ACFRESULT LoadVersionedResources();
    ACFRESULT SetFormat(HWSDK::IVideo_BasicFormat* format);
    ACFRESULT QueueVideo(HWSDK::IVideo_Buffer* buffer, bool forCapture);

    // Stream registration and synchronised start (HWSDK_Generic_Streams.cpp).
    ACFRESULT RegisterToStart(int32_t type, int32_t mode);
    ACFRESULT RegisterToStop(int32_t type);
    ACFRESULT MarkAsStarting(int32_t type);
    ACFRESULT MarkAsStopped(int32_t type);
    bool IsRegisteredToStart(int32_t type) const;
    bool IsRegisteredToStop(int32_t type) const;
    bool IsStreamStopped(int32_t type) const;
    bool IsPlaySingleFrame(int32_t type) const;
    static bool IsValidStreamType(int32_t type);
    static bool IsValidStreamMode(int32_t mode);
    ACFRESULT GetFirstPossibleTOFToStartOn(uint64_t* tofCount);
    ACFRESULT VideoInit(int32_t mode);
    ACFRESULT VideoStart(uint64_t startCount);
    ACFRESULT VideoStop();
    ACFRESULT AudioStart(uint64_t startCount);
    ACFRESULT AudioStop();
    ACFRESULT AudioInit(int32_t mode);

    // Members in the order of their roles.
    ACFPtr<HWcommon::IHw_Instance> hardwareInstance;
    // Null until LoadHardware allocates it, then one record per stream type, indexed by the type
    // number.
    std::unique_ptr<std::array<GenericStreamRegistration, 4>> streamRegistrations;
    // Members are destroyed in reverse order, which would end the log and the host reference below
    // before the card that was built with them; the destructor therefore resets the card itself
    // first.
    std::unique_ptr<CVistrelTransmitterPlugin> card;
    bool videoStarted = false;
    // The card is given this member's address, so it must stay in place for as long as the card
    // exists.
    GenericErrorLog errorLog;
    ACFPtr<HWSDK::INotifyCallback> notifySink;
    GenericFormat outputFormat{44, kGenericBufferFormat_YCbCr8bits};
    // Set at construction and not null; QueryInterface calls it without a check.
    ACFPtr<IACFUnknown> hostObject;
    // May be null when the host did not supply it at construction, so it is tested before use.
    ACFPtr<IACFComponentFactory> componentFactory;

    // A fixed array: wrappers are claimed by an atomic flag, and the pool
    // only grows (under poolGrowth) on the editor's threads.
    std::array<std::atomic<GenericVideoBufferWrapper*>, kWrapperPoolCapacity> wrapperPool{};
    // The slots below this number are filled. The wrapper is stored before the number goes up, and
    // that order must be kept when the pool grows.
    std::atomic<size_t> poolSize{0};
    // Held from the size check to the increment, so two threads that add wrappers cannot pick the
    // same slot.
    std::mutex poolGrowth;

    // Filled once, in type order, so an index is also the resource's type number.
    std::vector<ACFPtr<HWSDK::IHw_VersionedResource>> versionedResources;

    // The editor's audio-callback object; the card's thread copies the
    // reference under the lock and calls it outside.
    mutable std::mutex audioCallbacksMutex;
    // Read or replaced with audioCallbacksMutex held; the destructor clears it under that lock
    // too.
    ACFPtr<HWSDK::IAudio_Callbacks> audioCallbacks;
    uint8_t firstInfoBlock[32]{};
    uint8_t playInfoBlock[32]{}; // guarded by audioCallbacksMutex
    std::atomic<bool> firstCallback{true};
    bool passthrough = false;
    std::atomic<bool> callbacksRunning{false};

    // Starts at zero, unlike counts that begin with the creator's reference. The creator must add
    // one before anything takes and drops a temporary reference, or that drop would delete the
    // object.
    ACFRefCount refCount{0};
};
