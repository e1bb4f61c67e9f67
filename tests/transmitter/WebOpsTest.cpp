// The card's reading and configuring web operations through the real web
// API with curl: statuses, stream informations, previews with real JPEGs,
// statistics, plug-in information, the configuration update and its way
// into the next stream, and the registration of the operations.
#include "CardWebApi.h"
#include "PlaybackFeed.h"

#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>

using kel::test::waitUntil;
using nlohmann::json;

namespace {

// Compared as part of a whole error body, so its wording has to match the card's text exactly.
const char* const cannotStart = "Could not stop start stream";

// The placeholder of the playback, never started, as the statuses show it.
const char* const placeholderStatus =
    R"({"audioEnabled":false,"outputBitrateKbps":0,"roomId":"0","status":"not-started","url":"","windowId":0})";

// What the web API writes for an operation's failure.
std::string errorBody(int code, const std::string& message)
{
    // Tests compare this text byte for byte, so the CRLF line ends, the one-space indents and the
    // code as a quoted string all count. The message goes in unescaped and must hold no quote or
    // backslash.
    return "{\r\n\"error\": {\r\n \"code\":\"" + std::to_string(code) + "\",\r\n \"message\": \"" + message +
           "\"\r\n }\r\n}\r\n";
}

// The statistics page around its indented document.
std::string statisticsPage(const std::string& compactDocument)
{
    // Parsing and dumping again sorts the keys and indents by four, so the compact text may list
    // its keys in another order but must be valid JSON: parse throws otherwise.
    return "<meta http-equiv=\"refresh\" content=\"5\" ><pre>" + json::parse(compactDocument).dump(4) + "</pre>";
}

// The statistics of a stream wrapper whose engine pipeline never ran.
std::string neverRunStatistics(const std::string& title, const std::string& roomId, const std::string& url,
                               const std::string& framerateDenom = "0", const std::string& framerateNum = "0",
                               const std::string& bitrate = "0")
{
    // Bitrate and frame rate are spliced in without quotes and must be number texts, the
    // denominator ahead of the numerator: "1", "25" stands for 25/1. Title, room and URL are
    // quoted but not escaped. The last literal uses the delimiter x because its text holds a
    // parenthesis followed by a quote, which would end a plain raw string.
    return R"([")" + title + R"(",{"audio":{"audioCapture":""},)"
           R"("hardware":{"availableGPUs":[],"numberOfLogicalCores":0,"nvidiaAvailable":false,)"
           R"("operatingSystem":"","processorArchitecture":"","processorName":""},)"
           R"("pluginConfig":{"bitrateKbps":)" + bitrate + R"(,"framerateDenom":)" + framerateDenom +
           R"(,"framerateNum":)" + framerateNum + R"(,"pluginVersion":"26.2.0","protocol":"","roomId":")" + roomId +
           R"(","url":")" + url + R"("},)"
           R"("queues":{"audio":{"buffersCaptureOut":"0/0 buffers","buffersEncodingOut":"0/0 buffers"},)"
           R"("video":{"buffersCaptureOut":"0/0 buffers","buffersEncodingOut":"0/0 buffers"}},)"
           R"("rate":{"audio":{"dropped":"0","in":"0","out":"0"},)"
           R"("video":{"dropped":"0","duplicated":"0","in":"0","out":"0"}},)"
           R"("runningtime":{"audio":{"capture":"99:99:99.99","encoding":"99:99:99.99","encodingOut":"99:99:99.99"},)"
           R"("avDrift":"","pipeline":"99:99:99.99",)"
           R"("video":{"capture":"99:99:99.99","encoding":"99:99:99.99","encodingOut":"99:99:99.99"}},)"
           R"("status":{"avDrift":"no","bufferQueueOverflowing":"no","framerateUnderrun":"no",)"
           R"("networkTooSlow":"no","status":"Not started","videoEncoderTooSlow":"no"},)"
           R"("streaming":{"bitrateKbps":"","totalKbytes":""},)"
           R"("video":{"videoCapture":"","videoCodecImplementation":"/","videoEncoding":"0 fps",)"
           R"x("videoInResolution":"(? x ?)","videoOutResolution":"(? x ?)"}}])x";
}

