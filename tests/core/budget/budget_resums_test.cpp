// Summing group rows and the project total of a budget table again in place, over the table's
// texts.

#include "kelvoran/budget/budget_resums.h"

#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvoran {
namespace {

// A 12-cell row in the table's form.
QStringList row(const QString& code, const QString& description, const QString& quantity,
                const QString& material, const QString& labor, const QString& total = {},
                const QString& material_unit = {})
{
    // Parameters are not in cell order: material_unit comes last in the call but lands in cell 4.
    // The tests read the cells by index: 2 quantity, 4 material unit price, 6 material, 7 labour,
    // 8 total, 11 the text about the price.
    return {code,          description, quantity,  QStringLiteral("m2"),
            material_unit, QString(),   material,  labor,
            total,         QString(),   QString(), QString()};
}

// Quantity and unit price stay blank, which keeps the row from counting as a priced leaf. Its sums
// start as empty text, so a group that a re-sum passes over still reads "" and not "0,00".
QStringList group(const QString& code)
{
    return row(code, QStringLiteral("Group ") + code, QString(), QString(), QString());
}

QStringList project_total()
{
    // Ten cells, two fewer than row() makes, so the re-sums also meet a narrower row here. The
    // blank code and the description mark it as the project total, and the zeros in cells 6 to 8
    // are there to be overwritten.
    return {QString(),           QStringLiteral("Project total"),
            QString(),           QString(),
            QString(),           QString(),
            QStringLiteral("0"), QStringLiteral("0"),
            QStringLiteral("0"), QString()};
}

// The row map of a table whose rows first to last (inclusive) stand for the manual rows 0, 1, ...
void map_manual_rows(ProjectState& state, const BudgetTableRows& rows, int first, int last)
{
    // The map needs one entry per table row, in table order, so rows outside the range get an
    // empty entry instead of being skipped. With first 1 and last 6, table row 1 stands for manual
    // row 0 and row 6 for manual row 5, while rows 0, 7 and 8 stand for none.
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const std::optional<int> entry =
            r >= first && r <= last ? std::optional<int>(manual_marker(r - first)) : std::nullopt;
        append_budget_row_map_entry(state, entry, entry ? std::vector<int>{*entry} : std::vector<int>{},
                                    rows[static_cast<std::size_t>(r)][0]);
    }
}

// One table and what it must hold after the re-sum. Only the rows listed in expected are checked,
// by their index from 0.
struct PrefixCase
{
    const char* name;
    BudgetTableRows rows;
    // (row, material, labour, total) expected after the re-sum.
    std::vector<std::tuple<int, QString, QString, QString>> expected;
};

// A group row takes the sum of the priced rows whose code starts with its own, and the project
// total is renewed in the same call. In the second case "2" gets 10 + 1 = 11 material and 5 + 2 =
// 7 labour, so 18 in total, while the priced "21" keeps its own 15.
TEST(BudgetResums, PrefixResumOfGroupRows)
{
    const std::vector<PrefixCase> cases = {
        {"a group above two leaves",
         {group("21"), row("2101000001", "A", "1,0", "100,00", "0,00", "100,00"),
          row("2102000001", "B", "2,0", "30,00", "20,00", "50,00"), project_total()},
         {{0, "130,00", "20,00", "150,00"},
          {1, "100,00", "0,00", "100,00"},
          {3, "130,00", "20,00", "150,00"}}},
        {"a priced row with the group's code keeps its totals and counts for the parent",
         {group("2"), row("21", "Priced", "1,0", "10,00", "5,00", "15,00"),
          row("2101", "Leaf", "1,0", "1,00", "2,00", "3,00"), project_total()},
         {{0, "11,00", "7,00", "18,00"}, {1, "10,00", "5,00", "15,00"}, {3, "11,00", "7,00", "18,00"}}},
        {"a same-code group row above its leaf",
         {group("2101"), row("2101", "Leaf", "2,0", "8,00", "2,00", "10,00"), project_total()},
         {{0, "8,00", "2,00", "10,00"}}},
        {"no same-code group across a foreign code",
         {group("2101"), row("31", "Other", "1,0", "1,00", "0,00", "1,00"),
          row("2101", "Leaf", "2,0", "8,00", "2,00", "10,00"), project_total()},
         {{0, "", "", ""}}},
        {"prefixes are characters, separators or not",
         {group("2"), group("21."), row("21.01", "Leaf", "1,0", "4,50", "0,50", "5,00"), project_total()},
         {{0, "4,50", "0,50", "5,00"}, {1, "4,50", "0,50", "5,00"}}},
        {"a row priced by its unit price only is a leaf",
         {group("4"), row("41", "Priced", "", "7,00", "0,00", "7,00", "3,50"), project_total()},
         {{0, "7,00", "0,00", "7,00"}}},
        {"unreadable totals count as 0",
         {group("5"), row("51", "Odd", "1,0", "1.234,50", "x", "1.234,50"), project_total()},
         {{0, "0,00", "0,00", "0,00"}}},
    };
    for (const PrefixCase& c : cases) {
        auto state = std::make_unique<ProjectState>();
        // The re-sum writes into the table it is given, so each case works on a copy and with a
        // fresh state that has no row map.
        BudgetTableRows rows = c.rows;
        _recompute_parents_by_prefix(rows, *state);
        for (const auto& [r, material, labor, total] : c.expected) {
            EXPECT_EQ(rows[r][6], material) << c.name << " row " << r;
            EXPECT_EQ(rows[r][7], labor) << c.name << " row " << r;
            EXPECT_EQ(rows[r][8], total) << c.name << " row " << r;
        }
    }
    // An empty table has no total row to write to, and the call must not add one.
    BudgetTableRows empty;
    auto state = std::make_unique<ProjectState>();
    _recompute_parents_by_prefix(empty, *state);
    EXPECT_TRUE(empty.empty());
}

