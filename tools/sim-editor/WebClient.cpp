/*
 * Does the simulated companion application's half of the local web API. It works out the settings
 * folder, creates it, reads back the port recorded there and sends one blocking JSON request per
 * call to that port on the loopback address. Failures come back as empty optionals, so callers
 * need no exception handling. The folder has to exist before a port can be recorded in it, and the
 * port is needed before posting.
 */
#include "WebClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace simeditor {

namespace beast = boost::beast;
namespace http = beast::http;
using boost::asio::ip::tcp;

namespace {
// The application-data folder as the plug-in finds it on this platform.
std::filesystem::path applicationData()
{
    // A variable that is set but empty counts as unset, so the search moves on to the next
    // candidate.
    if (const char* appData = std::getenv("APPDATA"); appData && *appData)
        return appData;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return config;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".config";
}
} // namespace

void ensurePreferencesFolder()
{
    std::error_code ignored;
    // The error_code overload reports failure without throwing; a folder that already exists is no
    // error.
    std::filesystem::create_directories(applicationData() / "com.vistrel.plus", ignored);
}

std::optional<int> recordedWebPort()
{
    std::ifstream file(applicationData() / "com.vistrel.plus" / "AvidPreferences.json");
    if (!file)
        return std::nullopt;
    // With exceptions turned off, malformed text yields a discarded value, which then fails the
    // is_object test.
    const auto document = nlohmann::json::parse(file, nullptr, false);
    if (!document.is_object() || !document.contains("AvidMediaComposerPort") ||
        !document["AvidMediaComposerPort"].is_number_integer())
        return std::nullopt;
    return document["AvidMediaComposerPort"].get<int>();
}

// An HTTP error status still gives a WebReply; nullopt means that connecting, writing or reading
// threw.
std::optional<WebReply> postJson(int port, const std::string& target, const std::string& body)
{
    try {
        boost::asio::io_context context;
        tcp::socket socket(context);
        socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        http::request<http::string_body> request(http::verb::post, target, 11);
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        request.set(http::field::content_type, "application/json");
        request.body() = body;
        // Sets Content-Length from the body, so it has to follow the assignment of the body.
        request.prepare_payload();
        http::write(socket, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        beast::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        return WebReply{static_cast<int>(response.result_int()), response.body()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace simeditor
