// The streaming side: launching, registering and restarting streams, the
// start and stop operations and the service-pipe notice.
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "MuraTransmitterPlugin/WindowSources.h"
#include "pipelines/cErrorPipelineKel.h"
#include "pipelines/cStreamingPipelineKel.h"
#include "pipelines/cVideoBufferCopy.h"
#include "records/JsonParser.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Capture/cColorimetry.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingAudioAutoCfg.h"
#include "Encoding/cEncodingAudioOpusCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Encoding/cEncodingVideoJpegCfg.h"
#include "Encoding/cEncodingVideoRawCfg.h"
#include "Pipeline/LaunchText.h"
#include "Streaming/cStreamingAppCfg.h"
#include "System/cSystemDescription.h"

#include "kel/platform/ServicePipe.h"

namespace {

bool isPlayUrl(const std::string& url)
{
    return url.rfind("play://", 0) == 0;
}

template <typename T>
bool copyAs(const std::shared_ptr<zolv::kel::cEncodingAudioCfg>& from,
            std::shared_ptr<zolv::kel::cEncodingAudioCfg>& to)
{
    if (const auto typed = std::dynamic_pointer_cast<T>(from))
        to = std::make_shared<T>(*typed);
    return to != nullptr;
}

// A copy of the card's audio encoding, of each type the card sets; null for
// any other.
std::shared_ptr<zolv::kel::cEncodingAudioCfg> copyOf(const std::shared_ptr<zolv::kel::cEncodingAudioCfg>& shared)
{
    std::shared_ptr<zolv::kel::cEncodingAudioCfg> copy;
    copyAs<zolv::kel::cEncodingAudioAacCfg>(shared, copy) || copyAs<zolv::kel::cEncodingAudioOpusCfg>(shared, copy) ||
        copyAs<zolv::kel::cEncodingAudioAutoCfg>(shared, copy);
    return copy;
}

} // namespace

bool CVistrelTransmitterPlugin::LaunchStreamingPipeline(const KelStreamInformationWithId& identity)
{
    std::lock_guard lock(transmitterLock);
    const auto stream = PrepareStream(identity, false);
    if (!stream || !stream->build() || !stream->start())
        return false;
    InstallStream(identity, stream);
    return true;
}

bool CVistrelTransmitterPlugin::LaunchWindowStream(const KelStreamInformationWithId& identity,
                                                   std::unique_lock<std::recursive_mutex>& lock)
{
    auto stream = PrepareStream(identity, true);
    if (!stream)
        return false;
    // Parsing and starting a pipeline take a while; the clock keeps its
    // pace meanwhile. The stream's stages are its own, so nothing it reads
    // changes under it.
    lock.unlock();
    const bool running = stream->build() && stream->start();
    lock.lock();
    if (!running)
        return false;
    // Started otherwise meanwhile (no web operation does that): the first
    // stays, this one goes, stopped without the lock.
    const auto entry = streamMap.find(identity.windowId);
    if (entry != streamMap.end() && entry->second && entry->second->isRunning()) {
        lock.unlock();
        stream.reset();
        lock.lock();
        return false;
    }
    InstallStream(identity, stream);
    return true;
}

