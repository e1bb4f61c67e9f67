#pragma once

#include "Pipeline/cAppCaptureAndStreamingPipeline.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace zolv::kel {

// An application-fed pipeline that feeds itself for each kind of media whose
// source is a cCaptureAutoAppSrc: a push thread per kind asks the source for
// buffers at the pace of the media, stamps them and pushes them while the
// appsrc wants data. With plain application sources it behaves as its base.
class cAutoAppCaptureAndStreamingPipeline : public cAppCaptureAndStreamingPipeline
{
public:
    cAutoAppCaptureAndStreamingPipeline();
    ~cAutoAppCaptureAndStreamingPipeline() override;

    bool build() override;
    bool start() override;
    bool stop() override;
    bool replay() override;

    // False when already pushing, not auto-fed, or the source's rate is 0.
    bool startVideoPushing();
    bool startAudioPushing();
    bool stopVideoPushing();
    bool stopAudioPushing();

    void installVideoCaptureSwitches();
    void installAudioCaptureSwitches();

    static void onVideoNeedData(GstElement* appsrc, guint length, gpointer pipeline);
    static void onAudioNeedData(GstElement* appsrc, guint length, gpointer pipeline);
    static void onVideoEnoughData(GstElement* appsrc, gpointer pipeline);
    static void onAudioEnoughData(GstElement* appsrc, gpointer pipeline);

    // A push thread ends once it is this far ahead of the watched counter
    // (2 frames for video, 4 blocks for audio).
    void setWatchedVideoCounter(const std::atomic<int32_t>* counter);
    void setWatchedAudioCounter(const std::atomic<int32_t>* counter);
    int32_t getVideoFramesPushed() const;
    bool hasAutoVideoSource() const;

private:
    static void pushVideoData(cAutoAppCaptureAndStreamingPipeline* pipeline, uint64_t num, uint64_t den);
    static void pushAudioData(cAutoAppCaptureAndStreamingPipeline* pipeline, uint64_t rate);
    void clearInstalledSwitches();

    std::atomic<bool> videoPushing{false};
    std::atomic<bool> audioPushing{false};
    std::thread videoPushThread;
    std::thread audioPushThread;
    std::atomic<bool> videoCaptureEnabled{false};
    std::atomic<bool> audioCaptureEnabled{false};
    std::atomic<int32_t> videoFramesPushed{0};
    const std::atomic<int32_t>* watchedVideoCounter = nullptr;
    const std::atomic<int32_t>* watchedAudioCounter = nullptr;
};

} // namespace zolv::kel
