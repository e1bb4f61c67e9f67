#pragma once

#include "Pipeline/cPipeline.h"
#include "Pipeline/cRetryHandler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zolv::kel {

class cCaptureVideoSrc;
class cCaptureAudioSrc;
class cEncodingVideoCfg;
class cEncodingAudioCfg;
class cStreamingCfg;

// A pipeline of one video branch (capture source, video encoding) and one
// audio branch (capture source, audio encoding) into one streaming output.
// Joins the stages' launch fragments into the pipeline's description, parses
// it, and turns errors of the capture and streaming elements into status
// codes and a retry decision.
//
// Stage configurations are shared with whoever made them; build writes a few
// settings into them. Hand the video stages over before the streaming output.
class cCaptureAndStreamingPipelineBase : public cPipeline
{
public:
    static constexpr int32_t codeParseFailed = 2;
    static constexpr int32_t codeInvalidUrl = 101;
    static constexpr int32_t codeNoConnection = 102;
    static constexpr int32_t codeServerEnded = 103;

    static constexpr int32_t conditionNotStarted = 0;
    static constexpr int32_t conditionGood = 1;
    static constexpr int32_t conditionBad = 2;
    static constexpr int32_t conditionError = 3;

    cCaptureAndStreamingPipelineBase();
    ~cCaptureAndStreamingPipelineBase() override;

    bool build() override;
    bool start() override;

    virtual bool onStreamingError(GstMessage* message);
    virtual bool onSourceError(GstMessage* message);
    virtual bool setStreamingCfg(std::shared_ptr<cStreamingCfg> cfg);
    virtual int32_t getStreamingCondition() = 0;

    bool setVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc> src);
    bool setAudioCaptureSrc(std::shared_ptr<cCaptureAudioSrc> src);
    bool setVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg> cfg);
    bool setAudioEncodingCfg(std::shared_ptr<cEncodingAudioCfg> cfg);

    std::string getStreamingConditionName();
    static std::string conditionName(int32_t condition);

    bool hasVideo() const;
    bool hasAudio() const;
    int32_t peekStreamingCondition() const;
    void clearErrors();
    bool retrySource();
    void copyAudioFixedRate();
    void copyVideoScaler();
    void applyRtspOpusRule();

protected:
    void onBusMessage(cGstPtr<GstMessage> message) override;
    bool keepalive() override;
    std::chrono::milliseconds deliveryTime() override;

    // The launch description of the current stages; false when a branch has
    // no streaming output to end in.
    bool assembleDescription(std::string& text) const;

    std::shared_ptr<cCaptureVideoSrc> videoCaptureSrc;
    std::shared_ptr<cCaptureAudioSrc> audioCaptureSrc;
    std::shared_ptr<cEncodingVideoCfg> videoEncodingCfg;
    std::shared_ptr<cEncodingAudioCfg> audioEncodingCfg;
    std::shared_ptr<cStreamingCfg> streamingCfg;
    std::atomic<int32_t> streamingCondition{conditionNotStarted};
    bool videoPresent = false;
    bool audioPresent = false;
    bool videoAppFed = false;
    bool audioAppFed = false;
    bool videoAutoFed = false;
    bool audioAutoFed = false;
    std::atomic<bool> sourceFailed{false};
    std::atomic<bool> streamingFailed{false};
    std::shared_ptr<cRetryHandler> sourceRetryHandler;
    std::shared_ptr<cRetryHandler> streamingRetryHandler;

private:
    void applyRtmpAudioRule();
    void applyAppSourceH264Rule();
    bool parseDescription(const std::string& text);
};

} // namespace zolv::kel
