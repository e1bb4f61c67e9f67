// Only the loopback server's own names as Host, and only loopback or listed
// pages as Origin; native clients send no Origin and are served.

#include "WebTestSupport.h"

#include "websrv/CallerCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace websrv_test;
using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

namespace {

const std::string refusedHost = "{\r\n\"error\": {\r\n \"code\":\"403\",\r\n \"message\": \"Host not allowed\"\r\n }\r\n}\r\n";
const std::string refusedOrigin =
    "{\r\n\"error\": {\r\n \"code\":\"403\",\r\n \"message\": \"Origin not allowed\"\r\n }\r\n}\r\n";

} // namespace

TEST(CallerCheck, HostMustNameTheLoopbackServerAndItsPort)
{
    const tcp::endpoint local(make_address("127.0.0.1"), 52021);
    const std::vector<std::pair<std::string, bool>> cases{
        {"127.0.0.1:52021", true}, {"localhost:52021", true}, {"LocalHost:52021", true},
        {"127.0.0.1", false}, {"localhost", false}, {"127.0.0.1:52022", false}, {"evil.example:52021", false},
        {"127.0.0.1.evil.example:52021", false}, {"localhost.:52021", false}, {"", false}, {":52021", false},
        {"[::1]:52021", false}};
    for (const auto& [host, allowed] : cases)
        EXPECT_EQ(isAllowedHost(host, local), allowed) << host;

    const tcp::endpoint local6(make_address("::1"), 80);
    EXPECT_TRUE(isAllowedHost("[::1]:80", local6));
    EXPECT_TRUE(isAllowedHost("localhost:80", local6));
}

TEST(CallerCheck, OriginMustBeLoopbackOrListed)
{
    const std::vector<std::string> listed{"https://app.example"};
    const std::vector<std::pair<std::string, bool>> cases{
        {"http://127.0.0.1", true}, {"http://127.0.0.1:8080", true}, {"http://localhost", true},
        {"http://localhost:3000", true}, {"https://app.example", true}, {"https://127.0.0.1", false},
        {"http://evil.example", false}, {"http://127.0.0.1.evil.example", false}, {"http://localhost:x", false},
        {"http://localhost:3000/", false}, {"null", false}, {"", false}, {"https://app.example:444", false}};
    for (const auto& [origin, allowed] : cases)
        EXPECT_EQ(isAllowedOrigin(origin, listed), allowed) << origin;
}

TEST(CallerCheck, ListedOriginsComeFromTheEnvironment)
{
    ::unsetenv(allowedOriginsVariable);
    EXPECT_TRUE(allowedOriginsFromEnvironment().empty());
    ::setenv(allowedOriginsVariable, " https://a.example, ,http://b.example:8080 ,", 1);
    EXPECT_EQ(allowedOriginsFromEnvironment(), (std::vector<std::string>{"https://a.example", "http://b.example:8080"}));
    ::unsetenv(allowedOriginsVariable);
}

TEST(CallerCheck, ServerRefusesForeignHostsAndOrigins)
{
    ::setenv(allowedOriginsVariable, "https://companion.example", 1);
    Stubs stubs;
    int stops = 0;
    stubs.stop = [&stops] {
        ++stops;
        return Error();
    };
    StubServer server(stubs);
    const std::string port = std::to_string(server.port());

    struct Case {
        std::string arguments;
        std::string statusLine;
        std::string body;
    };
    const std::vector<Case> cases{
        {"-H 'Host: evil.example:" + port + "'", "HTTP/1.1 403 Forbidden", refusedHost},
        {"-H 'Host: 127.0.0.1:1'", "HTTP/1.1 403 Forbidden", refusedHost},
        {"-H 'Host: localhost:" + port + "'", "HTTP/1.1 200 OK", ""},
        {"-H 'Host:'", "HTTP/1.1 200 OK", ""}, // curl then sends none
        {"-H 'Origin: http://evil.example'", "HTTP/1.1 403 Forbidden", refusedOrigin},
        {"-H 'Origin: null'", "HTTP/1.1 403 Forbidden", refusedOrigin},
        {"-H 'Origin: http://localhost:3000'", "HTTP/1.1 200 OK", ""},
        {"-H 'Origin: https://companion.example'", "HTTP/1.1 200 OK", ""},
    };
    int served = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.arguments);
        const auto reply = curl(server.port(), "/stop", "-X POST " + entry.arguments);
        EXPECT_EQ(reply.statusLine, entry.statusLine);
        EXPECT_EQ(reply.body, entry.body);
        EXPECT_EQ(reply.header("Server"), "Kel");
        served += entry.body.empty() ? 1 : 0;
    }
    EXPECT_EQ(stops, served);

    // A preflight from a foreign page fails too, so the browser never sends the POST.
    const auto preflight = curl(server.port(), "/start",
        "-X OPTIONS -H 'Origin: http://evil.example' -H 'Access-Control-Request-Method: POST'");
    EXPECT_EQ(preflight.statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_FALSE(preflight.has("Access-Control-Allow-Origin"));
    ::unsetenv(allowedOriginsVariable);
}
