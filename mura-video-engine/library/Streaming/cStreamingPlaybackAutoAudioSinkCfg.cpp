/*
 * Describes an automatic audio sink that handles asynchronous state changes itself and carries the
 * shared sink name.
 */
#include "Streaming/cStreamingPlaybackAutoAudioSinkCfg.h"

namespace zolv::kel {

cStreamingPlaybackAutoAudioSinkCfg::cStreamingPlaybackAutoAudioSinkCfg()
    : cStreamingCfg("autoaudiosink", cElementInfo::kindAudioSink)
{
}

std::string cStreamingPlaybackAutoAudioSinkCfg::description() const
{
    return "autoaudiosink async-handling=true" + nameProperty();
}

} // namespace zolv::kel