// Only the rows of the changed code's shorter prefixes are summed again, and they are found
// through the map, not by searching the table.
TEST(BudgetResums, ParentResumWritesOnlyRowsTheMapNames)
{
    // B has no quantity and C has one that cannot be read. Neither has a unit price, so their 999
    // must not appear in any sum.
    BudgetTableRows rows = {group("2"),
                            group("210100000"),
                            group("21"),
                            row("2101000001", "A", "1,0", "100,00", "10,00", "110,00"),
                            row("2101000002", "B", "", "999,00", "0,00", "999,00"),
                            row("2101000003", "C", "abc", "999,00", "0,00", "999,00"),
                            row("2102000001", "D", "2,0", "5,00", "1,00", "6,00")};
    // "21010000" is a prefix of the changed code, but its row 99 lies beyond the seven rows of the
    // table, so that entry has to be passed over without a write.
    const std::map<QString, int> code_to_row = {{"2", 0}, {"210100000", 1}, {"21010000", 99}};
    // The blanks around the code are trimmed before its prefixes are taken; otherwise no prefix
    // would match a key of the map.
    _recompute_budget_parents(rows, QStringLiteral(" 2101000001 "), code_to_row);
    // Row "2" sums A and D: 100 + 5 = 105 material and 110 + 6 = 116 in total. Row "210100000"
    // below covers A alone, because D's code starts with 2102.
    EXPECT_EQ(rows[0][6], QStringLiteral("105,00"));
    EXPECT_EQ(rows[0][8], QStringLiteral("116,00"));
    EXPECT_EQ(rows[1][6], QStringLiteral("100,00"));
    EXPECT_EQ(rows[1][7], QStringLiteral("10,00"));
    EXPECT_EQ(rows[1][8], QStringLiteral("110,00"));
    // "21" has a row but the map does not name it.
    EXPECT_EQ(rows[2][6], QString());

    // A blank code has no prefixes, so the whole table must stay as it was.
    const BudgetTableRows before = rows;
    _recompute_budget_parents(rows, QStringLiteral("  "), code_to_row);
    EXPECT_EQ(rows, before);
    // Prefixes run from the longest to the shortest, one character less each time, and leave out
    // the code itself.
    EXPECT_EQ(budget_code_parents(QStringLiteral("2101")), (QStringList{"210", "21", "2"}));
}

