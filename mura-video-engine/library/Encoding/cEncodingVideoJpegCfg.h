#pragma once

#include "Encoding/cEncodingVideoImageCfg.h"

#include <string>
#include <vector>

namespace zolv::kel {

// Turns the first picture of a capture into one JPEG image and ends the
// stream; used for snapshots.
class cEncodingVideoJpegCfg : public cEncodingVideoImageCfg
{
public:
    cEncodingVideoJpegCfg();

    std::string description() override;
    ~cEncodingVideoJpegCfg() override;
    std::vector<std::string> getSupportedChromas() const override;
};

} // namespace zolv::kel
