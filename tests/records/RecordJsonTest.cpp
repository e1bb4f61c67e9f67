/*
 * Fixes the exact JSON text of the record types and the way their readers convert or reject
 * values. Records go out through the json conversion and either the local compact helper or
 * JsonParser::toJsonText; documents come back through get. Expected texts are compared byte for
 * byte, so a changed default, key name or error message shows up as a failure. The error tables
 * pass their reads through readError, which turns an exception into a string that can be compared.
 */
#include "records/JsonParser.h"
#include "records/RecordJson.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

std::string compact(const json& j)
{
    return j.dump(-1, ' ', false, json::error_handler_t::strict);
}

} // namespace

TEST(RecordDefaultsTest, ConfigDefaults)
{
    // Built without any document, so these values come from the type itself and not from a reader.
    const KelConfig config;
    EXPECT_EQ(config.audio.bandwidth, "");
    EXPECT_EQ(config.audio.bitrateKbps, 64u);
    EXPECT_EQ(config.audio.bitrateType, "constrained-vbr");
    EXPECT_EQ(config.audio.codec, "");
    EXPECT_EQ(config.audio.frameSize, 20u);
    EXPECT_EQ(config.audio.type, "generic");
    EXPECT_EQ(config.video.bitrateKbps, 5000u);
    EXPECT_EQ(config.video.framerateNum, 30u);
    EXPECT_EQ(config.video.framerateDenom, 1u);
    EXPECT_EQ(config.video.height, 480u);
    EXPECT_EQ(config.video.width, 720u);
    EXPECT_FALSE(config.fixAudioNoiseAdobeIssue);
}

// The fields are given values that differ from their defaults. One lost in copying would fall back
// to its default and change the text.
TEST(RecordDefaultsTest, CopiesKeepEveryField)
{
    KelStatus status;
    status.roomId = "room";
    status.url = "srt://h:1?streamid=a";
    status.audioEnabled = true;
    status.windowId = 77;
    status.outputBitrateKbps = 1234;
    status.status = "connected";
    const KelStatus statusCopy = status;
    EXPECT_EQ(compact(statusCopy), compact(status));

    KelStreamInformationWithPreview info;
    info.roomId = "r";
    info.url = "u";
    info.audioEnabled = true;
    info.windowId = 9;
    info.image = "aW1n";
    info.label = "Playback";
    const KelStreamInformationWithPreview infoCopy = info;
    EXPECT_EQ(compact(infoCopy), compact(info));

    KelPipelineStatistics statistics;
    statistics.hardware.availableGPUs = {"GPU A", "GPU B"};
    statistics.rate.video.duplicated = "3";
    const KelPipelineStatistics statisticsCopy = statistics;
    // Compared directly as well as through the text, so a list lost on copying is noticed even if
    // the writer were to omit it.
    EXPECT_EQ(statisticsCopy.hardware.availableGPUs, statistics.hardware.availableGPUs);
    EXPECT_EQ(compact(statisticsCopy), compact(statistics));
}

// Every default record byte for byte: compact, keys in byte order, -1 ids.
TEST(RecordJsonTest, DefaultDocuments)
{
    EXPECT_EQ(compact(KelStatus{}),
              R"({"audioEnabled":false,"outputBitrateKbps":-1,"roomId":"","status":"","url":"","windowId":-1})");
    EXPECT_EQ(compact(KelStreamInformationWithPreview{}),
              R"({"audioEnabled":false,"image":"","label":"","roomId":"","url":"","windowId":-1})");
    EXPECT_EQ(compact(KelPreviewInformation{}), R"({"image":"","label":"","windowId":-1})");
    // A bare array: this record writes its list of previews and leaves out its two size limits.
    EXPECT_EQ(compact(KelPreviewsInformation{}), "[]");
    EXPECT_EQ(compact(KelPluginInformation{}),
              R"({"description":"","id":"","requirements":"","runner":"","version":""})");
    EXPECT_EQ(compact(KelSystemInformation{}),
              R"({"availableGPUs":[],"numberOfLogicalCores":0,"nvidiaAvailable":false,)"
              R"("operatingSystem":"","processorArchitecture":"","processorName":""})");
    // The frame rate of 30 over 1 becomes the single string "30" here, as a denominator of 1 is
    // not written.
    EXPECT_EQ(compact(KelConfig{}),
              R"({"audio":{"bandwidth":"","bitrateKbps":64,"bitrateType":"constrained-vbr","codec":"",)"
              R"("frameSize":20,"type":"generic"},"fixAudioNoiseAdobeIssue":false,)"
              R"("video":{"bitrateKbps":5000,"framerate":"30","height":480,"width":720}})");
    // The plugin record differs from the video one: it keeps numerator and denominator as two
    // separate numbers, and its bitrate starts at 0 instead of 5000.
    EXPECT_EQ(compact(KelPluginConfig{}),
              R"({"bitrateKbps":0,"framerateDenom":1,"framerateNum":30,"pluginVersion":"","protocol":"",)"
              R"("roomId":"","url":""})");
    EXPECT_EQ(compact(apiVersionDocument("1.3.0")), R"({"apiVersion":"1.3.0"})");
}

