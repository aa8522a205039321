// The program's one rounding of the figures that leave it: half away from zero on the decimal a
// person reads, never on the last bits of the double.

#include "kelvoran/base/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

struct Case
{
    double value;
    int decimals;
    double expected;
};

TEST(Rounding, HalvesGoAwayFromZeroOnTheDecimalShown)
{
    const Case cases[] = {
        {2.675, 2, 2.68}, // printf gives 2.67: the double lies just below the half
        {1.005, 2, 1.01},
        {-0.125, 2, -0.13}, // away from zero below zero too
        {37873.665, 2, 37873.67},
        {37873.664999999994, 2, 37873.67}, // a sum's noise in the last bits is no digit
        {0.1 + 0.2, 2, 0.3},
        {99.99999999999997, 3, 100.0}, // two areas of 50 added
        {999.995, 2, 1000.0},          // the carry runs through every nine
        {-999.995, 2, -1000.0},
        {12.344, 2, 12.34},
        {2.5, 0, 3.0},
        {11.3349, 1, 11.3},
        {2.499998398635558, 2, 2.5},
        {1e20, 2, 1e20}, // fewer digits than places: as it is
    };
    for (const Case& c : cases)
        EXPECT_EQ(round_half_away(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
    // Nothing is never "-0".
    EXPECT_FALSE(std::signbit(round_half_away(-0.004, 2)));
    EXPECT_TRUE(std::isnan(round_half_away(std::numeric_limits<double>::quiet_NaN(), 2)));
    EXPECT_EQ(round_half_away(-std::numeric_limits<double>::infinity(), 2),
              -std::numeric_limits<double>::infinity());
}

TEST(Rounding, MoneyTextIsTheRoundedCent)
{
    EXPECT_EQ(format_money(37873.665), QStringLiteral("37873.67"));
    EXPECT_EQ(format_money(2.675), QStringLiteral("2.68"));
    EXPECT_EQ(format_money(-0.001), QStringLiteral("0.00"));
    EXPECT_EQ(format_money(5), QStringLiteral("5.00"));
    EXPECT_EQ(round_money(436.359), 436.36);
}

} // namespace
} // namespace kelvoran
