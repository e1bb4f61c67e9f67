/*
 * Samples a queue's fill level and limits, then looks past its source pad for the picture size.
 * The size step is optional: update() ignores its result, so a queue without negotiated video caps
 * still reports its levels.
 */
#include "Metrics/cMetricQueue.h"

#include "Metrics/cMetricReader.h"

namespace zolv::kel {

bool cMetricQueue::update()
{
    GstElement* queue = getElement();
    cMetricReader::property(queue, "current-level-buffers", levelBuffers);
    cMetricReader::property(queue, "max-size-buffers", maxBuffers);
    // A time of 0 (queue momentarily empty) keeps the last reading.
    uint64_t levelTimeNs = 0;
    uint64_t maxTimeNs = 0;
    cMetricReader::property(queue, "current-level-time", levelTimeNs);
    cMetricReader::property(queue, "max-size-time", maxTimeNs);
    // Whole milliseconds, rounded down: 1,500,000 ns gives 1, and a non-zero 400,000 ns does store
    // 0.
    if (levelTimeNs != 0)
        levelTimeMs = levelTimeNs / 1000000;
    if (maxTimeNs != 0)
        maxTimeMs = static_cast<uint32_t>(maxTimeNs / 1000000);
    updateResolution();
    return true;
}

bool cMetricQueue::updateResolution()
{
    GstElement* queue = getElement();
    if (!queue)
        return false;
    cGstPtr<GstPad> src(gst_element_get_static_pad(queue, "src"));
    if (!src)
        return false;
    // The caps come from the downstream pad linked to the queue, so an unlinked queue leaves the
    // last size in place.
    cGstPtr<GstPad> peer(gst_pad_get_peer(src.get()));
    if (!peer)
        return false;
    cGstPtr<GstCaps> caps(gst_pad_get_current_caps(peer.get()));
    if (!caps || gst_caps_get_size(caps.get()) == 0)
        return false;
    // Borrowed from caps, which must stay alive while the fields are read.
    const GstStructure* structure = gst_caps_get_structure(caps.get(), 0);
    gint value = 0;
    // Caps without an integer width, such as audio, store 0 instead of keeping the old size.
    width = gst_structure_get_int(structure, "width", &value) ? value : 0;
    value = 0;
    height = gst_structure_get_int(structure, "height", &value) ? value : 0;
    return true;
}

} // namespace zolv::kel
