/*
 * Builds the driver and firmware entries the editor can ask about and answers its queries on them.
 * GetVersionedResource creates an object for one type, and Init then fetches the host's component
 * factory and prepares the name before a reference is handed out. The type chosen at construction
 * decides the name, the kind and the version text. Strings are made by the host's factory, so Init
 * must succeed before the queries that return text can work. The object counts its own references
 * and deletes itself when the last one goes.
 */
#include "HWSDK_Generic/HWSDK_Generic_VersionedDevice.h"

#include <new>
#include <string>

namespace {

// The first two values are the type a caller asks for; the two kinds are what
// GetResourceDescription reports. The numbers differ, so one must not be passed for the other: the
// firmware is type 1 but kind 4.
constexpr uint32_t kDriver = 0;
constexpr uint32_t kFirmware = 1;
constexpr int32_t kDriverKind = 1;
constexpr int32_t kFirmwareKind = 4;
constexpr int32_t kResourceStatus = 2;
constexpr char kDriverName[] = "Generic Driver";
constexpr char kFirmwareName[] = "Generic Firmware";
constexpr int kDriverVersion[] = {1, 2, 1};
constexpr int kFirmwareVersion = 7;

bool isKnownType(uint32_t type)
{
    return type == kDriver || type == kFirmware;
}

// Joins the driver's parts with dots, putting none before the first: 1, 2 and 1 become "1.2.1".
// The firmware has a single number and gives "7".
std::string versionText(uint32_t type)
{
    if (type == kFirmware)
        return std::to_string(kFirmwareVersion);
    std::string text;
    for (const int part : kDriverVersion)
        text.append(text.empty() ? "" : ".").append(std::to_string(part));
    return text;
}

} // namespace

uint32_t GetNumOfVersionedResources()
{
    return 2;
}

ACFRESULT GetVersionedResource(uint32_t type, CVistrelTransmitterPlugin* card, IACFUnknown* hostObject,
                               HWSDK::IHw_VersionedResource** ppResource)
{
    if (!card || !hostObject || !ppResource || !isKnownType(type))
        return ACF_E_INVALIDARG;
    auto* resource = new (std::nothrow) CGenericVersionedResource(type);
    if (!resource)
        return ACF_E_OUTOFMEMORY;
    // No reference exists yet, as the count starts at 0, so a failed Init is answered with a plain
    // delete. Release would take the count below zero and never delete.
    if (const ACFRESULT result = resource->Init(card, hostObject); ACFFAILED(result)) {
        delete resource;
        return result;
    }
    // Raises the count from 0 to 1, and that reference belongs to the caller.
    return resource->QueryInterface(HWSDK::IID_IHw_VersionedResource, reinterpret_cast<void**>(ppResource));
}

// Any type but the firmware's gets the driver kind; GetVersionedResource lets no unknown type get
// this far.
CGenericVersionedResource::CGenericVersionedResource(uint32_t type)
    : resourceType(type), resourceKind(type == kFirmware ? kFirmwareKind : kDriverKind)
{
}

// Reached through the last Release, or directly when Init fails, so the members may be only partly
// set.
CGenericVersionedResource::~CGenericVersionedResource()
{
    card = nullptr;
    componentFactory.reset();
    name.reset();
    hostObject.reset();
}

// The order matters: the factory comes from the host object, the name string from the factory, and
// its text goes into that string. The first failure ends the call with initialised still false.
ACFRESULT CGenericVersionedResource::Init(CVistrelTransmitterPlugin* owner, IACFUnknown* host)
{
    card = owner;
    hostObject = ACFPtr<IACFUnknown>::copy(host);
    if (!hostObject)
        return ACF_E_POINTER;
    if (const ACFRESULT result = hostObject->QueryInterface(IID_IACFComponentFactory, componentFactory.putVoid());
        ACFFAILED(result))
        return result;
    if (!componentFactory)
        return ACF_E_POINTER;
    if (const ACFRESULT result = CreateText(name.put()); ACFFAILED(result))
        return result;
    if (const ACFRESULT result = SetName(); ACFFAILED(result))
        return result;
    // Set last, so GetName refuses to hand out a name that is missing or has no text.
    initialised = true;
    return ACF_OK;
}

