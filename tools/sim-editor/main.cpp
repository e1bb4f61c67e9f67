// sim-editor: plays a test timeline into the device plug-in as the editor
// does. Exits non-zero when a buffer was not given back, a reference leaked
// or a framework call failed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Generic/GenericFormat.h"
#include "SimEditor.h"

namespace {

void usage()
{
    std::fprintf(stdout,
                 "usage: sim-editor [--plugin PATH] [--format N|NAME] [--seconds S] [--queue N]\n"
                 "                  [--cycles N] [--log FILE] [--stream URL [--room ID] [--stream-seconds S]]\n"
                 "                  [--tick-timeout S] [--quiet]\n");
}

// Names are tried first, and the lowest matching number wins. Otherwise the whole text must be a
// decimal number: "43" gives 43, while "43x" gives 0 because strtol stops at the x.
int formatByName(const std::string& text)
{
    for (int number = 1; number <= kGenericVideoFormatCount; ++number)
        if (GenericVideoFormatToString(number) == text)
            return number;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    return end && *end == '\0' ? static_cast<int>(number) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    simeditor::Options options;
    options.pluginPath = KEL_DEFAULT_PLUGIN_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Steps i onto the option's value, so a branch may call it only once, and only after
        // hasValue has shown that argv[i + 1] exists. An option that lacks its value matches no
        // branch and ends in the usage text with exit code 2.
        auto value = [&] { return std::string(argv[++i]); };
        if (arg == "--plugin" && hasValue)
            options.pluginPath = value();
        else if (arg == "--format" && hasValue)
            options.videoFormat = formatByName(value());
        else if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(value().c_str());
        else if (arg == "--queue" && hasValue)
            options.queueDepth = std::atoi(value().c_str());
        else if (arg == "--cycles" && hasValue)
            options.cycles = std::atoi(value().c_str());
        else if (arg == "--log" && hasValue)
            options.logPath = value();
        else if (arg == "--stream" && hasValue)
            options.streamUrl = value();
        else if (arg == "--room" && hasValue)
            options.roomId = value();
        else if (arg == "--stream-seconds" && hasValue)
            options.streamSeconds = std::atof(value().c_str());
        else if (arg == "--tick-timeout" && hasValue)
            options.tickTimeout = std::atof(value().c_str());
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--help") {
            usage();
            return 0;
        }
        else {
            usage();
            return 2;
        }
    }
    // atof and atoi return 0 for text that is not a number, so "--seconds abc" is refused here.
    // The negated comparison on tickTimeout also refuses NaN, which "tickTimeout <= 0" would let
    // through.
    if (options.seconds <= 0 || options.queueDepth < 1 || options.queueDepth > 100 || options.cycles < 1 ||
        !(options.tickTimeout > 0)) {
        usage();
        return 2;
    }
    // Exit codes: 0 and 1 come from run, 2 means the command line was refused.
    return simeditor::run(options);
}
