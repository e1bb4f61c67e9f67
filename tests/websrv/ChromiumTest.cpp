// A real browser against the API: a page from a loopback origin can drive it
// with a preflighted POST; a foreign page, and a rebound host name, cannot.

#include "WebTestSupport.h"

#include "websrv/CallerCheck.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <unistd.h>

#include <thread>

using namespace websrv_test;
namespace http = boost::beast::http;
using boost::asio::ip::tcp;

namespace {

const char* const chromiumPath = "/usr/bin/chromium";

// Serves one HTML page for every request, on a free loopback port.
class PageServer {
public:
    explicit PageServer(std::string page, std::uint16_t port = 0)
        : acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port))
        , page(std::move(page))
    {
        accept();
        worker = std::thread([this] { io.run(); });
    }
    ~PageServer()
    {
        io.stop();
        worker.join();
    }
    std::uint16_t port() const { return acceptor.local_endpoint().port(); }

private:
    void accept()
    {
        acceptor.async_accept([this](boost::system::error_code error, tcp::socket peer) {
            if (error)
                return;
            boost::beast::flat_buffer buffer;
            http::request<http::string_body> request;
            http::read(peer, buffer, request, error);
            http::response<http::string_body> response{http::status::ok, 11};
            response.set(http::field::content_type, "text/html");
            response.body() = page;
            response.prepare_payload();
            response.keep_alive(false);
            http::write(peer, response, error);
            accept();
        });
    }

    boost::asio::io_context io;
    tcp::acceptor acceptor;
    std::string page;
    std::thread worker;
};

// A page that posts a start request at once to the API whose port its URL
// names (?api=port) and shows the outcome.
const std::string startingPage = "<html><body><script>\n"
    "var result;\n"
    "try {\n"
    "  var port = new URLSearchParams(location.search).get('api');\n"
    "  var request = new XMLHttpRequest();\n"
    "  request.open('POST', 'http://127.0.0.1:' + port + '/start', false);\n"
    "  request.setRequestHeader('Content-Type', 'application/json');\n"
    "  request.send('{\"roomId\":\"browser\",\"url\":\"srt://host:1?streamid=a\",\"windowId\":0}');\n"
    "  result = 'status ' + request.status;\n"
    "} catch (e) { result = 'refused'; }\n"
    "document.write('<p id=\"result\">' + result + '</p>');\n"
    "</script></body></html>";

std::string pageUrl(const std::string& host, const PageServer& page, const StubServer& api)
{
    return "http://" + host + ":" + std::to_string(page.port()) + "/?api=" + std::to_string(api.port());
}

// The page's DOM after its scripts ran, as headless Chromium renders it.
std::string dumpDom(const std::string& url, const std::string& extraArguments = "")
{
    TempFolder profile;
    std::string command = std::string(chromiumPath)
        + " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
          " --disable-component-update --disable-sync --user-data-dir="
        + profile.path().string();
    if (::geteuid() == 0)
        command += " --no-sandbox";
    command += " " + extraArguments + " --dump-dom '" + url + "' 2>/dev/null";
    return runCommand("timeout 60 " + command).output;
}

class ChromiumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(chromiumPath, X_OK) != 0)
            GTEST_SKIP() << "no " << chromiumPath;
    }

    Stubs stubs()
    {
        Stubs result;
        result.start = [this](KelStreamInformationWithId& info) {
            startedRooms.push_back(info.roomId);
            return Error();
        };
        return result;
    }

    std::vector<std::string> startedRooms;
};

} // namespace

TEST_F(ChromiumTest, LoopbackPageStartsAStreamThroughAPreflightedPost)
{
    StubServer server(stubs());
    PageServer page(startingPage);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const auto dom = dumpDom(pageUrl(host, page, server));
        EXPECT_NE(dom.find("<p id=\"result\">status 200</p>"), std::string::npos) << host << ": " << dom;
    }
    EXPECT_EQ(startedRooms, (std::vector<std::string>{"browser", "browser"}));
}

