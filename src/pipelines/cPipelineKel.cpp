/*
 * Wraps one engine pipeline that is fed through app sources. The constructor only keeps the parts,
 * and build hands them to the engine, so it belongs before start. Both start and stop change the
 * running flag and reset the timestamps only after the engine call has succeeded.
 */
#include "pipelines/cPipelineKel.h"

#include "Capture/cCaptureAudioSrc.h"
#include "Capture/cCaptureVideoSrc.h"
#include "Encoding/cEncodingAudioCfg.h"
#include "Encoding/cEncodingVideoCfg.h"
#include "Streaming/cStreamingCfg.h"

#include <utility>

using namespace zolv::kel;

cPipelineKel::cPipelineKel(std::shared_ptr<cCaptureVideoSrc> videoSrc, std::shared_ptr<cEncodingVideoCfg> videoEnc,
                           std::shared_ptr<cCaptureAudioSrc> audioSrc, std::shared_ptr<cEncodingAudioCfg> audioEnc,
                           std::shared_ptr<cStreamingCfg> streaming)
    : videoCaptureSrc(std::move(videoSrc)), videoEncodingCfg(std::move(videoEnc)),
      audioCaptureSrc(std::move(audioSrc)), audioEncodingCfg(std::move(audioEnc)),
      streamingCfg(std::move(streaming)), pipeline(std::make_unique<cAutoAppCaptureAndAppStreamingPipeline>())
{
}

cPipelineKel::~cPipelineKel()
{
    // The base stop whatever the final type: the derived parts are gone.
    if (running)
        cPipelineKel::stop();
}

bool cPipelineKel::build()
{
    pipeline->setVideoCaptureSrc(videoCaptureSrc);
    pipeline->setVideoEncodingCfg(videoEncodingCfg);
    pipeline->setAudioCaptureSrc(audioCaptureSrc);
    pipeline->setAudioEncodingCfg(audioEncodingCfg);
    pipeline->setStreamingCfg(streamingCfg);
    // Read here only, so a change to printStats after build does not reach the engine.
    pipeline->setPrintStats(printStats);
    return pipeline->build();
}

bool cPipelineKel::start()
{
    if (!pipeline->start())
        return false;
    running = true;
    clearTimestamps();
    return true;
}

// Touches neither the flag nor the timestamps, which stop updates once this has succeeded.
bool cPipelineKel::stopEngine()
{
    return pipeline->stop();
}

void cPipelineKel::clearTimestamps()
{
    // Each run counts from zero, so no timestamp of an earlier run carries over.
    lastVideoPts = 0;
    nextAudioPts = 0;
}

bool cPipelineKel::stop()
{
    // After a failure the pipeline still counts as running, so the destructor tries the stop
    // again.
    if (!stopEngine())
        return false;
    running = false;
    clearTimestamps();
    return true;
}

void cPipelineKel::drain()
{
    pipeline->drain();
}

void cPipelineKel::awaitDrain()
{
    pipeline->awaitDrain();
}

void cPipelineKel::setDrainOnStop(bool drainFirst)
{
    pipeline->setDrainOnStop(drainFirst);
}

GstElement* cPipelineKel::getVideoAppSrc() const
{
    return pipeline->getVideoAppSrc();
}

GstElement* cPipelineKel::getAudioAppSrc() const
{
    return pipeline->getAudioAppSrc();
}

std::string cPipelineKel::getStatusReport() const
{
    return pipeline ? pipeline->getStatsReport() : std::string();
}

std::string cPipelineKel::getSnapshot()
{
    // The engine call needs somewhere to put the size, which is dropped because the returned
    // string knows its length.
    uint64_t size = 0;
    return pipeline->getSnapshot(size, true);
}
