#pragma once

// The enumerators the device hands the editor: video formats, sample rates
// and versioned resources. They hold no list of their own; each entry comes
// from the card or the device control when it is asked for.

#include <atomic>
#include <cstdint>

#include "hostsdk/HWSDK_Device.h"

class CVistrelTransmitterPlugin;

class Generic_BaseEnum
{
public:
    Generic_BaseEnum() = default;
    Generic_BaseEnum(const Generic_BaseEnum&) = delete;
    Generic_BaseEnum& operator=(const Generic_BaseEnum&) = delete;

    virtual uint32_t AddRef();
    virtual uint32_t Release();
    virtual ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) = 0;
    virtual ~Generic_BaseEnum() = default;

    // No reference is taken on the card. A null card: ACF_E_INVALIDARG.
    ACFRESULT SetSamplePlugin(CVistrelTransmitterPlugin* card);

protected:
    CVistrelTransmitterPlugin* samplePlugin = nullptr;
    uint32_t index = 0;

private:
    std::atomic<uint32_t> refCount{0};
};

class Generic_DeviceEnum : public Generic_BaseEnum
{
public:
    ~Generic_DeviceEnum() override;
    // Keeps the device control with a reference. Null: ACF_E_INVALIDARG.
    ACFRESULT SetDeviceControl(HWSDK::IHw_Control* deviceControl);

protected:
    HWSDK::IHw_Control* deviceControl = nullptr;
};

class Generic_FBFEnum final : public Generic_DeviceEnum, public HWSDK::IVideo_FormatEnumerator
{
public:
    uint32_t AddRef() override { return Generic_BaseEnum::AddRef(); }
    uint32_t Release() override { return Generic_BaseEnum::Release(); }
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;
    ACFRESULT GetFormatCount(uint32_t* count) override;
    ACFRESULT NextFormat(HWSDK::IVideo_BasicFormat** ppFormat) override;
};

class Generic_AudioSampleRateEnum final : public Generic_BaseEnum,
                                          public HWSDK::IAudio_SampleRateEnumerator
{
public:
    uint32_t AddRef() override { return Generic_BaseEnum::AddRef(); }
    uint32_t Release() override { return Generic_BaseEnum::Release(); }
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;
    ACFRESULT GetSampleRateCount(uint32_t* count) override;
    ACFRESULT NextSampleRate(int32_t* rateCode) override;
};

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
