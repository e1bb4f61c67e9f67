/*
 * Extends the capture pipeline with sources that the application feeds itself. Once the base class
 * has built the elements, build() finds the application sources by name and gives them their caps,
 * data callbacks and time stamping. The references found are kept so that the application can
 * reach the elements through the getters.
 */
#include "Pipeline/cAppCaptureAndStreamingPipeline.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"

namespace zolv::kel {

namespace {

// Caps, signal handlers and time stamping of one application source.
void configureAppSrc(GstElement* element, GstCaps* caps, const cCaptureAppCallback& callbacks, bool autoTimestamp)
{
    g_object_set(element, "caps", caps, nullptr);
    // A handler is connected only if one was given. The user data is passed without a destroy
    // notifier, so its owner must keep it alive while signals can fire.
    if (auto handler = callbacks.getNeedDataCallback())
        g_signal_connect_data(element, "need-data", G_CALLBACK(handler), callbacks.getNeedDataUserData(), nullptr,
            GConnectFlags(0));
    if (auto handler = callbacks.getEnoughDataCallback())
        g_signal_connect_data(element, "enough-data", G_CALLBACK(handler), callbacks.getEnoughDataUserData(),
            nullptr, GConnectFlags(0));
    if (autoTimestamp)
        g_object_set(element, "do-timestamp", TRUE, nullptr);
}

} // namespace

cAppCaptureAndStreamingPipeline::cAppCaptureAndStreamingPipeline() = default;

cAppCaptureAndStreamingPipeline::~cAppCaptureAndStreamingPipeline()
{
    // Called here while this class's members still exist; they are gone by the time the base
    // destructor runs.
    stopThread();
}

bool cAppCaptureAndStreamingPipeline::build()
{
    // Must come first, because the lookups below search the elements it creates.
    if (!cCaptureAndStreamingPipeline::build())
        return false;
    if (videoPresent && videoAppFed)
        setupVideoAppSrc();
    if (audioPresent && audioAppFed)
        setupAudioAppSrc();
    return true;
}

cGstPtr<GstElement> cAppCaptureAndStreamingPipeline::findElement(const char* name) const
{
    auto bin = elementRef();
    // The lookup returns a new reference, which the wrapper takes over; the local bin reference
    // keeps the container alive meanwhile.
    return cGstPtr<GstElement>(bin ? gst_bin_get_by_name(GST_BIN(bin.get()), name) : nullptr);
}

bool cAppCaptureAndStreamingPipeline::setupVideoAppSrc()
{
    // Lets go of an element from an earlier build before the new lookup.
    videoAppSrc.reset();
    videoAppSrc = findElement("video-capture-element");
    const auto source = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(videoCaptureSrc);
    // A missing element or a capture source of another class skips the configuration without
    // failing build().
    if (videoAppSrc && source)
        configureAppSrc(videoAppSrc.get(), source->getCaps().get(), *source, source->getAutoTimestamp());
    return true;
}

bool cAppCaptureAndStreamingPipeline::setupAudioAppSrc()
{
    audioAppSrc.reset();
    audioAppSrc = findElement("audio-capture-element");
    const auto source = std::dynamic_pointer_cast<cCaptureAudioAppSrc>(audioCaptureSrc);
    if (audioAppSrc && source)
        configureAppSrc(audioAppSrc.get(), source->getCaps().get(), *source, source->getAutoTimestamp());
    return true;
}

GstElement* cAppCaptureAndStreamingPipeline::getVideoAppSrc() const
{
    // Borrowed pointer: null until the setup has found the element, and to be referenced by a
    // caller that keeps it beyond a rebuild.
    return videoAppSrc.get();
}

GstElement* cAppCaptureAndStreamingPipeline::getAudioAppSrc() const
{
    return audioAppSrc.get();
}

} // namespace zolv::kel
