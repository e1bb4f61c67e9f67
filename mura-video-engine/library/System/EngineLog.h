#pragma once

#include <ostream>

namespace zolv::kel {

// The engine's descriptive log: traces, refused settings, errors with their
// debug texts. It has no destination; only the few texts meant for the user
// are written to standard output, where they are produced.
std::ostream& engineLog();

// Where the calling thread's log goes from now on; null is nowhere, as at
// first. Lets tests read what the engine did.
void setEngineLogDestination(std::streambuf* destination);

} // namespace zolv::kel
