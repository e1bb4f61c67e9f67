/*
 * Questions about media files are answered by running ffprobe and ffmpeg as child processes. The
 * ffprobe function captures and parses the JSON; streamSeconds and countVideoFrames call it with
 * extra arguments and compute their result from the answer. decoderErrors instead decodes the
 * whole file with ffmpeg and filters the log it leaves.
 */
#include "FfProbe.h"

#include "ChildProcess.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace kel::test {

nlohmann::json ffprobe(const std::string& path, const std::vector<std::string>& extraArgs)
{
    std::vector<std::string> args{"ffprobe", "-v", "error", "-print_format", "json", "-show_streams",
                                  "-show_format"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    args.push_back(path);
    const std::string out = runAndCapture(args);
    // Parsing without exceptions yields a discarded value on bad text, so the error thrown below
    // can include what ffprobe printed.
    auto answer = nlohmann::json::parse(out, nullptr, false);
    if (answer.is_discarded())
        throw std::runtime_error("ffprobe gave no JSON for " + path + ": " + out);
    return answer;
}

std::optional<nlohmann::json> firstStream(const nlohmann::json& probe, const std::string& codecType)
{
    for (const auto& stream : probe.value("streams", nlohmann::json::array()))
        if (stream.value("codec_type", "") == codecType)
            return stream;
    return std::nullopt;
}

namespace {

// ffprobe writes times and frame counts as JSON strings, such as "1.480000"; a missing, non-string
// or unreadable value counts as 0.
double number(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return 0;
    try {
        return std::stod(it->get<std::string>());
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

double streamSeconds(const std::string& path, const std::string& codecType)
{
    const auto probe = ffprobe(path, {"-show_packets", "-select_streams", codecType == "video" ? "v:0" : "a:0"});
    bool any = false;
    double first = 0;
    double end = 0;
    for (const auto& packet : probe.value("packets", nlohmann::json::array())) {
        if (!packet.contains("pts_time"))
            continue;
        const double pts = number(packet, "pts_time");
        // Packets come in decoding order, so neither the first nor the last need be the outermost
        // in time. Starts of 1.0, 1.08 and 1.04 with 0.04 each give 1.12 - 1.0 = 0.12 seconds.
        first = any ? std::min(first, pts) : pts;
        end = std::max(end, pts + number(packet, "duration_time"));
        any = true;
    }
    return any ? end - first : 0;
}

long countVideoFrames(const std::string& path)
{
    const auto probe = ffprobe(path, {"-count_frames", "-select_streams", "v:0"});
    const auto video = firstStream(probe, "video");
    // -1 means there is no video stream; 0 can also mean that ffprobe gave no count.
    return video ? static_cast<long>(number(*video, "nb_read_frames")) : -1;
}

std::vector<std::string> decoderErrors(const std::string& path)
{
    // The log stays beside the media file, and a later call for the same path overwrites it.
    const std::string log = path + ".decoding.log";
    ChildProcess decoder({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", path, "-f", "null", "-"}, {},
                         log);
    // Only the timeout throws; the exit status is ignored, as the log carries the result. On the
    // throw, the decoder's destructor kills ffmpeg.
    if (!decoder.wait(std::chrono::minutes(2)))
        throw std::runtime_error("ffmpeg did not finish decoding " + path);
    std::vector<std::string> errors;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // The null output's complaints (FLV's millisecond stamps) and the
        // repeat notes that follow them are not the decoders'.
        if (line.rfind("[null @", 0) == 0 || line.find("Last message repeated") != std::string::npos)
            continue;
        errors.push_back(line);
    }
    return errors;
}

} // namespace kel::test
