// The hardware SDK runtime on Linux: pthread-backed lock, event, timer and
// work thread.

#include "hostsdk/HWcommon.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace HWcommon {

ErrLog_unowned::ErrLog_unowned() = default;
ErrLog_unowned::~ErrLog_unowned() = default;

namespace {

constexpr const char* kSourceFile = "HWcommon";

// Hands back the code it was given, not the log's answer, so a caller can log and return in one
// expression. A null log skips only the logging.
ACFRESULT report(ErrLog_unowned* log, ACFRESULT code, int line, const char* what)
{
    if (log)
        log->ReportError(code, kSourceFile, line, "%s", what);
    return code;
}

// Each Lock needs its own Unlock from the same thread; the mutex becomes free for others when the
// last one is undone.
class LinuxLock final : public HWC_Lock
{
public:
    ACFRESULT Lock() override
    {
        mutex.lock();
        return ACF_OK;
    }
    ACFRESULT Unlock() override
    {
        mutex.unlock();
        return ACF_OK;
    }
    void Release(int32_t) override { delete this; }

private:
    std::recursive_mutex mutex;
};

// A waiter takes the generation it started at and returns once a signal has
// moved it on, so a signal given before the wait is never seen.
class LinuxEvent final : public HWC_Event
{
public:
    explicit LinuxEvent(bool initiallySignalled) : pending(initiallySignalled) {}

    bool Wait(uint32_t timeoutMs) override
    {
        std::unique_lock lock(mutex);
        // An event created signalled satisfies one wait and no more: the first Wait clears the
        // flag and returns at once, the second blocks until Signal.
        if (pending) {
            pending = false;
            return true;
        }
        const uint64_t startedAt = generation;
        // Comparing generations also filters out spurious wake-ups. Two waiters that both started
        // at 5 are both released when one Signal makes it 6, and no flag has to be reset
        // afterwards.
        auto signalled = [&] { return generation != startedAt; };
        if (timeoutMs == kHWC_Infinite) {
            changed.wait(lock, signalled);
            return true;
        }
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled);
    }
    ACFRESULT Signal() override
    {
        {
            std::lock_guard lock(mutex);
            ++generation;
        }
        // Notified after the mutex is released, so the woken waiters do not run straight into a
        // held lock.
        changed.notify_all();
        return ACF_OK;
    }
    void Release(int32_t) override { delete this; }

private:
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 0;
    bool pending;
};

// Counts nanoseconds of CLOCK_MONOTONIC.
class LinuxTimer final : public HWC_Timer
{
public:
    static constexpr uint64_t kFrequency = 1'000'000'000;

    ACFRESULT GetCount(uint64_t* count) override
    {
        if (!count)
            return ACF_E_POINTER;
        *count = now();
        return ACF_OK;
    }
    uint64_t GetFrequency() override { return kFrequency; }
    uint64_t GetMilliseconds() override { return now() / 1'000'000; }
    uint64_t GetMicroseconds() override { return now() / 1'000; }
    void SleepMs(uint32_t milliseconds, bool precise) override
    {
        // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which no longer fits in 32
        // bits.
        sleepNs(uint64_t{milliseconds} * 1'000'000, precise);
    }
    void SleepUs(uint32_t microseconds, bool precise) override
    {
        sleepNs(uint64_t{microseconds} * 1'000, precise);
    }
    void Release(int32_t) override { delete this; }

private:
    static uint64_t now()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * kFrequency + uint64_t(ts.tv_nsec);
    }
    // An absolute deadline, so a signal that interrupts the sleep does not
    // shorten it when the caller wants the full time.
    static void sleepNs(uint64_t ns, bool precise)
    {
        const uint64_t due = now() + ns;
        // Split because tv_nsec must stay below one second: a deadline of 2,500,000,000 ns becomes
        // 2 s and 500,000,000 ns.
        timespec at{static_cast<time_t>(due / kFrequency), static_cast<long>(due % kFrequency)};
        // clock_nanosleep returns its error instead of setting errno. An interrupted sleep is
        // resumed towards the same deadline only when precise is set; otherwise the first
        // interruption ends it.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR && precise) {
        }
    }
};

} // namespace

