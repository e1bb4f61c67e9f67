/*
 * Turns the capture sources, encoder settings and output settings it was given into one GStreamer
 * launch line, parses that into the pipeline element and sorts the errors of the running pipeline.
 * The setters store the parts and note how each kind of media is fed; build() first adapts the
 * encoder settings to source and protocol, then has the description assembled and parsed. Once
 * running, onBusMessage() picks out errors by the name of the element that sent them and offers
 * them to the source's or the output's retry handler. An error that its handler declines goes on
 * to cPipeline, with sourceFailed or streamingFailed set.
 */
#include "Pipeline/cCaptureAndStreamingPipelineBase.h"

#include "Capture/cCaptureAudioSrc.h"
#include "Capture/cCaptureVideoSrc.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingAudioCfg.h"
#include "Encoding/cEncodingVideoCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Metrics/cMetricReader.h"
#include "Pipeline/cElementInfo.h"
#include "Pipeline/cRetryHandlerNever.h"
#include "Streaming/cStreamingCfg.h"
#include "System/EngineLog.h"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace zolv::kel {

namespace {

struct cCodeRule {
    std::string_view text;
    int32_t code;
};

// Searched in order, each match overwriting the code; the message table goes
// after the debug table, so its matches win.
constexpr cCodeRule debugTextCodes[] = {
    {"No valid RTSP URL was provided", cCaptureAndStreamingPipelineBase::codeInvalidUrl},
    {"Failed to connect. (Timeout while waiting for server response)",
        cCaptureAndStreamingPipelineBase::codeNoConnection},
    {"Could not receive message. (Received end-of-file)", cCaptureAndStreamingPipelineBase::codeServerEnded},
};

constexpr cCodeRule messageTextCodes[] = {
    {"Failed to connect: Host is not set", cCaptureAndStreamingPipelineBase::codeInvalidUrl},
    {"Failed to connect: Could not connect", cCaptureAndStreamingPipelineBase::codeNoConnection},
    {"Failed to write to SRT socket: Connection does not exist",
        cCaptureAndStreamingPipelineBase::codeNoConnection},
};

// Looks for the rule's text anywhere inside the error text, as the real message may carry more
// around it. Without a match the code keeps its earlier value.
template <size_t N>
void applyCodes(const cCodeRule (&rules)[N], std::string_view text, std::atomic<int32_t>& code)
{
    for (const auto& rule : rules)
        if (text.find(rule.text) != std::string_view::npos)
            code = rule.code;
}

struct cErrorTexts {
    std::string message;
    std::string debug;
};

cErrorTexts readError(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    // Parsing hands out newly allocated copies, so both need an owner before the texts are copied
    // into strings; either one may be null and then becomes an empty string.
    gst_message_parse_error(message, &error, &debug);
    cGstPtr<GError> ownedError(error);
    cGstPtr<gchar> ownedDebug(debug);
    return {error && error->message ? error->message : "", debug ? debug : ""};
}

// autovideosink that finds no sink able to show the picture (no display)
// plugs a fake one and only warns: the stream would run shown to no one.
bool showsNothing(GstMessage* message)
{
    GstObject* source = GST_MESSAGE_SRC(message);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_WARNING || !GST_IS_BIN(source))
        return false;
    // The lookup returns a reference of its own, dropped when fake goes out of scope.
    const cGstPtr<GstElement> fake(gst_bin_get_by_name(GST_BIN(source), "fake-video-sink"));
    return fake != nullptr;
}

cGstPtr<GstMessage> warningAsError(GstMessage* warning)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_warning(warning, &error, &debug);
    const cGstPtr<GError> ownedError(error);
    const cGstPtr<gchar> ownedDebug(debug);
    // Keeps the warning's source, because onBusMessage() routes by that element's name.
    return cGstPtr<GstMessage>(gst_message_new_error(GST_MESSAGE_SRC(warning), error, debug));
}

} // namespace

