/*
 * Ties a stream's identity to its engine pipeline: construction derives the output from the URL, a
 * stop resets the room and URL, and the status calls merge the identity with live engine readings.
 * The running flag decides what a status contains: while it is false the engine is not asked at
 * all. The window id and the audio flag survive a stop.
 */
#include "pipelines/cStreamingPipelineKel.h"

#include "Capture/cCaptureAudioSrc.h"
#include "Capture/cCaptureVideoSrc.h"
#include "Encoding/cEncodingAudioCfg.h"
#include "Encoding/cEncodingVideoCfg.h"

#include <utility>

using namespace zolv::kel;

cStreamingPipelineKel::cStreamingPipelineKel(std::shared_ptr<cCaptureVideoSrc> videoSrc,
                                             std::shared_ptr<cEncodingVideoCfg> videoEnc,
                                             std::shared_ptr<cCaptureAudioSrc> audioSrc,
                                             std::shared_ptr<cEncodingAudioCfg> audioEnc,
                                             const KelStreamInformationWithId& id)
    : cPipelineKel(std::move(videoSrc), std::move(videoEnc), std::move(audioSrc), std::move(audioEnc), nullptr),
      identity(id)
{
    // The base was given no streaming stage because the factory is a member of this class and does
    // not exist until the base is constructed.
    streamingCfg = streamingCfgFactory.create(identity.url);
    if (!identity.audioEnabled) {
        audioCaptureSrc.reset();
        audioEncodingCfg.reset();
    }
}

cStreamingPipelineKel::cStreamingPipelineKel(const KelStreamInformationWithId& id)
    : cPipelineKel(nullptr, nullptr, nullptr, nullptr, nullptr), identity(id)
{
}

bool cStreamingPipelineKel::stop()
{
    // A failed engine stop changes nothing here: the flag, time stamps and identity stay, so the
    // stream still reports as running.
    if (!stopEngine())
        return false;
    running = false;
    clearTimestamps();
    identity.roomId = "0";
    identity.url.clear();
    return true;
}

std::string cStreamingPipelineKel::getConnectionStatus()
{
    const std::string condition = engine().getStreamingConditionName();
    if (condition == "good")
        return "connected";
    if (condition == "bad")
        return "warning";
    // Any other condition passes through under the engine's own name, "not-started" included,
    // which getStatus then turns into "connected".
    return condition;
}

void cStreamingPipelineKel::fillIdentity(KelStatus& status) const
{
    status.roomId = identity.roomId;
    status.url = identity.url;
    status.audioEnabled = identity.audioEnabled;
    status.windowId = identity.windowId;
}

KelStatus cStreamingPipelineKel::getStatus()
{
    KelStatus status;
    fillIdentity(status);
    if (!running) {
        status.status = "not-started";
        status.outputBitrateKbps = 0;
        return status;
    }
    // Stays -1 in the status when the engine writes no value, which keeps it apart from a measured
    // 0.
    int64_t kbps = -1;
    engine().getOutputBitrateKbps(kbps);
    status.outputBitrateKbps = kbps;
    status.status = getConnectionStatus();
    // Started, but the engine has not judged it yet.
    if (status.status == "not-started")
        status.status = "connected";
    return status;
}