std::shared_ptr<cStreamingPipelineKel> CVistrelTransmitterPlugin::PrepareStream(const KelStreamInformationWithId& identity,
                                                                                bool ownStages)
{
    // A request's texts must never split the launch text into new elements
    // or properties; such a stream cannot be launched.
    if (!zolv::kel::isLaunchSafe(identity.url) || !zolv::kel::isLaunchSafe(identity.roomId))
        return nullptr;
    if (identity.audioEnabled && audioEncodingRefused)
        return nullptr;

    std::shared_ptr<zolv::kel::cCaptureVideoSrc> videoSource;
    if (identity.windowId != 0) {
        videoSource = kel::card::createWindowSource(identity.windowId);
        if (!videoSource)
            return nullptr;
    } else {
        if (!queueFrameCopy || !queueFrameCopy->isValid())
            return nullptr;
        AdoptLatestFrameFormat();
        appVideoSrc->setResolution(frameWidth, frameHeight);
        appVideoSrc->setFramerate(static_cast<uint64_t>(streamFramerateNum), static_cast<uint64_t>(streamFramerateDen));
        appVideoSrc->setColorimetry(zolv::kel::cColorimetry(1, 5, 3, 2));
        videoSource = appVideoSrc;
    }

    std::shared_ptr<zolv::kel::cEncodingVideoCfg> videoEncoding = videoEncodingCfg;
    if (isPlayUrl(identity.url)) {
        if (identity.audioEnabled) {
            auto autoAudio = std::make_shared<zolv::kel::cEncodingAudioAutoCfg>();
            autoAudio->setQueueBuffers(10);
            audioEncodingCfg = autoAudio;
        }
        auto raw = std::make_shared<zolv::kel::cEncodingVideoRawCfg>();
        raw->setFramerate(streamFramerateNum, streamFramerateDen);
        raw->setBitrate(5000);
        raw->setQueueBuffers(1);
        videoEncoding = raw;
    }
    std::shared_ptr<zolv::kel::cCaptureAudioSrc> audioSource = appAudioSrc;
    std::shared_ptr<zolv::kel::cEncodingAudioCfg> audioEncoding = audioEncodingCfg;
    if (ownStages) {
        // A build writes into its stages, and the clock thread may build
        // the playback stream from the shared ones at the same time.
        if (videoEncoding == videoEncodingCfg)
            videoEncoding = std::make_shared<zolv::kel::cEncodingVideoH264Cfg>(*videoEncodingCfg);
        audioSource = std::make_shared<zolv::kel::cCaptureAudioAppSrc>(*appAudioSrc);
        audioEncoding = copyOf(audioEncodingCfg);
        if (identity.audioEnabled && !audioEncoding)
            return nullptr;
    }
    videoEncoding->setDropOnly(false);
    return std::make_shared<cStreamingPipelineKel>(videoSource, videoEncoding, audioSource, audioEncoding, identity);
}

void CVistrelTransmitterPlugin::InstallStream(const KelStreamInformationWithId& identity,
                                              const std::shared_ptr<cStreamingPipelineKel>& stream)
{
    // Its own time base: the video stamps of this stream count from here.
    stream->setStartTimeMs(TimerMs());
    if (identity.windowId == 0) {
        playbackStreamWidth = frameWidth;
        playbackStreamHeight = frameHeight;
    }
    // Only a stream that runs takes the audio over.
    if (identity.audioEnabled)
        audioStream = stream;
    streamMap[identity.windowId] = stream;
}

void CVistrelTransmitterPlugin::RegisterErrorPipeline(const KelStreamInformationWithId& identity)
{
    std::lock_guard lock(transmitterLock);
    streamMap[identity.windowId] = std::make_shared<cErrorPipelineKel>(identity);
}

bool CVistrelTransmitterPlugin::StartPlaybackSnapshotPipeline()
{
    std::lock_guard lock(transmitterLock);
    snapshotPipeline.reset();
    AdoptLatestFrameFormat();
    auto source = std::make_shared<zolv::kel::cCaptureVideoAppSrc>();
    source->setFormat("v210");
    source->setResolution(frameWidth, frameHeight);
    source->setFramerate(static_cast<uint64_t>(streamFramerateNum), static_cast<uint64_t>(streamFramerateDen));
    auto pipeline = std::make_shared<cPipelineKel>(source, std::make_shared<zolv::kel::cEncodingVideoJpegCfg>(),
                                                   nullptr, nullptr, std::make_shared<zolv::kel::cStreamingAppCfg>());
    snapshotPipeline = pipeline;
    if (!pipeline->build() || !pipeline->start())
        return false;
    pipeline->setStartTimeMs(TimerMs());
    return true;
}

