/*
 * Runs an HTTP server on a thread of its own, with a separate command worker for the operations.
 * setEndpoint parses the address and starts the worker; startThread then starts the server thread,
 * which tries ports in turn and, on the first that listens, loops over accept waits and hands each
 * socket to an HttpConnection. Work given to runOperation is queued for the worker, and the
 * operation methods forward to the registered callbacks. stop sets a flag and stops the I/O
 * context; the destructor joins the server thread before it ends the worker.
 */
#include "websrv/WebSrv.h"

#include "kel/platform/Sockets.h"
#include "websrv/CallerCheck.h"
#include "websrv/ErrorOf.h"
#include "websrv/HttpConnection.h"
#include "websrv/MetricsProxy.h"

#include <boost/asio/steady_timer.hpp>

#include <iostream>
#include <memory>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Ten attempts match the spacing of the default table: base 52001 covers 52001 to 52010, and the
// next host starts at 52011, so the hosts' ranges do not overlap.
constexpr int portAttempts = 10;
constexpr std::uint16_t fallbackBasePort = 52001;
constexpr std::chrono::milliseconds acceptRetryPause{100};

// The records go by reference, so a callback can fill them in for the caller.
template <class Callback, class... Records>
Error invoke(const Callback& callback, const char* operation, Records&... records)
{
    // An operation with no callback answers 503 and leaves the records untouched.
    if (!callback)
        return errorOf(503, std::string("Operation '") + operation + "' has not been registered");
    return callback(records...);
}

// Work for the command worker: a connection's operation and what follows it.
struct Operation : ActiveMessage {
    explicit Operation(std::function<void()> work)
        : work(std::move(work))
    {
    }
    std::function<void()> work;
};

} // namespace

// The listening side of one port attempt; its pending waits end with it.
struct WebSrv::Listener {
    explicit Listener(asio::io_context& io)
        : acceptor(io)
        , socket(io)
        , retry(io)
    {
    }
    tcp::acceptor acceptor;
    tcp::socket socket; // each accept fills it in turn
    asio::steady_timer retry;
};

WebSrv::PortTable WebSrv::defaultPortTable()
{
    return {{"AdobePremierePro", 52001}, {"AdobeAfterEffects", 52011}, {"AvidMediaComposer", 52021}};
}

WebSrv::WebSrv()
    : WebSrv(defaultPortTable())
{
}

WebSrv::WebSrv(PortTable portTable)
    : portTable(std::move(portTable))
{
    // The cast holds because runOperation, which posts to this queue, wraps its work in an
    // Operation; a message of another type here would be undefined behaviour.
    operationsQueue = addQueue(
        [](std::unique_ptr<ActiveMessage> message) { static_cast<Operation&>(*message).work(); }, 0);
}

WebSrv::~WebSrv()
{
    // Joining a thread that was never told to stop would wait for ever.
    stop();
    // Not joinable when startThread was never called or had no valid endpoint.
    if (serverThread.joinable())
        serverThread.join();
    // The worker hands finished operations to the I/O context: it ends first.
    ActiveObject::stop();
}

bool WebSrv::runOperation(std::function<void()> work)
{
    // Any code but 200 means the work was not queued and will not run.
    return post(operationsQueue, std::make_unique<Operation>(std::move(work))).code == 200;
}

// The setters take no lock and the operations read these callbacks on the worker, so register them
// before the server thread starts.
void WebSrv::setConfigCB(ConfigCallback callback) { configCB = std::move(callback); }
void WebSrv::setStreamInformationsCB(StreamInformationsCallback callback) { streamInformationsCB = std::move(callback); }
void WebSrv::setStartCB(StartCallback callback) { startCB = std::move(callback); }
void WebSrv::setStopCB(StopCallback callback) { stopCB = std::move(callback); }
void WebSrv::setStatusCB(StatusCallback callback) { statusCB = std::move(callback); }
void WebSrv::setPreviewsCB(PreviewsCallback callback) { previewsCB = std::move(callback); }
void WebSrv::setPluginInformationCB(PluginInformationCallback callback) { pluginInformationCB = std::move(callback); }
void WebSrv::setStatisticsCB(StatisticsCallback callback) { statisticsCB = std::move(callback); }

int WebSrv::initialize(const std::string& addressText, const std::string& name)
{
    hostName = name;
    const auto entry = portTable.find(hostName);
    // A host name missing from the table is not an error: it starts at the fallback port.
    const auto base = entry != portTable.end() ? static_cast<std::uint16_t>(entry->second) : fallbackBasePort;
    return setEndpoint(addressText, base);
}

int WebSrv::setEndpoint(const std::string& addressText, std::uint16_t port)
{
    try {
        error_code error;
        address = asio::ip::make_address(addressText, error);
        basePort = port;
        // This make_address overload reports a bad address through the error code instead of
        // throwing, so it has to be checked here; returning now leaves the worker unstarted.
        if (error) {
            std::cerr << "Failed to parse the IP address. Error code = " << error.value()
                      << ". Message: " << error.message() << std::endl;
            return error.value();
        }
    } catch (...) {
        std::cerr << "Invalid IP address: " << addressText << std::endl;
        return -1;
    }
    allowedOrigins = allowedOriginsFromEnvironment();
    // Set only after a successful parse, since startThread relies on it. The worker starts here,
    // before the server thread can bring it operations.
    endpointSet = true;
    ActiveObject::start();
    return 0;
}

void WebSrv::startThread()
{
    // Without a parsed address the server would listen on every interface.
    if (endpointSet && !serverThread.joinable())
        serverThread = std::thread([this] { serve(); });
}

void WebSrv::stop()
{
    // The flag first: a stop between the loop's check and its next run
    // still ends the loop, since the stopped context returns at once.
    stopRequested = true;
    ioContext.stop();
}

