#pragma once

#include "cPushOptions.h"
#include "cTestPicture.h"
#include "cTestTone.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace zolv::kel {
class cAppCaptureAndStreamingPipeline;
}

namespace zolv::kel::push {

// Feeds a running application-fed pipeline as the plug-in does: one v210
// frame per frame period and the audio that goes with it, each stamped with
// its own presentation time, into the handles the pipeline hands out.
class cStreamPusher {
public:
    cStreamPusher(cAppCaptureAndStreamingPipeline& pipeline, const cPushOptions& options);
    // Feeds the two application sources of any pipeline (a benchmark's plain
    // GStreamer peer); a source may be null when the options have no audio.
    cStreamPusher(std::function<GstElement*()> videoSource, std::function<GstElement*()> audioSource,
                  const cPushOptions& options);

    // Pushes in real time until every frame of the options went out or
    // `cancel` is set; calls `everySecond` with the whole seconds pushed.
    void run(const std::function<void(int)>& everySecond, const std::atomic<bool>* cancel = nullptr);
    // Frame `index` and the audio up to its end, now.
    bool pushFrame(uint64_t index);
    // Tells both sources that no more data comes, so muxers finish their files.
    void endOfStream();

    uint64_t getFramesPushed() const { return framesPushed; }
    uint64_t getFramesRefused() const { return framesRefused; }
    uint64_t getSamplesPushed() const { return samplesPushed; }

private:
    bool pushVideo(uint64_t index);
    bool pushAudioUntil(GstClockTime streamTime);

    std::function<GstElement*()> videoSource;
    std::function<GstElement*()> audioSource;
    cPushOptions options;
    cTestPicture picture;
    cTestTone tone;
    std::vector<int32_t> audioBlock;
    uint64_t framesPushed = 0;
    uint64_t framesRefused = 0;
    uint64_t samplesPushed = 0;
};

} // namespace zolv::kel::push
