#pragma once

#include <cstdint>
#include <string_view>

// Decimal conversions with fixed 32-bit ranges and fixed error texts, the same
// on every platform (the standard library's widths and wording differ).
//
// Both skip leading white space, take one optional sign and the digits up to
// the first other character, and ignore the rest.

// Throws std::invalid_argument "invalid stoul argument" without digits and
// std::out_of_range "stoul argument out of range" for a magnitude above
// 4294967295. A minus sign negates modulo 2^32.
std::uint32_t parseUnsigned32(std::string_view text);

// Throws std::invalid_argument "invalid stoi argument" without digits and
// std::out_of_range "stoi argument out of range" outside the int32 range.
std::int32_t parseSigned32(std::string_view text);

// Truncate toward zero, clamped to the target range; NaN gives 0.
std::uint32_t truncateToUint32(double value);
std::int64_t truncateToInt64(double value);
