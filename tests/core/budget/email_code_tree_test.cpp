// The e-mail code tree: rows merged by code, name and unit with their quantities read by either
// decimal mark, labels, entries hung under the deepest named code, the fallback rows' filter, and
// the measurements a phase row stands for.

#include "kelvoran/budget/email_code_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvoran {
namespace {

// Leaving out ids and item gives a row with no measurements and no budget item behind it, as the
// merge test needs to see an item index of -1.
EmailTreeRow row(const QString& code, const QString& name, const BudgetCell& quantity, const QString& unit,
                 std::vector<int> ids = {}, std::optional<int> item = std::nullopt)
{
    return {code, name, quantity, unit, std::move(ids), item};
}

// 1 > 11 > 117 > 1170000001 by prefix; only 1 and 117 have names.
EmailCodeTree codes()
{
    EmailCodeTree tree;
    // A prefix is taken only when the code is longer than it, so 117 gives 1, 11, 117 without
    // naming itself twice, and 1170000001 gives 1, 11, 117, 1170000001. A code that does not start
    // with a digit gets an empty chain.
    tree.chain = [](const QString& code) {
        QStringList chain;
        for (int length : {1, 2, 3})
            if (code.size() > length && code.at(0).isDigit())
                chain << code.left(length);
        if (!code.isEmpty() && code.at(0).isDigit())
            chain << code;
        return chain;
    };
    // An empty string is how the tree says that a code has no name.
    tree.name = [](const QString& code) {
        if (code == "1")
            return QStringLiteral("Building");
        if (code == "117")
            return QStringLiteral("Finishes");
        return QString();
    };
    return tree;
}

TEST(EmailCodeTree, RowsMergeByCodeNameAndUnitAndHangOnTheDeepestNamedCode)
{
    const std::vector<EmailTreeRow> rows = {
        row("1170000001", "Plaster", BudgetCell(QStringLiteral("2,5")), QString::fromUtf8("m²"), {3, 4}, 2),
        row("1170000001", "Plaster", BudgetCell(QStringLiteral("1.5")), QString::fromUtf8("m²"), {4, 5}),
        // Another unit is another entry.
        row("1170000001", "Plaster", BudgetCell(1.0), "m"),
        row("", "Loose item", BudgetCell(0.1234), "tk"),
        row("", "", BudgetCell(2.0), "tk"),
        row("1", "Building", BudgetCell(QString()), ""),
        row("1180000001", "Unknown", BudgetCell(QStringLiteral("oops")), "m"),
    };
    const std::vector<EmailSummaryEntry> merged = merge_email_rows(rows);
    ASSERT_EQ(merged.size(), 6u);
    const EmailSummaryEntry& plaster = merged[0];
    // The comma and the point both read as a decimal mark: 2.5 + 1.5 = 4. The ids {3, 4} and {4,
    // 5} join without repeating 4, and the item comes from the first row since the second has
    // none.
    EXPECT_DOUBLE_EQ(plaster.quantity, 4.0);
    EXPECT_EQ(plaster.label, QString::fromUtf8("1170000001 Plaster - 4 m²"));
    EXPECT_EQ(plaster.item_idx, 2);
    EXPECT_EQ(plaster.measurement_ids, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(merged[1].label, "1170000001 Plaster - 1 m");
    EXPECT_EQ(merged[1].item_idx, -1);
    // A row without a code takes its name as code, so the label shows the name twice. The label
    // rounds 0.1234 to three decimals.
    EXPECT_EQ(merged[2].code, "Loose item");
    EXPECT_EQ(merged[2].label, "Loose item Loose item - 0.123 tk");
    // With neither code nor name left to key on, the row falls into UN.
    EXPECT_EQ(merged[3].code, "UN");
    // Text that is no number reads as zero, which later keeps the row out of the tree.
    EXPECT_EQ(merged[5].quantity, 0.0);

    const EmailTreeNode root = place_email_entries(merged, codes());
    EXPECT_TRUE(root.items.empty());
    ASSERT_EQ(root.children.count("1"), 1u);
    const EmailTreeNode& building = root.children.at("1");
    EXPECT_EQ(building.name, "Building");
    // 11 has no name: the entries go from 1 straight to 117.
    ASSERT_EQ(building.children.size(), 1u);
    const EmailTreeNode& finishes = building.children.at("117");
    EXPECT_EQ(finishes.name, "Finishes");
    // Both plaster entries, 4 m² and 1 m, share the code 1170000001 and so land on the same node.
    ASSERT_EQ(finishes.items.size(), 2u);
    EXPECT_EQ(finishes.items[0].label, QString::fromUtf8("1170000001 Plaster - 4 m²"));
    // Group rows and rows without a quantity give no entry; 118... hangs on 1 alone.
    EXPECT_TRUE(building.items.empty());
    // A code without a chain hangs under itself.
    ASSERT_EQ(root.children.count("Loose item"), 1u);
    EXPECT_EQ(root.children.at("Loose item").name, "Loose item");
    EXPECT_EQ(root.children.at("Loose item").items.size(), 1u);
    EXPECT_EQ(root.children.count("UN"), 1u);
}

TEST(EmailCodeTree, UnnamedChainsHangUnderTheirRootNamedByItsCode)
{
    EmailCodeTree unnamed = codes();
    unnamed.name = [](const QString&) { return QString(); };
    const EmailTreeNode root =
        place_email_entries(merge_email_rows({row("2210000001", "Pipe", BudgetCell(3.0), "m")}), unnamed);
    ASSERT_EQ(root.children.size(), 1u);
    // The chain is 2, 22, 221, 2210000001. No code in it has a name, so its first code takes the
    // entry and serves as its own name.
    const EmailTreeNode& node = root.children.at("2");
    EXPECT_EQ(node.name, "2");
    EXPECT_TRUE(node.children.empty());
    ASSERT_EQ(node.items.size(), 1u);
    EXPECT_EQ(node.items[0].label, "2210000001 Pipe - 3 m");
    EXPECT_EQ(email_quantity_text(12.5), "12.5");
    EXPECT_EQ(email_quantity_text(2.0), "2");
    // Three decimals leave nothing of 0.0004, and no trailing zeros or minus sign are written.
    EXPECT_EQ(email_quantity_text(0.0004), "0");
    EXPECT_TRUE(place_email_entries({}, codes()).empty());
}

TEST(EmailCodeTree, FallbackRowsDropBlankAndTotalRowsAndKeepTheirItems)
{
    auto budget_row = [](const QString& code, const QString& name, const BudgetCell& quantity, const QString& unit) {
        return BudgetRow{BudgetCell(code), BudgetCell(name), quantity, BudgetCell(unit)};
    };
    const std::vector<BudgetRow> rows = {
        budget_row("1170000001", "Plaster", BudgetCell(QStringLiteral("2,5")), "m2"),
        budget_row("", "", BudgetCell(1.0), "m2"),
        budget_row("", "Kogu projekt", BudgetCell(QString()), ""),
        budget_row("", "Total", BudgetCell(0.0), ""),
        // A total-like name with a quantity stays.
        budget_row("", "Total fence", BudgetCell(3.0), "m"),
        budget_row("1", "Building", BudgetCell(QString()), ""),
    };
    // The items run parallel to the rows but may be fewer: here three for six rows. Total fence is
    // the fifth row, past the end of the list, so it is kept without an item.
    const std::vector<EmailTreeRow> kept = email_fallback_rows(rows, {0, std::nullopt, std::nullopt});
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].item, 0);
    EXPECT_EQ(kept[1].name, "Total fence");
    EXPECT_FALSE(kept[1].item.has_value());
    // A heading row without a quantity passes this filter; only blank and total rows are dropped
    // here.
    EXPECT_EQ(kept[2].code, "1");
}

