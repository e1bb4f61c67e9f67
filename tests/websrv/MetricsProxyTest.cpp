// The metrics proxy against small exporters of the test's own on free ports.

#include "WebTestSupport.h"

#include "websrv/MetricsProxy.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <thread>

using namespace websrv_test;
using boost::asio::ip::tcp;

namespace {

// Accepts one connection, reads the request header and answers `reply`
// (nothing at all when `silent`), then holds the connection until released.
class OneShotExporter {
public:
    OneShotExporter(std::string replyBytes, bool silent = false)
        : acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
        , reply(std::move(replyBytes))
        , silent(silent)
    {
        worker = std::thread([this] { serve(); });
    }
    ~OneShotExporter()
    {
        // Closing the acceptor would not wake a blocking accept on Linux: when
        // the proxy never came, a connection of our own ends the wait.
        if (!accepted) {
            boost::system::error_code ignored;
            tcp::socket(io).connect(acceptor.local_endpoint(), ignored);
        }
        worker.join();
    }

    std::string port() const { return std::to_string(acceptor.local_endpoint().port()); }
    std::string request() const { return seenRequest; }

private:
    void serve()
    {
        boost::system::error_code error;
        tcp::socket peer(io);
        acceptor.accept(peer, error);
        accepted = true;
        if (error)
            return;
        boost::asio::streambuf header;
        boost::asio::read_until(peer, header, "\r\n\r\n", error);
        seenRequest.assign(boost::asio::buffers_begin(header.data()), boost::asio::buffers_end(header.data()));
        if (!silent)
            boost::asio::write(peer, boost::asio::buffer(reply), error);
        // Wait for the client to give up or finish.
        char byte = 0;
        peer.read_some(boost::asio::buffer(&byte, 1), error);
    }

    boost::asio::io_context io;
    tcp::acceptor acceptor;
    std::string reply;
    bool silent;
    std::string seenRequest;
    std::atomic<bool> accepted{false};
    std::thread worker;
};

std::string response(const std::string& statusLine, const std::string& body)
{
    return statusLine + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

} // namespace

TEST(MetricsProxy, ReturnsTheBodyWhateverTheStatus)
{
    for (const std::string statusLine : {"HTTP/1.1 200 OK", "HTTP/1.1 500 Internal Server Error"}) {
        OneShotExporter exporter(response(statusLine, "# HELP up\nup 1\n"));
        EXPECT_EQ(fetchExporterMetrics(exporter.port()), "# HELP up\nup 1\n") << statusLine;
        EXPECT_EQ(exporter.request(),
            "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Boost.Beast/358\r\n\r\n");
    }
}

TEST(MetricsProxy, GivesUpOnAbsentBrokenOversizedAndSilentExporters)
{
    EXPECT_EQ(fetchExporterMetrics(std::to_string(freePort())), "");
    EXPECT_EQ(fetchExporterMetrics("not a port"), "");
    {
        OneShotExporter garbage("this is not HTTP\r\n\r\n");
        EXPECT_EQ(fetchExporterMetrics(garbage.port()).size(), 0U);
    }
    {
        OneShotExporter tooLarge(response("HTTP/1.1 200 OK", std::string(8388609, 'x')));
        EXPECT_EQ(fetchExporterMetrics(tooLarge.port()).size(), 0U);
    }
    {
        OneShotExporter atLimit(response("HTTP/1.1 200 OK", std::string(8388608, 'x')));
        EXPECT_EQ(fetchExporterMetrics(atLimit.port()).size(), 8388608U);
    }
    {
        OneShotExporter silent("", true);
        EXPECT_EQ(fetchExporterMetrics(silent.port(), std::chrono::milliseconds(300)), "");
    }
}

TEST(MetricsProxy, ExporterRoutesAnswer200AsHtmlEvenWithoutExporter)
{
    StubServer server;
    for (const std::string target : {"/service/node_exporter", "/service/windows_exporter"}) {
        SCOPED_TRACE(target);
        const std::string port = target.find("node") != std::string::npos ? "9101" : "9182";
        const auto reply = curl(server.port(), target);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(reply.header("Content-Type"), "text/html");
        EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
        // Nothing when no exporter runs on this machine; a real one's text changes between reads.
        if (fetchExporterMetrics(port).empty()) {
            EXPECT_EQ(reply.body, "");
        }
    }
}
