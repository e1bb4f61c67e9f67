/*
 * Converts the records to and from JSON through the hook functions that the JSON library finds by
 * argument type. Writers build whole objects, and nested records are converted by their own hooks.
 * Readers fetch each field by key through small helpers that settle how numbers, booleans and text
 * are accepted, and they report a missing or unsuitable field by throwing. The frame rate of a
 * video configuration is the one value that changes shape: two integers in the record, one text in
 * the JSON.
 */
#include "records/RecordJson.h"

#include "records/NumberText.h"

#include <bit>
#include <cstdint>
#include <string_view>

using nlohmann::json;

namespace {

// A uint32 field takes any number or a boolean: integers modulo 2^32, and
// floating-point values truncated and clamped (a plain cast would be undefined
// outside the range).
std::uint32_t readUint32(const json& j, const char* key)
{
    // at throws when the key is missing or j is not an object, so a field read through these
    // helpers is required.
    const json& value = j.at(key);
    if (value.is_number_float()) {
        return truncateToUint32(value.get<double>());
    }
    // Reached by integers and booleans; text, null, arrays and objects make get throw. True gives
    // 1, -1 gives 4294967295 and 4294967297 gives 1.
    return value.get<std::uint32_t>();
}

// An int64 field takes any number but no boolean: reading as exactly the
// library's own 64-bit type makes the library refuse a boolean.
std::int64_t readInt64(const json& j, const char* key)
{
    const json& value = j.at(key);
    if (value.is_number_float()) {
        return truncateToInt64(value.get<double>());
    }
    // A type of another width would select the library's general arithmetic conversion, which also
    // takes booleans.
    return value.get<json::number_integer_t>();
}

// Numbers are not turned into text: the value must be a JSON string, otherwise get throws a type
// error.
std::string readText(const json& j, const char* key)
{
    return j.at(key).get<std::string>();
}

// Only true and false are accepted; 0 and 1 throw.
bool readBool(const json& j, const char* key)
{
    return j.at(key).get<bool>();
}

// "25/0", "30000/1001" or "30": each part a signed 32-bit decimal whose bits
// are stored unchanged.
void readFramerateText(std::string_view text, KelVideoConfig& video)
{
    // In "30000/1001" the slash is at 5, so the parts are "30000" and "1001". Without a slash,
    // npos makes the first substr take the whole text and the denominator becomes 1.
    const auto slash = text.find('/');
    // The text "-1" is stored as 4294967295. A part without digits, as in "25/", throws, and by
    // then the numerator has already been stored.
    video.framerateNum = std::bit_cast<std::uint32_t>(parseSigned32(text.substr(0, slash)));
    video.framerateDenom = slash == std::string_view::npos
        ? 1u
        : std::bit_cast<std::uint32_t>(parseSigned32(text.substr(slash + 1)));
}

// A denominator of 1 is left out: 25 and 1 give "25", while 30000 and 1001 give "30000/1001". A
// denominator of 0 is written out, as "25/0", so it stays distinct from 1 when the text is read
// back.
std::string framerateText(const KelVideoConfig& video)
{
    std::string text = std::to_string(video.framerateNum);
    if (video.framerateDenom != 1) {
        text += '/' + std::to_string(video.framerateDenom);
    }
    return text;
}

} // namespace

void to_json(json& j, const KelStatus& status)
{
    // A braced list whose elements are all pairs starting with a string becomes an object. The
    // identity fields of the base records stand at the same level as the status, and a bit rate of
    // -1 is written as it is.
    j = json{{"audioEnabled", status.audioEnabled},
             {"outputBitrateKbps", status.outputBitrateKbps},
             {"roomId", status.roomId},
             {"status", status.status},
             {"url", status.url},
             {"windowId", status.windowId}};
}

// This exact overload wins over the one for the KelPreviewInformation base, which would drop the
// room, the address and the audio flag.
void to_json(json& j, const KelStreamInformationWithPreview& info)
{
    j = json{{"audioEnabled", info.audioEnabled},
             {"image", info.image},
             {"label", info.label},
             {"roomId", info.roomId},
             {"url", info.url},
             {"windowId", info.windowId}};
}

void to_json(json& j, const KelPreviewInformation& preview)
{
    j = json{{"image", preview.image}, {"label", preview.label}, {"windowId", preview.windowId}};
}

void to_json(json& j, const KelPreviewsInformation& previews)
{
    // The vector conversion calls the KelPreviewInformation hook for each element, keeping their
    // order; an empty vector gives an empty array. The size limits are not written.
    j = previews.previews;
}

