#pragma once

#include <cstdint>

namespace zolv::kel::push {

// A 1 kHz sine at -12 dBFS in interleaved S32LE, continuous across blocks.
class cTestTone {
public:
    explicit cTestTone(int channels, int rate = 48000);
    // Writes `frames` sample frames starting at sample `first` into out.
    void render(uint64_t first, uint64_t frames, int32_t* out) const;
    int getChannels() const { return channels; }
    int getRate() const { return rate; }

private:
    int channels;
    int rate;
};

} // namespace zolv::kel::push
