/*
 * Pins how query targets and JSON bodies become records, and the exact error text a caller gets
 * back. Each table pairs an input with either the parsed values (code 200) or a message (code
 * 400). A failed parse must leave the caller's record as it was, so several tests seed the record
 * with a marker value first. Many messages are the JSON library's own wording, so a library
 * upgrade can break these tests without any change to the parser.
 */
#include "records/JsonParser.h"
#include "records/RecordJson.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Compared character for character with the parser's message, so the spelling has to match on both
// sides.
constexpr const char* kParsed = "Sucessfully Parsed!";

// Takes any range whose elements have a windowId, which lets one helper serve statuses, stream
// informations and previews. Order and duplicates are kept.
std::vector<std::int64_t> idsOf(const auto& records)
{
    std::vector<std::int64_t> ids;
    for (const auto& record : records) {
        ids.push_back(record.windowId);
    }
    return ids;
}

} // namespace

TEST(QueryToJsonTest, Documents)
{
    // No key=value pair at all gives null, while "/s=?" gives an empty object. Without a question
    // mark the path itself becomes the key, as in "/status=1". Numbers are read as unsigned 32-bit
    // values from the leading digits: " +12abc" gives 12 and -1 wraps to 4294967295. Repeated keys
    // collect into an array, keys are case sensitive, and percent escapes stay undecoded.
    const std::pair<const char*, const char*> cases[] = {
        {"/status", "null"},
        {"/status?windowId", "null"},
        {"/status?windowId=5", R"({"windowId":5})"},
        {"/status?windowId=5&windowId=7&windowId=9", R"({"windowId":[5,7,9]})"},
        {"/status=1", R"({"/status":1})"},
        {"/s?a=1=2", R"({"a":1})"},
        {"/s?a=-1", R"({"a":4294967295})"},
        {"/s?a= +12abc", R"({"a":12})"},
        {"/s?a=1&", R"({"a":1})"},
        {"/s?A=1&a=2", R"({"A":1,"a":2})"},
        {"/s?a%20b=1", R"({"a%20b":1})"},
        {"/s?x=1?y=2", R"({"x":1})"},
        {"/s=?", "{}"},
    };
    for (const auto& [target, expected] : cases) {
        EXPECT_EQ(JsonParser::queryToJson(target).dump(), expected) << target;
    }
}

TEST(QueryParsersTest, StatusesRequests)
{
    struct Case {
        const char* target;
        std::vector<std::int64_t> ids;
        const char* error; // nullptr: parsed
    };
    // Ids pass through 32 bits and come out signed: 4294967295 becomes -1 and 2147483648 becomes
    // -2147483648, while 4294967296 no longer fits and is out of range. One trailing ampersand is
    // tolerated, but an empty pair before another ampersand fails as an invalid number. Unrelated
    // keys such as x yield no ids.
    const Case cases[] = {
        {"/status", {}, nullptr},
        {"/status?x=1", {}, nullptr},
        {"/status?windowId=5&windowId=7", {5, 7}, nullptr},
        {"/status?windowId=12abc", {12}, nullptr},
        {"/status?windowId=4294967295", {-1}, nullptr},
        {"/status?windowId=2147483648", {-2147483648LL}, nullptr},
        {"/status?windowId=1&", {1}, nullptr},
        {"/status?windowId=abc", {}, "invalid stoul argument"},
        {"/status?windowId=", {}, "invalid stoul argument"},
        {"/status?&windowId=1", {}, "invalid stoul argument"},
        {"/status?windowId=1&&", {}, "invalid stoul argument"},
        {"/status?windowId=4294967296", {}, "stoul argument out of range"},
        {"/status?windowId=99999999999999999999999", {}, "stoul argument out of range"},
    };
    for (const Case& c : cases) {
        // The one seeded element reveals a parser that clears or replaces the vector. It must
        // still be the only element after a failure, and it is erased before the ids are compared
        // after a success.
        std::vector<KelStatus> statuses(1); // parsers append
        const Error result = JsonParser::parseStatusesRequest(c.target, statuses);
        std::vector<KelStreamInformationWithPreview> infos;
        // The same target goes through both parsers, since they have to agree on ids and error
        // text.
        const Error infoResult = JsonParser::parseStreamInformationsRequest(c.target, infos);
        if (c.error != nullptr) {
            EXPECT_EQ(result.code, 400) << c.target;
            EXPECT_EQ(result.message, c.error) << c.target;
            EXPECT_EQ(statuses.size(), 1u) << c.target;
            EXPECT_EQ(infoResult.message, c.error) << c.target;
            continue;
        }
        EXPECT_EQ(result.code, 200) << c.target;
        EXPECT_EQ(result.message, kParsed) << c.target;
        statuses.erase(statuses.begin());
        EXPECT_EQ(idsOf(statuses), c.ids) << c.target;
        EXPECT_EQ(idsOf(infos), c.ids) << c.target;
        // A status built from a request carries -1 as its bitrate, because a query supplies only
        // the id.
        for (const auto& status : statuses) {
            EXPECT_EQ(status.outputBitrateKbps, -1);
        }
    }
}