void to_json(json& j, const KelPluginInformation& info)
{
    j = json{{"description", info.description},
             {"id", info.id},
             {"requirements", info.requirements},
             {"runner", info.runner},
             {"version", info.version}};
}

void to_json(json& j, const KelSystemInformation& info)
{
    // An empty GPU list is written as an empty array, so the key is present in any case, as the
    // reader below requires.
    j = json{{"availableGPUs", info.availableGPUs},
             {"numberOfLogicalCores", info.numberOfLogicalCores},
             {"nvidiaAvailable", info.nvidiaAvailable},
             {"operatingSystem", info.operatingSystem},
             {"processorArchitecture", info.processorArchitecture},
             {"processorName", info.processorName}};
}

void to_json(json& j, const KelAudioConfig& audio)
{
    j = json{{"bandwidth", audio.bandwidth},
             {"bitrateKbps", audio.bitrateKbps},
             {"bitrateType", audio.bitrateType},
             {"codec", audio.codec},
             {"frameSize", audio.frameSize},
             {"type", audio.type}};
}

void to_json(json& j, const KelVideoConfig& video)
{
    // The two frame-rate integers leave as one text under "framerate", the form that the matching
    // reader splits again. A change to one side needs the same change to the other.
    j = json{{"bitrateKbps", video.bitrateKbps},
             {"framerate", framerateText(video)},
             {"height", video.height},
             {"width", video.width}};
}

void to_json(json& j, const KelConfig& config)
{
    // The audio and video members are converted by their own hooks and become nested objects.
    j = json{{"audio", config.audio},
             {"fixAudioNoiseAdobeIssue", config.fixAudioNoiseAdobeIssue},
             {"video", config.video}};
}

void to_json(json& j, const KelPluginConfig& config)
{
    // Here the frame rate stays two separate numbers, unlike in KelVideoConfig, and the reader of
    // this record expects both keys.
    j = json{{"bitrateKbps", config.bitrateKbps},
             {"framerateDenom", config.framerateDenom},
             {"framerateNum", config.framerateNum},
             {"pluginVersion", config.pluginVersion},
             {"protocol", config.protocol},
             {"roomId", config.roomId},
             {"url", config.url}};
}

namespace {

// Shared by the audio and video sections, so both carry the same three keys.
json mediaRunningTimeDocument(const KelMediaRunningTime& time)
{
    return json{{"capture", time.capture}, {"encoding", time.encoding}, {"encodingOut", time.encodingOut}};
}

json queueCountersDocument(const KelQueueCounters& counters)
{
    return json{{"buffersCaptureOut", counters.buffersCaptureOut},
                {"buffersEncodingOut", counters.buffersEncodingOut}};
}

// Builds the second element of the statistics array: one object per section, assembled from the
// inside out and joined at the end. The key names are written out here by hand, so renaming a
// record field does not change the JSON.
json statisticsPartsDocument(const KelPipelineStatistics& s)
{
    // One pair inside the outer braces still makes an object with a single member, because the
    // pair starts with a string.
    const json audio{{"audioCapture", s.audio.audioCapture}};
    const json queues{{"audio", queueCountersDocument(s.queues.audio)},
                      {"video", queueCountersDocument(s.queues.video)}};
    // The nested braces follow the same pair rule, so the audio and video rates become objects
    // without a json of their own. Only video has a count of duplicated frames.
    const json rate{{"audio", {{"dropped", s.rate.audio.dropped}, {"in", s.rate.audio.in}, {"out", s.rate.audio.out}}},
                    {"video",
                     {{"dropped", s.rate.video.dropped},
                      {"duplicated", s.rate.video.duplicated},
                      {"in", s.rate.video.in},
                      {"out", s.rate.video.out}}}};
    const json runningtime{{"audio", mediaRunningTimeDocument(s.runningtime.audio)},
                           {"avDrift", s.runningtime.avDrift},
                           {"pipeline", s.runningtime.pipeline},
                           {"video", mediaRunningTimeDocument(s.runningtime.video)}};
    const json status{{"avDrift", s.status.avDrift},
                      {"bufferQueueOverflowing", s.status.bufferQueueOverflowing},
                      {"framerateUnderrun", s.status.framerateUnderrun},
                      {"networkTooSlow", s.status.networkTooSlow},
                      {"status", s.status.status},
                      {"videoEncoderTooSlow", s.status.videoEncoderTooSlow}};
    const json streaming{{"bitrateKbps", s.streaming.bitrateKbps}, {"totalKbytes", s.streaming.totalKbytes}};
    const json video{{"videoCapture", s.video.videoCapture},
                     {"videoCodecImplementation", s.video.videoCodecImplementation},
                     {"videoEncoding", s.video.videoEncoding},
                     {"videoInResolution", s.video.videoInResolution},
                     {"videoOutResolution", s.video.videoOutResolution}};
    return json{{"audio", audio},
                {"hardware", s.hardware},
                {"pluginConfig", s.pluginConfig},
                {"queues", queues},
                {"rate", rate},
                {"runningtime", runningtime},
                {"status", status},
                {"streaming", streaming},
                {"video", video}};
}

} // namespace

