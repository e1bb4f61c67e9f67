#pragma once

#include "Metrics/cCaptureAndStreamingPipeline.h"
#include "System/cGstPtr.h"

#include <gst/gst.h>

namespace zolv::kel {

// A capture-and-streaming pipeline whose video and audio enter through
// application sources: after parsing, it finds their appsrc elements, gives
// them caps and signal handlers, and hands them out for "push-buffer". The
// pushed buffers carry their own time stamps.
class cAppCaptureAndStreamingPipeline : public cCaptureAndStreamingPipeline
{
public:
    cAppCaptureAndStreamingPipeline();
    ~cAppCaptureAndStreamingPipeline() override;

    bool build() override;

    virtual bool setupVideoAppSrc();
    virtual bool setupAudioAppSrc();

    // Borrowed handles, valid until the next build or destruction; null while
    // no build has found the element. Never build or destroy the pipeline
    // while another thread pushes into them.
    GstElement* getVideoAppSrc() const;
    GstElement* getAudioAppSrc() const;

private:
    cGstPtr<GstElement> findElement(const char* name) const;

    cGstPtr<GstElement> videoAppSrc;
    cGstPtr<GstElement> audioAppSrc;
};

} // namespace zolv::kel
