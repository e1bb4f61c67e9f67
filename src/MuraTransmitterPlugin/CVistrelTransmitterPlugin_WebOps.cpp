// The web operations the companion application calls: statuses, stream
// informations, previews, statistics, plug-in information, configuration,
// and their registration with the web server.
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "websrv/WebSrv.h"

#include <atomic>

namespace {

std::atomic<uint16_t> testBasePort{0};

Error notYet()
{
    Error e;
    e.set(503, "Operation not available");
    return e;
}

} // namespace

void CVistrelTransmitterPlugin::SetWebServerBasePortForTests(uint16_t port)
{
    testBasePort = port;
}

int32_t CVistrelTransmitterPlugin::initializeWebsrv()
{
    std::lock_guard lock(transmitterLock);
    if (webServer)
        return 0;
    const std::string hostName = "AvidMediaComposer";
    if (const uint16_t port = testBasePort)
        webServer = std::make_unique<WebSrv>(WebSrv::PortTable{{hostName, port}});
    else
        webServer = std::make_unique<WebSrv>();
    webServer->setConfigCB([this](KelConfig& c) { return update_config(c); });
    webServer->setStreamInformationsCB(
        [this](std::vector<KelStreamInformationWithPreview>& i) { return kel_streamInformations_cb(i); });
    webServer->setStartCB([this](KelStreamInformationWithId& i) { return Start_Stream(i); });
    webServer->setStopCB([this] { return Stop_streams(); });
    webServer->setStatusCB([this](std::vector<KelStatus>& s) { return kel_statuses_cb(s); });
    webServer->setPreviewsCB([this](KelPreviewsInformation& p) { return kel_previews_cb(p); });
    webServer->setPluginInformationCB([this](KelPluginInformation& i) { return kel_pluginInfo_cb(i); });
    webServer->setStatisticsCB([this](std::vector<KelPipelineStatistics>& s) { return kel_statistics_cb(s); });
    if (webServer->initialize("127.0.0.1", hostName) != 0)
        return 1;
    webServer->startThread();
    return 0;
}

// Placeholders until the web operations are written here.
Error CVistrelTransmitterPlugin::kel_statuses_cb(std::vector<KelStatus>&) { return notYet(); }
Error CVistrelTransmitterPlugin::kel_streamInformations_cb(std::vector<KelStreamInformationWithPreview>&)
{
    return notYet();
}
Error CVistrelTransmitterPlugin::kel_previews_cb(KelPreviewsInformation&) { return notYet(); }
Error CVistrelTransmitterPlugin::kel_statistics_cb(std::vector<KelPipelineStatistics>&) { return notYet(); }
Error CVistrelTransmitterPlugin::kel_pluginInfo_cb(KelPluginInformation&) { return notYet(); }
Error CVistrelTransmitterPlugin::update_config(KelConfig&) { return notYet(); }
