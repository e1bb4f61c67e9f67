// Serves the web API with stub operations until interrupted.
//
//   websrv-stub [base-port]
//
// Without a base port it tries the real ports from 52021 on. The port it
// chose is printed and recorded in the preferences file as usual.

#include "websrv/WebSrv.h"

#include <charconv>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

void installStubs(WebSrv& server)
{
    server.setConfigCB([](KelConfig&) { return Error(); });
    server.setStreamInformationsCB([](std::vector<KelStreamInformationWithPreview>& infos) {
        KelStreamInformationWithPreview info;
        info.windowId = 0;
        info.label = "Playback";
        infos.assign(1, info);
        return Error();
    });
    server.setStartCB([](KelStreamInformationWithId&) { return Error(); });
    server.setStopCB([] { return Error(); });
    server.setStatusCB([](std::vector<KelStatus>& statuses) {
        if (statuses.empty())
            statuses.emplace_back().windowId = 0;
        for (auto& status : statuses) {
            status.outputBitrateKbps = 0;
            status.status = "not-started";
        }
        return Error();
    });
    server.setPreviewsCB([](KelPreviewsInformation& previews) {
        KelPreviewInformation preview;
        preview.windowId = 0;
        preview.label = "Playback";
        previews.previews.assign(1, preview);
        return Error();
    });
    server.setPluginInformationCB([](KelPluginInformation& info) {
        info.version = "stub";
        return Error();
    });
    server.setStatisticsCB([](std::vector<KelPipelineStatistics>& statistics) {
        statistics.emplace_back().title = "stub";
        return Error();
    });
}

std::optional<std::uint16_t> parsePort(std::string_view text)
{
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port == 0)
        return std::nullopt;
    return port;
}

} // namespace

int main(int argc, char** argv)
{
    auto portTable = WebSrv::defaultPortTable();
    if (argc > 1) {
        // atoi would turn a typo into port 0 (any free port) and a large
        // number into some other port.
        const auto port = parsePort(argv[1]);
        if (!port) {
            std::cerr << "usage: websrv-stub [base-port 1-65535]" << std::endl;
            return 2;
        }
        portTable["AvidMediaComposer"] = *port;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts, so that only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    WebSrv server(portTable);
    installStubs(server);
    if (server.initialize("127.0.0.1", "AvidMediaComposer") != 0)
        return 1;
    server.startThread();

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
