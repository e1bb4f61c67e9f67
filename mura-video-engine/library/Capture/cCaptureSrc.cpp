/*
 * Keeps the queue settings that capture sources share and renders them as the text of the output
 * queue. Setters only store their value, so a change shows in the next rendering and never in a
 * fragment already returned.
 */
#include "Capture/cCaptureSrc.h"

#include "Pipeline/cQueue.h"

#include <utility>

namespace zolv::kel {

cCaptureSrc::cCaptureSrc() = default;

cCaptureSrc::cCaptureSrc(std::string name) : queueName(std::move(name)) {}

cCaptureSrc::~cCaptureSrc() = default;

bool cCaptureSrc::setQueueBuffers(int32_t buffers)
{
    queueBuffers = buffers;
    return true;
}

bool cCaptureSrc::isValid() const { return true; }

void cCaptureSrc::setAddQueue(bool add) { addQueue = add; }

bool cCaptureSrc::setLeaky(std::string mode)
{
    leaky = std::move(mode);
    return true;
}

const cElementInfo& cCaptureSrc::getQueueElementInfo() const { return queueElementInfo; }

const cElementInfo& cCaptureSrc::getIdentityElementInfo() const { return identityElementInfo; }

std::string cCaptureSrc::outputQueue() const { return cQueue::render(queueName, queueBuffers, leaky); }

} // namespace zolv::kel
