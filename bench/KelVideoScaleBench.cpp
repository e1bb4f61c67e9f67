// Frames per second through kelvideoscale within its bounds, compared with a
// plain passthrough and a plain videoscale, and through the default H.264
// stage at 1080p30 from v210. Pictures are rendered once up front and fed
// from an appsrc, so the source costs next to nothing.
#include "Capture/cCaptureVideoSrc.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "System/StaticPlugins.h"
#include "System/cGstPtr.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using zolv::kel::cGstPtr;

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;

std::string v210Caps()
{
    return "video/x-raw,format=v210,width=" + std::to_string(frameWidth) +
           ",height=" + std::to_string(frameHeight) + ",framerate=30/1";
}

cGstPtr<GstElement> parse(const std::string& description)
{
    GError* rawError = nullptr;
    GstElement* parsed = gst_parse_launch(description.c_str(), &rawError);
    cGstPtr<GError> error(rawError);
    if (parsed == nullptr || error)
        throw std::runtime_error("cannot parse: " + description +
                                 (error ? ": " + std::string(error->message) : ""));
    return cGstPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(parsed)));
}

// A moving test picture, so the encoder sees real motion.
const std::vector<cGstPtr<GstBuffer>>& pictures()
{
    static const std::vector<cGstPtr<GstBuffer>> rendered = [] {
        constexpr int count = 15;
        auto pipeline = parse("videotestsrc pattern=ball num-buffers=" + std::to_string(count) +
                              " ! " + v210Caps() + " ! appsink name=out sync=false");
        cGstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        std::vector<cGstPtr<GstBuffer>> buffers;
        while (buffers.size() < count) {
            cGstPtr<GstSample> sample(
                gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
            if (!sample)
                break;
            buffers.emplace_back(gst_buffer_ref(gst_sample_get_buffer(sample.get())));
        }
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        if (buffers.empty())
            throw std::runtime_error("no test pictures");
        return buffers;
    }();
    return rendered;
}

// The engine's capture stage around an appsrc that carries the pictures. Its
// output queue must not drop: every picture pushed is one measured.
class PictureFeedSrc : public zolv::kel::cCaptureVideoSrc
{
public:
    PictureFeedSrc() { setLeaky("no"); }

    std::string description() override
    {
        return "appsrc format=time block=true max-bytes=" +
               std::to_string(4 * gst_buffer_get_size(pictures().front().get())) + " caps=\"" +
               v210Caps() + "\"";
    }
};

struct Run {
    double seconds = 0;
    guint64 delivered = 0; // pictures that reached the sink
};

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    ++*static_cast<guint64*>(counter);
    return GST_PAD_PROBE_OK;
}

// Pushes the given number of pictures through "appsrc ! stage ! fakesink" and
// measures the wall time from the first push to end of stream.
Run runThrough(GstElement* pipeline, GstElement* source, GstElement* sink, int64_t frames)
{
    Run run;
    cGstPtr<GstPad> sinkPad(gst_element_get_static_pad(sink, "sink"));
    gst_pad_add_probe(sinkPad.get(), GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &run.delivered,
                      nullptr);
    cGstPtr<GstBus> bus(gst_element_get_bus(pipeline));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const auto& rendered = pictures();
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < frames; ++i) {
        // Shallow copies share the pixels; only the time stamps differ.
        GstBuffer* frame = gst_buffer_copy(rendered[static_cast<size_t>(i) % rendered.size()].get());
        GST_BUFFER_PTS(frame) = gst_util_uint64_scale(static_cast<guint64>(i), GST_SECOND, 30);
        GST_BUFFER_DURATION(frame) = gst_util_uint64_scale(1, GST_SECOND, 30);
        if (gst_app_src_push_buffer(GST_APP_SRC(source), frame) != GST_FLOW_OK)
            break;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    cGstPtr<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), 120 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const auto stop = std::chrono::steady_clock::now();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_EOS)
        throw std::runtime_error("the pipeline did not reach end of stream");
    run.seconds = std::chrono::duration<double>(stop - start).count();
    return run;
}

void runStage(benchmark::State& state, const std::string& stage)
{
    PictureFeedSrc source;
    const std::string description =
        source.build() + " ! " + stage + " ! fakesink name=bench-sink sync=false";
    Run total;
    for (auto _ : state) {
        auto pipeline = parse(description);
        cGstPtr<GstElement> appsrc(
            gst_bin_get_by_name(GST_BIN(pipeline.get()), "video-capture-element"));
        cGstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "bench-sink"));
        const Run run = runThrough(pipeline.get(), appsrc.get(), sink.get(), state.range(0));
        state.SetIterationTime(run.seconds);
        total.seconds += run.seconds;
        total.delivered += run.delivered;
    }
    // Frames out per second of wall time; not a rate counter, which would
    // divide by this thread's CPU time instead.
    state.counters["fps"] = static_cast<double>(total.delivered) / total.seconds;
    state.counters["frames"] = static_cast<double>(total.delivered);
}

void BM_Passthrough(benchmark::State& state) { runStage(state, "identity"); }

void BM_VideoScale(benchmark::State& state) { runStage(state, "videoscale"); }

void BM_KelVideoScaleWithinBounds(benchmark::State& state)
{
    runStage(state, "kelvideoscale n-threads=4 max-width=3840 max-height=2160");
}

void BM_DefaultH264Stage(benchmark::State& state)
{
    zolv::kel::cEncodingVideoH264Cfg h264;
    h264.setFramerate(30, 1);
    h264.setResolution(0, 0);
    h264.setMaxResolution(3840, 2160);
    runStage(state, h264.build());
}

// Argument: pictures per run.
BENCHMARK(BM_Passthrough)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_VideoScale)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_KelVideoScaleWithinBounds)
    ->Arg(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_DefaultH264Stage)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    gst_init_static_plugins();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
