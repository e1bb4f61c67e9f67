/*
 * Puts a plain identity in the encoder's place, under the name that position queries look for.
 */
#include "Encoding/cEncodingVideoRawCfg.h"

namespace zolv::kel {

cEncodingVideoRawCfg::cEncodingVideoRawCfg() { codec = "raw"; }

std::string cEncodingVideoRawCfg::description() { return "identity name=video-encoding-element"; }

cEncodingVideoRawCfg::~cEncodingVideoRawCfg() = default;

} // namespace zolv::kel
