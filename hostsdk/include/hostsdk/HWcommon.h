#pragma once

// The hardware SDK's runtime library: error log, lock, event, timer, work
// thread and bounded formatting. The objects are created by the Create*
// functions and destroyed through their Release(1).

#include <cstdarg>
#include <cstddef>
#include <memory>

#include "hostsdk/ACF.h"

namespace HWcommon {

// Where the runtime's objects report their own errors. The runtime supplies
// the constructor and destructor; the plug-in implements the operations.
class ErrLog_unowned
{
public:
    ErrLog_unowned();
    ErrLog_unowned(const ErrLog_unowned&) = delete;
    ErrLog_unowned& operator=(const ErrLog_unowned&) = delete;

    virtual ACFRESULT ReportError(ACFRESULT code, const char* sourceFile, int32_t line,
                                  const char* format, ...)
        __attribute__((format(printf, 5, 6))) = 0;
    virtual ACFRESULT ReportErrorV(ACFRESULT code, const char* sourceFile, int32_t line,
                                   const char* format, va_list args)
        __attribute__((format(printf, 5, 0))) = 0;
    virtual ACFRESULT ReportErrorObject(ACFRESULT code, const char* sourceFile, int32_t line,
                                        const void* object) = 0;
    virtual ACFRESULT GetErrorState() = 0;
    virtual ~ErrLog_unowned();
};

// A lock that the holding thread may take again.
class HWC_Lock
{
public:
    virtual ACFRESULT Lock() = 0;
    virtual ACFRESULT Unlock() = 0;
    // Destroys the lock (flags 1).
    virtual void Release(int32_t flags) = 0;

protected:
    ~HWC_Lock() = default;
};

// Holds an HWC_Lock for a scope.
class HWC_LockGuard
{
public:
    explicit HWC_LockGuard(HWC_Lock& lock) : held(lock) { held.Lock(); }
    ~HWC_LockGuard() { held.Unlock(); }
    HWC_LockGuard(const HWC_LockGuard&) = delete;
    HWC_LockGuard& operator=(const HWC_LockGuard&) = delete;

private:
    HWC_Lock& held;
};

// An event a waiter sees only when it is signalled after the wait began.
class HWC_Event
{
public:
    // True when signalled within the time-out (kHWC_Infinite: no time-out).
    virtual bool Wait(uint32_t timeoutMs) = 0;
    virtual ACFRESULT Signal() = 0;
    virtual void Release(int32_t flags) = 0;

protected:
    ~HWC_Event() = default;
};

// A monotonic high-resolution timer.
class HWC_Timer
{
public:
    virtual ACFRESULT GetCount(uint64_t* count) = 0;
    // Counts per second.
    virtual uint64_t GetFrequency() = 0;
    virtual uint64_t GetMilliseconds() = 0;
    virtual uint64_t GetMicroseconds() = 0;
    // `precise`: sleep the full time even when woken early.
    virtual void SleepMs(uint32_t milliseconds, bool precise) = 0;
    virtual void SleepUs(uint32_t microseconds, bool precise) = 0;
    virtual void Release(int32_t flags) = 0;

protected:
    ~HWC_Timer() = default;
};

constexpr uint32_t kHWC_Infinite = 0xFFFFFFFFu;
constexpr int32_t kHWC_ReleaseDestroy = 1;

ACFRESULT CreateHWC_Lock(ErrLog_unowned* log, int32_t type, const char* name, int32_t flags,
                         HWC_Lock** ppLock);
ACFRESULT CreateHWC_Event(ErrLog_unowned* log, int32_t type, const char* name,
                          bool initiallySignalled, HWC_Event** ppEvent);
ACFRESULT CreateHWC_Timer(ErrLog_unowned* log, int32_t type, HWC_Timer** ppTimer);

class WorkThread
{
public:
    virtual ~WorkThread() = default;
    // Starts the thread and waits until its main function runs.
    virtual ACFRESULT SyncStart(uint32_t timeoutMs) = 0;
    // Asks the thread to stop and waits until its main function returned.
    virtual ACFRESULT SyncStop(uint32_t timeoutMs) = 0;
    // True from a start until the main function returns.
    virtual bool IsRunning() const = 0;
    // True once SyncStop has asked the running thread to end.
    virtual bool IsStopRequested() const = 0;
};

class WorkThreadInternalSubclassPrivate
{
public:
    virtual ACFRESULT ThreadMain() = 0;

protected:
    ~WorkThreadInternalSubclassPrivate() = default;
};

// A work thread whose main function is the subclass's ThreadMain. A subclass
// calls Destruct in its own destructor, so that the thread never outlives it.
class SubClassableWorkThread : public WorkThread, public WorkThreadInternalSubclassPrivate
{
public:
    explicit SubClassableWorkThread(ErrLog_unowned* log);
    ~SubClassableWorkThread() override;
    SubClassableWorkThread(const SubClassableWorkThread&) = delete;
    SubClassableWorkThread& operator=(const SubClassableWorkThread&) = delete;

    // Names the thread (cut to what the system keeps) and readies it; with
    // `startNow` it starts at once.
    ACFRESULT Construct_SubClassableWorkThread(const char* name, bool startNow, int32_t priority);
    // Stops the thread if it runs, waits for it and forgets the construction.
    ACFRESULT Destruct();

    ACFRESULT SyncStart(uint32_t timeoutMs) override;
    ACFRESULT SyncStop(uint32_t timeoutMs) override;
    bool IsRunning() const override;
    bool IsStopRequested() const override;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace HWcommon

// Bounded formatting into `size` bytes, always zero-terminated. `count` is
// the most characters to keep; (size_t)-1 truncates to the buffer. Returns
// the number of characters kept.
int hwc_c_snprintf_va(char* buffer, size_t size, size_t count, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
