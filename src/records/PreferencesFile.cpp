/*
 * Works out the preferences file and key for a host, and puts the port into the file's JSON text.
 * The old text is cut where it nests too deeply, parsed as far as it goes, given the port under
 * the key and rendered again. Everything works on strings passed in and returned, with no state
 * kept between calls.
 */
#include "records/PreferencesFile.h"

#include <sstream>

using nlohmann::json;

std::string PreferencesFile::fileName(const std::string& hostName)
{
    if (hostName.find("Adobe") != std::string::npos) {
        return "AdobePreferences.json";
    }
    if (hostName.find("Avid") != std::string::npos) {
        return "AvidPreferences.json";
    }
    return {};
}

std::string PreferencesFile::portKey(const std::string& hostName)
{
    if (hostName.find("AdobePremiere") != std::string::npos) {
        return "AdobePremiereProPort";
    }
    if (hostName.find("AdobeAfter") != std::string::npos) {
        return "AdobeAfterEffectsPort";
    }
    return hostName + "Port";
}

// For "[[1]]" and a maxDepth of 1 the result is 1, the index of the second bracket.
std::size_t PreferencesFile::depthLimitedLength(std::string_view text, std::size_t maxDepth)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and expose its brackets to the count.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) {
                return i;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored, as the unsigned depth would wrap
            // around.
            --depth;
        }
    }
    return text.size();
}

PreferencesFile::Update PreferencesFile::withPort(std::optional<std::string_view> oldContent,
                                                  const std::string& key, std::int32_t port)
{
    json document;
    bool complete = false;
    if (oldContent) {
        // Parsing stops where nesting gets too deep, so that part reads as
        // text that broke off there.
        std::istringstream in(std::string(oldContent->substr(0, depthLimitedLength(*oldContent, kMaxDepth))));
        try {
            in >> document; // fills the document as it goes, so a fault keeps what was read
            // Throws when the root is an array or a plain value, which leads to the fallback
            // below; a null root becomes an object here.
            document[key] = port;
            complete = true;
        } catch (const json::exception&) {
        }
    }
    if (!complete) {
        // Only an object can take the key, so any other root is replaced, while members read
        // before a fault are kept. Null needs no replacement, since the key access turns it into
        // an object.
        if (!document.is_null() && !document.is_object()) {
            document = json::object();
        }
        document[key] = port;
    }
    return Update{render(document), !complete};
}

std::string PreferencesFile::render(const json& document)
{
    return document.dump(4, ' ', false, json::error_handler_t::strict);
}
