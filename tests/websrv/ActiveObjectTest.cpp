// The command worker: refusals, draining, the serving order, full queues and
// senders racing the stop.

#include "websrv/ActiveObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts its instances, so that tests can see every message released.
struct CountedMessage : ActiveMessage {
    explicit CountedMessage(std::atomic<int>& alive, int tag = 0)
        : alive(alive)
        , tag(tag)
    {
        ++alive;
    }
    ~CountedMessage() override { --alive; }
    std::atomic<int>& alive;
    int tag;
};

struct Refusal {
    std::int32_t code;
    std::string message;
};

void expectRefused(const Error& rc, const Refusal& expected)
{
    EXPECT_EQ(rc.code, expected.code);
    EXPECT_EQ(rc.message, expected.message);
}

} // namespace

TEST(ActiveObject, WithoutQueuesWaitsUntilStopped)
{
    ActiveObject worker;
    worker.start();
    while (!worker.isRunning())
        std::this_thread::sleep_for(1ms);
    worker.stop();
    EXPECT_FALSE(worker.isRunning());
    worker.stop(); // harmless
}

TEST(ActiveObject, RefusesUnknownQueuesAndClosedOnes)
{
    std::atomic<int> alive{0};
    ActiveObject worker;
    const auto id = worker.addQueue([](std::unique_ptr<ActiveMessage>) {}, 0);
    EXPECT_EQ(id, 0U);
    worker.start();
    expectRefused(worker.send(1, std::make_unique<CountedMessage>(alive)), {400, "Invalid QueueId Parameter"});
    expectRefused(worker.post(1, std::make_unique<CountedMessage>(alive)), {400, "Invalid QueueId Parameter"});
    // The worker has counted its queues; a later one would never be served.
    const auto late = worker.addQueue([](std::unique_ptr<ActiveMessage>) {}, 0);
    expectRefused(worker.send(late, std::make_unique<CountedMessage>(alive)), {400, "Invalid QueueId Parameter"});
    worker.stop();
    expectRefused(worker.send(0, std::make_unique<CountedMessage>(alive)), {503, "Queue is closed"});
    expectRefused(worker.post(0, std::make_unique<CountedMessage>(alive)), {400, "Queue is closed"});
    EXPECT_EQ(alive, 0);
}

TEST(ActiveObject, SendWaitsForItsHandler)
{
    std::atomic<int> alive{0};
    std::atomic<int> handled{0};
    ActiveObject worker;
    const auto id = worker.addQueue([&handled](std::unique_ptr<ActiveMessage>) { ++handled; }, 0);
    worker.start();
    for (int i = 0; i < 100; ++i) {
        const Error rc = worker.send(id, std::make_unique<CountedMessage>(alive));
        EXPECT_EQ(rc.code, 200);
        EXPECT_EQ(handled, i + 1);
    }
    EXPECT_EQ(alive, 0);
}

TEST(ActiveObject, MessagesLeftAtStopAreReleasedUnhandled)
{
    std::atomic<int> alive{0};
    std::atomic<int> handled{0};
    std::promise<void> release;
    auto released = release.get_future().share();
    ActiveObject worker;
    const auto id = worker.addQueue(
        [&handled, released](std::unique_ptr<ActiveMessage>) {
            released.wait();
            ++handled;
        },
        0);
    worker.start();
    ASSERT_EQ(worker.post(id, std::make_unique<CountedMessage>(alive)).code, 200); // the worker holds this one
    std::vector<std::future<Error>> senders;
    for (int i = 0; i < 4; ++i)
        senders.push_back(std::async(std::launch::async, [&] { return worker.send(id, std::make_unique<CountedMessage>(alive)); }));
    while (alive < 5)
        std::this_thread::sleep_for(1ms);
    std::thread stopper([&] { worker.stop(); });
    std::this_thread::sleep_for(50ms);
    release.set_value();
    stopper.join();
    for (auto& sender : senders)
        EXPECT_EQ(sender.get().code, 200);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(alive, 0);
}

TEST(ActiveObject, NeighbouringKindOneQueuesTakeTurns)
{
    std::atomic<int> alive{0};
    std::mutex mutex;
    std::vector<int> order;
    ActiveObject worker;
    const auto record = [&](std::unique_ptr<ActiveMessage> message) {
        std::lock_guard lock(mutex);
        order.push_back(static_cast<CountedMessage&>(*message).tag);
    };
    worker.addQueue(record, 0);
    const auto first = worker.addQueue(record, 1);
    const auto second = worker.addQueue(record, 1);
    // Queue everything before the worker looks, so the order shows the turns.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(worker.post(first, std::make_unique<CountedMessage>(alive, 1)).code, 200);
        ASSERT_EQ(worker.post(second, std::make_unique<CountedMessage>(alive, 2)).code, 200);
    }
    worker.start();
    while (alive > 0)
        std::this_thread::sleep_for(1ms);
    worker.stop();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2, 1, 2}));
}

TEST(ActiveObject, FullQueueMakesTheSenderWaitForRoom)
{
    std::atomic<int> alive{0};
    ActiveObject worker;
    const auto id = worker.addQueue([](std::unique_ptr<ActiveMessage>) {}, 0);
    for (int i = 0; i < 65534; ++i)
        ASSERT_EQ(worker.post(id, std::make_unique<CountedMessage>(alive)).code, 200);
    auto blocked = std::async(std::launch::async, [&] { return worker.post(id, std::make_unique<CountedMessage>(alive)); });
    EXPECT_EQ(blocked.wait_for(200ms), std::future_status::timeout);
    worker.start();
    EXPECT_EQ(blocked.get().code, 200);
    worker.stop();
    EXPECT_EQ(alive, 0);
}

TEST(ActiveObject, SendersRacingTheStopNeverWaitForEver)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> alive{0};
        auto worker = std::make_unique<ActiveObject>();
        const auto id = worker->addQueue([](std::unique_ptr<ActiveMessage>) {}, 0);
        worker->start();
        std::atomic<bool> go{false};
        std::vector<std::thread> senders;
        for (int i = 0; i < 8; ++i) {
            senders.emplace_back([&] {
                while (!go) {
                }
                for (int n = 0; n < 200; ++n) {
                    const auto code = worker->send(id, std::make_unique<CountedMessage>(alive)).code;
                    if (code != 200) {
                        EXPECT_EQ(code, 503);
                        return;
                    }
                }
            });
        }
        go = true;
        worker->stop();
        for (auto& sender : senders)
            sender.join();
        worker.reset();
        EXPECT_EQ(alive, 0);
    }
}

TEST(ActiveObject, NeverStartedWorkerReleasesItsMessages)
{
    std::atomic<int> alive{0};
    {
        ActiveObject worker;
        const auto id = worker.addQueue([](std::unique_ptr<ActiveMessage>) {}, 0);
        ASSERT_EQ(worker.post(id, std::make_unique<CountedMessage>(alive)).code, 200);
    }
    EXPECT_EQ(alive, 0);
}
