#include "cTestTone.h"

#include <cmath>
#include <numbers>

namespace zolv::kel::push {

cTestTone::cTestTone(int channelCount, int sampleRate) : channels(channelCount), rate(sampleRate) {}

void cTestTone::render(uint64_t first, uint64_t frames, int32_t* out) const
{
    constexpr double amplitude = 0.25 * 2147483647.0;
    const double step = 2.0 * std::numbers::pi * 1000.0 / rate;
    for (uint64_t i = 0; i < frames; ++i) {
        // The phase from the sample index modulo one period keeps it exact over hours.
        const double phase = step * static_cast<double>((first + i) % static_cast<uint64_t>(rate));
        const auto value = static_cast<int32_t>(amplitude * std::sin(phase));
        for (int c = 0; c < channels; ++c)
            *out++ = value;
    }
}

} // namespace zolv::kel::push
