#pragma once

// Who may drive the API. Anything the user opens in a browser can send
// requests to a loopback port, and a rebound DNS name reaches it too; a
// browser always names the server it thinks it talks to (Host) and, across
// origins, the page that sends the request (Origin). Native clients such as
// the companion application send no Origin.

#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <string_view>
#include <vector>

// The environment variable that lists further trusted origins, separated by commas.
inline constexpr const char* allowedOriginsVariable = "KEL_WEB_ALLOWED_ORIGINS";

// The origins listed in the environment variable; none when it is not set.
std::vector<std::string> allowedOriginsFromEnvironment();

// The Host header names the address or "localhost" with the port the
// client connected to.
bool isAllowedHost(std::string_view host, const boost::asio::ip::tcp::endpoint& local);

// A loopback origin (http://127.0.0.1 or http://localhost, any port) or one
// listed in `extraOrigins`.
bool isAllowedOrigin(std::string_view origin, const std::vector<std::string>& extraOrigins);
