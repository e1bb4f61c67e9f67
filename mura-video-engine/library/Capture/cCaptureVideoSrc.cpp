/*
 * Wraps the text a subclass returns from description into a full capture stage: source, identity,
 * videoconvert, an optional flip and an optional output queue, in that order. Options are stored
 * by setters and read when build runs. Capture options and modes are checked against what the
 * subclass says it supports.
 */
#include "Capture/cCaptureVideoSrc.h"

#include <algorithm>
#include <utility>

namespace zolv::kel {

cCaptureVideoSrc::cCaptureVideoSrc() : cCaptureSrc("video-capture-queue-out")
{
    // A queue that leaks downstream drops its oldest buffers when full, so a slow consumer gets
    // recent pictures instead of holding up the source.
    leaky = "downstream";
    queueElementInfo.setName("video-capture-queue-out");
    identityElementInfo.setName("video-capture-identity");
}

cCaptureVideoSrc::~cCaptureVideoSrc() = default;

std::string cCaptureVideoSrc::build()
{
    const std::string source = description();
    if (source.empty())
        return {};

    // The name follows directly on the source text, so description must end with the element that
    // is to carry it, and getExtraProperties must begin with a space.
    std::string fragment = source + " name=" + videoCaptureElementInfo.getName() + getExtraProperties();
    fragment += " ! identity name=" + identityElementInfo.getName();
    fragment += " ! videoconvert";
    // The one-buffer queue gives the flip its own streaming thread.
    if (flipVertical)
        fragment += " ! queue max-size-buffers=1 ! videoflip video-direction=GST_VIDEO_ORIENTATION_VERT";
    if (addQueue)
        fragment += outputQueue();
    return fragment;
}

bool cCaptureVideoSrc::supportsCaptureOption() const { return false; }

std::vector<std::string> cCaptureVideoSrc::getSupportedCaptureModes() const { return {}; }

bool cCaptureVideoSrc::setFramerate(uint64_t, uint64_t) { return false; }

std::string cCaptureVideoSrc::getExtraProperties() const { return {}; }

bool cCaptureVideoSrc::setFlipVertical(bool flip)
{
    flipVertical = flip;
    return true;
}

void cCaptureVideoSrc::setUseScaler(bool use) { useScaler = use; }

bool cCaptureVideoSrc::getUseScaler() const { return useScaler; }

bool cCaptureVideoSrc::setCaptureOption(bool option)
{
    if (option && !supportsCaptureOption())
        return false;
    captureOption = option;
    return true;
}

bool cCaptureVideoSrc::setCaptureMode(std::string mode)
{
    const auto modes = getSupportedCaptureModes();
    // An empty mode is accepted without a lookup and clears the choice; a refused mode leaves the
    // earlier one in place.
    if (!mode.empty() && std::find(modes.begin(), modes.end(), mode) == modes.end())
        return false;
    captureMode = std::move(mode);
    return true;
}

const cElementInfo& cCaptureVideoSrc::getVideoCaptureElementInfo() const { return videoCaptureElementInfo; }

} // namespace zolv::kel
