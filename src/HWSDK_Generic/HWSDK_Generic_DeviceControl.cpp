/*
 * Builds the device control in stages, answers the editor's general calls and takes everything
 * down again in a fixed order. AcquireDeviceControl checks its arguments, creates the object and
 * runs LoadHardware, which sets up the card, the versioned resources, the first buffer wrappers
 * and the stream records; a stage that fails makes the half-built object go away through its
 * reference count. The later calls answer from constants or members, or hand the work to the card.
 * Interface pointers given out here carry a reference of their own, which the receiver has to
 * release.
 */
#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"

#include <cstring>
#include <new>

#include "HWSDK_Generic/HWSDK_Generic_Enumerators.h"
#include "HWSDK_Generic/HWSDK_Generic_Report.h"
#include "HWSDK_Generic/HWSDK_Generic_VersionedDevice.h"
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

namespace {
constexpr const char* kFamilyName = "VistrelPlusFamily";
// Kept as an array rather than a pointer so that sizeof gives the text length at compile time.
constexpr char kSourceName[] = "Generic Source";
constexpr uint32_t kControlValue = 5;
constexpr uint32_t kCheckValue = 0x7FFFFFFF;
} // namespace

// Works in two steps because a constructor cannot return a result code: the object is created
// first, then LoadHardware does the part that can fail. ppControl is written on success alone,
// through QueryInterface.
ACFRESULT Generic_DeviceControl::AcquireDeviceControl(HWcommon::IHw_Instance* instance,
                                                      HWSDK::IHostLog* hostLog, IACFUnknown* host,
                                                      HWSDK::IHw_Control** ppControl)
{
    DEVICE_TRACE("AcquireDeviceControl");
    if (!hostLog)
        return ACF_E_POINTER;
    if (!instance || !host || !ppControl)
        return DEVICE_REPORT(ACF_E_POINTER);
    const char* family = instance->GetFamilyName();
    // The family name must match exactly, case included; a missing name is refused the same way
    // before strcmp could read it.
    if (!family || std::strcmp(family, kFamilyName) != 0)
        return DEVICE_REPORT(ACF_E_INVALIDARG);

    auto* control = new (std::nothrow) Generic_DeviceControl(instance, hostLog, host);
    if (!control)
        return DEVICE_REPORT(ACF_E_OUTOFMEMORY);
    // One reference for the set-up, so a failure below destroys the control.
    control->AddRef();
    // The count goes 0 to 1 with the AddRef above, to 2 when QueryInterface succeeds and back to 1
    // with the last Release, which leaves the caller's reference. If LoadHardware fails,
    // QueryInterface is skipped and the Release takes the count from 1 to 0, deleting the control.
    ACFRESULT l_acfResult = control->LoadHardware();
    if (ACFSUCCEEDED(l_acfResult))
        l_acfResult = control->QueryInterface(HWSDK::IID_IHw_Control, reinterpret_cast<void**>(ppControl));
    if (ACFFAILED(l_acfResult)) {
        // Reported before the Release, since that call may delete the control; the result itself
        // is in a local and stays valid.
        DEVICE_REPORT(l_acfResult);
        control->Release();
        return l_acfResult;
    }
    control->Release();
    return ACF_OK;
}

// Requires a non-null host, because the body calls it at once; AcquireDeviceControl has checked
// that. The reference count is still zero here, so nothing may take and drop a reference on this
// object during construction.
Generic_DeviceControl::Generic_DeviceControl(HWcommon::IHw_Instance* instance,
                                             HWSDK::IHostLog* hostLog, IACFUnknown* host)
    : hardwareInstance(ACFPtr<HWcommon::IHw_Instance>::copy(instance)),
      errorLog(hostLog),
      hostObject(ACFPtr<IACFUnknown>::copy(host))
{
    // Asked again by QueryInterface when the host does not answer now.
    hostObject->QueryInterface(IID_IACFComponentFactory, componentFactory.putVoid());
}

