#pragma once

// A PulseAudio server of the test's own with one null sink as the default
// output, so a test hears what the card played. Its socket is in a scratch
// folder; PULSE_SERVER points GStreamer's sinks at it.

#include "ChildProcess.h"
#include "ScratchDir.h"

#include <memory>
#include <string>

namespace kel::test {

class PulseNullSink {
public:
    PulseNullSink();
    ~PulseNullSink();
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    bool running() const { return ready; }
    std::string server() const { return "unix:" + dir.file("native"); }
    // Streams playing into the sink now.
    int playingStreams() const;
    // Records the sink's monitor as raw S16LE stereo at 48 kHz.
    std::unique_ptr<ChildProcess> record(const std::string& rawFile) const;

private:
    ScratchDir dir;
    std::unique_ptr<ChildProcess> daemon;
    bool ready = false;
};

// The loudest sample of a raw S16LE recording.
int peakOf(const std::string& rawFile);

} // namespace kel::test