// Adds the building of configuration bodies to the shared card fixture. The helpers are static and
// keep no state; many tests count on the playback placeholder being the only stream entry when
// they begin.
class WebOps : public kel::test::CardWebApi {
protected:
    static json audioConfig(const std::string& codec)
    {
        // Pairs that each begin with a string make nlohmann build an object, not an array, so a
        // test can add or replace fields by key before the body is dumped.
        return {{"bandwidth", ""}, {"codec", codec}, {"frameSize", 0}};
    }
    static std::string configBody(const json& audio, const json& video = json::object())
    {
        // Both parts are always written. The default video part is an empty object, because a
        // default-constructed json would be dumped as null.
        return json{{"audio", audio}, {"video", video}}.dump();
    }
};

// ---- Statuses

TEST_F(WebOps, StatusesRightAfterConstructionShowThePlaybackPlaceholder)
{
    const auto reply = get("/status");
    EXPECT_TRUE(is(reply, 200)) << reply.statusLine;
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.body, std::string("[") + placeholderStatus + "]");
    // Window ID 0 stands for the playback, so asking for it by ID gives the same text as the full
    // listing.
    EXPECT_EQ(get("/status?windowId=0").body, std::string("[") + placeholderStatus + "]");
}

TEST_F(WebOps, StatusOfAnIdNeverStartedIsNotFoundAndAddsNoEntry)
{
    // One known and one unknown ID: the whole request fails, and the body holds only the error,
    // not the entry that was found.
    const auto reply = get("/status?windowId=0&windowId=4242");
    EXPECT_TRUE(is(reply, 404)) << reply.statusLine;
    EXPECT_EQ(reply.body, errorBody(404, "One or more stream with given ID was not found"));
    // The unknown entry is filled as an error and the map stays as it was.
    std::vector<KelStatus> statuses(2);
    // The card is called directly because the web reply drops the entries on a 404.
    statuses[0].windowId = 0;
    statuses[1].windowId = 4242;
    // Filled with recognisable values to prove that they are overwritten: room and URL come back
    // empty, with a bitrate of -1.
    statuses[1].roomId = "sent";
    statuses[1].url = "sent://";
    EXPECT_EQ(card->kel_statuses_cb(statuses).code, 404);
    EXPECT_EQ(JsonParser::toJsonText(statuses),
              std::string("[") + placeholderStatus +
                  R"(,{"audioEnabled":false,"outputBitrateKbps":-1,"roomId":"","status":"error","url":"","windowId":4242}])");
    // A lookup that inserted the missing key would show here as a second entry.
    EXPECT_EQ(get("/status").body, std::string("[") + placeholderStatus + "]");
}

TEST_F(WebOps, RefusedWindowReadsErrorBeforeAndAfterTheStop)
{
    // 0x5a5a is 23130, the window ID in the text below. The start is answered 404 and still leaves
    // an entry with the room and URL sent, while the audio flag asked for reads back as false.
    ASSERT_TRUE(is(post("/start", startBody("fake://w", "room-w", true, 0x5a5a)), 404));
    const std::string refused =
        R"([{"audioEnabled":false,"outputBitrateKbps":-1,"roomId":"room-w","status":"error","url":"fake://w","windowId":23130}])";
    EXPECT_EQ(get("/status").body, refused);
    EXPECT_EQ(get("/status?windowId=23130").body, refused);
    // Stopping answers 200 even though no stream of this test ever ran.
    ASSERT_TRUE(is(post("/stop"), 200));
    // The window is still not capturable.
    EXPECT_EQ(get("/status").body, refused);
}

