/*
 * Renders the opusenc fragment from the stored options, using the bitrate kept by the audio base
 * class. The text setters go through storeLaunchSafe, because their values are pasted unquoted
 * into the launch text that description returns.
 */
#include "Encoding/cEncodingAudioOpusCfg.h"

#include "Pipeline/LaunchText.h"

#include <utility>

namespace zolv::kel {

namespace {

bool storeLaunchSafe(std::string& field, std::string text)
{
    // A refused text leaves the field as it was, so the previous valid option stays in use.
    if (!isLaunchSafe(text))
        return false;
    field = std::move(text);
    return true;
}

} // namespace

cEncodingAudioOpusCfg::cEncodingAudioOpusCfg() { codec = "opus"; }

std::string cEncodingAudioOpusCfg::description()
{
    return "opusenc bitrate=" + std::to_string(static_cast<uint32_t>(bitrate)) + " bitrate-type=" + bitrateType +
           " audio-type=" + audioType + " bandwidth=" + bandwidth +
           " frame-size=" + std::to_string(static_cast<uint32_t>(frameSize));
}

bool cEncodingAudioOpusCfg::setAudioType(std::string type) { return storeLaunchSafe(audioType, std::move(type)); }

bool cEncodingAudioOpusCfg::setBandwidth(std::string band) { return storeLaunchSafe(bandwidth, std::move(band)); }

bool cEncodingAudioOpusCfg::setBitrateType(std::string type) { return storeLaunchSafe(bitrateType, std::move(type)); }

bool cEncodingAudioOpusCfg::setFrameSize(int32_t milliseconds)
{
    frameSize = milliseconds;
    return true;
}

} // namespace zolv::kel