// Makes an empty host string. A success code with a null string becomes ACF_E_POINTER, so callers
// may use the string after testing the result alone. The argument itself must not be null.
ACFRESULT CGenericVersionedResource::CreateText(IACFString** ppText)
{
    if (!componentFactory)
        return ACF_E_POINTER;
    const ACFRESULT result =
        componentFactory->CreateInstance(CLSID_ACFString, nullptr, IID_IACFString, reinterpret_cast<void**>(ppText));
    if (ACFSUCCEEDED(result) && !*ppText)
        return ACF_E_POINTER;
    return result;
}

ACFRESULT CGenericVersionedResource::SetName()
{
    if (!name)
        return ACF_E_POINTER;
    // The length leaves out the closing zero that sizeof counts: 15 bytes for "Generic Driver", 14
    // passed on.
    if (resourceType == kDriver)
        return name->SetText(kACFTextEncoding8Bit, kDriverName, sizeof kDriverName - 1);
    if (resourceType == kFirmware)
        return name->SetText(kACFTextEncoding8Bit, kFirmwareName, sizeof kFirmwareName - 1);
    return ACF_E_FAIL;
}

ACFRESULT CGenericVersionedResource::QueryInterface(const acfIID& iid, void** ppOut)
{
    if (!ppOut)
        return ACF_E_POINTER;
    if (!(iid == HWSDK::IID_IHw_VersionedResource))
        return ACF_E_NOINTERFACE;
    // The reference is added before the pointer goes out, so the caller owes one Release for each
    // success.
    AddRef();
    *ppOut = static_cast<HWSDK::IHw_VersionedResource*>(this);
    return ACF_OK;
}

// Relaxed order is enough for counting up, as no other data is read on the strength of the new
// value.
uint32_t CGenericVersionedResource::AddRef()
{
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t CGenericVersionedResource::Release()
{
    // fetch_sub gives the value before the subtraction, hence the minus one. Acquire-release order
    // makes the other threads' last writes visible to the one that deletes. The result is kept in
    // a local because the object may be gone by the return.
    const uint32_t left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Both out arguments are optional. The kind is written first, so it is valid even if making the
// text fails.
ACFRESULT CGenericVersionedResource::GetResourceDescription(IACFString** ppDescription, int32_t* kind)
{
    if (kind)
        *kind = static_cast<int32_t>(resourceKind);
    if (!ppDescription)
        return ACF_OK;
    // Created straight into the out argument: a failed copy leaves it there.
    if (const ACFRESULT result = CreateText(ppDescription); ACFFAILED(result))
        return result;
    // The caller gets a string of its own here, while GetName shares the stored one.
    return (*ppDescription)->CopyFrom(kACFTextEncoding8Bit, name.get());
}

ACFRESULT CGenericVersionedResource::GetStatus(int32_t* status, IACFString** ppMessage)
{
    if (!status)
        return ACF_E_POINTER;
    if (!isKnownType(resourceType))
        return ACF_E_FAIL;
    *status = kResourceStatus;
    // There is no message for the status, so a caller that asks for one gets null.
    if (ppMessage)
        *ppMessage = nullptr;
    return ACF_OK;
}

ACFRESULT CGenericVersionedResource::GetVersionInfo(IACFString** ppVersion, IACFString** ppSecondVersion, void*)
{
    if (!isKnownType(resourceType))
        return ACF_E_FAIL;
    const std::string version = versionText(resourceType);
    // Each argument that is not null gets a separate string object. It is handed over only once
    // its text is set, so a failure leaves that argument untouched, though the first may already
    // hold its string.
    for (IACFString** out : {ppVersion, ppSecondVersion}) {
        if (!out)
            continue;
        ACFPtr<IACFString> text;
        if (const ACFRESULT result = CreateText(text.put()); ACFFAILED(result))
            return result;
        if (const ACFRESULT result =
                text->SetText(kACFTextEncoding8Bit, version.data(), static_cast<uint32_t>(version.size()));
            ACFFAILED(result))
            return result;
        *out = text.detach();
    }
    return ACF_OK;
}

ACFRESULT CGenericVersionedResource::GetName(IACFString** ppName)
{
    if (!ppName)
        return ACF_E_INVALIDARG;
    if (!initialised)
        return ACF_E_FAIL;
    *ppName = ACFPtr<IACFString>::copy(name.get()).detach();
    return ACF_OK;
}