TEST_F(WebOps, EveryStatusReadsInactiveWhileTheEditorHasReleasedTheDevice)
{
    ASSERT_TRUE(is(post("/start", startBody("fake://w", "room-w", false, 77)), 404));
    // Only the status text changes with the device: the same refused entry reads "inactive"
    // instead of "error", with its bitrate still at -1.
    card->SetHardwareInUse(false);
    EXPECT_EQ(get("/status").body,
              R"([{"audioEnabled":false,"outputBitrateKbps":-1,"roomId":"room-w","status":"inactive","url":"fake://w","windowId":77}])");
    // A released device does not hide a wrong ID: window 5 has no entry and is still a 404.
    const auto missing = get("/status?windowId=5");
    EXPECT_TRUE(is(missing, 404));
    card->SetHardwareInUse(true);
    // The error is read again once the device is back, so "inactive" has not replaced it for good.
    EXPECT_NE(get("/status").body.find(R"("status":"error")"), std::string::npos);
}

TEST_F(WebOps, StatusOfARunningPlaybackStreamShowsItsIdentity)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(is(post("/start", startBody("fake://out", "room-1", true)), 200));
    // Checked field by field, since the bitrate of a running stream is not predictable and two
    // status words are accepted.
    const auto status = json::parse(get("/status").body);
    ASSERT_EQ(status.size(), 1u) << status.dump();
    EXPECT_EQ(status[0]["roomId"], "room-1");
    EXPECT_EQ(status[0]["url"], "fake://out");
    EXPECT_EQ(status[0]["audioEnabled"], true);
    EXPECT_EQ(status[0]["windowId"], 0);
    EXPECT_TRUE(status[0]["status"] == "connected" || status[0]["status"] == "warning") << status.dump();
    ASSERT_TRUE(is(post("/stop"), 200));
    // A stopped stream drops out of the listing and answers, like the
    // placeholder, with room "0" and no URL; it keeps its audio flag.
    EXPECT_EQ(get("/status").body,
              R"([{"audioEnabled":true,"outputBitrateKbps":0,"roomId":"0","status":"not-started","url":"","windowId":0}])");
}

// ---- Previews and stream informations

TEST_F(WebOps, PlaybackPreviewIsAJpegOfThePlayedPicture)
{
    kel::test::PlaybackFeed feed(*card, 1280, 720);
    feed.start();
    // The preview needs a played picture; without one the image is an empty string, as the next
    // test shows.
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > 3; }));
    const auto reply = get("/previews");
    ASSERT_TRUE(is(reply, 200)) << reply.statusLine << reply.body;
    const auto previews = json::parse(reply.body);
    ASSERT_EQ(previews.size(), 1u);
    // The image text is borrowed from the reply itself, so this line pins everything around it:
    // keys, order, label and ID. The picture is decoded separately below.
    EXPECT_EQ(reply.body, json::array({{{"image", previews[0]["image"]}, {"label", "Playback"}, {"windowId", 0}}})
                              .dump());
    const json image = probeJpeg(previews[0]["image"]);
    EXPECT_EQ(image["codec_name"], "mjpeg") << image.dump();
    // The played picture's shape, at most its size.
    EXPECT_EQ(image["width"].get<int>() * 9, image["height"].get<int>() * 16) << image.dump();
    EXPECT_LE(image["height"].get<int>(), 720);
    // A size of 0 x 0 would pass both checks above.
    EXPECT_GT(image["height"].get<int>(), 0);
}

TEST_F(WebOps, PlaybackPreviewWithoutAFrameIsLabelledAndEmpty)
{
    EXPECT_EQ(get("/previews").body, R"([{"image":"","label":"Playback","windowId":0}])");
    // The full listing labelled the playback for the other operations.
    EXPECT_EQ(get("/streamInformations").body,
              R"([{"audioEnabled":false,"image":"","label":"Playback","roomId":"0","url":"","windowId":0}])");
}

TEST_F(WebOps, PreviewOfAnUnknownWindowIsNotFoundAndTheRestIsStillAnswered)
{
    const auto reply = get("/previews?windowId=31337&windowId=0");
    EXPECT_TRUE(is(reply, 404)) << reply.statusLine;
    EXPECT_EQ(reply.body, errorBody(404, "Specified window ID not available"));
    KelPreviewsInformation previews;
    // The unknown window goes first here, yet the playback comes out ahead of it. Unlike an
    // unknown status entry, which is overwritten, the unknown preview keeps the image and label it
    // was sent with.
    previews.previews = {{31337, "sent", "as sent"}, {0, "", ""}};
    EXPECT_EQ(card->kel_previews_cb(previews).code, 404);
    EXPECT_EQ(JsonParser::toJsonText(previews),
              R"([{"image":"","label":"Playback","windowId":0},{"image":"sent","label":"as sent","windowId":31337}])");
}

