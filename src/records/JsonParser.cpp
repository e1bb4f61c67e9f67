/*
 * Converts between web texts and records, and stores the server's port on disk. Targets of GET
 * requests go through queryToJson and bodies through parseBody; where defaults apply, the fill
 * functions complete the resulting document from the caller's record before it is converted. The
 * parsers run inside guardedParse, so their helpers refuse input simply by throwing. Replies go
 * the other way through compactText without that guard, so its exceptions reach the caller.
 * savePort is separate from both paths and works on the preferences file.
 */
#include "records/JsonParser.h"

#include "records/NumberText.h"
#include "records/PreferencesFile.h"
#include "records/RecordJson.h"

#include "kel/platform/ApplicationDataFolder.h"
#include "kel/platform/FileReplacement.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

using nlohmann::json;

namespace {

// Spelled as the clients know it.
constexpr const char* kParsed = "Sucessfully Parsed!";

// What a request may ask for: a stream keeps its texts as long as it runs,
// and the previews operation pauses for every window it is asked about.
constexpr std::size_t kTextLimit = 4096;
constexpr std::size_t kPreviewsLimit = 64;

// Counts bytes, not characters: 4096 bytes pass and 4097 throw. The name goes into the message,
// which guardedParse hands back as the error text.
void checkTextLength(const std::string& text, const char* name)
{
    if (text.size() > kTextLimit) {
        throw std::length_error(std::string(name) + " is longer than " + std::to_string(kTextLimit) + " bytes");
    }
}

// Runs a parse and turns any standard exception into 400 with its own text.
template <typename Parse>
Error guardedParse(Parse&& parse)
{
    Error result;
    try {
        // Must assign its output as its last step, because nothing is rolled back when it throws
        // halfway.
        parse();
        result.set(200, kParsed);
    } catch (const std::exception& e) {
        result.set(400, e.what());
    }
    return result;
}

// One JSON text, exceptions on, no comments, nothing but white space after it.
json parseBody(const std::string& body)
{
    return json::parse(body, nullptr, true, false);
}

// The window ids of a query document: one number or an array of them, each
// read as a signed 32-bit value (4294967295 is -1) and widened.
std::vector<std::int64_t> queryWindowIds(const json& query)
{
    std::vector<std::int64_t> ids;
    // A target without any "=" arrives here as null and means no window ids, not an error.
    if (!query.is_object()) {
        return ids;
    }
    const auto found = query.find("windowId");
    if (found == query.end()) {
        return ids;
    }
    const auto toId = [](const json& value) {
        return static_cast<std::int64_t>(static_cast<std::int32_t>(value.get<std::uint32_t>()));
    };
    if (found->is_array()) {
        for (const json& value : *found) {
            ids.push_back(toId(value));
        }
    } else {
        ids.push_back(toId(*found));
    }
    return ids;
}

// Appends one default record per window id of the target's query.
template <typename Record>
Error parseWindowIdList(const std::string& target, std::vector<Record>& records)
{
    return guardedParse([&] {
        const std::vector<std::int64_t> ids = queryWindowIds(JsonParser::queryToJson(target));
        // Built completely before the caller's list is touched, since a bad number in the query
        // throws. Ids 3 and 9 append two records that differ from a default one only in windowId;
        // entries already in the list stay in front.
        std::vector<Record> parsed(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            parsed[i].windowId = ids[i];
        }
        records.insert(records.end(), parsed.begin(), parsed.end());
    });
}

void addIfAbsent(json& holder, const char* key, json value)
{
    // A key that is present with the value null counts as present and gets no default. If the
    // holder is an array or a plain value, the assignment below throws, which a parser reports as
    // 400.
    if (!holder.contains(key)) {
        holder[key] = std::move(value);
    }
}

// nullopt when the file cannot be opened or read (a folder in its place, an
// I/O error): such a file counts as missing.
std::optional<std::string> readWholeFile(const std::filesystem::path& path)
{
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open()) {
            return std::nullopt;
        }
        std::ostringstream content;
        content << in.rdbuf();
        // Checks bad() rather than fail(): streaming an empty file inserts no characters and sets
        // the fail bit on content, yet such a file was read correctly and must return an empty
        // string, not nullopt.
        if (in.bad() || content.bad()) {
            return std::nullopt;
        }
        return std::move(content).str();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string compactText(const json& document)
{
    return document.dump(-1, ' ', false, json::error_handler_t::strict);
}

} // namespace

