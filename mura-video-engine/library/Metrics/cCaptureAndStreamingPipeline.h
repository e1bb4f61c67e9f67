#pragma once

#include "Metrics/cCaptureAndStreamingSampleStats.h"
#include "Metrics/cMetricAppSrc.h"
#include "Metrics/cMetricAudioRate.h"
#include "Metrics/cMetricIdentity.h"
#include "Metrics/cMetricQueue.h"
#include "Metrics/cMetricStreamingBase.h"
#include "Metrics/cMetricVideoDeviceSrc.h"
#include "Metrics/cMetricVideoRate.h"
#include "Metrics/cMetricVideoSrc.h"
#include "Metrics/cStatsConfiguration.h"
#include "Pipeline/cCaptureAndStreamingPipelineBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zolv::kel {

class cElementInfo;

// The capture-and-streaming pipeline with its health watch: metric probes
// bound at build time, refreshed once a second by the keepalive on the
// pipeline thread, from which the A/V drift, five alerts and the streaming
// condition are derived.
//
// Threads: the keepalive writes probes, positions, drift, alerts and the
// condition under the statistics lock (recursive: the text report asks for
// the condition name under it); getters on the callers' threads read under
// the same lock and never wait for the pipeline thread. The lock is never
// held together with the runner's mutex.
class cCaptureAndStreamingPipeline : public cCaptureAndStreamingPipelineBase {
public:
    using SampleCallback = std::function<void(cCaptureAndStreamingSampleStats)>;

    static constexpr int64_t avDriftLimitNs = 200000000;
    static constexpr double framerateUnderrunMargin = 3.0;

    cCaptureAndStreamingPipeline();
    // Stops the pipeline thread first: the keepalive uses this class's members.
    ~cCaptureAndStreamingPipeline() override;

    bool build() override;
    bool setStreamingCfg(std::shared_ptr<cStreamingCfg> cfg) override;
    // The last check's condition while running; otherwise 0 (not started) or
    // 3 (error) from the pipeline status.
    int32_t getStreamingCondition() override;
    int32_t getLastStreamingCondition();
    // false with kbps 0 without statistics, with kbps -1 before playing or
    // without a streaming probe.
    bool getOutputBitrateKbps(int64_t& kbps);

    bool isAudioVideoDrifting();
    bool isFramerateUnderrun();
    bool isVideoEncoderTooSlow();
    bool isNetworkTooSlow();
    bool isBufferQueueOverflowing();

    void setSampleCallback(SampleCallback callback);

    // ---- Statistics texts and reports (cCaptureAndStreamingPipelineStats.cpp).
    // Every getter reads under the statistics lock and returns a new text.
    void setStatsEnabled(bool enabled);
    void setPrintStats(bool print);
    void setJsonStats(bool json);
    void setStatsConfiguration(cStatsConfiguration configuration);

    std::string getPipelineStatusText();
    std::string getAvDriftAlert();
    std::string getFramerateUnderrunAlert();
    std::string getVideoEncoderTooSlowAlert();
    std::string getBufferQueueOverflowingAlert();
    std::string getNetworkTooSlowAlert();
    std::string getPipelineRunningTime();
    std::string getVideoCaptureTime();
    std::string getVideoEncodingTime();
    std::string getVideoEncodingOutTime();
    std::string getAudioCaptureTime();
    std::string getAudioEncodingTime();
    std::string getAudioEncodingOutTime();
    // Empty until both encoders have a position; else the sign and the duration.
    std::string getAvDriftTime();
    std::string getVideoCaptureText();
    std::string getVideoInResolution();
    std::string getVideoEncodingText();
    std::string getVideoOutResolution();
    std::string getResolutionText();
    std::string getVideoCodecName();
    std::string getVideoCodecImplementation();
    std::string getAudioCaptureText();
    std::string getVideoCaptureQueueText();
    std::string getVideoEncodingQueueText();
    std::string getAudioCaptureQueueText();
    std::string getAudioEncodingQueueText();
    std::string getVideoRateIn();
    std::string getVideoRateOut();
    std::string getVideoRateDropped();
    std::string getVideoRateDuplicated();
    std::string getAudioRateIn();
    std::string getAudioRateOut();
    std::string getAudioRateDropped();
    // Empty without a streaming probe.
    std::string getTotalKBytesOutText();
    std::string getOutputBitrateText();
    std::string getStreamingProtocol();
    bool getVideoFramesOut(uint64_t& frames);
    bool getAudioSamplesOut(uint64_t& samples);
    // The pipeline's position now, -1 when the query fails.
    int64_t getPipelinePosition();

    // JSON (jsonStats) or text report into statsReport; a report that is not
    // produced leaves the previous text.
    virtual void updateStatsReport();
    virtual std::string getStatsReport();
    // Writes a copy taken under the lock, so readers never wait for stdout.
    virtual void printStatsReport();
    // ---- end of statistics texts and reports

protected:
    bool keepalive() override;

    void checkStreamingConditions();
    void refreshVideoMetrics();
    void refreshAudioMetrics();
    void refreshStreamingMetric();
    bool createVideoMetrics(GstElement* element);
    bool createAudioMetrics(GstElement* element);
    bool createStreamingMetric(GstElement* element);
    void sendStatsSample();

    // Everything below is guarded by statsMutex.
    cMetricQueue videoCaptureQueueMetric;
    cMetricQueue audioCaptureQueueMetric;
    cMetricQueue videoEncodingQueueMetric;
    cMetricQueue audioEncodingQueueMetric;
    std::shared_ptr<cMetricStreamingBase> streamingMetric;
    cMetricVideoRate videoRateMetric;
    cMetricAudioRate audioRateMetric;
    std::shared_ptr<cMetricVideoDeviceSrc> videoDeviceSrcMetric;
    std::shared_ptr<cMetricVideoSrc> videoSrcMetric;
    std::shared_ptr<cMetricAppSrc> videoAppSrcMetric;
    std::shared_ptr<cMetricAppSrc> audioAppSrcMetric;
    cMetricIdentity videoEncodingIdentityMetric;
    cMetricIdentity videoCaptureIdentityMetric;
    cMetricIdentity audioCaptureIdentityMetric;

    std::atomic<bool> statsEnabled{false};
    bool printStats = true;
    bool jsonStats = true;
    std::string statsReport;
    cStatsConfiguration statsConfiguration;
    SampleCallback sampleCallback;
    int64_t videoCapturePosition = -1;
    int64_t videoEncodingPosition = -1;
    int64_t videoEncodingOutPosition = -1;
    int64_t audioCapturePosition = -1;
    int64_t audioEncodingPosition = -1;
    int64_t audioEncodingOutPosition = -1;
    int64_t avDrift = 0;
    bool avDriftAlert = false;
    bool framerateUnderrun = false;
    bool videoEncoderTooSlow = false;
    bool networkTooSlow = false;
    bool bufferQueueOverflowing = false;

    mutable std::recursive_mutex statsMutex;

private:
    // Names the probe after the record and binds it to that element of the
    // pipeline (unbound when the pipeline has none of that name).
    static void bindMetric(cMetric& metric, const cElementInfo& info, GstElement* element);
    static int64_t queryPosition(GstElement* element, const char* name);
    static bool isFull(const cMetricQueue& queue);

    // Report helpers (cCaptureAndStreamingPipelineStats.cpp); called under statsMutex.
    std::string avDriftText() const;
    bool videoRateOn() const;
    bool audioRateOn() const;
    std::string composeJsonReport(int64_t position);
    std::string composeTextReport(int64_t position);
};

} // namespace zolv::kel
