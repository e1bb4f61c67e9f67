#pragma once

#include "records/Error.h"
#include "records/JsonParser.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/dynamic_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class WebSrv;

// One accepted connection: reads one request, routes it to its handler,
// writes the reply and closes. Its pending operations own it. It runs on the
// server's event loop, except its handler, which runs on the command worker
// while the loop leaves the connection alone.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    using Request = boost::beast::http::request<boost::beast::http::dynamic_body>;
    using Response = boost::beast::http::response<boost::beast::http::dynamic_body>;
    using RequestParser = boost::beast::http::request_parser<boost::beast::http::dynamic_body>;

    static constexpr std::size_t headerLimit = 8192;
    static constexpr std::size_t bodyLimit = 1048576;
    static constexpr std::size_t bufferLimit = 8192;
    // Bounds reading the request, and each pause of the client while it
    // takes the reply; the operation in between takes the time it needs.
    static constexpr std::chrono::seconds deadlineDuration{1};

    HttpConnection(WebSrv& server, boost::asio::ip::tcp::socket socket);

    // Reads the request under the deadline, answers it and closes.
    void start();

    // The request as read, and the reply routing made of it, at once.
    void route();
    Request& getRequest() { return request; }
    const Response& getResponse() const { return response; }
    static void applyReadLimits(RequestParser& parser);

private:
    using Handler = void (HttpConnection::*)();
    struct Route {
        std::string_view key;
        Handler handler;
    };
    static const std::array<Route, 8> getRoutes;
    static const std::array<Route, 3> postRoutes;

    void readRequest();
    void sendContinue();
    void readBody();
    void closeNow();
    void checkDeadline();
    void restartDeadline();
    void processRequest();
    void writeResponse();
    void writeSome();

    Handler pick();
    template <std::size_t Count>
    Handler dispatch(const std::array<Route, Count>& routes);
    template <class Step>
    void answerFailures(Step&& step);
    bool callerAllowed();
    void refuse(Error rc);
    void startResponse();
    void setStatusHeaders(const Error& rc);
    void answerFailure(const std::string& what);
    void setHtmlHeaders();
    std::string targetText() const;
    std::string bodyText() const;
    void appendBody(std::string_view text);

    void handleStreamInformations();
    void handleStatuses();
    void handlePreviews();
    void handlePluginInformation();
    void handleApiVersion();
    void handleStatistics();
    void handleNodeExporter();
    void handleWindowsExporter();
    void handleSetConfig();
    void handleStart();
    void handleStop();
    void handleOptions();
    void handleExporter(const std::string& port);
    template <class Record>
    void answerParsed(const std::string& stringedJson, Error (*parse)(const std::string&, Record&),
        Error (WebSrv::*operate)(Record&), void (HttpConnection::*writeBody)(const Record&));

    void setCommonHeaders(Error rc);
    void writeErrorBody(const Error& rc);
    void writeStreamInformationsBody(const std::vector<KelStreamInformationWithPreview>& informations);
    void writeStatusesBody(const std::vector<KelStatus>& statuses);
    void writePreviewsBody(const KelPreviewsInformation& previews);
    void writePluginInformationBody(const KelPluginInformation& information);
    void writeApiVersionBody(const std::string& version);
    void writeStatisticsPage(const std::vector<KelPipelineStatistics>& statistics);

    WebSrv& server;
    boost::asio::ip::tcp::socket socket;
    boost::asio::ip::tcp::endpoint localEndpoint;
    boost::beast::flat_buffer buffer{bufferLimit};
    std::optional<RequestParser> parser;
    Request request;
    Response response;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::dynamic_body>> serializer;
    boost::asio::steady_timer deadline;
    bool answersHtml = false; // the route answers text/html, errors included
};
