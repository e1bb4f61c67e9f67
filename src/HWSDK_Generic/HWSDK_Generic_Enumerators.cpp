/*
 * Lets the editor walk the video formats, the sample rate and the versioned resources, one item
 * per call. An enumerator must first be given what it reads from, the control, the card or both,
 * and its calls return ACF_E_FAIL until then. Passing null to a Next method rewinds the walk
 * instead of fetching. The shared base does the reference counting and the interface lookup, and
 * the last Release also gives back the reference held on the control.
 */
#include "HWSDK_Generic/HWSDK_Generic_Enumerators.h"

#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

// ---- Generic_BaseEnum and Generic_DeviceEnum ------------------------------------

uint32_t Generic_BaseEnum::AddRef()
{
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Generic_BaseEnum::Release()
{
    // Release ordering publishes this thread's writes and acquire ordering lets the deleting
    // thread see those of the others; the increment needs neither.
    const uint32_t left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// The card is borrowed: no reference is taken, and the destructor merely clears the pointer.
ACFRESULT Generic_BaseEnum::SetSamplePlugin(CVistrelTransmitterPlugin* card)
{
    if (!card)
        return ACF_E_INVALIDARG;
    samplePlugin = card;
    return ACF_OK;
}

// The caller passes its view already cast to the right base, as this shared code cannot know the
// derived type's layout. An enumerator answers to its own identifier alone.
ACFRESULT Generic_BaseEnum::QueryOwnInterface(const acfIID& iid, const acfIID& own, void* view, void** ppOut)
{
    if (!ppOut)
        return ACF_E_POINTER;
    if (!(iid == own))
        return ACF_E_NOINTERFACE;
    AddRef();
    *ppOut = view;
    return ACF_OK;
}

Generic_DeviceEnum::~Generic_DeviceEnum()
{
    samplePlugin = nullptr;
    if (deviceControl)
        deviceControl->Release();
}

ACFRESULT Generic_DeviceEnum::SetDeviceControl(Generic_DeviceControl* control)
{
    if (!control)
        return ACF_E_INVALIDARG;
    // The new reference is taken before the old one is dropped, so setting the same control again
    // cannot bring its count to zero in between.
    control->AddRef();
    if (deviceControl)
        deviceControl->Release();
    deviceControl = control;
    return ACF_OK;
}

// ---- Generic_FBFEnum -------------------------------------------------------------

ACFRESULT Generic_FBFEnum::QueryInterface(const acfIID& iid, void** ppOut)
{
    return QueryOwnInterface(iid, HWSDK::IID_IVideo_FormatEnumerator,
                             static_cast<HWSDK::IVideo_FormatEnumerator*>(this), ppOut);
}

ACFRESULT Generic_FBFEnum::GetFormatCount(uint32_t* count)
{
    // The count comes from the card while NextFormat reads through the control, so this enumerator
    // needs both set.
    if (!samplePlugin)
        return ACF_E_FAIL;
    if (!count)
        return ACF_E_POINTER;
    *count = samplePlugin->GetNumOfFormatSupported();
    return ACF_OK;
}

ACFRESULT Generic_FBFEnum::NextFormat(HWSDK::IVideo_BasicFormat** ppFormat)
{
    if (!deviceControl)
        return ACF_E_FAIL;
    if (!ppFormat) {
        index = 0;
        return ACF_OK;
    }
    // The index moves on whatever the result, so after the end further calls keep asking past it
    // until a null call rewinds.
    return deviceControl->GetVideoFormatByIndex(index++, ppFormat);
}

// ---- Generic_AudioSampleRateEnum ---------------------------------------------------

ACFRESULT Generic_AudioSampleRateEnum::QueryInterface(const acfIID& iid, void** ppOut)
{
    return QueryOwnInterface(iid, HWSDK::IID_IAudio_SampleRateEnumerator,
                             static_cast<HWSDK::IAudio_SampleRateEnumerator*>(this), ppOut);
}

ACFRESULT Generic_AudioSampleRateEnum::GetSampleRateCount(uint32_t* count)
{
    if (!samplePlugin)
        return ACF_E_FAIL;
    if (!count)
        return ACF_E_POINTER;
    *count = 1;
    return ACF_OK;
}

// The index is kept for a reset but never moves: the one rate comes back
// on every call, and no end is reported.
ACFRESULT Generic_AudioSampleRateEnum::NextSampleRate(int32_t* rateCode)
{
    if (!samplePlugin)
        return ACF_E_FAIL;
    if (!rateCode) {
        index = 0;
        return ACF_OK;
    }
    *rateCode = kSampleRateCode;
    return ACF_OK;
}

// ---- Generic_VersionedResourceEnum ---------------------------------------------------

ACFRESULT Generic_VersionedResourceEnum::QueryInterface(const acfIID& iid, void** ppOut)
{
    return QueryOwnInterface(iid, HWSDK::IID_IHw_VersionedResourceEnumerator,
                             static_cast<HWSDK::IHw_VersionedResourceEnumerator*>(this), ppOut);
}

ACFRESULT Generic_VersionedResourceEnum::GetResourceCount(uint32_t* count)
{
    if (!deviceControl)
        return ACF_E_FAIL;
    if (!count)
        return ACF_E_POINTER;
    return deviceControl->GetVersionedResourceCount(count);
}

ACFRESULT Generic_VersionedResourceEnum::NextResource(HWSDK::IHw_VersionedResource** ppResource)
{
    if (!deviceControl)
        return ACF_E_FAIL;
    if (!ppResource) {
        index = 0;
        return ACF_OK;
    }
    // With two resources, the first two calls return them and the third gets ACF_FALSE from the
    // control.
    return deviceControl->GetVersionedResourceByIndex(index++, ppResource);
}