TEST_F(WebOps, StreamInformationsRightAfterConstructionListThePlayback)
{
    kel::test::PlaybackFeed feed(*card, 640, 360);
    feed.start();
    // Waits for played pictures, or the image could be empty and the probe below would have
    // nothing to decode.
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > 3; }));
    const auto reply = get("/streamInformations");
    ASSERT_TRUE(is(reply, 200)) << reply.statusLine << reply.body;
    const auto informations = json::parse(reply.body);
    ASSERT_EQ(informations.size(), 1u);
    // No preview listing was requested before, so the "Playback" label does not depend on one
    // here.
    EXPECT_EQ(reply.body, json::array({{{"audioEnabled", false},
                                         {"image", informations[0]["image"]},
                                         {"label", "Playback"},
                                         {"roomId", "0"},
                                         {"url", ""},
                                         {"windowId", 0}}})
                              .dump());
    EXPECT_EQ(probeJpeg(informations[0]["image"])["codec_name"], "mjpeg");
}

TEST_F(WebOps, StreamInformationsForAnIdWithoutStreamIsNotFound)
{
    // Nothing has been started for 99 yet. The same request succeeds further down, once a refused
    // start has left an entry for that ID.
    const auto reply = get("/streamInformations?windowId=99");
    EXPECT_TRUE(is(reply, 404)) << reply.statusLine;
    EXPECT_EQ(reply.body, errorBody(404, "a stream with given windowId was not found"));
    // A refused window has an entry: its identity and an "Input #" label.
    ASSERT_TRUE(is(post("/start", startBody("fake://w", "rw", false, 99)), 404));
    EXPECT_EQ(get("/streamInformations?windowId=99").body,
              R"([{"audioEnabled":false,"image":"","label":"Input #1","roomId":"rw","url":"fake://w","windowId":99}])");
}

// ---- Statistics and plug-in information

TEST_F(WebOps, PluginInformationIsTheFixedIdentity)
{
    const auto reply = get("/pluginInformation");
    EXPECT_TRUE(is(reply, 200));
    // The version also stands in neverRunStatistics and in the test of a running stream's
    // statistics; a new version has to be entered in all three places.
    EXPECT_EQ(reply.body, R"({"description":"Vistrel Transmitter Plugin for Avid Media Composer","id":"Avid",)"
                          R"("requirements":"Avid Media Composer 2021+","runner":"Avid Media Composer",)"
                          R"("version":"26.2.0"})");
}

TEST_F(WebOps, StatisticsWithoutAStreamDescribeThePlaceholder)
{
    const auto reply = get("/stats");
    EXPECT_TRUE(is(reply, 200));
    EXPECT_EQ(reply.header("Content-Type"), "text/html");
    // Without an earlier listing the title is "Unknown", although the record belongs to the
    // playback placeholder.
    EXPECT_EQ(reply.body, statisticsPage("[" + neverRunStatistics("Unknown", "0", "") + "]"));
    // A full listing labels the playback; a configuration update shows in
    // every record, whatever the stream runs with.
    ASSERT_TRUE(is(get("/previews"), 200));
    // The rate is sent as one text and read back as two numbers: "25/1" becomes numerator 25 and
    // denominator 1, which the next line passes denominator first.
    ASSERT_TRUE(is(post("/avConfig", configBody(audioConfig(""), {{"bitrateKbps", 3000}, {"framerate", "25/1"}})),
                   200));
    EXPECT_EQ(get("/stats").body, statisticsPage("[" + neverRunStatistics("Playback", "0", "", "1", "25", "3000") + "]"));
}

TEST_F(WebOps, StatisticsListARefusedWindowUntilItIsStopped)
{
    ASSERT_TRUE(is(post("/start", startBody("fake://w", "rw", false, 99)), 404));
    // Room and URL are those of the refused request. The title stays "Unknown", whereas the stream
    // informations give such a window an "Input #" label.
    EXPECT_EQ(get("/stats").body, statisticsPage("[" + neverRunStatistics("Unknown", "rw", "fake://w") + "]"));
}

TEST_F(WebOps, StatisticsOfARunningStreamComeFromItsPipeline)
{
    // Created before the start request because the stream's URL is taken from it; the received
    // bytes land in the scratch file that the test watches.
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("out.ts"));
    kel::test::PlaybackFeed feed(*card, 640, 360);
    feed.start();
    // The text after "streamid=" follows SRT's access control syntax: r names the resource and
    // m=publish says that the caller sends.
    const std::string url = listener.url() + "?streamid=#!::r=stats,m=publish";
    ASSERT_TRUE(is(post("/start", startBody(url, "stats-room")), 200));
    // Received bytes prove that the pipeline runs from end to end before its statistics are read.
    ASSERT_TRUE(waitUntil([&] { return sizeOf(scratch.file("out.ts")) > 100000; }, std::chrono::seconds(30)));
    // The keepalive refreshes once a second.
    json record;
    // A record whose totals are still empty has not been refreshed yet, so the page is fetched
    // again until they are filled or 15 seconds have passed.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto page = get("/stats").body;
            const auto open = page.find("<pre>");
            const auto close = page.rfind("</pre>");
            if (open == std::string::npos || close == std::string::npos)
                return false;
            // The opening tag is five characters long, so the document starts at open + 5 and is
            // close - open - 5 long: in "<pre>[]</pre>" the tags are at 0 and 7, which leaves the
            // two characters "[]".
            const auto document = json::parse(page.substr(open + 5, close - open - 5));
            if (document.size() != 1)
                return false;
            // Kept outside the lambda, so the checks below look at the very page that met the
            // condition and not at a later one.
            record = document[0];
            return record[1]["streaming"]["totalKbytes"] != "";
        },
        std::chrono::seconds(15)));
    EXPECT_EQ(record[0], "Unknown");
    const json& parts = record[1];
    EXPECT_EQ(parts["status"]["status"], "Running");
    EXPECT_EQ(parts["pluginConfig"]["protocol"], "srt");
    EXPECT_EQ(parts["pluginConfig"]["url"], url);
    EXPECT_EQ(parts["pluginConfig"]["roomId"], "stats-room");
    EXPECT_EQ(parts["pluginConfig"]["pluginVersion"], "26.2.0");
    EXPECT_EQ(parts["video"]["videoInResolution"], "(640 x 360)");
    const std::string codec = parts["video"]["videoCodecImplementation"];
    // The text is an implementation name, a slash and the codec. "/h264" alone has five
    // characters, so more than five demands a name in front; a pipeline that never ran shows just
    // "/".
    EXPECT_TRUE(codec.size() > 5 && codec.ends_with("/h264")) << codec;
    // The computer as the start described it.
    EXPECT_GT(parts["hardware"]["numberOfLogicalCores"].get<unsigned>(), 0u);
    EXPECT_NE(parts["hardware"]["operatingSystem"], "");
    ASSERT_TRUE(is(post("/stop"), 200));
}