void to_json(json& j, const KelPipelineStatistics& statistics)
{
    // Built element by element: a two-element initializer list whose first
    // element is a string would be taken for an object member.
    j = json::array();
    // The order of the two calls is the format: the title is at index 0 and the parts are at index
    // 1.
    j.push_back(statistics.title);
    j.push_back(statisticsPartsDocument(statistics));
}

json apiVersionDocument(const std::string& version)
{
    // The outer braces make the object and the inner ones its only member; with the inner pair
    // alone the result would be an array of two strings.
    return json{{"apiVersion", version}};
}

void from_json(const json& j, KelStreamInformationWithId& info)
{
    // Fields are stored as they are read, so when a later one throws, the earlier ones have
    // already changed in info.
    info.roomId = readText(j, "roomId");
    info.url = readText(j, "url");
    info.windowId = readInt64(j, "windowId");
    info.audioEnabled = readBool(j, "audioEnabled");
}

void from_json(const json& j, KelPreviewsInformation& previews)
{
    // The previews vector is left as it was; a "previews" key in the document is ignored.
    previews.maxHeight = readUint32(j, "maxHeight");
    previews.maxWidth = readUint32(j, "maxWidth");
}

void from_json(const json& j, KelAudioConfig& audio)
{
    audio.bandwidth = readText(j, "bandwidth");
    audio.bitrateKbps = readUint32(j, "bitrateKbps");
    audio.bitrateType = readText(j, "bitrateType");
    audio.codec = readText(j, "codec");
    audio.frameSize = readUint32(j, "frameSize");
    audio.type = readText(j, "type");
}

void from_json(const json& j, KelVideoConfig& video)
{
    video.bitrateKbps = readUint32(j, "bitrateKbps");
    video.height = readUint32(j, "height");
    video.width = readUint32(j, "width");
    const json& framerate = j.at("framerate");
    // True for signed and unsigned integers: 30 is stored as 30 and 1. A number with a fraction,
    // such as 29.97, goes to the other branch, where asking for text throws.
    if (framerate.is_number_integer()) {
        video.framerateNum = framerate.get<std::uint32_t>();
        video.framerateDenom = 1;
    } else {
        readFramerateText(framerate.get<std::string>(), video);
    }
}

void from_json(const json& j, KelConfig& config)
{
    // Each part is read into a fresh record and assigned only when complete, so a fault inside
    // "audio" leaves config.audio unchanged.
    config.audio = j.at("audio").get<KelAudioConfig>();
    config.video = j.at("video").get<KelVideoConfig>();
    // The one optional key. The flag is reset first, so a config that is read into twice does not
    // keep an old true. A key that is present must hold a boolean, and null throws.
    config.fixAudioNoiseAdobeIssue = false;
    if (j.contains("fixAudioNoiseAdobeIssue")) {
        config.fixAudioNoiseAdobeIssue = readBool(j, "fixAudioNoiseAdobeIssue");
    }
}

void from_json(const json& j, KelSystemInformation& info)
{
    info.operatingSystem = readText(j, "operatingSystem");
    info.processorName = readText(j, "processorName");
    info.numberOfLogicalCores = readUint32(j, "numberOfLogicalCores");
    info.processorArchitecture = readText(j, "processorArchitecture");
    info.nvidiaAvailable = readBool(j, "nvidiaAvailable");
    // Each element must be a string; a single one of another type makes the whole read throw.
    info.availableGPUs = j.at("availableGPUs").get<std::vector<std::string>>();
}

void from_json(const json& j, KelPluginConfig& config)
{
    config.pluginVersion = readText(j, "pluginVersion");
    config.protocol = readText(j, "protocol");
    config.url = readText(j, "url");
    config.roomId = readText(j, "roomId");
    // Numerator and denominator come from two number fields, so the text form of KelVideoConfig is
    // refused here.
    config.framerateNum = readUint32(j, "framerateNum");
    config.framerateDenom = readUint32(j, "framerateDenom");
    config.bitrateKbps = readUint32(j, "bitrateKbps");
}
