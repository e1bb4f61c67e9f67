/*
 * Turns frame indexes into timestamped video buffers and the audio that belongs with them, and
 * hands both to the pipeline's application sources. The run loop paces the frames on a steady
 * clock; for each one pushFrame sends the picture first and then tops the tone up to a target
 * time. Video timestamps come from the frame index and audio timestamps from the running sample
 * count, so a late push does not change them. The end-of-stream call has to come after the last
 * frame.
 */
#include "cStreamPusher.h"

#include "Pipeline/cAppCaptureAndStreamingPipeline.h"
#include "System/EngineUtils.h"
#include "System/cGstPtr.h"

#include <chrono>
#include <utility>
#include <thread>

namespace zolv::kel::push {

namespace {
// The tone and the conversions between samples and time share this rate; if they differed, pitch
// and timestamps would drift apart.
constexpr int audioRate = 48000;
constexpr double lateFeedGraceSeconds = 1;
}

// The lambdas hold the pipeline by reference and ask for its sources at every push, so the
// pipeline must outlive this object.
cStreamPusher::cStreamPusher(cAppCaptureAndStreamingPipeline& target, const cPushOptions& pushOptions)
    : cStreamPusher([&target] { return target.getVideoAppSrc(); }, [&target] { return target.getAudioAppSrc(); },
                    pushOptions)
{
}

// The picture takes a whole frame count per crossing, rounded to nearest: 29.97 + 0.5 is cut to
// 30.
cStreamPusher::cStreamPusher(std::function<GstElement*()> video, std::function<GstElement*()> audio,
                             const cPushOptions& pushOptions)
    : videoSource(std::move(video)), audioSource(std::move(audio)), options(pushOptions),
      picture(pushOptions.width, pushOptions.height, static_cast<int>(pushOptions.streamFps() + 0.5),
              pushOptions.picture),
      tone(2, audioRate)
{
}

bool cStreamPusher::pushVideo(uint64_t index)
{
    GstElement* appsrc = videoSource();
    if (!appsrc)
        return false;
    cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, picture.frameSize(), nullptr));
    GstMapInfo map;
    if (!gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE))
        return false;
    picture.render(index, map.data);
    gst_buffer_unmap(buffer.get(), &map);
    const auto num = static_cast<guint64>(options.rateNum);
    const auto den = static_cast<guint64>(options.rateDen);
    GST_BUFFER_PTS(buffer.get()) = gst_util_uint64_scale(index * den, GST_SECOND, num);
    // The duration is the next frame's start minus this one's, so rounding leaves no gaps. At
    // 30000/1001 frame 1 starts at 33366666 ns, frame 2 at 66733333 ns, and the duration is
    // 33366667 ns.
    GST_BUFFER_DURATION(buffer.get()) =
        gst_util_uint64_scale((index + 1) * den, GST_SECOND, num) - GST_BUFFER_PTS(buffer.get());
    return pushAppSrcBuffer(appsrc, buffer.get()) == GST_FLOW_OK;
}

bool cStreamPusher::pushAudioUntil(GstClockTime streamTime)
{
    GstElement* appsrc = audioSource();
    if (!appsrc)
        return false;
    // Counting from the stream's start keeps remainders from adding up: ends at 33366666 and
    // 66733333 ns give samples 1601 and 3203, so blocks of 1601 and 1602.
    const uint64_t endSample = gst_util_uint64_scale(streamTime, audioRate, GST_SECOND);
    if (endSample <= samplesPushed)
        return true;
    const uint64_t frames = endSample - samplesPushed;
    const gsize bytes = frames * 2 * sizeof(int32_t);
    cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, bytes, nullptr));
    GstMapInfo map;
    if (!gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE))
        return false;
    tone.render(samplesPushed, frames, reinterpret_cast<int32_t*>(map.data));
    gst_buffer_unmap(buffer.get(), &map);
    const GstClockTime pts = gst_util_uint64_scale(samplesPushed, GST_SECOND, audioRate);
    // The offset moves only the timestamp; the samples drawn and the duration stay the same.
    GST_BUFFER_PTS(buffer.get()) = pts + static_cast<GstClockTime>(options.audioAheadNs);
    GST_BUFFER_DURATION(buffer.get()) = gst_util_uint64_scale(endSample, GST_SECOND, audioRate) - pts;
    // Advanced whatever the push returns, so a refused block is not sent again and the tone keeps
    // its place in time.
    samplesPushed = endSample;
    return pushAppSrcBuffer(appsrc, buffer.get()) == GST_FLOW_OK;
}

bool cStreamPusher::pushFrame(uint64_t index)
{
    const bool videoOk = pushVideo(index);
    if (videoOk)
        ++framesPushed;
    else
        ++framesRefused;
    if (options.hasAudio()) {
        // Audio covers the video pushed so far; with a slower feed it
        // follows wall time instead, as a real capture would.
        const GstClockTime end =
            options.pushFps > 0
                ? static_cast<GstClockTime>(static_cast<double>(index + 1) * 1e9 / options.pushFps)
                : gst_util_uint64_scale((index + 1) * static_cast<guint64>(options.rateDen), GST_SECOND,
                                        static_cast<guint64>(options.rateNum));
        // Audio goes out even when the video was refused, and its own result does not affect the
        // return value.
        pushAudioUntil(end);
    }
    return videoOk;
}

void cStreamPusher::run(const std::function<void(int)>& everySecond, const std::atomic<bool>* cancel)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const uint64_t total = options.totalFrames();
    const double fps = options.feedFps();
    // A feed that falls behind (a rate no machine keeps up with) still ends
    // about when asked, a moment late at most.
    const auto latest = start + std::chrono::duration_cast<clock::duration>(
                                    std::chrono::duration<double>(options.seconds + lateFeedGraceSeconds));
    int second = 0;
    for (uint64_t i = 0; i < total; ++i) {
        if ((cancel && *cancel) || clock::now() >= latest)
            break;
        // Each deadline counts from the start, so after a late frame the next ones go out without
        // waiting until the feed has caught up.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<clock::duration>(
                                                  std::chrono::duration<double>(static_cast<double>(i) / fps)));
        pushFrame(i);
        const int elapsed = static_cast<int>(static_cast<double>(i + 1) / fps);
        // A loop, because below one frame per second a single frame spans several seconds: at 0.5
        // fps frame 0 reports seconds 1 and 2.
        while (second < elapsed && everySecond)
            everySecond(++second);
    }
}

void cStreamPusher::endOfStream()
{
    for (GstElement* appsrc : {videoSource(), audioSource()}) {
        if (!appsrc)
            continue;
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(appsrc, "end-of-stream", &flow);
    }
}

} // namespace zolv::kel::push
