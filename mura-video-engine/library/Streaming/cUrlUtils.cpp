/*
 * Takes URLs apart and rewrites them as plain text, with no state between calls. Host, port and
 * user lookups rest on findLandmarks, while path and query lookups rest on getPathStart, whose
 * answer depends on the scheme kind. getQuery feeds queryPieces, and through it the map and list
 * forms from which filtered and escaped queries are built. Query values are read as they stand,
 * without percent decoding. The set methods change the caller's string in place, while the add and
 * remove methods return a new one.
 */
#include "Streaming/cUrlUtils.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string_view>

namespace zolv::kel {

namespace {

constexpr std::size_t npos = cUrlUtils::npos;

// The positions every part of a URL is found from.
struct Landmarks {
    std::size_t separator = npos;      // the first "://"
    std::size_t authorityStart = npos; // just after the separator
    std::size_t hostStart = npos;      // after the first '@' from the authority start on
    std::size_t authorityEnd = npos;   // the first '/' or '?' from the host start on, or the end
    std::size_t portSeparator = npos;  // a ':' strictly inside the host span
};

Landmarks findLandmarks(const std::string& url)
{
    Landmarks marks;
    marks.separator = url.find("://");
    if (marks.separator == npos)
        return marks;
    marks.authorityStart = marks.separator + 3;
    const std::size_t at = url.find('@', marks.authorityStart);
    marks.hostStart = at == npos ? marks.authorityStart : at + 1;
    marks.authorityEnd = url.find_first_of("/?", marks.hostStart);
    if (marks.authorityEnd == npos)
        marks.authorityEnd = url.size();
    // Starting at the host passes over the colon between user and password. A colon right at the
    // host start follows an empty host and is not taken as a port separator.
    const std::size_t colon = url.find(':', marks.hostStart);
    if (colon != npos && colon > marks.hostStart && colon < marks.authorityEnd)
        marks.portSeparator = colon;
    return marks;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The non-empty pieces of a query; both separators count.
cUrlUtils::TokenList queryPieces(const std::string& url)
{
    cUrlUtils::TokenList pieces;
    cUrlUtils::tokenize(cUrlUtils::getQuery(url), pieces, "&;");
    return pieces;
}

// '&' behind a URL that already has a query, '?' otherwise.
char parameterJoint(const std::string& url) { return cUrlUtils::getQuery(url).empty() ? '?' : '&'; }

// key=value pairs joined with '&', '=' written for empty values too.
std::string joinParameters(const cUrlUtils::QueryMap& parameters)
{
    std::string joined;
    for (const auto& [key, value] : parameters) {
        if (!joined.empty())
            joined += '&';
        joined += key + '=' + value;
    }
    return joined;
}

// GLib's escaping with UTF-8 not allowed; allowed == nullptr escapes every
// reserved character.
std::string percentEscaped(const std::string& text, const char* allowed)
{
    // GLib allocates the result, so g_free has to release it.
    const std::unique_ptr<char, decltype(&g_free)> escaped(
        g_uri_escape_string(text.c_str(), allowed, FALSE), g_free);
    return escaped ? std::string(escaped.get()) : std::string();
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

std::string cUrlUtils::getScheme(const std::string& url)
{
    const std::size_t end = std::min(url.find("://"), url.find('+'));
    return end == npos ? std::string() : toLower(url.substr(0, end));
}

std::string cUrlUtils::getSchemeSuffix(const std::string& url)
{
    const std::size_t separator = url.find("://");
    const std::size_t plus = url.find('+');
    // A '+' behind the separator belongs to the rest of the URL and marks no suffix.
    if (separator == npos || plus == npos || plus > separator)
        return {};
    return toLower(url.substr(plus + 1, separator - plus - 1));
}

cUrlUtils::SchemeKind cUrlUtils::getSchemeKind(const std::string& url)
{
    struct Row {
        std::string_view scheme;
        SchemeKind kind;
    };
    // Keep the array size equal to the number of rows: a spare row would have an empty scheme and
    // match a URL without one. Names must be lower case, as getScheme lowers its result, and they
    // match in full, so rtmps gives Other.
    static constexpr std::array<Row, 15> rows{{
        {"file", SchemeKind::File},   {"http", SchemeKind::Http},
        {"https", SchemeKind::Http},  {"rtmp", SchemeKind::Rtmp},
        {"rtmpe", SchemeKind::Rtmp},  {"rtsp", SchemeKind::Rtsp},
        {"rtspt", SchemeKind::Rtsp},  {"rtspu", SchemeKind::Rtsp},
        {"rtsps", SchemeKind::Rtsp},  {"tcp", SchemeKind::Tcp},
        {"udp", SchemeKind::Udp},     {"srt", SchemeKind::Srt},
        {"fake", SchemeKind::Fake},   {"play", SchemeKind::Play},
        {"snapshot", SchemeKind::Snapshot},
    }};
    const std::string scheme = getScheme(url);
    for (const Row& row : rows)
        if (row.scheme == scheme)
            return row.kind;
    return SchemeKind::Other;
}

std::string cUrlUtils::getUser(const std::string& url)
{
    const Landmarks marks = findLandmarks(url);
    // With the '@' known to exist, the search for ':' or '@' below cannot fail.
    if (marks.separator == npos || url.find('@', marks.authorityStart) == npos)
        return {};
    const std::size_t end = url.find_first_of(":@", marks.authorityStart);
    return url.substr(marks.authorityStart, end - marks.authorityStart);
}

std::string cUrlUtils::getPassword(const std::string& url)
{
    const Landmarks marks = findLandmarks(url);
    if (marks.separator == npos)
        return {};
    const std::size_t colon = url.find(':', marks.authorityStart);
    const std::size_t at = url.find('@', marks.authorityStart);
    // A colon behind the '@' belongs to the port, so u@h:80 has no password.
    if (colon == npos || at == npos || colon > at)
        return {};
    return url.substr(colon + 1, at - colon - 1);
}

std::string cUrlUtils::getHost(const std::string& url)
{
    const Landmarks marks = findLandmarks(url);
    if (marks.separator == npos || getSchemeKind(url) == SchemeKind::File)
        return {};
    const std::size_t end = marks.portSeparator != npos ? marks.portSeparator : marks.authorityEnd;
    return url.substr(marks.hostStart, end - marks.hostStart);
}

std::string cUrlUtils::getPort(const std::string& url)
{
    const Landmarks marks = findLandmarks(url);
    // An empty port, as in "host:/app", falls through to the scheme's default.
    if (marks.portSeparator != npos && marks.authorityEnd > marks.portSeparator + 1)
        return url.substr(marks.portSeparator + 1, marks.authorityEnd - marks.portSeparator - 1);
    switch (getSchemeKind(url)) {
    case SchemeKind::Http: return getScheme(url) == "https" ? "443" : "80";
    case SchemeKind::Rtmp: return "1935";
    case SchemeKind::Rtsp: return "554";
    default: return {};
    }
}

int32_t cUrlUtils::getPortNumber(const std::string& url)
{
    // As atoi reads it, but a number beyond the 32-bit range saturates
    // instead of being undefined.
    const std::string port = getPort(url);
    std::size_t pos = 0;
    while (pos < port.size() && isCSpace(port[pos]))
        ++pos;
    bool negative = false;
    if (pos < port.size() && (port[pos] == '+' || port[pos] == '-'))
        negative = port[pos++] == '-';
    int64_t value = 0;
    // One above the largest int32, so that -2147483648 is still reached exactly. Capping at each
    // digit also keeps value * 10 far inside 64 bits however long the number is; the clamp below
    // then brings a positive 2147483648 down to 2147483647. An empty port gives 0.
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; pos < port.size() && port[pos] >= '0' && port[pos] <= '9'; ++pos)
        value = std::min(value * 10 + (port[pos] - '0'), limit);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::size_t cUrlUtils::getPathStart(const std::string& url)
{
    const Landmarks marks = findLandmarks(url);
    if (url.size() < 3 || marks.separator == npos)
        return 0;
    const SchemeKind kind = getSchemeKind(url);
    if (kind == SchemeKind::File)
        return marks.authorityStart;
    // These keep the whole URL as path and query.
    if (kind == SchemeKind::Srt || (kind == SchemeKind::Other && !getScheme(url).empty()))
        return 0;
    const std::size_t slash = url.find('/', marks.authorityStart);
    return slash == npos ? npos : slash + 1;
}

std::string cUrlUtils::getPathAndQuery(const std::string& url)
{
    const std::size_t start = getPathStart(url);
    return start == npos ? std::string() : url.substr(start);
}

std::string cUrlUtils::getPath(const std::string& url)
{
    const std::string pathAndQuery = getPathAndQuery(url);
    return pathAndQuery.substr(0, pathAndQuery.find('?'));
}

std::string cUrlUtils::getPathDirectory(const std::string& url)
{
    const std::string path = getPath(url);
    // The last segment goes: app/live/x gives app/live, and a path without a slash gives an empty
    // text.
    const std::size_t slash = path.rfind('/');
    return slash == npos ? std::string() : path.substr(0, slash);
}

std::string cUrlUtils::getQuery(const std::string& url)
{
    const std::string pathAndQuery = getPathAndQuery(url);
    const std::size_t mark = pathAndQuery.find('?');
    return mark == npos ? std::string() : pathAndQuery.substr(mark + 1);
}

std::string cUrlUtils::getQueryWithSeparator(const std::string& url)
{
    // Searches the URL itself and not the result of getPathStart, so the scheme kind plays no
    // part.
    const std::size_t mark = url.find('?');
    return mark == npos ? std::string() : url.substr(mark);
}

std::string cUrlUtils::removeQuery(const std::string& url) { return url.substr(0, url.find('?')); }

cUrlUtils::QueryMap cUrlUtils::getQueryMap(const std::string& url)
{
    QueryMap parameters;
    for (const std::string& piece : queryPieces(url)) {
        const std::size_t equals = piece.find('=');
        // A piece without '=' or with an empty key is left out, while "x=" is kept with an empty
        // value. A repeated key keeps its last value: a=1&a=2 gives 2.
        if (equals != npos && equals > 0)
            parameters[piece.substr(0, equals)] = piece.substr(equals + 1);
    }
    return parameters;
}

cUrlUtils::QueryList cUrlUtils::getQueryList(const std::string& url)
{
    // Unlike the map, the list keeps repeated keys and the order of the query, and a piece without
    // '=' stays as a name with an empty value.
    QueryList parameters;
    for (const std::string& piece : queryPieces(url)) {
        const std::size_t equals = piece.find('=');
        if (equals != npos && equals > 0 && equals + 1 < piece.size())
            parameters.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
        else
            parameters.emplace_back(piece, std::string());
    }
    return parameters;
}

std::string cUrlUtils::getFilteredQuery(const std::string& url)
{
    // Keys that may carry session or account identities.
    static constexpr std::array<std::string_view, 4> hiddenKeyFragments{"sid", "pel", "mura",
                                                                         "zolv"};
    QueryMap kept;
    for (auto& [key, value] : getQueryMap(url)) {
        bool hidden = false;
        // A fragment hides a key wherever it occurs in it, so "sid" also drops "resident". The
        // comparison heeds case.
        for (std::string_view fragment : hiddenKeyFragments)
            hidden = hidden || key.find(fragment) != npos;
        if (!hidden)
            kept.emplace(key, value);
    }
    return joinParameters(kept);
}

std::string cUrlUtils::addParameter(const std::string& url, const std::string& key,
                                    const std::string& value)
{
    // Key and value are not escaped here. An empty value leaves out the '=', unlike addParameters,
    // which writes it.
    std::string result = url + parameterJoint(url) + key;
    if (!value.empty())
        result += '=' + value;
    return result;
}

std::string cUrlUtils::addParameters(const std::string& url, const QueryMap& parameters)
{
    // Returning early avoids a dangling '?' or '&'.
    if (parameters.empty())
        return url;
    return url + parameterJoint(url) + joinParameters(parameters);
}

std::string cUrlUtils::removeParameter(const std::string& url, const std::string& key)
{
    const std::size_t mark = url.find('?');
    if (mark == npos)
        return url;
    // Both separators at once: cutting at '&' alone would keep a
    // ';'-joined parameter glued to its neighbour, and dropping that token
    // would lose it too.
    TokenList tokens;
    tokenize(url.substr(mark + 1), tokens, "&;");
    // The '=' makes the match exact: removing "a" leaves "ab=1" alone, and also a bare "a".
    const std::string dropped = key + '=';
    std::string result = url.substr(0, mark);
    char joint = '?';
    for (const std::string& token : tokens) {
        if (token.compare(0, dropped.size(), dropped) == 0)
            continue;
        // Remaining parameters are joined with '&' whatever stood between them: removing b from
        // u?a=1;b=2;c=3 gives u?a=1&c=3. If none remain, the '?' goes too.
        result += joint + token;
        joint = '&';
    }
    return result;
}

std::string cUrlUtils::getEscapedUrl(const std::string& url)
{
    const std::size_t start = getPathStart(url);
    std::string result = start == npos ? std::string() : url.substr(0, start);
    const std::string path = getPath(url);
    // The allowed characters keep the path's structure. They also preserve the "://" of an SRT
    // address, whose path begins at its scheme. A '%' is not among them and becomes %25, so text
    // that is already escaped gets escaped twice.
    if (!path.empty())
        result += percentEscaped(path, "!$&'()*+,;=:@/");
    char joint = '?';
    for (const auto& [key, value] : getQueryMap(url)) {
        // Values have their reserved characters escaped as well, so a '&' inside one cannot split
        // the query; keys are copied as they are.
        result += joint + key + '=' + percentEscaped(value, nullptr);
        joint = '&';
    }
    return result;
}

void cUrlUtils::setPath(std::string& url, const std::string& path)
{
    const std::size_t start = getPathStart(url);
    if (start == npos)
        url += '/' + path;
    else
        url.replace(start, npos, path);
}

void cUrlUtils::setHost(std::string& url, const std::string& host)
{
    const Landmarks marks = findLandmarks(url);
    if (marks.separator == npos)
        return;
    const std::size_t end = marks.portSeparator != npos ? marks.portSeparator : marks.authorityEnd;
    // User information and port stay in place; an empty host is left empty.
    if (end > marks.hostStart)
        url.replace(marks.hostStart, end - marks.hostStart, host);
}

void cUrlUtils::setPort(std::string& url, const std::string& port)
{
    const Landmarks marks = findLandmarks(url);
    // Only an existing port separator is used; a URL without one stays unchanged.
    if (marks.portSeparator == npos)
        return;
    url.replace(marks.portSeparator + 1, marks.authorityEnd - marks.portSeparator - 1, port);
}

void cUrlUtils::escapeCharacter(std::string& text, char c)
{
    // The step of 2 passes the new backslash and the character it protects. A shorter step would
    // find the same character again and never end, also when c is itself a backslash.
    for (std::size_t pos = text.find(c); pos != npos; pos = text.find(c, pos + 2))
        text.insert(pos, 1, '\\');
}

std::string cUrlUtils::toLower(const std::string& text)
{
    std::string lowered(text);
    // Only A to Z change, whatever the locale, so the bytes of UTF-8 characters survive.
    for (char& c : lowered)
        c = lowerAscii(c);
    return lowered;
}

std::string cUrlUtils::toUpper(const std::string& text)
{
    std::string raised(text);
    for (char& c : raised)
        c = upperAscii(c);
    return raised;
}

// Appends to tokens without clearing it. Runs of delimiters count as one and empty pieces are
// skipped: "&a&&b;" split at "&;" adds a and b.
void cUrlUtils::tokenize(const std::string& text, TokenList& tokens, const std::string& delimiters)
{
    std::size_t start = text.find_first_not_of(delimiters);
    while (start != npos) {
        const std::size_t end = text.find_first_of(delimiters, start);
        tokens.push_back(text.substr(start, end == npos ? npos : end - start));
        start = end == npos ? npos : text.find_first_not_of(delimiters, end);
    }
}

} // namespace zolv::kel
