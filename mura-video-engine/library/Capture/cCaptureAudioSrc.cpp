/*
 * Holds the settings audio sources share and wraps a concrete source's fragment into the audio
 * stage: source, identity, queue. The setters only store values, so a change shows in text or caps
 * made afterwards, not in those already made.
 */
#include "Capture/cCaptureAudioSrc.h"

#include <utility>

namespace zolv::kel {

cCaptureAudioSrc::cCaptureAudioSrc() : cCaptureSrc("audio-capture-queue-out")
{
    leaky = "downstream";
    queueElementInfo.setName("audio-capture-queue-out");
    identityElementInfo.setName("audio-capture-identity");
}

cCaptureAudioSrc::~cCaptureAudioSrc() = default;

std::string cCaptureAudioSrc::build()
{
    const std::string source = description();
    // An empty fragment means no source, so the whole stage is empty rather than a chain without a
    // head.
    if (source.empty())
        return {};
    // The audio stage always ends with its queue: nothing turns it off.
    return source + " name=audio-capture-element" + " ! identity name=" + identityElementInfo.getName() +
           outputQueue();
}

bool cCaptureAudioSrc::setChannels(unsigned n)
{
    // A refused count leaves the old one in place. The limit also keeps the shift in
    // getChannelMask well inside 64 bits.
    if (n > maxChannels)
        return false;
    channels = n;
    return true;
}

unsigned cCaptureAudioSrc::getChannels() const { return channels; }

bool cCaptureAudioSrc::setRate(int32_t hz)
{
    rate = hz;
    return true;
}

int32_t cCaptureAudioSrc::getRate() const { return rate; }

bool cCaptureAudioSrc::setFormat(std::string sampleFormat)
{
    format = std::move(sampleFormat);
    return true;
}

std::string cCaptureAudioSrc::getFormat() const { return format; }

bool cCaptureAudioSrc::setLayout(std::string sampleLayout)
{
    layout = std::move(sampleLayout);
    return true;
}

std::string cCaptureAudioSrc::getLayout() const { return layout; }

bool cCaptureAudioSrc::setMaxBuffers(uint64_t buffers)
{
    maxBuffers = buffers;
    return true;
}

bool cCaptureAudioSrc::setMaxBytes(uint64_t bytes)
{
    maxBytes = bytes;
    return true;
}

uint64_t cCaptureAudioSrc::getMaxBuffers() const { return maxBuffers; }

uint64_t cCaptureAudioSrc::getMaxBytes() const { return maxBytes; }

bool cCaptureAudioSrc::getFixedRate() const { return fixedRate; }

uint64_t cCaptureAudioSrc::getChannelMask() const
{
    // Stereo and mono need no mask; beyond that GStreamer's default order
    // fills the lowest positions, so the mask is the n lowest bits.
    if (channels <= 2)
        return 0;
    // For 6 channels, 1 shifted by 6 is 64, and minus 1 gives 63, the six lowest bits.
    return (uint64_t{1} << channels) - 1;
}

} // namespace zolv::kel
