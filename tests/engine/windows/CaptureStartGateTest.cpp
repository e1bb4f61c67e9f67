// The gate that makes window captures of this process start one after
// another: a start waits for the one before, and one that never ends only
// delays the next by its patience.
#include "kel/platform/DesktopWindows.h"

#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using kel::platform::holdCaptureStart;
using kel::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// A start on its own thread, with a patience far beyond any test's run.
class cWaitingStart {
public:
    cWaitingStart()
        : thread([this] {
              auto hold = holdCaptureStart(60s);
              held = true;
              while (!done)
                  std::this_thread::sleep_for(1ms);
          })
    {
    }
    ~cWaitingStart()
    {
        done = true;
        thread.join();
    }
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};

private:
    std::thread thread;
};

TEST(CaptureStartGate, AStartWaitsForTheOneBefore)
{
    auto first = holdCaptureStart();
    cWaitingStart second;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second.held);
    first.reset();
    EXPECT_TRUE(waitUntil([&] { return second.held.load(); }));
}

// The late holder's release must not open the gate under the start that
// outwaited it.
TEST(CaptureStartGate, AStartThatNeverEndsOnlyDelaysTheNext)
{
    auto stuck = holdCaptureStart();
    auto next = holdCaptureStart(10ms);
    ASSERT_TRUE(next);
    stuck.reset();
    cWaitingStart third;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(third.held);
    next.reset();
    EXPECT_TRUE(waitUntil([&] { return third.held.load(); }));
}

} // namespace
