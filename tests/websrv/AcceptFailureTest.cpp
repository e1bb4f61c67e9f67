// With no file descriptor left, accepting fails; the server pauses between
// attempts instead of spinning, and serves the waiting client once it can.

#include "WebTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace websrv_test;

namespace {

int highestOpenDescriptor()
{
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    return highest;
}

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

TEST(AcceptFailure, BacksOffAndRecovers)
{
    StubServer server;
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit exhausted = original;
    exhausted.rlim_cur = static_cast<rlim_t>(highestOpenDescriptor() + 1);
    // Down to the point where not one more descriptor can be opened.
    for (;;) {
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
        const int probe = ::dup(0);
        if (probe < 0)
            break;
        ::close(probe);
        --exhausted.rlim_cur;
    }

    // The handshake completes in the backlog; taking the connection fails.
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const double cpuBefore = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_LT(cpuUsed, 0.5) << "the accept loop spins";

    const std::string request = "GET /apiVersion HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string received;
    char chunk[4096];
    ssize_t count = 0;
    while ((count = ::recv(client, chunk, sizeof chunk, 0)) > 0)
        received.append(chunk, static_cast<std::size_t>(count));
    ::close(client);
    EXPECT_EQ(parseReply(received).body, "\"1.3.0\"");
}