TEST(RecordJsonTest, ReplyTexts)
{
    // An empty list must still give a valid document, "[]" and not an empty string or null.
    EXPECT_EQ(JsonParser::toJsonText(std::vector<KelStatus>{}), "[]");
    EXPECT_EQ(JsonParser::toJsonText(std::vector<KelStreamInformationWithPreview>{}), "[]");
    EXPECT_EQ(JsonParser::toJsonText(KelPreviewsInformation{}), "[]");
    EXPECT_EQ(JsonParser::toJsonText(std::vector<KelPipelineStatistics>{}), "[]");
    // A plain string is a JSON value too, so the reply carries its own quotation marks.
    EXPECT_EQ(JsonParser::toJsonText(std::string("1.3.0")), "\"1.3.0\"");

    KelPreviewsInformation previews;
    // Neither 360 nor 640 appears in the expected text; the limits are set to show that they stay
    // out of the reply.
    previews.maxHeight = 360;
    previews.maxWidth = 640;
    previews.previews.resize(2);
    previews.previews[0].windowId = 0;
    previews.previews[0].label = "Playback";
    previews.previews[1].windowId = 4242;
    // The quotation marks and the line feed must be escaped, while the accented letter passes
    // through as UTF-8. The expected text is a raw literal, so its backslashes are really part of
    // the output.
    previews.previews[1].label = "Fenêtre \"1\"\n";
    EXPECT_EQ(JsonParser::toJsonText(previews),
              R"([{"image":"","label":"Playback","windowId":0},)"
              R"({"image":"","label":"Fenêtre \"1\"\n","windowId":4242}])");

    // Zero is a real value for the window id and the bitrate, and must not be mistaken for the
    // default of -1. The second record in the list has the defaults for contrast.
    KelStatus status;
    status.windowId = 0;
    status.outputBitrateKbps = 0;
    status.status = "not-started";
    EXPECT_EQ(JsonParser::toJsonText(std::vector<KelStatus>{status, KelStatus{}}),
              R"([{"audioEnabled":false,"outputBitrateKbps":0,"roomId":"","status":"not-started","url":"",)"
              R"("windowId":0},{"audioEnabled":false,"outputBitrateKbps":-1,"roomId":"","status":"","url":"",)"
              R"("windowId":-1}])");
}

TEST(RecordJsonTest, FramerateWrittenAsOneString)
{
    KelVideoConfig video;
    video.framerateNum = 30000;
    video.framerateDenom = 1001;
    EXPECT_EQ(json(video).at("framerate"), "30000/1001");
    // The two numbers are joined as text and never divided, so a zero denominator is written like
    // any other.
    video.framerateDenom = 0;
    EXPECT_EQ(json(video).at("framerate"), "30000/0");
}

