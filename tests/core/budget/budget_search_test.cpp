#include "kelvoran/budget/budget_search.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

// A small table: the texts as the table joins them (lower-cased) and the codes of column 0.
const QStringList kCodes = {"2", "21", "2110000001", "2110000002", "22", "1", "10", ""};
const QStringList kTexts = {
    "2 walls",   "21 outer walls", "2110000001 paint m2 24,0", "2110000002 plaster m2 24,0",
    "22 floors", "1 site",         "10 fence m 12,0",          "project total 1200,00",
};

std::vector<int> shown(const QString& text)
{
    const std::vector<bool> flags = budget_search_visible_rows(kTexts, kCodes, text);
    std::vector<int> rows;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i])
            rows.push_back(static_cast<int>(i));
    }
    return rows;
}

TEST(BudgetSearch, HitsAreShownUnderTheirBranch)
{
    const struct
    {
        const char* text;
        std::vector<int> rows;
    } cases[] = {
        // Both words, in any order, with the group rows above the hit.
        {"m2 PAINT", {0, 1, 2}},
        // A code shows its row, the rows that carry it inside their code, and its prefixes.
        {"211", {0, 1, 2, 3}},
        // Plain text prefixes: "1" is shown for a hit coded "10".
        {"fence", {5, 6}},
        // The total has no code: it shows only for its own text and keeps nothing else shown.
        {"total", {7}},
        {"  ", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"nothing-like-this", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(QString::fromUtf8(c.text)), c.rows) << c.text;
}

TEST(BudgetSearch, WordsAndRowsOfOddShape)
{
    EXPECT_EQ(budget_search_words(QStringLiteral(" Paint\t M2\n")), QStringList({"paint", "m2"}));
    EXPECT_TRUE(_budget_table_search_matches(QStringLiteral("anything"), {}));
    // Fewer match flags than codes: the missing ones count as no hit.
    EXPECT_EQ(_code_parent_indexes_for_matches({"2", "21", "211"}, {false, true}),
              std::vector<bool>({true, true, false}));
    // Two rows of the same group code are both shown.
    EXPECT_EQ(_code_parent_indexes_for_matches({"2", "2", "21"}, {false, false, true}),
              std::vector<bool>({true, true, true}));
}

} // namespace
} // namespace kelvoran
