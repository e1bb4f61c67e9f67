// The device control's video stream: the buffer-wrapper pool, queueing of
// played frames, the output format and the format enumeration.

#include <new>

#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"
#include "HWSDK_Generic/HWSDK_Generic_Enumerators.h"
#include "HWSDK_Generic/HWSDK_Generic_Report.h"
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

namespace {
constexpr int32_t kTenBitDepth = 10;
}

// Counts without the lock, so the figure is only a snapshot: another thread may claim or free a
// wrapper before the caller reads it.
size_t Generic_DeviceControl::GetFreeWrapperCount() const
{
    size_t free = 0;
    const size_t size = poolSize.load();
    for (size_t i = 0; i < size; ++i)
        if (const GenericVideoBufferWrapper* wrapper = wrapperPool[i].load(); wrapper && !wrapper->IsInUse())
            ++free;
    return free;
}

// Hands out a claimed wrapper with one reference for the caller, reusing a free one where possible
// and otherwise adding one to the pool. Reuse takes no lock; only growing does. A full pool with
// every wrapper in use gives ACF_E_OUTOFMEMORY.
ACFRESULT Generic_DeviceControl::GetVideoBufferWrapper(GenericVideoBufferWrapper** ppWrapper)
{
    if (!ppWrapper)
        return DEVICE_REPORT(ACF_E_INVALIDARG);

    // Oldest first; the claim itself is atomic, so two editor threads never
    // take the same wrapper.
    GenericVideoBufferWrapper* claimed = nullptr;
    auto claimFree = [&] {
        // Pairs with the release increment below: a thread that sees the new size also sees the
        // pointer stored in the new slot.
        const size_t size = poolSize.load(std::memory_order_acquire);
        for (size_t i = 0; i < size && !claimed; ++i)
            if (GenericVideoBufferWrapper* wrapper = wrapperPool[i].load(); wrapper && wrapper->TryClaim())
                claimed = wrapper;
    };
    claimFree();
    if (!claimed) {
        // Lets one thread grow the pool at a time, so that two cannot write the same slot.
        std::lock_guard lock(poolGrowth);
        claimFree(); // another thread may have grown the pool meanwhile
        if (!claimed) {
            if (poolSize.load() >= kWrapperPoolCapacity)
                return DEVICE_REPORT(ACF_E_OUTOFMEMORY);
            auto* wrapper = new (std::nothrow) GenericVideoBufferWrapper;
            if (!wrapper)
                return DEVICE_REPORT(ACF_E_OUTOFMEMORY);
            // Claimed before it is published; otherwise another thread could take it as soon as
            // the size goes up.
            wrapper->TryClaim();
            // The slot is filled before the size is raised. In the other order a reader could
            // reach a slot with no wrapper in it yet.
            wrapperPool[poolSize.load()].store(wrapper);
            poolSize.fetch_add(1, std::memory_order_release);
            claimed = wrapper;
        }
    }
    claimed->Reset();
    // This reference is the caller's; QueueVideo gives it back at its end.
    claimed->AddRef();
    *ppWrapper = claimed;
    return ACF_OK;
}

// Shared path for playback and capture: takes a wrapper, ties the editor's buffer to it and queues
// it on the card.
ACFRESULT Generic_DeviceControl::QueueVideo(HWSDK::IVideo_Buffer* buffer, bool forCapture)
{
    if (!card || !buffer)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    GenericVideoBufferWrapper* wrapper = nullptr;
    // GetVideoBufferWrapper has already reported its failure; playback reports it a second time
    // here, capture only passes the code on.
    if (const ACFRESULT l_acfErr = GetVideoBufferWrapper(&wrapper); ACFFAILED(l_acfErr))
        return forCapture ? l_acfErr : DEVICE_REPORT(l_acfErr);

    // Starts at 0, so a query that writes nothing ends up as 8 bits, as does every depth other
    // than 10.
    int32_t bitDepth = 0;
    buffer->GetBitDepth(&bitDepth);
    wrapper->SetBufferFormat(bitDepth == kTenBitDepth ? kGenericBufferFormat_YCbCr10bits
                                                      : kGenericBufferFormat_YCbCr8bits);
    // The wrapper is given its format, buffer and lock before it is queued, so the card is never
    // handed a half-prepared one.
    wrapper->AttachHostBuffer(buffer);
    wrapper->Lock();

    ACFRESULT result = ACF_OK;
    const bool queued = forCapture ? card->QueBufferForVideoCapture(wrapper)
                                   : card->QueBufferForVideoPlayback(wrapper);
    if (!queued) {
        // The editor gets its buffer back at once; the wrapper is free again.
        wrapper->DetachHostBuffer();
        result = DEVICE_REPORT(ACF_E_UNEXPECTED);
    }
    // Drops the reference from GetVideoBufferWrapper on both paths, queued or not.
    wrapper->Release();
    return result;
}

