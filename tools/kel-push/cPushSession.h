#pragma once

#include "cDefaultStages.h"
#include "cPushOptions.h"
#include "cStreamPusher.h"

#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"

#include <atomic>
#include <functional>
#include <string>

namespace zolv::kel::push {

// One stream's life as the plug-in drives it: stages handed over, build,
// start, real-time feeding, then the end of the stream and stop.
class cPushSession {
public:
    explicit cPushSession(const cPushOptions& options);
    ~cPushSession();
    cPushSession(const cPushSession&) = delete;
    cPushSession& operator=(const cPushSession&) = delete;

    bool build();
    bool start();
    // Feeds in real time for the options' duration (or until cancel is set).
    void run(const std::function<void(int)>& everySecond = {}, const std::atomic<bool>* cancel = nullptr);
    // End of stream, a wait for it to pass the pipeline, a moment for the
    // transport to deliver its tail, then stop.
    void finish();

    // "status=Running condition=good bitrate=5012 kbps"
    std::string statusLine();

    cAutoAppCaptureAndAppStreamingPipeline& getPipeline() { return pipeline; }
    const cStreamPusher& getPusher() const { return pusher; }
    const cDefaultStages& getStages() const { return stages; }

private:
    cPushOptions options;
    cDefaultStages stages;
    cAutoAppCaptureAndAppStreamingPipeline pipeline;
    cStreamPusher pusher;
};

} // namespace zolv::kel::push