// Reached through Release when the last reference goes. The members are cleared by hand because
// the order matters and differs from the order in which the compiler would destroy them.
Generic_DeviceControl::~Generic_DeviceControl()
{
    DEVICE_TRACE("~Generic_DeviceControl");
    if (card) {
        // Frames still queued go back to the editor; the queue's references
        // would otherwise keep their wrappers, and the buffers, for ever.
        card->CloseCard();
        card->CleanPlaybackVideoQueue();
    }
    // The card goes before the wrapper pool, the host object and the log, as it was built with the
    // last two and its queue refers to wrappers.
    card.reset();
    const size_t wrappers = poolSize.load();
    // Gives up the pool's hold on each wrapper. The exchange empties the slot in the same step, so
    // a wrapper cannot be released twice from here.
    for (size_t i = 0; i < wrappers; ++i)
        if (GenericVideoBufferWrapper* wrapper = wrapperPool[i].exchange(nullptr))
            wrapper->Release();
    versionedResources.clear();
    hardwareInstance.reset();
    streamRegistrations.reset();
    componentFactory.reset();
    hostObject.reset();
    notifySink.reset();
    // The guard lives until the end of this body, so the mutex is unlocked again before the
    // members, itself included, are destroyed.
    std::lock_guard lock(audioCallbacksMutex);
    audioCallbacks.reset();
}

// Sets up the card, then the resources made from it, then the wrappers and stream records. The
// card, resources and records are skipped when present, but the wrapper loop adds to the pool on
// each call. What a failed stage leaves behind is freed by the destructor.
ACFRESULT Generic_DeviceControl::LoadHardware()
{
    DEVICE_TRACE("LoadHardware");
    if (!card) {
        try {
            card = std::make_unique<CVistrelTransmitterPlugin>(&errorLog, hostObject.get());
        } catch (const std::exception&) {
            card.reset();
        }
        // A card without its host lock, event or timer cannot run.
        if (!card || card->GetCreateResult() != ACF_OK) {
            // Dropping the card here keeps the rule that a non-null card is a fully created one,
            // on which the null checks in the other methods depend.
            card.reset();
            return DEVICE_REPORT(ACF_E_FAIL);
        }
        // The editor may start playback (which builds a pipeline) before the
        // card's clock thread has initialised GStreamer; the init is
        // once-only, so taking it here first is safe.
        CVistrelTransmitterPlugin::InitGStreamer();
    }
    if (const ACFRESULT result = LoadVersionedResources(); ACFFAILED(result))
        return result;

    {
        std::lock_guard lock(poolGrowth);
        // Stops at whichever comes first, 30 new wrappers or a full pool of 120: from an empty
        // pool it ends at 30, from 100 it would end at 120 after 20 rounds.
        for (size_t i = 0; i < kPreallocatedWrappers && poolSize < kWrapperPoolCapacity; ++i) {
            auto* wrapper = new (std::nothrow) GenericVideoBufferWrapper;
            if (!wrapper)
                return DEVICE_REPORT(ACF_E_OUTOFMEMORY);
            // The slot is filled before the count is raised, so a thread that reads the count and
            // walks the slots below it does not meet an empty one.
            wrapperPool[poolSize].store(wrapper);
            ++poolSize;
        }
    }

    if (!streamRegistrations) {
        streamRegistrations.reset(new (std::nothrow) std::array<GenericStreamRegistration, 4>{});
        if (!streamRegistrations)
            return DEVICE_REPORT(ACF_E_OUTOFMEMORY);
    }
    return ACF_OK;
}

// Creates one resource per type number, counting from 0, and appends it, so a resource's position
// in the vector equals its type. A list that already has entries counts as loaded and is left
// alone.
ACFRESULT Generic_DeviceControl::LoadVersionedResources()
{
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!versionedResources.empty())
        return ACF_OK;
    for (uint32_t type = 0; type < GetNumOfVersionedResources(); ++type) {
        HWSDK::IHw_VersionedResource* resource = nullptr;
        const ACFRESULT l_acfErr = GetVersionedResource(type, card.get(), hostObject.get(), &resource);
        if (ACFFAILED(l_acfErr))
            return DEVICE_REPORT(l_acfErr);
        try {
            versionedResources.push_back(ACFPtr<HWSDK::IHw_VersionedResource>::adopt(resource));
        } catch (const std::bad_alloc&) {
            resource->Release();
            break;
        }
    }
    return ACF_OK;
}

// ---- IACFUnknown --------------------------------------------------------------

