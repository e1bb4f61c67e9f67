/*
 * Renders the audio encoding stage as GStreamer launch text. build asks the concrete class for its
 * encoder text through description, then chains resampling, the raw caps, an optional audiorate,
 * the encoder, a named identity and the base class's output queue. The setters only change fields,
 * so a new value takes effect at the next build.
 */
#include "Encoding/cEncodingAudioCfg.h"

#include <algorithm>
#include <limits>

namespace zolv::kel {

cEncodingAudioCfg::cEncodingAudioCfg()
{
    queueName = "audio-encoding-queue-out";
    queueElementInfo.setName(queueName);
    identityElementInfo.setName("audio-encoding-identity-out");
}

cEncodingAudioCfg::~cEncodingAudioCfg() = default;

std::string cEncodingAudioCfg::build()
{
    const std::string encoder = description();
    if (encoder.empty())
        return {};

    // The audioconvert behind the caps lets an encoder that wants a sample format other than S16LE
    // still link.
    std::string fragment = "audioresample ! audioconvert ! " + getCaps() + " ! audioconvert";
    if (audioRate)
        fragment += " ! audiorate name=" + rateElementInfo.getName();
    // The name goes to the last element of the encoder's fragment.
    fragment += " ! " + encoder + " name=audio-encoding-element";
    fragment += " ! identity name=" + identityElementInfo.getName();
    return fragment + outputQueue();
}

bool cEncodingAudioCfg::setBitrate(int32_t kbps)
{
    // Widened before multiplying, as the product can pass 32 bits: 3000000 kbit/s gives
    // 3000000000, which is stored as 2147483647.
    const int64_t bps = int64_t{kbps} * 1000;
    bitrate = static_cast<int32_t>(std::clamp<int64_t>(bps, std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
    return true;
}

int32_t cEncodingAudioCfg::getBitrate() const { return bitrate; }

std::string cEncodingAudioCfg::getCodec() const { return codec; }

void cEncodingAudioCfg::setAudioRate(bool insert) { audioRate = insert; }

void cEncodingAudioCfg::setChannels(int32_t count) { channels = count; }

int32_t cEncodingAudioCfg::getChannels() const { return channels; }

void cEncodingAudioCfg::setFixedRate(bool fixed) { fixedRate = fixed; }

bool cEncodingAudioCfg::getAudioRate() const { return audioRate; }

const cElementInfo& cEncodingAudioCfg::getRateElementInfo() const { return rateElementInfo; }

std::string cEncodingAudioCfg::getCaps() const
{
    std::string caps = "audio/x-raw, format=S16LE";
    if (channels != 0)
        caps += ", channels=" + std::to_string(static_cast<uint32_t>(channels));
    if (fixedRate)
        caps += ", rate=48000";
    return caps;
}

} // namespace zolv::kel