// The encoder's rate stage turns the played 25 fps into the configured 10:
// its counts in and out tell them apart.
TEST_F(WebOps, RateCountsOfAStreamShowThePlayedAndTheConfiguredRate)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    // Sent before the start, since a configuration is meant for the next stream. The empty codec
    // leaves the audio codec as it was.
    ASSERT_TRUE(is(post("/avConfig", configBody(audioConfig(""), {{"framerate", "10/1"}, {"width", 320},
                                                                   {"height", 180}})),
                   200));
    ASSERT_TRUE(is(post("/start", startBody("fake://rates", "rates", false)), 200));
    KelPipelineStatistics record;
    ASSERT_TRUE(waitUntil([&] {
        std::vector<KelPipelineStatistics> records;
        card->kel_statistics_cb(records);
        // at(0) throws on an empty list and so fails the test, where an index would read out of
        // bounds.
        record = records.at(0);
        // The counts are texts and need converting. At 25 fps, 75 frames are three seconds of
        // playing, enough for the ratio below to settle.
        return std::stol(record.rate.video.in) >= 75;
    }));
    const long in = std::stol(record.rate.video.in);
    const long out = std::stol(record.rate.video.out);
    EXPECT_GT(out, 0);
    // At 10 out of 25, 75 frames in give about 30 out, and 60 is below 75. A stage that passed
    // every frame on would give 150 and fail.
    EXPECT_LT(out * 2, in) << "in " << in << ", out " << out;
    ASSERT_TRUE(is(post("/stop"), 200));
}

