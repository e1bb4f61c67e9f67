#pragma once

// Editor-side objects of the hardware SDK that the plug-in calls: hardware
// instances and their list, the editor's log, the notify sink and its
// top-of-frame parameters, video buffers, video-format objects and the
// audio-callback object. The editor implements them; the plug-in only calls.

#include "hostsdk/ACF.h"

namespace HWcommon {

// One hardware instance as the editor lists it.
class IHw_Instance : public IACFUnknown
{
public:
    virtual ACFRESULT UnusedSlot3() = 0;
    // Slot 4: the family name; slot 5: the model name. Zero-terminated.
    virtual const char* GetFamilyName() = 0;
    virtual const char* GetModelName() = 0;

protected:
    ~IHw_Instance() = default;
};

// The editor's list of hardware instances; the main component forwards its
// own view of the same shape to it.
class IHw_InstanceEnumeration : public IACFUnknown
{
public:
    // Slot 3: the number of instances, or a failure.
    virtual ACFRESULT GetNumHwInstances() = 0;
    virtual ACFRESULT GetHwInstance(uint32_t index, IHw_Instance** ppInstance) = 0;
    virtual ACFRESULT SelectHwInstance(IHw_Instance* instance, uint32_t value) = 0;
    virtual ACFRESULT GetSelectedHwInstance(IHw_Instance** ppInstance) = 0;
    virtual ACFRESULT IsHwInstanceSelected() = 0;

protected:
    ~IHw_InstanceEnumeration() = default;
};
constexpr acfCLSID CLSID_HwInstanceEnumeration = acfUIDFromText("{B0954D1B-7276-479D-931C-C48F4F6B8945}");
constexpr acfIID IID_IHw_InstanceEnumeration = acfUIDFromText("{DCDD1593-2AAC-46D6-ADB0-70B2A22E76BD}");

// Looked up on the instance list to add an instance to it.
class IHw_InstanceRegistration : public IACFUnknown
{
public:
    virtual ACFRESULT AddHwInstance(const char* familyName, const char* modelName,
                                    const char* moduleFileName, uint32_t value,
                                    const acfCLSID& classId) = 0;

protected:
    ~IHw_InstanceRegistration() = default;
};
constexpr acfIID IID_IHw_InstanceRegistration = acfUIDFromText("{706E12F6-9681-425E-A38C-33D85FE76F62}");

} // namespace HWcommon

