// Every target of the API through curl, against a server with stub operations.

#include "WebTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace websrv_test;

namespace {

// The order counts: HeadersComeInTheirOrder expects this list as it stands between Connection and
// Content-Length. The helpers below look headers up by name and do not depend on it.
const std::vector<std::pair<std::string, std::string>> commonHeaders{
    {"Server", "Kel"},
    {"Content-Type", "application/json"},
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Credentials", "true"},
    {"Access-Control-Allow-Methods", "OPTIONS, GET, POST"},
    {"Access-Control-Allow-Headers", "Origin, Accept, Folder-Name, Content-Type"},
};

// Builds the error document byte for byte, with its CRLF line ends and the code as a string. The
// message goes in as given, so a caller expecting quotes in it has to pass them escaped already.
std::string errorBody(int code, const std::string& message)
{
    return "{\r\n\"error\": {\r\n \"code\":\"" + std::to_string(code) + "\",\r\n \"message\": \"" + message
        + "\"\r\n }\r\n}\r\n";
}

// What the stubs saw, so that tests can check what reached the operation.
struct Seen {
    // The default values double as proof that an operation did not run: an empty roomId, an empty
    // list or zero stops after a refused request means that the stub was not reached.
    KelConfig config;
    KelStreamInformationWithId start;
    int stops = 0;
    std::vector<KelStatus> statusRequest;
    KelPreviewsInformation previewsRequest;
};

// The stubs keep a reference to `seen`, which therefore has to outlive the server using them.
// Tests look into it after curl has returned, when the operation is over.
Stubs recordingStubs(Seen& seen)
{
    Stubs stubs;
    stubs.config = [&seen](KelConfig& config) {
        seen.config = config;
        return Error();
    };
    stubs.start = [&seen](KelStreamInformationWithId& info) {
        seen.start = info;
        return Error();
    };
    stubs.stop = [&seen] {
        ++seen.stops;
        return Error();
    };
    stubs.statuses = [&seen](std::vector<KelStatus>& statuses) {
        // The list is input and output at once: it arrives with the window ids asked for and
        // leaves with the answer. It has to be copied before assign() overwrites it.
        seen.statusRequest = statuses;
        KelStatus status;
        status.roomId = "room";
        status.url = "srt://example:9000?streamid=a";
        status.audioEnabled = true;
        // Deliberately independent of the request: /status?windowId=3 is answered with window 0,
        // so the document is seen to come from the operation and not from the query.
        status.windowId = 0;
        status.outputBitrateKbps = 4800;
        status.status = "connected";
        statuses.assign(1, status);
        return Error();
    };
    stubs.streamInformations = [](std::vector<KelStreamInformationWithPreview>& infos) {
        KelStreamInformationWithPreview info;
        info.roomId = "r";
        info.windowId = 7;
        info.label = "Playback";
        // The slashes check that the writer leaves them as they are, since the expected document
        // holds them unescaped.
        info.image = "/9j/";
        infos.assign(1, info);
        return Error();
    };
    stubs.previews = [&seen](KelPreviewsInformation& previews) {
        seen.previewsRequest = previews;
        KelPreviewInformation preview;
        preview.windowId = 0;
        preview.label = "Playback";
        previews.previews.assign(1, preview);
        return Error();
    };
    stubs.pluginInformation = [](KelPluginInformation& info) {
        info.version = "1.0";
        info.id = "vistrel";
        return Error();
    };
    stubs.statistics = [](std::vector<KelPipelineStatistics>& statistics) {
        KelPipelineStatistics entry;
        // Markup in the title lets the statistics page test see whether text from an operation is
        // escaped.
        entry.title = "Stream <b>&</b>";
        statistics.assign(1, entry);
        return Error();
    };
    return stubs;
}

class RoutesTest : public ::testing::Test {
protected:
    // Must stay above `server`: members are built in order and destroyed in reverse, so the stubs'
    // reference is valid for the server's whole life. Each test gets a new fixture, hence fresh
    // values and a server of its own.
    Seen seen;
    StubServer server{recordingStubs(seen)};
};

void expectCommonHeaders(const HttpReply& reply, const std::string& contentType = "application/json")
{
    for (const auto& [name, value] : commonHeaders)
        EXPECT_EQ(reply.header(name), name == "Content-Type" ? contentType : value) << name;
}

void expectNoCrossOriginHeaders(const HttpReply& reply)
{
    // Takes the names from the common list, so a cross-origin header added there is covered here
    // too. Server and Content-Type are passed over because refused replies still carry them.
    for (const auto& [name, value] : commonHeaders) {
        if (name.rfind("Access-Control-", 0) == 0) {
            EXPECT_FALSE(reply.has(name)) << name;
        }
    }
}

} // namespace

