#include "cTestPicture.h"

#include <algorithm>
#include <cstring>

namespace zolv::kel::push {

namespace {

constexpr uint32_t neutralChroma = 512;
// Fine grain around each block's level, in 10-bit steps: enough that every
// pixel differs, little enough that the encoder can still meet its rate.
constexpr uint32_t grainLevels = 5;

// Six pixels of one luma each, with the three chroma pairs cb and cr, as the
// four v210 words.
void packGroup(const uint32_t y[6], uint8_t* out, const uint32_t cb[3], const uint32_t cr[3])
{
    const uint32_t words[4] = {cb[0] | (y[0] << 10) | (cr[0] << 20), y[1] | (cb[1] << 10) | (y[2] << 20),
                               cr[1] | (y[3] << 10) | (cb[2] << 20), y[4] | (cr[2] << 10) | (y[5] << 20)};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            out[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b)); // little endian
}

void packGroup(const uint32_t y[6], uint8_t* out)
{
    const uint32_t neutral[3] = {neutralChroma, neutralChroma, neutralChroma};
    packGroup(y, out, neutral, neutral);
}

// A fixed pseudo-random value of a point, so every run draws the same picture.
uint32_t noise(uint32_t x, uint32_t y)
{
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// 10-bit video range.
uint32_t videoLevel(uint32_t value, uint32_t low, uint32_t high)
{
    return low + value % (high - low + 1);
}

} // namespace

size_t cTestPicture::rowBytes(int w)
{
    return static_cast<size_t>((w + 47) / 48) * 128;
}

cTestPicture::cTestPicture(int w, int h, int crossing, cPictureStyle pictureStyle)
    : width(w), height(h), framesPerCrossing(std::max(crossing, 1)), stride(rowBytes(w)),
      base(stride * static_cast<size_t>(h)), whiteGroup(16), style(pictureStyle)
{
    if (style == cPictureStyle::detail) {
        // Blocks of 12 x 8 pixels of one random colour, each pixel with grain.
        const size_t groups = static_cast<size_t>(width / 6);
        texture.resize(2 * groups * 16 * static_cast<size_t>(height));
        for (int line = 0; line < height; ++line) {
            uint8_t* row = &texture[2 * groups * 16 * static_cast<size_t>(line)];
            for (size_t g = 0; g < groups; ++g) {
                const auto block = static_cast<uint32_t>(g / 2);
                const auto band = static_cast<uint32_t>(line / 8);
                const uint32_t level = videoLevel(noise(block, band), 160, 840);
                uint32_t y[6];
                for (uint32_t i = 0; i < 6; ++i) {
                    const uint32_t grain = noise(static_cast<uint32_t>(g * 6 + i), static_cast<uint32_t>(line) + 7919);
                    y[i] = level - grainLevels / 2 + grain % grainLevels;
                }
                const uint32_t cb[3] = {videoLevel(noise(block, band + 1), 256, 768),
                                        videoLevel(noise(block, band + 2), 256, 768),
                                        videoLevel(noise(block, band + 3), 256, 768)};
                const uint32_t cr[3] = {videoLevel(noise(block + 1, band), 256, 768),
                                        videoLevel(noise(block + 2, band), 256, 768),
                                        videoLevel(noise(block + 3, band), 256, 768)};
                packGroup(y, row + g * 16, cb, cr);
            }
            std::memcpy(row + groups * 16, row, groups * 16);
        }
        return;
    }
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x + 6 <= width; x += 6) {
        uint32_t y[6];
        for (int i = 0; i < 6; ++i)
            y[i] = 64 + static_cast<uint32_t>((x + i) * (940 - 64) / std::max(width - 1, 1));
        packGroup(y, &row[static_cast<size_t>(x / 6) * 16]);
    }
    for (int line = 0; line < height; ++line)
        std::memcpy(&base[static_cast<size_t>(line) * stride], row.data(), stride);
    const uint32_t white[6] = {940, 940, 940, 940, 940, 940};
    packGroup(white, whiteGroup.data());
}

void cTestPicture::renderDetail(uint64_t index, uint8_t* out) const
{
    const auto groups = static_cast<uint64_t>(width / 6);
    std::memset(out, 0, base.size());
    if (groups == 0)
        return;
    for (int line = 0; line < height; ++line) {
        // Bands of eight rows slide at zero to three groups every four
        // frames: no one motion predicts a macroblock, and the encoder works
        // near its target rate at 1080p30 (about 6000 kbit/s for 5000).
        const uint64_t speed = static_cast<uint64_t>(line / 8) % 4;
        const uint64_t shift = (index * speed / 4) % groups;
        const uint8_t* row = &texture[2 * groups * 16 * static_cast<size_t>(line)];
        std::memcpy(out + static_cast<size_t>(line) * stride, row + shift * 16, groups * 16);
    }
}

void cTestPicture::render(uint64_t index, uint8_t* out) const
{
    if (style == cPictureStyle::detail)
        return renderDetail(index, out);
    std::memcpy(out, base.data(), base.size());
    const int groups = width / 6;
    if (groups < 1)
        return; // too narrow for the bar

    const int barGroups = std::max(groups / 16, 1);
    const int first = static_cast<int>((index % static_cast<uint64_t>(framesPerCrossing)) *
                                       static_cast<uint64_t>(groups - barGroups) /
                                       static_cast<uint64_t>(framesPerCrossing));
    for (int line = 0; line < height; ++line) {
        uint8_t* row = out + static_cast<size_t>(line) * stride;
        for (int g = first; g < first + barGroups; ++g)
            std::memcpy(row + static_cast<size_t>(g) * 16, whiteGroup.data(), 16);
    }
}

} // namespace zolv::kel::push
