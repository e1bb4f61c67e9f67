// The statistics texts and reports of a capture-and-streaming pipeline, from
// controlled values: a pipeline built as the plug-in builds it (application
// video and audio, H.264, AAC, SRT), not started, with the cached positions,
// drift and alerts set by hand.
#include "Metrics/cCaptureAndStreamingPipeline.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Streaming/cStreamingCfgFactory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <regex>
#include <string>

using namespace zolv::kel;

namespace {

// Lifts the protected cached values to public, so that a test can write them directly and read
// them back through the ordinary getters and reports without a running stream.
class ReportedPipeline : public cCaptureAndStreamingPipeline {
public:
    using cCaptureAndStreamingPipeline::audioCapturePosition;
    using cCaptureAndStreamingPipeline::audioEncodingOutPosition;
    using cCaptureAndStreamingPipeline::audioEncodingPosition;
    using cCaptureAndStreamingPipeline::avDrift;
    using cCaptureAndStreamingPipeline::avDriftAlert;
    using cCaptureAndStreamingPipeline::status;
    using cCaptureAndStreamingPipeline::videoCapturePosition;
    using cCaptureAndStreamingPipeline::videoEncodingOutPosition;
    using cCaptureAndStreamingPipeline::videoEncodingPosition;

    // 1:02:03.45 into the stream; audio 50 ms behind the video after the encoders.
    void setPositions()
    {
        // Positions are in nanoseconds: 3723450000000 is 3723.45 s, which is 3600 + 120 + 3.45 and
        // so prints as 1:02:03.45.
        videoCapturePosition = 3723450000000;
        videoEncodingPosition = 3723400000000;
        videoEncodingOutPosition = 3723300000000;
        audioCapturePosition = 3723450000000;
        audioEncodingPosition = 3723350000000;
        audioEncodingOutPosition = 3723250000000;
        // Audio minus video, here 3723250000000 - 3723300000000 = -50000000. A negative drift
        // means that the audio position is the smaller one. The getters take this cached value as
        // it is, so a test that moves the positions must set the drift too.
        avDrift = audioEncodingOutPosition - videoEncodingOutPosition;
    }
};

// The getter test spells this size out as "(640 x 360)", so both constants and that text must
// change together.
constexpr int videoWidth = 640;
constexpr int videoHeight = 360;

// The plug-in's stages: v210 application video, H.264, 2-channel S32LE
// application audio, AAC, SRT.
void handOverPluginStages(cCaptureAndStreamingPipeline& pipeline, const std::string& url)
{
    // Takes the base class, so the same stages serve both the opened-up pipeline and a plain one.
    // The URL alone decides which output is created; the caller still has to build.
    auto video = std::make_shared<cCaptureVideoAppSrc>();
    video->setFormat("v210");
    video->setResolution(videoWidth, videoHeight);
    video->setFramerate(30, 1);
    pipeline.setVideoCaptureSrc(video);
    pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    pipeline.setAudioCaptureSrc(std::make_shared<cCaptureAudioAppSrc>());
    pipeline.setAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
    pipeline.setStreamingCfg(cStreamingCfgFactory().create(url));
}

// Googletest makes a new fixture for each test, so alerts, configuration and report text changed
// by one test do not reach the next. The pipeline is built but not started, which is why its
// counters stay at zero.
class StatsReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        handOverPluginStages(pipeline, "srt://127.0.0.1:9?streamid=report");
        // A fatal failure in SetUp also skips the test body, so no test runs on a pipeline that
        // was not built.
        ASSERT_TRUE(pipeline.build());
        pipeline.setPositions();
        // Set by hand although the drift is only 50 ms, a quarter of the 200 ms limit. The "yes"
        // in the expected texts therefore shows that reports print the cached alert and do not
        // work it out again from the drift.
        pipeline.avDriftAlert = true;
    }

    // The update composes and stores the text, and the getter only hands out what is stored. When
    // the update produces nothing, the result is the text of an earlier call, which the tests
    // below make use of.
    std::string textReport()
    {
        pipeline.setJsonStats(false);
        pipeline.updateStatsReport();
        return pipeline.getStatsReport();
    }

    ReportedPipeline pipeline;
};

// The expected report is kept in one piece per section, so that a test can leave out exactly what
// a switch removes. The header belongs to none of the switches: it stands above whatever sections
// remain.
const std::string reportHeader =
    "\t=================================== Statistics ===================================\n";
