/*
 * Drives a WebSrv from outside for the tests and gathers what comes back. The StubServer
 * constructor installs the callbacks, starts the server and then polls the preferences file until
 * a port appears there, so a finished object has a port to connect to. From then on a test can go
 * through curl, whose output is parsed into an HttpReply, or through a raw socket that keeps the
 * bytes untouched. The preferences file lies under the folder that APPDATA names, and APPDATA is
 * process-wide state.
 */
#include "WebTestSupport.h"

#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace websrv_test {

using namespace std::chrono_literals;

std::uint16_t freePort()
{
    // Binding to port 0 makes the kernel pick an unused port. The acceptor closes on return, which
    // leaves the number free for the caller to bind but does not reserve it.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io,
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// A file that is missing or cannot be opened yields an empty string, not an error;
// waitForRecordedPort relies on this while the file does not exist yet.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

CommandResult runCommand(const std::string& commandLine)
{
    CommandResult result;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    // The untouched result already means failure: exit code -1 and no output.
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> chunk{};
    std::size_t count = 0;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        result.output.append(chunk.data(), count);
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit code of its own and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HttpReply::has(const std::string& name) const
{
    // Names are compared with exact case, so "content-type" does not find "Content-Type".
    for (const auto& [key, value] : headers)
        if (key == name)
            return true;
    return false;
}

std::string HttpReply::header(const std::string& name) const
{
    // With repeated headers the first in wire order wins; the others can be read from the headers
    // vector.
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

HttpReply parseReply(const std::string& raw)
{
    HttpReply reply;
    // The first blank line ends the head. Without one, the whole input is treated as head and the
    // body stays empty.
    const auto end = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, end);
    reply.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    // getline splits at the line feed only, so the carriage return is still attached.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    reply.statusLine = line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // For "Content-Length: 5" the colon is at 14 and the value starts at 16. A header with
        // nothing but spaces after the colon is kept with an empty value.
        const auto valueStart = line.find_first_not_of(' ', colon + 1);
        reply.headers.emplace_back(line.substr(0, colon),
            valueStart == std::string::npos ? std::string() : line.substr(valueStart));
    }
    return reply;
}

HttpReply curl(std::uint16_t port, const std::string& target, const std::string& arguments)
{
    // The -i option puts the status line and headers into the output for parseReply. Single quotes
    // keep characters such as & and ? in the target from the shell, while the arguments stay
    // unquoted so that several options can be passed. If curl gets no reply, the HttpReply is
    // empty.
    const std::string command = "curl -s -i --http1.1 --max-time 20 " + arguments + " 'http://127.0.0.1:"
        + std::to_string(port) + target + "'";
    return parseReply(runCommand(command).output);
}

int connectToServer(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

RawExchange rawExchange(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds limit)
{
    RawExchange exchange;
    const int fd = connectToServer(port);
    if (fd < 0)
        throw std::runtime_error("connect failed");
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the test process.
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may close before taking everything
        sent += static_cast<std::size_t>(n);
    }
    // The limit covers reading only and is one deadline for the whole reply, not renewed with each
    // chunk.
    const auto until = std::chrono::steady_clock::now() + limit;
    std::array<char, 65536> chunk{};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left <= 0ms)
            break;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        const auto n = ::recv(fd, chunk.data(), chunk.size(), 0);
        // Zero is an orderly close; an error such as a reset counts as closed by the server too.
        if (n <= 0) {
            exchange.closedByServer = true;
            break;
        }
        exchange.received.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return exchange;
}

std::uint16_t waitForRecordedPort(const std::filesystem::path& preferencesFile)
{
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        // With exceptions off, an empty or half-written file parses to a discarded value, which is
        // not an object, so the loop tries again.
        const auto document = nlohmann::json::parse(readFile(preferencesFile), nullptr, false);
        if (document.is_object() && document.contains("AvidMediaComposerPort"))
            return document["AvidMediaComposerPort"].get<std::uint16_t>();
        std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("the server recorded no port");
}

AppDataFolder::AppDataFolder()
{
    std::filesystem::create_directory(productFolder());
    ::setenv("APPDATA", root.path().c_str(), 1);
}

StubServer::StubServer(const Stubs& stubs, std::uint16_t basePort)
{
    // appData is declared before webSrv, so APPDATA already names the temporary folder here.
    webSrv = std::make_unique<WebSrv>(WebSrv::PortTable{{"AvidMediaComposer", basePort}});
    webSrv->setConfigCB(stubs.config);
    webSrv->setStreamInformationsCB(stubs.streamInformations);
    webSrv->setStartCB(stubs.start);
    webSrv->setStopCB(stubs.stop);
    webSrv->setStatusCB(stubs.statuses);
    webSrv->setPreviewsCB(stubs.previews);
    webSrv->setPluginInformationCB(stubs.pluginInformation);
    webSrv->setStatisticsCB(stubs.statistics);
    if (webSrv->initialize("127.0.0.1", "AvidMediaComposer") != 0)
        throw std::runtime_error("initialize failed");
    webSrv->startThread();
    servingPort = waitForRecordedPort(preferencesFile());
}

StubServer::~StubServer()
{
    // Members are destroyed after this body, so the server is gone before its temporary folder.
    webSrv->stop();
    webSrv.reset();
}

std::filesystem::path StubServer::preferencesFile() const
{
    return appData.avidPreferencesFile();
}

} // namespace websrv_test
