/*
 * Renders a queue as launch text: name q, 5 buffers and mode no give " ! queue max-size-buffers=5
 * max-size-bytes=0 leaky=no name=q". Name and mode are inserted as they are.
 */
#include "Pipeline/cQueue.h"

#include <utility>

namespace zolv::kel {

cQueue::cQueue(std::string queueName) : name(std::move(queueName)) {}

bool cQueue::setBuffers(uint32_t n)
{
    maxBuffers = n;
    return true;
}

bool cQueue::setLeaky(std::string mode)
{
    leaky = std::move(mode);
    return true;
}

std::string cQueue::toString() const
{
    // No byte limit; max-size-time keeps GStreamer's default.
    return " ! queue max-size-buffers=" + std::to_string(maxBuffers) + " max-size-bytes=0" +
           " leaky=" + leaky + " name=" + name;
}

std::string cQueue::render(const std::string& name, int32_t buffers, const std::string& leaky)
{
    cQueue queue(name);
    // 0 lifts the buffer limit; -1 becomes 4294967295.
    queue.setBuffers(static_cast<uint32_t>(buffers));
    queue.setLeaky(leaky);
    return queue.toString();
}

} // namespace zolv::kel
