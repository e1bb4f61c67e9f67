#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The JSON file through which the companion application finds the web
// server's port: naming, reading and rendering, without any file access.
class PreferencesFile {
public:
    // Deeper files are treated as invalid JSON: rendering recurses per level.
    static constexpr std::size_t kMaxDepth = 512;

    // "AdobePreferences.json", "AvidPreferences.json", or empty for another host.
    static std::string fileName(const std::string& hostName);
    // "AdobePremiereProPort", "AdobeAfterEffectsPort", else the host name and "Port".
    static std::string portKey(const std::string& hostName);

    struct Update {
        std::string text;        // the new file content
        bool createPath = false; // the old content could not take the key as it was
    };

    // The new content for a file whose old content is given (nullopt: the
    // file could not be opened). Only the first JSON value of the old content
    // counts; a broken-off one keeps what was read before the fault.
    // Throws nlohmann::json::type_error only on text that is not valid UTF-8.
    static Update withPort(std::optional<std::string_view> oldContent, const std::string& key,
                           std::int32_t port);

    // Four spaces of indent, keys sorted, UTF-8 unescaped, no final line break.
    static std::string render(const nlohmann::json& document);

    // The length of the longest prefix of text whose brackets, outside
    // strings, nest no deeper than maxDepth.
    static std::size_t depthLimitedLength(std::string_view text, std::size_t maxDepth);
};
