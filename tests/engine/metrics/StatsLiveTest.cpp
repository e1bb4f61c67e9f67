// Statistics of a real stream to an SRT listener on loopback: the getters
// follow the stream second by second, and the report is printed once a
// second in the chosen form, or not at all.
#include "Metrics/cCaptureAndStreamingPipeline.h"

#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Streaming/cStreamingCfgFactory.h"

#include "cPushSession.h"

#include "FreePort.h"
#include "LiveTestSources.h"
#include "Receivers.h"
#include "ScratchDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zolv::kel;
using kel::test::LiveTestAudioSrc;
using kel::test::LiveTestVideoSrc;
using kel::test::waitUntil;
using namespace std::chrono_literals;

namespace {

constexpr int64_t configuredKbps = 5000;

// A self-feeding stream of colour bars: the pushed test picture of the
// harness compresses to a tenth of the configured rate, these bars make the
// encoder spend what it is given, so the measured rate can be checked.
class LiveSrtStream : public ::testing::Test {
protected:
    void startStream()
    {
        auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
        h264->setBitrate(configuredKbps);
        h264->setFramerate(30, 1);
        h264->setResolution(1280, 720);
        pipeline.setVideoCaptureSrc(std::make_shared<LiveTestVideoSrc>("smpte"));
        pipeline.setVideoEncodingCfg(h264);
        pipeline.setAudioCaptureSrc(std::make_shared<LiveTestAudioSrc>());
        pipeline.setAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
        pipeline.setStreamingCfg(cStreamingCfgFactory().create(receiver.url() + "?streamid=live"));
        pipeline.setPrintStats(false);
        ASSERT_TRUE(pipeline.build());
        ASSERT_TRUE(pipeline.start());
    }

    // Waits for the next keepalive's value of a getter to differ from `last`.
    template <typename Getter>
    bool nextValue(Getter getter, std::string& last)
    {
        return waitUntil(
            [&] {
                std::string now = getter();
                if (now == last)
                    return false;
                last = now;
                return true;
            },
            3s);
    }

    void TearDown() override { pipeline.stop(); }

