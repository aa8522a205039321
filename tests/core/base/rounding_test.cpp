// The program's one rounding of the figures that leave it: half away from zero on the decimal a
// person reads, never on the last bits of the double.

#include "kelvoran/base/rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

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

// What the window shows: the same cent and decimal, with the budget's decimal comma.
TEST(Rounding, ShownFiguresUseTheDecimalCommaOnTheRoundedValue)
{
    struct Shown
    {
        double value;
        int decimals;
        const char* money;
        const char* quantity;
    };
    for (const Shown& c : {Shown{4.2, 1, "4,20", "4,2"}, Shown{120.0, 1, "120,00", "120,0"},
                           Shown{2.675, 2, "2,68", "2,68"}, Shown{-0.001, 1, "0,00", "0,0"},
                           Shown{std::nan(""), 1, "0,00", "0,0"}, Shown{12.25, 1, "12,25", "12,3"}}) {
        EXPECT_EQ(format_money_shown(c.value), QString::fromLatin1(c.money)) << c.value;
        EXPECT_EQ(format_quantity_shown(c.value, c.decimals), QString::fromLatin1(c.quantity)) << c.value;
    }
}

// A note's figures take the shown mark; codes, versions and names with points keep theirs.
TEST(Rounding, FiguresInsideATextTakeTheShownMarkAndCodesKeepTheirPoints)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Gross: 25.00 m²; Net: 23.80 m²; Budget: Net openings",
         "Gross: 25,00 m²; Net: 23,80 m²; Budget: Net openings"},
        {"Openings deducted 1.20 m² (1 opening)", "Openings deducted 1,20 m² (1 opening)"},
        {"Deducted: -2.5 m2", "Deducted: -2,5 m2"},
        {"Code A1010.10 and 1.2.3 stay; plan.pdf too", "Code A1010.10 and 1.2.3 stay; plan.pdf too"},
        {"No figures", "No figures"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(shown_decimal_marks_in_text(QString::fromUtf8(text)), QString::fromUtf8(shown)) << text;
}

} // namespace
} // namespace kelvoran