json JsonParser::queryToJson(const std::string& target)
{
    // The test covers the whole target, so "/x?windowId" gives null as well, although it has a
    // query.
    if (target.find('=') == std::string::npos) {
        return nullptr;
    }
    std::string_view query = target;
    // A target without "?" is read as a query from its first character.
    if (const auto mark = query.find('?'); mark != std::string_view::npos) {
        query.remove_prefix(mark + 1);
    }
    json document = json::object();
    // Splits like reading lines: a "&" at the very end opens no further segment.
    std::size_t start = 0;
    while (start < query.size()) {
        const std::size_t end = query.find('&', start);
        const std::string_view segment = query.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t equals = segment.find('=');
        const std::string key(segment.substr(0, equals));
        // A segment without "=" becomes a key as a whole, with an empty text handed to the number
        // conversion.
        const std::uint32_t number =
            parseUnsigned32(equals == std::string_view::npos ? std::string_view{} : segment.substr(equals + 1));
        // The value changes shape with repetition: for "windowId=5&windowId=7&windowId=9" the key
        // holds 5, then the array [5,7], then [5,7,9]. Readers must accept both a number and an
        // array, as queryWindowIds does.
        const auto existing = document.find(key);
        if (existing == document.end()) {
            document[key] = number;
        } else if (existing->is_array()) {
            existing->push_back(number);
        } else {
            *existing = json::array({*existing, number});
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return document;
}

void JsonParser::fillPreviewDefaults(json& document, const KelPreviewsInformation& previews)
{
    // A request without a query thus still becomes a full document, made of the record's current
    // limits.
    if (document.is_null()) {
        document = json::object();
    }
    addIfAbsent(document, "maxHeight", previews.maxHeight);
    addIfAbsent(document, "maxWidth", previews.maxWidth);
}

void JsonParser::fillStreamDefaults(json& document, const KelStreamInformationWithId& info)
{
    addIfAbsent(document, "audioEnabled", info.audioEnabled);
}

void JsonParser::fillConfigDefaults(json& document, const KelConfig& config)
{
    // Both sections must be there, but either may be partly filled or empty:
    // {"audio":{},"video":{}} passes and takes its values from the current configuration.
    if (!document.contains("audio") || !document.contains("video")) {
        throw std::runtime_error("Config doesn't even have audio or video fields");
    }
    json& audio = document["audio"];
    addIfAbsent(audio, "bitrateKbps", config.audio.bitrateKbps);
    addIfAbsent(audio, "bitrateType", config.audio.bitrateType);
    addIfAbsent(audio, "type", config.audio.type);
    json& video = document["video"];
    addIfAbsent(video, "bitrateKbps", config.video.bitrateKbps);
    // The two stored parts travel as one text under a single key; the record's defaults of 30 and
    // 1 give "30/1".
    addIfAbsent(video, "framerate",
                std::to_string(config.video.framerateNum) + '/' + std::to_string(config.video.framerateDenom));
    addIfAbsent(video, "height", config.video.height);
    addIfAbsent(video, "width", config.video.width);
}

Error JsonParser::parsePreviewsRequest(const std::string& target, KelPreviewsInformation& previews)
{
    return guardedParse([&] {
        json document = queryToJson(target);
        fillPreviewDefaults(document, previews);
        auto parsed = document.get<KelPreviewsInformation>();
        // Read from the document rather than from the parsed record, since the ids become preview
        // entries only in the loop below. Exactly 64 ids are accepted; duplicates count separately
        // and each gets its own entry.
        const std::vector<std::int64_t> ids = queryWindowIds(document);
        if (ids.size() > kPreviewsLimit) {
            throw std::length_error("more than " + std::to_string(kPreviewsLimit) + " window ids");
        }
        for (const std::int64_t id : ids) {
            KelPreviewInformation preview;
            preview.windowId = id;
            parsed.previews.push_back(std::move(preview));
        }
        // The caller's record also supplied the defaults above, so it is replaced only now, when
        // nothing more can be refused.
        previews = std::move(parsed);
    });
}

Error JsonParser::parseStatusesRequest(const std::string& target, std::vector<KelStatus>& statuses)
{
    return parseWindowIdList(target, statuses);
}

Error JsonParser::parseStreamInformationsRequest(const std::string& target,
                                                 std::vector<KelStreamInformationWithPreview>& infos)
{
    return parseWindowIdList(target, infos);
}

Error JsonParser::parseStreamInformationWithId(const std::string& body, KelStreamInformationWithId& info)
{
    return guardedParse([&] {
        json document = parseBody(body);
        fillStreamDefaults(document, info);
        auto parsed = document.get<KelStreamInformationWithId>();
        // The limits are checked on the local record, before the move, so an oversized text never
        // reaches the caller's.
        checkTextLength(parsed.url, "url");
        checkTextLength(parsed.roomId, "roomId");
        info = std::move(parsed);
    });
}

Error JsonParser::parseConfig(const std::string& body, KelConfig& config)
{
    return guardedParse([&] {
        json document = parseBody(body);
        fillConfigDefaults(document, config);
        // The conversion finishes before the assignment, so a value of the wrong type leaves the
        // current configuration in force.
        config = document.get<KelConfig>();
    });
}

Error JsonParser::parseSystemInformation(const std::string& text, KelSystemInformation& info)
{
    return guardedParse([&] { info = parseBody(text).get<KelSystemInformation>(); });
}

// In these overloads the argument's type selects the record conversion; an empty list gives "[]".
std::string JsonParser::toJsonText(const std::vector<KelStreamInformationWithPreview>& infos)
{
    return compactText(infos);
}

std::string JsonParser::toJsonText(const std::vector<KelStatus>& statuses)
{
    return compactText(statuses);
}

std::string JsonParser::toJsonText(const KelPreviewsInformation& previews)
{
    return compactText(previews);
}

std::string JsonParser::toJsonText(const KelPluginInformation& info)
{
    return compactText(info);
}

std::string JsonParser::toJsonText(const std::string& apiVersion)
{
    // Wrapped as a string value, not parsed as JSON, so the text 1.2 comes out with quotes around
    // it.
    return compactText(json(apiVersion));
}

std::string JsonParser::toJsonText(const std::vector<KelPipelineStatistics>& statistics)
{
    return compactText(statistics);
}

void JsonParser::savePort(std::string hostName, std::int32_t port)
{
    const auto folder = kel::platform::applicationDataFolder();
    if (!folder) {
        return; // nowhere to record the port
    }
    const std::string fileName = PreferencesFile::fileName(hostName);
    const std::string key = PreferencesFile::portKey(hostName);
    if (fileName.empty()) {
        std::cerr << "Error creating the file." << std::endl;
        return;
    }
    const std::filesystem::path path = *folder / "com.vistrel.plus" / fileName;

    // Read first because the new text is derived from the old one; nullopt tells withPort that
    // there is no content to keep.
    const std::optional<std::string> oldContent = readWholeFile(path);
    bool written = false;
    // Only chooses between the two error texts at the end. It is preset from the missing content
    // so that the choice still holds if withPort throws before giving its own answer.
    bool createPath = !oldContent.has_value();
    try {
        const auto update = PreferencesFile::withPort(oldContent, key, port);
        createPath = update.createPath;
        // A false return and an exception end the same way: written stays false and the failure is
        // reported below.
        written = kel::platform::replaceFileContent(path, update.text);
    } catch (const std::exception&) {
        // Rendering failed; the file stays as it was.
    }
    if (written) {
        std::cout << "JSON data has been updated or created." << std::endl;
    } else {
        std::cerr << (createPath ? "Error creating the file." : "Error saving the file.") << std::endl;
    }
}
