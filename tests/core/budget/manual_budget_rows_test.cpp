// Manual rows patched into a shown table: the match check a delete makes first, the place a row
// goes in code order, the project total moved by a row, and the row map kept in step.

#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/budget/manual_budget_rows.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran {
namespace {

TEST(ManualBudgetRows, MatchUnitKeys)
{
    struct Case
    {
        const char* unit;
        const char* key;
    } cases[] = {
        {"m²", "m2"},   {"m^2", "m2"}, {"sq.m", "m2"}, {" M2 ", "m2"},   {"square meters", "m2"},
        {"m³", "m3"},   {"cbm", "m3"}, {"cu.m", "m3"}, {"sq ft", "ft2"}, {"cubic foot", "ft3"},
        {"pcs", "pcs"}, {"", ""},      {"Jm", "jm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(budget_match_unit_key(QString::fromUtf8(c.unit)), QString::fromUtf8(c.key)) << c.unit;
}

TEST(ManualBudgetRows, ADeleteOnlyTakesTheRowTheTableStillShows)
{
    const Json stored = Json{{"code", "211-2"},  {"name", "Screed"},       {"unit", "m2"},
                             {"quantity", 12.0}, {"material_unit", "4,5"}, {"labor_unit", 2}};
    const QStringList shown = {"211-2", " Screed ", "12,0",  "m²", "4,50", "2,00",
                               "54,00", "24,00",    "78,00", "",   "",     ""};
    EXPECT_TRUE(manual_budget_row_matches_cells(shown, stored));
    struct Case
    {
        int column;
        const char* text;
        bool matches;
    } cases[] = {
        {0, "211-3", false}, {1, "Screed 2", false},
        {3, "sq.m", true},   {3, "m", false},
        {2, "12.04", true},                                 // within 0.05
        {2, "12,1", false},  {2, "=qty(\"211-1\")", false}, // a typed formula not yet rebuilt
        {4, "4.55", true},   {5, "", false},                // empty reads 0
    };
    for (const Case& c : cases) {
        QStringList cells = shown;
        cells[c.column] = QString::fromUtf8(c.text);
        EXPECT_EQ(manual_budget_row_matches_cells(cells, stored), c.matches) << c.column << " " << c.text;
    }
    EXPECT_FALSE(manual_budget_row_matches_cells(shown, Json::array()));
}

TEST(ManualBudgetRows, PatchedRowsGoInCodeOrder)
{
    const CodeMap lookup;
    // The rows above the total; code-less rows are passed over.
    const QStringList codes = {"21", "211", "211-1", "211-9", "", "211-10", "212", "31"};
    struct Case
    {
        const char* code;
        int row;
    } cases[] = {
        {"211-2", 3}, {"211-11", 6}, {"211", 2}, {"2", 0}, {"40", 8}, {"", 8}, {"  ", 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(budget_fast_insert_row_for_code(codes, lookup, QString::fromUtf8(c.code)), c.row) << c.code;
}

TEST(ManualBudgetRows, TheProjectTotalMovesByExactlyTheRow)
{
    BudgetTotalCells cells = shifted_budget_total("1000,00", "250.50", 40.0, 10.0);
    EXPECT_EQ(cells.material, "1040,00");
    EXPECT_EQ(cells.labor, "260,50");
    EXPECT_EQ(cells.total, "1300,50");
    cells = shifted_budget_total("1040,00", "260,50", -40.0, -10.0);
    EXPECT_EQ(cells.total, "1250,50");
    // One unreadable old total: both count as 0.
    cells = shifted_budget_total("n/a", "260,50", 5.0, 1.0);
    EXPECT_EQ(cells.material, "5,00");
    EXPECT_EQ(cells.labor, "1,00");
    EXPECT_EQ(cells.total, "6,00");
}

TEST(ManualBudgetRows, PatchedCellTexts)
{
    EXPECT_EQ(_fmt_budget_cell_value(BudgetCell(12.26), BUDGET_QUANTITY_COL), "12,3");
    EXPECT_EQ(_fmt_budget_cell_value(BudgetCell(12.25), BUDGET_TOTAL_COL), "12,25");
    EXPECT_EQ(_fmt_budget_cell_value(BudgetCell(QString()), BUDGET_TOTAL_COL), "");
    EXPECT_EQ(_fmt_budget_cell_value(BudgetCell("m2"), BUDGET_UNIT_COL), "m2");
    EXPECT_EQ(_fmt_budget_cell_value(BudgetCell("n/a"), BUDGET_MATERIAL_UNIT_COL), "n/a");
}

TEST(ManualBudgetRows, TheRowMapFollowsAPatchedTable)
{
    auto state = std::make_unique<ProjectState>();
    for (const char* code : {"211-1", "211-2", "211-3"})
        state->_manual_budget_rows.edit().push_back(Json{{"code", code}});
    // Rows: item 0, manual 0, manual 1, manual 2, total.
    state->_budget_row_to_item = {0, -1, -2, -3, std::nullopt};
    state->_budget_row_sources = {{0}, {-1}, {-2}, {-3}, {}};
    state->_budget_manual_row_map = {std::nullopt, 0, 1, 2, std::nullopt};
    state->_budget_row_manual_ids = {0, 0, 0, 0, 0};
    state->_last_budget_evs_rows.resize(5);

    // A group row goes in above the manual rows.
    insert_budget_row_map_entry(*state, 1, std::nullopt, BudgetRow{"211", "Floors"});
    ASSERT_EQ(state->_budget_row_to_item.size(), 6u);
    EXPECT_EQ(state->_budget_row_to_item[1], std::nullopt);
    EXPECT_TRUE(state->_budget_row_sources[1].empty());
    EXPECT_EQ(budget_cell_text(state->_last_budget_evs_rows[1], 0), "211");
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 3), 1);

    // Manual row 1 (table row 3) deleted from the list and the table: the later marker moves down
    // and still names the same row.
    state->_manual_budget_rows.edit().erase(state->_manual_budget_rows.begin() + 1);
    remove_budget_row_map_entry(*state, 3, 1);
    ASSERT_EQ(state->_budget_row_to_item.size(), 5u);
    EXPECT_EQ(state->_budget_row_to_item[3], -2);
    EXPECT_EQ(state->_budget_row_sources[3], (std::vector<int>{-2}));
    EXPECT_EQ(state->_budget_manual_row_map[3], 1);
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 3), 1);
    EXPECT_EQ(manual_row_text(state->_manual_budget_rows[1], "code"), "211-3");
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 2), 0);
    EXPECT_EQ(state->_last_budget_evs_rows.size(), 5u);

    // A new manual row patched in carries its identity, as a rebuilt row would.
    state->_manual_budget_rows.edit().push_back(Json{{"code", "211-4"}});
    insert_budget_row_map_entry(*state, 4, manual_marker(2), BudgetRow{"211-4"});
    EXPECT_NE(state->_budget_row_manual_ids[4], 0u);
    state->_manual_budget_rows.edit().erase(state->_manual_budget_rows.begin());
    // The identity follows the row to its new index.
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 4), 1);
}

} // namespace
} // namespace kelvoran