// Like the other two factories, allocates without throwing, so a lack of memory comes back as a
// code with the out pointer set to null. The caller owns the object and ends it through Release,
// which deletes it.
ACFRESULT CreateHWC_Lock(ErrLog_unowned* log, int32_t, const char*, int32_t, HWC_Lock** ppLock)
{
    if (!ppLock)
        return report(log, ACF_E_POINTER, __LINE__, "CreateHWC_Lock: null out argument");
    *ppLock = new (std::nothrow) LinuxLock;
    return *ppLock ? ACF_OK : report(log, ACF_E_OUTOFMEMORY, __LINE__, "CreateHWC_Lock: no memory");
}

ACFRESULT CreateHWC_Event(ErrLog_unowned* log, int32_t, const char*, bool initiallySignalled,
                          HWC_Event** ppEvent)
{
    if (!ppEvent)
        return report(log, ACF_E_POINTER, __LINE__, "CreateHWC_Event: null out argument");
    *ppEvent = new (std::nothrow) LinuxEvent(initiallySignalled);
    return *ppEvent ? ACF_OK : report(log, ACF_E_OUTOFMEMORY, __LINE__, "CreateHWC_Event: no memory");
}

ACFRESULT CreateHWC_Timer(ErrLog_unowned* log, int32_t, HWC_Timer** ppTimer)
{
    if (!ppTimer)
        return report(log, ACF_E_POINTER, __LINE__, "CreateHWC_Timer: null out argument");
    *ppTimer = new (std::nothrow) LinuxTimer;
    return *ppTimer ? ACF_OK : report(log, ACF_E_OUTOFMEMORY, __LINE__, "CreateHWC_Timer: no memory");
}

// Work thread ---------------------------------------------------------------

struct SubClassableWorkThread::State {
    ErrLog_unowned* log = nullptr;
    std::string name;
    bool constructed = false;

    // Guards everything below; `control` serialises start, stop and destruct.
    std::mutex control;
    // Where both mutexes are needed, control is taken first. The work thread's own bookkeeping
    // takes only this one, so it can report its progress while a starter or stopper holds control.
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool started = false;  // the main function has begun
    bool running = false;  // ... and not yet returned
    // Stays set after a stop and is cleared by the next start.
    bool stopRequested = false;
};

SubClassableWorkThread::SubClassableWorkThread(ErrLog_unowned* log) : state(std::make_unique<State>())
{
    state->log = log;
}

SubClassableWorkThread::~SubClassableWorkThread()
{
    // Does nothing more when the subclass has already called Destruct, since no joinable thread is
    // left. It cannot replace that call: by now the subclass part, with its ThreadMain, is
    // destroyed.
    Destruct();
}

ACFRESULT SubClassableWorkThread::Construct_SubClassableWorkThread(const char* name, bool startNow,
                                                                  int32_t)
{
    {
        std::lock_guard control(state->control);
        if (state->constructed)
            return report(state->log, ACF_E_UNEXPECTED, __LINE__, "work thread constructed twice");
        // pthread keeps 15 characters of a thread's name.
        state->name = std::string(name ? name : "").substr(0, 15);
        state->constructed = true;
    }
    // Reached after the block above has released control. SyncStart locks the same non-recursive
    // mutex and would otherwise block on its own caller.
    return startNow ? SyncStart(kHWC_Infinite) : ACF_OK;
}

namespace {
// Waits on `changed` until `done`, for `timeoutMs` at most.
template <class Predicate>
bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
             uint32_t timeoutMs, Predicate done)
{
    // The infinite value needs its own branch: taken as a plain count, 4294967295 ms would run out
    // after about 49.7 days.
    if (timeoutMs == kHWC_Infinite) {
        changed.wait(lock, done);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}
} // namespace

