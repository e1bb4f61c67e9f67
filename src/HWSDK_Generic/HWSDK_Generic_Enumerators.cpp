// Placeholder, to be replaced as a whole by the enumerators.

#include "HWSDK_Generic/HWSDK_Generic_Enumerators.h"

uint32_t Generic_BaseEnum::AddRef() { return refCount.fetch_add(1) + 1; }
uint32_t Generic_BaseEnum::Release()
{
    const uint32_t left = refCount.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}
ACFRESULT Generic_BaseEnum::SetSamplePlugin(CVistrelTransmitterPlugin* card)
{
    samplePlugin = card;
    return card ? ACF_OK : ACF_E_INVALIDARG;
}
Generic_DeviceEnum::~Generic_DeviceEnum()
{
    if (deviceControl)
        deviceControl->Release();
}
ACFRESULT Generic_DeviceEnum::SetDeviceControl(HWSDK::IHw_Control* control)
{
    if (!control)
        return ACF_E_INVALIDARG;
    control->AddRef();
    if (deviceControl)
        deviceControl->Release();
    deviceControl = control;
    return ACF_OK;
}
ACFRESULT Generic_FBFEnum::QueryInterface(const acfIID&, void**) { return ACF_E_NOINTERFACE; }
ACFRESULT Generic_FBFEnum::GetFormatCount(uint32_t*) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_FBFEnum::NextFormat(HWSDK::IVideo_BasicFormat**) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_AudioSampleRateEnum::QueryInterface(const acfIID&, void**) { return ACF_E_NOINTERFACE; }
ACFRESULT Generic_AudioSampleRateEnum::GetSampleRateCount(uint32_t*) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_AudioSampleRateEnum::NextSampleRate(int32_t*) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_VersionedResourceEnum::QueryInterface(const acfIID&, void**) { return ACF_E_NOINTERFACE; }
ACFRESULT Generic_VersionedResourceEnum::GetResourceCount(uint32_t*) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_VersionedResourceEnum::NextResource(HWSDK::IHw_VersionedResource**) { return ACF_E_NOTIMPL; }
