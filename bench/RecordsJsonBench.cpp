// Serialising and parsing the largest documents of the web API: statistics of
// several streams and previews carrying Base64 JPEG pictures.
#include "records/JsonParser.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The index reaches only the title, the stream URL and the room, so records differ in little else.
// The title holds characters outside ASCII, which makes the serialiser handle multi-byte UTF-8 as
// well as plain text.
KelPipelineStatistics streamStatistics(int index)
{
    KelPipelineStatistics s;
    s.title = "Window " + std::to_string(index) + " – Média Composer";
    // The braced lists here and below are matched by position, so a change in the order of the
    // record's members would put values in the wrong place, often without a compile error.
    s.status = {"Running", "no", "no", "no", "no", "no"};
    s.runningtime.pipeline = "1:02:03.04";
    s.runningtime.video = {"1:02:03.00", "1:02:02.98", "1:02:02.96"};
    s.runningtime.audio = {"1:02:03.01", "1:02:02.99", "1:02:02.97"};
    s.runningtime.avDrift = "+0:00:00.01";
    s.video = {"2 buffers , 8294400 bytes", "(1920 x 1080)", "30 fps", "(1920 x 1080)", "openh264enc h264"};
    s.audio.audioCapture = "1 buffers, 3200 bytes";
    s.streaming = {"2279160", "5012"};
    s.queues.video = {"1/3 buffers", "0/3 buffers"};
    s.queues.audio = {"2/3 buffers", "1/3 buffers"};
    s.rate.video = {"111690", "111689", "1", "0"};
    s.rate.audio = {"174512", "174512", "0"};
    s.hardware.operatingSystem = "Windows Version: 10.0 (Build 19045)";
    s.hardware.processorName = "AMD Ryzen 9 7950X 16-Core Processor";
    s.hardware.numberOfLogicalCores = 32;
    s.hardware.processorArchitecture = "x64";
    s.hardware.nvidiaAvailable = true;
    s.hardware.availableGPUs = {"NVIDIA GeForce RTX 4080", "Microsoft Basic Render Driver"};
    s.pluginConfig = {"1.3.0", "srt", "srt://192.168.1.20:9000?streamid=publish:live" + std::to_string(index),
                      "room-" + std::to_string(index), 30000, 1001, 5000};
    return s;
}

// Base64 text of the size a 640 x 360 JPEG preview takes.
std::string base64Picture(std::size_t bytes, unsigned seed)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A fixed seed gives the same text on every run, so timings of different builds compare the
    // same input.
    std::mt19937 random(seed);
    std::string text(bytes, 'A');
    for (char& c : text) {
        // The array has 65 elements because of its terminating null; the remainder of 64 stays
        // within 0 to 63 and never picks it.
        c = alphabet[random() % 64];
    }
    return text;
}

// The size of the document is nearly all picture text: 32 previews carry 32 x 60000 = 1.92 million
// characters of it.
KelPreviewsInformation previews(int count)
{
    KelPreviewsInformation result;
    for (int i = 0; i < count; ++i) {
        KelPreviewInformation preview;
        // Index 0 gets window 0 and the label Playback; index 1 gets 0x10001, which is 65537.
        preview.windowId = i == 0 ? 0 : 0x10000 + i;
        preview.label = i == 0 ? "Playback" : "Fenêtre " + std::to_string(i);
        // 60000 is a multiple of 4, so the text has a valid Base64 length without padding and
        // stands for 45000 bytes. Seeding with the index gives each picture its own content.
        preview.image = base64Picture(60000, static_cast<unsigned>(i));
        result.previews.push_back(std::move(preview));
    }
    return result;
}

// Renders `document` as the reply text, counting the bytes written.
template <class Document>
void measureToJsonText(benchmark::State& state, const Document& document)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The string is created and released inside the loop, so its allocation and release are
        // part of the measured time.
        const std::string text = JsonParser::toJsonText(document);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The caller makes the text before this function is entered, so only parsing is timed, together
// with building and destroying the document tree.
void measureParse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    }
    // Each pass reads the same text, so the total is passes times length: 1000 passes over 2000
    // bytes report 2000000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

std::vector<KelPipelineStatistics> statisticsList(const benchmark::State& state)
{
    // Copies of one record make the document grow in proportion to the argument, so the results
    // for 1, 4 and 16 can be compared per record.
    return std::vector<KelPipelineStatistics>(static_cast<std::size_t>(state.range(0)), streamStatistics(1));
}

void statisticsToJsonText(benchmark::State& state)
{
    measureToJsonText(state, statisticsList(state));
}
BENCHMARK(statisticsToJsonText)->Arg(1)->Arg(4)->Arg(16);

// The statistics page parses the compact text again before indenting it.
void statisticsParse(benchmark::State& state)
{
    measureParse(state, JsonParser::toJsonText(statisticsList(state)));
}
BENCHMARK(statisticsParse)->Arg(1)->Arg(4)->Arg(16);

void previewsToJsonText(benchmark::State& state)
{
    measureToJsonText(state, previews(static_cast<int>(state.range(0))));
}
BENCHMARK(previewsToJsonText)->Arg(1)->Arg(8)->Arg(32);

// What the companion application does with the previews reply.
void previewsParse(benchmark::State& state)
{
    measureParse(state, JsonParser::toJsonText(previews(static_cast<int>(state.range(0)))));
}
BENCHMARK(previewsParse)->Arg(1)->Arg(8)->Arg(32);

void configBodyParse(benchmark::State& state)
{
    // The adjacent literals join into one JSON object with no line breaks. The frame rate is a
    // string holding a fraction, while width and height are numbers.
    const std::string body =
        R"({"audio":{"bandwidth":"fullband","codec":"opus","frameSize":20,"bitrateKbps":96},)"
        R"("video":{"framerate":"30000/1001","width":1920,"height":1080,"bitrateKbps":8000},)"
        R"("fixAudioNoiseAdobeIssue":true})";
    for (auto _ : state) {
        // A new object for each pass keeps values from the previous parse out of this one; its
        // construction is timed too.
        KelConfig config;
        benchmark::DoNotOptimize(JsonParser::parseConfig(body, config));
    }
}
BENCHMARK(configBodyParse);

void statusesQueryParse(benchmark::State& state)
{
    // An argument of 32 lists windows 65536 to 65567. Each entry appends its own separator, so the
    // target ends in an ampersand.
    std::string target = "/status?";
    for (int i = 0; i < state.range(0); ++i) {
        target += "windowId=" + std::to_string(0x10000 + i) + "&";
    }
    for (auto _ : state) {
        // Starting from an empty list keeps passes alike and includes the cost of growing it.
        std::vector<KelStatus> statuses;
        benchmark::DoNotOptimize(JsonParser::parseStatusesRequest(target, statuses));
    }
}
BENCHMARK(statusesQueryParse)->Arg(1)->Arg(32);

} // namespace

BENCHMARK_MAIN();