TEST(QueryParsersTest, PreviewsRequests)
{
    KelPreviewsInformation previews;
    EXPECT_EQ(JsonParser::parsePreviewsRequest("/previews", previews).message, kParsed);
    EXPECT_EQ(previews.maxHeight, 0u);
    EXPECT_EQ(previews.maxWidth, 0u);
    EXPECT_TRUE(previews.previews.empty());

    // The record from the first call is reused, and a limit that the query does not name still
    // reads 0.
    EXPECT_EQ(JsonParser::parsePreviewsRequest("/previews?maxHeight=100", previews).code, 200);
    EXPECT_EQ(previews.maxHeight, 100u);
    EXPECT_EQ(previews.maxWidth, 0u);

    KelPreviewsInformation withIds;
    // Window id 0 is an ordinary id and must not be dropped as if it were missing. The limit
    // placed between the two ids does not disturb their order.
    EXPECT_EQ(JsonParser::parsePreviewsRequest("/previews?windowId=0&maxWidth=640&windowId=33", withIds).code, 200);
    EXPECT_EQ(withIds.maxWidth, 640u);
    EXPECT_EQ(idsOf(withIds.previews), (std::vector<std::int64_t>{0, 33}));
    // The text is a bare array of the previews; the maxWidth of 640 held by the record does not
    // appear in it.
    EXPECT_EQ(JsonParser::toJsonText(withIds),
              R"([{"image":"","label":"","windowId":0},{"image":"","label":"","windowId":33}])");

    // The repeated key turns maxHeight into the array [100,200], which then fails the conversion
    // to a number. Unlike windowId, a limit may therefore occur just once.
    const Error repeated = JsonParser::parsePreviewsRequest("/previews?maxHeight=100&maxHeight=200", withIds);
    EXPECT_EQ(repeated.code, 400);
    EXPECT_EQ(repeated.message, "[json.exception.type_error.302] type must be number, but is array");
    EXPECT_EQ(withIds.previews.size(), 2u); // unchanged on failure
}

