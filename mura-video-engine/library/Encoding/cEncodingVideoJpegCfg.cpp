#include "Encoding/cEncodingVideoJpegCfg.h"

namespace zolv::kel {

cEncodingVideoJpegCfg::cEncodingVideoJpegCfg() : cEncodingVideoImageCfg("JPEG")
{
    codec = "jpeg";
    outputQueueOn = false;
    setResolution(0, 360);
}

std::string cEncodingVideoJpegCfg::description()
{
    // snapshot=true ends the stream after the first picture.
    return "video/x-raw, format=I420, pixel-aspect-ratio=1/1 ! jpegenc snapshot=true quality=50"
           " name=video-encoding-element";
}

cEncodingVideoJpegCfg::~cEncodingVideoJpegCfg() = default;

std::vector<std::string> cEncodingVideoJpegCfg::getSupportedChromas() const { return {"420"}; }

} // namespace zolv::kel
