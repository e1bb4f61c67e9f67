#pragma once

// The enumerators the device hands the editor: video formats, sample rates
// and versioned resources. They hold no list of their own; each entry comes
// from the card or the device control when it is asked for. Each starts
// without a reference: the lookup that hands it out gives the first.

#include <atomic>
#include <cstdint>

#include "hostsdk/HWSDK_Device.h"

class CVistrelTransmitterPlugin;
class Generic_DeviceControl;

class Generic_BaseEnum
{
public:
    Generic_BaseEnum() = default;
    Generic_BaseEnum(const Generic_BaseEnum&) = delete;
    Generic_BaseEnum& operator=(const Generic_BaseEnum&) = delete;

    virtual uint32_t AddRef();
    // Destroys the enumerator when this release takes the last reference.
    virtual uint32_t Release();
    // Only the class's own interface; anything else (IACFUnknown included)
    // is ACF_E_NOINTERFACE with the out argument untouched.
    virtual ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) = 0;
    virtual ~Generic_BaseEnum() = default;

    // No reference is taken on the card. A null card: ACF_E_INVALIDARG.
    ACFRESULT SetSamplePlugin(CVistrelTransmitterPlugin* card);

protected:
    // Hands out `view` with a reference when `iid` is `own`.
    ACFRESULT QueryOwnInterface(const acfIID& iid, const acfIID& own, void* view, void** ppOut);

    CVistrelTransmitterPlugin* samplePlugin = nullptr;
    // The running index; one caller walks an enumerator at a time.
    uint32_t index = 0;

private:
    std::atomic<uint32_t> refCount{0};
};

class Generic_DeviceEnum : public Generic_BaseEnum
{
public:
    ~Generic_DeviceEnum() override;
    // Keeps the device control with a reference, releasing the one before.
    // Null: ACF_E_INVALIDARG.
    ACFRESULT SetDeviceControl(Generic_DeviceControl* control);

protected:
    Generic_DeviceControl* deviceControl = nullptr;
};

// The video formats the card plays, in the card's order.
class Generic_FBFEnum final : public Generic_DeviceEnum, public HWSDK::IVideo_FormatEnumerator
{
public:
    uint32_t AddRef() override { return Generic_BaseEnum::AddRef(); }
    uint32_t Release() override { return Generic_BaseEnum::Release(); }
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;
    ACFRESULT GetFormatCount(uint32_t* count) override;
    // Null resets the index; otherwise the index moves on whatever the
    // device control's format query answers.
    ACFRESULT NextFormat(HWSDK::IVideo_BasicFormat** ppFormat) override;
};

// The one sample-rate code the device reports, on every call.
class Generic_AudioSampleRateEnum final : public Generic_BaseEnum,
                                          public HWSDK::IAudio_SampleRateEnumerator
{
public:
    static constexpr int32_t kSampleRateCode = 18;

    uint32_t AddRef() override { return Generic_BaseEnum::AddRef(); }
    uint32_t Release() override { return Generic_BaseEnum::Release(); }
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;
    ACFRESULT GetSampleRateCount(uint32_t* count) override;
    ACFRESULT NextSampleRate(int32_t* rateCode) override;
};

// The device control's versioned resources; past the last, ACF_FALSE.
class Generic_VersionedResourceEnum final : public Generic_DeviceEnum,
                                            public HWSDK::IHw_VersionedResourceEnumerator
{
public:
    uint32_t AddRef() override { return Generic_BaseEnum::AddRef(); }
    uint32_t Release() override { return Generic_BaseEnum::Release(); }
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;
    ACFRESULT GetResourceCount(uint32_t* count) override;
    ACFRESULT NextResource(HWSDK::IHw_VersionedResource** ppResource) override;
};
