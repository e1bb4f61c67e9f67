/*
 * Writes the FLV muxer and RTMP sink as launch text, or an empty text while no address is held.
 */
#include "Streaming/cStreamingRtmpCfg.h"

namespace zolv::kel {

cStreamingRtmpCfg::cStreamingRtmpCfg() : cStreamingCfg("rtmp", cElementInfo::kindRtmpSink) {}

std::string cStreamingRtmpCfg::description() const
{
    if (url.empty())
        return {};
    return "flvmux streamable=true name=muxer ! rtmp2sink location=" + url + maxBitrateProperty() +
           nameProperty();
}

} // namespace zolv::kel
