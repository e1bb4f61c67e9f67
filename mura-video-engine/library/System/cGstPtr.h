#pragma once

#include <gst/gst.h>

#include <memory>
#include <type_traits>

namespace zolv::kel {

// GstObject and the types derived from it that the engine holds. Listed, not
// guessed: unreffing a plain buffer as an object corrupts the heap.
template <typename T>
inline constexpr bool isGstObject =
    std::is_same_v<T, GstObject> || std::is_same_v<T, GstElement> || std::is_same_v<T, GstBin> ||
    std::is_same_v<T, GstPipeline> || std::is_same_v<T, GstPad> || std::is_same_v<T, GstBus> ||
    std::is_same_v<T, GstClock> || std::is_same_v<T, GstPluginFeature> ||
    std::is_same_v<T, GstElementFactory> || std::is_same_v<T, GstPlugin> ||
    std::is_same_v<T, GstRegistry>;

// Releases a GStreamer/GLib reference the way its type requires. GStreamer's
// objects are C structs without C++ inheritance, so the object types are
// listed one by one.
struct cGstDeleter {
    template <typename T>
    void operator()(T* p) const noexcept
    {
        if constexpr (std::is_same_v<T, GstCaps>) {
            gst_caps_unref(p);
        } else if constexpr (std::is_same_v<T, GstMessage>) {
            gst_message_unref(p);
        } else if constexpr (std::is_same_v<T, GstBuffer>) {
            gst_buffer_unref(p);
        } else if constexpr (std::is_same_v<T, GstSample>) {
            gst_sample_unref(p);
        } else if constexpr (std::is_same_v<T, GstEvent>) {
            gst_event_unref(p);
        } else if constexpr (std::is_same_v<T, GstQuery>) {
            gst_query_unref(p);
        } else if constexpr (std::is_same_v<T, GstStructure>) {
            gst_structure_free(p);
        } else if constexpr (std::is_same_v<T, GstIterator>) {
            gst_iterator_free(p);
        } else if constexpr (std::is_same_v<T, GstUri>) {
            gst_uri_unref(p);
        } else if constexpr (std::is_same_v<T, GError>) {
            g_error_free(p);
        } else if constexpr (std::is_same_v<T, gchar>) {
            g_free(p);
        } else {
            static_assert(isGstObject<T>, "cGstPtr: add a release rule for this type");
            gst_object_unref(p);
        }
    }
};

// Owning handle of one GStreamer/GLib reference.
template <typename T>
using cGstPtr = std::unique_ptr<T, cGstDeleter>;

// Takes an extra reference on a GstObject-derived handle and owns it.
template <typename T>
cGstPtr<T> gstRef(T* object)
{
    return cGstPtr<T>(object ? static_cast<T*>(gst_object_ref(object)) : nullptr);
}

} // namespace zolv::kel