ACFRESULT Generic_DeviceControl::QueryInterface(const acfIID& iid, void** ppOut)
{
    // Each interface is a separate base with its own address inside the object, so the cast to the
    // exact base must happen before the pointer becomes void; passing on "this" uncast would give
    // callers the wrong function table.
    if (!ppOut)
        return ACF_E_POINTER;
    void* view = nullptr;
    // The plain unknown interface shares the IHw_Control view. With eight bases a direct cast
    // would be ambiguous, and callers that compare unknown pointers to tell objects apart need the
    // same answer each time.
    if (iid == HWSDK::IID_IHw_Control || iid == IID_IACFUnknown)
        view = static_cast<HWSDK::IHw_Control*>(this);
    else if (iid == HWSDK::IID_IVideo_Stream)
        view = static_cast<HWSDK::IVideo_Stream*>(this);
    else if (iid == HWSDK::IID_IAudio_Stream)
        view = static_cast<HWSDK::IAudio_Stream*>(this);
    else if (iid == HWSDK::IID_IHw_Capabilities)
        view = static_cast<HWSDK::IHw_Capabilities*>(this);
    else if (iid == HWSDK::IID_IHw_Check)
        view = static_cast<HWSDK::IHw_Check*>(this);
    else if (iid == HWSDK::IID_IHw_Sharing)
        view = static_cast<HWSDK::IHw_Sharing*>(this);
    else if (iid == HWSDK::IID_ILTC_Input)
        view = static_cast<HWSDK::ILTC_Input*>(this);
    else if (iid == HWSDK::IID_ILTC_Output)
        view = static_cast<HWSDK::ILTC_Output*>(this);
    else if (iid == IID_IACFComponentFactory) {
        // The factory belongs to the host, not to this object. It is asked for again as long as
        // the host has not supplied it, then kept for later calls and for GetSourceName.
        if (!componentFactory) {
            const ACFRESULT asked = hostObject->QueryInterface(iid, componentFactory.putVoid());
            if (ACFFAILED(asked))
                return asked;
            // Covers a host that reports success but supplies no pointer.
            if (!componentFactory)
                return ACF_E_POINTER;
        }
        // The reference is counted on the factory itself, so this branch returns before the AddRef
        // on the control below.
        componentFactory->AddRef();
        *ppOut = componentFactory.get();
        return ACF_OK;
    } else
        return ACF_E_NOINTERFACE;
    AddRef();
    *ppOut = view;
    return ACF_OK;
}

uint32_t Generic_DeviceControl::AddRef()
{
    return refCount.add();
}

uint32_t Generic_DeviceControl::Release()
{
    // The count is kept in a local because no member may be touched once the object has deleted
    // itself.
    const uint32_t left = refCount.drop();
    if (left == 0)
        delete this;
    return left;
}

// ---- IHw_Control: general operations ----------------------------------------------

ACFRESULT Generic_DeviceControl::SetNotificationCallback(HWSDK::INotifyCallback* sink)
{
    DEVICE_TRACE("SetNotificationCallback");
    // A null sink still has an effect: it closes the card, if there is one, before the pointer
    // error is returned.
    if (!sink) {
        if (card)
            card->CloseCard();
        return ACF_E_POINTER;
    }
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    notifySink = ACFPtr<HWSDK::INotifyCallback>::copy(sink);
    if (ACFFAILED(card->SetNotificationCallback(sink)))
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    return ACF_OK;
}

