/*
 * Declares a reference-counted component that offers several host interfaces on one object and can
 * be aggregated into an outer one. QueryInterface, AddRef and Release on its views go to the outer
 * unknown, while NondelegatingQueryInterface finds the views themselves. The private pointers are
 * filled in stages by InitializeInstance, Construct and GetHwControl, and the other methods depend
 * on them.
 */
#pragma once

// The plug-in's one component: the singleton that lists the one hardware
// instance and hands out the device control.

#include "hostsdk/ACFFramework.h"
#include "hostsdk/ACFUnknown.h"
#include "hostsdk/HWSDK_Device.h"

// The identity given to the editor.
constexpr acfUID kPluginUID = acfUIDFromText("{758C3E48-AF84-E6C1-01AC-4D7C75B5F662}");
constexpr acfUID kMakerUID = acfUIDFromText("{DB45712C-D257-FC6D-BB01-2FFF2D5D53EB}");
constexpr acfUID kDescriptionAttributeUID = acfUIDFromText("{3C099C4A-7FD2-11D6-9AEF-00306542A024}");
constexpr acfUID kDescriptionValueTypeUID = acfUIDFromText("{40C6B9BA-7103-11D6-BB30-0030658A6504}");
// Passed to AddHwInstance with the hardware entry, so the entry in the instance list carries this
// component's identity.
constexpr acfUID kComponentUID = acfUIDFromText("{7BD8B637-58F8-771C-C7E0-D2F958185017}");
constexpr acfUID kComponentTypeUID = acfUIDFromText("{1A3EF282-F3AB-414C-95DA-1BC2748110E9}");
constexpr acfCLSID kComponentClassUID = acfUIDFromText("{A305BF76-725C-9F81-A3B7-C14F8F403D20}");

class HWSDK_Generic_MainComponent final : public HWcommon::IHw_InstanceEnumeration,
                                          public HWSDK::IPlugin_Setup,
                                          public IACFSingleton,
                                          public CACFUnknown
{
public:
    static ACFRESULT CreateInstance(IACFUnknown* host, IACFUnknown* outer, const acfIID& iid,
                                    void** ppOut);

    // Every view's slots 0 to 2 go to the outer object.
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override
    {
        // One override serves the three interface bases and CACFUnknown alike, so a reference
        // taken through one view may be released through another.
        return GetOuterUnknown()->QueryInterface(iid, ppOut);
    }
    uint32_t AddRef() override { return GetOuterUnknown()->AddRef(); }
    uint32_t Release() override { return GetOuterUnknown()->Release(); }

    // IHw_InstanceEnumeration: forwarded to the editor's instance list.
    ACFRESULT GetNumHwInstances() override;
    ACFRESULT GetHwInstance(uint32_t index, HWcommon::IHw_Instance** ppInstance) override;
    ACFRESULT SelectHwInstance(HWcommon::IHw_Instance* instance, uint32_t value) override;
    ACFRESULT GetSelectedHwInstance(HWcommon::IHw_Instance** ppInstance) override;
    ACFRESULT IsHwInstanceSelected() override;

    // IPlugin_Setup.
    ACFRESULT Construct(HWSDK::IHostLog* hostLog) override;
    ACFRESULT GetHwControl(HWSDK::IHw_Control** ppControl) override;
    ACFRESULT ReleaseHwControl() override;

    // IACFSingleton.
    int32_t GetSingletonState() override { return singletonState; }
    ACFRESULT InitializeSingleton() override;
    ACFRESULT FinalizeSingleton() override;

    // The standard unknown.
    ACFRESULT InitializeInstance(IACFUnknown* host) override;
    ACFRESULT NondelegatingQueryInterface(const acfIID& iid, void** ppOut) override;

private:
    // Constructor and destructor are private, so objects come from CreateInstance and end through
    // their reference count; they cannot be placed on the stack or deleted by outside code.
    explicit HWSDK_Generic_MainComponent(IACFUnknown* outer);
    ~HWSDK_Generic_MainComponent() override;

    ACFRESULT EnumerateAttachedHardware();

    ACFPtr<IACFUnknown> hostObject;
    ACFPtr<IACFComponentFactory> componentFactory;
    // Null until Construct has succeeded in creating it; the five enumeration methods test it on
    // each call.
    ACFPtr<HWcommon::IHw_InstanceEnumeration> instanceList;
    ACFPtr<HWSDK::IHostLog> hostLog;
    // Filled by the first successful GetHwControl and kept for later calls until it is released.
    ACFPtr<HWSDK::IHw_Control> deviceControl;
    // Guards against adding the hardware entry to the list a second time.
    bool enumerated = false;
    // 0 before InitializeSingleton, 2 after it and 4 after FinalizeSingleton.
    int32_t singletonState = 0;
};
