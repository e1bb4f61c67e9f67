#include "cTestPicture.h"

#include <algorithm>
#include <cstring>

namespace zolv::kel::push {

namespace {

constexpr uint32_t neutralChroma = 512;

// Six pixels of one luma each (and neutral chroma) as the four v210 words.
void packGroup(const uint32_t y[6], uint8_t* out)
{
    const uint32_t c = neutralChroma;
    const uint32_t words[4] = {c | (y[0] << 10) | (c << 20), y[1] | (c << 10) | (y[2] << 20),
                               c | (y[3] << 10) | (c << 20), y[4] | (c << 10) | (y[5] << 20)};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            out[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b)); // little endian
}

} // namespace

size_t cTestPicture::rowBytes(int w)
{
    return static_cast<size_t>((w + 47) / 48) * 128;
}

cTestPicture::cTestPicture(int w, int h, int crossing)
    : width(w), height(h), framesPerCrossing(std::max(crossing, 1)), stride(rowBytes(w)),
      base(stride * static_cast<size_t>(h)), whiteGroup(16)
{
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

void cTestPicture::render(uint64_t index, uint8_t* out) const
{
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
