#pragma once

#include "Pipeline/cElementInfo.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

// Root of every encoding, video and audio: renders the middle stage of a
// pipeline, turning the captured raw stream into the encoded one.
class cEncodingCfg
{
public:
    cEncodingCfg();

    // The encoder element's own fragment; empty makes build render nothing.
    // Rendering it may settle choices that build reads afterwards.
    virtual std::string description() = 0;
    virtual ~cEncodingCfg();
    // The whole encoding fragment.
    virtual std::string build() = 0;
    virtual bool setQueueBuffers(int32_t buffers);
    virtual bool isValid() const;

    bool setLeaky(std::string mode);
    const cElementInfo& getQueueElementInfo() const;
    const cElementInfo& getIdentityElementInfo() const;

protected:
    // The output queue from this encoding's queue settings.
    std::string outputQueue() const;
    // kbit/s to bit/s for the encoder properties, saturating at the largest
    // 32-bit value instead of wrapping.
    static uint32_t bitsPerSecond(uint32_t kbps);

    int32_t queueBuffers = 3;
    std::string queueName; // set by each concrete class
    cElementInfo queueElementInfo{"", cElementInfo::kindQueue};
    cElementInfo identityElementInfo{"", cElementInfo::kindIdentity};
    std::string leaky = "no";
};

} // namespace zolv::kel