void WebSrv::serve()
{
    // Any exception from an attempt, not just a port in use, moves on to the next port; a normal
    // return means a stop was requested. After the tenth failure the thread ends with nothing
    // listening.
    for (int attempt = 0; attempt < portAttempts; ++attempt) {
        const auto port = static_cast<std::uint16_t>(basePort + attempt);
        try {
            serveOn(port);
            return;
        } catch (const boost::system::system_error& failure) {
            if (failure.code() == asio::error::address_in_use)
                std::cout << "Port " << port << " is already in use. Trying another port." << std::endl;
            else
                std::cerr << "Error: " << failure.what() << std::endl;
        } catch (const std::exception& failure) {
            std::cerr << "Error: " << failure.what() << std::endl;
        }
    }
}

void WebSrv::serveOn(std::uint16_t port)
{
    const tcp::endpoint endpoint(address, port);
    Listener listener(ioContext);
    tcp::acceptor& acceptor = listener.acceptor;
    std::error_code openError;
    const auto handle = kel::platform::openStreamSocket(endpoint.protocol().family(), openError);
    if (handle == kel::platform::invalidSocket)
        throw boost::system::system_error(openError.value(), boost::system::system_category(), "socket");
    error_code assignError;
    acceptor.assign(endpoint.protocol(), static_cast<tcp::acceptor::native_handle_type>(handle), assignError);
    // Until assign succeeds the acceptor does not own the handle, so it is closed by hand;
    // afterwards the acceptor closes it.
    if (assignError) {
        kel::platform::closeStreamSocket(handle);
        throw boost::system::system_error(assignError, "assign");
    }
    // The option has to be set before bind to affect it.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    // A client may vanish between the readiness wait and the accept; a blocking accept would then
    // hold up the whole event loop.
    acceptor.non_blocking(true);

    // Saved only once the socket listens, so a port whose bind or listen failed is not recorded.
    if (!hostName.empty())
        JsonParser::savePort(hostName, port);
    std::cout << "Port " << port << " is used." << std::endl;

    // Each accept arms the next one, so the context runs out of work only
    // when it is stopped.
    while (!stopRequested) {
        doAccept(listener);
        ioContext.run();
        ioContext.restart();
    }
}

void WebSrv::doAccept(Listener& listener)
{
    // This waits for readiness only; the platform helper then does the accept itself. The listener
    // is captured by reference, so the handler must check for an abort before it uses it.
    listener.acceptor.async_wait(tcp::acceptor::wait_read, [this, &listener](error_code error) {
        // Aborted: the listener is gone with its attempt; touch nothing.
        if (error == asio::error::operation_aborted)
            return;
        if (error)
            return acceptLater(listener);
        std::error_code acceptError;
        const auto handle = kel::platform::acceptStreamSocket(listener.acceptor.native_handle(), acceptError);
        if (handle == kel::platform::invalidSocket) {
            if (acceptError == std::errc::operation_would_block)
                return doAccept(listener); // the client went away before we took it
            return acceptLater(listener);
        }
        // An accepted socket has the address family of the listening one, which comes from the
        // configured address.
        const auto protocol = address.is_v4() ? tcp::v4() : tcp::v6();
        listener.socket.assign(protocol, static_cast<tcp::socket::native_handle_type>(handle), error);
        if (error) {
            kel::platform::closeStreamSocket(handle);
            return acceptLater(listener);
        }
        // The move leaves the listener's socket empty for the next accept. No pointer to the
        // connection is kept here, so it must hold itself alive once started.
        std::make_shared<HttpConnection>(*this, std::move(listener.socket))->start();
        doAccept(listener);
    });
}

// A failing accept (no descriptors left, say) is retried after a pause
// rather than at once.
void WebSrv::acceptLater(Listener& listener)
{
    listener.retry.expires_after(acceptRetryPause);
    listener.retry.async_wait([this, &listener](error_code error) {
        // The timer is cancelled when its listener is destroyed, so an aborted wait must not touch
        // the listener.
        if (error != asio::error::operation_aborted)
            doAccept(listener);
    });
}

Error WebSrv::setConfig(KelConfig& config) { return invoke(configCB, "Set config", config); }
Error WebSrv::getStreamInformations(std::vector<KelStreamInformationWithPreview>& informations)
{
    return invoke(streamInformationsCB, "Get Stream Informations", informations);
}
Error WebSrv::startStream(KelStreamInformationWithId& information) { return invoke(startCB, "Start stream", information); }
Error WebSrv::stopStream() { return invoke(stopCB, "Stop stream"); }
Error WebSrv::getStatuses(std::vector<KelStatus>& statuses) { return invoke(statusCB, "Get statuses", statuses); }
Error WebSrv::getPreviews(KelPreviewsInformation& previews) { return invoke(previewsCB, "Get Previews", previews); }
Error WebSrv::getPluginInformation(KelPluginInformation& information)
{
    return invoke(pluginInformationCB, "Get plugin Information", information);
}
Error WebSrv::getStatistics(std::vector<KelPipelineStatistics>& statistics)
{
    return invoke(statisticsCB, "Get statistics", statistics);
}

Error WebSrv::getApiVersion(std::string& version)
{
    constexpr int major = 1;
    constexpr int minor = 3;
    constexpr int patch = 0;
    // Gives "1.3.0".
    version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    return Error();
}

Error WebSrv::getMetrics(std::string& metrics, const std::string& port)
{
    // Blocks the worker for up to the fetch's time limit. A failed fetch shows as empty text, not
    // as an error.
    metrics = fetchExporterMetrics(port);
    return Error();
}

std::int32_t WebSrv::nextCount()
{
    // The first call returns 1. The counter has no lock and is not atomic, so calls must not
    // overlap.
    return ++counter;
}
