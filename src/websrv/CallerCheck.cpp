/*
 * Judges whether a request's Host and Origin texts belong to this machine's own callers. The
 * environment list is split into origins once, and the caller hands that list back with each
 * Origin to test. Neither check keeps state or reports a reason; a plain false is the refusal.
 */
#include "websrv/CallerCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The size test comes first because std::equal reads as many characters from b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool isDecimalPort(std::string_view text)
{
    return !text.empty() && text.size() <= 5
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::vector<std::string> allowedOriginsFromEnvironment()
{
    std::vector<std::string> origins;
    const char* list = std::getenv(allowedOriginsVariable);
    if (list == nullptr)
        return origins;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto origin = trimmed(rest.substr(0, comma));
        if (!origin.empty())
            origins.emplace_back(origin);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return origins;
}

bool isAllowedHost(std::string_view host, const boost::asio::ip::tcp::endpoint& local)
{
    const auto address = local.address();
    const std::string port = ":" + std::to_string(local.port());
    // The port is compulsory: on port 8080 "localhost:8080" leaves the name "localhost", while a
    // bare "localhost" is refused.
    if (host.size() <= port.size() || host.substr(host.size() - port.size()) != port)
        return false;
    const auto name = host.substr(0, host.size() - port.size());
    if (equalsIgnoringCase(name, "localhost"))
        return address.is_loopback();
    // An IPv6 address stands in brackets in a Host header, as in "[::1]:8080".
    const std::string own = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return address.is_loopback() && name == own;
}

bool isAllowedOrigin(std::string_view origin, const std::vector<std::string>& extraOrigins)
{
    // Listed origins must match exactly, including case, scheme and port.
    if (std::find(extraOrigins.begin(), extraOrigins.end(), origin) != extraOrigins.end())
        return true;
    constexpr std::string_view scheme = "http://";
    if (origin.substr(0, scheme.size()) != scheme)
        return false;
    const auto authority = origin.substr(scheme.size());
    const auto colon = authority.find(':');
    const auto name = authority.substr(0, colon);
    if (colon != std::string_view::npos && !isDecimalPort(authority.substr(colon + 1)))
        return false;
    return name == "127.0.0.1" || equalsIgnoringCase(name, "localhost");
}
