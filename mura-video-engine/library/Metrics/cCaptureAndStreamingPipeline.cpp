/*
 * Adds statistics and health checks to the base capture and streaming pipeline. With statistics
 * on, a successful build binds metrics by name to elements of the parsed pipeline. keepalive then
 * refreshes them, works out the streaming condition and hands a sample to the callback. statsMutex
 * guards the metrics, positions and alerts; checkStreamingConditions holds it while calling checks
 * that lock it again, so it has to be a recursive mutex. Take the reference from elementRef before
 * locking it.
 */
#include "Metrics/cCaptureAndStreamingPipeline.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Capture/cCaptureVideoDeviceSrc.h"
#include "Encoding/cEncodingAudioCfg.h"
#include "Encoding/cEncodingVideoCfg.h"
#include "Metrics/cMetricStreamingRtmp.h"
#include "Metrics/cMetricStreamingRtsp.h"
#include "Metrics/cMetricStreamingSrt.h"
#include "Pipeline/cElementInfo.h"
#include "Streaming/cStreamingCfg.h"

#include <cstdlib>
#include <utility>

namespace zolv::kel {

cCaptureAndStreamingPipeline::cCaptureAndStreamingPipeline() = default;

cCaptureAndStreamingPipeline::~cCaptureAndStreamingPipeline()
{
    // Stopped here while this class's fields still exist; they are already destroyed when the base
    // destructor runs.
    stopThread();
}

bool cCaptureAndStreamingPipeline::setStreamingCfg(std::shared_ptr<cStreamingCfg> cfg)
{
    // Read before cfg is moved into the base call, after which it is empty. The queue metrics need
    // the output queues, so a configuration that keeps them turns statistics on; one that does not
    // leaves the flag as it was.
    const bool keepsQueues = cfg && !cfg->getNoOutputQueues();
    const bool result = cCaptureAndStreamingPipelineBase::setStreamingCfg(std::move(cfg));
    if (keepsQueues)
        statsEnabled = true;
    return result;
}

bool cCaptureAndStreamingPipeline::build()
{
    // Drops the metric of the previous build. Until a new one is bound, getOutputBitrateKbps
    // reports -1.
    if (statsEnabled) {
        std::lock_guard lock(statsMutex);
        streamingMetric.reset();
    }
    // The base parses without the statistics lock.
    const bool built = cCaptureAndStreamingPipelineBase::build();
    if (built && statsEnabled) {
        // Taken before the statistics lock: the two locks are never nested.
        cGstPtr<GstElement> element = elementRef();
        std::lock_guard lock(statsMutex);
        createVideoMetrics(element.get());
        createAudioMetrics(element.get());
        createStreamingMetric(element.get());
    }
    return built;
}

void cCaptureAndStreamingPipeline::bindMetric(cMetric& metric, const cElementInfo& info, GstElement* element)
{
    const std::string name = info.getName();
    metric.setName(name);
    // The lookup returns a new reference, handed over in a cGstPtr. If the element is not a bin or
    // holds no such name, the metric gets its name but a null element.
    metric.bind(cGstPtr<GstElement>(element && GST_IS_BIN(element)
                                        ? gst_bin_get_by_name(GST_BIN(element), name.c_str())
                                        : nullptr));
}

bool cCaptureAndStreamingPipeline::createVideoMetrics(GstElement* element)
{
    // When videoPresent is true, videoCaptureSrc and videoEncodingCfg must both be set, as they
    // are used below.
    if (!videoPresent)
        return false;
    bindMetric(videoCaptureQueueMetric, videoCaptureSrc->getQueueElementInfo(), element);
    bindMetric(videoEncodingQueueMetric, videoEncodingCfg->getQueueElementInfo(), element);
    bindMetric(videoRateMetric, videoEncodingCfg->getVideoRateElementInfo(), element);
    bindMetric(videoEncodingIdentityMetric, videoEncodingCfg->getIdentityElementInfo(), element);
    bindMetric(videoCaptureIdentityMetric, videoCaptureSrc->getIdentityElementInfo(), element);

    // The concrete source type decides which metric is created: device, application-fed, or the
    // general one for the rest. refreshVideoMetrics skips the pointers that stay null.
    if (dynamic_cast<const cCaptureVideoDeviceSrc*>(videoCaptureSrc.get())) {
        videoDeviceSrcMetric = std::make_shared<cMetricVideoDeviceSrc>();
        bindMetric(*videoDeviceSrcMetric, videoCaptureSrc->getVideoCaptureElementInfo(), element);
    } else if (const auto* appSrc = dynamic_cast<const cCaptureVideoAppSrc*>(videoCaptureSrc.get())) {
        videoAppSrcMetric = std::make_shared<cMetricAppSrc>();
        bindMetric(*videoAppSrcMetric, appSrc->getAppSrcElementInfo(), element);
    } else {
        videoSrcMetric = std::make_shared<cMetricVideoSrc>();
        bindMetric(*videoSrcMetric, videoCaptureSrc->getVideoCaptureElementInfo(), element);
    }
    return true;
}

bool cCaptureAndStreamingPipeline::createAudioMetrics(GstElement* element)
{
    if (!audioPresent)
        return false;
    bindMetric(audioCaptureQueueMetric, audioCaptureSrc->getQueueElementInfo(), element);
    bindMetric(audioEncodingQueueMetric, audioEncodingCfg->getQueueElementInfo(), element);
    bindMetric(audioRateMetric, audioEncodingCfg->getRateElementInfo(), element);
    bindMetric(audioCaptureIdentityMetric, audioCaptureSrc->getIdentityElementInfo(), element);
    // Only an application-fed audio source gets a metric of its own; others are covered by the
    // queue, rate and identity metrics.
    if (const auto* appSrc = dynamic_cast<const cCaptureAudioAppSrc*>(audioCaptureSrc.get())) {
        audioAppSrcMetric = std::make_shared<cMetricAppSrc>();
        bindMetric(*audioAppSrcMetric, appSrc->getAppSrcElementInfo(), element);
    }
    return true;
}

bool cCaptureAndStreamingPipeline::createStreamingMetric(GstElement* element)
{
    // Having nothing to stream to is not a failure, so the answer is still true.
    if (!streamingCfg)
        return true;
    const cElementInfo& info = streamingCfg->getElementInfo();
    std::shared_ptr<cMetricStreamingBase> metric;
    switch (info.getKind()) {
    case cElementInfo::kindRtmpSink: metric = std::make_shared<cMetricStreamingRtmp>(); break;
    case cElementInfo::kindRtspClientSink: metric = std::make_shared<cMetricStreamingRtsp>(); break;
    case cElementInfo::kindSrtSink: metric = std::make_shared<cMetricStreamingSrt>(); break;
    // Other sinks have no metric; streamingMetric then stays null and its readers check for that.
    default: return true;
    }
    bindMetric(*metric, info, element);
    // Published only once it is bound, so readers never meet a half-prepared metric.
    streamingMetric = std::move(metric);
    return true;
}

bool cCaptureAndStreamingPipeline::keepalive()
{
    cCaptureAndStreamingPipelineBase::keepalive();
    // Has to precede the sample, which reads the metrics refreshed here.
    checkStreamingConditions();
    sendStatsSample();
    bool print = false;
    {
        // Only the flag is read under this lock, which is released before the report is updated
        // and printed.
        std::lock_guard lock(statsMutex);
        print = printStats;
    }
    if (print) {
        updateStatsReport();
        printStatsReport();
    }
    return true;
}

void cCaptureAndStreamingPipeline::refreshVideoMetrics()
{
    videoCaptureQueueMetric.refresh();
    for (cMetric* source : {static_cast<cMetric*>(videoDeviceSrcMetric.get()),
                            static_cast<cMetric*>(videoAppSrcMetric.get()),
                            static_cast<cMetric*>(videoSrcMetric.get())})
        if (source)
            source->refresh();
    videoEncodingQueueMetric.refresh();
    // Without the rate element in the rendered stage there is nothing for this metric to measure.
    // The audio side follows the same rule.
    if (videoEncodingCfg && videoEncodingCfg->getVideoRate())
        videoRateMetric.refresh();
    videoCaptureIdentityMetric.refresh();
    videoEncodingIdentityMetric.refresh();
}

void cCaptureAndStreamingPipeline::refreshAudioMetrics()
{
    audioCaptureQueueMetric.refresh();
    audioEncodingQueueMetric.refresh();
    if (audioAppSrcMetric)
        audioAppSrcMetric->refresh();
    if (audioEncodingCfg && audioEncodingCfg->getAudioRate())
        audioRateMetric.refresh();
    audioCaptureIdentityMetric.refresh();
}

void cCaptureAndStreamingPipeline::refreshStreamingMetric()
{
    if (streamingMetric)
        streamingMetric->refresh();
}

int64_t cCaptureAndStreamingPipeline::queryPosition(GstElement* element, const char* name)
{
    // Every failure is answered with -1: no bin, no element of that name, or a refused query. A
    // valid position is in nanoseconds.
    if (!element || !GST_IS_BIN(element))
        return -1;
    cGstPtr<GstElement> named(gst_bin_get_by_name(GST_BIN(element), name));
    gint64 position = -1;
    if (!named || !gst_element_query_position(named.get(), GST_FORMAT_TIME, &position))
        return -1;
    return position;
}

bool cCaptureAndStreamingPipeline::isFull(const cMetricQueue& queue)
{
    // Full means exactly at the limit: a queue of 3 buffers counts as full at level 3, not at 2.
    return queue.getLevelBuffers() == static_cast<uint32_t>(queue.getMaxBuffers());
}

void cCaptureAndStreamingPipeline::checkStreamingConditions()
{
    // Taken before the statistics lock: the two locks are never nested.
    cGstPtr<GstElement> element = elementRef();
    // Held to the end, so that readers on other threads never see new positions beside old alerts.
    std::lock_guard lock(statsMutex);
    if (statsEnabled) {
        if (videoPresent)
            refreshVideoMetrics();
        if (audioPresent)
            refreshAudioMetrics();
        refreshStreamingMetric();
    }

    // Cleared on each pass, so a branch that is absent or cannot be queried does not keep old
    // values.
    avDrift = 0;
    videoCapturePosition = videoEncodingPosition = videoEncodingOutPosition = -1;
    audioCapturePosition = audioEncodingPosition = audioEncodingOutPosition = -1;
    // Fixed names: the positions do not follow the stage configurations.
    if (videoPresent) {
        videoCapturePosition = queryPosition(element.get(), "video-capture-element");
        videoEncodingPosition = queryPosition(element.get(), "video-encoding-element");
        videoEncodingOutPosition = queryPosition(element.get(), "video-encoding-queue-out");
    }
    if (audioPresent) {
        audioCapturePosition = queryPosition(element.get(), "audio-capture-element");
        audioEncodingPosition = queryPosition(element.get(), "audio-encoding-element");
        audioEncodingOutPosition = queryPosition(element.get(), "audio-encoding-queue-out");
    }
    // Positive when audio is ahead: audio at 5.2 s and video at 5.0 s give 200000000 ns. If either
    // position is missing or still 0, the drift stays 0 and raises no alert.
    if (videoPresent && audioPresent && audioEncodingOutPosition > 0 && videoEncodingOutPosition > 0)
        avDrift = audioEncodingOutPosition - videoEncodingOutPosition;

    // The checks read the metrics and the drift settled above, so they must come after them.
    avDriftAlert = videoPresent && audioPresent && isAudioVideoDrifting();
    framerateUnderrun = isFramerateUnderrun();
    videoEncoderTooSlow = isVideoEncoderTooSlow();
    networkTooSlow = isNetworkTooSlow();
    bufferQueueOverflowing = isBufferQueueOverflowing();

    const int32_t pipelineStatus = getStatus();
    // The pipeline status outranks the alerts; they choose between good and bad only when it is
    // neither unstarted nor in error.
    if (pipelineStatus == statusNotStarted)
        streamingCondition = conditionNotStarted;
    else if (pipelineStatus == statusError)
        streamingCondition = conditionError;
    else
        streamingCondition = avDriftAlert || framerateUnderrun || videoEncoderTooSlow || networkTooSlow ||
                                     bufferQueueOverflowing
                                 ? conditionBad
                                 : conditionGood;
}

bool cCaptureAndStreamingPipeline::isAudioVideoDrifting()
{
    std::lock_guard lock(statsMutex);
    return std::llabs(avDrift) > avDriftLimitNs;
}

bool cCaptureAndStreamingPipeline::isFramerateUnderrun()
{
    std::lock_guard lock(statsMutex);
    // Compares the rate measured behind the encoder with the configured one, less a margin that
    // absorbs small fluctuations.
    return videoEncodingCfg && statsEnabled &&
           videoEncodingIdentityMetric.getFramesPerSecond() <
               videoEncodingCfg->getFramerate() - framerateUnderrunMargin;
}

bool cCaptureAndStreamingPipeline::isVideoEncoderTooSlow()
{
    std::lock_guard lock(statsMutex);
    // This queue sits in front of the encoding stage, so it fills up when pictures arrive faster
    // than they are encoded.
    return statsEnabled && isFull(videoCaptureQueueMetric);
}

bool cCaptureAndStreamingPipeline::isNetworkTooSlow()
{
    std::lock_guard lock(statsMutex);
    // These queues sit behind the encoders and fill up when the output does not drain them. With
    // audio present both must be full, so a single full queue is not blamed on the network.
    return statsEnabled && isFull(videoEncodingQueueMetric) && (!audioPresent || isFull(audioEncodingQueueMetric));
}

bool cCaptureAndStreamingPipeline::isBufferQueueOverflowing()
{
    std::lock_guard lock(statsMutex);
    // Either video queue is enough, so a full capture queue raises this alert together with the
    // one for a slow encoder.
    return statsEnabled && (isFull(videoCaptureQueueMetric) || isFull(videoEncodingQueueMetric));
}

int32_t cCaptureAndStreamingPipeline::getStreamingCondition()
{
    std::lock_guard lock(statsMutex);
    const int32_t pipelineStatus = getStatus();
    // While running, the result of the last check is returned. Otherwise the current status
    // replaces it, and any status but not started counts as an error; getLastStreamingCondition
    // then returns the replaced value too.
    if (pipelineStatus == statusRunning)
        return streamingCondition;
    streamingCondition = pipelineStatus == statusNotStarted ? conditionNotStarted : conditionError;
    return streamingCondition;
}

int32_t cCaptureAndStreamingPipeline::getLastStreamingCondition()
{
    std::lock_guard lock(statsMutex);
    return streamingCondition;
}

bool cCaptureAndStreamingPipeline::getOutputBitrateKbps(int64_t& kbps)
{
    std::lock_guard lock(statsMutex);
    // Two failures are told apart by kbps: 0 when statistics are off, -1 when there is no
    // streaming metric or nothing is playing.
    if (!statsEnabled) {
        kbps = 0;
        return false;
    }
    if (!streamingMetric || playing == 0) {
        kbps = -1;
        return false;
    }
    kbps = streamingMetric->getBitrateKbps();
    return true;
}

void cCaptureAndStreamingPipeline::setSampleCallback(SampleCallback callback)
{
    std::lock_guard lock(statsMutex);
    sampleCallback = std::move(callback);
}

void cCaptureAndStreamingPipeline::sendStatsSample()
{
    SampleCallback callback;
    cCaptureAndStreamingSampleStats sample;
    {
        std::lock_guard lock(statsMutex);
        if (!statsEnabled || !sampleCallback)
            return;
        // Copied so that the call below uses its own callback even if setSampleCallback replaces
        // the stored one meanwhile.
        callback = sampleCallback;
        sample.setCaptureFramerate(videoCaptureIdentityMetric.getFramesPerSecond());
        sample.setEncodingFramerate(videoEncodingIdentityMetric.getFramesPerSecond());
        // Bytes to kilobits: 625000 bytes per second times 8 / 1000 is 5000 kbit/s.
        sample.setEncodingBitrateKbps(videoEncodingIdentityMetric.getBytesPerSecond() * 8 / 1000);
        if (streamingMetric)
            sample.setStreamingBitrateKbps(static_cast<double>(streamingMetric->getBitrateKbps()));
        const double seconds = videoCaptureIdentityMetric.getSecondsSinceCreation();
        sample.setTimes(seconds, seconds);
    }
    // Handed over outside the lock: the receiver may call getters.
    callback(sample);
}

} // namespace zolv::kel
