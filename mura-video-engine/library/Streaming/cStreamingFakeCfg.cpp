#include "Streaming/cStreamingFakeCfg.h"

namespace zolv::kel {

cStreamingFakeCfg::cStreamingFakeCfg() : cStreamingCfg("fake", cElementInfo::kindIdentity) {}

// The identity carries the name so the probes have an element to watch.
std::string cStreamingFakeCfg::description() const { return "identity" + nameProperty() + " ! fakesink"; }

std::string cStreamingFakeCfg::audioLink() const { return "fakesink"; }

} // namespace zolv::kel
