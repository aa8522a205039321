/*
 * Checks the natural order of codes through the sort key, the three-way comparison and the sorting
 * helpers, which must all agree. A parameterised test takes lists that are already in order,
 * compares neighbours and then sorts shuffled copies back. The plain tests cover the opposite
 * case, codes that must tie: spaces around a code, letter case and a null string make no
 * difference, and tied elements keep their input sequence.
 */
#include "kelvoran/codes/code_sort.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// Each list is in natural order; every element must sort strictly before the next one.
struct OrderCase
{
    const char* what;
    std::vector<QString> ordered;
};

class CodeSortOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(CodeSortOrder, SortsIntoNaturalOrder)
{
    const OrderCase& c = GetParam();
    // Writing the bound as i + 1 < size keeps an empty list from wrapping the unsigned size.
    // Neighbours are enough, since the order of the keys carries over to pairs further apart.
    for (std::size_t i = 0; i + 1 < c.ordered.size(); ++i) {
        EXPECT_LT(code_sort_key(c.ordered[i]), code_sort_key(c.ordered[i + 1]))
            << c.what << ": " << c.ordered[i].toStdString() << " before " << c.ordered[i + 1].toStdString();
        EXPECT_GT(compare_codes(c.ordered[i + 1], c.ordered[i]), 0) << c.what;
    }
    // Shuffled input comes back in the same order.
    QStringList shuffled(c.ordered.begin(), c.ordered.end());
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // The strict checks above rule out ties within a list, so exactly one result is right for
        // each shuffle.
        EXPECT_EQ(sorted_codes(shuffled), QStringList(c.ordered.begin(), c.ordered.end())) << c.what;
    }
}

// A tie in value is settled at the run where it occurs, before the rest of the code is looked at.
// So 2.3.11 precedes 2.03.2: 3 equals 03, the shorter run goes first, and 11 against 2 is never
// reached.
INSTANTIATE_TEST_SUITE_P(
    CodeSort, CodeSortOrder,
    ::testing::Values(OrderCase{"digit runs by value", {"1", "1a", "9", "10"}},
                      OrderCase{"text without regard to case", {"A9", "a10", "B1"}},
                      OrderCase{"dotted codes", {"2.3.11", "2.03.2", "2.03.10", "2.10"}},
                      OrderCase{"equal values by length", {"7", "07", "007", "8"}},
                      OrderCase{"digits before text at the same place", {"1", "a", "x1", "xa"}},
                      OrderCase{"a code before its extensions", {"117", "117-1", "117-1a", "117-2", "1171"}},
                      OrderCase{"leading zeros", {"Ss_20_5", "Ss_20_05", "Ss_20_10", "Ss_20_010"}},
                      OrderCase{"runs beyond 64 bits",
                                {"18446744073709551615", "18446744073709551616", "99999999999999999999999",
                                 "100000000000000000000000", "100000000000000000000000-1",
                                 "000000000000000000000000100000000000000000000000",
                                 "100000000000000000000001"}},
                      OrderCase{"long runs inside a code",
                                {"A-99999999999999999999999999-2", "A-99999999999999999999999999-10",
                                 "A-100000000000000000000000000-1"}},
                      OrderCase{"digits of another script by value", {"3", "\u0663", "10"}},
                      OrderCase{"punctuation by code point", {"a-1", "a.1", "a_1"}}));

TEST(CodeSortKey, TrimsAndFoldsWholeUnicode)
{
    EXPECT_EQ(code_sort_key(QStringLiteral("  10 ")), code_sort_key(QStringLiteral("10")));
    EXPECT_EQ(code_sort_key(QString()), code_sort_key(QStringLiteral("")));
    // Full case folding, not just lower-casing: ß folds to ss.
    EXPECT_EQ(code_sort_key(QStringLiteral("Stra\u00dfe 2")), code_sort_key(QStringLiteral("STRASSE 2")));
    EXPECT_EQ(compare_codes(QStringLiteral("abc"), QStringLiteral("ABC")), 0);
    EXPECT_LT(compare_codes(QStringLiteral("abc"), QStringLiteral("ABD")), 0);
    EXPECT_LT(compare_codes(QString(), QStringLiteral("0")), 0);
}

TEST(CodeSortKey, SortIsStableForEqualKeys)
{
    struct Row
    {
        QString code;
        int original;
    };
    std::vector<Row> rows = {{"b", 0}, {"A", 1}, {"B", 2}, {"a", 3}, {" a", 4}, {"10", 5}, {"9", 6}};
    stable_sort_by_code(rows, [](const Row& row) { return row.code; });
    std::vector<int> order;
    for (const Row& row : rows)
        order.push_back(row.original);
    // 9 and 10 lead by value. A, a and " a" share one key and keep their input positions 1, 3, 4;
    // b and B likewise keep 0, 2.
    EXPECT_EQ(order, (std::vector<int>{6, 5, 1, 3, 4, 0, 2}));

    QStringList codes = {"x", "X", "2", "x", "1"};
    sort_codes(codes);
    EXPECT_EQ(codes, (QStringList{"1", "2", "x", "X", "x"}));
}

} // namespace
} // namespace kelvoran