TEST_F(ChromiumTest, ForeignPageIsRefusedUnlessListed)
{
    const std::string mapping = "--host-resolver-rules='MAP foreign.test 127.0.0.1'";
    PageServer page(startingPage);
    {
        StubServer server(stubs());
        const auto refused = dumpDom(pageUrl("foreign.test", page, server), mapping);
        EXPECT_NE(refused.find("<p id=\"result\">refused</p>"), std::string::npos) << refused;
        EXPECT_TRUE(startedRooms.empty());
    }
    // The same page passes once its origin is listed: the refusal above was ours.
    ::setenv(allowedOriginsVariable, ("http://foreign.test:" + std::to_string(page.port())).c_str(), 1);
    StubServer trusting(stubs());
    ::unsetenv(allowedOriginsVariable);
    const auto allowed = dumpDom(pageUrl("foreign.test", page, trusting), mapping);
    EXPECT_NE(allowed.find("<p id=\"result\">status 200</p>"), std::string::npos) << allowed;
    EXPECT_EQ(startedRooms, (std::vector<std::string>{"browser"}));
}

TEST_F(ChromiumTest, ReboundHostNameIsRefused)
{
    StubServer server(stubs());
    const std::string port = std::to_string(server.port());
    const auto rebound = dumpDom("http://rebound.test:" + port + "/apiVersion", "--host-resolver-rules='MAP rebound.test 127.0.0.1'");
    EXPECT_NE(rebound.find("Host not allowed"), std::string::npos) << rebound;
    EXPECT_EQ(rebound.find("1.3.0"), std::string::npos);
    const auto direct = dumpDom("http://127.0.0.1:" + port + "/apiVersion");
    EXPECT_NE(direct.find("\"1.3.0\""), std::string::npos) << direct;
}

// A page's images and other no-cors GETs carry no Origin, only where they
// come from: a foreign page must not make the API build capture pipelines.
TEST_F(ChromiumTest, ForeignPageCannotRunGetRoutesThroughImages)
{
    int previewsRun = 0;
    Stubs counting;
    counting.previews = [&previewsRun](KelPreviewsInformation&) {
        ++previewsRun;
        return Error();
    };
    StubServer server(counting);
    const std::string api = "http://127.0.0.1:" + std::to_string(server.port());
    PageServer page("<html><body><img src='" + api + "/previews?windowId=0'><img src='" + api
        + "/previews'><p id='done'>loaded</p></body></html>");
    const std::string mapping = "--host-resolver-rules='MAP foreign.test 127.0.0.1'";
    for (const std::string host : {"foreign.test", "127.0.0.1"}) { // cross-site, then same-site
        const auto dom = dumpDom("http://" + host + ":" + std::to_string(page.port()) + "/", mapping);
        EXPECT_NE(dom.find("loaded"), std::string::npos) << host << ": " << dom;
    }
    EXPECT_EQ(previewsRun, 0);
    // A native client, which names no site, still gets through.
    EXPECT_EQ(curl(server.port(), "/previews").statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(previewsRun, 1);
}

// An exporter's reply is shown at the API's own origin: a script in it must
// not run there.
TEST_F(ChromiumTest, ScriptFromAnExporterDoesNotRun)
{
    constexpr std::uint16_t nodeExporterPort = 9101;
    const std::string reply = "<p>up 1</p><script>document.body.insertAdjacentHTML('beforeend',"
                              " '<p id=\"' + 'script' + '-ran\">x</p>');</script>";
    std::unique_ptr<PageServer> exporter;
    try {
        exporter = std::make_unique<PageServer>(reply, nodeExporterPort);
    } catch (const std::exception&) {
        GTEST_SKIP() << "port " << nodeExporterPort << " is taken (a real exporter?)";
    }
    StubServer server;
    const auto dom = dumpDom("http://127.0.0.1:" + std::to_string(server.port()) + "/service/node_exporter");
    EXPECT_NE(dom.find("up 1"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("script-ran"), std::string::npos) << dom;
}
