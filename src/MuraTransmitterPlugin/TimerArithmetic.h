#pragma once

// The card's clock arithmetic, kept free of the card so that its limits can
// be tried directly: a fine-grained timer reaches counts where 10^6 x count
// no longer fits in 64 bits within hours.

#include <cmath>
#include <cstdint>

namespace kel::card {

// value x multiplier / divisor without the 64-bit product: whole quotient
// and remainder are scaled apart (exact while remainder x multiplier fits,
// which holds for every divisor below 1.8 x 10^13 / multiplier x 10^6).
constexpr uint64_t scaleSplit(uint64_t value, uint64_t multiplier, uint64_t divisor)
{
    if (divisor == 0)
        return 0;
    return value / divisor * multiplier + value % divisor * multiplier / divisor;
}

// count / frequency in microseconds.
constexpr uint64_t countsToMicroseconds(uint64_t count, uint64_t frequency)
{
    return scaleSplit(count, 1000000u, frequency);
}

// int(1000 x rate + 0.5): the rate in thousandths, as the deadlines use it.
inline uint64_t milliRate(double framesPerSecond)
{
    return static_cast<uint64_t>(1000.0 * framesPerSecond + 0.5);
}

// The due time of frame `frameNumber` after the clock start, in whole
// milliseconds: frameNumber x 10^12 / milliRate nanoseconds, cut to ms.
constexpr uint64_t frameDeadlineOffsetMs(uint64_t frameNumber, uint64_t rateMilli)
{
    return scaleSplit(frameNumber, 1000000000000ull, rateMilli) / 1000000u;
}

// Frames the clock is behind: the frame due now minus the frame it is at,
// never below 0. The rate is the one value read for the whole tick.
inline int64_t clockLag(uint64_t nowMs, uint64_t clockStartMs, double framesPerSecond, uint64_t clockFrameNumber)
{
    if (nowMs < clockStartMs || framesPerSecond <= 0.0)
        return 0;
    const double expected = static_cast<double>(nowMs - clockStartMs) * framesPerSecond / 1000.0 + 1.0;
    const double lag = std::floor(expected) - static_cast<double>(clockFrameNumber);
    return lag > 0.0 ? static_cast<int64_t>(lag) : 0;
}

// N frames of cool-down end N + 1 frame periods after the stop; without a
// rate the card's default 25/1 applies.
inline uint64_t coolDownMs(int32_t lengthFrames, double framesPerSecond)
{
    const double rate = framesPerSecond > 0.0 ? framesPerSecond : 25.0;
    const double frames = static_cast<double>(lengthFrames < 0 ? 0 : lengthFrames) + 1.0;
    return static_cast<uint64_t>(std::ceil(frames * 1000.0 / rate));
}

struct cTimecode {
    uint16_t hours = 0;
    uint16_t minutes = 0;
    uint16_t seconds = 0;
    uint16_t frames = 0;
};

// Hours wrap at 24. The frame is the nearest frame of the second, kept below
// the rate in the last half frame (rounding would otherwise give 25 at 25 fps).
inline cTimecode timecodeOf(uint64_t elapsedNs, double framesPerSecond)
{
    cTimecode tc;
    const uint64_t hours = elapsedNs / 3600000000000ull;
    uint64_t rest = elapsedNs % 3600000000000ull;
    tc.hours = static_cast<uint16_t>(hours % 24);
    tc.minutes = static_cast<uint16_t>(rest / 60000000000ull);
    rest %= 60000000000ull;
    tc.seconds = static_cast<uint16_t>(rest / 1000000000ull);
    rest %= 1000000000ull;
    const uint64_t ms = rest / 1000000ull;
    if (framesPerSecond > 0.0) {
        int64_t frame = static_cast<int64_t>(static_cast<double>(ms) / 1000.0 * framesPerSecond + 0.5);
        const int64_t last = static_cast<int64_t>(std::ceil(framesPerSecond)) - 1;
        if (frame > last)
            frame = last;
        tc.frames = static_cast<uint16_t>(frame);
    }
    return tc;
}

} // namespace kel::card
