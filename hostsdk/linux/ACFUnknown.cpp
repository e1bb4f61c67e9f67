/*
 * Keeps the reference count of one object and a process-wide tally of live ones. Constructor and
 * destructor move the tally, and the release that drops the count to zero deletes the object.
 */
#include "hostsdk/ACFUnknown.h"

namespace {
std::atomic<uint32_t> activeObjects{0};
}

// Without an outer object, the object's own private unknown takes that role, so outerUnknown is
// never null.
CACFUnknown::CACFUnknown(IACFUnknown* outer) : outerUnknown(outer ? outer : &privateUnknown)
{
    activeObjects.fetch_add(1);
}

CACFUnknown::~CACFUnknown()
{
    activeObjects.fetch_sub(1);
}

ACFRESULT CACFUnknown::InitializeInstance(IACFUnknown*)
{
    return ACF_OK;
}

uint32_t CACFUnknown::NondelegatingAddRef()
{
    return refCount.add();
}

uint32_t CACFUnknown::NondelegatingRelease()
{
    // Kept in a local because the object may be gone by the return.
    const uint32_t left = refCount.drop();
    if (left == 0)
        delete this;
    return left;
}

ACFRESULT CACFUnknown::NondelegatingQueryInterface(const acfIID& iid, void** ppOut)
{
    if (!ppOut)
        return ACF_E_POINTER;
    if (iid == IID_IACFUnknown) {
        privateUnknown.AddRef();
        *ppOut = &privateUnknown;
        return ACF_OK;
    }
    *ppOut = nullptr;
    return ACF_E_NOINTERFACE;
}

uint32_t CACFUnknown::GetActiveObjectCount()
{
    return activeObjects.load();
}
