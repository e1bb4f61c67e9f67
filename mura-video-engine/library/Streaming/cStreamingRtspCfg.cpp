#include "Streaming/cStreamingRtspCfg.h"

#include "Pipeline/LaunchText.h"

#include <utility>

namespace zolv::kel {

cStreamingRtspCfg::cStreamingRtspCfg() : cStreamingCfg("rtsp", cElementInfo::kindRtspClientSink) {}

std::string cStreamingRtspCfg::description() const
{
    if (url.empty())
        return {};
    // 5,000,000 microseconds before an unanswered connection fails.
    return "rtspclientsink location=" + url + " protocols=" + protocols + " tcp-timeout=5000000" +
           nameProperty();
}

// rtspclientsink takes each stream on a request pad of its own.
std::string cStreamingRtspCfg::audioLink() const { return elementInfo.getName() + "."; }

bool cStreamingRtspCfg::setProtocols(std::string transports)
{
    if (!isLaunchSafe(transports))
        return false;
    protocols = std::move(transports);
    return true;
}

} // namespace zolv::kel
