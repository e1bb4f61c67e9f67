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
};

} // namespace zolv::kel
