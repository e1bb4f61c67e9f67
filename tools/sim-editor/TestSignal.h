#pragma once

// What the simulated editor plays: v210 frames that carry their frame number
// in decimal digits and as a row of 16 black and white cells across the top
// eighth of the picture (least significant bit on the left), over a grey
// body that flashes white once a second, and a 48 kHz stereo S32LE 1 kHz tone that clicks at each
// flash.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simeditor {

constexpr int kFrameNumberBits = 16;

class TestPicture
{
public:
    // `flashEvery`: frames from one flash to the next (the rounded rate).
    TestPicture(int width, int height, int flashEvery);

    size_t frameSize() const { return stride * size_t(height); }
    void render(uint64_t frameNumber, uint8_t* out) const;
    static size_t rowBytes(int width);

private:
    void packRow(const std::vector<uint16_t>& luma, uint8_t* out) const;

    int width, height, flashEvery;
    size_t stride;
};

class TestTone
{
public:
    // Clicks at the start of each flash frame at `framesPerSecond`.
    TestTone(double framesPerSecond, int flashEvery);
    // Interleaved stereo samples from sample frame `first` on.
    void render(uint64_t first, uint32_t frames, int32_t* out) const;

private:
    double framesPerSecond;
    int flashEvery;
};

} // namespace simeditor
