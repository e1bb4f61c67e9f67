/*
 * Runs ffprobe and reads its answer, as JSON for the stream description and as bare CSV for packet
 * times and frame counts. Failures come back as values instead of exceptions: a discarded JSON
 * value, no stream, a duration of 0 or a count of -1. A program that cannot be started still
 * throws, from runAndCapture.
 */
#include "Ffprobe.h"

#include "ChildProcess.h"

#include <sstream>

namespace kel::test {

nlohmann::json ffprobe(const std::string& file)
{
    const std::string out = runAndCapture(
        {"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", file});
    return nlohmann::json::parse(out, nullptr, false);
}

std::optional<nlohmann::json> firstStream(const nlohmann::json& probe, const std::string& codecType)
{
    // A discarded answer from ffprobe is no object, so it ends here as no stream.
    if (!probe.is_object() || !probe.contains("streams"))
        return std::nullopt;
    for (const auto& s : probe["streams"])
        if (s.value("codec_type", "") == codecType)
            return s;
    return std::nullopt;
}

double streamDurationSeconds(const std::string& file, const std::string& codecType)
{
    // Packet times of the stream: last end minus first start.
    const std::string selector = codecType == "video" ? "v:0" : "a:0";
    const std::string out = runAndCapture({"ffprobe", "-v", "error", "-select_streams", selector,
                                           "-show_entries", "packet=pts_time,duration_time", "-of",
                                           "csv=p=0", file});
    std::istringstream lines(out);
    std::string line;
    double first = -1;
    double lastEnd = -1;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        // Each line reads like "1.40,0.04". A start that is not a number makes stod throw, which
        // skips that packet; a missing duration counts as 0, so the packet still marks its start.
        try {
            const double pts = std::stod(line.substr(0, comma));
            const std::string durText = line.substr(comma + 1);
            const double dur = durText.empty() || durText == "N/A" ? 0 : std::stod(durText);
            if (first < 0 || pts < first)
                first = pts;
            if (pts + dur > lastEnd)
                lastEnd = pts + dur;
        } catch (const std::exception&) {
        }
    }
    return first < 0 ? 0 : lastEnd - first;
}

long countVideoFrames(const std::string& file)
{
    const std::string out = runAndCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file});
    try {
        // stol stops at the line end after the digits; empty output, as for a file without video,
        // throws and gives -1.
        return std::stol(out);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace kel::test
