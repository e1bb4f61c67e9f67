// Statistics of a capture-and-streaming pipeline as texts: one getter per
// statistic, and the JSON or tabbed text report the keepalive can print.
#include "Metrics/cCaptureAndStreamingPipeline.h"

#include "Capture/cCaptureVideoAppSrc.h"
#include "Encoding/cEncodingAudioCfg.h"
#include "Encoding/cEncodingVideoCfg.h"
#include "Metrics/cMetricStreamingSrt.h"
#include "Streaming/cStreamingCfg.h"
#include "System/EngineUtils.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>

namespace zolv::kel {

namespace {

using StatsLock = std::lock_guard<std::recursive_mutex>;

// Returns string literals rather than a bool, so an alert reads "yes" or "no" in the getters and
// both reports; in the JSON report it is therefore a string, not true or false.
const char* yesNo(bool value)
{
    return value ? "yes" : "no";
}

// Floating-point values as an output stream writes them by default (30, 29.97, 1e+06).
template <typename T>
std::string streamed(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// A width or height below 1 counts as not known, and one unknown side hides both: 1920 and 1080
// give "(1920 x 1080)", while 1920 and 0 give "(? x ?)".
std::string resolutionText(int64_t width, int64_t height)
{
    if (width < 1 || height < 1)
        return "(? x ?)";
    return "(" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

uint32_t queueLevel(const cMetricQueue& queue)
{
    return queue.getLevelBuffers();
}

uint32_t queueMax(const cMetricQueue& queue)
{
    return static_cast<uint32_t>(queue.getMaxBuffers());
}

// Level first, then capacity: 3 buffers in a queue limited to 30 read "3/30 buffers". Both numbers
// go through queueLevel and queueMax, as in the JSON and text reports, so the outputs agree on
// type and source.
std::string queueText(const cMetricQueue& queue)
{
    return std::to_string(queueLevel(queue)) + "/" + std::to_string(queueMax(queue)) + " buffers";
}

// Positions are signed with -1 for "no position", but the formatter takes an unsigned value. The
// cast turns -1 into 18446744073709551615, which is GStreamer's GST_CLOCK_TIME_NONE, so the
// formatter receives the usual "no time" value and not a small number.
std::string positionDuration(int64_t position)
{
    return formatDuration(static_cast<uint64_t>(position));
}

// The numeric counterpart of positionDuration, used where the JSON report needs a number. The cast
// treats -1 the same way, as the largest unsigned value.
float positionSeconds(int64_t position)
{
    return formatSecondsText(static_cast<uint64_t>(position));
}

// Kilobytes here are units of 1000 bytes, and the integer division drops the remainder: 1999 bytes
// count as 1, 999 bytes as 0.
int32_t totalKBytes(const cMetricStreamingBase& streaming)
{
    return static_cast<int32_t>(streaming.getTotalBytes() / 1000);
}

// The four queue members of a JSON branch: encoder queue after the capture,
// streamer queue after the encoder.
void addQueueMembers(nlohmann::json& branch, const cMetricQueue& encoderQueue, const cMetricQueue& streamerQueue)
{
    // Builds each key from the prefix, for example "encoder" plus "QueueBufferLevel" gives
    // "encoderQueueBufferLevel". The prefixes and suffixes are thus part of the JSON format, and
    // changing one renames keys for whoever parses the report. The prefix is copied to a
    // std::string because two C strings can't be joined with +.
    auto add = [&branch](const char* prefix, const cMetricQueue& queue) {
        const std::string name = prefix;
        branch[name + "QueueBufferLevel"] = queueLevel(queue);
        branch[name + "QueueBufferMax"] = queueMax(queue);
        branch[name + "QueueTimeLevel"] = queue.getLevelTimeMs();
        branch[name + "QueueTimeMax"] = queue.getMaxTimeMs();
    };
    add("encoder", encoderQueue);
    add("streamer", streamerQueue);
}

} // namespace

// Switching off stops updateStatsReport from composing and makes getVideoFramesOut and
// getAudioSamplesOut return false. It doesn't clear anything: the last report and the last probe
// values stay readable through the other getters.
void cCaptureAndStreamingPipeline::setStatsEnabled(bool enabled)
{
    StatsLock lock(statsMutex);
    statsEnabled = enabled;
}

void cCaptureAndStreamingPipeline::setPrintStats(bool print)
{
    StatsLock lock(statsMutex);
    printStats = print;
}

// Takes effect at the next updateStatsReport; until then getStatsReport still returns the text
// composed in the previous format.
void cCaptureAndStreamingPipeline::setJsonStats(bool json)
{
    StatsLock lock(statsMutex);
    jsonStats = json;
}

// The configuration is replaced as a whole under the lock, so a report being composed sees either
// the old switches or the new ones, not a mix. One with nothing switched on suspends the reports,
// because updateStatsReport checks anyOn().
void cCaptureAndStreamingPipeline::setStatsConfiguration(cStatsConfiguration configuration)
{
    StatsLock lock(statsMutex);
    statsConfiguration = configuration;
}

// Asks GStreamer directly instead of reading a stored member, and takes no statistics lock itself.
// The result is in nanoseconds, as GST_FORMAT_TIME implies. A missing pipeline element and a
// failed query both give -1, so callers can't tell them apart.
int64_t cCaptureAndStreamingPipeline::getPipelinePosition()
{
    const cGstPtr<GstElement> element = elementRef();
    gint64 position = -1;
    if (!element || !gst_element_query_position(element.get(), GST_FORMAT_TIME, &position))
        return -1;
    return position;
}

std::string cCaptureAndStreamingPipeline::getPipelineStatusText()
{
    StatsLock lock(statsMutex);
    return getStatusName();
}

std::string cCaptureAndStreamingPipeline::getAvDriftAlert()
{
    StatsLock lock(statsMutex);
    return yesNo(avDriftAlert);
}

std::string cCaptureAndStreamingPipeline::getFramerateUnderrunAlert()
{
    StatsLock lock(statsMutex);
    return yesNo(framerateUnderrun);
}

std::string cCaptureAndStreamingPipeline::getVideoEncoderTooSlowAlert()
{
    StatsLock lock(statsMutex);
    return yesNo(videoEncoderTooSlow);
}

std::string cCaptureAndStreamingPipeline::getBufferQueueOverflowingAlert()
{
    StatsLock lock(statsMutex);
    return yesNo(bufferQueueOverflowing);
}

std::string cCaptureAndStreamingPipeline::getNetworkTooSlowAlert()
{
    StatsLock lock(statsMutex);
    return yesNo(networkTooSlow);
}

std::string cCaptureAndStreamingPipeline::getPipelineRunningTime()
{
    // Queried before the lock is taken, so the statistics lock isn't held while GStreamer answers.
    // Keep this order: swapping the two lines would make other getters and the keepalive wait for
    // the query.
    const int64_t position = getPipelinePosition();
    StatsLock lock(statsMutex);
    return positionDuration(position);
}

std::string cCaptureAndStreamingPipeline::getVideoCaptureTime()
{
    StatsLock lock(statsMutex);
    return positionDuration(videoCapturePosition);
}

std::string cCaptureAndStreamingPipeline::getVideoEncodingTime()
{
    StatsLock lock(statsMutex);
    return positionDuration(videoEncodingPosition);
}

std::string cCaptureAndStreamingPipeline::getVideoEncodingOutTime()
{
    StatsLock lock(statsMutex);
    return positionDuration(videoEncodingOutPosition);
}

std::string cCaptureAndStreamingPipeline::getAudioCaptureTime()
{
    StatsLock lock(statsMutex);
    return positionDuration(audioCapturePosition);
}

std::string cCaptureAndStreamingPipeline::getAudioEncodingTime()
{
    StatsLock lock(statsMutex);
    return positionDuration(audioEncodingPosition);
}

std::string cCaptureAndStreamingPipeline::getAudioEncodingOutTime()
{
    StatsLock lock(statsMutex);
    return positionDuration(audioEncodingOutPosition);
}

// Splits the drift into sign and magnitude because formatDuration takes an unsigned value. A drift
// of -250000000 ns becomes "-" followed by the duration of 250000000 ns; zero gets "+". Takes no
// lock, so the caller must hold statsMutex.
std::string cCaptureAndStreamingPipeline::avDriftText() const
{
    return (avDrift >= 0 ? "+" : "-") + formatDuration(static_cast<uint64_t>(std::llabs(avDrift)));
}

std::string cCaptureAndStreamingPipeline::getAvDriftTime()
{
    StatsLock lock(statsMutex);
    // A position of 0 counts as missing, like -1. Without this test the initial drift of 0 would
    // be shown as "+" and a zero duration, as if the two streams had been measured and found in
    // step.
    if (audioEncodingOutPosition < 1 || videoEncodingOutPosition < 1)
        return {};
    return avDriftText();
}

// Without a video encoding configuration the answer is false, so callers needn't test the pointer
// first. Like audioRateOn, it takes no lock and relies on the caller's.
bool cCaptureAndStreamingPipeline::videoRateOn() const
{
    return videoEncodingCfg && videoEncodingCfg->getVideoRate();
}

bool cCaptureAndStreamingPipeline::audioRateOn() const
{
    return audioEncodingCfg && audioEncodingCfg->getAudioRate();
}

std::string cCaptureAndStreamingPipeline::getVideoCaptureText()
{
    StatsLock lock(statsMutex);
    // The order of these tests decides the unit of the answer. An application source reports its
    // fill level in buffers and bytes; the other branches report frames per second. The capture
    // identity probe is used only when the video rate setting is on, and the general source probe
    // comes last. With none of them the text is empty.
    if (videoAppSrcMetric)
        return std::to_string(videoAppSrcMetric->getLevelBuffers()) + " buffers , "
            + std::to_string(videoAppSrcMetric->getLevelBytes()) + " bytes";
    if (videoDeviceSrcMetric)
        return streamed(videoDeviceSrcMetric->getFramerate()) + " fps";
    if (videoRateOn())
        return streamed(videoCaptureIdentityMetric.getFramesPerSecond()) + " fps";
    if (videoSrcMetric)
        return streamed(videoSrcMetric->getFramerate()) + " fps";
    return {};
}

std::string cCaptureAndStreamingPipeline::getVideoInResolution()
{
    StatsLock lock(statsMutex);
    int64_t width = 0;
    int64_t height = 0;
    // A null source leaves width and height as they are, so when no probe exists both stay 0 and
    // the result is "(? x ?)".
    auto fromSource = [&](const cMetricVideoSrc* source) {
        if (source) {
            width = source->getWidth();
            height = source->getHeight();
        }
    };
    if (videoAppSrcMetric) {
        // The size held by the capture object is preferred for an application source. If the
        // capture source is of another type, the cast gives null and both values stay 0, which
        // leads to the probe below.
        if (auto appSource = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(videoCaptureSrc)) {
            width = appSource->getWidth();
            height = appSource->getHeight();
        }
        // One missing dimension is enough to fall back, and the probe then replaces both values,
        // so width and height come from the same place.
        if (width == 0 || height == 0)
            fromSource(videoSrcMetric.get());
    } else if (videoDeviceSrcMetric) {
        fromSource(videoDeviceSrcMetric.get());
    } else {
        fromSource(videoSrcMetric.get());
    }
    return resolutionText(width, height);
}

std::string cCaptureAndStreamingPipeline::getVideoEncodingText()
{
    StatsLock lock(statsMutex);
    return streamed(videoEncodingIdentityMetric.getFramesPerSecond()) + " fps";
}

std::string cCaptureAndStreamingPipeline::getVideoOutResolution()
{
    StatsLock lock(statsMutex);
    // The output size is read from the probe on the queue behind the video encoder, not from the
    // encoding configuration, so it is unknown, "(? x ?)", while that probe has no size.
    return resolutionText(videoEncodingQueueMetric.getWidth(), videoEncodingQueueMetric.getHeight());
}

std::string cCaptureAndStreamingPipeline::getResolutionText()
{
    // Both calls below lock the same mutex again, which works only because it is recursive.
    // Holding it here keeps the two halves from the same refresh, as in "(1920 x 1080)->(1280 x
    // 720)".
    StatsLock lock(statsMutex);
    return getVideoInResolution() + "->" + getVideoOutResolution();
}

std::string cCaptureAndStreamingPipeline::getVideoCodecName()
{
    StatsLock lock(statsMutex);
    return videoEncodingCfg ? videoEncodingCfg->getCodec() : std::string();
}

std::string cCaptureAndStreamingPipeline::getVideoCodecImplementation()
{
    StatsLock lock(statsMutex);
    return videoEncodingCfg ? videoEncodingCfg->getImplementation() : std::string();
}

std::string cCaptureAndStreamingPipeline::getAudioCaptureText()
{
    StatsLock lock(statsMutex);
    // Only an application source has a fill level to report, so other audio sources give an empty
    // text.
    if (!audioAppSrcMetric)
        return {};
    return std::to_string(audioAppSrcMetric->getLevelBuffers()) + " buffers, "
        + std::to_string(audioAppSrcMetric->getLevelBytes()) + " bytes";
}

std::string cCaptureAndStreamingPipeline::getVideoCaptureQueueText()
{
    StatsLock lock(statsMutex);
    return queueText(videoCaptureQueueMetric);
}

std::string cCaptureAndStreamingPipeline::getVideoEncodingQueueText()
{
    StatsLock lock(statsMutex);
    return queueText(videoEncodingQueueMetric);
}

std::string cCaptureAndStreamingPipeline::getAudioCaptureQueueText()
{
    StatsLock lock(statsMutex);
    return queueText(audioCaptureQueueMetric);
}

std::string cCaptureAndStreamingPipeline::getAudioEncodingQueueText()
{
    StatsLock lock(statsMutex);
    return queueText(audioEncodingQueueMetric);
}

std::string cCaptureAndStreamingPipeline::getVideoRateIn()
{
    StatsLock lock(statsMutex);
    return std::to_string(videoRateMetric.getIn());
}

std::string cCaptureAndStreamingPipeline::getVideoRateOut()
{
    StatsLock lock(statsMutex);
    return std::to_string(videoRateMetric.getOut());
}

std::string cCaptureAndStreamingPipeline::getVideoRateDropped()
{
    StatsLock lock(statsMutex);
    return std::to_string(videoRateMetric.getDrop());
}

std::string cCaptureAndStreamingPipeline::getVideoRateDuplicated()
{
    StatsLock lock(statsMutex);
    return std::to_string(videoRateMetric.getDuplicate());
}

std::string cCaptureAndStreamingPipeline::getAudioRateIn()
{
    StatsLock lock(statsMutex);
    return std::to_string(audioRateMetric.getIn());
}

std::string cCaptureAndStreamingPipeline::getAudioRateOut()
{
    StatsLock lock(statsMutex);
    return std::to_string(audioRateMetric.getOut());
}

std::string cCaptureAndStreamingPipeline::getAudioRateDropped()
{
    StatsLock lock(statsMutex);
    return std::to_string(audioRateMetric.getDrop());
}

std::string cCaptureAndStreamingPipeline::getTotalKBytesOutText()
{
    StatsLock lock(statsMutex);
    return streamingMetric ? std::to_string(totalKBytes(*streamingMetric)) : std::string();
}

std::string cCaptureAndStreamingPipeline::getOutputBitrateText()
{
    StatsLock lock(statsMutex);
    return streamingMetric ? std::to_string(streamingMetric->getBitrateKbps()) : std::string();
}

std::string cCaptureAndStreamingPipeline::getStreamingProtocol()
{
    StatsLock lock(statsMutex);
    return streamingCfg ? streamingCfg->getProtocol() : std::string();
}

bool cCaptureAndStreamingPipeline::getVideoFramesOut(uint64_t& frames)
{
    StatsLock lock(statsMutex);
    // Cleared before the checks, so a false result leaves 0 and not the caller's old value. A true
    // result with 0 means that statistics are on but nothing has been counted yet.
    frames = 0;
    if (!statsEnabled.load() || !hasVideo())
        return false;
    frames = videoRateMetric.getOut();
    return true;
}

bool cCaptureAndStreamingPipeline::getAudioSamplesOut(uint64_t& samples)
{
    StatsLock lock(statsMutex);
    samples = 0;
    // The count comes from the audio rate probe, so besides statistics and audio the audio rate
    // setting must be on; otherwise samples stays 0 and the result is false.
    if (!statsEnabled.load() || !hasAudio() || !audioRateOn())
        return false;
    samples = audioRateMetric.getOut();
    return true;
}

// Composes and stores the report but doesn't print it; printStatsReport does that separately. As
// in getPipelineRunningTime, the position is queried before locking. Everything else is read under
// one lock, so the values in a report belong together.
void cCaptureAndStreamingPipeline::updateStatsReport()
{
    const int64_t position = getPipelinePosition();
    StatsLock lock(statsMutex);
    if (!statsEnabled.load() || !statsConfiguration.anyOn())
        return;
    if (jsonStats) {
        // Condition 0 means not started, and then the JSON report keeps its previous text. The
        // text report has no such test and is composed in that state too. The call is made with
        // the lock already held, so it depends on the mutex being recursive.
        if (getStreamingCondition() != 0)
            statsReport = composeJsonReport(position);
    } else {
        statsReport = composeTextReport(position);
    }
}

std::string cCaptureAndStreamingPipeline::getStatsReport()
{
    StatsLock lock(statsMutex);
    return statsReport;
}

void cCaptureAndStreamingPipeline::printStatsReport()
{
    // Goes through the virtual getStatsReport, so a subclass that overrides that method also
    // changes what is printed here. The lock is released again when the call returns, before any
    // output.
    const std::string report = getStatsReport();
    std::cout << report << std::endl;
}

// Builds the report as one object with a section per topic. The video and audio sections exist
// only when the pipeline has that stream, and the rate counters only when the rate setting is on,
// so a reader must expect missing keys. The caller holds statsMutex and passes the position in,
// which keeps the GStreamer query outside the lock.
std::string cCaptureAndStreamingPipeline::composeJsonReport(int64_t position)
{
    nlohmann::json stats;
    stats["time"] = formatLocalIsoTime(std::time(nullptr));
    stats["pipeline"] = {{"status", getStatusName()}, {"runningTime", positionSeconds(position)}};
    stats["alerts"] = {
        {"videoEncoderIsTooSlow", yesNo(videoEncoderTooSlow)},
        {"framerateUnderrun", yesNo(framerateUnderrun)},
        {"audioVideoOutOfSync", yesNo(avDriftAlert)},
        {"networkIsTooSlow", yesNo(networkTooSlow)},
    };
    if (hasVideo()) {
        // Indexing creates the section inside stats and returns a reference to it, so the
        // assignments below write straight into the report. Taking a copy instead would lose them.
        nlohmann::json& video = stats["video"];
        video["captureTime"] = positionSeconds(videoCapturePosition);
        video["encodingTime"] = positionSeconds(videoEncodingPosition);
        video["outputQueueTime"] = positionSeconds(videoEncodingOutPosition);
        // The key is written in each case, as a number: the device's own rate first, then the rate
        // measured by the capture identity probe, else 0. An application source without the video
        // rate setting therefore reports 0, meaning not measured.
        if (videoDeviceSrcMetric)
            video["captureFramerate"] = videoDeviceSrcMetric->getFramerate();
        else if (videoRateOn())
            video["captureFramerate"] = videoCaptureIdentityMetric.getFramesPerSecond();
        else
            video["captureFramerate"] = 0;
        video["encodingFramerate"] = videoEncodingIdentityMetric.getFramesPerSecond();
        addQueueMembers(video, videoCaptureQueueMetric, videoEncodingQueueMetric);
        if (videoRateOn()) {
            video["nbCapturedFrames"] = videoRateMetric.getIn();
            video["nbDuplicatedFrames"] = videoRateMetric.getDuplicate();
            video["nbDroppedFrames"] = videoRateMetric.getDrop();
            video["nbInputFrames"] = videoRateMetric.getOut();
        }
    }
    if (hasAudio()) {
        nlohmann::json& audio = stats["audio"];
        audio["captureTime"] = positionSeconds(audioCapturePosition);
        audio["encodingTime"] = positionSeconds(audioEncodingPosition);
        audio["outputQueueTime"] = positionSeconds(audioEncodingOutPosition);
        addQueueMembers(audio, audioCaptureQueueMetric, audioEncodingQueueMetric);
        if (audioRateOn()) {
            audio["nbCapturedSamples"] = audioRateMetric.getIn();
            audio["nbDroppedSamples"] = audioRateMetric.getDrop();
            audio["nbSamples"] = audioRateMetric.getOut();
        }
    }
    // The one section here that depends on the statistics configuration; it also needs a streaming
    // probe.
    if (statsConfiguration.getShowStreaming() && streamingMetric) {
        nlohmann::json& stream = stats["stream"];
        stream["outputBitrateKbps"] = streamingMetric->getBitrateKbps();
        stream["totalkBytesOut"] = totalKBytes(*streamingMetric);
        // Drift makes sense only between two streams. The value is a magnitude without direction:
        // +250000000 ns and -250000000 ns give the same number, unlike the text report, which
        // shows the sign.
        if (hasVideo() && hasAudio())
            stream["audioVideoDrift"] = formatSecondsText(static_cast<uint64_t>(std::llabs(avDrift)));
    }
    // A braced list of pairs that start with a string becomes a JSON object, so this wraps
    // everything as {"stats": {...}}. dump() without arguments writes it compactly on one line.
    return nlohmann::json{{"stats", stats}}.dump();
}

// Each block is governed by the show switches, by the streams present, or by both. The tabs and
// line breaks are part of the layout: continuation lines start with "\n" and a block ends with
// one, so a new line within a block should follow the same pattern. The caller holds statsMutex.
std::string cCaptureAndStreamingPipeline::composeTextReport(int64_t position)
{
    const cStatsConfiguration& show = statsConfiguration;
    const bool video = hasVideo();
    const bool audio = hasAudio();
    std::ostringstream out;
    out << "\t=================================== Statistics ===================================\n";
    if (show.getShowStatus())
        out << "\tStatus:\t\t        pipeline       [" << getStatusName() << "], streaming ["
            << getStreamingConditionName() << "], AV Drift [" << yesNo(avDriftAlert) << "], framerate underrun ["
            << yesNo(framerateUnderrun) << "], video encoder too slow [" << yesNo(videoEncoderTooSlow) << "]\n";
    if (show.getShowRunningTime()) {
        // Writes one continuation line per stream and begins with the line break, so leaving out
        // video or audio leaves no empty line behind.
        auto positions = [&out](const char* label, int64_t capture, int64_t encoding, int64_t outputQueue) {
            out << "\n\t\t\t\t" << label << ": capture [" << positionDuration(capture) << "], encoding ["
                << positionDuration(encoding) << "], output queue [" << positionDuration(outputQueue) << "]";
        };
        out << "\trunning time:\t\tpipeline       [" << positionDuration(position) << "]";
        if (video)
            positions("video", videoCapturePosition, videoEncodingPosition, videoEncodingOutPosition);
        if (audio)
            positions("audio", audioCapturePosition, audioEncodingPosition, audioEncodingOutPosition);
        // Same condition as in getAvDriftTime. The "A" before the sign tells whose offset it is,
        // so the text reads "[A+" or "[A-" followed by the duration.
        if (video && audio && audioEncodingOutPosition > 0 && videoEncodingOutPosition > 0)
            out << "\n\t\t\t\tA/V Drift:     [A" << avDriftText() << "]";
        out << "\n";
    }
    if (video && show.getShowRunningTime()) {
        if (videoDeviceSrcMetric)
            out << "\tVideo capture:\t\tfps [" << videoDeviceSrcMetric->getFramerate() << "]\n";
        else if (videoAppSrcMetric)
            out << "\tVideo capture:\t\tnum-buffers [" << videoAppSrcMetric->getLevelBuffers() << "], nb-bytes ["
                << videoAppSrcMetric->getLevelBytes() << "]\n";
        else if (videoRateOn())
            out << "\tVideo capture:\t\tfps: [" << videoCaptureIdentityMetric.getFramesPerSecond() << "]\n";
    }
    if (audio && show.getShowAudioCapture() && audioAppSrcMetric)
        out << "\tAudio capture:\t\tnum-buffers [" << audioAppSrcMetric->getLevelBuffers() << "], nb-bytes ["
            << audioAppSrcMetric->getLevelBytes() << "]\n";
    if (video)
        out << "\tVideo encoding:\t\tfps: [" << videoEncodingIdentityMetric.getFramesPerSecond() << "]\n";
    if (show.getShowQueues()) {
        auto queues = [&out](const char* first, const cMetricQueue& capture, const char* second,
                             const cMetricQueue& encoding) {
            out << first << queueLevel(capture) << "/" << queueMax(capture) << "] buffers" << second
                << queueLevel(encoding) << "/" << queueMax(encoding) << "] buffers";
        };
        if (video)
            queues("\tQueues:\t\t\tvideo-capture-out [", videoCaptureQueueMetric, ", video-encoding-out [",
                   videoEncodingQueueMetric);
        if (audio)
            queues("\n\t\t\t\taudio-capture-out [", audioCaptureQueueMetric, ", audio-encoding-out [",
                   audioEncodingQueueMetric);
        out << "\n";
    }
    if (show.getShowRate()) {
        out << "\tRate:";
        if (video && videoRateOn())
            out << " \t\t\tvideo: In: [" << videoRateMetric.getIn() << "], out [" << videoRateMetric.getOut()
                << "], dropped = [" << videoRateMetric.getDrop() << "], duplicated = ["
                << videoRateMetric.getDuplicate() << "]";
        if (audio && audioRateOn())
            out << "\n\t\t\t\taudio: In [" << audioRateMetric.getIn() << "], out [" << audioRateMetric.getOut()
                << "], dropped = [" << audioRateMetric.getDrop() << "]";
        out << "\n";
    }
    if (show.getShowStreaming() && streamingMetric) {
        out << "\tStreaming:\t\ttotal-kBytes-out [" << totalKBytes(*streamingMetric) << "], bitrate ["
            << streamingMetric->getBitrateKbps() << "] kbps\n";
        // The cast succeeds only when the streaming probe is the SRT one; for other protocols it
        // gives null and the report ends with the common streaming line. The figures in brackets
        // are the probe's delta counters, printed with a fixed "+" beside the totals.
        if (auto srt = std::dynamic_pointer_cast<cMetricStreamingSrt>(streamingMetric)) {
            out << "\tSRT:\t\t\tRTT: [" << srt->getRttMs() << "] ms, negotiated-latency ["
                << srt->getNegotiatedLatencyMs() << "] ms, estimated-bandwidth [" << srt->getBandwidthMbps()
                << "] mbps, sending-bitrate [" << srt->getSendRateMbps() << "] mbps\n";
            out << "\t\t\t\tpackets: sent [" << srt->getPacketsSent() << " (+" << srt->getPacketsSentDelta()
                << ")], dropped [" << srt->getPacketsSentDropped() << " (+" << srt->getPacketsSentDroppedDelta()
                << ")], lost [" << srt->getPacketsSentLost() << " (+" << srt->getPacketsSentLostDelta()
                << ")], resent [" << srt->getPacketsRetransmitted() << " (+"
                << srt->getPacketsRetransmittedDelta() << ")]\n";
        }
    }
    return out.str();
}

} // namespace zolv::kel
