#pragma once

#include <cstdint>
#include <string>

namespace zolv::kel::push {

enum class cPictureStyle { ramp, detail };

// What to stream and how to feed it.
struct cPushOptions {
    std::string url;
    int width = 1920;
    int height = 1080;
    int rateNum = 30;
    int rateDen = 1;
    double seconds = 10;
    std::string audioCodec = "aac"; // "aac", "opus" or "none"
    // Frames handed over per second of wall time; 0: the stream's rate. Each
    // frame is stamped as the next frame of the stream, so a lower figure is
    // a source that cannot keep up.
    double pushFps = 0;
    // Audio time stamps this far ahead of the video's.
    int64_t audioAheadNs = 0;
    // The test picture: a ramp with a moving bar (cheap to encode), or a
    // detailed one whose rows move at different speeds (the encoder works
    // near its target rate).
    cPictureStyle picture = cPictureStyle::ramp;

    double streamFps() const { return static_cast<double>(rateNum) / rateDen; }
    double feedFps() const { return pushFps > 0 ? pushFps : streamFps(); }
    bool hasAudio() const { return audioCodec != "none"; }
    uint64_t totalFrames() const { return static_cast<uint64_t>(seconds * feedFps() + 0.5); }
};

} // namespace zolv::kel::push