// ---- Configuration

TEST_F(WebOps, OpusConfigurationReachesTheNextStream)
{
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("out.ts"));
    kel::test::PlaybackFeed feed(*card, 640, 360);
    feed.start();
    json audio = audioConfig("opus");
    audio["bandwidth"] = "auto";
    audio["bitrateKbps"] = 96;
    // The first of three configurations. Its codec must outlast the other two, while its 320 x 180
    // must not.
    const auto configured = post("/avConfig", configBody(audio, {{"width", 320}, {"height", 180}}));
    ASSERT_TRUE(is(configured, 200)) << configured.statusLine << configured.body;
    EXPECT_EQ(configured.body, "");
    // Neither a codec named otherwise nor an empty one replaces Opus; a
    // video part without values sets the parser's 720 x 480.
    ASSERT_TRUE(is(post("/avConfig", configBody(audioConfig("AAC"))), 200));
    json none = audioConfig("");
    none["bitrateKbps"] = 32;
    ASSERT_TRUE(is(post("/avConfig", configBody(none)), 200));
    ASSERT_TRUE(is(post("/start", startBody(listener.url() + "?streamid=#!::r=opus,m=publish")), 200));
    ASSERT_TRUE(waitUntil([&] { return sizeOf(scratch.file("out.ts")) > 150000; }, std::chrono::seconds(30)));
    ASSERT_TRUE(is(post("/stop"), 200));
    feed.stop();
    // Probed after both the stream and the feed have stopped, so the received file is no longer
    // being fed.
    const auto probe = kel::test::ffprobe(scratch.file("out.ts"));
    const auto video = kel::test::firstStream(probe, "video");
    const auto sound = kel::test::firstStream(probe, "audio");
    // Ends the test here if either stream is missing, before the lines below dereference it.
    ASSERT_TRUE(video && sound) << probe.dump();
    EXPECT_EQ((*sound)["codec_name"], "opus");
    EXPECT_EQ((*sound)["channels"], 2);
    // Not the 320 x 180 of the first configuration: the later ones carried an empty video part,
    // which set the size anew.
    EXPECT_EQ((*video)["width"], 720);
    EXPECT_EQ((*video)["height"], 480);
}

// The Opus configuration of each audio packet of a received stream: the
// top five bits of its table-of-contents byte (RFC 6716, 3.1).
std::vector<int> opusConfigurations(const std::string& file)
{
    std::vector<int> configurations;
    // "-show_data" adds a hex dump to each packet and "a:0" limits the output to the first audio
    // stream.
    const auto probe = kel::test::ffprobe(file, {"-show_packets", "-show_data", "-select_streams", "a:0"});
    // A probe without a packet list gives an empty result instead of an exception, so callers must
    // check the size.
    for (const auto& packet : probe.value("packets", json::array())) {
        const std::string data = packet.value("data", ""); // "\n00000000: 7c03 ..."
        const auto at = data.find(": ");
        // Takes the first two hex digits after the offset: "7c" is 124, and 124 >> 3 is 15. The
        // shift drops the three low bits, which hold the stereo flag and the frame count code.
        // Packets without a dump are left out.
        if (at != std::string::npos)
            configurations.push_back(std::stoi(data.substr(at + 2, 2), nullptr, 16) >> 3);
    }
    return configurations;
}

// At 8 kbit/s the encoder would narrow the band itself; "auto" asks for the
// full band, as the companion means it.
TEST_F(WebOps, OpusAutoBandwidthReachesTheEncoderAsFullband)
{
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("out.ts"));
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    json audio = audioConfig("opus");
    audio["bandwidth"] = "auto";
    audio["bitrateKbps"] = 8;
    ASSERT_TRUE(is(post("/avConfig", configBody(audio, {{"width", 320}, {"height", 180}})), 200));
    ASSERT_TRUE(is(post("/start", startBody(listener.url() + "?streamid=#!::r=band,m=publish")), 200));
    ASSERT_TRUE(waitUntil([&] { return feed.fills() > 40; }));
    ASSERT_TRUE(is(post("/stop"), 200));
    feed.stop();
    const auto configurations = opusConfigurations(scratch.file("out.ts"));
    // Needed before the check below: all_of is true for an empty list, and front() must not be
    // called on one.
    ASSERT_GT(configurations.size(), 50u);
    // Full band: hybrid 14 and 15, CELT 28 to 31.
    const auto full = [](int c) { return c == 14 || c == 15 || c >= 28; };
    // The value has five bits and cannot exceed 31, so the test for 28 and above needs no upper
    // limit. Narrower hybrid modes such as 12 and 13 fail.
    EXPECT_TRUE(std::all_of(configurations.begin(), configurations.end(), full)) << configurations.front();
}