    kel::test::ScratchDir scratch;
    kel::test::SrtLiveTransmitListener receiver{kel::test::freeUdpPort(), scratch.file("received.ts")};
    cCaptureAndStreamingPipeline pipeline;
};

TEST_F(LiveSrtStream, GettersFollowTheStream)
{
    startStream();
    ASSERT_TRUE(waitUntil([&] { return pipeline.getStreamingConditionName() == "good"; }, 20s));
    EXPECT_EQ(pipeline.getPipelineStatusText(), "Running");
    EXPECT_EQ(pipeline.getStreamingProtocol(), "srt");

    // Bytes out grow at every keepalive; the bit rate is measured per second.
    std::string total = pipeline.getTotalKBytesOutText();
    std::vector<int64_t> rates;
    int64_t previousTotal = std::stoll(total);
    int64_t previousPosition = pipeline.getPipelinePosition();
    for (int second = 0; second < 6; ++second) {
        ASSERT_TRUE(nextValue([&] { return pipeline.getTotalKBytesOutText(); }, total)) << "second " << second;
        EXPECT_GT(std::stoll(total), previousTotal);
        previousTotal = std::stoll(total);
        rates.push_back(std::stoll(pipeline.getOutputBitrateText()));
        const int64_t position = pipeline.getPipelinePosition();
        EXPECT_GT(position, previousPosition) << "running time advances";
        previousPosition = position;
    }
    // The encoder's rate control works over a few seconds; their mean is near the target.
    int64_t sum = 0;
    for (int64_t rate : rates)
        sum += rate;
    const int64_t mean = sum / static_cast<int64_t>(rates.size());
    EXPECT_GT(mean, configuredKbps * 7 / 10) << "mean of " << rates.size() << " seconds";
    EXPECT_LT(mean, configuredKbps * 13 / 10) << "mean of " << rates.size() << " seconds";
    EXPECT_NE(pipeline.getPipelineRunningTime(), "99:99:99.99");
    EXPECT_NE(pipeline.getVideoEncodingOutTime(), "99:99:99.99");
    EXPECT_NE(pipeline.getAvDriftTime(), "");
    EXPECT_EQ(pipeline.getVideoOutResolution(), "(1280 x 720)");
    EXPECT_EQ(pipeline.getVideoCodecImplementation() + "/" + pipeline.getVideoCodecName(), "openh264/h264");

    // The SRT counters of the text report.
    pipeline.setJsonStats(false);
    pipeline.updateStatsReport();
    const std::string report = pipeline.getStatsReport();
    std::smatch srt;
    ASSERT_TRUE(std::regex_search(report, srt,
                                  std::regex(R"(\tSRT:\t\t\tRTT: \[([0-9.e+-]+)\] ms, negotiated-latency \[(\d+)\] ms)")))
        << report;
    EXPECT_GT(std::stod(srt[1]), 0.0) << report;
    EXPECT_GT(std::stoi(srt[2]), 0) << report;
    EXPECT_TRUE(std::regex_search(report, std::regex(R"(packets: sent \[[1-9]\d* \(\+\d+\)\])"))) << report;

    // Without its receiver the sink keeps trying to reconnect and only warns,
    // so the pipeline keeps running; its full queues make the stream bad.
    receiver.process().kill();
    EXPECT_TRUE(waitUntil([&] { return pipeline.getStreamingConditionName() != "good"; }, 30s));
    EXPECT_EQ(pipeline.getStreamingConditionName(), "bad");
    EXPECT_EQ(pipeline.getPipelineStatusText(), "Running");
    EXPECT_EQ(pipeline.getNetworkTooSlowAlert(), "yes");
}

// Lines of captured standard output that are reports of the given form.
int countReports(const std::string& output, bool json)
{
    std::istringstream lines(output);
    std::string line;
    int reports = 0;
    while (std::getline(lines, line)) {
        if (json && line.rfind("{\"stats\":", 0) == 0) {
            const nlohmann::json report = nlohmann::json::parse(line);
            const nlohmann::json& stats = report.at("stats");
            for (const char* key : {"time", "pipeline", "alerts", "video", "audio", "stream"})
                EXPECT_TRUE(stats.contains(key)) << key << " in " << line;
            ++reports;
        }
        if (!json && line == "\t=================================== Statistics ===================================")
            ++reports;
    }
    return reports;
}

// The plug-in's road: application-fed default stages, pushed in real time.
class PushedReports : public ::testing::TestWithParam<bool> {
protected:
    // Standard output while a stream is pushed for the given seconds.
    std::string outputOfPushedStream(bool print, bool json, double seconds)
    {
        push::cPushOptions options;
        options.url = receiver.url() + "?streamid=report";
        options.width = 640;
        options.height = 360;
        options.seconds = seconds;
        push::cPushSession session(options);
        ::testing::internal::CaptureStdout();
        // The session's build switches printing off, as the plug-in does.
        const bool built = session.build();
        session.getPipeline().setPrintStats(print);
        session.getPipeline().setJsonStats(json);
        const bool started = built && session.start();
        if (started) {
            session.run();
            session.finish();
        }
        std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(started);
        report = session.getPipeline().getStatsReport();
        return output;
    }

    kel::test::ScratchDir scratch;
    kel::test::SrtLiveTransmitListener receiver{kel::test::freeUdpPort(), scratch.file("received.ts")};
    std::string report;
};

TEST_P(PushedReports, OneReportPerSecondInTheChosenForm)
{
    const bool json = GetParam();
    const std::string output = outputOfPushedStream(true, json, 5);
    const int reports = countReports(output, json);
    // Five seconds pushed, then the end of the stream passes and the pipeline
    // stops; JSON needs a first condition check.
    EXPECT_GE(reports, 4) << output;
    EXPECT_LE(reports, 8) << output;
    if (!json) {
        EXPECT_NE(output.find("\n\tVideo capture:\t\tnum-buffers ["), std::string::npos) << output;
        EXPECT_NE(output.find("\n\tStreaming:\t\ttotal-kBytes-out ["), std::string::npos) << output;
        EXPECT_NE(output.find("\tStatus:\t\t        pipeline       [Running], streaming [good]"), std::string::npos)
            << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, PushedReports, ::testing::Values(true, false),
                         [](const auto& form) { return form.param ? "Json" : "Text"; });

TEST_F(PushedReports, PrintingOffPrintsNothing)
{
    EXPECT_EQ(outputOfPushedStream(false, true, 3), "");
    EXPECT_EQ(report, "");
}

} // namespace
