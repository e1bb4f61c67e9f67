#pragma once

#include "Pipeline/cElementInfo.h"

#include <cstdint>
#include <string>

namespace zolv::kel {

// Root of every capture source: renders the first stage of a pipeline, the
// source element followed by the fixed elements that name, convert and buffer
// its output.
class cCaptureSrc
{
public:
    cCaptureSrc();
    explicit cCaptureSrc(std::string queueName);

    virtual ~cCaptureSrc();
    // The source element's own fragment; empty makes build render nothing.
    virtual std::string description() = 0;
    // The whole capture fragment.
    virtual std::string build() = 0;
    virtual bool setQueueBuffers(int32_t buffers);
    virtual bool isValid() const;

    void setAddQueue(bool add);
    bool setLeaky(std::string mode);
    const cElementInfo& getQueueElementInfo() const;
    const cElementInfo& getIdentityElementInfo() const;

    // Application-fed: the source carries the need-data/enough-data mix-in
    // (cCaptureAppCallback). Self-pushing: it implements cCaptureAutoAppSrc.
    // Both are answered by the dynamic type, so they are defined beside the
    // two mix-ins.
    bool isAppSource() const;
    bool isAutoAppSource() const;

protected:
    // The output queue from this source's queue settings.
    std::string outputQueue() const;

    int32_t queueBuffers = 3;
    std::string queueName = "capture-queue-out";
    bool addQueue = true;
    std::string leaky = "no";
    cElementInfo queueElementInfo{"", cElementInfo::kindQueue};
    cElementInfo identityElementInfo{"", cElementInfo::kindIdentity};
};

} // namespace zolv::kel
