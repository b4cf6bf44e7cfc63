#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace vantorel {

// 2^63: the first double past the int64 range; every double below it (and at or above -2^63) converts
// exactly once it is whole.
inline constexpr double int64Bound = 9223372036854775808.0;

// The integer a real number stands for when it is a whole number (10.0 is 10): nothing for fractions,
// NaN, infinities and anything outside [-2^63, 2^63).
inline std::optional<std::int64_t> exactInteger(double value) {
    if (std::trunc(value) != value || value < -int64Bound || value >= int64Bound)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A real number cut towards zero and held to the int64 range; NaN reads as 0.
inline std::int64_t saturatedInteger(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= int64Bound)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -int64Bound)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace vantorel
