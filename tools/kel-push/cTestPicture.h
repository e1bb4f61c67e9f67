#pragma once

#include "cPushOptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zolv::kel::push {

// A moving v210 test picture. The ramp style is a horizontal grey ramp with a
// white bar that crosses the picture once a second at the given rate; the
// detail style is a textured picture (blocks of random colour with fine
// grain) whose rows slide sideways at different speeds.
class cTestPicture {
public:
    cTestPicture(int width, int height, int framesPerCrossing, cPictureStyle style = cPictureStyle::ramp);

    size_t frameSize() const { return base.size(); }
    // Writes frame `index` into `out` (frameSize() bytes).
    void render(uint64_t index, uint8_t* out) const;

    // Bytes per v210 row: 48-pixel blocks of 128 bytes.
    static size_t rowBytes(int width);
    // The picture is drawn in groups of six pixels: narrower has none.
    static constexpr int minimumWidth = 6;

private:
    int width;
    int height;
    int framesPerCrossing;
    size_t stride;
    std::vector<uint8_t> base;
    std::vector<uint8_t> whiteGroup; // 16 bytes: six white pixels
    cPictureStyle style;
    // Detail: each row's texture twice over, so a slid row is one copy.
    std::vector<uint8_t> texture;

    void renderDetail(uint64_t index, uint8_t* out) const;
};

} // namespace zolv::kel::push
