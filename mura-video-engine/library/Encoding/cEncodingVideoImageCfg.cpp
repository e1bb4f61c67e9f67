/*
 * Keeps the image type of a still-image encoding and answers empty caps, which build leaves out.
 */
#include "Encoding/cEncodingVideoImageCfg.h"

#include <utility>

namespace zolv::kel {

cEncodingVideoImageCfg::cEncodingVideoImageCfg(std::string type) : imageType(std::move(type)) {}

cEncodingVideoImageCfg::~cEncodingVideoImageCfg() = default;

std::string cEncodingVideoImageCfg::getCaps() const { return {}; }

} // namespace zolv::kel
