/*
 * Runs handlers on one worker thread, fed by a set of message queues. A sender pushes a message
 * and posts the semaphore once; the worker wakes, picks a queue, runs its handler and posts the
 * sender's reply semaphore if there is one. Queues must be added before start, and stopping is
 * final. At shutdown the remaining messages are destroyed unhandled and their waiting senders
 * released.
 */
#include "websrv/ActiveObject.h"

#include "websrv/ErrorOf.h"

namespace {

void postReply(Semaphore* reply)
{
    if (reply != nullptr)
        reply->post();
}

} // namespace

// Counts a sender while it may still push. drain keeps going until the count is zero, so no
// message is left behind in a queue.
class ActiveObject::SenderScope {
public:
    explicit SenderScope(std::atomic<int>& counter)
        : counter(counter)
    {
        ++counter;
    }
    ~SenderScope() { leave(); }

    SenderScope(const SenderScope&) = delete;
    SenderScope& operator=(const SenderScope&) = delete;

    void leave()
    {
        // Makes a second call harmless: send leaves early, and the destructor must not count down
        // again.
        if (inside) {
            inside = false;
            --counter;
        }
    }

private:
    std::atomic<int>& counter;
    bool inside = true;
};

ActiveObject::ActiveObject() = default;

ActiveObject::~ActiveObject()
{
    if (!exited)
        stop();
    // A worker that never ran leaves its messages behind.
    drain();
}

std::uint32_t ActiveObject::addQueue(Handler handler, std::int32_t kind)
{
    // The queue list is fixed once the worker exists, because senders and worker read these
    // vectors without a lock.
    if (worker.joinable() || closed)
        return noQueue;
    queues.push_back(std::make_unique<Queue>());
    handlers.push_back(std::move(handler));
    kinds.push_back(kind);
    // The three vectors grow together, so one index serves for queue, handler and kind.
    return static_cast<std::uint32_t>(handlers.size() - 1);
}

void ActiveObject::start()
{
    if (!worker.joinable() && !closed)
        worker = std::thread([this] { run(); });
}

void ActiveObject::stop()
{
    if (exited)
        return;
    // Set before the post, so that the woken worker sees it and leaves its loop. A handler must
    // not call stop, as the worker would then join itself.
    closed = true;
    semaphore.post();
    if (worker.joinable())
        worker.join();
}

Error ActiveObject::admit(std::uint32_t queueId, std::int32_t closedCode) const
{
    // The caller chooses the code for a closed object: send passes 503 and post passes 400. A code
    // of 200 means admitted.
    if (closed)
        return errorOf(closedCode, "Queue is closed");
    if (queueId >= queues.size())
        return errorOf(400, "Invalid QueueId Parameter");
    return Error();
}

bool ActiveObject::enqueue(Queue& queue, std::unique_ptr<ActiveMessage>& message)
{
    while (!queue.push(message.get())) {
        // The worker will take no more from a full queue once it stops.
        if (closed)
            return false;
        std::this_thread::yield();
    }
    // After the push the worker may already have destroyed the message, so the pointer is only
    // given up here, not used.
    message.release();
    return true;
}

Error ActiveObject::send(std::uint32_t queueId, std::unique_ptr<ActiveMessage> message)
{
    // Counted before the check for closed; otherwise drain could finish between the check and the
    // push.
    SenderScope scope(sendersInside);
    if (Error refused = admit(queueId, 503); refused.code != 200)
        return refused;
    // Lives on this stack frame, so send must not return after a successful push until the reply
    // has been posted.
    Semaphore reply;
    message->setReplySemaphore(&reply);
    if (!enqueue(*queues[queueId], message))
        return errorOf(503, "Queue is closed");
    // Posted after the push, so each wake-up of the worker has a message behind it.
    semaphore.post();
    scope.leave();
    // The reply comes once the handler has returned or thrown, or from drain at shutdown.
    reply.wait();
    return Error();
}

Error ActiveObject::post(std::uint32_t queueId, std::unique_ptr<ActiveMessage> message)
{
    SenderScope scope(sendersInside);
    if (Error refused = admit(queueId, 400); refused.code != 200)
        return refused;
    if (enqueue(*queues[queueId], message))
        semaphore.post();
    return Error();
}

bool ActiveObject::allQueuesEmpty() const
{
    for (const auto& queue : queues)
        if (!queue->empty())
            return false;
    return true;
}

bool ActiveObject::isQueueEmpty(std::uint32_t queueId) const
{
    // An unknown queue counts as empty.
    return queueId >= queues.size() || queues[queueId]->empty();
}

void ActiveObject::run()
{
    running = true;
    const std::size_t count = queues.size();
    std::size_t start = 0;
    for (;;) {
        semaphore.wait();
        if (closed)
            break;
        // start is 0, which scans all queues, or a queue seen to be filled that only this thread
        // empties, so a wake-up finds its message.
        std::size_t served = start;
        while (served < count && queues[served]->empty())
            ++served;
        if (served < count) {
            ActiveMessage* taken = nullptr;
            while (!queues[served]->pop(taken)) {
            }
            std::unique_ptr<ActiveMessage> message(taken);
            // Fetched now, because the handler takes the message over and may destroy it.
            Semaphore* reply = message->getReplySemaphore();
            try {
                handlers[served](std::move(message));
            } catch (...) {
                // A failing handler must not take the worker, or the senders
                // waiting on it, down with it.
            }
            postReply(reply);
        }
        start = nextStartIndex(served);
    }
    drain();
    running = false;
    exited = true;
}

// Gives the next filled queue of kind 1 its turn before the scan returns to queue 0. With kinds 0,
// 1, 1, after queue 0 was served and with queue 1 empty and queue 2 filled, the result is 2. A
// queue of another kind ends the search and gives 0.
std::size_t ActiveObject::nextStartIndex(std::size_t served) const
{
    const std::size_t count = queues.size();
    std::size_t next = served + 1;
    while (next < count && kinds[next] == 1 && queues[next]->empty())
        ++next;
    return (next < count && kinds[next] == 1) ? next : 0;
}

void ActiveObject::drain()
{
    // A sender that saw the queue open may still be pushing; its message
    // must be released and its reply posted, or it waits for ever.
    for (;;) {
        // Read before the pass over the queues: if it is zero here, the pass sees every message
        // pushed. Read afterwards, it could miss a push made behind the pass.
        const int stillSending = sendersInside;
        for (const auto& queue : queues) {
            ActiveMessage* taken = nullptr;
            while (queue->pop(taken)) {
                std::unique_ptr<ActiveMessage> message(taken);
                postReply(message->getReplySemaphore());
            }
        }
        if (stillSending == 0)
            return;
        std::this_thread::yield();
    }
}
