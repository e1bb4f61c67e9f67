#pragma once

#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <type_traits>

namespace zolv::kel {

// Reads numeric element properties and structure fields whatever numeric type
// the element publishes them with: elements differ (and change between
// GStreamer versions) in signed/unsigned and 32/64-bit choices, and a strict
// typed read silently yields nothing on a mismatch.
class cMetricReader {
public:
    // false, out unchanged: no such property or not a number.
    template <typename T>
    static bool property(GstElement* element, const char* name, T& out)
    {
        if (!element)
            return false;
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
        if (!spec || !(spec->flags & G_PARAM_READABLE))
            return false;
        GValue value = G_VALUE_INIT;
        g_value_init(&value, spec->value_type);
        g_object_get_property(G_OBJECT(element), name, &value);
        const bool ok = fromValue(&value, out);
        g_value_unset(&value);
        return ok;
    }

    // false, out unchanged: no such field or not a number.
    template <typename T>
    static bool field(const GstStructure* structure, const char* name, T& out)
    {
        if (!structure)
            return false;
        const GValue* value = gst_structure_get_value(structure, name);
        return value && fromValue(value, out);
    }

    // The element's "stats" structure, empty when it has none.
    static cGstPtr<GstStructure> stats(GstElement* element);

private:
    template <typename T>
    static bool fromValue(const GValue* value, T& out)
    {
        static_assert(std::is_arithmetic_v<T>);
        switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(value))) {
        case G_TYPE_INT: out = static_cast<T>(g_value_get_int(value)); return true;
        case G_TYPE_UINT: out = static_cast<T>(g_value_get_uint(value)); return true;
        case G_TYPE_LONG: out = static_cast<T>(g_value_get_long(value)); return true;
        case G_TYPE_ULONG: out = static_cast<T>(g_value_get_ulong(value)); return true;
        case G_TYPE_INT64: out = static_cast<T>(g_value_get_int64(value)); return true;
        case G_TYPE_UINT64: out = static_cast<T>(g_value_get_uint64(value)); return true;
        case G_TYPE_DOUBLE: out = static_cast<T>(g_value_get_double(value)); return true;
        case G_TYPE_FLOAT: out = static_cast<T>(g_value_get_float(value)); return true;
        default: return false;
        }
    }
};

} // namespace zolv::kel