cCaptureAndStreamingPipelineBase::cCaptureAndStreamingPipelineBase()
    : sourceRetryHandler(std::make_shared<cRetryHandlerNever>()),
      streamingRetryHandler(std::make_shared<cRetryHandlerNever>())
{
}

cCaptureAndStreamingPipelineBase::~cCaptureAndStreamingPipelineBase()
{
    // The bus loop routes errors through this class's members.
    stopThread();
}

bool cCaptureAndStreamingPipelineBase::setVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc> src)
{
    // A null source leaves the flags alone: build() works out videoPresent again, but videoAutoFed
    // and videoAppFed keep what the last source said.
    if (src) {
        videoPresent = true;
        videoAutoFed = src->isAutoAppSource();
        videoAppFed = videoAutoFed || src->isAppSource();
    }
    videoCaptureSrc = std::move(src);
    return true;
}

bool cCaptureAndStreamingPipelineBase::setAudioCaptureSrc(std::shared_ptr<cCaptureAudioSrc> src)
{
    if (src) {
        audioPresent = true;
        audioAutoFed = src->isAutoAppSource();
        audioAppFed = audioAutoFed || src->isAppSource();
    }
    audioCaptureSrc = std::move(src);
    return true;
}

bool cCaptureAndStreamingPipelineBase::setVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg> cfg)
{
    videoEncodingCfg = std::move(cfg);
    return true;
}

bool cCaptureAndStreamingPipelineBase::setAudioEncodingCfg(std::shared_ptr<cEncodingAudioCfg> cfg)
{
    audioEncodingCfg = std::move(cfg);
    return true;
}

bool cCaptureAndStreamingPipelineBase::setStreamingCfg(std::shared_ptr<cStreamingCfg> cfg)
{
    streamingCfg = std::move(cfg);
    // Reaches only a source and encoder that are already set, so those setters have to come first;
    // one given later keeps its own queue setting.
    if (streamingCfg && streamingCfg->getNoOutputQueues()) {
        if (videoCaptureSrc)
            videoCaptureSrc->setAddQueue(false);
        if (videoEncodingCfg)
            videoEncodingCfg->setOutputQueue(false);
    }
    return true;
}

bool cCaptureAndStreamingPipelineBase::build()
{
    if (elementRef()) {
        if (running) {
            engineLog() << "[" << getName() << "] build refused while running\n";
            return false;
        }
        // GStreamer wants an element in the NULL state before its last reference goes, so the old
        // pipeline is shut down here rather than just dropped.
        if (auto old = replaceElement(nullptr))
            gst_element_set_state(old.get(), GST_STATE_NULL);
    }
    // Must run before copyAudioFixedRate(): it may swap in a new AAC configuration, which would
    // otherwise miss the source's fixed rate.
    applyRtmpAudioRule();
    applyAppSourceH264Rule();
    copyAudioFixedRate();
    copyVideoScaler();
    // A source without an encoder, or the reverse, counts as absent and its branch is left out.
    videoPresent = videoCaptureSrc && videoEncodingCfg;
    audioPresent = audioCaptureSrc && audioEncodingCfg;

    std::string text;
    if (!assembleDescription(text)) {
        engineLog() << "[" << getName() << "] a branch has no streaming output\n";
        return false;
    }
    return parseDescription(text);
}

bool cCaptureAndStreamingPipelineBase::assembleDescription(std::string& text) const
{
    // With neither video nor audio the text stays empty and true is returned, which leaves the
    // verdict to the parser.
    if ((videoPresent || audioPresent) && !streamingCfg)
        return false;
    std::ostringstream description;
    if (videoPresent)
        description << videoCaptureSrc->build() << " ! " << videoEncodingCfg->build() << " ! "
                    << streamingCfg->sinkDescription();
    if (audioPresent) {
        // With both kinds the line reads video source ! video encoder ! sink, then audio source !
        // audio encoder ! audioLink(), so the audio joins the output the video branch created.
        // Audio alone has to bring the sink itself.
        description << " " << audioCaptureSrc->build() << " ! " << audioEncodingCfg->build() << " ! "
                    << (videoPresent ? streamingCfg->audioLink() : streamingCfg->sinkDescription());
    }
    text = description.str();
    return true;
}

