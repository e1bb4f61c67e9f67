#pragma once

#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zolv::kel {
class cCaptureVideoSrc;
class cCaptureAudioSrc;
class cEncodingVideoCfg;
class cEncodingAudioCfg;
class cStreamingCfg;
} // namespace zolv::kel

// The plug-in's hold on one engine pipeline (a stream, the playback snapshot,
// the local audio): the stages it is built from, whether it runs, and the
// time stamps of what was pushed into it. No lock of its own: every call but
// getSnapshot happens under the transmitter lock.
class cPipelineKel {
public:
    cPipelineKel(std::shared_ptr<zolv::kel::cCaptureVideoSrc> videoCaptureSrc,
                 std::shared_ptr<zolv::kel::cEncodingVideoCfg> videoEncodingCfg,
                 std::shared_ptr<zolv::kel::cCaptureAudioSrc> audioCaptureSrc,
                 std::shared_ptr<zolv::kel::cEncodingAudioCfg> audioEncodingCfg,
                 std::shared_ptr<zolv::kel::cStreamingCfg> streamingCfg);
    // A running wrapper is stopped here with the base stop, whatever its type.
    virtual ~cPipelineKel();
    cPipelineKel(const cPipelineKel&) = delete;
    cPipelineKel& operator=(const cPipelineKel&) = delete;

    bool build();
    bool start();
    // A running engine pipeline gets end-of-stream first and up to a second
    // for it to reach its receiver (unless setDrainOnStop(false)).
    virtual bool stop();
    bool isRunning() const { return running; }
    // The stop in two halves, so that it can wait without the transmitter
    // lock and several streams can end at once: end-of-stream goes in, then
    // the wait for it (see cPipeline::drain). awaitDrain touches only the
    // engine's drain and may run without the lock.
    void drain();
    void awaitDrain();
    void setDrainOnStop(bool drainFirst);

    void setStartTimeMs(uint64_t ms) { startTimeMs = ms; }
    uint64_t getStartTimeMs() const { return startTimeMs; }
    void setLastVideoPts(uint64_t pts) { lastVideoPts = pts; }
    uint64_t getLastVideoPts() const { return lastVideoPts; }
    void setNextAudioPts(uint64_t pts) { nextAudioPts = pts; }
    uint64_t getNextAudioPts() const { return nextAudioPts; }

    // Targets of "push-buffer", borrowed from the engine; valid after a
    // successful build.
    GstElement* getVideoAppSrc() const;
    GstElement* getAudioAppSrc() const;

    std::string getStatusReport() const;
    // Base64 JPEG of the next sample of an application output; blocks up to
    // the engine's snapshot time-out. The only call made without the lock.
    std::string getSnapshot();

    // The engine pipeline's metric getters, for the statistics.
    zolv::kel::cCaptureAndStreamingPipeline& enginePipeline() { return *pipeline; }

    bool hasVideo() const { return videoCaptureSrc || videoEncodingCfg; }
    bool hasAudio() const { return audioCaptureSrc || audioEncodingCfg; }

protected:
    // The engine pipeline's own stop, which leaves the flags to the caller.
    bool stopEngine();
    void clearTimestamps();
    zolv::kel::cAutoAppCaptureAndAppStreamingPipeline& engine() { return *pipeline; }

    std::shared_ptr<zolv::kel::cCaptureVideoSrc> videoCaptureSrc;
    std::shared_ptr<zolv::kel::cEncodingVideoCfg> videoEncodingCfg;
    std::shared_ptr<zolv::kel::cCaptureAudioSrc> audioCaptureSrc;
    std::shared_ptr<zolv::kel::cEncodingAudioCfg> audioEncodingCfg;
    std::shared_ptr<zolv::kel::cStreamingCfg> streamingCfg;
    bool printStats = false;
    bool running = false;
    uint64_t startTimeMs = 0;
    uint64_t lastVideoPts = 0;
    uint64_t nextAudioPts = 0;

private:
    std::unique_ptr<zolv::kel::cAutoAppCaptureAndAppStreamingPipeline> pipeline;
};
