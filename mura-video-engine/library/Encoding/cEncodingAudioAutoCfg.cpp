#include "Encoding/cEncodingAudioAutoCfg.h"

namespace zolv::kel {

cEncodingAudioAutoCfg::cEncodingAudioAutoCfg() { codec = "auto"; }

// The build names the trailing audioconvert audio-encoding-element.
std::string cEncodingAudioAutoCfg::description() { return "audioresample ! audioconvert"; }

} // namespace zolv::kel
