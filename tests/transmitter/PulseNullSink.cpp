/*
 * Starts a private PulseAudio daemon from a generated script, then queries and records it through
 * the pactl and parec command-line tools. The constructor waits for the daemon to answer, and its
 * outcome is kept for running(). A recording made by record() is later measured by peakOf().
 */
#include "PulseNullSink.h"

#include "Wait.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kel::test {

PulseNullSink::PulseNullSink()
{
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the daemon reads it.
    std::ofstream(dir.file("pa.conf")) << "load-module module-null-sink sink_name=kel_null rate=48000 channels=2\n"
                                       << "load-module module-native-protocol-unix socket=" << dir.file("native")
                                       << " auth-anonymous=1\n"
                                       << "set-default-sink kel_null\n";
    ::setenv("PULSE_SERVER", server().c_str(), 1);
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"env", "HOME=" + dir.path().string(), "XDG_RUNTIME_DIR=" + dir.path().string(),
                                 "pulseaudio", "-n", "-F", dir.file("pa.conf"), "--daemonize=no",
                                 "--exit-idle-time=-1", "--use-pid-file=no", "--disallow-exit=yes"},
        dir.file("pulse.log"), dir.file("pulse.log"));
    // The info reply names the default sink, so a match means the script's last line has taken
    // effect. After 10 s without one, ready stays false and nothing is thrown.
    ready = waitUntil([&] { return runAndCapture({"pactl", "--server=" + server(), "info"}).find("kel_null") !=
                                   std::string::npos; },
                      std::chrono::seconds(10), std::chrono::milliseconds(100));
}

PulseNullSink::~PulseNullSink()
{
    ::unsetenv("PULSE_SERVER");
    daemon->stop();
}

int PulseNullSink::playingStreams() const
{
    std::istringstream lines(runAndCapture({"pactl", "--server=" + server(), "list", "short", "sink-inputs"}));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ++count;
    return count;
}

std::unique_ptr<ChildProcess> PulseNullSink::record(const std::string& rawFile) const
{
    // Two channels of 2-byte samples at 48000 Hz add 192000 bytes per second.
    return std::make_unique<ChildProcess>(std::vector<std::string>{"parec", "--server=" + server(), "-d",
                                                                   "kel_null.monitor", "--raw", "--format=s16le",
                                                                   "--rate=48000", "--channels=2"},
                                          rawFile);
}

int peakOf(const std::string& rawFile)
{
    std::ifstream in(rawFile, std::ios::binary);
    int peak = 0;
    int16_t sample = 0;
    // Widening first lets -32768 give 32768. A missing or empty file yields 0, and an odd last
    // byte is ignored.
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample))
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}

} // namespace kel::test
