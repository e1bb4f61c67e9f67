/*
 * Runs a kelvideoscale element inside a GstHarness and reports what comes out of it. A test builds
 * the harness from launch text, then sends pictures one at a time; each goes in behind its own
 * CAPS event, filled with repeatable noise, and is compared with a copy taken beforehand. Since
 * the harness keeps its element between calls, a test can change caps or properties midway.
 * Failures come back as null pointers or a default result, so the callers have to check. Log
 * capturing is independent of this and lasts as long as its object.
 */
#include "ScalerTestSupport.h"

#include "RunLaunch.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>

namespace kel::test {

using zolv::kel::cGstPtr;

HarnessPtr makeScalerHarness(const std::string& properties)
{
    // A launch text with a single element yields that element itself, not a pipeline around it, so
    // its own sink and src pads can be connected to the harness.
    ParsedLaunch parsed = parseLaunch("kelvideoscale " + properties);
    if (!parsed.pipeline)
        return nullptr;
    // Own the element for real before the harness takes its own reference.
    gst_object_ref_sink(parsed.pipeline.get());
    return HarnessPtr(gst_harness_new_with_element(parsed.pipeline.get(), "sink", "src"));
}

cGstPtr<GstElement> innerElement(GstElement* scaler, const char* factoryName)
{
    cGstPtr<GstIterator> children(gst_bin_iterate_elements(GST_BIN(scaler)));
    GValue item = G_VALUE_INIT;
    cGstPtr<GstElement> found;
    while (!found && gst_iterator_next(children.get(), &item) == GST_ITERATOR_OK) {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(child);
        if (factory != nullptr &&
            std::strcmp(GST_OBJECT_NAME(factory), factoryName) == 0)
            found = zolv::kel::gstRef(child);
        // Drops the iterator's reference to the child but keeps the value's type for the next
        // round. A match has already taken its own reference by then.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    return found;
}

cGstPtr<GstBuffer> makePicture(const GstCaps* caps, unsigned seed)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps))
        return nullptr;
    cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, info.size, nullptr));
    GstMapInfo map;
    gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE);
    // Unsigned arithmetic wraps, so a given seed produces the same bytes on every run.
    unsigned state = seed * 2654435761u + 1u;
    for (gsize i = 0; i < map.size; ++i) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        map.data[i] = static_cast<guint8>(state >> 16);
    }
    gst_buffer_unmap(buffer.get(), &map);
    GST_BUFFER_PTS(buffer.get()) = 0;
    GST_BUFFER_DURATION(buffer.get()) = GST_SECOND / 30;
    return buffer;
}

static bool sameBytes(GstBuffer* a, GstBuffer* b)
{
    GstMapInfo mapA;
    GstMapInfo mapB;
    gst_buffer_map(a, &mapA, GST_MAP_READ);
    gst_buffer_map(b, &mapB, GST_MAP_READ);
    const bool same =
        mapA.size == mapB.size && std::memcmp(mapA.data, mapB.data, mapA.size) == 0;
    gst_buffer_unmap(b, &mapB);
    gst_buffer_unmap(a, &mapA);
    return same;
}

ScaledPicture scaleOnePicture(GstHarness* harness, const std::string& inputCaps)
{
    ScaledPicture result;
    cGstPtr<GstCaps> caps(gst_caps_from_string(inputCaps.c_str()));
    if (!caps)
        return result;
    // The harness takes over the reference it is given, so an extra one is passed and caps stays
    // usable below.
    gst_harness_set_src_caps(harness, gst_caps_ref(caps.get()));

    cGstPtr<GstBuffer> picture = makePicture(caps.get(), 7);
    // Keep a copy of the bytes: a passed-through buffer is the same object.
    cGstPtr<GstBuffer> original(gst_buffer_copy_deep(picture.get()));
    if (gst_harness_push(harness, picture.release()) != GST_FLOW_OK)
        return result;
    cGstPtr<GstBuffer> out(gst_harness_pull(harness));
    if (!out)
        return result;

    cGstPtr<GstCaps> outCaps(gst_pad_get_current_caps(harness->sinkpad));
    GstVideoInfo outInfo;
    if (!outCaps || !gst_video_info_from_caps(&outInfo, outCaps.get()))
        return result;
    result.width = GST_VIDEO_INFO_WIDTH(&outInfo);
    result.height = GST_VIDEO_INFO_HEIGHT(&outInfo);
    result.format = gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&outInfo));
    result.identical = sameBytes(original.get(), out.get());
    EXPECT_EQ(gst_buffer_get_size(out.get()), outInfo.size) << "picture of the wrong size";
    return result;
}

LogCapture::LogCapture(const char* domain) : logDomain(domain != nullptr ? domain : "")
{
    handlerId = g_log_set_handler(
        domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        &LogCapture::collect, this);
}

LogCapture::~LogCapture()
{
    // An empty stored domain stands for null and is turned back, since a handler must be removed
    // under the domain it was set for.
    g_log_remove_handler(logDomain.empty() ? nullptr : logDomain.c_str(), handlerId);
}

void LogCapture::collect(const gchar*, GLogLevelFlags, const gchar* message, gpointer self)
{
    // Stores a copy, as the message is only valid during the call.
    static_cast<LogCapture*>(self)->captured.emplace_back(message);
}

} // namespace kel::test
