#pragma once

#include "records/Error.h"
#include "records/JsonParser.h"
#include "websrv/ActiveObject.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The loopback HTTP server through which the companion application drives
// the plug-in. One server thread binds a port, records it in the
// preferences file and serves every connection at once on its event loop;
// the operations run one at a time on the command worker, so that no client
// holds the others while it sends, reads or waits.
class WebSrv : public ActiveObject {
public:
    using PortTable = std::map<std::string, std::int32_t>;

    using ConfigCallback = std::function<Error(KelConfig&)>;
    using StreamInformationsCallback = std::function<Error(std::vector<KelStreamInformationWithPreview>&)>;
    using StartCallback = std::function<Error(KelStreamInformationWithId&)>;
    using StopCallback = std::function<Error()>;
    using StatusCallback = std::function<Error(std::vector<KelStatus>&)>;
    using PreviewsCallback = std::function<Error(KelPreviewsInformation&)>;
    using PluginInformationCallback = std::function<Error(KelPluginInformation&)>;
    using StatisticsCallback = std::function<Error(std::vector<KelPipelineStatistics>&)>;

    // Host name -> first port tried.
    static PortTable defaultPortTable();

    WebSrv();
    // Serves from another table; tests use it to stay off the real ports.
    explicit WebSrv(PortTable portTable);
    ~WebSrv() override;

    WebSrv(const WebSrv&) = delete;
    WebSrv& operator=(const WebSrv&) = delete;

    void setConfigCB(ConfigCallback callback);
    void setStreamInformationsCB(StreamInformationsCallback callback);
    void setStartCB(StartCallback callback);
    void setStopCB(StopCallback callback);
    void setStatusCB(StatusCallback callback);
    void setPreviewsCB(PreviewsCallback callback);
    void setPluginInformationCB(PluginInformationCallback callback);
    void setStatisticsCB(StatisticsCallback callback);

    // 0 when the address parses; the command worker then runs.
    int initialize(const std::string& addressText, const std::string& hostName);
    int setEndpoint(const std::string& addressText, std::uint16_t port);
    void startThread();
    // Any thread, any time.
    void stop();

    // Runs `work` on the command worker, after the operations queued before
    // it; false when the worker takes no more work (the server is ending).
    bool runOperation(std::function<void()> work);

    // The operations, called by the connections' work on the command worker.
    Error setConfig(KelConfig& config);
    Error getStreamInformations(std::vector<KelStreamInformationWithPreview>& informations);
    Error startStream(KelStreamInformationWithId& information);
    Error stopStream();
    Error getStatuses(std::vector<KelStatus>& statuses);
    Error getPreviews(KelPreviewsInformation& previews);
    Error getPluginInformation(KelPluginInformation& information);
    Error getStatistics(std::vector<KelPipelineStatistics>& statistics);
    Error getApiVersion(std::string& version);
    // The text of the local metrics exporter on `port`, or nothing.
    Error getMetrics(std::string& metrics, const std::string& port);

    std::int32_t nextCount();

    // The first port the server tries.
    std::uint16_t getBasePort() const { return basePort; }

    // Browser origins trusted besides the loopback ones.
    const std::vector<std::string>& getAllowedOrigins() const { return allowedOrigins; }

private:
    struct Listener;

    void serve();
    void serveOn(std::uint16_t port);
    void doAccept(Listener& listener);
    void acceptLater(Listener& listener);

    PortTable portTable;
    std::atomic<bool> stopRequested{false};
    std::thread serverThread;
    boost::asio::ip::address address;
    std::uint16_t basePort = 0;
    std::int32_t counter = 0;
    std::string hostName;
    std::vector<std::string> allowedOrigins;
    bool endpointSet = false;
    std::uint32_t operationsQueue = noQueue;

    ConfigCallback configCB;
    StreamInformationsCallback streamInformationsCB;
    StartCallback startCB;
    StopCallback stopCB;
    StatusCallback statusCB;
    PreviewsCallback previewsCB;
    PluginInformationCallback pluginInformationCB;
    StatisticsCallback statisticsCB;

    boost::asio::io_context ioContext{1};
};
