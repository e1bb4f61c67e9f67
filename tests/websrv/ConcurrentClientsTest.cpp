// Clients that hold a connection open without asking anything: each has its
// own deadline, and none of them keeps a request of another client waiting.

#include "WebTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace websrv_test;
using namespace std::chrono_literals;

namespace {

// A connected socket that sends nothing, closed with the object.
class IdleClient {
public:
    explicit IdleClient(std::uint16_t port)
        : fd(connectToServer(port))
    {
    }
    ~IdleClient()
    {
        if (fd >= 0)
            ::close(fd);
    }
    IdleClient(const IdleClient&) = delete;
    IdleClient& operator=(const IdleClient&) = delete;

    // Waits until the server closes the connection, or `limit` passes.
    bool closedByServerWithin(std::chrono::milliseconds limit) const
    {
        pollfd ready{fd, POLLIN, 0};
        char byte = 0;
        return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1 && ::recv(fd, &byte, 1, 0) <= 0;
    }

    bool connected() const { return fd >= 0; }

private:
    int fd;
};

std::chrono::milliseconds timeOf(const std::function<void()>& action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

constexpr std::chrono::seconds deadline{1};

} // namespace

TEST(ConcurrentClients, ThirtyIdleSocketsDoNotDelayARequest)
{
    StubServer server;
    std::vector<std::unique_ptr<IdleClient>> idle;
    for (int i = 0; i < 30; ++i) {
        idle.push_back(std::make_unique<IdleClient>(server.port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    HttpReply reply;
    const auto took = timeOf([&] { reply = curl(server.port(), "/apiVersion"); });
    EXPECT_EQ(reply.body, "\"1.3.0\"");
    // Served one after another, the idle sockets cost a deadline each: 30 s.
    EXPECT_LT(took, 10 * deadline);
    // Each idle socket is still cut at its own deadline.
    for (const auto& client : idle)
        EXPECT_TRUE(client->closedByServerWithin(10 * deadline));
}

TEST(ConcurrentClients, ReconnectingIdleClientsDoNotDelayRequests)
{
    StubServer server;
    std::atomic<bool> done{false};
    std::atomic<int> cut{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&] {
            while (!done) {
                IdleClient client(server.port());
                if (client.closedByServerWithin(10 * deadline))
                    ++cut;
            }
        });
    }
    std::this_thread::sleep_for(200ms); // all eight connected
    std::chrono::milliseconds total{0};
    for (int request = 0; request < 5; ++request) {
        HttpReply reply;
        total += timeOf([&] { reply = curl(server.port(), "/apiVersion"); });
        EXPECT_EQ(reply.body, "\"1.3.0\"");
    }
    done = true;
    for (auto& client : clients)
        client.join();
    // Behind the idle clients each request waited about five deadlines.
    EXPECT_LT(total, 10 * deadline);
    EXPECT_GE(cut, 8);
}

// An operation waits on the command worker, not on the event loop: other
// connections are accepted, answered by the router and cut at their
// deadlines meanwhile.
TEST(ConcurrentClients, ASlowOperationLeavesTheOtherConnectionsServed)
{
    constexpr auto operation = 6 * deadline;
    Stubs stubs;
    std::atomic<bool> entered{false};
    stubs.stop = [&entered, operation] {
        entered = true;
        std::this_thread::sleep_for(operation);
        return Error();
    };
    StubServer server(stubs);
    std::thread slow([&] { EXPECT_EQ(curl(server.port(), "/stop", "-X POST").statusLine, "HTTP/1.1 200 OK"); });
    while (!entered)
        std::this_thread::sleep_for(5ms);

    IdleClient idle(server.port());
    ASSERT_TRUE(idle.connected());
    EXPECT_TRUE(idle.closedByServerWithin(4 * deadline));
    const auto unknown = curl(server.port(), "/unknown", "--max-time 4");
    EXPECT_EQ(unknown.statusLine, "HTTP/1.1 404 Not Found");
    slow.join();
}
