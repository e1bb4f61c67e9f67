#pragma once

// The companion application's side of the local web API, as far as the
// simulated editor needs it.

#include <optional>
#include <string>

namespace simeditor {

// The folder the companion application's installation leaves for the
// preferences file (the plug-in does not create it).
void ensurePreferencesFolder();
// The port the plug-in recorded in the preferences file, if any.
std::optional<int> recordedWebPort();
// POSTs `body` to http://127.0.0.1:port<target>; the status code and the
// reply body, or nullopt when the request failed.
struct WebReply {
    int status;
    std::string body;
};
std::optional<WebReply> postJson(int port, const std::string& target, const std::string& body);

} // namespace simeditor
