// The SDK runtime on Linux: lock, event, timer, work thread, formatting.

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "hostsdk/HWcommon.h"

namespace {

using namespace HWcommon;

// Counts the runtime's own error reports.
class CountingLog final : public ErrLog_unowned
{
public:
    // Hands the code back unchanged, so a caller can report and return it in one expression.
    ACFRESULT ReportError(ACFRESULT code, const char*, int32_t, const char*, ...) override
    {
        ++reports;
        return code;
    }
    ACFRESULT ReportErrorV(ACFRESULT code, const char*, int32_t, const char*, va_list) override
    {
        ++reports;
        return code;
    }
    // Not counted, so reports holds formatted messages only.
    ACFRESULT ReportErrorObject(ACFRESULT code, const char*, int32_t, const void*) override
    {
        return code;
    }
    ACFRESULT GetErrorState() override { return ACF_OK; }
    // Atomic, so that reports from a work thread can be counted too.
    std::atomic<int> reports{0};
};

// These objects are given back through Release with the destroy flag, not through delete; this
// deleter lets unique_ptr do that.
template <class T>
struct Released {
    void operator()(T* object) const { object->Release(kHWC_ReleaseDestroy); }
};
template <class T>
using Owned = std::unique_ptr<T, Released<T>>;

// If creation fails, the pointer stays null, the expectation records it, and unique_ptr does not
// call the deleter.
Owned<HWC_Lock> makeLock()
{
    HWC_Lock* lock = nullptr;
    EXPECT_EQ(CreateHWC_Lock(nullptr, 0, "test", 0, &lock), ACF_OK);
    return Owned<HWC_Lock>(lock);
}
// Starts out unsignalled; the test of the initially signalled event creates its own.
Owned<HWC_Event> makeEvent()
{
    HWC_Event* event = nullptr;
    EXPECT_EQ(CreateHWC_Event(nullptr, 0, "test", false, &event), ACF_OK);
    return Owned<HWC_Event>(event);
}
Owned<HWC_Timer> makeTimer()
{
    HWC_Timer* timer = nullptr;
    EXPECT_EQ(CreateHWC_Timer(nullptr, 0, &timer), ACF_OK);
    return Owned<HWC_Timer>(timer);
}

TEST(Runtime, CreationRefusesANullOutArgumentAndReportsIt)
{
    CountingLog log;
    EXPECT_EQ(CreateHWC_Lock(&log, 0, "x", 0, nullptr), ACF_E_POINTER);
    EXPECT_EQ(CreateHWC_Event(&log, 0, "x", false, nullptr), ACF_E_POINTER);
    EXPECT_EQ(CreateHWC_Timer(&log, 0, nullptr), ACF_E_POINTER);
    // One report for each of the three refused calls.
    EXPECT_EQ(log.reports, 3);
}

TEST(Runtime, LockIsRecursiveAndExcludesOtherThreads)
{
    auto lock = makeLock();
    lock->Lock();
    lock->Lock(); // the holder takes it again
    lock->Unlock();
    lock->Unlock();

    // A plain int on purpose: if the lock let two threads in at once, increments would get lost
    // and the sum would fall short of 4 x 20000 = 80000.
    int counter = 0; // guarded by the lock alone
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                HWC_LockGuard guard(*lock);
                // The second guard takes the lock its own thread already holds, so a lock that is
                // not recursive would hang here.
                HWC_LockGuard again(*lock);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

TEST(Runtime, EventWaitSeesOnlySignalsAfterItStarted)
{
    auto event = makeEvent();
    // A signal is not stored for later, so the wait below runs out its 30 ms and answers false.
    event->Signal(); // before any wait: not seen
    EXPECT_FALSE(event->Wait(30));

    std::atomic<int> woken{0};
    std::atomic<int> waiting{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            ++waiting;
            if (event->Wait(kHWC_Infinite))
                ++woken;
        });
    // Signal until every waiter has seen one: a waiter that was not yet
    // waiting at a signal waits for the next.
    while (woken < 3) {
        event->Signal();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken, 3);
}

TEST(Runtime, InitiallySignalledEventReleasesTheFirstWaitOnly)
{
    HWC_Event* raw = nullptr;
    ASSERT_EQ(CreateHWC_Event(nullptr, 0, "set", true, &raw), ACF_OK);
    Owned<HWC_Event> event(raw);
    // The first wait uses up the initial signal even with no time to wait, so the second one times
    // out.
    EXPECT_TRUE(event->Wait(0));
    EXPECT_FALSE(event->Wait(10));
}

TEST(Runtime, TimerCountsNanosecondsMonotonically)
{
    auto timer = makeTimer();
    EXPECT_EQ(timer->GetFrequency(), 1'000'000'000u);
    uint64_t first = 0, second = 0;
    ASSERT_EQ(timer->GetCount(&first), ACF_OK);
    // Read between the two counts, so the values must lie between them once scaled: a first count
    // of 1234567 ns allows no less than 1234 us and 1 ms.
    const uint64_t us = timer->GetMicroseconds();
    const uint64_t ms = timer->GetMilliseconds();
    timer->SleepMs(20, true);
    ASSERT_EQ(timer->GetCount(&second), ACF_OK);
    EXPECT_GE(second - first, 20'000'000u); // slept at least the time asked
    EXPECT_GE(us, first / 1000);
    EXPECT_GE(ms, first / 1'000'000);
    EXPECT_LE(ms, second / 1'000'000);
    const uint64_t beforeUs = timer->GetMicroseconds();
    timer->SleepUs(1500, true);
    // Rounding down cannot spoil this: 1500 us are a whole number of units, so both readings lose
    // the same or the later one loses less.
    EXPECT_GE(timer->GetMicroseconds() - beforeUs, 1500u);
    EXPECT_EQ(timer->GetCount(nullptr), ACF_E_POINTER);
}

// A thread body that runs until asked to stop, or returns at once.
class TestThread final : public SubClassableWorkThread
{
public:
    explicit TestThread(ErrLog_unowned* log, bool returnAtOnce = false)
        : SubClassableWorkThread(log), returnAtOnce(returnAtOnce) {}
    // Stops the thread while this class is still whole. Left to the base destructor, the thread
    // could still be in ThreadMain when the mutex and the name are already gone.
    ~TestThread() override { Destruct(); }

    ACFRESULT ThreadMain() override
    {
        // Linux thread names take 16 bytes with the terminator, so 32 is ample.
        char name[32]{};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            // The test reads the name from another thread, so both sides take the mutex.
            std::lock_guard lock(mutex);
            seenName = name;
        }
        ++runs;
        // The stop is cooperative: the loop asks for it about every millisecond, and SyncStop
        // relies on this to end the thread.
        while (!returnAtOnce && !IsStopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ACF_OK;
    }
    std::string name() const
    {
        std::lock_guard lock(mutex);
        return seenName;
    }
    std::atomic<int> runs{0};

private:
    bool returnAtOnce;
    mutable std::mutex mutex;
    std::string seenName;
};

TEST(Runtime, WorkThreadStartsStopsAndKeepsFifteenCharactersOfItsName)
{
    CountingLog log;
    TestThread thread(&log);
    // Starting before construction is refused and reported once.
    EXPECT_EQ(thread.SyncStart(kHWC_Infinite), ACF_E_UNEXPECTED); // not constructed yet
    EXPECT_EQ(log.reports, 1);

    ASSERT_EQ(thread.Construct_SubClassableWorkThread("Generic Plugin: TOF", false, 1), ACF_OK);
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_EQ(thread.SyncStart(kHWC_Infinite), ACF_OK);
    EXPECT_TRUE(thread.IsRunning());
    // Succeeds without a second run, which the count of 1 after the stop confirms.
    EXPECT_EQ(thread.SyncStart(kHWC_Infinite), ACF_OK); // already running: nothing new
    ASSERT_EQ(thread.SyncStop(kHWC_Infinite), ACF_OK);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.runs, 1);
    // The name given has 19 characters; the system keeps 15 and a terminator, which cuts off "
    // TOF".
    EXPECT_EQ(thread.name(), "Generic Plugin:");
    EXPECT_EQ(thread.SyncStop(kHWC_Infinite), ACF_OK); // nothing to stop

    ASSERT_EQ(thread.SyncStart(kHWC_Infinite), ACF_OK); // starts again
    // Destructs with the thread running, which has to stop it first. The destructor then calls
    // Destruct a second time, so that must be harmless.
    EXPECT_EQ(thread.Destruct(), ACF_OK);
    EXPECT_EQ(thread.runs, 2);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Runtime, WorkThreadWhoseMainReturnedCanStartAgain)
{
    TestThread thread(nullptr, true);
    // The true starts the thread during construction. That run and the one started below make the
    // 2 expected at the end.
    ASSERT_EQ(thread.Construct_SubClassableWorkThread("short", true, 1), ACF_OK);
    while (thread.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(thread.SyncStart(kHWC_Infinite), ACF_OK);
    ASSERT_EQ(thread.SyncStop(kHWC_Infinite), ACF_OK);
    EXPECT_EQ(thread.runs, 2);
}

// Lets the compiler check the arguments against the format, which is the 4th parameter, with the
// values starting at the 5th. The attribute needs this separate declaration, as GCC does not
// accept it there on a definition.
int formatted(char* buffer, size_t size, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int formatted(char* buffer, size_t size, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int kept = hwc_c_snprintf_va(buffer, size, count, format, args);
    va_end(args);
    return kept;
}

TEST(Runtime, BoundedFormattingAnswersTheCharactersKept)
{
    struct Case {
        size_t size;
        size_t count;
        const char* expected;
        int kept;
    };
    // The largest size_t sets no limit of its own: as much is kept as the buffer holds.
    const size_t truncate = static_cast<size_t>(-1);
    // "value 42" has 8 characters and fits in 16. A size of 6 leaves 5 and the terminator, a count
    // of 3 stops at "val" although there is room, and a size of 1 holds the terminator alone.
    for (const Case& c : {Case{16, truncate, "value 42", 8}, Case{6, truncate, "value", 5},
                          Case{16, 3, "val", 3}, Case{1, truncate, "", 0}}) {
        // Left uninitialised and larger than any size passed, so the text comparison also depends
        // on the terminator being written.
        char buffer[32];
        // The answer is the number of characters kept, unlike snprintf, which would answer 8 for
        // each of the first two cases.
        EXPECT_EQ(formatted(buffer, c.size, c.count, "value %d", 42), c.kept) << c.size;
        EXPECT_STREQ(buffer, c.expected);
    }
}

} // namespace