const std::string statusLine = "\tStatus:\t\t        pipeline       [Not started], streaming [not-started], "
                               "AV Drift [yes], framerate underrun [no], video encoder too slow [no]\n";
// The pipeline's own clock has no position before the start and shows 99:99:99.99, while the stage
// times come from the values set by hand. Times are cut to hundredths, and the drift line puts an
// "A" before the signed text of the drift getter.
const std::string runningTimeLines = "\trunning time:\t\tpipeline       [99:99:99.99]\n"
                                     "\t\t\t\tvideo: capture [1:02:03.45], encoding [1:02:03.40], "
                                     "output queue [1:02:03.30]\n"
                                     "\t\t\t\taudio: capture [1:02:03.45], encoding [1:02:03.35], "
                                     "output queue [1:02:03.25]\n"
                                     "\t\t\t\tA/V Drift:     [A-0:00:00.05]\n";
const std::string videoCaptureLine = "\tVideo capture:\t\tnum-buffers [0], nb-bytes [0]\n";
const std::string audioCaptureLine = "\tAudio capture:\t\tnum-buffers [0], nb-bytes [0]\n";
// Belongs to the third section: with only that switch on, this is the sole line below the header.
const std::string videoEncodingLine = "\tVideo encoding:\t\tfps: [0]\n";
const std::string queueLines = "\tQueues:\t\t\tvideo-capture-out [0/0] buffers, video-encoding-out [0/0] buffers\n"
                               "\t\t\t\taudio-capture-out [0/0] buffers, audio-encoding-out [0/0] buffers\n";
// Compared byte for byte, so the blank after "Rate:" counts, and so does the colon after the video
// "In", which the audio line does not have.
const std::string rateLines = "\tRate: \t\t\tvideo: In: [0], out [0], dropped = [0], duplicated = [0]\n"
                              "\t\t\t\taudio: In [0], out [0], dropped = [0]\n";
// The total is a plain count and starts at 0, whereas a bit rate of -1 says that there is no
// measurement.
const std::string streamingLines =
    "\tStreaming:\t\ttotal-kBytes-out [0], bitrate [-1] kbps\n"
    "\tSRT:\t\t\tRTT: [0] ms, negotiated-latency [0] ms, estimated-bandwidth [0] mbps, sending-bitrate [0] mbps\n"
    "\t\t\t\tpackets: sent [0 (+0)], dropped [0 (+0)], lost [0 (+0)], resent [0 (+0)]\n";

TEST_F(StatsReport, TextReportHasEveryLabelAndSpacing)
{
    // Comparing the whole text also pins the order of the sections and catches a line that is
    // added or lost.
    EXPECT_EQ(textReport(), reportHeader + statusLine + runningTimeLines + videoCaptureLine + audioCaptureLine
                                + videoEncodingLine + queueLines + rateLines + streamingLines);
}

TEST_F(StatsReport, SwitchesGateTheirSections)
{
    struct Case {
        const char* name;
        // Pointer to the setter of the switch under test; the loop calls it with false.
        void (cStatsConfiguration::*off)(bool);
        std::string expected;
    };
    // The tail that follows the running times and the video capture line, shared by the first two
    // rows.
    const std::string details = audioCaptureLine + videoEncodingLine + queueLines + rateLines + streamingLines;
    const Case cases[] = {
        {"status", &cStatsConfiguration::setShowStatus,
         reportHeader + runningTimeLines + videoCaptureLine + details},
        // Without running times the details follow the status line, without the video capture line.
        {"running time", &cStatsConfiguration::setShowRunningTime, reportHeader + statusLine + details},
        {"audio capture", &cStatsConfiguration::setShowAudioCapture,
         reportHeader + statusLine + runningTimeLines + videoCaptureLine + videoEncodingLine + queueLines
             + rateLines + streamingLines},
        {"queues", &cStatsConfiguration::setShowQueues,
         reportHeader + statusLine + runningTimeLines + videoCaptureLine + audioCaptureLine + videoEncodingLine
             + rateLines + streamingLines},
        {"rate", &cStatsConfiguration::setShowRate,
         reportHeader + statusLine + runningTimeLines + videoCaptureLine + audioCaptureLine + videoEncodingLine
             + queueLines + streamingLines},
        {"streaming", &cStatsConfiguration::setShowStreaming,
         reportHeader + statusLine + runningTimeLines + videoCaptureLine + audioCaptureLine + videoEncodingLine
             + queueLines + rateLines},
    };
    for (const Case& c : cases) {
        // A new configuration has every switch on, so each row turns off exactly one. Setting it
        // on the pipeline replaces the one from the row before.
        cStatsConfiguration configuration;
        (configuration.*c.off)(false);
        pipeline.setStatsConfiguration(configuration);
        EXPECT_EQ(textReport(), c.expected) << c.name << " off";
    }
}