bool cCaptureAndStreamingPipelineBase::parseDescription(const std::string& text)
{
    engineLog() << "[" << getName() << "] launch: " << text << "\n";
    GError* error = nullptr;
    // The new element comes with a floating reference; gst_object_ref_sink below turns it into one
    // that can be owned.
    GstElement* parsed = gst_parse_launch(text.c_str(), &error);
    cGstPtr<GError> ownedError(error);
    // A recoverable error still returns an element; it stays with the runner
    // until the next build or destruction.
    if (parsed)
        replaceElement(cGstPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(parsed))));
    // Reported as failure even when an element came back, so a partly understood line is not taken
    // for a good build.
    if (ownedError) {
        engineLog() << "[" << getName() << "] parse error: " << ownedError->message << "\n";
        statusCode = codeParseFailed;
        return false;
    }
    return parsed != nullptr;
}

void cCaptureAndStreamingPipelineBase::applyRtmpAudioRule()
{
    // FLV towards RTMP carries no Opus.
    if (streamingCfg && audioEncodingCfg && audioEncodingCfg->getCodec() == "opus"
        && streamingCfg->getProtocol() == "rtmp") {
        engineLog() << "[" << getName() << "] opus replaced by aac for rtmp\n";
        // Nothing of the opus settings is carried over, and the replacement stays in the member
        // for later builds.
        audioEncodingCfg = std::make_shared<cEncodingAudioAacCfg>();
    }
}

void cCaptureAndStreamingPipelineBase::applyAppSourceH264Rule()
{
    if (!videoEncodingCfg || !videoCaptureSrc || !videoPresent || !videoAppFed
        || videoEncodingCfg->getCodec() != "h264")
        return;
    // The clamping is a method of this class, so another configuration that names h264 stays as it
    // is.
    if (auto h264 = std::dynamic_pointer_cast<cEncodingVideoH264Cfg>(videoEncodingCfg))
        h264->clampToWindowResolution(videoCaptureSrc);
}

void cCaptureAndStreamingPipelineBase::copyAudioFixedRate()
{
    if (audioCaptureSrc && audioEncodingCfg)
        audioEncodingCfg->setFixedRate(audioCaptureSrc->getFixedRate());
}

void cCaptureAndStreamingPipelineBase::copyVideoScaler()
{
    if (videoCaptureSrc && videoEncodingCfg)
        videoEncodingCfg->setUseScaler(videoCaptureSrc->getUseScaler());
}

void cCaptureAndStreamingPipelineBase::applyRtspOpusRule()
{
    if (streamingCfg && audioEncodingCfg && audioEncodingCfg->getCodec() == "opus"
        && streamingCfg->getProtocol() == "rtsp" && audioEncodingCfg->getChannels() > 2) {
        engineLog() << "[" << getName() << "] opus towards rtsp limited to 2 channels\n";
        audioEncodingCfg->setChannels(2);
    }
}

bool cCaptureAndStreamingPipelineBase::start()
{
    // Forgets the failures of an earlier run before new messages can arrive.
    sourceFailed = false;
    streamingFailed = false;
    return cPipeline::start();
}

void cCaptureAndStreamingPipelineBase::onBusMessage(cGstPtr<GstMessage> message)
{
    const GstObject* source = GST_MESSAGE_SRC(message.get());
    // A message may have no source; the empty name then matches no element below and the message
    // goes straight to cPipeline.
    const std::string_view sourceName = source && GST_OBJECT_NAME(source) ? GST_OBJECT_NAME(source) : "";
    // Done before the error test, so that the converted warning passes through it. sourceName
    // stays valid although the message is replaced, because the new one holds the same source
    // object.
    if (sourceName == "streaming-out-element" && showsNothing(message.get()))
        message = warningAsError(message.get());
    // A pipeline that is being stopped is not retried: the error ends it.
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR && !isDraining()) {
        // A handler that returns true has taken the error, and cPipeline is not told of it.
        if (sourceName == "video-capture-element" && onSourceError(message.get()))
            return;
        if (sourceName == "streaming-out-element" && onStreamingError(message.get()))
            return;
    }
    cPipeline::onBusMessage(std::move(message));
}

