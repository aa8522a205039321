// What the budget exports start from: whether a row list has anything to export, phases grouped by
// name, and a group's combined measurement shares.
#include "kelvoran/exports/export_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>

namespace kelvoran {
namespace {

// Each row carries 1.0 in its third cell, so the rows below that are not exportable also show that
// a number alone is nothing to export.
BudgetRow row(const QString& code, const QString& description)
{
    return BudgetRow{BudgetCell(code), BudgetCell(description), BudgetCell(1.0)};
}

TEST(ExportRows, ExportableWhenARowIsNoTotalAndNamesSomething)
{
    struct Case
    {
        const char* name;
        std::vector<BudgetRow> rows;
        bool exportable;
    };
    // A total is known by its description with case and outer spaces ignored, so " kokku " is one,
    // but only while the code is empty: code 7 with "Total" stays an ordinary row.
    const std::vector<Case> cases = {
        {"nothing", {}, false},
        {"only the project total", {row({}, QStringLiteral("Project total"))}, false},
        {"totals in any case", {row({}, QStringLiteral("PROJECT TOTAL")), row({}, QStringLiteral(" kokku "))}, false},
        {"blank rows", {row(QStringLiteral("  "), QStringLiteral("  "))}, false},
        {"a code", {row(QStringLiteral("1.1"), {})}, true},
        {"a description", {row({}, QStringLiteral("Fence"))}, true},
        {"Total with a code is an ordinary row", {row(QStringLiteral("7"), QStringLiteral("Total"))}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_has_exportable_budget_rows(c.rows), c.exportable) << c.name;
}

Phase phase(int id, const char* name)
{
    Phase p;
    p.id = id;
    p.name = QString::fromUtf8(name);
    return p;
}

TEST(ExportPhases, GroupsByTrimmedNameInFirstOrder)
{
    // Ids 1 and 3 share a name once trimmed and form one group at the place of id 1. Ids 4 and 6
    // have no name left and fall out, so six phases give three groups.
    const std::vector<Phase> phases = {phase(1, "Korrus 1"), phase(2, "Korrus 2"), phase(3, "  Korrus 1 "),
                                       phase(4, "   "), phase(5, "korrus 1"), phase(6, "")};
    const auto groups = _ordered_phase_groups(phases);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, QStringLiteral("Korrus 1"));
    ASSERT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[0].second[0].id, 1);
    EXPECT_EQ(groups[0].second[1].id, 3);
    EXPECT_EQ(groups[1].first, QStringLiteral("Korrus 2"));
    EXPECT_EQ(groups[2].first, QStringLiteral("korrus 1")) << "names are compared exactly";
}

TEST(ExportPhases, CombinedSharesAddUpToOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PhaseRatios ratios = {
        PhaseShares{1, {{10, 0.7}, {11, 0.2}, {12, nan}, {13, -0.5}}},
        PhaseShares{2, {{10, 0.6}, {11, 0.3}, {12, 0.4}}},
        PhaseShares{3, {{11, 0.5}}},
    };
    // Shares of the asked phases are added per measurement. Measurement 10 gets 0.7 + 0.6 = 1.3,
    // capped at 1; 11 gets 0.2 + 0.3 = 0.5, without phase 3, which is not asked for; 12 skips the
    // NaN and keeps 0.4; 13 has just a negative share and gets no entry. Phase 9 has no shares and
    // adds nothing.
    const auto combined = _combined_phase_measurement_ratios(ratios, {1, 2, 9});
    EXPECT_DOUBLE_EQ(combined.at(10), 1.0);
    EXPECT_DOUBLE_EQ(combined.at(11), 0.5);
    EXPECT_DOUBLE_EQ(combined.at(12), 0.4);
    EXPECT_EQ(combined.count(13), 0u);
    EXPECT_TRUE(_combined_phase_measurement_ratios(ratios, {}).empty());
}

TEST(ExportSheets, CodeBlocksAreMergedInColumnsAAndB)
{
    // The header takes index 0, so the first code sits at index 1, and each description is its
    // code behind "d ".
    const auto rows = [](std::initializer_list<const char*> codes) {
        std::vector<QStringList> out{{QStringLiteral("Code"), QStringLiteral("Description")}};
        for (const char* code : codes)
            out.push_back({QString::fromUtf8(code), QStringLiteral("d ") + QString::fromUtf8(code)});
        return out;
    };
    using Runs = std::vector<std::pair<int, int>>;
    // A run holds its first and last row index, both included and counted from the header.
    EXPECT_EQ(code_block_runs(rows({"1.1", "1.1", "1.1", "1.2"})), (Runs{{1, 3}}));
    // The codes sit at 1 to 8. The blanks at 4 and 5 form no run, and the "1.1" at 6 stays alone
    // because a run joins neighbours, not equal codes further apart.
    EXPECT_EQ(code_block_runs(rows({"1", "1.1", "1.1", "", "", "1.1", "2", "2"})), (Runs{{2, 3}, {7, 8}}));
    EXPECT_EQ(code_block_runs(rows({"1.1"})), Runs{}) << "fewer than 3 rows";
    EXPECT_EQ(code_block_runs(rows({"A", "a", "A "})), Runs{}) << "compared exactly";

    // Read back: the block shows its code and description once, row 5 stands alone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("blocks.xlsx"));
    const std::vector<QStringList> sheet_rows = rows({"1.1", "1.1", "1.1", "1.2"});
    WorkbookWriter writer(path);
    const int sheet = writer.add_sheet(QStringLiteral("EVS"));
    for (std::size_t r = 0; r < sheet_rows.size(); ++r)
        for (qsizetype c = 0; c < sheet_rows[r].size(); ++c)
            writer.write_string(sheet, int(r), int(c), sheet_rows[r][c]);
    // The merge comes after the cells are written, so rows 2 and 3 must lose the texts they
    // already hold.
    _merge_evs_blocks(writer, sheet, sheet_rows);
    writer.close();
    const Workbook book = read_workbook(path);
    ASSERT_EQ(book.sheets.size(), 1u);
    const Sheet& read = book.sheets.front();
    EXPECT_EQ(read.value(1, 0).to_text(), QStringLiteral("1.1"));
    EXPECT_EQ(read.value(1, 1).to_text(), QStringLiteral("d 1.1"));
    for (int r : {2, 3}) {
        EXPECT_EQ(read.value(r, 0).to_text(), QString()) << r;
        EXPECT_EQ(read.value(r, 1).to_text(), QString()) << r;
    }
    EXPECT_EQ(read.value(4, 0).to_text(), QStringLiteral("1.2"));
    EXPECT_EQ(read.value(4, 1).to_text(), QStringLiteral("d 1.2"));
}

} // namespace
} // namespace kelvoran