// An import may bring both its leaf rows and a total row, and adding both would count it twice.
// The total row stands in for the leaves of the same source.
TEST(BudgetResums, ImportedSourcesCountTheirOwnTotalOnce)
{
    auto state = std::make_unique<ProjectState>();
    const Json imported_leaf =
        Json{{"external_budget_import", true}, {"external_budget_source", "a.xlsx"}, {"unit", "m2"}};
    const Json imported_total =
        Json{{"external_budget_import", true}, {"external_budget_source", "a.xlsx"}, {"unit", ""}};
    // The source is named by source_path here, the other key that can tell imports apart.
    const Json other_total = Json{{"external_budget_import", true}, {"source_path", "b.xlsx"}, {"unit", ""}};
    const Json heading = Json{{"external_budget_import", true},
                              {"external_budget_source", "a.xlsx"},
                              {"external_budget_group", true},
                              {"unit", "m2"}};
    // The order matters: map_manual_rows below ties record i to table row i + 1. The last record
    // has no unit either, but without the import flag it is an ordinary manual row.
    state->_manual_budget_rows = JsonList{imported_leaf, imported_leaf, imported_total,
                                          other_total,   heading,       Json{{"name", "Own"}, {"unit", ""}}};
    BudgetTableRows rows = {
        row("21", "Native", "1,0", "100,00", "0,00", "100,00"),
        row("", "Imported 1", "1,0", "10,00", "0,00", "10,00"),
        row("", "Imported 2", "1,0", "20,00", "0,00", "20,00"),
        row("", "kokku", "", "25,00", "5,00", "30,00"),
        row("", "Total", "", "500,00", "0,00", "500,00"),
        row("9", "Imported heading", "", "70,00", "0,00", "70,00"),
        row("", "Own manual", "0", "3,00", "0,00", "3,00"),
        row("", "Group without price", "", "900,00", "0,00", "900,00"),
        project_total(),
    };
    // Row 0 and the rows from 7 on stay unmapped. Row 7 has neither quantity nor unit price, so
    // its 900 is left out, while the mapped manual row 6 counts its 3 in spite of the quantity
    // "0".
    map_manual_rows(*state, rows, 1, 6);
    _recompute_budget_total_row(rows, *state);
    // Native 100 + the manual row 3 + source a.xlsx by its own total 30; b.xlsx has no leaf row.
    const QStringList& total = rows.back();
    EXPECT_EQ(total[1], QStringLiteral("Project total"));
    // Material is 100 + 3 + 25 = 128. The 25 and 5 come from the texts of the "kokku" row, because
    // its record holds no figures.
    EXPECT_EQ(total[6], QStringLiteral("128,00"));
    EXPECT_EQ(total[7], QStringLiteral("5,00"));
    EXPECT_EQ(total[8], QStringLiteral("133,00"));
    // Imported total rows are rewritten to show the project total, also the one from b.xlsx whose
    // 500 was not counted.
    for (int r : {3, 4}) {
        EXPECT_EQ(rows[r][2], QStringLiteral("0,0")) << r;
        EXPECT_EQ(rows[r][4], QStringLiteral("0,00")) << r;
        EXPECT_EQ(rows[r][8], QStringLiteral("133,00")) << r;
        EXPECT_EQ(rows[r][11], QStringLiteral("Calculated project total")) << r;
    }
    EXPECT_EQ(rows[1][8], QStringLiteral("10,00"));

    // Without its total row the source counts by its leaves.
    state->_manual_budget_rows.edit()[2]["name"] = "x";
    // The first call left 133,00 in this row, so its own 30,00 is put back along with a
    // description that no longer reads as a total. The source now counts 10 + 20 from its leaves,
    // and 100 + 3 + 30 gives 133 again.
    rows[3][1] = QStringLiteral("Subtotal");
    rows[3][8] = QStringLiteral("30,00");
    _recompute_budget_total_row(rows, *state);
    EXPECT_EQ(rows.back()[8], QStringLiteral("133,00"));
}

TEST(BudgetResums, SummingAgainGivesTheSameTotalWhenAnImportStatesItsOwn)
{
    // The imported total row shows the project total after a re-sum; the next re-sum must still
    // count the import by the total it stated.
    auto state = std::make_unique<ProjectState>();
    const Json leaf =
        Json{{"external_budget_import", true}, {"external_budget_source", "a.xlsx"}, {"unit", "m2"}};
    // The record carries the figures the import stated. They differ from the single leaf's 10, so
    // the sum shows which one was used: 100 + 30 = 130 by the stated total, 110 by the leaf.
    const Json stated = Json{{"external_budget_import", true},
                             {"external_budget_source", "a.xlsx"},
                             {"unit", ""},
                             {"material", 25.0},
                             {"labor", 5.0},
                             {"total", 30.0}};
    state->_manual_budget_rows = JsonList{leaf, stated};
    BudgetTableRows rows = {
        row("21", "Native", "1,0", "100,00", "0,00", "100,00"),
        row("", "Imported", "1,0", "10,00", "0,00", "10,00"),
        row("", "kokku", "", "25,00", "5,00", "30,00"),
        project_total(),
    };
    map_manual_rows(*state, rows, 1, 2);
    // After the first pass row 2 shows 130,00. A second pass that read this text as the import's
    // total would reach 100 + 130 = 230, so the figures must come from the record.
    for (int pass = 0; pass < 3; ++pass) {
        _recompute_parents_by_prefix(rows, *state);
        EXPECT_EQ(rows.back()[8], QStringLiteral("130,00")) << pass;
        EXPECT_EQ(rows[2][8], QStringLiteral("130,00")) << pass;
    }
}

} // namespace
} // namespace kelvoran
