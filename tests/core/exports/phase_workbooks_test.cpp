// The phase columns sheet (row keys from sources, shares of overlapping groups, rows only phases
// have) and the Planyard entries and sheet (levels, merged items, price blocks, comments), on plain
// budget rows.
#include "kelvoran/exports/phase_columns.h"
#include "kelvoran/exports/planyard_workbook.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kelvoran {
namespace {

// Fills twelve cells in the fixed column order. The two amounts between the labor price and the
// total stay 0.0 and the last three cells stay empty text. The total is taken as given, never
// worked out from quantity and prices, so a case can make them disagree.
BudgetRow row(const QString& code, const QString& description, double quantity, const QString& unit,
              double material_unit, double labor_unit, double total)
{
    return BudgetRow{
        BudgetCell(code),          BudgetCell(description), BudgetCell(quantity), BudgetCell(unit),
        BudgetCell(material_unit), BudgetCell(labor_unit),  BudgetCell(0.0),      BudgetCell(0.0),
        BudgetCell(total),         BudgetCell(""),          BudgetCell(""),       BudgetCell("")};
}

// The empty code alone does not mark a total row: the Loose row in the totals test has one too and
// is summed as an item.
BudgetRow project_total(double total)
{
    return row({}, QStringLiteral("Project total"), 0, {}, 0, 0, total);
}

TEST(PhaseColumnKeys, SourcesReplaceTheCodeAndUnclassifiedCodesMatchByName)
{
    struct Case
    {
        BudgetRow row;
        std::vector<int> sources;
        BudgetRowKey key;
    };
    // The first case shows trimming and lower-casing. In the second, sources 3, -2, 3 are sorted
    // and lose the duplicate, giving SRC:-2,3 in place of code 1.2. In the third, un7 shrinks to
    // UN, so such rows match by name and unit whatever their number.
    const std::vector<Case> cases = {
        {row(QStringLiteral(" 1.2 "), QStringLiteral("Wall"), 1, QStringLiteral("M2"), 0, 0, 0),
         {},
         {QStringLiteral("1.2"), QStringLiteral("wall"), QStringLiteral("m2")}},
        {row(QStringLiteral("1.2"), QStringLiteral("Wall"), 1, QStringLiteral("m2"), 0, 0, 0),
         {3, -2, 3},
         {QStringLiteral("SRC:-2,3"), QStringLiteral("wall"), QStringLiteral("m2")}},
        {row(QStringLiteral("un7"), QStringLiteral("Other"), 1, QStringLiteral("pcs"), 0, 0, 0),
         {},
         {QStringLiteral("UN"), QStringLiteral("other"), QStringLiteral("pcs")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_budget_row_key(c.row, c.sources), c.key) << std::get<0>(c.key).toStdString();
}

TEST(PhaseColumnShares, OverlappingGroupsNeverCountAMeasurementTwice)
{
    // Each map goes from measurement id to that group's share. Id 1 adds up to 0.8 + 0.8 = 1.6,
    // more than the whole measurement, so both shares are divided by 1.6.
    const std::vector<MeasurementShareMap> maps = {{{1, 0.8}, {2, 0.3}, {3, 0.0}},
                                                   {{1, 0.8}, {2, 1.7}, {4, -1.0}}};
    const std::vector<MeasurementShareMap> normalized = _normalized_phase_group_ratio_maps(maps);
    ASSERT_EQ(normalized.size(), 2u);
    EXPECT_DOUBLE_EQ(normalized[0].at(1), 0.5);
    EXPECT_DOUBLE_EQ(normalized[1].at(1), 0.5);
    // 0.3 and 1.7 (limited to 1) add up to 1.3.
    EXPECT_DOUBLE_EQ(normalized[0].at(2), 0.3 / 1.3);
    // The limit to 1 comes before the division; without it this share would be 1.7 / 2.0 = 0.85.
    EXPECT_DOUBLE_EQ(normalized[1].at(2), 1.0 / 1.3);
    EXPECT_FALSE(normalized[0].contains(3)) << "zeros dropped";
    // A negative share is dropped like a zero one and leaves no entry behind.
    EXPECT_FALSE(normalized[1].contains(4));
    // Shares adding up to less than 1 stay as they are: 0.4 is not scaled up to 1.
    EXPECT_DOUBLE_EQ(_normalized_phase_group_ratio_maps({{{5, 0.4}}})[0].at(5), 0.4);
}

TEST(PhaseColumnTotals, LeavesAndTheOwnTotalRow)
{
    const std::vector<BudgetRow> rows = {row(QStringLiteral("1"), QStringLiteral("G"), 0, {}, 0, 0, 100),
                                         row(QStringLiteral("1.1"), QStringLiteral("A"), 1, {}, 0, 0, 30),
                                         row(QStringLiteral("1.2"), QStringLiteral("B"), 1, {}, 0, 0, 70),
                                         row({}, QStringLiteral("Loose"), 0, {}, 0, 0, 5),
                                         row({}, QStringLiteral("Blank"), 0, {}, 0, 0, 0)};
    // Index 0 is out because 1.1 and 1.2 lie below its code, and index 4 because it has neither
    // code nor total. Loose has no code but does have an amount, so it counts.
    EXPECT_EQ(_budget_leaf_indexes(rows), (std::set<std::size_t>{1, 2, 3}));
    // 30 + 70 + 5; adding the parent's 100 as well would count its children twice.
    EXPECT_DOUBLE_EQ(_budget_total_sum(rows), 105.0);
    std::vector<BudgetRow> with_total = rows;
    with_total.push_back(project_total(999.0));
    // The total row's own figure wins even where the leaves add up to something else, here 105.
    EXPECT_DOUBLE_EQ(_budget_total_sum(with_total), 999.0);
}

TEST(PhaseColumnSheet, GroupsMatchBySourcesAndPhaseOnlyRowsSumTheGroups)
{
    // The project row stands for items 3 and manual row 1; phase A numbered it 9.9.
    const std::vector<BudgetRow> project = {
        row(QStringLiteral("1"), QStringLiteral("Walls"), 0, {}, 0, 0, 0),
        row(QStringLiteral("1.1"), QStringLiteral("Wall"), 8, QStringLiteral("m2"), 2, 3, 40),
        row(QStringLiteral("2.1"), QStringLiteral("Paint"), 2, QStringLiteral("m2"), 0, 0, 50),
        project_total(1234.0)};
    // Runs parallel to the project rows, one source list per row. An empty list means the row is
    // matched by its code, name and unit.
    const std::vector<std::vector<int>> project_sources = {{}, {3, -2}, {}, {}};
    // Wall has another code here and its sources in another order, so only the sorted source key
    // can tie it to the project's 1.1. The 7.1 row has no sources and no partner in the project.
    PhaseColumnGroup a{
        QStringLiteral("A"),
        {row(QStringLiteral("9.9"), QStringLiteral("Wall"), 5, QStringLiteral("m2"), 2, 3, 25),
         row(QStringLiteral("7.1"), QStringLiteral("Only in phases"), 5, QStringLiteral("m2"), 1, 0, 5)},
        {{-2, 3}, {}}};
    PhaseColumnGroup b{
        QStringLiteral("B"),
        {row(QStringLiteral("1.1"), QStringLiteral("Wall"), 3, QStringLiteral("m2"), 2, 3, 15),
         row(QStringLiteral("7.1"), QStringLiteral("Only in phases"), 3, QStringLiteral("m2"), 1, 0, 3)},
        {{3, -2}, {}}};
    const std::optional<PlannedSheet> planned =
        phase_columns_sheet(project, project_sources, {a, b}, QStringLiteral("EUR"));
    ASSERT_TRUE(planned.has_value());
    const std::vector<PlannedRow>& rows = planned->rows;
    // Each group adds a quantity column before the unit price and a sum column after it. With two
    // groups the quantities are columns 3 and 4, the price 5, the sums 6 and 7, and the project
    // figures 8 and 9.
    const QStringList headers = {"Code",
                                 "Description",
                                 "Unit",
                                 "A Qty",
                                 "B Qty",
                                 "Unit Price",
                                 "A Sum (EUR)",
                                 "B Sum (EUR)",
                                 "Total Project Qty",
                                 "Total Project Sum (EUR)"};
    ASSERT_EQ(rows[0].size(), static_cast<std::size_t>(headers.size()));
    for (qsizetype c = 0; c < headers.size(); ++c)
        EXPECT_EQ(rows[0][static_cast<std::size_t>(c)].text, headers[c]);
    // Row 2: each group's total and the budget's own project total.
    EXPECT_EQ(rows[1][1].text, QStringLiteral("Project total"));
    // Group A's 25 + 5, so the row that only phases have is part of the group's total.
    EXPECT_DOUBLE_EQ(rows[1][6].number, 30.0);
    EXPECT_DOUBLE_EQ(rows[1][7].number, 18.0);
    // Taken from the budget's total row, although its items add up to 90.
    EXPECT_DOUBLE_EQ(rows[1][9].number, 1234.0);
    ASSERT_EQ(rows.size(), 6u) << "header, total, three project rows, one phase-only row";
    // The matched row keeps the project's code, not A's 9.9.
    EXPECT_EQ(rows[3][0].text, QStringLiteral("1.1"));
    EXPECT_DOUBLE_EQ(rows[3][3].number, 5.0);
    EXPECT_DOUBLE_EQ(rows[3][4].number, 3.0);
    // Material 2 plus labor 3.
    EXPECT_DOUBLE_EQ(rows[3][5].number, 5.0);
    EXPECT_DOUBLE_EQ(rows[3][8].number, 8.0);
    // Quantity 2, no prices, total 50: unit price 25; no group has it, so 0 there.
    EXPECT_DOUBLE_EQ(rows[4][5].number, 25.0);
    EXPECT_DOUBLE_EQ(rows[4][3].number, 0.0);
    // The kind tells a written 0 from an empty cell.
    EXPECT_EQ(rows[4][3].kind, PlannedCell::Kind::Number);
    // Only phases have it: the project columns are the sum of A (5) and B (3), not A's figures.
    EXPECT_EQ(rows[5][1].text, QStringLiteral("Only in phases"));
    EXPECT_DOUBLE_EQ(rows[5][8].number, 8.0);
    EXPECT_DOUBLE_EQ(rows[5][9].number, 8.0);
    // The group without figures has no unit price.
    EXPECT_EQ(rows[2][5].kind, PlannedCell::Kind::Empty);
    // Formats share the index of the rows: 0 is the header, 1 the total, so 2 is the first project
    // row.
    EXPECT_TRUE(planned->row_formats[2].bold) << "the group row 1 is dark";
    EXPECT_TRUE(planned->row_formats[2].fill.has_value());
    EXPECT_FALSE(planned->row_formats[3].fill.has_value());
    // The header and total rows stay in view, as do the code, description and unit columns.
    EXPECT_EQ(planned->freeze_row, 2);
    EXPECT_EQ(planned->freeze_column, 3);

    // Without groups, or without project rows, there is no sheet at all rather than an empty one.
    EXPECT_FALSE(phase_columns_sheet(project, project_sources, {}, QStringLiteral("EUR")).has_value());
    EXPECT_FALSE(phase_columns_sheet({}, {}, {a}, QStringLiteral("EUR")).has_value());
}

// Works on its own copy of the row. These two cells are what the entry's comment text is built
// from.
BudgetRow noted(BudgetRow r, const QString& note, const QString& origin)
{
    r[BUDGET_GROSS_NET_COL] = BudgetCell(note);
    r[BUDGET_PRICE_ORIGIN_COL] = BudgetCell(origin);
    return r;
}

TEST(PlanyardWorkbook, LevelsFromTheTopRowTypedLevelsAndTheCodeTree)
{
    const std::vector<BudgetRow> rows = {
        row(QStringLiteral("1"), QStringLiteral("Building"), 0, {}, 0, 0, 0),
        row(QStringLiteral("1.1"), QStringLiteral("Walls"), 0, {}, 0, 0, 0),
        row(QStringLiteral("1.1.1"), QStringLiteral("Brick"), 2, QStringLiteral("m2"), 5, 5, 20),
        row(QStringLiteral("1.1.2"), QStringLiteral("Block"), 1, QStringLiteral("m2"), 1, 0, 1),
        row(QStringLiteral("2"), QStringLiteral("Site"), 0, {}, 0, 0, 0),
        row(QStringLiteral("2.1"), QStringLiteral("Fence"), 1, QStringLiteral("m"), 1, 0, 1)};
    Json mapping = Json::object();
    // The comma is read as a decimal sign and the fraction is cut, not rounded: 2,7 gives level 2.
    mapping[to_utf8(_planyard_row_key(rows[1]))]["category_level"] = "2,7";
    mapping[to_utf8(_planyard_row_key(rows[2]))]["category_level"] = "3";
    mapping[to_utf8(_planyard_row_key(rows[3]))]["category_level"] = "A";
    mapping[to_utf8(_planyard_row_key(rows[4]))]["category_level"] = "0";

    PlanyardRoot off;
    std::vector<PlanyardEntry> entries = planyard_export_entries(rows, mapping, off);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[0].category);
    EXPECT_EQ(entries[0].level, 1);
    EXPECT_EQ(entries[1].level, 2) << "2,7 typed";
    EXPECT_FALSE(entries[2].category);
    EXPECT_EQ(entries[4].level, 1) << "a typed 0 falls back to the computed level";

    // The top row is added even though its code and name equal those of the first budget row; the
    // two are not merged, which makes seven entries from six rows.
    PlanyardRoot on;
    on.enabled = true;
    on.code = QStringLiteral("1");
    on.name = QStringLiteral("Building");
    entries = planyard_export_entries(rows, mapping, on);
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_TRUE(entries[0].category);
    EXPECT_EQ(entries[0].code, QStringLiteral("1"));
    EXPECT_EQ(entries[0].name, QStringLiteral("Building"));
    EXPECT_EQ(entries[1].level, 2) << "computed 1, plus the top row";
    const PlannedSheet sheet = planyard_sheet(entries, on, {});
    EXPECT_EQ(sheet.title, QStringLiteral("sheet"));
    EXPECT_EQ(sheet.rows[0][0].text, QStringLiteral("Kategooria"));
    EXPECT_EQ(sheet.rows[0][13].text, QStringLiteral("Kommentaar"));
    EXPECT_DOUBLE_EQ(sheet.rows[1][0].number, 1.0);
    EXPECT_EQ(sheet.rows[4][0].text, QStringLiteral("4")) << "own level 3 shown as 4";
    // A typed letter goes to the sheet unchanged; the top row shifts only numeric levels.
    EXPECT_EQ(sheet.rows[5][0].text, QStringLiteral("A"));
    EXPECT_TRUE(sheet.row_formats[1].bold);
    EXPECT_FALSE(sheet.row_formats[4].bold);
    EXPECT_EQ(sheet.rows[1][4].kind, PlannedCell::Kind::Empty) << "categories carry no prices";
}

TEST(PlanyardWorkbook, MergedItemsPriceBlocksAndComments)
{
    // The two doors share code, name and unit and become one entry: 2 + 3 pieces, 20 + 45 in
    // total. Their equal notes appear once.
    const std::vector<BudgetRow> rows = {
        noted(row(QStringLiteral("5.1"), QStringLiteral("Door"), 2, QStringLiteral("pcs"), 0, 0, 20),
              QStringLiteral("Net"), QStringLiteral("Price book")),
        noted(row(QStringLiteral("5.1"), QStringLiteral("Door"), 3, QStringLiteral("pcs"), 0, 0, 45),
              QStringLiteral("Net"), QStringLiteral("Price book")),
        row(QStringLiteral("6"), QStringLiteral("Lump sum"), 0, {}, 0, 0, 500),
        project_total(565),
    };
    const std::vector<PlanyardEntry> entries = planyard_export_entries(rows, Json::object(), {});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_DOUBLE_EQ(entries[0].quantity, 5.0);
    EXPECT_DOUBLE_EQ(entries[0].sum, 65.0);
    EXPECT_EQ(entries[0].comments, QStringList{QStringLiteral("Net | Price origin: Price book")});
    PlanyardPercents percents;
    percents.client = 110;
    const PlannedSheet sheet = planyard_sheet(entries, {}, percents);
    const PlannedRow& door = sheet.rows[1];
    // Three blocks of quantity, unit price and sum. The first is 65 / 5 = 13; at 110 percent the
    // second is 13 * 1.1 = 14.3 and 14.3 * 5 = 71.5. The third keeps the quantity with prices of
    // 0, written as numbers.
    const double expected[9] = {5, 13, 65, 5, 14.3, 71.5, 5, 0, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(door[static_cast<std::size_t>(4 + i)].kind, PlannedCell::Kind::Number) << i;
        EXPECT_NEAR(door[static_cast<std::size_t>(4 + i)].number, expected[i], 1e-9) << i;
    }
    EXPECT_EQ(door[13].text, QStringLiteral("Net | Price origin: Price book"));
    // Quantity 0 and total 500: one unit at 500.
    const PlannedRow& lump = sheet.rows[2];
    EXPECT_DOUBLE_EQ(lump[4].number, 1.0);
    EXPECT_DOUBLE_EQ(lump[5].number, 500.0);
    EXPECT_DOUBLE_EQ(lump[6].number, 500.0);
    // An item with no typed level leaves the first column empty.
    EXPECT_EQ(lump[0].kind, PlannedCell::Kind::Empty);
    EXPECT_EQ(sheet.rows.size(), 3u) << "the total row is left out";
}

TEST(PlanyardWorkbook, ACodeRowWithAUnitOrQuantityIsNoCategory)
{
    // Code 3 has a child, which would make it a category like the bare group rows in the levels
    // test, but its quantity and unit make it a priced item. As a category it would lose its
    // prices on the sheet.
    const std::vector<BudgetRow> rows = {
        row(QStringLiteral("3"), QStringLiteral("Priced parent"), 2, QStringLiteral("m"), 1, 0, 2),
        row(QStringLiteral("3.1"), QStringLiteral("Child"), 1, QStringLiteral("m"), 1, 0, 1)};
    const std::vector<PlanyardEntry> entries = planyard_export_entries(rows, Json::object(), {});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].category);
    EXPECT_FALSE(entries[1].category);
}

} // namespace
} // namespace kelvoran
