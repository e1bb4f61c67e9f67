#include "Encoding/cEncodingVideoJpegCfg.h"

namespace zolv::kel {

cEncodingVideoJpegCfg::cEncodingVideoJpegCfg() : cEncodingVideoImageCfg("JPEG")
{
    codec = "jpeg";
    outputQueueOn = false;
    // At the end of the stream videorate re-sends the picture it holds and
    // jpegenc encodes it again, so a snapshot would give two images. A
    // snapshot needs no duplicated pictures: let the rate element only drop.
    dropOnly = true;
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