TEST(EmailCodeTree, PhaseRowsTakeTheMeasurementsOfMatchingItems)
{
    const std::vector<EmailPhaseItem> items = {
        {"1170000001", "Plaster", "m2", {1, 2}},
        {"", "Paint", "m2", {3}},
        {"117", "Other unit", "m", {4}},
    };
    struct Case
    {
        EmailTreeRow row;
        std::vector<int> ids;
    };
    // An item matches when its code starts with the row's code, so 117 takes both 1170000001 and
    // 117. An item without a code is matched by name instead: Paint is found within Wall Paint. An
    // empty unit on the row accepts m2 and m alike, while tk fits no item. A row with neither code
    // nor name matches nothing, even though its empty unit would accept all of them.
    const std::vector<Case> cases = {
        {row("1170000001", "Plaster", BudgetCell(1.0), "m2"), {1, 2}},
        {row("117", "Walls", BudgetCell(1.0), ""), {1, 2, 4}},
        {row("9", "Wall Paint", BudgetCell(1.0), "m2"), {3}},
        {row("117", "Walls", BudgetCell(1.0), "tk"), {}},
        {row("", "", BudgetCell(1.0), ""), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(email_phase_row_measurements(c.row, items), c.ids) << c.row.name.toStdString();
}

} // namespace
} // namespace kelvoran
