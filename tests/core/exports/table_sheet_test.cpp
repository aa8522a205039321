// What a worksheet written from a table decides on plain texts: cell numbers, the code hierarchy,
// and the live formulas of leaf, group and total rows.

#include "kelvoran/exports/table_sheet.h"

#include <gtest/gtest.h>

using namespace kelvoran;

namespace {

TEST(TableSheet, NumbersFromCellTexts)
{
    const std::vector<std::pair<QString, std::optional<double>>> cases{
        {QString::fromUtf8("€ 1 234,50"), 1234.5},
        {"1.234,56", 1234.56},
        {"1,234.56", 1234.56},
        {"1,234", 1.234},
        {"12,5", 12.5},
        {"3,5 m2", 3.5},
        {"2 m3", 2.0},
        {"10 pcs 5", 10.0},
        {"EUR 12,5", 12.5},
        {"12,5 %", 12.5},
        {QString::fromUtf8("1\u00a0000"), 1000.0},
        {"-7", -7.0},
        {"=SUM(A1)", std::nullopt},
        {"-", std::nullopt},
        {"1.2.3", std::nullopt},
        {"12-5", std::nullopt},
        {"n/a", std::nullopt},
        {"   ", std::nullopt}};
    for (const auto& [text, number] : cases) {
        const auto got = _number_from_text(text);
        // The assertion ends the test at the first mismatch, so the dereference below is never
        // reached with an empty result.
        ASSERT_EQ(got.has_value(), number.has_value()) << text.toStdString();
        if (number) {
            EXPECT_DOUBLE_EQ(*got, *number) << text.toStdString();
        }
    }
}

TEST(TableSheet, HeaderKeysAndTotalLabels)
{
    // Header keys drop case, spaces and a bracketed currency, so columns are found by meaning
    // rather than by exact spelling.
    EXPECT_EQ(_header_key("Material unit"), "materialunit");
    EXPECT_EQ(_header_key(QString::fromUtf8(" Total (€) ")), "total");
    EXPECT_EQ(_header_key("Unit Price"), "unitprice");
    EXPECT_FALSE(is_numeric_sheet_column("unitprice"));
    EXPECT_TRUE(is_numeric_sheet_column("labourunitprice"));
    for (const char* label : {"Project total", "PROJECT-TOTAL", "Kokku:", "kogu projekt", "Kogusumma"})
        EXPECT_TRUE(_is_total_label(label)) << label;
    // The label has to match as a whole: "Subtotal" ends in "total" and is still no total row.
    EXPECT_FALSE(_is_total_label("Subtotal"));
}

TEST(TableSheet, DirectChildren)
{
    // The list of codes is part of the question, because a child is direct when no listed code
    // stands between it and the parent. A dot is not required, so "10" counts as a child of "1".
    const QStringList codes{"1", "1.1", "1.1.1", "10"};
    struct Case
    {
        const char* parent;
        const char* child;
        bool direct;
    };
    for (const Case& c : std::vector<Case>{{"1", "1.1", true},
                                           {"1.1", "1.1.1", true},
                                           {"1", "1.1.1", false},
                                           {"1", "10", true},
                                           {"1", "1", false},
                                           {"", "1", false},
                                           {"2", "1.1", false},
                                           {" 1 ", " 1.1 ", true}})
        EXPECT_EQ(_code_is_direct_child(c.parent, c.child, codes), c.direct) << c.parent << " " << c.child;
    // The same pair was false above. With "1.1" gone from the list nothing stands between, so the
    // grandchild moves up to "1".
    EXPECT_TRUE(_code_is_direct_child("1", "1.1.1", {"1", "1.1.1"}));
}

TEST(TableSheet, ColumnLetters)
{
    // Indexes start at 0 and the letters have no zero digit: 26 single letters and 676 pairs fill
    // 0 to 701, so 702 is the first with three.
    EXPECT_EQ(sheet_column_letters(0), "A");
    EXPECT_EQ(sheet_column_letters(25), "Z");
    EXPECT_EQ(sheet_column_letters(26), "AA");
    EXPECT_EQ(sheet_column_letters(701), "ZZ");
    EXPECT_EQ(sheet_column_letters(702), "AAA");
}

// The position here fixes the sheet letter in the formulas below: quantity is C, the unit prices E
// and F, the totals G, H and I.
const QStringList kBudgetHeaders{"Code",          "Description", "Quantity",       "Unit",
                                 "Material unit", "Labor unit",  "Material total", "Labor total",
                                 "Total",         "Gross / Net", "Comment",        "Price origin"};

QStringList budget_row(const QString& code, const QString& description, const QString& quantity = {})
{
    return {code, description, quantity, "m2", "2", "1", "", "", "", "", "", ""};
}

TEST(TableSheet, FormulasOfLeavesGroupsAndTotals)
{
    // The header takes sheet row 1, so the row at index r is sheet row r + 2. "Leaf a" at index 2
    // is therefore row 4.
    const std::vector<QStringList> rows{budget_row("1", "Group"),           budget_row("1.1", "Sub"),
                                        budget_row("1.1.1", "Leaf a", "2"), budget_row("1.2", "Leaf b", "3"),
                                        budget_row("1.3", "Zero", "0"),     budget_row("", "Project total")};
    const auto formulas = plan_sheet_formulas(kBudgetHeaders, rows);
    const auto at = [&](int row, int col) {
        const auto found = formulas.find({row, col});
        return found == formulas.end() ? QString() : found->second;
    };
    EXPECT_EQ(at(2, 6), "=ROUND(C4*E4,2)");
    EXPECT_EQ(at(2, 7), "=ROUND(C4*F4,2)");
    EXPECT_EQ(at(2, 8), "=G4+H4");
    // The group sums its direct children only, the zero row included; the sub-group its leaf.
    EXPECT_EQ(at(0, 8), "=SUM(I3,I5,I6)");
    EXPECT_EQ(at(0, 6), "=SUM(G3,G5,G6)");
    EXPECT_EQ(at(1, 8), "=SUM(I4)");
    // A row of quantity 0 is no leaf and gets no formula; the total sums the leaves, not the groups.
    EXPECT_EQ(at(4, 8), QString());
    EXPECT_EQ(at(5, 8), "=SUM(I4,I5)");
    // Two leaves and three summing rows (two groups and the total) have one formula in each of
    // three columns: 6 + 9 = 15.
    EXPECT_EQ(formulas.size(), 3u * 2u + 3u * 3u);

    // Without a total column nothing is live.
    QStringList no_total = kBudgetHeaders;
    // Renaming this one header also removes the material and labor formulas, although their own
    // columns are still there.
    no_total[8] = "Sum";
    EXPECT_TRUE(plan_sheet_formulas(no_total, rows).empty());
}

TEST(TableSheet, LongSumsAreSplitInTermsOfTwoHundred)
{
    std::vector<QStringList> rows;
    // The padding to three digits keeps any code from being the start of another. Unpadded, "X1"
    // could become the parent of "X10" and drop out of the leaves.
    for (int i = 0; i < 450; ++i)
        rows.push_back(budget_row(QStringLiteral("X%1").arg(i, 3, 10, QLatin1Char('0')), "Leaf", "1"));
    rows.push_back(budget_row("", "Project total"));
    const auto formulas = plan_sheet_formulas(kBudgetHeaders, rows);
    const QString total = formulas.at({450, 8});
    // The 450 leaves fill sheet rows 2 to 451 and split into 200, 200 and 50. The first sum thus
    // ends at I201, and two of the 449 separators are "+" instead of a comma.
    EXPECT_EQ(total.count(QStringLiteral("SUM(")), 3);
    EXPECT_TRUE(total.startsWith("=SUM(I2,I3,"));
    EXPECT_TRUE(total.contains("I201)+SUM(I202,"));
    EXPECT_TRUE(total.endsWith("I451)"));
    EXPECT_EQ(total.count(u','), 449 - 2);
}

} // namespace
