// The audio path: the editor's audio is pulled once per tick while a
// pipeline wants more, and pushed into the audio-carrying stream and the
// local audio pipeline.
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "pipelines/cStreamingPipelineKel.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Encoding/cEncodingAudioAutoCfg.h"
#include "Streaming/cStreamingPlaybackAutoAudioSinkCfg.h"
#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <cstring>

namespace {

constexpr uint64_t gateAllowanceNs = 16000000;
constexpr uint32_t audioBlockCapacity = 524288;
constexpr uint64_t audioRate = 48000;

// A pipeline may take another block while its next stamp is less than 16 ms
// ahead of its own clock: the host-timer time since it was started.
bool gateOpen(const std::shared_ptr<cPipelineKel>& pipeline, uint64_t nowMs)
{
    if (!pipeline || !pipeline->isRunning())
        return false;
    const uint64_t start = pipeline->getStartTimeMs();
    const uint64_t clockNs = (nowMs > start ? nowMs - start : 0) * 1000000ull;
    return pipeline->getNextAudioPts() < clockNs + gateAllowanceNs;
}

} // namespace

uint32_t CVistrelTransmitterPlugin::AudioBlockBytes() const
{
    const int64_t channels = audioChannels < 0 ? 0 : audioChannels.load();
    const int64_t bytes = static_cast<int64_t>(samplesPerTick) * channels * 4;
    // Never beyond the block, whatever channel count the editor gave.
    return static_cast<uint32_t>(std::min<int64_t>(bytes, audioBlockCapacity));
}

bool CVistrelTransmitterPlugin::StreamAudioGateOpen()
{
    return gateOpen(audioStream, TimerMs());
}

bool CVistrelTransmitterPlugin::LocalAudioGateOpen()
{
    return gateOpen(localAudioPipeline, TimerMs());
}

void CVistrelTransmitterPlugin::PullAudioForTopOfFrame()
{
    GenericAudioPlayRecCallback fill = nullptr;
    void* context = nullptr;
    bool pull = false;
    const uint32_t bytes = AudioBlockBytes();
    {
        std::lock_guard lock(transmitterLock);
        if (!audioBlock)
            return;
        std::memset(audioBlock.get(), 0, bytes);
        fill = audioFill;
        context = audioFillContext;
        if (audioOn) {
            // The carrier sets the pace while it runs; otherwise the local
            // pipeline does. Each is gated on its own clock, so neither
            // starves the other.
            if (audioStream && audioStream->isRunning()) {
                if (!StreamAudioGateOpen())
                    return;
                pull = true;
            } else if (localAudioPipeline && localAudioPipeline->isRunning()) {
                if (!LocalAudioGateOpen())
                    return;
                pull = true;
            }
        }
    }
    // Outside the lock: the editor's callback may wait on its own threads.
    if (pull && fill)
        fill(context, audioBlock.get(), static_cast<uint32_t>(samplesPerTick.load()), nullptr, 0, 0);
    std::lock_guard lock(transmitterLock);
    if (StreamAudioGateOpen())
        SendAudioFrameToStreamingKelPipeline(audioStream);
    if (LocalAudioGateOpen())
        SendAudioFrameToStreamingKelPipeline(localAudioPipeline);
}

void CVistrelTransmitterPlugin::SendAudioFrameToStreamingKelPipeline(const std::shared_ptr<cPipelineKel>& wrapper)
{
    std::lock_guard lock(transmitterLock);
    if (!wrapper)
        return;
    const uint32_t bytes = AudioBlockBytes();
    const uint64_t duration = gst_util_uint64_scale(GST_SECOND, static_cast<uint64_t>(samplesPerTick), audioRate);
    if (GstElement* appsrc = wrapper->getAudioAppSrc()) {
        zolv::kel::cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, bytes, nullptr));
        if (buffer) {
            gst_buffer_fill(buffer.get(), 0, audioBlock.get(), bytes);
            GST_BUFFER_PTS(buffer.get()) = wrapper->getNextAudioPts();
            GST_BUFFER_DURATION(buffer.get()) = duration;
            PushIntoAppSrc(appsrc, buffer.get());
        }
    }
    // Moves on whatever became of the push.
    wrapper->setNextAudioPts(wrapper->getNextAudioPts() + duration);
}

bool CVistrelTransmitterPlugin::StartDualAudioPipeline()
{
    std::lock_guard lock(transmitterLock);
    localAudioPipeline.reset();
    auto source = std::make_shared<zolv::kel::cCaptureAudioAppSrc>();
    source->setChannels(2);
    source->setRate(48000);
    source->setFormat("S32LE");
    auto pipeline = std::make_shared<cPipelineKel>(nullptr, nullptr, source,
                                                   std::make_shared<zolv::kel::cEncodingAudioAutoCfg>(),
                                                   std::make_shared<zolv::kel::cStreamingPlaybackAutoAudioSinkCfg>());
    // The computer's own speakers need no clean end; the editor's and the
    // clock's threads stop it and must not wait.
    pipeline->setDrainOnStop(false);
    localAudioPipeline = pipeline;
    const bool started = pipeline->build() && pipeline->start();
    pipeline->setNextAudioPts(0);
    pipeline->setStartTimeMs(TimerMs());
    return started;
}

bool CVistrelTransmitterPlugin::StopDualAudioPipeline()
{
    std::lock_guard lock(transmitterLock);
    if (localAudioPipeline && localAudioPipeline->isRunning())
        return localAudioPipeline->stop();
    return false;
}
