/*
 * Turns a stream address into the output configuration that fits its prefix, then hands it the
 * address. An unknown prefix gets the discarding output, so the result is not null.
 */
#include "Streaming/cStreamingCfgFactory.h"

#include "Streaming/cStreamingFakeCfg.h"
#include "Streaming/cStreamingPlayCfg.h"
#include "Streaming/cStreamingRtmpCfg.h"
#include "Streaming/cStreamingRtspCfg.h"
#include "Streaming/cStreamingSrtCfg.h"
#include "Streaming/cUrlUtils.h"

namespace zolv::kel {

cStreamingCfgFactory::cStreamingCfgFactory() = default;

cStreamingCfgFactory::~cStreamingCfgFactory() = default;

std::shared_ptr<cStreamingCfg> cStreamingCfgFactory::create(std::string url)
{
    const std::string lowered = cUrlUtils::toLower(url);
    const auto startsWith = [&lowered](const char* prefix) { return lowered.starts_with(prefix); };
    std::shared_ptr<cStreamingCfg> cfg;
    if (startsWith("rtsp://"))
        cfg = std::make_shared<cStreamingRtspCfg>();
    else if (startsWith("rtmp://"))
        cfg = std::make_shared<cStreamingRtmpCfg>();
    else if (startsWith("srt://"))
        cfg = std::make_shared<cStreamingSrtCfg>();
    else if (startsWith("play://"))
        cfg = std::make_shared<cStreamingPlayCfg>();
    else
        cfg = std::make_shared<cStreamingFakeCfg>(); // rtsps, rtmps, http, empty...
    // The caller keeps the configuration whatever setUrl answers.
    cfg->setUrl(std::move(url));
    return cfg;
}

} // namespace zolv::kel