TEST_F(StatsReport, AReportThatIsNotProducedKeepsThePreviousText)
{
    const std::string previous = textReport();

    cStatsConfiguration allOff;
    // The setters share one signature, which lets the braced list deduce a single pointer type. A
    // setter with another parameter type would not fit in here.
    for (auto off : {&cStatsConfiguration::setShowStatus, &cStatsConfiguration::setShowRunningTime,
                     &cStatsConfiguration::setShowThirdSection, &cStatsConfiguration::setShowAudioCapture,
                     &cStatsConfiguration::setShowQueues, &cStatsConfiguration::setShowRate,
                     &cStatsConfiguration::setShowStreaming})
        (allOff.*off)(false);
    pipeline.setStatsConfiguration(allOff);
    // Makes a kept text distinguishable from a rebuilt one: a full report composed now would read
    // "AV Drift [no]" and differ from the previous text.
    pipeline.avDriftAlert = false;
    EXPECT_EQ(textReport(), previous);

    // The third section alone still counts as a switch that is on.
    cStatsConfiguration thirdOnly = allOff;
    thirdOnly.setShowThirdSection(true);
    pipeline.setStatsConfiguration(thirdOnly);
    EXPECT_EQ(textReport(), reportHeader + videoEncodingLine);

    // JSON needs a streaming condition other than "not started".
    pipeline.setStatsConfiguration(cStatsConfiguration());
    // All switches are on again, so only the condition can hold the report back. The stored text
    // stays the one from the third section, even though the form has changed to JSON.
    pipeline.setJsonStats(true);
    pipeline.updateStatsReport();
    EXPECT_EQ(pipeline.getStatsReport(), reportHeader + videoEncodingLine);

    // Without statistics nothing is ever produced.
    cCaptureAndStreamingPipeline withoutStatistics;
    // This pipeline has no output that would turn statistics on, and there is no earlier text to
    // keep, so the report stays empty.
    withoutStatistics.updateStatsReport();
    EXPECT_EQ(withoutStatistics.getStatsReport(), "");
}

TEST_F(StatsReport, JsonReportCarriesTheNamedMembers)
{
    // Writing the status by hand moves the condition away from "not started" without running
    // anything, which the JSON form requires.
    pipeline.status = cPipeline::statusError; // condition 3: a report is produced
    pipeline.setJsonStats(true);
    pipeline.updateStatsReport();
    const std::string report = pipeline.getStatsReport();
    const nlohmann::json json = nlohmann::json::parse(report);
    // Compact, keys in byte order.
    EXPECT_EQ(json.dump(), report);

    const nlohmann::json& stats = json.at("stats");
    EXPECT_EQ(json.size(), 1u);
    // Only the shape can be checked, as the clock differs at each run. The offset is a sign and
    // four digits, without a colon.
    EXPECT_TRUE(std::regex_match(stats.at("time").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4})")))
        << stats.at("time");
    // The missing pipeline position becomes 0 here, not the 99:99:99.99 of the text form.
    EXPECT_EQ(stats.at("pipeline"), (nlohmann::json{{"status", "Error"}, {"runningTime", 0}}));
    // Whole objects are compared, so an additional member fails the test as well. The buffer queue
    // overflow alert has a text getter but no member here.
    EXPECT_EQ(stats.at("alerts"), (nlohmann::json{{"audioVideoOutOfSync", "yes"},
                                                  {"framerateUnderrun", "no"},
                                                  {"networkIsTooSlow", "no"},
                                                  {"videoEncoderIsTooSlow", "no"}}));

    // The eight queue members are the same for video and audio; each side copies them and merges
    // in its own.
    const nlohmann::json queueMembers = {
        {"encoderQueueBufferLevel", 0}, {"encoderQueueBufferMax", 0},   {"encoderQueueTimeLevel", 0},
        {"encoderQueueTimeMax", 0},     {"streamerQueueBufferLevel", 0}, {"streamerQueueBufferMax", 0},
        {"streamerQueueTimeLevel", 0},  {"streamerQueueTimeMax", 0},
    };
    nlohmann::json video = queueMembers;
    // Times carry the seconds within the minute: 3723.45 s is 62 full minutes and 3.45 s, so 3.45
    // is expected. The f suffix matters, because the report holds a float widened to double, about
    // 3.45000005, which does not equal the double 3.45.
    video.update({{"captureTime", 3.45f}, {"encodingTime", 3.4f}, {"outputQueueTime", 3.3f},
                  {"captureFramerate", 0}, {"encodingFramerate", 0}, {"nbCapturedFrames", 0},
                  {"nbDuplicatedFrames", 0}, {"nbDroppedFrames", 0}, {"nbInputFrames", 0}});
    EXPECT_EQ(stats.at("video"), video);
    nlohmann::json audio = queueMembers;
    audio.update({{"captureTime", 3.45f}, {"encodingTime", 3.35f}, {"outputQueueTime", 3.25f},
                  {"nbCapturedSamples", 0}, {"nbDroppedSamples", 0}, {"nbSamples", 0}});
    EXPECT_EQ(stats.at("audio"), audio);
    // The drift of -50 ms appears as 0.05 s without its sign, whereas the text form shows the
    // minus.
    EXPECT_EQ(stats.at("stream"), (nlohmann::json{{"audioVideoDrift", 0.05f},
                                                  {"outputBitrateKbps", -1},
                                                  {"totalkBytesOut", 0}}));

    cStatsConfiguration noStreaming;
    // A section that is switched off loses its key altogether; it is not left as an empty object.
    // The status is still an error, so this update does produce a new report.
    noStreaming.setShowStreaming(false);
    pipeline.setStatsConfiguration(noStreaming);
    pipeline.updateStatsReport();
    EXPECT_FALSE(nlohmann::json::parse(pipeline.getStatsReport()).at("stats").contains("stream"));
}

