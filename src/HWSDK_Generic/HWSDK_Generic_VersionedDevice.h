#pragma once

// The device's versioned resources: a driver and a firmware entry.

#include <atomic>
#include <cstdint>

#include "hostsdk/HWSDK_Device.h"

class CVistrelTransmitterPlugin;

// 2: the driver (type 0) and the firmware (type 1).
uint32_t GetNumOfVersionedResources();
// Creates resource `type`; `ppResource` receives its one reference.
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
    ACFRESULT GetVersionInfo(IACFString** ppVersion, IACFString** ppSecondVersion,
                             void* ignored) override;
    ACFRESULT GetName(IACFString** ppName) override;
    virtual ACFRESULT SetName();
    virtual ~CGenericVersionedResource();

    ACFRESULT Init(CVistrelTransmitterPlugin* card, IACFUnknown* hostObject);

private:
    CVistrelTransmitterPlugin* card = nullptr;
    bool initialised = false;
    std::atomic<uint32_t> refCount{0};
    IACFUnknown* hostObject = nullptr;
    IACFString* name = nullptr;
    IACFComponentFactory* componentFactory = nullptr;
    uint32_t resourceType;
    uint32_t resourceKind;
};