bool cCaptureAndStreamingPipelineBase::onStreamingError(GstMessage* message)
{
    const auto error = readError(message);
    engineLog() << "[" << getName() << "] streaming error: " << error.message << " (" << error.debug << ")\n";
    // Set before the retry handler runs, so the code is current when the handler gets this
    // pipeline.
    applyCodes(debugTextCodes, error.debug, statusCode);
    applyCodes(messageTextCodes, error.message, statusCode);
    const bool handled = streamingRetryHandler && streamingRetryHandler->handle(*this);
    streamingFailed = !handled;
    return handled;
}

bool cCaptureAndStreamingPipelineBase::onSourceError(GstMessage* message)
{
    const auto error = readError(message);
    engineLog() << "[" << getName() << "] source error: " << error.message << " (" << error.debug << ")\n";
    const bool handled = retrySource();
    sourceFailed = !handled;
    return handled;
}

bool cCaptureAndStreamingPipelineBase::retrySource()
{
    return sourceRetryHandler && sourceRetryHandler->handle(*this);
}

bool cCaptureAndStreamingPipelineBase::keepalive()
{
    engineLog() << "[" << getName() << "] " << getStatusName() << "\n";
    return true;
}

std::chrono::milliseconds cCaptureAndStreamingPipelineBase::deliveryTime()
{
    // An SRT receiver holds each packet for the latency before it hands it
    // on, and drops what it still holds when the connection closes: the last
    // packets need the latency, and as much again for a sender and receiver
    // that run late on a busy machine.
    if (!streamingCfg || streamingCfg->getElementInfo().getKind() != cElementInfo::kindSrtSink)
        return std::chrono::milliseconds(0);
    const auto element = elementRef();
    const cGstPtr<GstElement> sink(element && GST_IS_BIN(element.get())
            ? gst_bin_get_by_name(GST_BIN(element.get()), streamingCfg->getElementInfo().getName().c_str())
            : nullptr);
    // Stays 0 when the sink gives no statistics, so there is then no extra wait.
    int32_t latencyMs = 0;
    if (const auto stats = cMetricReader::stats(sink.get()))
        cMetricReader::field(stats.get(), "negotiated-latency-ms", latencyMs);
    // A negotiated latency of 125 ms gives 250 ms; a negative reading counts as 0.
    return std::chrono::milliseconds(2 * std::max(latencyMs, 0));
}

std::string cCaptureAndStreamingPipelineBase::getStreamingConditionName()
{
    return conditionName(getStreamingCondition());
}

std::string cCaptureAndStreamingPipelineBase::conditionName(int32_t condition)
{
    switch (condition) {
    case conditionNotStarted: return "not-started";
    case conditionGood: return "good";
    case conditionBad: return "bad";
    case conditionError: return "error";
    default: return "unknown";
    }
}

bool cCaptureAndStreamingPipelineBase::hasVideo() const { return videoPresent; }
bool cCaptureAndStreamingPipelineBase::hasAudio() const { return audioPresent; }

int32_t cCaptureAndStreamingPipelineBase::peekStreamingCondition() const
{
    engineLog() << "peekStreamingCondition is meant for subclasses\n";
    return streamingCondition;
}

void cCaptureAndStreamingPipelineBase::clearErrors()
{
    // Resets the same two flags as start() without restarting anything; statusCode is kept.
    sourceFailed = false;
    streamingFailed = false;
}

} // namespace zolv::kel
