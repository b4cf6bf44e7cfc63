#include "VantorelShared/system/RealToInteger.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace vantorel;

namespace {

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(RealToIntegerTest, ExactIntegerTakesOnlyWholeNumbersInsideTheRange) {
    struct Case {
        double real;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {10.0, 10},
        {-0.0, 0},
        {-3.0, -3},
        {0.5, std::nullopt},
        {-1e-300, std::nullopt},
        {9223372036854774784.0, 9223372036854774784},
        {9223372036854775808.0, std::nullopt},
        {-9223372036854775808.0, int64Min},
        {-9223372036854777856.0, std::nullopt},
        {nan, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exactInteger(c.real), c.expected) << c.real;
}

TEST(RealToIntegerTest, SaturatedIntegerCutsTowardsZeroAndHoldsToTheRange) {
    struct Case {
        double real;
        std::int64_t expected;
    };
    const Case cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {9223372036854774784.0, 9223372036854774784},
        {9223372036854775808.0, int64Max},
        {-9223372036854775808.0, int64Min},
        {-9223372036854777856.0, int64Min},
        {inf, int64Max},
        {-inf, int64Min},
        {nan, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saturatedInteger(c.real), c.expected) << c.real;
}

} // namespace
