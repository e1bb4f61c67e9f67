/*
 * Creates the plug-in's main component, registers one hardware entry with an instance list made by
 * the host's factory, and hands out a cached device control. CreateInstance runs
 * InitializeInstance, which keeps the host and asks it for the component factory. Construct needs
 * that factory to make the instance list, so it has to come later; it then adds the hardware
 * entry. The enumeration methods pass their calls to the list and answer ACF_E_POINTER until it
 * exists. GetHwControl works from the list's selected instance and keeps the acquired control
 * until ReleaseHwControl or the destructor drops it.
 */
#include "HWSDK_Generic/HWSDK_Generic.h"

#include <cstring>
#include <new>

#include "Generic/GenericHostLog.h"
#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"

namespace {
constexpr const char* kSource = "HWSDK_Generic";
#define MAIN_REPORT(code) GENERIC_REPORT(code, kSource)
// The text is joined by literal concatenation, so the operation must be a string literal, not a
// variable.
#define MAIN_TRACE(operation) Trace("HWSDK_Generic  " operation " ")

// Both array sizes fit exactly: 17 characters plus the terminating null here, 15 plus the null
// below. A longer text fails to compile until the size is raised too.
constexpr char kFamilyName[18] = "VistrelPlusFamily";
constexpr char kModuleFileName[16] = "DizeDE_zolv.acf";
constexpr const char* kModelName = "Vistrel Plus";

// Whole-string comparison of two possibly null texts.
bool sameText(const char* a, const char* b)
{
    // Two nulls do not count as equal, so a device without a name never matches another one.
    return a && b && std::strcmp(a, b) == 0;
}
} // namespace

ACFRESULT HWSDK_Generic_MainComponent::CreateInstance(IACFUnknown* host, IACFUnknown* outer,
                                                      const acfIID& iid, void** ppOut)
{
    if (!ppOut)
        return ACF_E_POINTER;
    *ppOut = nullptr;
    auto* component = new (std::nothrow) HWSDK_Generic_MainComponent(outer);
    if (!component)
        return ACF_E_OUTOFMEMORY;
    // This reference holds the component while it is initialised and queried. The matching release
    // at the end leaves only the reference taken by a successful query; if the query fails, the
    // component goes away with it.
    component->NondelegatingAddRef();
    if (const ACFRESULT initialised = component->InitializeInstance(host); ACFFAILED(initialised)) {
        component->NondelegatingRelease();
        return initialised;
    }
    const ACFRESULT found = component->NondelegatingQueryInterface(iid, ppOut);
    component->NondelegatingRelease();
    return found;
}

HWSDK_Generic_MainComponent::HWSDK_Generic_MainComponent(IACFUnknown* outer) : CACFUnknown(outer) {}

HWSDK_Generic_MainComponent::~HWSDK_Generic_MainComponent()
{
    // The control goes first because it was acquired with plain pointers to the log and the host,
    // which are therefore still held here while it is released.
    ReleaseHwControl();
    hostLog.reset();
    instanceList.reset();
    componentFactory.reset();
    hostObject.reset();
}

ACFRESULT HWSDK_Generic_MainComponent::InitializeInstance(IACFUnknown* host)
{
    if (!host)
        return ACF_E_INVALIDARG;
    hostObject = ACFPtr<IACFUnknown>::copy(host);
    // A host without a component factory makes the whole creation fail, since CreateInstance
    // passes this result on.
    return host->QueryInterface(IID_IACFComponentFactory, componentFactory.putVoid());
}

ACFRESULT HWSDK_Generic_MainComponent::NondelegatingQueryInterface(const acfIID& iid, void** ppOut)
{
    if (!ppOut)
        return ACF_E_POINTER;
    void* view = nullptr;
    // Each interface is a separate base with its own address, so the pointer must be cast to the
    // exact base before it is stored as void*. Storing plain "this" would give callers the wrong
    // method table.
    if (iid == IID_IACFSingleton)
        view = static_cast<IACFSingleton*>(this);
    else if (iid == HWcommon::IID_IHw_InstanceEnumeration)
        view = static_cast<HWcommon::IHw_InstanceEnumeration*>(this);
    else if (iid == HWSDK::IID_IPlugin_Setup)
        view = static_cast<HWSDK::IPlugin_Setup*>(this);
    else
        return CACFUnknown::NondelegatingQueryInterface(iid, ppOut);
    // The reference is counted on the outer object, because the views returned here also release
    // through it.
    AddRef();
    *ppOut = view;
    return ACF_OK;
}

// Keeps the log for the device control and sets it for the generic logging functions, then builds
// the instance list and fills it. Without a factory the result is ACF_E_POINTER, reported like a
// failed creation.
ACFRESULT HWSDK_Generic_MainComponent::Construct(HWSDK::IHostLog* log)
{
    MAIN_TRACE("Construct");
    if (!log)
        return ACF_E_POINTER;
    hostLog = ACFPtr<HWSDK::IHostLog>::copy(log);
    SetGenericHostLog(log);

    ACFRESULT result = componentFactory
                           ? componentFactory->CreateInstance(HWcommon::CLSID_HwInstanceEnumeration, nullptr,
                                                              HWcommon::IID_IHw_InstanceEnumeration,
                                                              instanceList.putVoid())
                           : ACF_E_POINTER;
    if (ACFFAILED(result))
        return MAIN_REPORT(result);
    result = EnumerateAttachedHardware();
    if (ACFFAILED(result))
        return MAIN_REPORT(result);
    return ACF_OK;
}

