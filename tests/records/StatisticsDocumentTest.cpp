/*
 * Checks the statistics reply: a list in which each record is written as a pair of its title and
 * an object with the measurements. A filled record and a default one are compared with a complete
 * expected text, which fixes key names, nesting and key order together. A second test shows that
 * records with equal titles are not merged.
 */
#include "records/JsonParser.h"

#include <gtest/gtest.h>

namespace {

// The groups are filled by position, so this function also depends on the order of the members in
// the record types. Most neighbouring values differ, which lets an exchanged pair show up in the
// expected text.
KelPipelineStatistics filledRecord()
{
    KelPipelineStatistics s;
    s.title = "Playback";
    s.status = {"Running", "no", "yes", "no", "no", "no"}; // frame-rate underrun raised
    s.runningtime.pipeline = "0:01:02.50";
    // The order is capture, encoding, encodingOut, with times that fall by a tenth of a second;
    // audio uses the same order with its own hundredths.
    s.runningtime.video = {"0:01:02.40", "0:01:02.30", "0:01:02.20"};
    s.runningtime.audio = {"0:01:02.41", "0:01:02.31", "0:01:02.21"};
    s.runningtime.avDrift = "+0:00:00.01";
    // In order: capture, input resolution, encoding, output resolution and codec implementation.
    // The frame rate text ends up under "videoEncoding".
    s.video = {"2 buffers , 8294400 bytes", "(1920 x 1080)", "30 fps", "(1280 x 720)", "openh264enc h264"};
    s.audio.audioCapture = "1 buffers, 3200 bytes";
    // The total in kilobytes comes first and the bitrate second, the reverse of their order in the
    // sorted output.
    s.streaming = {"4711", "5012"};
    s.queues.video = {"1/3 buffers", "0/3 buffers"};
    s.queues.audio = {"2/3 buffers", "1/3 buffers"};
    // Video has in, out, dropped and duplicated, so 1800 in and 1 dropped leave 1799 out. Audio
    // has no duplicated count.
    s.rate.video = {"1800", "1799", "1", "0"};
    s.rate.audio = {"2812", "2812", "0"};
    s.hardware.operatingSystem = "Windows Version: 10.0 (Build 19045)";
    s.hardware.processorName = "Ryzen";
    s.hardware.numberOfLogicalCores = 16;
    s.hardware.processorArchitecture = "x64";
    s.hardware.nvidiaAvailable = true;
    s.hardware.availableGPUs = {"GPU 0", "GPU 1"};
    // The last three numbers are numerator, denominator and bitrate, and they stay numbers in the
    // output, unlike the measured values above, which are strings.
    s.pluginConfig = {"1.3.0", "srt", "srt://host:9000?streamid=x", "room", 30000, 1001, 5000};
    return s;
}

} // namespace

TEST(StatisticsDocumentTest, GoldenText)
{
    // The default record shows that empty fields are still written, so a consumer finds the same
    // keys in both entries.
    const std::vector<KelPipelineStatistics> list{filledRecord(), KelPipelineStatistics{}};
    // The x delimiter is needed because the resolutions put a closing parenthesis directly before
    // a quotation mark, which would end a plain raw literal early.
    const std::string expected =
        R"x([["Playback",{"audio":{"audioCapture":"1 buffers, 3200 bytes"},)x"
        R"x("hardware":{"availableGPUs":["GPU 0","GPU 1"],"numberOfLogicalCores":16,"nvidiaAvailable":true,)x"
        R"x("operatingSystem":"Windows Version: 10.0 (Build 19045)","processorArchitecture":"x64",)x"
        R"x("processorName":"Ryzen"},)x"
        R"x("pluginConfig":{"bitrateKbps":5000,"framerateDenom":1001,"framerateNum":30000,"pluginVersion":"1.3.0",)x"
        R"x("protocol":"srt","roomId":"room","url":"srt://host:9000?streamid=x"},)x"
        R"x("queues":{"audio":{"buffersCaptureOut":"2/3 buffers","buffersEncodingOut":"1/3 buffers"},)x"
        R"x("video":{"buffersCaptureOut":"1/3 buffers","buffersEncodingOut":"0/3 buffers"}},)x"
        R"x("rate":{"audio":{"dropped":"0","in":"2812","out":"2812"},)x"
        R"x("video":{"dropped":"1","duplicated":"0","in":"1800","out":"1799"}},)x"
        R"x("runningtime":{"audio":{"capture":"0:01:02.41","encoding":"0:01:02.31","encodingOut":"0:01:02.21"},)x"
        R"x("avDrift":"+0:00:00.01","pipeline":"0:01:02.50",)x"
        R"x("video":{"capture":"0:01:02.40","encoding":"0:01:02.30","encodingOut":"0:01:02.20"}},)x"
        R"x("status":{"avDrift":"no","bufferQueueOverflowing":"no","framerateUnderrun":"yes",)x"
        R"x("networkTooSlow":"no","status":"Running","videoEncoderTooSlow":"no"},)x"
        R"x("streaming":{"bitrateKbps":"5012","totalKbytes":"4711"},)x"
        R"x("video":{"videoCapture":"2 buffers , 8294400 bytes","videoCodecImplementation":"openh264enc h264",)x"
        R"x("videoEncoding":"30 fps","videoInResolution":"(1920 x 1080)","videoOutResolution":"(1280 x 720)"}}],)x"
        R"x(["",{"audio":{"audioCapture":""},"hardware":{"availableGPUs":[],"numberOfLogicalCores":0,)x"
        R"x("nvidiaAvailable":false,"operatingSystem":"","processorArchitecture":"","processorName":""},)x"
        R"x("pluginConfig":{"bitrateKbps":0,"framerateDenom":1,"framerateNum":30,"pluginVersion":"","protocol":"",)x"
        R"x("roomId":"","url":""},"queues":{"audio":{"buffersCaptureOut":"","buffersEncodingOut":""},)x"
        R"x("video":{"buffersCaptureOut":"","buffersEncodingOut":""}},"rate":{"audio":{"dropped":"","in":"",)x"
        R"x("out":""},"video":{"dropped":"","duplicated":"","in":"","out":""}},"runningtime":{"audio":{)x"
        R"x("capture":"","encoding":"","encodingOut":""},"avDrift":"","pipeline":"","video":{"capture":"",)x"
        R"x("encoding":"","encodingOut":""}},"status":{"avDrift":"","bufferQueueOverflowing":"",)x"
        R"x("framerateUnderrun":"","networkTooSlow":"","status":"","videoEncoderTooSlow":""},)x"
        R"x("streaming":{"bitrateKbps":"","totalKbytes":""},"video":{"videoCapture":"",)x"
        R"x("videoCodecImplementation":"","videoEncoding":"","videoInResolution":"","videoOutResolution":""}}]])x";
    EXPECT_EQ(JsonParser::toJsonText(list), expected);
}

TEST(StatisticsDocumentTest, SameTitlesStaySeparate)
{
    // Two default records, both with the empty title. An object keyed by title would keep just one
    // of them.
    const std::vector<KelPipelineStatistics> list(2);
    const auto document = nlohmann::json::parse(JsonParser::toJsonText(list));
    ASSERT_EQ(document.size(), 2u);
    EXPECT_EQ(document[0], document[1]);
    // Title and measurements, the two elements of a pair.
    EXPECT_EQ(document[0].size(), 2u);
}
