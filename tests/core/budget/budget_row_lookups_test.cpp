// The lookups other budgets make for a row: its stored unit prices, their origin, and the project
// row that stands for a phase row.

#include "kelvoran/budget/budget_row_lookups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace kelvoran {
namespace {

BudgetRow row(const char* code, const char* description, const char* unit)
{
    BudgetRow cells(BUDGET_COLUMN_COUNT, BudgetCell(QString()));
    cells[BUDGET_CODE_COL] = QString::fromUtf8(code);
    cells[BUDGET_DESCRIPTION_COL] = QString::fromUtf8(description);
    cells[BUDGET_UNIT_COL] = QString::fromUtf8(unit);
    return cells;
}

PriceRule rule(const char* match, double price)
{
    return PriceRule{{"match", match}, {"price", price}};
}

struct Fixture
{
    BudgetSection budget;
    PriceRules materials{rule("Plaster", 9.0), rule("Paint", 2.0)};
    PriceRules labor{rule("Paint", 1.5)};
    JsonList packages{Json{{"id", "P1"}}};

    BudgetPriceBooks books() const
    {
        return BudgetPriceBooks{nullptr, &materials, &labor, nullptr, nullptr, QStringLiteral("Main")};
    }
};

TEST(BudgetRowLookups, StoredUnitPricesLaterStoresWinAndTheBookFillsTheRest)
{
    Fixture f;
    BudgetSection& b = f.budget;
    b._budget_manual_units_by_code.edit()["211-1"] = Json{{"material_unit", "4,5"}, {"labor_unit", "x"}};
    b._budget_manual_units_by_code.edit()["ab-1"] = Json{{"material_unit", 1.0}};
    // A code override of the row's code, one of another code (passed over), an unmapped override
    // found by its typed key, an item override found by its normalised key.
    b._budget_code_overrides.edit()["211-1"] = Json{{"code", "211-1"}, {"labor_unit", 3.0}};
    b._budget_code_overrides.edit()["52-1"] = Json{{"code", "52-1"}, {"material_unit", 99.0}};
    b._budget_unmapped_overrides.edit()[{"", "Tiles", "m²"}] =
        Json{{"_key", {"", "Tiles", "m2"}}, {"4", "6"}};
    b._budget_overrides.edit()[3] = Json{{"_key_norm", {"", "tiles", "m2"}}, {"labor_unit", 0.0}};
    b._budget_manual_values.edit()[QStringList{"paint", "m2"}] = Json{{"labor_unit", 0.5}};
    b._budget_manual_values.edit()[QStringList{"211-1", "other", "m2"}] = Json{{"material_unit", 7.0}};

    struct Case
    {
        const char* name;
        BudgetRow row;
        BudgetRowUnitPrices expected;
    };
    const std::vector<Case> cases{
        // By code 4,5 then the code override's labour 3; the row's code keeps 52-1 away.
        {"typed by code", row("211-1", "Wall", "m2"), {4.5, 3.0}},
        // Upper- and lower-case spellings of the code are both gathered.
        {"code in any case", row("AB-1", "Other", "pcs"), {1.0, std::nullopt}},
        {"by typed and normalised keys", row("", "Tiles", "M²"), {6.0, 0.0}},
        // The stored 0 labour price of the item override stays 0 although the book prices it.
        {"by name from manual values", row("", "Paint", "m2"), {2.0, 0.5}},
        {"only the book", row("", "Plaster", "m2"), {9.0, std::nullopt}},
        {"nothing", row("9", "Nothing", "m2"), {std::nullopt, std::nullopt}},
        {"short row", BudgetRow{"211-1", "Wall", 1.0, "m2", 1.0}, {std::nullopt, std::nullopt}},
    };
    // One lookup serves every row as a fresh one would.
    const BudgetStoredPriceLookup shared(b);
    for (const Case& c : cases) {
        EXPECT_EQ(_manual_units_for_budget_row(b, f.books(), c.row), c.expected) << c.name;
        EXPECT_EQ(shared.units(f.books(), c.row), c.expected) << c.name;
    }

    // A manual-value entry that does not speak for the row lets the store's own (name key, unit key)
    // entry stand in at its place; being read later, it wins over the price typed by code.
    b._budget_manual_values.edit()[QStringList{"other", "pcs"}] = Json{{"material_unit", 8.0}};
    EXPECT_EQ(_manual_units_for_budget_row(b, f.books(), row("", "Other", "pcs")).material, 8.0);
    EXPECT_EQ(_manual_units_for_budget_row(b, f.books(), row("ab-1", "Other", "pcs")).material, 8.0);
}

TEST(BudgetRowLookups, PriceOriginFirstStoredOriginElseTheBook)
{
    Fixture f;
    BudgetSection& b = f.budget;
    b._budget_manual_units_by_code.edit()["211-1"] =
        Json{{"material_unit", 4.0}, {"manual_price", true}, {"price_origin", "Typed on site"}};
    b._budget_code_overrides.edit()["211-1"] = Json{{"code", "211-1"}, {"price_origin", "Later origin"}};
    b._budget_code_overrides.edit()["211-2"] =
        Json{{"code", "211-2"}, {"procurement_package_id", "gone"}, {"price_origin", "Procurement: Old"}};
    b._budget_code_overrides.edit()["211-3"] = Json{{"code", "211-3"},
                                                    {"procurement_package_id", "P1"},
                                                    {"procurement_supplier", "Supplier A"},
                                                    {"procurement_percent", 95}};
    const std::vector<std::pair<BudgetRow, QString>> cases{
        {row("211-1", "Wall", "m2"), "Typed on site"},
        {row("211-2", "Paint", "m2"), "Pricebook: Main"},
        {row("211-3", "Wall", "m2"), "Procurement: Supplier A x 95.00%"},
        {row("", "Nothing", "m2"), ""},
        {BudgetRow{"211-1", "Wall"}, ""},
    };
    for (const auto& [r, origin] : cases)
        EXPECT_EQ(_manual_price_origin_for_budget_row(b, f.books(), &f.packages, r), origin)
            << budget_cell_text(r, 0).toStdString();
}

TEST(BudgetRowLookups, ProjectRowForAPhaseRow)
{
    BudgetSection b;
    BudgetRow wall = row("211-1", "Wall", "m2");
    wall[BUDGET_MATERIAL_UNIT_COL] = 5.0;
    BudgetRow plaster = row("212-1", "Plaster", "m2");
    BudgetRow paint = row("212-2", "Paint", "m2");
    b._last_budget_evs_rows = {wall, plaster, paint};
    b._budget_row_sources = {{0}, {4, -1}, {2}};
    b._last_budget_all_evs_rows = {wall, plaster, paint, row("213-1", "Only here", "pcs")};
    const std::vector<QStringList> table{{"211-1", "Wall", "1,0", "m²", "5,00"},
                                         {"212-1", "Plaster", "2,0", "m2"},
                                         {"212-2", "Paint", "1,0", "m2"}};

    const auto found = [&](const BudgetRow& phase_row, const std::vector<int>* sources = nullptr,
                           bool with_table = true) {
        const auto project =
            _project_budget_row_for_phase_row(b, with_table ? &table : nullptr, phase_row, sources);
        return project ? budget_cell_text(*project, BUDGET_CODE_COL) + "|" +
                             budget_cell_text(*project, BUDGET_MATERIAL_UNIT_COL)
                       : QStringLiteral("none");
    };
    // All three keys equal: the table row (its texts), not the copy in the row lists.
    EXPECT_EQ(found(row(" 211-1 ", "wall", "m²")), "211-1|5,00");
    EXPECT_EQ(found(row("211-1", "Wall", "m2"), nullptr, false), "211-1|5");
    // Sources shared with the same name and unit beat a code of its own.
    const std::vector<int> sources{-3, 4};
    EXPECT_EQ(found(row("212-2", "Plaster", "m2"), &sources), "212-1|");
    // The same code alone.
    EXPECT_EQ(found(row("212-2", "Other name", "m2")), "212-2|");
    // No code, no shared source: the one project row of that name is gathered three times.
    EXPECT_EQ(found(row("", "Paint", "m2")), "none");
    // From the row set alone each project row is one candidate, shown and full lists together: the
    // one Paint row is found, with its own figures.
    EXPECT_EQ(found(row("", "Paint", "m2"), nullptr, false), "212-2|");
    // A row only the full list holds is gathered once.
    EXPECT_EQ(found(row("", "Only here", "pcs")), "213-1|");
    EXPECT_EQ(found(row("", "", "m2")), "none");
    EXPECT_EQ(found(BudgetRow{"211-1", "Wall", 1.0}), "none");
}

// Many phase rows against many project rows, with codes, names and sources that repeat: the rows
// read once answer each phase row as a scan of every candidate in order does (written out here
// over rows whose texts need no normalising), material price included.
TEST(BudgetRowLookups, ProjectRowsReadOnceAnswerAsAScanOfEveryCandidate)
{
    BudgetSection b;
    const auto make = [](int code, int name, const char* unit, int marker) {
        BudgetRow r = row(QStringLiteral("c%1").arg(code).toUtf8().constData(),
                          QStringLiteral("name %1").arg(name).toUtf8().constData(), unit);
        r[BUDGET_MATERIAL_UNIT_COL] = static_cast<double>(marker);
        return r;
    };
    for (int i = 0; i < 120; ++i) {
        b._last_budget_evs_rows.push_back(make(i % 37, i % 23, i % 3 == 0 ? "pcs" : "m2", i));
        b._budget_row_sources.push_back({i % 11, -1});
    }
    b._last_budget_all_evs_rows = b._last_budget_evs_rows;
    for (int i = 0; i < 40; ++i)
        b._last_budget_all_evs_rows.push_back(make(100 + i % 7, i % 29, "m2", 1000 + i));

    struct Candidate
    {
        const BudgetRow* row;
        std::vector<int> sources;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < b._last_budget_evs_rows.size(); ++i)
        candidates.push_back({&b._last_budget_evs_rows[i], {b._budget_row_sources[i][0]}});
    for (std::size_t i = b._last_budget_evs_rows.size(); i < b._last_budget_all_evs_rows.size(); ++i)
        candidates.push_back({&b._last_budget_all_evs_rows[i], {}});
    const auto text = [](const BudgetRow& r, int col) { return budget_cell_text(r, col); };
    const auto scanned = [&](const BudgetRow& phase,
                             const std::vector<int>& sources) -> std::optional<double> {
        int best_score = -1;
        const BudgetRow* best = nullptr;
        int alike = 0;
        const BudgetRow* first_alike = nullptr;
        for (const Candidate& c : candidates) {
            const bool same_code = text(*c.row, BUDGET_CODE_COL) == text(phase, BUDGET_CODE_COL);
            const bool same_name_unit =
                text(*c.row, BUDGET_DESCRIPTION_COL) == text(phase, BUDGET_DESCRIPTION_COL) &&
                text(*c.row, BUDGET_UNIT_COL) == text(phase, BUDGET_UNIT_COL);
            int score = same_code && same_name_unit ? 100 : -1;
            if (score < 0 && same_name_unit && !c.sources.empty() &&
                std::find(sources.begin(), sources.end(), c.sources[0]) != sources.end())
                score = 90;
            if (score < 0 && same_code)
                score = 60;
            if (score > best_score) {
                best_score = score;
                best = c.row;
            } else if (score < 0 && same_name_unit && ++alike == 1) {
                first_alike = c.row;
            }
        }
        const BudgetRow* found = best != nullptr ? best : alike == 1 ? first_alike : nullptr;
        if (found == nullptr)
            return std::nullopt;
        return (*found)[BUDGET_MATERIAL_UNIT_COL].number();
    };

    const PhaseRowProjectRows project_rows(b, nullptr);
    int matched = 0;
    for (int code = 0; code < 110; code += 3) {
        for (int name = 0; name < 30; name += 4) {
            for (const char* unit : {"m2", "pcs"}) {
                const BudgetRow phase = make(code, name, unit, -1);
                const std::vector<int> sources{code % 11, -2};
                const std::optional<BudgetRow> found = project_rows.find(phase, &sources);
                const std::optional<double> expected = scanned(phase, sources);
                ASSERT_EQ(found.has_value(), expected.has_value()) << code << " " << name << " " << unit;
                if (found) {
                    EXPECT_EQ(budget_cell(*found, BUDGET_MATERIAL_UNIT_COL).number(), *expected)
                        << code << " " << name << " " << unit;
                    ++matched;
                }
            }
        }
    }
    EXPECT_GT(matched, 50);
}

} // namespace
} // namespace kelvoran