void CVistrelTransmitterPlugin::RestartPlaybackStreams()
{
    std::lock_guard lock(transmitterLock);
    // The streams being stopped are not launched again.
    if (streamsStopping)
        return;
    auto restart = [this](const std::shared_ptr<cStreamingPipelineKel>& stream) {
        const KelStreamInformationWithId identity = stream->getStreamInformation();
        // At once: this runs on the clock thread under the lock, and the
        // stream goes on at the new format right away.
        stream->setDrainOnStop(false);
        stream->stop();
        // The window streamed a moment ago: the clock does not ask the X
        // server (one that stops answering would stop it). A window gone
        // meanwhile ends the new stream in error.
        StartStreamLocked(identity, true, nullptr);
    };
    auto entry = streamMap.find(0);
    const std::shared_ptr<cStreamingPipelineKel> playback = entry != streamMap.end() ? entry->second : nullptr;
    if (audioStream && audioStream != playback && audioStream->isRunning())
        restart(audioStream);
    if (playback && playback->isRunning())
        restart(playback);
}

Error CVistrelTransmitterPlugin::Start_Stream(KelStreamInformationWithId& identity)
{
    // Asked before the lock: an X server that stops answering must not stop
    // the clock.
    const bool capturable = identity.windowId == 0 || kel::card::isCapturableWindow(identity.windowId);
    std::unique_lock lock(transmitterLock);
    return StartStreamLocked(identity, capturable, &lock);
}

Error CVistrelTransmitterPlugin::StartStreamLocked(const KelStreamInformationWithId& identity, bool capturable,
                                                   std::unique_lock<std::recursive_mutex>* lock)
{
    Error answer;
    auto entry = streamMap.find(identity.windowId);
    if (entry != streamMap.end() && entry->second && entry->second->isRunning()) {
        answer.set(500, "Stream already running, stop it first");
        return answer;
    }
    if (capturable) {
        NotifyServicePipe("start");
        const bool launched = identity.windowId != 0 && lock ? LaunchWindowStream(identity, *lock)
                                                             : LaunchStreamingPipeline(identity);
        const std::string description = zolv::kel::cSystemDescription().toJson();
        JsonParser::parseSystemInformation(description, systemInformation);
        if (!launched) {
            answer.set(500, "Could not stop start stream");
            return answer;
        }
        streamStartTimeMs = TimerMs();
        streamingActive = true;
        return answer;
    }
    answer.set(404, "Window with this ID unavailable to be started or not found");
    RegisterErrorPipeline(identity);
    streamingActive = true;
    return answer;
}

Error CVistrelTransmitterPlugin::Stop_streams()
{
    Error answer;
    std::vector<std::shared_ptr<cStreamingPipelineKel>> stopping;
    {
        std::lock_guard lock(transmitterLock);
        if (StopCoolDownActive()) {
            answer.set(500, "Could not process Stop request, webserver on cooldown");
            return answer;
        }
        if (!streamingActive) {
            answer.set(500, "Could not stop streaming as no stream is currently active");
            return answer;
        }
        StartStopCoolDown();
        for (auto& [windowId, stream] : streamMap) {
            if (stream && stream->isRunning()) {
                stream->drain();
                stopping.push_back(stream);
            }
        }
        streamsStopping = true;
    }
    // All ends at once and without the lock: the clock keeps its pace while
    // they reach the receivers, within one shared second however many
    // receivers stall.
    for (const auto& stream : stopping)
        stream->awaitDrain();
    std::lock_guard lock(transmitterLock);
    streamsStopping = false;
    bool allStopped = true;
    for (const auto& stream : stopping)
        allStopped = stream->stop() && allStopped;
    NotifyServicePipe("stop");
    if (!allStopped) {
        answer.set(500, "Stop Streaming Failed");
        return answer;
    }
    audioStream.reset();
    streamingActive = false;
    return answer;
}

void CVistrelTransmitterPlugin::NotifyServicePipe(const char* word)
{
    kel::platform::writeServicePipe(servicePipePath.c_str(), word);
}
