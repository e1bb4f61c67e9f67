#pragma once

// A peer that does exactly an engine pipeline's work: the engine's own launch
// text parsed by plain GStreamer in the benchmark's process, without the
// engine's runner, probes and health watch. The benchmark feeds its
// application sources. Set to NULL when it goes, the way the engine stops.

#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace kel::bench {

class cLaunchTextPeer {
public:
    explicit cLaunchTextPeer(const std::string& text)
    {
        GError* rawError = nullptr;
        pipeline.reset(gst_parse_launch(text.c_str(), &rawError));
        const zolv::kel::cGstPtr<GError> error(rawError);
        if (!pipeline || error)
            throw std::runtime_error("peer launch text did not parse: " + text);
    }
    ~cLaunchTextPeer() { gst_element_set_state(pipeline.get(), GST_STATE_NULL); }
    cLaunchTextPeer(const cLaunchTextPeer&) = delete;
    cLaunchTextPeer& operator=(const cLaunchTextPeer&) = delete;

    // An application source of the text by its name, given the caps the
    // engine gives it.
    zolv::kel::cGstPtr<GstElement> appSource(const char* name, GstCaps* caps) const
    {
        zolv::kel::cGstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(pipeline.get()), name));
        if (!source)
            throw std::runtime_error(std::string("peer launch text has no ") + name);
        g_object_set(source.get(), "caps", caps, nullptr);
        return source;
    }

    void play()
    {
        if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            throw std::runtime_error("peer pipeline did not start");
    }

    // After the sources were ended: at most two seconds for the end of
    // stream to pass, one more for the transport when it did.
    void awaitEndOfStream()
    {
        const zolv::kel::cGstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
        const zolv::kel::cGstPtr<GstMessage> end(gst_bus_timed_pop_filtered(
            bus.get(), 2 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        if (end && GST_MESSAGE_TYPE(end.get()) == GST_MESSAGE_EOS)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }

private:
    zolv::kel::cGstPtr<GstElement> pipeline;
};

} // namespace kel::bench