ACFRESULT Generic_DeviceControl::SendVideoToPlayback(HWSDK::IVideo_Buffer* buffer)
{
    return QueueVideo(buffer, false);
}

ACFRESULT Generic_DeviceControl::SendVideoToCapture(HWSDK::IVideo_Buffer* buffer)
{
    return QueueVideo(buffer, true);
}

// Passes on the card's own counter; nothing is counted or reset here. The underrun query works the
// same way.
ACFRESULT Generic_DeviceControl::GetVideoOverrunCount(uint32_t* count)
{
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!count)
        return DEVICE_REPORT(ACF_E_POINTER);
    *count = card->GetOverrunFrameCount();
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetVideoUnderrunCount(uint32_t* count)
{
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!count)
        return DEVICE_REPORT(ACF_E_POINTER);
    *count = card->GetUnderrunFrameCount();
    return ACF_OK;
}

// Succeeds without touching its argument, so a caller must not expect a name in it.
ACFRESULT Generic_DeviceControl::GetCurrentVideoInputName(void*)
{
    return ACF_OK;
}

// Creates a format enumerator bound to this device control and its card, and hands it out set to
// the first format.
ACFRESULT Generic_DeviceControl::EnumVideoFormat(HWSDK::IVideo_FormatEnumerator** ppEnum)
{
    if (!ppEnum)
        return DEVICE_REPORT(ACF_E_POINTER);
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    *ppEnum = nullptr;
    auto* enumerator = new (std::nothrow) Generic_FBFEnum;
    if (!enumerator)
        return DEVICE_REPORT(ACF_E_OUTOFMEMORY);
    // The enumerator holds the card without a reference but takes one on this device control,
    // which thus outlives it.
    enumerator->SetSamplePlugin(card.get());
    enumerator->SetDeviceControl(this);
    // The enumerator starts with no reference and this lookup gives the first. If it hands nothing
    // out, no Release could ever free the object, which is why it is deleted directly below.
    enumerator->QueryInterface(HWSDK::IID_IVideo_FormatEnumerator, reinterpret_cast<void**>(ppEnum));
    if (*ppEnum)
        (*ppEnum)->NextFormat(nullptr); // back to the first format
    else
        delete enumerator;
    return ACF_OK;
}

// Creates an empty format object and fills it from the card's entry at this index. The index is
// passed to the card without a check of its own here.
ACFRESULT Generic_DeviceControl::GetVideoFormatByIndex(uint32_t index, HWSDK::IVideo_BasicFormat** ppFormat)
{
    if (!ppFormat)
        return DEVICE_REPORT(ACF_E_INVALIDARG);
    if (!componentFactory)
        return ACF_E_POINTER;
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    ACFPtr<HWSDK::IVideo_BasicFormat> format;
    const ACFRESULT created = componentFactory->CreateInstance(
        HWSDK::CLSID_Video_BasicFormat, nullptr, HWSDK::IID_IVideo_BasicFormat, format.putVoid());
    if (ACFFAILED(created))
        return created;
    if (!format)
        return ACF_E_POINTER;
    // A format that cannot be converted gives ACF_E_UNEXPECTED; the new object is let go and the
    // out argument is not written.
    if (!GenericFormatToHWSDKVideoFormat(card->GetSupportedFormat(index), format.get()))
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    *ppFormat = format.detach();
    // The factory's own success code is returned, which need not be ACF_OK.
    return created;
}

ACFRESULT Generic_DeviceControl::SetFormat(HWSDK::IVideo_BasicFormat* format)
{
    // Clears the earlier choice before converting, so no part of the old format can survive in the
    // new one. If the video format is still unknown when VideoInit runs, its default takes over.
    outputFormat = GenericFormat(kGenericVideoFormatUnknown, kGenericBufferFormat_None);
    if (!HWSDKVideoFormatToGenericFormat(format, &outputFormat))
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::SetOutputFormat(HWSDK::IVideo_BasicFormat* format)
{
    DEVICE_TRACE("SetOutputFormat");
    return SetFormat(format);
}

// Writes the same single format as SetOutputFormat, so whichever of the two is called last decides
// what VideoInit uses.
ACFRESULT Generic_DeviceControl::SetInputFormat(HWSDK::IVideo_BasicFormat* format)
{
    DEVICE_TRACE("SetInputFormat");
    return SetFormat(format);
}