TEST(BodyParsersTest, StartBodies)
{
    struct Case {
        const char* body;
        const char* error; // nullptr: parsed
        std::int64_t windowId;
        bool audioEnabled;
    };
    // Numbers convert loosely but types do not: 12.7 is cut to 12, while true is refused as a
    // windowId and 1 as audioEnabled. A missing audioEnabled means false, and unknown keys are
    // ignored. A null body acts like an object without keys, so it reports roomId as missing,
    // whereas an array is a type error. Text after the closing brace and comments inside the JSON
    // are syntax errors.
    const Case cases[] = {
        {R"({"roomId":"r","url":"srt://h:9000?streamid=x","windowId":0})", nullptr, 0, false},
        {R"({"roomId":"r","url":"u","windowId":12.7,"audioEnabled":true,"extra":[1]})", nullptr, 12, true},
        {" {\"roomId\":\"\",\"url\":\"\",\"windowId\":-5}\n\t", nullptr, -5, false},
        {R"({"roomId":"r","url":"u","windowId":true})",
         "[json.exception.type_error.302] type must be number, but is boolean", 0, false},
        {R"({"roomId":"r","url":"u","windowId":1,"audioEnabled":1})",
         "[json.exception.type_error.302] type must be boolean, but is number", 0, false},
        {R"({"url":"u","windowId":1})", "[json.exception.out_of_range.403] key 'roomId' not found", 0, false},
        {"null", "[json.exception.out_of_range.403] key 'roomId' not found", 0, false},
        {"[]", "[json.exception.type_error.305] cannot use operator[] with a string argument with array", 0, false},
        {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
             "unexpected end of input; expected '[', '{', or a literal",
         0, false},
        {R"({"roomId":"r","url":"u","windowId":1} {})",
         "[json.exception.parse_error.101] parse error at line 1, column 39: syntax error while parsing value - "
         "unexpected '{'; expected end of input",
         0, false},
        {R"({"roomId":"r",/*c*/"url":"u","windowId":1})",
         "[json.exception.parse_error.101] parse error at line 1, column 15: syntax error while parsing object key - "
         "invalid literal; last read: '\"r\",/'; expected string literal",
         0, false},
    };
    for (const Case& c : cases) {
        KelStreamInformationWithId info;
        // No row expects 4242, so finding it after a failure proves that nothing was written to
        // the record, even where only a later field was bad.
        info.windowId = 4242;
        const Error result = JsonParser::parseStreamInformationWithId(c.body, info);
        if (c.error != nullptr) {
            EXPECT_EQ(result.code, 400) << c.body;
            EXPECT_EQ(result.message, c.error) << c.body;
            EXPECT_EQ(info.windowId, 4242) << c.body;
            continue;
        }
        EXPECT_EQ(result.code, 200) << c.body;
        EXPECT_EQ(result.message, kParsed);
        EXPECT_EQ(info.windowId, c.windowId) << c.body;
        EXPECT_EQ(info.audioEnabled, c.audioEnabled) << c.body;
    }
}

TEST(BodyParsersTest, ConfigBodies)
{
    // These three audio fields have no default; leaving one out is an error that names the missing
    // key.
    constexpr const char* audioRequired = R"("bandwidth":"fullband","codec":"opus","frameSize":10)";
    struct Case {
        std::string body;
        const char* error; // nullptr: parsed
        const char* config;
    };
    // Optional fields show their defaults in the first row: 64 kbps constrained-vbr generic audio,
    // and video at 5000 kbps and 30 frames. A null video section counts as an empty one. Both
    // sections must be present before the fields are looked at, so {"audio":{}} gets the parser's
    // own message and not a missing-key one. A framerate has to be a string and is also checked as
    // a number, which is why "x/1" fails.
    const Case cases[] = {
        {std::string(R"({"audio":{)") + audioRequired + R"(},"video":{}})", nullptr,
         R"({"audio":{"bandwidth":"fullband","bitrateKbps":64,"bitrateType":"constrained-vbr","codec":"opus",)"
         R"("frameSize":10,"type":"generic"},"fixAudioNoiseAdobeIssue":false,)"
         R"("video":{"bitrateKbps":5000,"framerate":"30","height":480,"width":720}})"},
        {std::string(R"({"fixAudioNoiseAdobeIssue":true,"audio":{)") + audioRequired +
             R"(,"bitrateKbps":128,"type":"voice","bitrateType":"cbr"},)"
             R"("video":{"bitrateKbps":8000,"framerate":"30000/1001","height":1080,"width":1920}})",
         nullptr,
         R"({"audio":{"bandwidth":"fullband","bitrateKbps":128,"bitrateType":"cbr","codec":"opus",)"
         R"("frameSize":10,"type":"voice"},"fixAudioNoiseAdobeIssue":true,)"
         R"("video":{"bitrateKbps":8000,"framerate":"30000/1001","height":1080,"width":1920}})"},
        {std::string(R"({"audio":{)") + audioRequired + R"(},"video":null})", nullptr,
         R"({"audio":{"bandwidth":"fullband","bitrateKbps":64,"bitrateType":"constrained-vbr","codec":"opus",)"
         R"("frameSize":10,"type":"generic"},"fixAudioNoiseAdobeIssue":false,)"
         R"("video":{"bitrateKbps":5000,"framerate":"30","height":480,"width":720}})"},
        {"{}", "Config doesn't even have audio or video fields", nullptr},
        {"[]", "Config doesn't even have audio or video fields", nullptr},
        {R"({"audio":{}})", "Config doesn't even have audio or video fields", nullptr},
        {R"({"audio":{},"video":{}})", "[json.exception.out_of_range.403] key 'bandwidth' not found", nullptr},
        {R"({"audio":{"bandwidth":"","codec":""},"video":{}})",
         "[json.exception.out_of_range.403] key 'frameSize' not found", nullptr},
        {R"({"audio":5,"video":{}})",
         "[json.exception.type_error.305] cannot use operator[] with a string argument with number", nullptr},
        {std::string(R"({"audio":{)") + audioRequired + R"(},"video":"x"})",
         "[json.exception.type_error.305] cannot use operator[] with a string argument with string", nullptr},
        {std::string(R"({"fixAudioNoiseAdobeIssue":1,"audio":{)") + audioRequired + R"(},"video":{}})",
         "[json.exception.type_error.302] type must be boolean, but is number", nullptr},
        {std::string(R"({"audio":{)") + audioRequired + R"(},"video":{"framerate":29.97}})",
         "[json.exception.type_error.302] type must be string, but is number", nullptr},
        {std::string(R"({"audio":{)") + audioRequired + R"(},"video":{"framerate":"x/1"}})",
         "invalid stoi argument", nullptr},
    };
    for (const Case& c : cases) {
        KelConfig config;
        // Width 1 serves two checks: a failed parse must leave it alone, and a body without a
        // width must keep it.
        config.video.width = 1;
        const Error result = JsonParser::parseConfig(c.body, config);
        if (c.error != nullptr) {
            EXPECT_EQ(result.code, 400) << c.body;
            EXPECT_EQ(result.message, c.error) << c.body;
            EXPECT_EQ(config.video.width, 1u) << c.body;
            continue;
        }
        EXPECT_EQ(result.code, 200) << c.body;
        EXPECT_EQ(result.message, kParsed);
        if (c.body.find("\"width\"") == std::string::npos) {
            // Absent values come from the record as passed in.
            EXPECT_EQ(config.video.width, 1u);
            // With the carried-over width checked, the usual 720 is put back so that the whole
            // record can be compared with the expected text.
            config.video.width = 720;
        }
        EXPECT_EQ(json(config).dump(), c.config) << c.body;
    }
}

TEST(BodyParsersTest, SystemInformation)
{
    KelSystemInformation info;
    info.processorName = "kept";
    // The failing body does contain a valid operatingSystem, so this also covers an object that is
    // only partly filled.
    const Error bad = JsonParser::parseSystemInformation(R"({"operatingSystem":"x"})", info);
    EXPECT_EQ(bad.code, 400);
    EXPECT_EQ(bad.message, "[json.exception.out_of_range.403] key 'processorName' not found");
    EXPECT_EQ(info.processorName, "kept");

    // The keys are in alphabetical order because the library writes them that way, which allows a
    // byte-for-byte comparison after the round trip. The middle piece needs the x delimiter: its
    // text contains a closing parenthesis followed by a quote, which would end a plain raw string.
    const std::string text =
        R"({"availableGPUs":["llvmpipe"],"numberOfLogicalCores":16,"nvidiaAvailable":false,)"
        R"x("operatingSystem":"Windows Version: 10.0 (Build 19045)","processorArchitecture":"x64",)x"
        R"("processorName":"Ünïcode CPU"})";
    const Error good = JsonParser::parseSystemInformation(text, info);
    EXPECT_EQ(good.code, 200);
    EXPECT_EQ(good.message, kParsed);
    // Indent -1 gives compact output and false keeps non-ASCII characters as UTF-8 instead of
    // escapes. The strict handler throws on broken UTF-8, so damaged text cannot slip through as
    // replacement characters.
    EXPECT_EQ(json(info).dump(-1, ' ', false, json::error_handler_t::strict), text);
}
