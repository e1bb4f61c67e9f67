// Malformed, oversized, cut-off and slow requests over raw sockets. Each ends
// with an answer or a closed connection, and the next client is served.

#include "WebTestSupport.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <fstream>
#include <thread>

using namespace websrv_test;

namespace {

constexpr std::size_t headerLimit = 8192;
constexpr std::size_t bodyLimit = 1048576;

class BadInputTest : public ::testing::Test {
protected:
    void expectServedNormally()
    {
        EXPECT_EQ(curl(server.port(), "/apiVersion").body, "\"1.3.0\"");
    }

    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"; }

    // A GET whose header (request line to the blank line) is exactly `size` bytes.
    std::string requestWithHeaderSize(std::size_t size) const
    {
        const std::string start = "GET /apiVersion HTTP/1.1\r\n" + host() + "X-Pad: ";
        const std::string end = "\r\n\r\n";
        return start + std::string(size - start.size() - end.size(), 'p') + end;
    }

    std::string stopWithBodySize(std::size_t size) const
    {
        return "POST /stop HTTP/1.1\r\n" + host() + "Content-Length: " + std::to_string(size) + "\r\n\r\n"
            + std::string(size, 'b');
    }

    Stubs stubs()
    {
        Stubs result;
        result.stop = [] { return Error(); };
        return result;
    }

    StubServer server{stubs()};
};

void expectNoAnswer(const RawExchange& exchange)
{
    EXPECT_TRUE(exchange.closedByServer);
    EXPECT_EQ(exchange.received, "");
}

} // namespace

TEST_F(BadInputTest, HeaderAtTheLimitIsServedAndOneByteMoreIsNot)
{
    const auto atLimit = rawExchange(server.port(), requestWithHeaderSize(headerLimit));
    EXPECT_EQ(parseReply(atLimit.received).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(parseReply(atLimit.received).body, "\"1.3.0\"");
    expectNoAnswer(rawExchange(server.port(), requestWithHeaderSize(headerLimit + 1)));
    expectServedNormally();
}

TEST_F(BadInputTest, BodyAtTheLimitIsServedAndOneByteMoreIsNot)
{
    const auto atLimit = rawExchange(server.port(), stopWithBodySize(bodyLimit));
    EXPECT_EQ(parseReply(atLimit.received).statusLine, "HTTP/1.1 200 OK");
    expectNoAnswer(rawExchange(server.port(), stopWithBodySize(bodyLimit + 1)));
    expectServedNormally();
}

TEST_F(BadInputTest, CutOffAndGarbageRequestsAreClosed)
{
    const std::vector<std::string> cases{
        "GET /apiVersion HTTP/1.1\r\n" + host(),                     // the header never ends
        "POST /stop HTTP/1.1\r\n" + host() + "Content-Length: 10\r\n\r\nabc", // nor the body
        std::string("\x00\x01\x02garbage\xff\r\n\r\n", 15),
        "GET /apiVersion HTTP/9.9\r\n\r\n",
        "GET /apiVersion HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "POST /stop HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        expectNoAnswer(rawExchange(server.port(), bytes));
        expectServedNormally();
    }
}

TEST_F(BadInputTest, SilentClientHoldsTheServerOnlyUntilItsDeadline)
{
    RawExchange silent;
    std::thread holder([&] { silent = rawExchange(server.port(), ""); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    expectServedNormally(); // served beside the silent client
    holder.join();
    expectNoAnswer(silent);
}

TEST_F(BadInputTest, Http10IsAnsweredAs10WithoutConnectionHeader)
{
    const auto reply = parseReply(rawExchange(server.port(), "GET /apiVersion HTTP/1.0\r\n\r\n").received);
    EXPECT_EQ(reply.statusLine, "HTTP/1.0 200 OK");
    EXPECT_FALSE(reply.has("Connection"));
    EXPECT_EQ(reply.body, "\"1.3.0\"");
}

TEST_F(BadInputTest, OnlyOneRequestIsReadPerConnection)
{
    const std::string one = "GET /apiVersion HTTP/1.1\r\n" + host() + "\r\n";
    const auto exchange = rawExchange(server.port(), one + one);
    EXPECT_TRUE(exchange.closedByServer);
    const auto reply = parseReply(exchange.received);
    EXPECT_EQ(reply.body, "\"1.3.0\"");
    EXPECT_EQ(exchange.received.find("HTTP/1.1", 1), std::string::npos);
}

namespace {

// Opens a connection, sends `bytes` and closes it without waiting for anything.
void connectSendAndClose(std::uint16_t port, const std::string& bytes)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket peer(io);
    peer.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::system::error_code ignored;
    boost::asio::write(peer, boost::asio::buffer(bytes), ignored);
}

} // namespace

// Any web page can open such connections; each used to hold the
// one-at-a-time server for its whole deadline.
TEST_F(BadInputTest, ConnectionsThatEndOrSpeakNoHttpAreDroppedAtOnce)
{
    const std::string tlsClientHello("\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03", 11);
    for (int i = 0; i < 20; ++i) {
        const std::string bytes = i % 3 == 0 ? "" : i % 3 == 1 ? std::string("\x01garbage\r\n\r\n") : tlsClientHello;
        connectSendAndClose(server.port(), bytes);
    }
    // Twenty full deadlines would be twenty seconds: five leave ample room
    // for a slow machine while telling the two apart.
    const auto reply = curl(server.port(), "/apiVersion", "--max-time 5");
    EXPECT_EQ(reply.body, "\"1.3.0\"");
}

TEST_F(BadInputTest, TwoHostHeadersAnswer400)
{
    const auto reply = parseReply(
        rawExchange(server.port(), "GET /apiVersion HTTP/1.1\r\n" + host() + "Host: evil.example\r\n\r\n").received);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_NE(reply.body.find("\"code\":\"400\""), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("1.3.0"), std::string::npos);
}

// curl asks for "100 Continue" before a body over a mebibyte (here: asked
// to for a small one) and waits a second for it: as long as the whole deadline.
TEST_F(BadInputTest, ExpectContinueIsAnsweredBeforeTheBody)
{
    TempFolder dir;
    const auto bodyFile = dir.path() / "body";
    {
        std::ofstream out(bodyFile);
        out << std::string(4096, 'b');
    }
    // curl's trace shows the interim reply, which -i leaves out.
    const auto result = runCommand("curl -s -v --http1.1 --max-time 20 -H 'Expect: 100-continue' --data-binary @" + bodyFile.string() +
                                   " 'http://127.0.0.1:" + std::to_string(server.port()) + "/stop' 2>&1");
    EXPECT_NE(result.output.find("> Expect: 100-continue"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("< HTTP/1.1 100 Continue"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("< HTTP/1.1 200 OK"), std::string::npos) << result.output;

    // HTTP/1.0 has no interim replies: such a client sends its body anyway.
    const auto old = rawExchange(server.port(),
        "POST /stop HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(old.received.find("100 Continue"), std::string::npos) << old.received;
    EXPECT_EQ(parseReply(old.received).statusLine, "HTTP/1.0 200 OK");
}
