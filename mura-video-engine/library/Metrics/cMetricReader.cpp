/*
 * Fetches an element's statistics as an owned structure, so callers can read its fields after the
 * element has moved on.
 */
#include "Metrics/cMetricReader.h"

namespace zolv::kel {

cGstPtr<GstStructure> cMetricReader::stats(GstElement* element)
{
    if (!element)
        return {};
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "stats");
    // The type is checked first because g_object_get writes straight into a GstStructure pointer.
    if (!spec || !g_type_is_a(spec->value_type, GST_TYPE_STRUCTURE))
        return {};
    GstStructure* structure = nullptr;
    g_object_get(element, "stats", &structure, nullptr);
    return cGstPtr<GstStructure>(structure);
}

} // namespace zolv::kel