// Width and height 0 leave the output free up to 3840 x 2160: a wide
// picture is scaled down to that width with its shape kept.
TEST_F(WebOps, ZeroSizesLeaveTheOutputFreeWithinTheEncodersBound)
{
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("out.ts"));
    kel::test::PlaybackFeed feed(*card, 4000, 200);
    feed.start();
    // The zeros have to be sent: a video part without sizes would set 720 x 480 instead.
    ASSERT_TRUE(is(post("/avConfig", configBody(audioConfig(""), {{"width", 0}, {"height", 0}})), 200));
    ASSERT_TRUE(is(post("/start", startBody(listener.url() + "?streamid=#!::r=free,m=publish", "free", false)), 200));
    ASSERT_TRUE(waitUntil([&] { return sizeOf(scratch.file("out.ts")) > 100000; }, std::chrono::seconds(30)));
    ASSERT_TRUE(is(post("/stop"), 200));
    feed.stop();
    const auto video = kel::test::firstStream(kel::test::ffprobe(scratch.file("out.ts")), "video");
    ASSERT_TRUE(video);
    // 3840 / 4000 is 0.96, and 200 lines times 0.96 are 192.
    EXPECT_EQ((*video)["width"], 3840);
    EXPECT_EQ((*video)["height"], 192);
}

TEST_F(WebOps, ConfigurationAnswersOkAndBadBodiesNeverReachIt)
{
    EXPECT_TRUE(is(post("/avConfig", configBody(audioConfig("aac"))), 200));
    // The codec is accepted in capitals too, and a zero denominator does not turn the answer into
    // an error.
    EXPECT_TRUE(is(post("/avConfig", configBody(audioConfig("AAC"), {{"framerate", "25/0"}})), 200));
    // One missing part is enough for the refusal: audio is present here and only video is absent,
    // whatever the message suggests.
    const auto bad = post("/avConfig", R"({"audio":{}})");
    EXPECT_TRUE(is(bad, 400));
    EXPECT_EQ(bad.body, errorBody(400, "Config doesn't even have audio or video fields"));
}

// A frame rate with a zero part changes no frame rate; the rest applies.
TEST_F(WebOps, ConfiguredRatesShowInTheStatistics)
{
    // Asks the card anew on each call, so every check sees the state after the latest update. No
    // stream is started, so record 0 is the placeholder's.
    const auto pluginConfig = [&] {
        std::vector<KelPipelineStatistics> records;
        card->kel_statistics_cb(records);
        return records.at(0).pluginConfig;
    };
    // Handed to the card directly, which keeps the web body's parser and its defaults out of this
    // test.
    KelConfig config;
    config.video.bitrateKbps = 0;
    config.video.framerateNum = 30000;
    config.video.framerateDenom = 1001;
    ASSERT_EQ(card->update_config(config).code, 200);
    EXPECT_EQ(pluginConfig().framerateNum, 30000u);
    EXPECT_EQ(pluginConfig().framerateDenom, 1001u);
    EXPECT_EQ(pluginConfig().bitrateKbps, 0u);
    // The second update mixes a valid bitrate with an unusable rate. The bitrate must change while
    // both parts of the rate stay; taking over just the numerator would show 25/1001.
    config.video.bitrateKbps = 2500;
    config.video.framerateNum = 25;
    config.video.framerateDenom = 0;
    ASSERT_EQ(card->update_config(config).code, 200);
    EXPECT_EQ(pluginConfig().framerateNum, 30000u);
    EXPECT_EQ(pluginConfig().framerateDenom, 1001u);
    EXPECT_EQ(pluginConfig().bitrateKbps, 2500u);
}

