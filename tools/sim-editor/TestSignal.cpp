#include "TestSignal.h"

#include <cmath>
#include <cstring>

namespace simeditor {

namespace {
constexpr uint16_t kBlack = 64;
constexpr uint16_t kGrey = 440;
constexpr uint16_t kWhite = 940;
constexpr uint16_t kNeutralChroma = 512;
constexpr int kSampleRate = 48000;
constexpr int kClickSamples = 48; // 1 ms
} // namespace

TestPicture::TestPicture(int w, int h, int flash) : width(w), height(h), flashEvery(flash), stride(rowBytes(w)) {}

size_t TestPicture::rowBytes(int w)
{
    return size_t((w + 47) / 48) * 128;
}

// v210: each 16 bytes hold six pixels as four little-endian words of three
// 10-bit components (Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y).
void TestPicture::packRow(const std::vector<uint16_t>& luma, uint8_t* out) const
{
    std::memset(out, 0, stride);
    const auto y = [&](size_t x) -> uint32_t { return x < luma.size() ? luma[x] : kBlack; };
    const uint32_t c = kNeutralChroma;
    for (size_t group = 0; group * 6 < size_t(width); ++group) {
        const size_t x = group * 6;
        const uint32_t words[4] = {
            c | y(x) << 10 | c << 20,
            y(x + 1) | c << 10 | y(x + 2) << 20,
            c | y(x + 3) << 10 | c << 20,
            y(x + 4) | c << 10 | y(x + 5) << 20,
        };
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b)
                out[group * 16 + size_t(i) * 4 + size_t(b)] = uint8_t(words[i] >> (8 * b));
    }
}

void TestPicture::render(uint64_t frameNumber, uint8_t* out) const
{
    const int stripRows = std::max(1, height / 8);
    std::vector<uint16_t> strip(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const int bit = x * kFrameNumberBits / width;
        strip[size_t(x)] = (frameNumber >> bit) & 1 ? kWhite : kBlack;
    }
    const bool flash = flashEvery > 0 && frameNumber % uint64_t(flashEvery) == 0;
    const std::vector<uint16_t> body(static_cast<size_t>(width), flash ? kWhite : kGrey);

    packRow(strip, out);
    packRow(body, out + stride * size_t(stripRows));
    for (int row = 1; row < height; ++row) {
        const uint8_t* source = row < stripRows ? out : out + stride * size_t(stripRows);
        if (row != stripRows)
            std::memcpy(out + stride * size_t(row), source, stride);
    }
}

TestTone::TestTone(double fps, int flash) : framesPerSecond(fps), flashEvery(flash) {}

void TestTone::render(uint64_t first, uint32_t frames, int32_t* out) const
{
    const double amplitude = 0.25 * 2147483647.0; // -12 dBFS
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t sample = first + i;
        double value = amplitude * std::sin(2.0 * M_PI * 1000.0 * double(sample % kSampleRate) / kSampleRate);
        // The video frame this sample belongs to, and where it began.
        const auto frame = uint64_t(double(sample) * framesPerSecond / kSampleRate);
        const auto frameStart = uint64_t(std::ceil(double(frame) * kSampleRate / framesPerSecond));
        if (flashEvery > 0 && frame % uint64_t(flashEvery) == 0 && sample >= frameStart &&
            sample - frameStart < kClickSamples)
            value = 0.9 * 2147483647.0;
        const auto s = int32_t(value);
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
}

} // namespace simeditor
