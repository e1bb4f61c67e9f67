#pragma once

#include "records/Error.h"
#include "websrv/ActiveMessage.h"
#include "websrv/Semaphore.h"

#include <boost/lockfree/queue.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

// A command worker: one thread serving a set of bounded lock-free queues,
// each with its own handler, woken once per message.
class ActiveObject {
public:
    using Handler = std::function<void(std::unique_ptr<ActiveMessage>)>;

    // The id addQueue answers once the worker runs: it names no queue.
    static constexpr std::uint32_t noQueue = std::numeric_limits<std::uint32_t>::max();

    ActiveObject();
    virtual ~ActiveObject();

    ActiveObject(const ActiveObject&) = delete;
    ActiveObject& operator=(const ActiveObject&) = delete;

    // Kind 1 marks a queue served in turn with its kind-1 neighbours; any
    // other kind is served in id order only. Queues can only be added before
    // start: the worker counts them once, so a later one would never be served.
    std::uint32_t addQueue(Handler handler, std::int32_t kind);
    void start();
    void stop();

    // Queues the message and waits until it has been handled or drained.
    Error send(std::uint32_t queueId, std::unique_ptr<ActiveMessage> message);
    // Queues the message without waiting.
    Error post(std::uint32_t queueId, std::unique_ptr<ActiveMessage> message);

    bool allQueuesEmpty() const;
    bool isQueueEmpty(std::uint32_t queueId) const;
    bool isRunning() const { return running; }

private:
    // Each queue holds its nodes in one block allocated with it and never grows.
    static constexpr std::size_t queueCapacity = 65534;
    using Queue = boost::lockfree::queue<ActiveMessage*, boost::lockfree::capacity<queueCapacity>>;

    // Counts a sender from before it checks `closed` until its message is
    // queued, so that the final drain can wait for messages still on the way.
    class SenderScope;

    Error admit(std::uint32_t queueId, std::int32_t closedCode) const;
    bool enqueue(Queue& queue, std::unique_ptr<ActiveMessage>& message);
    void run();
    void drain();
    std::size_t nextStartIndex(std::size_t served) const;

    Semaphore semaphore;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> closed{false};
    std::vector<std::unique_ptr<Queue>> queues;
    std::vector<Handler> handlers;
    std::vector<std::int32_t> kinds;
    std::atomic<bool> exited{false};
    std::atomic<int> sendersInside{0};
};
