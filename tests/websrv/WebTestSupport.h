#pragma once

// Helpers for driving a real WebSrv from outside: temporary folders, free
// ports, raw sockets, curl and a server with stub operations.

#include "ScratchDir.h"
#include "websrv/WebSrv.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace websrv_test {

using TempFolder = kel::test::ScratchDir;

// A port nobody listens on at the moment of asking.
std::uint16_t freePort();

std::string readFile(const std::filesystem::path& path);

struct CommandResult {
    int exitCode = -1;
    std::string output;
};
// Runs a shell command line and collects its standard output.
CommandResult runCommand(const std::string& commandLine);

// An HTTP reply as it came over the wire.
struct HttpReply {
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers; // in wire order
    std::string body;

    bool has(const std::string& name) const;
    std::string header(const std::string& name) const; // empty when absent
};
HttpReply parseReply(const std::string& raw);

// curl's view of one exchange (`arguments` go before the URL).
HttpReply curl(std::uint16_t port, const std::string& target, const std::string& arguments = "");

// A socket connected to the server on loopback (close-on-exec), or -1.
int connectToServer(std::uint16_t port);

struct RawExchange {
    std::string received;
    bool closedByServer = false; // false: our own time limit ran out first
};
// Connects, sends `bytes` (optionally in pieces with pauses), and reads
// until the server closes or `limit` passes.
RawExchange rawExchange(std::uint16_t port, const std::string& bytes,
    std::chrono::milliseconds limit = std::chrono::seconds(10));

// The operations a test installs; empty ones stay unregistered.
struct Stubs {
    WebSrv::ConfigCallback config;
    WebSrv::StreamInformationsCallback streamInformations;
    WebSrv::StartCallback start;
    WebSrv::StopCallback stop;
    WebSrv::StatusCallback statuses;
    WebSrv::PreviewsCallback previews;
    WebSrv::PluginInformationCallback pluginInformation;
    WebSrv::StatisticsCallback statistics;
};

// A temporary application-data folder with the product's folder inside,
// named by $APPDATA from construction on.
class AppDataFolder {
public:
    AppDataFolder();
    std::filesystem::path productFolder() const { return root.path() / "com.vistrel.plus"; }
    std::filesystem::path avidPreferencesFile() const { return productFolder() / "AvidPreferences.json"; }

private:
    TempFolder root;
};

// A server for "AvidMediaComposer" whose port range starts at a free port,
// with $APPDATA pointing at a temporary folder of its own.
class StubServer {
public:
    explicit StubServer(const Stubs& stubs = {}, std::uint16_t basePort = freePort());
    ~StubServer();

    // The port from the preferences file, once the server has written it.
    std::uint16_t port() const { return servingPort; }
    std::filesystem::path preferencesFile() const;
    WebSrv& server() { return *webSrv; }

private:
    AppDataFolder appData;
    std::unique_ptr<WebSrv> webSrv;
    std::uint16_t servingPort = 0;
};

// The port recorded in the preferences file, waiting until it is there.
std::uint16_t waitForRecordedPort(const std::filesystem::path& preferencesFile);

} // namespace websrv_test
