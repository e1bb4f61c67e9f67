/*
 * Adds snapshots to a pipeline whose output is an application sink. build() looks the sink up in
 * the freshly parsed bin, and getSnapshot() then calls pullSnapshotBuffer(), which hooks the
 * sink's signal, starts the pipeline if needed, polls sampleReady and pulls one sample. The signal
 * handler only sets that atomic flag; the pulling itself happens on the caller's thread.
 */
#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"

#include "Streaming/cStreamingAppCfg.h"

#include <chrono>
#include <thread>

namespace zolv::kel {

namespace {

constexpr int pollCount = 100;
constexpr int32_t snapshotTimeoutMs = 2000;

// Disconnects a signal handler when the pull returns, on every path.
class cSignalConnection
{
public:
    cSignalConnection(GstElement* element, gulong handlerId) : element(element), id(handlerId) {}
    ~cSignalConnection() { g_signal_handler_disconnect(element, id); }
    cSignalConnection(const cSignalConnection&) = delete;
    cSignalConnection& operator=(const cSignalConnection&) = delete;

private:
    // Borrowed, not referenced: whoever creates the connection must keep the element alive longer
    // than it.
    GstElement* element;
    gulong id;
};

} // namespace

cAutoAppCaptureAndAppStreamingPipeline::cAutoAppCaptureAndAppStreamingPipeline() = default;

cAutoAppCaptureAndAppStreamingPipeline::~cAutoAppCaptureAndAppStreamingPipeline()
{
    stopThread();
}

bool cAutoAppCaptureAndAppStreamingPipeline::outputIsAppSink() const
{
    return streamingCfg && isStreamingAppCfg(*streamingCfg);
}

bool cAutoAppCaptureAndAppStreamingPipeline::build()
{
    if (!cAutoAppCaptureAndStreamingPipeline::build())
        return false;
    if (outputIsAppSink())
        findAppSink();
    return true;
}

bool cAutoAppCaptureAndAppStreamingPipeline::findAppSink()
{
    appSink.reset();
    auto bin = elementRef();
    // gst_bin_get_by_name returns a new reference, which appSink takes over.
    appSink.reset(bin ? gst_bin_get_by_name(GST_BIN(bin.get()), "streaming-out-element") : nullptr);
    return true;
}

GstFlowReturn cAutoAppCaptureAndAppStreamingPipeline::onNewSample(GstElement*, gpointer pipeline)
{
    static_cast<cAutoAppCaptureAndAppStreamingPipeline*>(pipeline)->sampleReady = true;
    return GST_FLOW_OK;
}

cGstPtr<GstBuffer> cAutoAppCaptureAndAppStreamingPipeline::pullSnapshotBuffer(bool stopAfter, int32_t timeoutMs)
{
    // Both tests are needed: a build towards another kind of output does not refresh appSink, so
    // it can still hold an element from before.
    if (!outputIsAppSink() || !appSink)
        return nullptr;
    const auto sink = gstRef(appSink.get());
    // Cleared before connecting, and connected before start(), so that a sample arriving at once
    // is neither wiped nor missed.
    sampleReady = false;
    const cSignalConnection connection(sink.get(),
        g_signal_connect(sink.get(), "new-sample", G_CALLBACK(onNewSample), this));

    if (!playing)
        start();
    // 2000 ms gives 20 ms per poll; a timeout under 100 ms divides to zero and the polls run
    // without sleeping.
    const auto step = std::chrono::milliseconds(timeoutMs / pollCount);
    for (int poll = 0; poll < pollCount && !sampleReady; ++poll)
        if (step.count() > 0)
            std::this_thread::sleep_for(step);
    cGstPtr<GstBuffer> picture;
    if (sampleReady) {
        GstSample* pulled = nullptr;
        g_signal_emit_by_name(sink.get(), "pull-sample", &pulled);
        const cGstPtr<GstSample> sample(pulled);
        // The sample only lends its buffer, so the extra reference keeps the picture once the
        // sample is released.
        if (GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr)
            picture.reset(gst_buffer_ref(buffer));
    }
    // A pull that asked for it leaves the pipeline stopped whatever came of
    // it, also when the sink was flushing or at its end.
    if (stopAfter) {
        // Nobody pulls any more: a sink that waited for room lets the rest
        // through, so that the stop's end-of-stream reaches it.
        g_object_set(sink.get(), "drop", TRUE, nullptr);
        stop();
    }
    return picture;
}

std::string cAutoAppCaptureAndAppStreamingPipeline::getSnapshot(uint64_t& size, bool base64)
{
    const auto buffer = pullSnapshotBuffer(true, snapshotTimeoutMs);
    if (!buffer)
        return {};
    GstMapInfo map;
    if (!gst_buffer_map(buffer.get(), &map, GST_MAP_READ))
        return {};
    // Counts the raw bytes, also for Base64: 300 bytes give a text of 400 characters.
    size = map.size;
    std::string text;
    if (map.data && map.size > 0) {
        if (base64) {
            const cGstPtr<gchar> encoded(g_base64_encode(map.data, map.size));
            text = encoded.get();
        } else {
            text.assign(reinterpret_cast<const char*>(map.data), map.size);
        }
    }
    gst_buffer_unmap(buffer.get(), &map);
    return text;
}

} // namespace zolv::kel
