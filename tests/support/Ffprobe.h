#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kel::test {

// ffprobe's view of a media file: streams and format as JSON.
nlohmann::json ffprobe(const std::string& file);

// The first stream of a type ("video", "audio"), if any.
std::optional<nlohmann::json> firstStream(const nlohmann::json& probe, const std::string& codecType);

// Duration in seconds of a stream, from its own duration or, when the
// container gives none per stream (MPEG-TS, FLV), from the decoded frames.
double streamDurationSeconds(const std::string& file, const std::string& codecType);

// Number of decoded video frames.
long countVideoFrames(const std::string& file);

} // namespace kel::test