TEST_F(StatsReport, PrintingWritesTheReportAndALineEnd)
{
    // Composed before the capture starts, so the captured output holds only what printing writes.
    // The report already ends with a line end, so the additional one leaves an empty line after
    // it.
    const std::string report = textReport();
    ::testing::internal::CaptureStdout();
    pipeline.printStatsReport();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), report + "\n");
}

TEST_F(StatsReport, TextGettersOfTheBuiltPipeline)
{
    // The getters all run while this array is filled, before the first comparison. Texts are
    // exact, down to the blank before the comma in the video capture text, which the audio text
    // lacks. Joined getters such as the four video rates give one digit each, hence "0000".
    const std::pair<std::string, std::string> cases[] = {
        {pipeline.getPipelineStatusText(), "Not started"},
        {pipeline.getAvDriftAlert(), "yes"},
        {pipeline.getFramerateUnderrunAlert(), "no"},
        {pipeline.getVideoEncoderTooSlowAlert(), "no"},
        {pipeline.getBufferQueueOverflowingAlert(), "no"},
        {pipeline.getNetworkTooSlowAlert(), "no"},
        {pipeline.getPipelineRunningTime(), "99:99:99.99"},
        {pipeline.getVideoCaptureTime(), "1:02:03.45"},
        {pipeline.getVideoEncodingTime(), "1:02:03.40"},
        {pipeline.getVideoEncodingOutTime(), "1:02:03.30"},
        {pipeline.getAudioCaptureTime(), "1:02:03.45"},
        {pipeline.getAudioEncodingTime(), "1:02:03.35"},
        {pipeline.getAudioEncodingOutTime(), "1:02:03.25"},
        {pipeline.getAvDriftTime(), "-0:00:00.05"},
        {pipeline.getVideoCaptureText(), "0 buffers , 0 bytes"},
        // The application source knows its size before any frame arrives.
        {pipeline.getVideoInResolution(), "(640 x 360)"},
        {pipeline.getVideoEncodingText(), "0 fps"},
        {pipeline.getVideoOutResolution(), "(? x ?)"},
        {pipeline.getResolutionText(), "(640 x 360)->(? x ?)"},
        {pipeline.getVideoCodecImplementation() + "/" + pipeline.getVideoCodecName(), "openh264/h264"},
        {pipeline.getAudioCaptureText(), "0 buffers, 0 bytes"},
        {pipeline.getVideoCaptureQueueText(), "0/0 buffers"},
        {pipeline.getVideoEncodingQueueText(), "0/0 buffers"},
        {pipeline.getAudioCaptureQueueText(), "0/0 buffers"},
        {pipeline.getAudioEncodingQueueText(), "0/0 buffers"},
        {pipeline.getVideoRateIn() + pipeline.getVideoRateOut() + pipeline.getVideoRateDropped()
             + pipeline.getVideoRateDuplicated(),
         "0000"},
        {pipeline.getAudioRateIn() + pipeline.getAudioRateOut() + pipeline.getAudioRateDropped(), "000"},
        {pipeline.getTotalKBytesOutText(), "0"},
        {pipeline.getOutputBitrateText(), "-1"},
        {pipeline.getStreamingProtocol(), "srt"},
    };
    // The number in a failure message is the row's index from 0, so case 7 is the video capture
    // time.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].first, cases[i].second) << "case " << i;

    // Starting from 99 shows that the getter writes the 0 itself. The result true means that the
    // stage exists and has counted nothing yet.
    uint64_t frames = 99;
    EXPECT_TRUE(pipeline.getVideoFramesOut(frames));
    EXPECT_EQ(frames, 0u);
    uint64_t samples = 99;
    EXPECT_TRUE(pipeline.getAudioSamplesOut(samples));
    EXPECT_EQ(samples, 0u);
    // -1 stands for no position; the text getter turns it into 99:99:99.99.
    EXPECT_EQ(pipeline.getPipelinePosition(), -1);
}