struct OpusCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The key in the audio part whose value the case replaces.
    const char* field;
    // A std::string because one case holds a NUL character, at which a plain C string would end.
    std::string value;
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// OpusCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OpusCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the card fixture with a parameter, so that TEST_P bodies can use the request helpers as
// well as GetParam.
class UnsafeOpusTexts : public WebOps, public ::testing::WithParamInterface<OpusCase> {};

// An Opus text reaches the launch text: one that could add an element or a
// property makes the next stream with audio one that cannot be launched,
// instead of a stream with other settings than asked.
TEST_P(UnsafeOpusTexts, MakeTheNextStreamWithAudioUnlaunchable)
{
    const OpusCase c = GetParam();
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    json audio = audioConfig("opus");
    audio[c.field] = c.value;
    // The configuration itself is accepted; the text is only turned down when a stream is about to
    // be launched with it.
    ASSERT_TRUE(is(post("/avConfig", configBody(audio)), 200));
    const auto refused = post("/start", startBody("fake://opus"));
    EXPECT_TRUE(is(refused, 500)) << refused.statusLine << refused.body;
    EXPECT_EQ(refused.body, errorBody(500, cannotStart));
    // A refused playback start leaves the placeholder untouched, unlike a refused window, which
    // stays listed as an error.
    EXPECT_EQ(get("/status").body, std::string("[") + placeholderStatus + "]");
    // A configuration that goes through makes it launchable again.
    ASSERT_TRUE(is(post("/avConfig", configBody(audioConfig("opus"))), 200));
    // The same request as the refused one, so only the configuration makes the difference. Where
    // the case had set bitrateType or type, the new configuration lacks that key, and an old text
    // that lived on would be refused again.
    EXPECT_TRUE(is(post("/start", startBody("fake://opus")), 200));
    EXPECT_TRUE(is(post("/stop"), 200));
}

// The case with the NUL passes its length, 7, for "voice", the NUL and "x"; without it the string
// would end after "voice". In the JSON body the character travels as an escape and arrives whole.
// The lambda at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Requests, UnsafeOpusTexts,
    ::testing::Values(OpusCase{"BandwidthWithElement", "bandwidth", "fullband ! fakesink"},
                      OpusCase{"BandwidthWithBang", "bandwidth", "fullband!fakesink"},
                      OpusCase{"BandwidthWithQuote", "bandwidth", "full\"band"},
                      OpusCase{"BitrateTypeWithProperty", "bitrateType", "cbr complexity=0"},
                      OpusCase{"BitrateTypeWithNewline", "bitrateType", "cbr\nfakesink"},
                      OpusCase{"BitrateTypeWithBang", "bitrateType", "cbr!"},
                      OpusCase{"TypeWithNul", "type", std::string("voice\0x", 7)},
                      OpusCase{"TypeWithBackslash", "type", "voice\\"},
                      OpusCase{"TypeWithSpace", "type", "generic x"}),
    [](const ::testing::TestParamInfo<OpusCase>& p) { return std::string(p.param.name); });

// ---- Registration

TEST_F(WebOps, LaterRegistrationsKeepTheOneServerAndEveryOperationIsInstalled)
{
    // The hardware acquisition and the control panel call it again.
    EXPECT_EQ(card->initializeWebsrv(), 0);
    EXPECT_EQ(card->initializeWebsrv(), 0);
    // The recorded port still equals the one from the fixture, so the repeated calls opened no
    // second server on another port.
    EXPECT_EQ(websrv_test::waitForRecordedPort(host.preferencesFile()), port);
    // Only 503 is ruled out, taken here as the sign of an operation that is not installed. Window
    // 9 has no stream, so a 404 for it is a proper answer and passes.
    for (const char* target : {"/status", "/streamInformations?windowId=9", "/previews?windowId=9", "/stats",
                               "/pluginInformation"})
        EXPECT_FALSE(is(get(target), 503)) << target;
    // Both operations get the same body, so that one loop can serve them; as above, any status but
    // 503 will do.
    for (const char* target : {"/stop", "/start"})
        EXPECT_FALSE(is(post(target, startBody("fake://x", "r", false, 9)), 503)) << target;
    EXPECT_FALSE(is(post("/avConfig", configBody(audioConfig(""))), 503));
}

} // namespace
