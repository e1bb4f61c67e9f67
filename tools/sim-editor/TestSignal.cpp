#include "TestSignal.h"

#include <cmath>
#include <cstring>
#include <string>

namespace simeditor {

namespace {
constexpr uint16_t kBlack = 64;
constexpr uint16_t kGrey = 440;
constexpr uint16_t kWhite = 940;
constexpr uint16_t kNeutralChroma = 512;
constexpr int kSampleRate = 48000;
constexpr int kClickSamples = 48; // 1 ms

// Seven-segment digits: segments a (top), b, c (right, top to bottom),
// d (bottom), e, f (left, bottom to top), g (middle), as bits 0 to 6.
constexpr uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Whether pixel (x, y) of a digit w wide and h high with strokes t thick is lit.
bool segmentLit(int digit, int x, int y, int w, int h, int t)
{
    const uint8_t on = kSegments[digit];
    const int half = h / 2;
    const bool top = y < half;
    if ((on & 0x01) && y < t)
        return true;
    if ((on & 0x08) && y >= h - t)
        return true;
    if ((on & 0x40) && y >= half - t / 2 && y < half - t / 2 + t)
        return true;
    if (x >= w - t && ((top && (on & 0x02)) || (!top && (on & 0x04))))
        return true;
    if (x < t && ((top && (on & 0x20)) || (!top && (on & 0x10))))
        return true;
    return false;
}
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

    // The number in decimal, large enough to read on a preview.
    const std::string digits = std::to_string(frameNumber);
    const int digitHeight = std::max(7, height / 4);
    const int digitWidth = digitHeight / 2;
    const int stroke = std::max(1, digitHeight / 10);
    const int top = stripRows + height / 16;
    const int left = width / 16;
    const int pitch = digitWidth + digitWidth / 2;
    const uint16_t ink = flash ? kBlack : kWhite;
    std::vector<uint16_t> line;
    for (int y = 0; y < digitHeight && top + y < height; ++y) {
        line = body;
        for (size_t d = 0; d < digits.size(); ++d)
            for (int x = 0; x < digitWidth; ++x) {
                const int px = left + int(d) * pitch + x;
                if (px < width && segmentLit(digits[d] - '0', x, y, digitWidth, digitHeight, stroke))
                    line[size_t(px)] = ink;
            }
        packRow(line, out + stride * size_t(top + y));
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
