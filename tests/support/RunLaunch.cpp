#include "RunLaunch.h"

#include <gst/gst.h>

#include <memory>

namespace kel::test {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct MessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};

} // namespace

LaunchResult runLaunchToEos(const std::string& description, std::chrono::seconds timeout)
{
    LaunchResult result;
    GError* parseError = nullptr;
    std::unique_ptr<GstElement, ObjectUnref> pipeline(gst_parse_launch(description.c_str(), &parseError));
    if (parseError != nullptr) {
        result.error = parseError->message;
        g_error_free(parseError);
        return result;
    }
    if (!pipeline)
        return result;
    result.parsed = true;

    std::unique_ptr<GstBus, ObjectUnref> bus(gst_element_get_bus(pipeline.get()));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    std::unique_ptr<GstMessage, MessageUnref> message(gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(nanoseconds),
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (!message) {
        result.error = "timed out";
    } else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS) {
        result.reachedEos = true;
    } else {
        GError* error = nullptr;
        gst_message_parse_error(message.get(), &error, nullptr);
        result.error = error != nullptr ? error->message : "unknown error";
        if (error != nullptr)
            g_error_free(error);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return result;
}

} // namespace kel::test
