#pragma once

#include "cPushSession.h"

#include <atomic>
#include <string>
#include <thread>

namespace kel::test {

// A push session fed on a thread of its own, so a test can watch the
// pipeline's getters while frames flow, as the plug-in's web thread does.
class LiveSession {
public:
    explicit LiveSession(const zolv::kel::push::cPushOptions& options) : session(options) {}
    ~LiveSession() { stopFeeding(); }

    bool start()
    {
        if (!session.build() || !session.start())
            return false;
        feeder = std::thread([this] { session.run({}, &cancel); });
        return true;
    }
    void stopFeeding()
    {
        cancel = true;
        if (feeder.joinable())
            feeder.join();
    }
    zolv::kel::cAutoAppCaptureAndAppStreamingPipeline& pipeline() { return session.getPipeline(); }
    std::string alerts()
    {
        auto& p = pipeline();
        return "drift=" + p.getAvDriftAlert() + " underrun=" + p.getFramerateUnderrunAlert() +
               " encoderSlow=" + p.getVideoEncoderTooSlowAlert() + " overflow=" +
               p.getBufferQueueOverflowingAlert() + " networkSlow=" + p.getNetworkTooSlowAlert() +
               " condition=" + p.getStreamingConditionName() + " status=" + p.getStatusName() +
               " video out " + p.getVideoEncodingOutTime() + " audio out " + p.getAudioEncodingOutTime();
    }

private:
    zolv::kel::push::cPushSession session;
    std::atomic<bool> cancel{false};
    std::thread feeder;
};

} // namespace kel::test
