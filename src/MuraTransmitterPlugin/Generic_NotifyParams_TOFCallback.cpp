/*
 * Keeps four values behind a reference-counted host interface: SetValues stores them and GetValues
 * hands them back. The count starts at zero, so the object lives from the first AddRef, which a
 * successful QueryInterface makes, to the Release that brings it back to zero and deletes it.
 */
#include "MuraTransmitterPlugin/Generic_NotifyParams_TOFCallback.h"

ACFRESULT Generic_NotifyParams_TOFCallback::QueryInterface(const acfIID& iid, void** ppOut)
{
    if (!ppOut)
        return ACF_E_POINTER;
    if (iid == HWSDK::IID_INotifyParams_TOFCallback || iid == IID_IACFUnknown) {
        *ppOut = static_cast<HWSDK::INotifyParams_TOFCallback*>(this);
        AddRef();
        return ACF_OK;
    }
    *ppOut = nullptr;
    return ACF_E_NOINTERFACE;
}

uint32_t Generic_NotifyParams_TOFCallback::AddRef()
{
    return refs.fetch_add(1) + 1;
}

uint32_t Generic_NotifyParams_TOFCallback::Release()
{
    // Uses the value returned by the atomic step, so of two simultaneous releases only one sees
    // zero.
    const uint32_t left = refs.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

ACFRESULT Generic_NotifyParams_TOFCallback::SetValues(uint64_t tofTime, uint64_t tofCount, int32_t value1,
                                                      int32_t value2)
{
    time = tofTime;
    count = tofCount;
    first = value1;
    second = value2;
    return ACF_OK;
}

ACFRESULT Generic_NotifyParams_TOFCallback::GetValues(uint64_t* tofTime, uint64_t* tofCount, int32_t* value1,
                                                      int32_t* value2)
{
    if (tofTime)
        *tofTime = time;
    if (tofCount)
        *tofCount = count;
    if (value1)
        *value1 = first;
    if (value2)
        *value2 = second;
    return ACF_OK;
}
