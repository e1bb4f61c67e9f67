#include "websrv/MetricsProxy.h"

#include "kel/platform/Sockets.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t headerLimit = 8192;
constexpr std::size_t bodyLimit = 8388608;

// Runs one asynchronous step on `io` to its end. The stream's expiry stays
// armed across the steps, so it bounds the whole exchange.
template <class Operation>
error_code complete(asio::io_context& io, Operation operation)
{
    // Holds until the handler overwrites it; a step whose handler never ran therefore counts as
    // failed.
    error_code result = asio::error::would_block;
    operation([&result](error_code error, auto&&...) { result = error; });
    // An io_context that ran out of work stays stopped, and without this the second step's run()
    // would return at once.
    io.restart();
    io.run();
    return result;
}

bool connect(asio::io_context& io, beast::tcp_stream& stream,
    const tcp::resolver::results_type& endpoints)
{
    for (const auto& entry : endpoints) {
        const auto endpoint = entry.endpoint();
        std::error_code openError;
        const auto handle = kel::platform::openStreamSocket(endpoint.protocol().family(), openError);
        if (handle == kel::platform::invalidSocket)
            continue;
        error_code error;
        // Drops the socket of a previous failed attempt, because assign refuses a stream that is
        // already open.
        stream.socket().close(error);
        stream.socket().assign(endpoint.protocol(), static_cast<tcp::socket::native_handle_type>(handle), error);
        if (error) {
            // After a failed assign the handle is still ours to close; after a successful one the
            // stream owns it.
            kel::platform::closeStreamSocket(handle);
            continue;
        }
        if (!complete(io, [&](auto handler) { stream.async_connect(endpoint, std::move(handler)); }))
            return true;
    }
    return false;
}

} // namespace

std::string fetchExporterMetrics(const std::string& port, std::chrono::steady_clock::duration timeLimit)
{
    asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);

    error_code error;
    const auto endpoints = resolver.resolve("127.0.0.1", port, error);
    if (error)
        return {};

    // Set once, after the resolve: with a limit of 1 s, a connect taking 0.3 s leaves 0.7 s for
    // the request and reply.
    stream.expires_after(timeLimit);
    if (!connect(io, stream, endpoints))
        return {};

    http::request<http::empty_body> request{http::verb::get, "/metrics", 11};
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::user_agent, "Boost.Beast/358");
    if (complete(io, [&](auto handler) { http::async_write(stream, request, std::move(handler)); }))
        return {};

    // Shared by both reads, since the header read may already have pulled in the start of the
    // body.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.header_limit(headerLimit);
    parser.body_limit(bodyLimit);
    if (complete(io, [&](auto handler) { http::async_read_header(stream, buffer, parser, std::move(handler)); }))
        return {};
    // This Beast checks the body limit of a response only when no length is given.
    if (parser.content_length().value_or(0) > bodyLimit)
        return {};
    if (complete(io, [&](auto handler) { http::async_read(stream, buffer, parser, std::move(handler)); }))
        return {};

    // A peer that closed first gives not_connected, which is harmless as the reply is complete by
    // now; other errors discard the body.
    stream.socket().shutdown(tcp::socket::shutdown_both, error);
    if (error && error != asio::error::not_connected)
        return {};
    return parser.release().body();
}
