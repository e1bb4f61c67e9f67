/*
 * Turns decimal text and floating-point numbers into integers of fixed width. The two text parsers
 * share one scanner that never throws: it reports the sign, the value, whether digits were seen
 * and whether the limit was passed. Each parser then picks the error and applies the sign. The
 * floating-point conversions share one clamping template.
 */
#include "records/NumberText.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

struct Magnitude {
    bool negative = false;
    bool hasDigits = false;
    bool overflow = false; // above the limit passed in
    std::uint64_t value = 0;
};

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads [ws][sign]digits and stops counting once the value passes limit, so
// a long run of digits cannot overflow.
Magnitude readMagnitude(std::string_view text, std::uint64_t limit)
{
    Magnitude result;
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        result.negative = text[i] == '-';
        ++i;
    }
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        result.hasDigits = true;
        if (!result.overflow) {
            result.value = result.value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            // The value is at most limit before each step, and the callers' limits stay below
            // 2^32, so the multiplication by ten cannot overflow 64 bits.
            result.overflow = result.value > limit;
        }
    }
    return result;
}

template <typename Int>
Int truncateClamped(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // The bounds are exact powers of two (or zero), so comparing in double is exact.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
    // Half of the first value past the range, then doubled, since max() + 1 would overflow in Int.
    // For uint32 this is 2147483648 * 2.0 = 4294967296.
    constexpr double pastHighest = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (value <= lowest) {
        return std::numeric_limits<Int>::min();
    }
    if (value >= pastHighest) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(std::trunc(value));
}

} // namespace

std::uint32_t parseUnsigned32(std::string_view text)
{
    const Magnitude m = readMagnitude(text, std::numeric_limits<std::uint32_t>::max());
    if (!m.hasDigits) {
        throw std::invalid_argument("invalid stoul argument");
    }
    if (m.overflow) {
        throw std::out_of_range("stoul argument out of range");
    }
    const auto value = static_cast<std::uint32_t>(m.value);
    // The text "-1" gives 4294967295.
    return m.negative ? static_cast<std::uint32_t>(0u - value) : value;
}

std::int32_t parseSigned32(std::string_view text)
{
    constexpr std::uint64_t maxNegativeMagnitude = std::uint64_t{1} << 31;
    const Magnitude m = readMagnitude(text, maxNegativeMagnitude);
    if (!m.hasDigits) {
        throw std::invalid_argument("invalid stoi argument");
    }
    // The scanner lets 2147483648 through because -2147483648 is valid; without a minus sign it is
    // one too large.
    if (m.overflow || (!m.negative && m.value == maxNegativeMagnitude)) {
        throw std::out_of_range("stoi argument out of range");
    }
    // Widened first, because 2147483648 has no positive int32 form to negate.
    const auto magnitude = static_cast<std::int64_t>(m.value);
    return static_cast<std::int32_t>(m.negative ? -magnitude : magnitude);
}

std::uint32_t truncateToUint32(double value)
{
    return truncateClamped<std::uint32_t>(value);
}

std::int64_t truncateToInt64(double value)
{
    return truncateClamped<std::int64_t>(value);
}
