/*
 * Looks an element factory up by name in GStreamer's registry and releases the reference found.
 */
#include "System/GstRegistry.h"

#include "System/cGstPtr.h"

namespace zolv::kel {

bool hasElementFactory(const char* name)
{
    const cGstPtr<GstPluginFeature> feature(
        gst_registry_find_feature(gst_registry_get(), name, GST_TYPE_ELEMENT_FACTORY));
    return feature != nullptr;
}

} // namespace zolv::kel