ACFRESULT HWSDK_Generic_MainComponent::EnumerateAttachedHardware()
{
    if (enumerated)
        return ACF_OK;
    if (!instanceList)
        return ACF_E_POINTER;
    // Entries are added through a second interface of the same list; the enumeration interface
    // kept in instanceList is the one used for reading and selecting.
    ACFPtr<HWcommon::IHw_InstanceRegistration> deviceEnumeration;
    if (const ACFRESULT found = instanceList->QueryInterface(HWcommon::IID_IHw_InstanceRegistration,
                                                             deviceEnumeration.putVoid());
        ACFFAILED(found))
        return found;
    if (!deviceEnumeration)
        return ACF_E_POINTER;
    const ACFRESULT result =
        deviceEnumeration->AddHwInstance(kFamilyName, kModelName, kModuleFileName, 0, kComponentUID);
    if (ACFFAILED(result))
        return MAIN_REPORT(result);
    // Set only after the entry was added, so a failed attempt can be repeated while a successful
    // one is not entered twice.
    enumerated = true;
    return ACF_OK;
}

ACFRESULT HWSDK_Generic_MainComponent::GetNumHwInstances()
{
    return instanceList ? instanceList->GetNumHwInstances() : ACF_E_POINTER;
}

ACFRESULT HWSDK_Generic_MainComponent::GetHwInstance(uint32_t index, HWcommon::IHw_Instance** ppInstance)
{
    return instanceList ? instanceList->GetHwInstance(index, ppInstance) : ACF_E_POINTER;
}

ACFRESULT HWSDK_Generic_MainComponent::SelectHwInstance(HWcommon::IHw_Instance* instance, uint32_t value)
{
    return instanceList ? instanceList->SelectHwInstance(instance, value) : ACF_E_POINTER;
}

ACFRESULT HWSDK_Generic_MainComponent::GetSelectedHwInstance(HWcommon::IHw_Instance** ppInstance)
{
    return instanceList ? instanceList->GetSelectedHwInstance(ppInstance) : ACF_E_POINTER;
}

ACFRESULT HWSDK_Generic_MainComponent::IsHwInstanceSelected()
{
    return instanceList ? instanceList->IsHwInstanceSelected() : ACF_E_POINTER;
}

// Finds the selected instance, acquires the control if none is cached, and compares the control's
// own instance with the selection. The caller receives a reference of its own and must release it.
ACFRESULT HWSDK_Generic_MainComponent::GetHwControl(HWSDK::IHw_Control** ppControl)
{
    MAIN_TRACE("GetHwControl");
    if (!ppControl)
        return ACF_E_POINTER;
    ACFPtr<HWcommon::IHw_Instance> l_pDeviceToUse;
    // The result is not looked at because the pointer tells enough: it stays null when there is no
    // list or no selection.
    GetSelectedHwInstance(l_pDeviceToUse.put());
    if (!l_pDeviceToUse)
        return GenericLogError(ACF_E_POINTER, kSource, __LINE__,
                               "Can't get Hw Control because there is no Selected HwInstance.");

    // A cached control is reused even when the selection has changed since. The name comparison
    // below then answers ACF_E_UNEXPECTED; after ReleaseHwControl the next call acquires a new
    // control.
    if (!deviceControl) {
        const ACFRESULT l_acfErr = Generic_DeviceControl::AcquireDeviceControl(
            l_pDeviceToUse.get(), hostLog.get(), hostObject.get(), deviceControl.put());
        if (ACFFAILED(l_acfErr))
            return MAIN_REPORT(l_acfErr);
        if (!deviceControl)
            return MAIN_REPORT(ACF_E_POINTER);
    }

    const ACFPtr<HWSDK::IHw_Control> control = deviceControl;
    ACFPtr<HWcommon::IHw_Instance> l_pCurrentInstance;
    const ACFRESULT got = control->GetHwInstance(l_pCurrentInstance.put());
    if (ACFFAILED(got))
        return got;
    if (!l_pCurrentInstance)
        return ACF_E_POINTER;

    // The cached control must be for the selected device.
    if (!sameText(l_pCurrentInstance->GetFamilyName(), l_pDeviceToUse->GetFamilyName()) ||
        !sameText(l_pCurrentInstance->GetModelName(), l_pDeviceToUse->GetModelName()))
        return MAIN_REPORT(ACF_E_UNEXPECTED);

    *ppControl = ACFPtr<HWSDK::IHw_Control>(control).detach();
    return got;
}

ACFRESULT HWSDK_Generic_MainComponent::ReleaseHwControl()
{
    MAIN_TRACE("ReleaseHwControl");
    // Drops the component's own reference only. A control already handed out lives on through its
    // caller's reference.
    deviceControl.reset();
    return ACF_OK;
}

ACFRESULT HWSDK_Generic_MainComponent::InitializeSingleton()
{
    // Both steps happen within the call, so on return GetSingletonState gives 2; FinalizeSingleton
    // likewise passes 3 and ends at 4.
    singletonState = 1;
    singletonState = 2;
    return ACF_OK;
}

ACFRESULT HWSDK_Generic_MainComponent::FinalizeSingleton()
{
    singletonState = 3;
    singletonState = 4;
    return ACF_OK;
}
