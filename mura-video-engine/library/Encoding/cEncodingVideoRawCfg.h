#pragma once

#include "Encoding/cEncodingVideoCfg.h"

#include <string>

namespace zolv::kel {

// Passes the picture on unencoded, for streams shown on this computer.
class cEncodingVideoRawCfg : public cEncodingVideoCfg
{
public:
    cEncodingVideoRawCfg();

    std::string description() override;
    ~cEncodingVideoRawCfg() override;
};

} // namespace zolv::kel