TEST_F(StatsReport, DriftTextFollowsThePositionsAfterTheEncoders)
{
    struct Case {
        int64_t audioOut;
        int64_t videoOut;
        int64_t drift;
        const char* text;
    };
    // The first three rows give no text because a position is missing, and an audio position of 0
    // counts as missing just like -1. The others show the sign, with plus for a drift of zero:
    // 2000000000 - 500000000 = 1500000000 ns gives +0:00:01.50.
    const Case cases[] = {
        {-1, 1000, 0, ""},
        {0, 1000, 0, ""},
        {1000, -1, 0, ""},
        {1000, 1000, 0, "+0:00:00.00"},
        {2000000000, 500000000, 1500000000, "+0:00:01.50"},
        {1000, 50001000, -50000000, "-0:00:00.05"},
    };
    for (const Case& c : cases) {
        pipeline.audioEncodingOutPosition = c.audioOut;
        pipeline.videoEncodingOutPosition = c.videoOut;
        pipeline.avDrift = c.drift;
        EXPECT_EQ(pipeline.getAvDriftTime(), c.text) << c.audioOut << " " << c.videoOut;
    }
    pipeline.audioEncodingOutPosition = -1;
    EXPECT_EQ(pipeline.getAudioEncodingOutTime(), "99:99:99.99");
}

TEST(StatsGetters, AnEmptyPipelineAnswersEveryGetter)
{
    // No stage is set, so each getter has to answer without one. Most texts are then empty, but
    // the resolution keeps its brackets with question marks and the running time its placeholder.
    cCaptureAndStreamingPipeline pipeline;
    EXPECT_EQ(pipeline.getPipelineStatusText(), "Not started");
    EXPECT_EQ(pipeline.getPipelineRunningTime(), "99:99:99.99");
    EXPECT_EQ(pipeline.getAvDriftTime(), "");
    EXPECT_EQ(pipeline.getVideoCaptureText(), "");
    EXPECT_EQ(pipeline.getVideoInResolution(), "(? x ?)");
    EXPECT_EQ(pipeline.getVideoCodecName(), "");
    EXPECT_EQ(pipeline.getVideoCodecImplementation(), "");
    EXPECT_EQ(pipeline.getAudioCaptureText(), "");
    EXPECT_EQ(pipeline.getTotalKBytesOutText(), "");
    EXPECT_EQ(pipeline.getOutputBitrateText(), "");
    EXPECT_EQ(pipeline.getStreamingProtocol(), "");
    uint64_t frames = 99;
    // The number is set to 0 here too, so only the result false tells a missing stage from a stage
    // that has counted nothing.
    EXPECT_FALSE(pipeline.getVideoFramesOut(frames));
    EXPECT_EQ(frames, 0u);
    EXPECT_FALSE(pipeline.getAudioSamplesOut(frames));
    EXPECT_EQ(frames, 0u);
}

TEST(StatsGetters, LocalPlayHasNoStreamingTexts)
{
    cCaptureAndStreamingPipeline pipeline;
    // Local play is an output without streaming figures: both texts are empty, where the SRT
    // output gives "0" and "-1" before its start. The protocol is still named.
    handOverPluginStages(pipeline, "play://");
    ASSERT_TRUE(pipeline.build());
    EXPECT_EQ(pipeline.getTotalKBytesOutText(), "");
    EXPECT_EQ(pipeline.getOutputBitrateText(), "");
    EXPECT_EQ(pipeline.getStreamingProtocol(), "play");
}

} // namespace