struct GetCase {
    std::string target;
    std::string body;
};

TEST_F(RoutesTest, GetTargetsAnswerTheirDocuments)
{
    // The keys are in alphabetical order, as nlohmann::json sorts them by default. Fields that the
    // stubs leave unset still appear, as an empty string or false.
    const std::vector<GetCase> cases{
        {"/apiVersion", "\"1.3.0\""},
        {"/status?windowId=3", "[{\"audioEnabled\":true,\"outputBitrateKbps\":4800,\"roomId\":\"room\","
                               "\"status\":\"connected\",\"url\":\"srt://example:9000?streamid=a\",\"windowId\":0}]"},
        {"/streamInformations", "[{\"audioEnabled\":false,\"image\":\"/9j/\",\"label\":\"Playback\",\"roomId\":\"r\","
                                "\"url\":\"\",\"windowId\":7}]"},
        {"/previews?windowId=0", "[{\"image\":\"\",\"label\":\"Playback\",\"windowId\":0}]"},
        {"/pluginInformation", "{\"description\":\"\",\"id\":\"vistrel\",\"requirements\":\"\",\"runner\":\"\","
                               "\"version\":\"1.0\"}"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.target);
        const auto reply = curl(server.port(), entry.target);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
        expectCommonHeaders(reply);
        EXPECT_EQ(reply.header("Connection"), "close");
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(entry.body.size()));
        EXPECT_EQ(reply.body, entry.body);
    }
}

TEST_F(RoutesTest, HeadersComeInTheirOrder)
{
    const auto reply = curl(server.port(), "/apiVersion");
    std::vector<std::pair<std::string, std::string>> expected{{"Connection", "close"}};
    expected.insert(expected.end(), commonHeaders.begin(), commonHeaders.end());
    // The body is 1.3.0 inside its JSON quotes: five characters and two quotes make 7.
    expected.emplace_back("Content-Length", "7");
    // Comparing the whole list also catches a header that is missing, added or sent twice, which
    // the lookups by name would not show.
    EXPECT_EQ(reply.headers, expected);
}

TEST_F(RoutesTest, QueryReachesTheOperation)
{
    // A repeated parameter adds one entry each time, in the order of the query: 5 first, then 7.
    curl(server.port(), "/status?windowId=5&windowId=7");
    ASSERT_EQ(seen.statusRequest.size(), 2U);
    EXPECT_EQ(seen.statusRequest[0].windowId, 5);
    EXPECT_EQ(seen.statusRequest[1].windowId, 7);

    curl(server.port(), "/previews?maxHeight=100&windowId=4");
    EXPECT_EQ(seen.previewsRequest.maxHeight, 100U);
    ASSERT_EQ(seen.previewsRequest.previews.size(), 1U);
    EXPECT_EQ(seen.previewsRequest.previews[0].windowId, 4);
}

