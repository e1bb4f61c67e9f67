#pragma once

// The /proc parsing of the process list, split out so tests can feed it.

#include "kel/platform/Processes.h"

#include <optional>
#include <string_view>

namespace kel::platform::linux_detail {

// A process entry from the text of /proc/PID/stat. The command name sits in
// parentheses and may itself hold blanks and parentheses, so the fields are
// read after the last ')'. exeName is the command name; nothing when the
// text is not a stat line.
std::optional<ProcessEntry> parseProcStat(std::string_view text);

// The base name of a path ("/usr/bin/sleep" gives "sleep"); a link target
// of a deleted executable loses its " (deleted)" mark.
std::string baseName(std::string_view path);

} // namespace kel::platform::linux_detail
