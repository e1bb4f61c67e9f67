#pragma once

#include "Encoding/cEncodingVideoCfg.h"

#include <string>

namespace zolv::kel {

// Base of still-image encodings. They carry their raw caps inside their own
// description, so the build adds no caps piece for them.
class cEncodingVideoImageCfg : public cEncodingVideoCfg
{
public:
    explicit cEncodingVideoImageCfg(std::string imageType);

    ~cEncodingVideoImageCfg() override;
    std::string getCaps() const override;

protected:
    std::string imageType;
};

} // namespace zolv::kel
