/*
 * Builds GStreamer pipelines from launch texts and plays them to their end. runLaunchToEos() goes
 * through parseLaunch() and reports a parse failure, a bus error, a timeout or end of stream in
 * its result.
 */
#include "RunLaunch.h"

#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <utility>

namespace kel::test {

using zolv::kel::cGstPtr;

ParsedLaunch parseLaunch(const std::string& description)
{
    ParsedLaunch parsed;
    GError* rawError = nullptr;
    cGstPtr<GstElement> pipeline(gst_parse_launch(description.c_str(), &rawError));
    // GStreamer can return a pipeline and an error together. The error decides, and the partly
    // built pipeline is released on return.
    const cGstPtr<GError> error(rawError);
    if (error)
        parsed.error = error->message;
    else
        parsed.pipeline = std::move(pipeline);
    return parsed;
}

std::string elementFactoryName(GstElement* bin, const std::string& name)
{
    // The lookup returns a reference of its own, held here, while the factory is only borrowed
    // from the element.
    const cGstPtr<GstElement> element(gst_bin_get_by_name(GST_BIN(bin), name.c_str()));
    GstElementFactory* factory = element ? gst_element_get_factory(element.get()) : nullptr;
    return factory ? GST_OBJECT_NAME(factory) : "";
}

LaunchResult runLaunchToEos(const std::string& description, std::chrono::seconds timeout)
{
    LaunchResult result;
    ParsedLaunch parsed = parseLaunch(description);
    result.error = parsed.error;
    if (!parsed.pipeline)
        return result;
    result.parsed = true;
    const cGstPtr<GstElement> pipeline = std::move(parsed.pipeline);

    cGstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    // Other messages are discarded while waiting. The default timeout of 40 s is passed as
    // 40,000,000,000 ns.
    cGstPtr<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(nanoseconds),
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message) {
        result.error = "timed out";
    } else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
        result.reachedEos = true;
    } else {
        GError* rawError = nullptr;
        gst_message_parse_error(message.get(), &rawError, nullptr);
        const cGstPtr<GError> error(rawError);
        result.error = error ? error->message : "unknown error";
    }
    // Reached on every outcome after playing began: a pipeline must be back in the NULL state
    // before its last reference goes.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return result;
}

} // namespace kel::test