TEST(RecordJsonTest, InvalidUtf8IsAWriteError)
{
    KelPluginInformation info;
    // The byte 0xFF cannot occur anywhere in UTF-8, so the writer stops at index 0.
    info.id = "\xff";
    try {
        (void)JsonParser::toJsonText(info);
        // Reached only when nothing was thrown, which keeps a silent success from passing the
        // test.
        FAIL() << "no error";
    } catch (const json::type_error& e) {
        EXPECT_STREQ(e.what(), "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
    }
    // 0xC3 opens a two-byte character, but the string ends before the second byte. A truncated
    // character is thus an error as much as a wrong byte.
    info.id = "a\xc3";
    EXPECT_THROW((void)JsonParser::toJsonText(info), json::type_error);
}

namespace {

// One row of an error table: the document to read and the message expected from reading it.
struct ReadCase {
    const char* name;
    const char* text;
    const char* error; // nullptr: the read succeeds
};

// Gives back the message of whatever the read threw, or an empty string when it succeeded.
// Catching std::exception covers the library's own errors as well as the number-parsing ones,
// which are not json exceptions. A success and an exception with an empty message would look the
// same.
std::string readError(const json& document, auto&& read)
{
    try {
        read(document);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(RecordJsonTest, VideoFramerateReading)
{
    struct Case {
        const char* framerate;
        std::uint32_t num;
        std::uint32_t denom;
        const char* error;
    };
    // Integers are taken directly; other values must be strings, which is why 29.97 and true
    // complain about a missing string. In a string, leading blanks and a sign are accepted and
    // text after the digits is ignored, so "30fps" gives 30. Negative numbers wrap modulo 2^32: -1
    // becomes 4294967295. The parts must fit a signed 32-bit integer, so 2147483648 is already out
    // of range.
    const Case cases[] = {
        {"30", 30, 1, nullptr},
        {"\"30\"", 30, 1, nullptr},
        {"\"30000/1001\"", 30000, 1001, nullptr},
        {"\"25/0\"", 25, 0, nullptr},
        {"\"30fps\"", 30, 1, nullptr},
        {"\" -1/2\"", 4294967295u, 2, nullptr},
        {"-2", 4294967294u, 1, nullptr},
        {"29.97", 0, 0, "[json.exception.type_error.302] type must be string, but is number"},
        {"true", 0, 0, "[json.exception.type_error.302] type must be string, but is boolean"},
        {"\"fps\"", 0, 0, "invalid stoi argument"},
        {"\"30/\"", 0, 0, "invalid stoi argument"},
        {"\"\"", 0, 0, "invalid stoi argument"},
        {"\"2147483648\"", 0, 0, "stoi argument out of range"},
        {"\"1/-2147483649\"", 0, 0, "stoi argument out of range"},
    };
    for (const Case& c : cases) {
        // The frame rate is pasted in unquoted, so rows that mean a JSON string bring their own
        // escaped quotation marks.
        const json document = json::parse(std::string(R"({"bitrateKbps":1,"height":2,"width":3,"framerate":)") +
                                          c.framerate + "}");
        KelVideoConfig video;
        // The assignment happens only if get returns, so after an error video still has its
        // defaults.
        const std::string error = readError(document, [&](const json& d) { video = d.get<KelVideoConfig>(); });
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error) << c.framerate;
            // The zeros in the error rows are placeholders that must not be compared.
            continue;
        }
        EXPECT_EQ(error, "") << c.framerate;
        EXPECT_EQ(video.framerateNum, c.num) << c.framerate;
        EXPECT_EQ(video.framerateDenom, c.denom) << c.framerate;
    }
}

TEST(RecordJsonTest, NumberFieldConversions)
{
    // uint32 fields: integers modulo 2^32, booleans as 0/1, floats truncated and clamped.
    const std::pair<const char*, std::uint32_t> uint32Cases[] = {
        {"12", 12},          {"4294967297", 1}, {"-1", 4294967295u}, {"true", 1},
        {"12.9", 12},        {"-0.5", 0},       {"-3.5", 0},         {"1e300", 4294967295u},
        {"4294967295.9", 4294967295u},
    };
    for (const auto& [text, expected] : uint32Cases) {
        // The sign is handled differently by number kind: the integer -1 wraps to 4294967295,
        // whereas the float -3.5 is clamped to 0. 4294967297 is 2^32 + 1 and therefore arrives as
        // 1.
        const json document = json::parse(std::string(R"({"maxHeight":)") + text + R"(,"maxWidth":0})");
        EXPECT_EQ(document.get<KelPreviewsInformation>().maxHeight, expected) << text;
    }

    // int64 window id: any number, truncated and clamped, but no boolean.
    const std::pair<const char*, std::int64_t> int64Cases[] = {
        {"12.7", 12},
        {"-12.7", -12},
        {"9223372036854775807", INT64_MAX},
        {"1e30", INT64_MAX},
        {"-1e30", INT64_MIN},
    };
    for (const auto& [text, expected] : int64Cases) {
        // Truncation goes towards zero, so -12.7 gives -12 and not -13. Floats beyond the range
        // stop at the nearest end: 1e30 becomes INT64_MAX and -1e30 becomes INT64_MIN.
        const json document =
            json::parse(std::string(R"({"roomId":"","url":"","audioEnabled":false,"windowId":)") + text + "}");
        EXPECT_EQ(document.get<KelStreamInformationWithId>().windowId, expected) << text;
    }
}

TEST(RecordJsonTest, ReaderErrorsCarryTheLibraryText)
{
    // The rows cover a missing key, a wrong element inside the list, a wrong type for the list, a
    // root that is no object, and a number where a boolean is due. That last one is strict in one
    // direction only: the uint32 fields above accept true as 1, but nvidiaAvailable refuses 1.
    const ReadCase cases[] = {
        {"system ok",
         R"({"operatingSystem":"Linux","processorName":"CPU","numberOfLogicalCores":8,)"
         R"("processorArchitecture":"x64","nvidiaAvailable":true,"availableGPUs":["a","b"]})",
         nullptr},
        {"system without GPUs",
         R"({"operatingSystem":"","processorName":"","numberOfLogicalCores":8,"processorArchitecture":"",)"
         R"("nvidiaAvailable":true})",
         "[json.exception.out_of_range.403] key 'availableGPUs' not found"},
        {"system GPU number",
         R"({"operatingSystem":"","processorName":"","numberOfLogicalCores":8,"processorArchitecture":"",)"
         R"("nvidiaAvailable":true,"availableGPUs":["a",1]})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {"system GPUs not array",
         R"({"operatingSystem":"","processorName":"","numberOfLogicalCores":8,"processorArchitecture":"",)"
         R"("nvidiaAvailable":true,"availableGPUs":"a"})",
         "[json.exception.type_error.302] type must be array, but is string"},
        {"system holder array", "[]", "[json.exception.type_error.304] cannot use at() with array"},
        {"system nvidia number",
         R"({"operatingSystem":"","processorName":"","numberOfLogicalCores":8,"processorArchitecture":"",)"
         R"("nvidiaAvailable":1,"availableGPUs":[]})",
         "[json.exception.type_error.302] type must be boolean, but is number"},
    };
    for (const ReadCase& c : cases) {
        const std::string error =
            readError(json::parse(c.text), [](const json& d) { (void)d.get<KelSystemInformation>(); });
        EXPECT_EQ(error, c.error ? c.error : "") << c.name;
    }
    // Relies on the valid document staying in the first row. The source keys are in a different
    // order, yet the texts agree because the json object sorts its keys when parsed.
    const json system = json::parse(cases[0].text);
    const auto info = system.get<KelSystemInformation>();
    EXPECT_EQ(compact(info), compact(system));
}

TEST(RecordJsonTest, PluginConfigReader)
{
    // The additional key "other" is ignored by the reader and must not reappear when the record is
    // written.
    const json document = json::parse(R"({"pluginVersion":"1.0","protocol":"srt","url":"srt://x","roomId":"r",)"
                                      R"("framerateNum":25,"framerateDenom":1,"bitrateKbps":6000,"other":1})");
    const auto config = document.get<KelPluginConfig>();
    EXPECT_EQ(compact(config),
              R"({"bitrateKbps":6000,"framerateDenom":1,"framerateNum":25,"pluginVersion":"1.0",)"
              R"("protocol":"srt","roomId":"r","url":"srt://x"})");
    // Several keys are missing here, and the message names the first one looked up. Reading them
    // in another order would change this text.
    EXPECT_EQ(readError(json::parse(R"({"pluginVersion":"1.0"})"),
                        [](const json& d) { (void)d.get<KelPluginConfig>(); }),
              "[json.exception.out_of_range.403] key 'protocol' not found");
}
