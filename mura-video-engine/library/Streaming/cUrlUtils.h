#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zolv::kel {

// Stateless operations on URL texts, taken as plain byte strings. Nothing is
// percent-decoded and nothing fails: a missing part gives an empty text,
// SchemeKind::Other, port 0 or npos, and a setter leaves its text unchanged.
class cUrlUtils
{
public:
    enum class SchemeKind : int32_t {
        File = 0,
        Http = 1,
        Rtmp = 2,
        Rtsp = 3,
        Tcp = 4,
        Udp = 5,
        Srt = 6,
        Fake = 7,
        Play = 8,
        Snapshot = 9,
        Other = 10,
    };

    // Unique keys in byte order; a repeated key keeps its last value.
    using QueryMap = std::map<std::string, std::string>;
    // Every parameter in URL order, repetitions included.
    using QueryList = std::vector<std::pair<std::string, std::string>>;
    using TokenList = std::vector<std::string>;

    static constexpr std::size_t npos = std::string::npos;

    static std::string getScheme(const std::string& url);
    static std::string getSchemeSuffix(const std::string& url);
    static SchemeKind getSchemeKind(const std::string& url);

    static std::string getUser(const std::string& url);
    static std::string getPassword(const std::string& url);
    static std::string getHost(const std::string& url);
    // Falls back to the kind's default port when the URL names none.
    static std::string getPort(const std::string& url);
    static int32_t getPortNumber(const std::string& url);

    static std::size_t getPathStart(const std::string& url);
    static std::string getPathAndQuery(const std::string& url);
    static std::string getPath(const std::string& url);
    static std::string getPathDirectory(const std::string& url);
    static std::string getQuery(const std::string& url);
    static std::string getQueryWithSeparator(const std::string& url);
    static std::string removeQuery(const std::string& url);
    static QueryMap getQueryMap(const std::string& url);
    static QueryList getQueryList(const std::string& url);
    // The query without parameters that may identify a session or account.
    static std::string getFilteredQuery(const std::string& url);

    static std::string addParameter(const std::string& url, const std::string& key,
                                    const std::string& value);
    static std::string addParameters(const std::string& url, const QueryMap& parameters);
    static std::string removeParameter(const std::string& url, const std::string& key);
    static std::string getEscapedUrl(const std::string& url);

    static void setPath(std::string& url, const std::string& path);
    static void setHost(std::string& url, const std::string& host);
    static void setPort(std::string& url, const std::string& port);

    // Puts a backslash before every occurrence of c.
    static void escapeCharacter(std::string& text, char c);
    static std::string toLower(const std::string& text);
    static std::string toUpper(const std::string& text);
    // Appends every maximal run of characters not in delimiters.
    static void tokenize(const std::string& text, TokenList& tokens, const std::string& delimiters);

    // Host classification (cUrlUtilsDomain.cpp): the registrable domain of a
    // host, or "IP Address" with isIpAddress set for an IPv4 or IPv6 literal.
    static std::string getDomain(const std::string& host, bool& isIpAddress);
    static std::string buildTopLevelDomainPattern();
    // Top-level domains in upper case and ascending order, ended by an empty text.
    static const std::string topLevelDomains[314];
};

} // namespace zolv::kel
