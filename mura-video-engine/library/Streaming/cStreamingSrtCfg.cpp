#include "Streaming/cStreamingSrtCfg.h"

#include "Pipeline/LaunchText.h"
#include "Streaming/cUrlUtils.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

namespace zolv::kel {

namespace {

// A decimal integer with an optional sign, read up to the first non-digit;
// nothing when no digit starts it or it leaves the 32-bit range.
std::optional<int32_t> leadingInt32(std::string_view text)
{
    const bool plus = !text.empty() && text.front() == '+';
    if (plus)
        text.remove_prefix(1);
    if (plus && (text.empty() || text.front() < '0' || text.front() > '9'))
        return std::nullopt; // from_chars would take a second sign
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// srtsink keeps its default uri, a listener on every interface, when it
// cannot read the one it is given, and listens as well on an empty host: an
// address whose server it cannot read as written must never reach it. This
// reads the server the way GStreamer's URI parser does (user information up
// to the first '@', a bracketed IPv6 address or a name, an optional decimal
// port), without needing GStreamer to be initialised.
bool namesServer(std::string_view uri)
{
    const std::size_t start = uri.find("://");
    if (start == std::string_view::npos)
        return false;
    std::string_view authority = uri.substr(start + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1)
            return false;
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        const std::size_t colon = authority.find(':');
        if (colon == 0 || authority.empty())
            return false;
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    if (port.empty())
        return true;
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    return error == std::errc() && end == port.data() + port.size() && number <= 65535;
}

// srtsink compares the scheme with case and refuses "SRT://" the same way.
std::string withLowerScheme(std::string uri)
{
    for (std::size_t i = 0; i < uri.size() && uri[i] != ':'; ++i)
        uri[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(uri[i])));
    return uri;
}

} // namespace

cStreamingSrtCfg::cStreamingSrtCfg() : cStreamingCfg("srt", cElementInfo::kindSrtSink) {}

std::string cStreamingSrtCfg::description() const
{
    if (url.empty())
        return {};
    // alignment=7: seven transport-stream packets per buffer.
    return "mpegtsmux alignment=7 name=muxer ! srtsink uri=" + uri + " streamid=" + streamId +
           maxBitrateProperty() + nameProperty();
}

bool cStreamingSrtCfg::setUrl(std::string address)
{
    if (!isLaunchSafe(address)) {
        clear();
        return false;
    }
    if (cUrlUtils::getSchemeKind(address) != cUrlUtils::SchemeKind::Srt)
        return false;

    const cUrlUtils::QueryMap parameters = cUrlUtils::getQueryMap(address);
    const auto id = parameters.find("streamid");
    std::string newStreamId = id != parameters.end() ? id->second : std::string();
    std::string newUri = cUrlUtils::removeParameter(address, "streamid");

    bool readable = true;
    int32_t newMaxbw = -1;
    const auto bandwidth = parameters.find("maxbw");
    if (bandwidth == parameters.end()) {
        newUri = cUrlUtils::addParameter(newUri, "maxbw", "-1");
    } else if (const std::optional<int32_t> value = leadingInt32(bandwidth->second)) {
        newMaxbw = *value;
    } else {
        readable = false; // the uri keeps the maxbw as written
    }

    if (newStreamId.empty() || !namesServer(newUri)) {
        clear();
        return false;
    }
    uri = withLowerScheme(std::move(newUri));
    streamId = std::move(newStreamId);
    maxbw = newMaxbw;
    url = std::move(address);
    return readable;
}

std::string cStreamingSrtCfg::getStreamId() const { return streamId; }

int32_t cStreamingSrtCfg::getMaxbw() const { return maxbw; }

void cStreamingSrtCfg::clear()
{
    url.clear();
    uri.clear();
    streamId.clear();
    maxbw = -1;
}

} // namespace zolv::kel
