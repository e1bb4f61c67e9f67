#pragma once

// The device's versioned resources, as the editor lists them: a driver and
// a firmware entry, each with a name, a version text and a status.

#include <atomic>
#include <cstdint>

#include "hostsdk/HWSDK_Device.h"

class CVistrelTransmitterPlugin;

// 2: the driver (type 0) and the firmware (type 1).
uint32_t GetNumOfVersionedResources();
// Creates resource `type`; `ppResource` receives its one reference.
// ACF_E_INVALIDARG for a null argument or an unknown type.
ACFRESULT GetVersionedResource(uint32_t type, CVistrelTransmitterPlugin* card, IACFUnknown* hostObject,
                               HWSDK::IHw_VersionedResource** ppResource);

class CGenericVersionedResource final : public HWSDK::IHw_VersionedResource
{
public:
    explicit CGenericVersionedResource(uint32_t type);
    CGenericVersionedResource(const CGenericVersionedResource&) = delete;
    CGenericVersionedResource& operator=(const CGenericVersionedResource&) = delete;

    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    ACFRESULT GetResourceDescription(IACFString** ppDescription, int32_t* kind) override;
    ACFRESULT GetStatus(int32_t* status, IACFString** ppMessage) override;
    // Both out arguments receive the same version text.
    ACFRESULT GetVersionInfo(IACFString** ppVersion, IACFString** ppSecondVersion,
                             void* ignored) override;
    // The same name object on every call, with a reference added.
    ACFRESULT GetName(IACFString** ppName) override;
    virtual ACFRESULT SetName();
    virtual ~CGenericVersionedResource();

    // Keeps the host object, looks up its component factory and creates the name.
    ACFRESULT Init(CVistrelTransmitterPlugin* card, IACFUnknown* hostObject);

private:
    ACFRESULT CreateText(IACFString** ppText);

    // Kept for the resource's owner; no operation reads it.
    CVistrelTransmitterPlugin* card = nullptr;
    bool initialised = false;
    std::atomic<uint32_t> refCount{0};
    // Released in the reverse order: factory, name, host object.
    ACFPtr<IACFUnknown> hostObject;
    ACFPtr<IACFString> name;
    ACFPtr<IACFComponentFactory> componentFactory;
    uint32_t resourceType;
    uint32_t resourceKind;
};
