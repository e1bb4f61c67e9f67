#include "Streaming/cStreamingAppCfg.h"

namespace zolv::kel {

cStreamingAppCfg::cStreamingAppCfg() : cStreamingCfg("app", cElementInfo::kindAppOrVideoSink)
{
    noOutputQueues = true;
}

std::string cStreamingAppCfg::description() const
{
    // The trailing max-buffers=1 is set last and so is the one in force.
    return "appsink max-buffers=" + std::to_string(maxBuffers) +
           " emit-signals=true wait-on-eos=false sync=false max-buffers=1" + nameProperty();
}

bool isStreamingAppCfg(const cStreamingCfg& cfg) { return dynamic_cast<const cStreamingAppCfg*>(&cfg) != nullptr; }

} // namespace zolv::kel
