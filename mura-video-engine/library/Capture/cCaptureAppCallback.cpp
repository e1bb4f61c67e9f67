/*
 * Stores the handlers an application-fed source wants on its appsrc and renders that element's
 * launch text. Each handler is replaced together with its user data, so the two stay a pair.
 */
#include "Capture/cCaptureAppCallback.h"

#include "Capture/cCaptureSrc.h"

namespace zolv::kel {

bool cCaptureAppCallback::setNeedDataCallback(NeedDataHandler handler, gpointer userData)
{
    needData = handler;
    needDataUserData = userData;
    return true;
}

bool cCaptureAppCallback::setEnoughDataCallback(EnoughDataHandler handler, gpointer userData)
{
    enoughData = handler;
    enoughDataUserData = userData;
    return true;
}

std::string cCaptureAppCallback::appSrcDescription(int32_t leakyType, uint64_t maxBuffers, uint64_t maxBytes)
{
    return "appsrc format=GST_FORMAT_TIME stream-type=GST_APP_STREAM_TYPE_STREAM is-live=true leaky-type=" +
           std::to_string(leakyType) + " max-buffers=" + std::to_string(maxBuffers) +
           " max-bytes=" + std::to_string(maxBytes);
}

// Decided by the object's run-time type: a source qualifies by also inheriting
// cCaptureAppCallback, as cCaptureAudioAppSrc does.
bool cCaptureSrc::isAppSource() const
{
    return dynamic_cast<const cCaptureAppCallback*>(this) != nullptr;
}

} // namespace zolv::kel