// Holds control throughout, so starts and stops never overlap. A thread that is already running
// counts as success, without a wait.
ACFRESULT SubClassableWorkThread::SyncStart(uint32_t timeoutMs)
{
    std::lock_guard control(state->control);
    if (!state->constructed)
        return report(state->log, ACF_E_UNEXPECTED, __LINE__, "SyncStart on a thread not constructed");
    std::unique_lock lock(state->mutex);
    if (state->running)
        return ACF_OK;
    // A main function that returned on its own still has to be joined.
    if (state->thread.joinable()) {
        // The join runs without the state mutex, so IsRunning and IsStopRequested are not held up
        // meanwhile; control still keeps another start or stop out.
        lock.unlock();
        state->thread.join();
        lock.lock();
    }
    state->started = false;
    state->stopRequested = false;
    // Set before the thread exists and under the mutex. The new thread blocks at its first lock
    // until the wait below lets go of the mutex, so its start signal cannot be missed.
    state->running = true;
    try {
        state->thread = std::thread([this] {
            pthread_setname_np(pthread_self(), state->name.c_str());
            {
                std::lock_guard started(state->mutex);
                state->started = true;
            }
            state->changed.notify_all();
            ThreadMain();
            {
                std::lock_guard finished(state->mutex);
                state->running = false;
            }
            state->changed.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread came into being, so the flag is taken back; left set, it would make every
        // later SyncStart report success without starting anything.
        state->running = false;
        return report(state->log, ACF_E_FAIL, __LINE__, "SyncStart: the thread could not be created");
    }
    // Waits for started, not running: a short ThreadMain may have returned before this thread
    // wakes, with running false again but started still true. A time-out does not cancel the
    // thread, which SyncStop can still end.
    if (!waitFor(lock, state->changed, timeoutMs, [this] { return state->started; }))
        return report(state->log, ACF_E_FAIL, __LINE__, "SyncStart: the thread did not start in time");
    return ACF_OK;
}

// The stop is cooperative: it sets a flag that ThreadMain has to poll through IsStopRequested.
// ThreadMain must not call this itself, as it would wait for its own return.
ACFRESULT SubClassableWorkThread::SyncStop(uint32_t timeoutMs)
{
    std::lock_guard control(state->control);
    {
        std::unique_lock lock(state->mutex);
        // Tests joinable, not running, so that a thread whose main function returned on its own is
        // still joined here. A thread never started, or already joined, gives ACF_OK.
        if (!state->thread.joinable())
            return ACF_OK;
        state->stopRequested = true;
        // After a time-out the request stays set and the thread stays joinable, so the call can be
        // repeated.
        if (!waitFor(lock, state->changed, timeoutMs, [this] { return !state->running; }))
            return report(state->log, ACF_E_FAIL, __LINE__, "SyncStop: the thread did not end in time");
    }
    // Joined outside the state lock: the thread's last step takes it.
    state->thread.join();
    return ACF_OK;
}

bool SubClassableWorkThread::IsRunning() const
{
    std::lock_guard lock(state->mutex);
    return state->running;
}

bool SubClassableWorkThread::IsStopRequested() const
{
    std::lock_guard lock(state->mutex);
    return state->stopRequested;
}

ACFRESULT SubClassableWorkThread::Destruct()
{
    // Called before control is taken, because SyncStop locks it too. Clearing constructed
    // afterwards allows the object to be constructed again.
    const ACFRESULT stopped = SyncStop(kHWC_Infinite);
    std::lock_guard control(state->control);
    state->constructed = false;
    return stopped;
}

} // namespace HWcommon

int hwc_c_snprintf_va(char* buffer, size_t size, size_t count, const char* format, va_list args)
{
    if (!buffer || size == 0)
        return 0;
    // The limit includes the terminator: size 16 and count 4 give 5, so "abcdef" is kept as "abcd"
    // and the result is 4. The value -1 is singled out because adding 1 would wrap it to 0.
    const size_t limit = std::min(size, count == static_cast<size_t>(-1) ? size : count + 1);
    const int written = std::vsnprintf(buffer, limit, format ? format : "", args);
    if (written < 0) {
        buffer[0] = '\0';
        return static_cast<int>(limit - 1);
    }
    // vsnprintf returns the length the full text would have had, so it is capped to what fitted.
    return static_cast<int>(std::min(static_cast<size_t>(written), limit - 1));
}
