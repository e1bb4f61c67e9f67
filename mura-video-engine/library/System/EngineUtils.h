#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace zolv::kel {

// "h:mm:ss.hh" of a clock time in nanoseconds; the unset time (-1 as
// unsigned) reads 99:99:99.99. Hours have no upper bound.
std::string formatDuration(uint64_t ns);

// The seconds within the current minute, to the hundredth (75.5 s → 15.5);
// 0 for the unset time.
float formatSecondsText(uint64_t ns);

// Local time as date, "T", time and the UTC offset without colon.
std::string formatLocalIsoTime(std::time_t t);

// Every non-overlapping occurrence of pattern replaced, scanning left to
// right; an empty pattern leaves the text unchanged.
std::string replaceAll(const std::string& source, const std::string& pattern,
                       const std::string& replacement);

// Whether the NDI runtime can be loaded; version receives the last seven
// characters of its version text (empty when the text is shorter).
bool probeNdiRuntime(std::string* version = nullptr);
std::string ndiVersionSuffix(const std::string& versionText);

// Emits "push-buffer" on an application source, as the plug-in does. The
// signal takes a reference of its own, so the caller keeps (and releases)
// theirs. GST_FLOW_ERROR without a source.
GstFlowReturn pushAppSrcBuffer(GstElement* appsrc, GstBuffer* buffer);

// GStreamer start-up for test programs: debug output off, the engine's own
// elements registered, GLib's test framework initialised.
void initGStreamerForTests(int* argc, char*** argv);

} // namespace zolv::kel