namespace HWSDK {

// The editor's log.
class IHostLog : public IACFUnknown
{
public:
    virtual ACFRESULT LogText(const char* text) = 0;
    virtual ACFRESULT LogError(ACFRESULT code, const char* sourceFile, int32_t line,
                               const char* text) = 0;
    virtual ACFRESULT LogErrorObject(ACFRESULT code, const char* sourceFile, int32_t line,
                                     const void* object) = 0;
    // Slots 6 to 8: performance values.
    virtual ACFRESULT LogPerformance1(intptr_t a, intptr_t b, uint32_t c) = 0;
    virtual ACFRESULT LogPerformance2(intptr_t a, intptr_t b) = 0;
    virtual ACFRESULT LogPerformance3(intptr_t a) = 0;

protected:
    ~IHostLog() = default;
};

// Notification codes the device sends.
constexpr uint32_t kNotifyTopOfFrame = 0x3000;
constexpr uint32_t kNotifyFormatChanged = 0x3001;
constexpr uint32_t kNotifyFormatReady = 0x3004;
constexpr uint32_t kNotifyAudioEvent = 0x4000;

// The editor's notification sink.
class INotifyCallback : public IACFUnknown
{
public:
    virtual ACFRESULT Notify(uint32_t code, uint64_t value, IACFUnknown* object) = 0;

protected:
    ~INotifyCallback() = default;
};

// The top-of-frame parameters sent with each 0x3000 notice.
class INotifyParams_TOFCallback : public IACFUnknown
{
public:
    virtual ACFRESULT SetValues(uint64_t tofTime, uint64_t tofCount, int32_t value1,
                                int32_t value2) = 0;
    // Each output may be null.
    virtual ACFRESULT GetValues(uint64_t* tofTime, uint64_t* tofCount, int32_t* value1,
                                int32_t* value2) = 0;

protected:
    ~INotifyParams_TOFCallback() = default;
};
constexpr acfCLSID CLSID_NotifyParams_TOFCallback = acfUIDFromText("{1C165183-278F-4DFB-B90E-C9E68DD16E6F}");
constexpr acfIID IID_INotifyParams_TOFCallback = acfUIDFromText("{9C17088A-D6DF-4D83-B020-77CA9F43F1E1}");

// Buffer states passed to slot 10.
constexpr int32_t kVideoBufferTaken = 2;
constexpr int32_t kVideoBufferReturned = 3;
// The value given to slot 8 when a buffer goes back.
constexpr int32_t kVideoBufferDone = 100;

// One editor video buffer (a played frame).
class IVideo_Buffer : public IACFUnknown
{
public:
    // Slot 3: the frame's bytes; 0 on success.
    virtual ACFRESULT GetBufferData(void** data) = 0;
    virtual ACFRESULT GetDimensions(int32_t* width, int32_t* height) = 0;
    virtual ACFRESULT GetBufferSize(uint32_t* bytes) = 0;
    virtual ACFRESULT GetBufferAttribute(uint64_t* attribute) = 0;
    virtual ACFRESULT UnusedSlot7() = 0;
    // Slot 8.
    virtual ACFRESULT SetProgress(int32_t value) = 0;
    virtual ACFRESULT UnusedSlot9() = 0;
    // Slot 10.
    virtual ACFRESULT SetBufferState(int32_t state, int32_t value1, int32_t value2) = 0;
    virtual ACFRESULT UnusedSlot11() = 0;
    virtual ACFRESULT UnusedSlot12() = 0;
    virtual ACFRESULT UnusedSlot13() = 0;
    virtual ACFRESULT UnusedSlot14() = 0;
    virtual ACFRESULT UnusedSlot15() = 0;
    // Slot 16: bits per component (10 for a 10-bit frame).
    virtual ACFRESULT GetBitDepth(int32_t* bits) = 0;

protected:
    ~IVideo_Buffer() = default;
};

// The SDK's basic video format object: plain 32-bit properties.
class IVideo_BasicFormat : public IACFUnknown
{
public:
    virtual ACFRESULT SetPixelFormat(int32_t value) = 0;
    virtual int32_t GetPixelFormat() = 0;
    virtual ACFRESULT SetColorSpace(int32_t value) = 0;
    virtual int32_t GetColorSpace() = 0;
    virtual ACFRESULT SetChromaSubsampling(int32_t value) = 0;
    virtual int32_t GetChromaSubsampling() = 0;
    virtual ACFRESULT SetComponentType(int32_t value) = 0;
    virtual int32_t GetComponentType() = 0;
    virtual ACFRESULT SetTemporalFieldOrder(int32_t value) = 0;
    virtual int32_t GetTemporalFieldOrder() = 0;
    virtual ACFRESULT SetSecondFieldOrder(int32_t value) = 0;
    virtual int32_t GetSecondFieldOrder() = 0;
    virtual ACFRESULT SetExtraValue(int32_t value) = 0;
    virtual ACFRESULT SetWidth(int32_t value) = 0;
    virtual int32_t GetWidth() = 0;
    virtual ACFRESULT SetHeight(int32_t value) = 0;
    virtual int32_t GetHeight() = 0;
    virtual ACFRESULT SetSecondWidth(int32_t value) = 0;
    virtual int32_t GetSecondWidth() = 0;
    virtual ACFRESULT SetSecondHeight(int32_t value) = 0;
    virtual int32_t GetSecondHeight() = 0;
    virtual ACFRESULT SetFrameRateCode(int32_t value) = 0;
    virtual int32_t GetFrameRateCode() = 0;
    virtual ACFRESULT SetLastValue(int32_t value) = 0;

protected:
    ~IVideo_BasicFormat() = default;
};
constexpr acfCLSID CLSID_Video_BasicFormat = acfUIDFromText("{4EB75735-AE41-4C2D-81BF-56629C04D3A2}");
constexpr acfIID IID_IVideo_BasicFormat = acfUIDFromText("{47F017E7-2FD7-422D-83B4-0849A230A782}");

// SDK enumeration values used by the format conversions.
constexpr int32_t kHWSDKUndefined = 2147483647;

// The editor's audio-callback object: it fills the device's play buffer.
class IAudio_Callbacks : public IACFUnknown
{
public:
    // Slot 3: exchanges up to the given frames; lowers the done counts to
    // what it took.
    virtual ACFRESULT ExchangePlayRecord(void* play, uint32_t playFramesLeft,
                                         uint32_t* playFramesDone, void* record,
                                         uint32_t recordFramesLeft,
                                         uint32_t* recordFramesDone) = 0;
    // Slot 4: told of the first callback.
    virtual ACFRESULT FirstCallback() = 0;
    // Slot 5.
    virtual ACFRESULT ProcessPlayBuffer(void* play, void* playAgain, uint32_t sampleCount) = 0;
    virtual ACFRESULT UnusedSlot6() = 0;
    // Slot 7: fills the 32-byte info block.
    virtual ACFRESULT FillPlayBuffer(void* play, uint32_t frames, uint32_t channels,
                                     void* infoBlock) = 0;

protected:
    ~IAudio_Callbacks() = default;
};

} // namespace HWSDK
