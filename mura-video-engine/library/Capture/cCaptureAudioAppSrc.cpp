/*
 * Renders an audio appsrc and describes its samples. The launch text carries only the leaky type
 * and the limits; format, layout, rate and channels travel separately in the caps, built from the
 * current settings on each call.
 */
#include "Capture/cCaptureAudioAppSrc.h"

namespace zolv::kel {

cCaptureAudioAppSrc::cCaptureAudioAppSrc()
{
    fixedRate = true;
}

cCaptureAudioAppSrc::~cCaptureAudioAppSrc() = default;

std::string cCaptureAudioAppSrc::description()
{
    return appSrcDescription(leakyType, getMaxBuffers(), getMaxBytes());
}

bool cCaptureAudioAppSrc::setAutoTimestamp(bool on)
{
    autoTimestamp = on;
    return true;
}

bool cCaptureAudioAppSrc::getAutoTimestamp() const { return autoTimestamp; }
void cCaptureAudioAppSrc::setLeakyType(int32_t type) { leakyType = type; }
int32_t cCaptureAudioAppSrc::getLeakyType() const { return leakyType; }
const cElementInfo& cCaptureAudioAppSrc::getAppSrcElementInfo() const { return appSrcElementInfo; }

cGstPtr<GstCaps> cCaptureAudioAppSrc::getCaps() const
{
    // The argument list is untyped, so each value must have exactly the width its GType reads;
    // hence the casts for channels and mask. The caller owns the returned caps.
    cGstPtr<GstCaps> caps(gst_caps_new_simple(
        "audio/x-raw", "format", G_TYPE_STRING, getFormat().c_str(), "layout", G_TYPE_STRING,
        getLayout().c_str(), "rate", G_TYPE_INT, getRate(), "channels", G_TYPE_INT,
        static_cast<gint>(getChannels()), nullptr));
    if (const uint64_t mask = getChannelMask(); mask != 0)
        gst_caps_set_simple(caps.get(), "channel-mask", GST_TYPE_BITMASK, static_cast<guint64>(mask), nullptr);
    return caps;
}

} // namespace zolv::kel
