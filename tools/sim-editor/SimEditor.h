#pragma once

// The simulated editor: loads the device plug-in with dlopen and plays a
// test timeline into it the way the editor does, from registration to
// unloading.

#include <cstdint>
#include <string>

namespace simeditor {

struct Options {
    std::string pluginPath;
    std::string logPath;          // the host log, one line per entry
    int videoFormat = 43;         // generic format number ("1080p29.97")
    double seconds = 10;
    int queueDepth = 4;           // frames the editor keeps queued ahead
    int cycles = 1;               // load, play and unload this many times
    std::string streamUrl;        // when set: start a stream through the web API
    std::string roomId = "main";
    double streamSeconds = 0;     // stream this long (0: while playing)
    double tickTimeout = 1;       // seconds without a top-of-frame notice that count as a failure
    bool quiet = false;
};

// Plays the timeline; 0 when every check held, else 1 after saying why.
int run(const Options& options);

} // namespace simeditor