// The temporary pointer takes a reference of its own and detach passes it to the caller, so the
// member's reference stays in place.
ACFRESULT Generic_DeviceControl::GetHwInstance(HWcommon::IHw_Instance** ppInstance)
{
    if (!ppInstance)
        return ACF_E_POINTER;
    *ppInstance = ACFPtr<HWcommon::IHw_Instance>(hardwareInstance).detach();
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetHardwareCapabilities(HWSDK::IHw_Capabilities** ppCapabilities)
{
    if (!ppCapabilities)
        return DEVICE_REPORT(ACF_E_POINTER);
    return QueryInterface(HWSDK::IID_IHw_Capabilities, reinterpret_cast<void**>(ppCapabilities));
}

ACFRESULT Generic_DeviceControl::GetSourceName(IACFString** ppName)
{
    if (!ppName)
        return ACF_E_INVALIDARG;
    // The factory is not fetched here; if the host gave none at construction, this fails until a
    // QueryInterface call for it has succeeded.
    if (!componentFactory)
        return ACF_E_UNEXPECTED;
    ACFPtr<IACFString> text;
    const ACFRESULT created = componentFactory->CreateInstance(CLSID_ACFString, nullptr, IID_IACFString,
                                                               text.putVoid());
    if (ACFFAILED(created))
        return created;
    if (!text)
        return ACF_E_POINTER;
    // The length leaves out the terminator: the array holds 15 bytes, so 14 characters are passed.
    text->SetText(kACFTextEncoding8Bit, kSourceName, sizeof kSourceName - 1);
    *ppName = text.detach();
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetControlValue(uint32_t* value)
{
    if (!value)
        return DEVICE_REPORT(ACF_E_POINTER);
    *value = kControlValue;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::Reset(int32_t resetType, uint32_t* value)
{
    DEVICE_TRACE("Reset");
    if (!value)
        return ACF_E_POINTER;
    // Queued playback frames are dropped for the buffer reset type alone. Other types, or a call
    // without a card, change nothing and still succeed with a value of 0.
    if (resetType == kResetTypeBuffer && card)
        card->ResetPlaybackVideoQueue();
    *value = 0;
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::WaitForNextTopOfFrame(uint64_t* tofTimeUs)
{
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!card->WaitForNextTopOfFrame(tofTimeUs))
        return DEVICE_REPORT(ACF_E_FAIL);
    return ACF_OK;
}

// ---- IHw_Check and the versioned resources ------------------------------------------

ACFRESULT Generic_DeviceControl::EnumVersionedResources(HWSDK::IHw_VersionedResourceEnumerator** ppEnum)
{
    return GetDeviceEnumerator(HWSDK::IID_IHw_VersionedResourceEnumerator, reinterpret_cast<void**>(ppEnum));
}

ACFRESULT Generic_DeviceControl::GetCheckValue(uint32_t* value, uint32_t)
{
    if (!value)
        return ACF_E_POINTER;
    *value = kCheckValue;
    return ACF_OK;
}

// Gives a new enumerator for each call, starting its own walk through the resources.
ACFRESULT Generic_DeviceControl::GetDeviceEnumerator(const acfIID& iid, void** ppEnum)
{
    if (!ppEnum)
        return DEVICE_REPORT(ACF_E_INVALIDARG);
    Generic_VersionedResourceEnum* enumerator = nullptr;
    if (iid == HWSDK::IID_IHw_VersionedResourceEnumerator)
        enumerator = new (std::nothrow) Generic_VersionedResourceEnum;
    if (!enumerator)
        return DEVICE_REPORT(ACF_E_OUTOFMEMORY);
    // The enumerator takes a reference on this control, so the control lives at least as long as
    // the enumerator does.
    ACFRESULT l_acfErr = enumerator->SetDeviceControl(this);
    if (ACFSUCCEEDED(l_acfErr))
        l_acfErr = enumerator->QueryInterface(iid, ppEnum);
    if (ACFFAILED(l_acfErr)) {
        // The enumerator's destructor gives back the reference taken on this control.
        delete enumerator;
        return DEVICE_REPORT(l_acfErr);
    }
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetVersionedResourceCount(uint32_t* count)
{
    if (!count)
        return DEVICE_REPORT(ACF_E_POINTER);
    *count = static_cast<uint32_t>(versionedResources.size());
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::GetVersionedResourceByIndex(uint32_t index,
                                                             HWSDK::IHw_VersionedResource** ppResource)
{
    if (!ppResource)
        return DEVICE_REPORT(ACF_E_INVALIDARG);
    // ACF_FALSE marks the end of the list: with three resources, indexes 0 to 2 are answered and 3
    // ends the walk. ppResource is not written then.
    if (index >= versionedResources.size())
        return DEVICE_REPORT(ACF_FALSE);
    *ppResource = ACFPtr<HWSDK::IHw_VersionedResource>(versionedResources[index]).detach();
    return ACF_OK;
}

int Generic_DeviceControl::GetAudioChannelCount() const
{
    return card ? 2 : 0;
}

const GenericStreamRegistration* Generic_DeviceControl::GetStreamRegistration(int32_t type) const
{
    // The range matches the four records. It is checked while the type is still signed, since a
    // negative value turned into size_t would become a huge index.
    if (!streamRegistrations || type < 0 || type > 3)
        return nullptr;
    return &(*streamRegistrations)[static_cast<size_t>(type)];
}
