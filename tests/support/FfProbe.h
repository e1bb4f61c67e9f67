#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kel::test {

// Runs ffprobe on a file (no shell: a fixed argument list) and returns its
// JSON answer with "streams" and "format"; extraArgs go before the file
// (for example {"-count_frames"}). Throws std::runtime_error when ffprobe
// cannot run or does not answer JSON.
nlohmann::json ffprobe(const std::string& path, const std::vector<std::string>& extraArgs = {});

} // namespace kel::test
