// Cost of the once-a-second statistics work of one running pipeline: the
// keepalive (probe refresh, positions, alerts, condition, report) and the
// getters behind the plug-in's statistics operation, measured on a live
// 1080p30 application-fed stream to an SRT listener in this process.
#include "FreePort.h"
#include "cDefaultStages.h"
#include "cStreamPusher.h"

#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"
#include "System/StaticPlugins.h"
#include "System/cGstPtr.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace zolv::kel;

namespace {

// The keepalive is the pipeline thread's; the benchmark calls it from its own
// thread as well (all it touches is under the statistics lock).
class BenchPipeline : public cAutoAppCaptureAndAppStreamingPipeline {
public:
    using cAutoAppCaptureAndAppStreamingPipeline::checkStreamingConditions;
    using cAutoAppCaptureAndAppStreamingPipeline::keepalive;
};

// A stream as the plug-in runs it: default stages, printing off, fed in real
// time on a thread of its own, received by an srtsrc listener.
class LiveStream {
public:
    LiveStream()
    {
        const int port = kel::test::freeUdpPort();
        const std::string listenerText =
            "srtsrc uri=srt://127.0.0.1:" + std::to_string(port) + "?mode=listener ! fakesink sync=false";
        listener.reset(gst_parse_launch(listenerText.c_str(), nullptr));
        gst_element_set_state(listener.get(), GST_STATE_PLAYING);

        options.url = "srt://127.0.0.1:" + std::to_string(port) + "?streamid=bench";
        options.seconds = 24 * 3600;
        stages = std::make_unique<push::cDefaultStages>(options);
        stages->applyTo(pipeline);
        pipeline.setPrintStats(false);
        ready = pipeline.build() && pipeline.start();
        pusher = std::make_unique<push::cStreamPusher>(pipeline, options);
        feeder = std::thread([this] { pusher->run({}, &cancel); });
        // Let the encoder, the transport and the probes settle.
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }

    ~LiveStream()
    {
        cancel = true;
        feeder.join();
        pipeline.stop();
        gst_element_set_state(listener.get(), GST_STATE_NULL);
    }

    bool ready = false;
    BenchPipeline pipeline;

private:
    push::cPushOptions options;
    cGstPtr<GstElement> listener;
    std::unique_ptr<push::cDefaultStages> stages;
    std::unique_ptr<push::cStreamPusher> pusher;
    std::atomic<bool> cancel{false};
    std::thread feeder;
};

LiveStream& liveStream()
{
    static LiveStream stream;
    return stream;
}

// Standard output sent to /dev/null while the printing keepalive is timed.
class SilencedStdout {
public:
    SilencedStdout()
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~SilencedStdout()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    int saved;
};

bool startLive(benchmark::State& state)
{
    if (!liveStream().ready) {
        state.SkipWithError("the stream did not start");
        return false;
    }
    return true;
}

void keepaliveWith(benchmark::State& state, bool print, bool json)
{
    if (!startLive(state))
        return;
    BenchPipeline& pipeline = liveStream().pipeline;
    pipeline.setJsonStats(json);
    pipeline.setPrintStats(print);
    {
        SilencedStdout silenced;
        for (auto _ : state)
            benchmark::DoNotOptimize(pipeline.keepalive());
    }
    pipeline.setPrintStats(false);
    state.counters["reportBytes"] = static_cast<double>(pipeline.getStatsReport().size());
}

// The plug-in's configuration: printing off, so no report is built.
void BM_KeepaliveWithoutReport(benchmark::State& state)
{
    keepaliveWith(state, false, true);
}

// The engine's default: JSON report built and printed (to /dev/null).
void BM_KeepaliveJsonReport(benchmark::State& state)
{
    keepaliveWith(state, true, true);
}

void BM_KeepaliveTextReport(benchmark::State& state)
{
    keepaliveWith(state, true, false);
}

void BM_CheckStreamingConditions(benchmark::State& state)
{
    if (!startLive(state))
        return;
    for (auto _ : state)
        liveStream().pipeline.checkStreamingConditions();
}

void reportOnly(benchmark::State& state, bool json)
{
    if (!startLive(state))
        return;
    BenchPipeline& pipeline = liveStream().pipeline;
    pipeline.setJsonStats(json);
    for (auto _ : state)
        pipeline.updateStatsReport();
}

void BM_UpdateJsonReport(benchmark::State& state)
{
    reportOnly(state, true);
}

void BM_UpdateTextReport(benchmark::State& state)
{
    reportOnly(state, false);
}

// What the plug-in's statistics operation reads of one stream, in its order.
void BM_StatisticsGetters(benchmark::State& state)
{
    if (!startLive(state))
        return;
    BenchPipeline& p = liveStream().pipeline;
    for (auto _ : state) {
        std::string texts[] = {
            p.getPipelineStatusText(),       p.getAvDriftAlert(),          p.getFramerateUnderrunAlert(),
            p.getVideoEncoderTooSlowAlert(), p.getBufferQueueOverflowingAlert(), p.getNetworkTooSlowAlert(),
            p.getPipelineRunningTime(),      p.getVideoCaptureTime(),      p.getVideoEncodingTime(),
            p.getVideoEncodingOutTime(),     p.getAudioCaptureTime(),      p.getAudioEncodingTime(),
            p.getAudioEncodingOutTime(),     p.getAvDriftTime(),           p.getVideoCaptureText(),
            p.getVideoInResolution(),        p.getVideoEncodingText(),     p.getVideoOutResolution(),
            p.getVideoCodecImplementation(), p.getVideoCodecName(),        p.getAudioCaptureText(),
            p.getVideoCaptureQueueText(),    p.getVideoEncodingQueueText(), p.getAudioCaptureQueueText(),
            p.getAudioEncodingQueueText(),   p.getVideoRateIn(),           p.getVideoRateOut(),
            p.getVideoRateDropped(),         p.getVideoRateDuplicated(),   p.getAudioRateIn(),
            p.getAudioRateOut(),             p.getAudioRateDropped(),      p.getTotalKBytesOutText(),
            p.getOutputBitrateText(),        p.getStreamingProtocol(),
        };
        benchmark::DoNotOptimize(texts);
    }
}

BENCHMARK(BM_KeepaliveWithoutReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeepaliveJsonReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeepaliveTextReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckStreamingConditions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateJsonReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateTextReport)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatisticsGetters)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    g_setenv("GST_DEBUG", "*:0", FALSE);
    gst_init(nullptr, nullptr);
    gst_init_static_plugins();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
