#pragma once

#include <string_view>

namespace kel::platform {

// Where the local service listens for the transmitter's notices.
extern const char* const servicePipeName;

// Opens the service pipe for writing, writes the word (no terminator) and
// closes it. Never waits and never retries; a missing pipe, no reader or any
// failure is ignored (false).
bool writeServicePipe(std::string_view word);
// The same towards another pipe (tests).
bool writeServicePipe(const char* pipePath, std::string_view word);

} // namespace kel::platform
