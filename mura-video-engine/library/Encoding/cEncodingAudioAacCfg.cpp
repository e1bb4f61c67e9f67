#include "Encoding/cEncodingAudioAacCfg.h"

#include "System/GstRegistry.h"

namespace zolv::kel {

cEncodingAudioAacCfg::cEncodingAudioAacCfg() { codec = "aac"; }

std::string cEncodingAudioAacCfg::description()
{
    // fdkaacenc is not built everywhere; the libav encoder takes the same
    // bitrate property and feeds the same muxers.
    const char* encoder = hasElementFactory("fdkaacenc") ? "fdkaacenc" : "avenc_aac";
    return std::string(encoder) + "  bitrate=" + std::to_string(static_cast<uint32_t>(bitrate));
}

} // namespace zolv::kel
