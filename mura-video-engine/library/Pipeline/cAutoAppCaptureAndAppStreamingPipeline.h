#pragma once

#include "Pipeline/cAutoAppCaptureAndStreamingPipeline.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace zolv::kel {

// The pipeline every stream, snapshot and local playback runs as. When its
// output is the application sink, it can pull one sample from it: a
// snapshot. Snapshots of one pipeline are taken one at a time, never during
// a build.
class cAutoAppCaptureAndAppStreamingPipeline : public cAutoAppCaptureAndStreamingPipeline
{
public:
    cAutoAppCaptureAndAppStreamingPipeline();
    ~cAutoAppCaptureAndAppStreamingPipeline() override;

    bool build() override;

    bool findAppSink();
    // Starts the pipeline if it is not playing and waits up to timeoutMs, in
    // 100 polls, for a sample; stopAfter stops it again after a pull or a
    // timeout. Null when there is no sink or no sample.
    cGstPtr<GstBuffer> pullSnapshotBuffer(bool stopAfter, int32_t timeoutMs);
    // The snapshot's bytes as Base64 (or, without base64, as they are);
    // empty on any failure. size receives the byte count once mapped.
    std::string getSnapshot(uint64_t& size, bool base64);

private:
    static GstFlowReturn onNewSample(GstElement* sink, gpointer pipeline);
    bool outputIsAppSink() const;

    cGstPtr<GstElement> appSink;
    std::atomic<bool> sampleReady{false};
};

} // namespace zolv::kel
