// Port choice, the preferences file, start-up failures and shutting down.

#include "WebTestSupport.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <thread>

using namespace websrv_test;
using boost::asio::ip::tcp;

namespace {

// Listens on as many of the ports as it can; the others are taken already.
class PortBlocker {
public:
    // Covers ports first to first + count - 1, so PortBlocker(base, 2) goes for base and base + 1.
    PortBlocker(std::uint16_t first, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto acceptor = std::make_unique<tcp::acceptor>(io);
            // The error_code overloads keep a port held by another program from throwing. Nothing
            // reads the code, because such a port is taken either way and the loop can go on to
            // the next one.
            boost::system::error_code error;
            acceptor->open(tcp::v4(), error);
            // Like the server, so that a port some client left in TIME-WAIT is taken too.
            acceptor->set_option(tcp::acceptor::reuse_address(true), error);
            acceptor->bind(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"),
                               static_cast<std::uint16_t>(first + i)), error);
            // Binding alone would not block the server: on Linux two sockets with reuse_address
            // can share a port until one of them listens.
            acceptor->listen(1, error);
            acceptors.push_back(std::move(acceptor));
        }
    }

private:
    // Declared before the acceptors, which are destroyed first and need their io_context until
    // then.
    boost::asio::io_context io;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
};

std::string inUseLine(int port)
{
    return "Port " + std::to_string(port) + " is already in use. Trying another port.\n";
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search resumes behind the whole match, so matches do not overlap. `part` must not be
    // empty, or it would resume at the same place for ever.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace

TEST(PortSelection, HostNamesPickTheirBasePorts)
{
    // An unknown name and an empty one both fall back to 52001, the base of AdobePremierePro.
    const std::vector<std::pair<std::string, int>> cases{{"AvidMediaComposer", 52021},
        {"AdobePremierePro", 52001}, {"AdobeAfterEffects", 52011}, {"SomethingElse", 52001}, {"", 52001}};
    for (const auto& [hostName, base] : cases) {
        WebSrv server;
        EXPECT_EQ(server.initialize("127.0.0.1", hostName), 0) << hostName;
        EXPECT_EQ(server.getBasePort(), base) << hostName;
    }
}

TEST(PortSelection, TakenPortsAreSkippedAndTheChosenOneIsRecorded)
{
    const std::uint16_t base = freePort();
    PortBlocker blocker(base, 2);
    // Capturing has to begin before the server starts, since the lines about taken ports are
    // printed while it looks for one.
    testing::internal::CaptureStdout();
    std::uint16_t chosen = 0;
    std::string preferences;
    {
        // The inner block destroys the server before the captured output is read below.
        StubServer server({}, base);
        chosen = server.port();
        EXPECT_EQ(curl(chosen, "/apiVersion").body, "\"1.3.0\"");
        preferences = readFile(server.preferencesFile());
    }
    const std::string output = testing::internal::GetCapturedStdout();
    // With base and base + 1 blocked, base + 2 is the lowest possible choice. Another program may
    // hold that one too, so the test accepts anything up to base + 9, the last of the ten ports
    // tried.
    EXPECT_GE(chosen, base + 2);
    EXPECT_LT(chosen, base + 10);
    const std::string expectedStart = inUseLine(base) + inUseLine(base + 1);
    EXPECT_EQ(output.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(output.find("JSON data has been updated or created.\nPort " + std::to_string(chosen) + " is used.\n"),
        std::string::npos)
        << output;
    EXPECT_EQ(preferences, "{\n    \"AvidMediaComposerPort\": " + std::to_string(chosen) + "\n}");
}

TEST(PortSelection, TenTakenPortsLeaveNoServer)
{
    const std::uint16_t base = freePort();
    PortBlocker blocker(base, 10);
    AppDataFolder appData;
    testing::internal::CaptureStdout();
    {
        // The table replaces the usual base port of this host name, so that the ten blocked ports
        // are exactly the ones the server tries.
        WebSrv server(WebSrv::PortTable{{"AvidMediaComposer", base}});
        // Succeeds although every port is taken already: the ports are tried after startThread.
        ASSERT_EQ(server.initialize("127.0.0.1", "AvidMediaComposer"), 0);
        server.startThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        server.stop();
    }
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(output, "is already in use. Trying another port.\n"), 10U) << output;
    // Ten line ends for ten messages leave no room for another line, such as one naming a port in
    // use by the server.
    EXPECT_EQ(countOf(output, "\n"), 10U) << output;
    EXPECT_FALSE(std::filesystem::exists(appData.avidPreferencesFile()));
}

TEST(PortSelection, EmptyHostNameServesWithoutPreferencesFile)
{
    AppDataFolder appData;
    const std::uint16_t port = freePort();
    WebSrv server;
    ASSERT_EQ(server.setEndpoint("127.0.0.1", port), 0);
    server.startThread();
    std::string body;
    // At most 200 pauses of 20 ms, about four seconds. With curl's own retries off, this loop
    // alone sets the pace.
    for (int i = 0; i < 200 && body.empty(); ++i) {
        body = curl(port, "/apiVersion", "--retry 0").body;
        if (body.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(body, "\"1.3.0\"");
    // is_empty throws for a missing folder, so the folder has to exist and hold nothing.
    EXPECT_TRUE(std::filesystem::is_empty(appData.productFolder()));
    server.stop();
}

TEST(PortSelection, AddressesMustBeNumeric)
{
    for (const std::string text : {"localhost", "not an address", "", "127.0.0.256"}) {
        WebSrv server;
        testing::internal::CaptureStderr();
        const int result = server.setEndpoint(text, 52021);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_NE(result, 0) << text;
        // rfind from position 0 matches at the very start or not at all. The code in the text must
        // equal the returned one; the library's wording after it is left open.
        EXPECT_EQ(output.rfind("Failed to parse the IP address. Error code = " + std::to_string(result) + ". Message: ", 0), 0U)
            << output;
        EXPECT_EQ(output.back(), '\n');
    }
    // A server whose address did not parse never listens.
    {
        const std::uint16_t port = freePort();
        WebSrv server;
        testing::internal::CaptureStderr();
        EXPECT_NE(server.setEndpoint("localhost", port), 0);
        testing::internal::GetCapturedStderr();
        server.startThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_THROW(rawExchange(port, ""), std::runtime_error);
    }
    for (const std::string text : {"127.0.0.1", "::1"}) {
        WebSrv server;
        EXPECT_EQ(server.setEndpoint(text, 52021), 0) << text;
    }
}

TEST(ShuttingDown, EndsTheServerThreadInEveryState)
{
    // Never started, with and without stop.
    {
        WebSrv server;
        ASSERT_EQ(server.initialize("127.0.0.1", ""), 0);
    }
    // Waiting for a client; destroyed without stop as well.
    {
        StubServer server;
    }
    {
        WebSrv server; // no host name, so no preferences file
        ASSERT_EQ(server.setEndpoint("127.0.0.1", freePort()), 0);
        server.startThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // In the middle of an operation.
    Stubs stubs;
    std::atomic<bool> entered{false};
    stubs.stop = [&entered] {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Error();
    };
    auto server = std::make_unique<StubServer>(stubs);
    // The port is copied into the thread, because `server` is reset while curl may still be
    // running.
    std::thread client([port = server->port()] { curl(port, "/stop", "-X POST"); });
    // Without this wait, stop() could come before the operation has begun, and the test would miss
    // the state it is after.
    while (!entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server->server().stop();
    // The request in progress is abandoned; its connection closes with the server.
    server.reset();
    client.join();
}

TEST(Sockets, AreNotInheritedByProgramsWeStart)
{
    std::string childDescriptors;
    Stubs stubs;
    stubs.stop = [&childDescriptors] {
        // Both the listening and the accepted socket are open right now.
        childDescriptors = runCommand("ls -l /proc/self/fd/").output;
        return Error();
    };
    StubServer server(stubs);
    curl(server.port(), "/stop", "-X POST");
    // Shows that ls listed its descriptors at all; empty output would pass the next check without
    // proving anything.
    EXPECT_NE(childDescriptors.find("->"), std::string::npos) << childDescriptors;
    EXPECT_EQ(childDescriptors.find("socket:"), std::string::npos) << childDescriptors;
}
