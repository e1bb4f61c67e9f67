#include "websrv/HttpConnection.h"

#include "websrv/CallerCheck.h"
#include "websrv/ErrorOf.h"
#include "websrv/WebSrv.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/ostream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// This Boost's string view is its own type.
std::string_view viewOf(beast::string_view text)
{
    return {text.data(), text.size()};
}

// The page shows record texts; markup in them must stay text.
std::string escapeHtml(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The message as a JSON string, quotes included. Parser messages quote the
// request; invalid UTF-8 in them is replaced rather than refused.
std::string quotedMessage(const std::string& message)
{
    return nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

const std::array<HttpConnection::Route, 8> HttpConnection::getRoutes{{
    {"streamInformations", &HttpConnection::handleStreamInformations},
    {"status", &HttpConnection::handleStatuses},
    {"previews", &HttpConnection::handlePreviews},
    {"pluginInformation", &HttpConnection::handlePluginInformation},
    {"apiVersion", &HttpConnection::handleApiVersion},
    {"stats", &HttpConnection::handleStatistics},
    {"service/node_exporter", &HttpConnection::handleNodeExporter},
    {"service/windows_exporter", &HttpConnection::handleWindowsExporter},
}};

const std::array<HttpConnection::Route, 3> HttpConnection::postRoutes{{
    {"avConfig", &HttpConnection::handleSetConfig},
    {"start", &HttpConnection::handleStart},
    {"stop", &HttpConnection::handleStop},
}};

HttpConnection::HttpConnection(WebSrv& server, asio::ip::tcp::socket socket)
    : server(server)
    , socket(std::move(socket))
    , deadline(this->socket.get_executor(), deadlineDuration)
{
    error_code ignored;
    localEndpoint = this->socket.local_endpoint(ignored);
    response.version(11);
    response.result(http::status::ok);
}

void HttpConnection::applyReadLimits(RequestParser& requestParser)
{
    requestParser.header_limit(headerLimit);
    requestParser.body_limit(bodyLimit);
}

void HttpConnection::start()
{
    readRequest();
    checkDeadline();
}

void HttpConnection::readRequest()
{
    applyReadLimits(parser.emplace());
    // The parser does not count the request line against its header limit,
    // so the header is read first and measured whole.
    http::async_read_header(socket, buffer, *parser,
        [self = shared_from_this()](error_code error, std::size_t headerSize) {
            if (error || headerSize > headerLimit)
                return self->closeNow();
            // HTTP/1.0 knows no interim replies.
            const auto& header = self->parser->get();
            if (header.version() >= 11 && beast::iequals(header[http::field::expect], "100-continue"))
                return self->sendContinue();
            self->readBody();
        });
}

// The client holds its body back until it hears from us.
void HttpConnection::sendContinue()
{
    static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket, asio::buffer(interim.data(), interim.size()),
        [self = shared_from_this()](error_code error, std::size_t) {
            if (error)
                return self->closeNow();
            self->readBody();
        });
}

void HttpConnection::readBody()
{
    http::async_read(socket, buffer, *parser, [self = shared_from_this()](error_code error, std::size_t) {
        if (error)
            return self->closeNow();
        self->request = self->parser->release();
        self->processRequest();
    });
}

// A peer that left or does not speak HTTP gets no answer, and its socket
// is given back at once rather than at the deadline.
void HttpConnection::closeNow()
{
    deadline.cancel();
    error_code ignored;
    socket.close(ignored);
}

void HttpConnection::checkDeadline()
{
    deadline.async_wait([self = shared_from_this()](error_code error) {
        if (error == asio::error::operation_aborted)
            return;
        // A wait that fired just as the reply's fresh deadline was set is stale.
        if (self->deadline.expiry() > asio::steady_timer::clock_type::now())
            return;
        error_code ignored;
        self->socket.close(ignored);
    });
}

// (Re)starts the deadline, one period from now.
void HttpConnection::restartDeadline()
{
    deadline.expires_after(deadlineDuration);
    checkDeadline();
}

// The router's choice on the event loop; the handler, with its operation and
// body writer, on the command worker, one operation at a time; the reply
// back on the event loop.
void HttpConnection::processRequest()
{
    // No deadline while the operation runs (a wait that fired meanwhile is
    // stale); the reply gets its own.
    deadline.expires_at(asio::steady_timer::time_point::max());
    Handler handler = nullptr;
    answerFailures([&] { handler = pick(); });
    if (handler == nullptr)
        return writeResponse();
    server.runOperation([self = shared_from_this(), handler] {
        self->answerFailures([&] { (self.get()->*handler)(); });
        asio::post(self->socket.get_executor(), [self] { self->writeResponse(); });
    });
}

template <class Step>
void HttpConnection::answerFailures(Step&& step)
{
    try {
        step();
    } catch (const std::exception& failure) {
        answerFailure(failure.what());
    } catch (...) {
        answerFailure("Unknown error");
    }
}

void HttpConnection::writeResponse()
{
    response.content_length(response.body().size());
    serializer.emplace(response);
    writeSome();
}

// Each piece the client takes restarts the deadline: a client that reads
// gets the whole reply however long it is, one that stops is cut.
void HttpConnection::writeSome()
{
    restartDeadline();
    http::async_write_some(socket, *serializer, [self = shared_from_this()](error_code error, std::size_t) {
        if (!error && !self->serializer->is_done())
            return self->writeSome();
        error_code ignored;
        self->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
        self->deadline.cancel();
    });
}

void HttpConnection::route()
{
    if (const Handler handler = pick())
        (this->*handler)();
}

// The handler of the request's route; none when the router answered itself.
HttpConnection::Handler HttpConnection::pick()
{
    startResponse();
    // A second Host could name another server than the one checked.
    if (request.count(http::field::host) > 1) {
        refuse(errorOf(400, "More than one Host header"));
        return nullptr;
    }
    if (!callerAllowed())
        return nullptr;
    switch (request.method()) {
    case http::verb::get: return dispatch(getRoutes);
    case http::verb::post: return dispatch(postRoutes);
    case http::verb::options: return &HttpConnection::handleOptions;
    default: refuse(errorOf(400, "Unknown request type")); return nullptr;
    }
}

template <std::size_t Count>
HttpConnection::Handler HttpConnection::dispatch(const std::array<Route, Count>& routes)
{
    const std::string_view target = viewOf(request.target());
    for (const auto& entry : routes)
        if (target.find(entry.key) != std::string_view::npos)
            return entry.handler;
    refuse(errorOf(404, "requested operation doesn't exist"));
    return nullptr;
}

bool HttpConnection::callerAllowed()
{
    const auto host = request.find(http::field::host);
    if (host != request.end() && !isAllowedHost(viewOf(host->value()), localEndpoint)) {
        refuse(errorOf(403, "Host not allowed"));
        return false;
    }
    const auto origin = request.find(http::field::origin);
    const bool hasOrigin = origin != request.end();
    if (hasOrigin && !isAllowedOrigin(viewOf(origin->value()), server.getAllowedOrigins())) {
        refuse(errorOf(403, "Origin not allowed"));
        return false;
    }
    // A browser sends no Origin on a page's images and other simple GETs, but
    // names where they come from; native clients send neither.
    const beast::string_view site = request["Sec-Fetch-Site"];
    if (!hasOrigin && (beast::iequals(site, "cross-site") || beast::iequals(site, "same-site"))) {
        refuse(errorOf(403, "Origin not allowed"));
        return false;
    }
    return true;
}

// The router's own replies carry no cross-origin headers.
void HttpConnection::refuse(Error rc)
{
    setStatusHeaders(rc);
    writeErrorBody(rc);
}

void HttpConnection::answerFailure(const std::string& what)
{
    response = Response();
    startResponse();
    setCommonHeaders(errorOf(500, what));
    if (answersHtml)
        setHtmlHeaders();
}

// These routes answer HTML, whatever the code, with text from outside in it
// (record texts, an exporter's reply): nothing in it may run as our origin.
void HttpConnection::setHtmlHeaders()
{
    answersHtml = true;
    response.set(http::field::content_type, "text/html");
    response.set("Content-Security-Policy", "sandbox");
    response.set("X-Content-Type-Options", "nosniff");
}

// The reply speaks the request's HTTP version and closes the connection.
void HttpConnection::startResponse()
{
    response.version(request.version());
    response.keep_alive(false);
}

void HttpConnection::setStatusHeaders(const Error& rc)
{
    response.result(static_cast<unsigned>(rc.code));
    response.set(http::field::server, "Kel");
    response.set(http::field::content_type, "application/json");
}

std::string HttpConnection::targetText() const
{
    return std::string(viewOf(request.target()));
}

std::string HttpConnection::bodyText() const
{
    return beast::buffers_to_string(request.body().data());
}

void HttpConnection::appendBody(std::string_view text)
{
    beast::ostream(response.body()) << text;
}

void HttpConnection::setCommonHeaders(Error rc)
{
    setStatusHeaders(rc);
    response.set(http::field::access_control_allow_origin, "*");
    response.set(http::field::access_control_allow_credentials, "true");
    response.set(http::field::access_control_allow_methods, "OPTIONS, GET, POST");
    response.set(http::field::access_control_allow_headers, "Origin, Accept, Folder-Name, Content-Type");
    if (rc.code != 200)
        writeErrorBody(rc);
}

void HttpConnection::writeErrorBody(const Error& rc)
{
    appendBody("{\r\n\"error\": {\r\n \"code\":\"" + std::to_string(rc.code) + "\",\r\n \"message\": "
        + quotedMessage(rc.message) + "\r\n }\r\n}\r\n");
}

// A parsed route answers the parser's failure, or else the operation's result.
template <class Record>
void HttpConnection::answerParsed(const std::string& stringedJson,
    Error (*parse)(const std::string&, Record&), Error (WebSrv::*operate)(Record&),
    void (HttpConnection::*writeBody)(const Record&))
{
    Record record;
    Error rc = parse(stringedJson, record);
    if (rc.code == 200)
        rc = (server.*operate)(record);
    setCommonHeaders(rc);
    if (rc.code == 200 && writeBody != nullptr)
        (this->*writeBody)(record);
}

void HttpConnection::handleStreamInformations()
{
    answerParsed(targetText(), &JsonParser::parseStreamInformationsRequest, &WebSrv::getStreamInformations,
        &HttpConnection::writeStreamInformationsBody);
}

void HttpConnection::handleStatuses()
{
    answerParsed(targetText(), &JsonParser::parseStatusesRequest, &WebSrv::getStatuses,
        &HttpConnection::writeStatusesBody);
}

void HttpConnection::handlePreviews()
{
    answerParsed(targetText(), &JsonParser::parsePreviewsRequest, &WebSrv::getPreviews,
        &HttpConnection::writePreviewsBody);
}

void HttpConnection::handlePluginInformation()
{
    KelPluginInformation information;
    const Error rc = server.getPluginInformation(information);
    setCommonHeaders(rc);
    if (rc.code == 200)
        writePluginInformationBody(information);
}

void HttpConnection::handleApiVersion()
{
    std::string version;
    const Error rc = server.getApiVersion(version);
    setCommonHeaders(rc);
    if (rc.code == 200)
        writeApiVersionBody(version);
}

void HttpConnection::handleStatistics()
{
    answersHtml = true;
    std::vector<KelPipelineStatistics> statistics;
    const Error rc = server.getStatistics(statistics);
    setCommonHeaders(rc);
    setHtmlHeaders();
    if (rc.code == 200)
        writeStatisticsPage(statistics);
}

void HttpConnection::handleNodeExporter()
{
    handleExporter("9101");
}

void HttpConnection::handleWindowsExporter()
{
    handleExporter("9182");
}

void HttpConnection::handleExporter(const std::string& port)
{
    answersHtml = true;
    std::string metrics;
    const Error rc = server.getMetrics(metrics, port);
    setCommonHeaders(rc);
    setHtmlHeaders();
    if (rc.code == 200)
        appendBody(metrics);
}

void HttpConnection::handleSetConfig()
{
    answerParsed<KelConfig>(bodyText(), &JsonParser::parseConfig, &WebSrv::setConfig, nullptr);
}

void HttpConnection::handleStart()
{
    answerParsed<KelStreamInformationWithId>(bodyText(), &JsonParser::parseStreamInformationWithId,
        &WebSrv::startStream, nullptr);
}

void HttpConnection::handleStop()
{
    setCommonHeaders(server.stopStream());
}

void HttpConnection::handleOptions()
{
    setCommonHeaders(Error());
}

void HttpConnection::writeStreamInformationsBody(const std::vector<KelStreamInformationWithPreview>& informations)
{
    appendBody(JsonParser::toJsonText(informations));
}

void HttpConnection::writeStatusesBody(const std::vector<KelStatus>& statuses)
{
    appendBody(JsonParser::toJsonText(statuses));
}

void HttpConnection::writePreviewsBody(const KelPreviewsInformation& previews)
{
    appendBody(JsonParser::toJsonText(previews));
}

void HttpConnection::writePluginInformationBody(const KelPluginInformation& information)
{
    appendBody(JsonParser::toJsonText(information));
}

void HttpConnection::writeApiVersionBody(const std::string& version)
{
    appendBody(JsonParser::toJsonText(version));
}

void HttpConnection::writeStatisticsPage(const std::vector<KelPipelineStatistics>& statistics)
{
    const auto document = nlohmann::json::parse(JsonParser::toJsonText(statistics));
    const std::string indented = document.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
    appendBody("<meta http-equiv=\"refresh\" content=\"5\" ><pre>" + escapeHtml(indented) + "</pre>");
}
