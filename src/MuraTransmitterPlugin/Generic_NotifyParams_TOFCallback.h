#pragma once

// The card's own top-of-frame parameters object. The card asks the editor
// for one instead, so nothing creates it; it answers as the editor's does.

#include "hostsdk/HWSDK_Host.h"

#include <atomic>
#include <cstdint>

class Generic_NotifyParams_TOFCallback final : public HWSDK::INotifyParams_TOFCallback
{
public:
    // No reference yet: the first comes from the lookup that hands it out.
    Generic_NotifyParams_TOFCallback() = default;
    Generic_NotifyParams_TOFCallback(const Generic_NotifyParams_TOFCallback&) = delete;
    Generic_NotifyParams_TOFCallback& operator=(const Generic_NotifyParams_TOFCallback&) = delete;

    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;
    uint32_t AddRef() override;
    // Destroys the object at zero.
    uint32_t Release() override;
    ACFRESULT SetValues(uint64_t tofTime, uint64_t tofCount, int32_t value1, int32_t value2) override;
    ACFRESULT GetValues(uint64_t* tofTime, uint64_t* tofCount, int32_t* value1, int32_t* value2) override;

private:
    ~Generic_NotifyParams_TOFCallback() = default;

    std::atomic<uint32_t> refs{0};
    std::atomic<uint64_t> time{0};
    std::atomic<uint64_t> count{0};
    std::atomic<int32_t> first{0};
    std::atomic<int32_t> second{0};
};
