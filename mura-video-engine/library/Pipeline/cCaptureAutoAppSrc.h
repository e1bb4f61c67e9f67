#pragma once

#include <gst/gst.h>

#include <atomic>

namespace zolv::kel {

// A source that produces its own buffers on request; the self-pushing
// pipeline paces them and pushes them into the source's appsrc. A concrete
// one also derives from cCaptureVideoAppSrc or cCaptureAudioAppSrc.
class cCaptureAutoAppSrc
{
public:
    virtual ~cCaptureAutoAppSrc() = default;
    // A new buffer whose reference passes to the caller, or null when the
    // source has none to give.
    virtual GstBuffer* nextBuffer() = 0;

    bool isLastBuffer() const { return lastBuffer; }

protected:
    // Set by the source when the buffer it just returned is its last.
    std::atomic<bool> lastBuffer{false};
};

} // namespace zolv::kel