TEST_F(RoutesTest, StatisticsPageRefreshesAndEscapesMarkup)
{
    const auto reply = curl(server.port(), "/stats");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    expectCommonHeaders(reply, "text/html");
    // The page reloads itself every five seconds. The text behind this prefix is preformatted,
    // which keeps the indentation of the JSON visible.
    const std::string prefix = "<meta http-equiv=\"refresh\" content=\"5\" ><pre>";
    ASSERT_EQ(reply.body.substr(0, prefix.size()), prefix);
    ASSERT_EQ(reply.body.substr(reply.body.size() - 6), "</pre>");
    // Cuts off the page's own tags, the closing one being 6 characters long. What remains is text
    // from the statistics, where a single '<' would mean that something was not escaped.
    const std::string shown = reply.body.substr(prefix.size(), reply.body.size() - prefix.size() - 6);
    EXPECT_NE(shown.find("\"Stream &lt;b&gt;&amp;&lt;/b&gt;\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find('<'), std::string::npos);
    // The outer list holds one list per entry, so the inner bracket stands four spaces in and the
    // title eight.
    EXPECT_NE(shown.find("\n    [\n        \"Stream"), std::string::npos) << "indented by four";
}

TEST_F(RoutesTest, PostsRunTheirOperationsAndAnswerEmpty)
{
    const auto start = curl(server.port(), "/start",
        "-X POST -H 'Content-Type: application/json' "
        "-d '{\"roomId\":\"r1\",\"url\":\"rtmp://host/app\",\"windowId\":0,\"audioEnabled\":true}'");
    EXPECT_EQ(start.statusLine, "HTTP/1.1 200 OK");
    expectCommonHeaders(start);
    EXPECT_EQ(start.header("Content-Length"), "0");
    EXPECT_EQ(start.body, "");
    EXPECT_EQ(seen.start.roomId, "r1");
    EXPECT_EQ(seen.start.url, "rtmp://host/app");
    EXPECT_TRUE(seen.start.audioEnabled);

    // Without an explicit header, curl labels a -d body as form data. The operation still receives
    // the JSON fields, so this route does not depend on the content type.
    const auto config = curl(server.port(), "/avConfig",
        "-X POST -d '{\"audio\":{\"bandwidth\":\"fullband\",\"codec\":\"opus\",\"frameSize\":10},"
        "\"video\":{\"framerate\":\"30000/1001\"}}'");
    EXPECT_EQ(config.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(config.header("Content-Length"), "0");
    EXPECT_EQ(seen.config.audio.codec, "opus");
    // The framerate arrives as one text and is split at the slash: 30000/1001 leaves 1001 as the
    // denominator.
    EXPECT_EQ(seen.config.video.framerateDenom, 1001U);

    // The body is no JSON, which shows that this route runs without parsing it.
    const auto stop = curl(server.port(), "/stop", "-X POST -d 'anything at all'");
    EXPECT_EQ(stop.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(stop.header("Content-Length"), "0");
    EXPECT_EQ(seen.stops, 1);
}

TEST_F(RoutesTest, TargetsMatchAsSubstringsInTableOrder)
{
    // "status" comes before "stats"; "restart" holds "start"; "avConfig" wins over "stop".
    EXPECT_NE(curl(server.port(), "/stats?status=1").body.find("\"connected\""), std::string::npos);
    // The value in the query is enough to select the status route. Its parser then takes "status"
    // for a number and fails, whereas the value 1 in the request before went through.
    const auto statusesParser = curl(server.port(), "/stats?x=status");
    EXPECT_EQ(statusesParser.header("Content-Type"), "application/json");
    EXPECT_EQ(statusesParser.body, errorBody(400, "invalid stoul argument"));
    // Reaches the start operation although the path is longer than the route's name. The body
    // omits audioEnabled, which is then false.
    curl(server.port(), "/restart", "-X POST -d '{\"roomId\":\"x\",\"url\":\"u\",\"windowId\":3}'");
    EXPECT_EQ(seen.start.windowId, 3);
    EXPECT_FALSE(seen.start.audioEnabled);
    // Both names occur in this target, and the config parser's message tells which route took it.
    // A failure there does not fall through to the other route, so the stop count stays at zero.
    const auto both = curl(server.port(), "/avConfig/stop", "-X POST -d '{}'");
    EXPECT_EQ(both.body, errorBody(400, "Config doesn't even have audio or video fields"));
    EXPECT_EQ(seen.stops, 0);
}

TEST_F(RoutesTest, UnknownTargetsAnswer404WithoutCrossOriginHeaders)
{
    // "/statistics" looks close but contains neither "status" nor "stats", as an "i" follows
    // "stat". "/StreamInformations" fails on its capital S, because matching is case-sensitive.
    for (const std::string target : {"/statistics", "/StreamInformations", "/"}) {
        SCOPED_TRACE(target);
        const auto reply = curl(server.port(), target);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
        EXPECT_EQ(reply.header("Server"), "Kel");
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
        expectNoCrossOriginHeaders(reply);
        EXPECT_EQ(reply.body, errorBody(404, "requested operation doesn't exist"));
    }
    // A route's name has to occur in full: "config" does not contain "avConfig".
    EXPECT_EQ(curl(server.port(), "/config", "-X POST -d '{}'").statusLine, "HTTP/1.1 404 Not Found");
}

TEST_F(RoutesTest, OtherMethodsAnswer400)
{
    // The target is one that GET would answer, so the refusal can come from the method alone.
    for (const std::string method : {"PUT", "DELETE", "PATCH"}) {
        SCOPED_TRACE(method);
        const auto reply = curl(server.port(), "/status", "-X " + method);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(reply.header("Server"), "Kel");
        expectNoCrossOriginHeaders(reply);
        EXPECT_EQ(reply.body, errorBody(400, "Unknown request type"));
    }
}

TEST_F(RoutesTest, OptionsAnswersTheCrossOriginHeaders)
{
    // The second target belongs to no route, yet it gets the same answer: OPTIONS is handled
    // without looking the target up.
    for (const std::string target : {"/start", "/anything"}) {
        const auto reply = curl(server.port(), target, "-X OPTIONS");
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
        expectCommonHeaders(reply);
        EXPECT_EQ(reply.header("Content-Length"), "0");
        EXPECT_EQ(reply.body, "");
    }
}

TEST_F(RoutesTest, ParserFailuresAnswer400AndSkipTheOperation)
{
    const auto badQuery = curl(server.port(), "/status?windowId=abc");
    EXPECT_EQ(badQuery.statusLine, "HTTP/1.1 400 Bad Request");
    expectCommonHeaders(badQuery);
    EXPECT_EQ(badQuery.body, errorBody(400, "invalid stoul argument"));
    EXPECT_TRUE(seen.statusRequest.empty());

    // The library's message quotes the body; it arrives escaped, as valid JSON.
    const auto badBody = curl(server.port(), "/start", "-X POST -d '{\"x'");
    EXPECT_EQ(badBody.statusLine, "HTTP/1.1 400 Bad Request");
    // parse() throws on invalid JSON, so quotes copied from the request without escaping would
    // already fail the test here.
    const auto document = nlohmann::json::parse(badBody.body);
    EXPECT_EQ(document["error"]["code"], "400");
    KelStreamInformationWithId ignored;
    // The expected text comes from running the same parser on the same body, so the test need not
    // spell out the library's wording. Comparing after decoding shows that escaping changed
    // nothing in the message.
    EXPECT_EQ(document["error"]["message"], JsonParser::parseStreamInformationWithId("{\"x", ignored).message);
    EXPECT_EQ(seen.start.roomId, "");
}

// Texts and lists the operations would keep or work through one by one are
// bounded before anything is made of them.
TEST_F(RoutesTest, OversizedRequestsAnswer400AndSkipTheOperation)
{
    // The fixed start of the url is 10 characters long and counts towards its size: 4097 gives 10
    // + 4087. urlSize must be at least 10, or the unsigned subtraction would wrap around.
    const auto startBody = [](std::size_t roomIdSize, std::size_t urlSize) {
        return nlohmann::json{{"roomId", std::string(roomIdSize, 'r')}, {"url", "srt://h:1?" + std::string(urlSize - 10, 'u')},
            {"windowId", 0}}.dump();
    };
    // The ids alternate between 0 and 1, so 65 entries name just two windows. The limit therefore
    // has to count entries, repeated ones included.
    const auto windowIds = [](std::size_t count) {
        std::string target = "/previews?maxHeight=1";
        for (std::size_t i = 0; i < count; ++i)
            target += "&windowId=" + std::to_string(i % 2);
        return target;
    };
    struct Case {
        std::string name;
        std::string target;
        std::string body; // empty: a GET
        std::string message;
    };
    // Each case goes one over a single bound and keeps the rest small, so the message must name
    // the right field.
    const std::vector<Case> refused{
        {"url", "/start", startBody(1, 4097), "url is longer than 4096 bytes"},
        {"roomId", "/start", startBody(4097, 20), "roomId is longer than 4096 bytes"},
        {"window ids", windowIds(65), "", "more than 64 window ids"},
    };
    TempFolder dir;
    const auto post = [&](const std::string& target, const std::string& body) {
        // Passing the body through a file keeps thousands of bytes and their quotes off the
        // command line, and --data-binary sends them unchanged.
        const auto file = dir.path() / "body";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before curl opens it.
        std::ofstream(file) << body;
        return curl(server.port(), target, "-X POST --data-binary @" + file.string());
    };
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.name);
        const auto reply = entry.body.empty() ? curl(server.port(), entry.target) : post(entry.target, entry.body);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 400 Bad Request");
        expectCommonHeaders(reply);
        EXPECT_EQ(reply.body, errorBody(400, entry.message));
    }
    EXPECT_TRUE(seen.start.roomId.empty());
    EXPECT_TRUE(seen.previewsRequest.previews.empty());

    // At the bounds, the operation runs with what was asked.
    EXPECT_EQ(post("/start", startBody(4096, 4096)).statusLine, "HTTP/1.1 200 OK");
    // Checks the lengths as the operation received them: a text cut short to fit the bound would
    // also have been answered with 200.
    EXPECT_EQ(seen.start.roomId.size(), 4096U);
    EXPECT_EQ(seen.start.url.size(), 4096U);
    EXPECT_EQ(curl(server.port(), windowIds(64)).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(seen.previewsRequest.previews.size(), 64U);
}

TEST(MissingOperations, Answer503AndLeaveTheRestServed)
{
    StubServer server;
    struct Case {
        std::string target;
        std::string arguments;
        std::string operation;
        std::string contentType;
    };
    // The bodies are valid for their parsers, empty texts included. A malformed one would be
    // answered with 400 before the missing operation is noticed.
    const std::vector<Case> cases{
        {"/avConfig", "-X POST -d '{\"audio\":{\"bandwidth\":\"\",\"codec\":\"aac\",\"frameSize\":20},\"video\":{}}'",
            "Set config", "application/json"},
        {"/streamInformations", "", "Get Stream Informations", "application/json"},
        {"/start", "-X POST -d '{\"roomId\":\"\",\"url\":\"\",\"windowId\":0}'", "Start stream", "application/json"},
        {"/stop", "-X POST", "Stop stream", "application/json"},
        {"/status", "", "Get statuses", "application/json"},
        {"/previews", "", "Get Previews", "application/json"},
        {"/pluginInformation", "", "Get plugin Information", "application/json"},
        {"/stats", "", "Get statistics", "text/html"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.target);
        const auto reply = curl(server.port(), entry.target, entry.arguments);
        EXPECT_EQ(reply.statusLine, "HTTP/1.1 503 Service Unavailable");
        expectCommonHeaders(reply, entry.contentType);
        EXPECT_EQ(reply.body, errorBody(503, "Operation '" + entry.operation + "' has not been registered"));
    }
    EXPECT_EQ(curl(server.port(), "/apiVersion").body, "\"1.3.0\"");
}

TEST(FailingOperations, PassTheirErrorThroughAndThrowingOnesAnswer500)
{
    Stubs stubs;
    stubs.previews = [](KelPreviewsInformation&) {
        // The operation's code is used twice, as the HTTP status and inside the body.
        Error rc;
        rc.set(404, "Window 42 not found");
        return rc;
    };
    // The return type has to be written out: a lambda that just throws would be deduced as void
    // and would not fit the operation's type.
    stubs.statuses = [](std::vector<KelStatus>&) -> Error { throw std::runtime_error("stream map \"broken\""); };
    stubs.pluginInformation = [](KelPluginInformation& info) {
        // The operation itself succeeds. The failure comes later, when nlohmann::json refuses to
        // write the text, and it must end in a reply as well.
        info.version = "\xff\xfe"; // not UTF-8: the body cannot be written
        return Error();
    };
    StubServer server(stubs);

    const auto missing = curl(server.port(), "/previews?windowId=42");
    EXPECT_EQ(missing.statusLine, "HTTP/1.1 404 Not Found");
    expectCommonHeaders(missing);
    EXPECT_EQ(missing.body, errorBody(404, "Window 42 not found"));

    const auto thrown = curl(server.port(), "/status");
    EXPECT_EQ(thrown.statusLine, "HTTP/1.1 500 Internal Server Error");
    expectCommonHeaders(thrown);
    EXPECT_EQ(thrown.body, errorBody(500, "stream map \\\"broken\\\""));

    const auto unwritable = curl(server.port(), "/pluginInformation");
    EXPECT_EQ(unwritable.statusLine, "HTTP/1.1 500 Internal Server Error");
    // The message is the library's own, so the test asks for valid JSON and not for a particular
    // text.
    EXPECT_TRUE(nlohmann::json::accept(unwritable.body)) << unwritable.body;

    // Neither an exception nor a failed write may take the server down with it.
    EXPECT_EQ(curl(server.port(), "/apiVersion").body, "\"1.3.0\"");
}

TEST(SlowOperations, AnswerInFullPastTheReadDeadline)
{
    Stubs stubs;
    stubs.previews = [](KelPreviewsInformation& previews) {
        // Like a previews reply over several windows and a playback snapshot.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        KelPreviewInformation preview;
        preview.windowId = 0;
        preview.image = std::string(200000, 'A');
        previews.previews.assign(1, preview);
        return Error();
    };
    StubServer server(stubs);
    const auto reply = curl(server.port(), "/previews");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.body.size(), std::stoul(reply.header("Content-Length")));
    // The image consists of letters that JSON leaves unescaped, so the size is exact: 200000 plus
    // 38 for the document around it.
    EXPECT_EQ(reply.body.size(), 200000U + std::string("[{\"image\":\"\",\"label\":\"\",\"windowId\":0}]").size());
}

// The reply's own deadline: a client that asks for much and reads nothing
// is cut, and keeps no other client waiting meanwhile.
TEST(SlowOperations, AReaderThatNeverReadsDoesNotBlockTheNextClient)
{
    Stubs stubs;
    stubs.previews = [](KelPreviewsInformation& previews) {
        KelPreviewInformation preview;
        preview.windowId = 0;
        preview.image = std::string(64 << 20, 'A'); // far beyond both sockets' buffers
        previews.previews.assign(1, preview);
        return Error();
    };
    StubServer server(stubs);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket stalled(io);
    stalled.connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
    // Written by hand on a plain socket, because curl would start reading the reply. The Host line
    // names the address and port actually used.
    const std::string request = "GET /previews HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
    boost::asio::write(stalled, boost::asio::buffer(request));
    // Without the deadline the server never gets back to accepting.
    const auto reply = curl(server.port(), "/apiVersion", "--max-time 10");
    EXPECT_EQ(reply.body, "\"1.3.0\"");

    // Reading only long after the deadline, the stalled client finds its reply cut.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::size_t received = 0;
    boost::system::error_code end;
    std::vector<char> chunk(1 << 20);
    // Ends on a closed as well as on a reset connection; both set `end`. The last, failing read
    // adds zero bytes.
    while (!end)
        received += stalled.read_some(boost::asio::buffer(chunk), end);
    // The image alone has 64 << 20 bytes, before headers and JSON. Receiving fewer proves that the
    // reply was cut.
    EXPECT_LT(received, std::size_t{64 << 20});
}

// The reply's deadline runs from the last piece the client took: a client
// that reads steadily, if slowly, gets the whole reply however long it takes.
TEST(SlowOperations, ASteadyReaderGetsALongReplyWhole)
{
    // 48 MB at curl's 16 MB/s gives the three seconds. A smaller image or a higher rate could
    // finish within one deadline and test nothing.
    constexpr std::size_t imageSize = 48 << 20;
    Stubs stubs;
    stubs.previews = [](KelPreviewsInformation& previews) {
        KelPreviewInformation preview;
        preview.windowId = 0;
        preview.image = std::string(imageSize, 'A');
        previews.previews.assign(1, preview);
        return Error();
    };
    StubServer server(stubs);
    // At 16 MB/s the reply takes three seconds, three deadlines.
    const auto reply = curl(server.port(), "/previews", "--limit-rate 16M");
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    // A reply cut midway would leave the body shorter than the length announced in its header.
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
    EXPECT_EQ(reply.body.size(), imageSize + std::string("[{\"image\":\"\",\"label\":\"\",\"windowId\":0}]").size());
}

// Replies that carry text from outside as HTML are sandboxed and not sniffed,
// on success and on failure alike.
TEST(HtmlReplies, AreSandboxedAndStayHtmlWhenTheyFail)
{
    Stubs stubs;
    stubs.statistics = [](std::vector<KelPipelineStatistics>& statistics) {
        KelPipelineStatistics entry;
        entry.title = "\xff\xfe"; // not UTF-8: the page cannot be written
        statistics.assign(1, entry);
        return Error();
    };
    StubServer server(stubs);
    const auto failed = curl(server.port(), "/stats");
    EXPECT_EQ(failed.statusLine, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(failed.header("Content-Type"), "text/html");
    for (const std::string target : {"/stats", "/service/node_exporter", "/service/windows_exporter"}) {
        SCOPED_TRACE(target);
        // Reuses the failed reply for /stats, while the exporter routes answer 200 with or without
        // an exporter. The loop thus sees both outcomes.
        const auto reply = target == "/stats" ? failed : curl(server.port(), target);
        EXPECT_EQ(reply.header("Content-Type"), "text/html");
        EXPECT_EQ(reply.header("Content-Security-Policy"), "sandbox");
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    }
    // JSON replies need neither.
    EXPECT_FALSE(curl(server.port(), "/apiVersion").has("Content-Security-Policy"));
}
