// Raw request bytes through the connection's parser limits, the Host and
// Origin checks, the router, every handler and body writer, with stub
// operations that answer with what they were given. Any reply is fine; a
// crash, a reply that cannot be serialised or a status outside the system's
// set is not.
#include "websrv/HttpConnection.h"
#include "websrv/WebSrv.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/http/write.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::unique_ptr<WebSrv> makeServer()
{
    auto server = std::make_unique<WebSrv>();
    server->setConfigCB([](KelConfig&) { return Error(); });
    server->setStreamInformationsCB([](std::vector<KelStreamInformationWithPreview>& infos) {
        for (auto& info : infos)
            info.label = "window " + std::to_string(info.windowId);
        return Error();
    });
    server->setStartCB([](KelStreamInformationWithId& info) {
        Error rc;
        if (info.url.empty())
            rc.set(500, "Refused to start '" + info.roomId + "'");
        return rc;
    });
    // Stop stays unregistered: the 503 path is exercised too.
    server->setStatusCB([](std::vector<KelStatus>& statuses) {
        for (auto& status : statuses)
            status.status = "inactive";
        return Error();
    });
    server->setPreviewsCB([](KelPreviewsInformation& previews) {
        for (auto& preview : previews.previews)
            preview.label = std::to_string(previews.maxWidth);
        return Error();
    });
    server->setPluginInformationCB([](KelPluginInformation& info) {
        info.version = "fuzz";
        return Error();
    });
    server->setStatisticsCB([](std::vector<KelPipelineStatistics>& statistics) {
        statistics.emplace_back().title = "<pipeline & \"title\">";
        return Error();
    });
    return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::unique_ptr<WebSrv> server = makeServer();
    static boost::asio::io_context io;

    HttpConnection::RequestParser parser;
    HttpConnection::applyReadLimits(parser);
    parser.eager(true);
    boost::system::error_code error;
    std::size_t used = 0;
    const auto* bytes = reinterpret_cast<const char*>(data);
    // Feed in two pieces, as a read that arrives in parts would.
    const std::size_t split = size / 2;
    used = parser.put(boost::asio::buffer(bytes, split), error);
    if (error == boost::beast::http::error::need_more || !error) {
        error = {};
        used += parser.put(boost::asio::buffer(bytes + used, size - used), error);
    }
    if (error || !parser.is_done())
        return 0;

    auto connection = std::make_shared<HttpConnection>(*server, boost::asio::ip::tcp::socket(io));
    connection->getRequest() = parser.release();
    connection->route();

    const auto& response = connection->getResponse();
    switch (response.result_int()) {
    case 200: case 400: case 403: case 404: case 500: case 503: break;
    default: std::abort();
    }
    std::ostringstream wire;
    wire << response;
    return 0;
}
