#pragma once

namespace zolv::kel {

// True when GStreamer's registry holds an element factory of that name, so
// a launch text may name the element.
bool hasElementFactory(const char* name);

} // namespace zolv::kel
