#include "Streaming/cStreamingPlayCfg.h"

namespace zolv::kel {

cStreamingPlayCfg::cStreamingPlayCfg() : cStreamingCfg("play", cElementInfo::kindAppOrVideoSink) {}

std::string cStreamingPlayCfg::description() const { return "autovideosink sync=false" + nameProperty(); }

// The sound has a sink of its own, not a muxer to join.
std::string cStreamingPlayCfg::audioLink() const { return "autoaudiosink sync=false"; }

} // namespace zolv::kel
