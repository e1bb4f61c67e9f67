/*
 * Holds what the audio and video encodings share: the settings of the output queue, the element
 * names and the bit rate conversion. Concrete classes set queueName, and outputQueue renders it
 * with the current settings.
 */
#include "Encoding/cEncodingCfg.h"

#include "Pipeline/cQueue.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zolv::kel {

cEncodingCfg::cEncodingCfg() = default;

cEncodingCfg::~cEncodingCfg() = default;

bool cEncodingCfg::setQueueBuffers(int32_t buffers)
{
    queueBuffers = buffers;
    return true;
}

bool cEncodingCfg::isValid() const { return true; }

bool cEncodingCfg::setLeaky(std::string mode)
{
    leaky = std::move(mode);
    return true;
}

const cElementInfo& cEncodingCfg::getQueueElementInfo() const { return queueElementInfo; }

const cElementInfo& cEncodingCfg::getIdentityElementInfo() const { return identityElementInfo; }

std::string cEncodingCfg::outputQueue() const { return cQueue::render(queueName, queueBuffers, leaky); }

uint32_t cEncodingCfg::bitsPerSecond(uint32_t kbps)
{
    // Multiplied in 64 bits: 5000000 kbit/s becomes 5000000000 and is cut to 4294967295.
    const uint64_t bps = uint64_t{kbps} * 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(bps, std::numeric_limits<uint32_t>::max()));
}

} // namespace zolv::kel
