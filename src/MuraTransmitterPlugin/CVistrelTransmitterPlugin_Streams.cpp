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
#include "Encoding/cEncodingAudioAutoCfg.h"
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

} // namespace

bool CVistrelTransmitterPlugin::LaunchStreamingPipeline(const KelStreamInformationWithId& identity)
{
    std::lock_guard lock(transmitterLock);
    // A request's texts must never split the launch text into new elements
    // or properties; such a stream cannot be launched.
    if (!zolv::kel::isLaunchSafe(identity.url) || !zolv::kel::isLaunchSafe(identity.roomId))
        return false;
    if (identity.audioEnabled && audioEncodingRefused)
        return false;

    std::shared_ptr<zolv::kel::cCaptureVideoSrc> videoSource;
    if (identity.windowId != 0) {
        videoSource = kel::card::createWindowSource(identity.windowId);
        if (!videoSource)
            return false;
    } else {
        if (!queueFrameCopy || !queueFrameCopy->isValid())
            return false;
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
    videoEncoding->setDropOnly(false);

    auto stream = std::make_shared<cStreamingPipelineKel>(videoSource, videoEncoding, appAudioSrc, audioEncodingCfg,
                                                          identity);
    if (!stream->build() || !stream->start())
        return false;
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
    return true;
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
        StartStreamLocked(identity);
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
    std::lock_guard lock(transmitterLock);
    return StartStreamLocked(identity);
}

Error CVistrelTransmitterPlugin::StartStreamLocked(const KelStreamInformationWithId& identity)
{
    Error answer;
    auto entry = streamMap.find(identity.windowId);
    if (entry != streamMap.end() && entry->second && entry->second->isRunning()) {
        answer.set(500, "Stream already running, stop it first");
        return answer;
    }
    if (identity.windowId == 0 || kel::card::isCapturableWindow(identity.windowId)) {
        NotifyServicePipe("start");
        const bool launched = LaunchStreamingPipeline(identity);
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
