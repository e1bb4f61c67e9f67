#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kel::test {

// Runs ffprobe on a file (no shell: a fixed argument list) and returns its
// JSON answer with "streams" and "format"; extraArgs go before the file
// (for example {"-count_frames"}). Throws std::runtime_error when ffprobe
// cannot run or does not answer JSON.
nlohmann::json ffprobe(const std::string& path, const std::vector<std::string>& extraArgs = {});

// The first stream of a type ("video", "audio") in an ffprobe answer.
std::optional<nlohmann::json> firstStream(const nlohmann::json& probe, const std::string& codecType);

// Seconds from the first packet's start to the last packet's end of the
// first stream of a type: MPEG-TS and FLV give no duration per stream.
double streamSeconds(const std::string& path, const std::string& codecType);

// Decoded frames of the first video stream.
long countVideoFrames(const std::string& path);

// What ffmpeg's decoders say about the whole file, decoding on one thread
// (with frame threads a cut frame is reported about 16 frames early): one
// line each, without the lines of ffmpeg's own null output.
std::vector<std::string> decoderErrors(const std::string& path);

} // namespace kel::test
