#pragma once

#include <string_view>

namespace zolv::kel {

// True when a caller-supplied text may be written into a launch text as a
// property value: no white space, no quotation mark of either kind, no backslash and
// no control character. A NUL or line break would cut the launch text short
// or split it, silently dropping elements; quotes and backslashes would
// change how the parser reads the rest of it. Every setter that stores such a
// text (stream addresses, SRT uri and stream id, RTSP protocols, codec
// options) refuses a text for which this is false.
bool isLaunchSafe(std::string_view text);

} // namespace zolv::kel
