/*
 * Checks how the sub-component rows of a project's items become budget lines: which rows share a
 * line, which price wins and how much a phase counts. Apart from the unit table at the end, the
 * tests fill a fixture project and pass its state to collect, which builds a fresh BudgetView and
 * runs _collect_sublayer_rows with a price book and a two-character group code. The lines are then
 * looked up by name and unit, so the spelling a line shows is part of the check. The project has
 * to be complete before collect is called.
 */
#include "budget_fixtures.h"

#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/budget/subcomponent_budget.h"
#include "kelvoran/quantities/page_factors.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvoran::testing {
namespace {

// For quantities and sums that follow directly from the geometry; the phase tests allow 1e-3 where
// a share cut by the phase outline enters.
constexpr double kTol = 1e-6;

Json json(const char* text)
{
    return Json::parse(text);
}

// A price book by name: (material, labour) and the category of the material rule.
struct Book
{
    // Looked up by the trimmed name with its case kept, so "Plaster" and "plaster" can carry
    // different prices, which the folding test relies on.
    std::map<QString, std::pair<double, double>> prices;
    std::map<QString, Json> rules;

    // A name missing from a map leaves the matching fields at their defaults: Paint in the first
    // test has a rule but no price this way.
    SubcomponentPrices operator()(const SubComponent& c) const
    {
        SubcomponentPrices out;
        if (const auto it = prices.find(c.name.trimmed()); it != prices.end()) {
            out.material = it->second.first;
            out.labor = it->second.second;
        }
        // The rule goes out as a pointer into this map, so the book must stay alive and its rules
        // unchanged while the result is in use.
        if (const auto it = rules.find(c.name.trimmed()); it != rules.end())
            out.material_rule = &it->second;
        return out;
    }
};

// Null ids and shares mean the whole project; a phase passes both. The book goes in by reference
// and must live through the call, which the default {} does, as a temporary lasts until the end of
// the calling statement.
std::vector<SublayerLine> collect(const ProjectState& state, const Book& book = {},
                                  const std::set<int>* ids = nullptr, const MeasurementRatios* shares = nullptr)
{
    BudgetView view(state);
    const SublayerSources sources{state, view.phases, view.subs, std::cref(book),
                                  // Group codes: the first two characters, as a short code tree would.
                                  [](const QString& code) { return code.left(2); }, BudgetPriceBooks{}};
    return _collect_sublayer_rows(sources, ids, shares);
}

// Compares exactly, without the name folding of the collecting, so a test must ask for the
// spelling the line shows. The pointer goes into the given vector and is valid while that vector
// lives unchanged; the first test compares it with &lines[i] to check the order.
const SublayerLine* find(const std::vector<SublayerLine>& lines, const QString& name, const QString& unit)
{
    for (const SublayerLine& line : lines) {
        if (line.name == name && line.unit == unit)
            return &line;
    }
    return nullptr;
}

struct Walls : BudgetProject
{
    // A 10 m wall of an item 2.4 m high: 24 m2 of face.
    int wall_item(const QString& name, std::vector<Json> rows, double y)
    {
        const int idx = item(QStringLiteral("Wall"), name);
        item_at(idx).height = 2.4;
        item_at(idx).subcomponents = std::move(rows);
        // Plan points lie 100 to the metre, so x from 0 to 1000 gives the 10 m; y just keeps the
        // walls of one test apart.
        add(idx, QStringLiteral("Wall"), {{0, y}, {1000, y}});
        return idx;
    }
};

// Three walls give four rows but three lines: the Plaster rows of A and B differ in case and
// spaces and merge, while C has the same name with another spelling of the unit and stays alone.
TEST(SubcomponentBudget, LinesSumByFoldedNameAndExactUnit)
{
    Walls p;
    p.wall_item(QStringLiteral("A"),
                {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2", "evs_code": "2130"})"),
                 json(R"({"name": "Paint", "calculation_method": "area", "unit": "m2"})")},
                0);
    p.wall_item(QStringLiteral("B"), {json(R"({"name": "  plaster ", "calculation_method": "area", "unit": "m2"})")},
                300);
    p.wall_item(QStringLiteral("C"), {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m²"})")},
                600);
    Book book;
    book.prices[QStringLiteral("Plaster")] = {3.0, 2.0};
    // Each row is priced under its own spelling before the merge: material is 24 x 3 + 24 x 1 = 96
    // and labour 24 x 2 + 24 x 0 = 48.
    book.prices[QStringLiteral("plaster")] = {1.0, 0.0};
    book.rules[QStringLiteral("Paint")] = json(R"({"name": "Paint", "category": "4510"})");
    const std::vector<SublayerLine> lines = collect(p.state, book);
    ASSERT_EQ(lines.size(), 3u);

    const SublayerLine* plaster = find(lines, QStringLiteral("Plaster"), QStringLiteral("m2"));
    ASSERT_NE(plaster, nullptr);
    EXPECT_NEAR(plaster->quantity, 48.0, kTol) << "both items' rows in one line";
    EXPECT_NEAR(plaster->material_total, 24.0 * 3.0 + 24.0 * 1.0, kTol);
    EXPECT_NEAR(plaster->labor_total, 48.0, kTol);
    EXPECT_NEAR(plaster->total, 144.0, kTol);
    ASSERT_TRUE(plaster->material_unit.has_value());
    // 96 / 48 = 2, a price that neither row has by itself.
    EXPECT_NEAR(*plaster->material_unit, 2.0, kTol) << "the unit price is the total over the quantity";
    // Only A's row has a code; the merged line keeps it, cut from "2130" to "21" by the group
    // function given in collect.
    EXPECT_EQ(plaster->code, QStringLiteral("21"));
    EXPECT_EQ(plaster->category, QStringLiteral("21"));
    EXPECT_EQ(plaster->formula, QStringLiteral("area"));

    const SublayerLine* other_unit = find(lines, QStringLiteral("Plaster"), QString::fromUtf8("m²"));
    ASSERT_NE(other_unit, nullptr);
    EXPECT_NEAR(other_unit->quantity, 24.0, kTol);

    const SublayerLine* paint = find(lines, QStringLiteral("Paint"), QStringLiteral("m2"));
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->category, QStringLiteral("45")) << "the matched rule's category, as its group";
    EXPECT_EQ(paint->code, QString());
    EXPECT_FALSE(paint->material_unit.has_value()) << "no price shows an empty cell";

    // Sorted by category, then name: "21" before "45", and "Uncategorized" last.
    EXPECT_EQ(&lines[0], plaster);
    EXPECT_EQ(&lines[1], paint);
    // The m² line of wall C has neither a code nor a matching rule in the book, since "Plaster" is
    // listed there with prices alone.
    EXPECT_EQ(lines[2].category, QStringLiteral("Uncategorized"));
}

// Counted rows must follow the number of pieces. Taking the item's total of 3 once for each of its
// 3 markers would give 9 hinges.
TEST(SubcomponentBudget, CountItemsAndOpeningsCountPieces)
{
    BudgetProject p;
    const int hinge_item = p.item(QStringLiteral("Count"), QStringLiteral("Door set"));
    p.item_at(hinge_item).unit = QStringLiteral("pcs");
    p.item_at(hinge_item).subcomponents = {
        json(R"({"name": "Hinge", "calculation_method": "count", "unit": "pcs"})")};
    for (int i = 0; i < 3; ++i)
        p.add(hinge_item, QStringLiteral("Count"), {{100.0 * i, 0}}, 1.0);
    // An opening measures 1.0 x 1.2 m and is linked to no wall. By area the two would come to 2.4
    // m2, so the expected 2 shows that pieces are counted.
    p.opening({50, 50}, 1.0, 1.2, std::nullopt);
    p.opening({80, 50}, 1.0, 1.2, std::nullopt);
    // Both openings have an item of their own named "Window" without sub-components.
    for (Item& item : p.state.items) {
        // The window items come from the opening calls, so they are found by name. Having no rows
        // of their own, they appear as lines under the item's name, with the item's unit price as
        // material price: 2 x 100 = 200.
        if (item.name == QLatin1String("Window")) {
            item.unit = QStringLiteral("m2");
            item.unit_price = 100.0;
        }
    }
    const std::vector<SublayerLine> lines = collect(p.state);
    const SublayerLine* hinge = find(lines, QStringLiteral("Hinge"), QStringLiteral("pcs"));
    ASSERT_NE(hinge, nullptr);
    EXPECT_NEAR(hinge->quantity, 3.0, kTol) << "the item's three markers counted once, not three times";
    const SublayerLine* window = find(lines, QStringLiteral("Window"), QStringLiteral("m2"));
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(window->quantity, 2.0, kTol) << "one piece per opening, whatever the item's unit";
    EXPECT_NEAR(window->material_total, 200.0, kTol);
    EXPECT_EQ(window->category, QStringLiteral("Uncategorized"));
}

// Three price sources meet here: the book, an override on the item and a price stored under a
// code. Each replaces the book just for the price it holds, so material and labour of one line can
// come from different places.
TEST(SubcomponentBudget, OverrideAndStoredPricesReplaceTheBook)
{
    Walls p;
    const int idx = p.wall_item(
        QStringLiteral("A"),
        {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})"),
         json(R"({"name": "Paint", "calculation_method": "area", "unit": "m2", "evs_class": "4520"})")},
        0);
    Book book;
    book.prices[QStringLiteral("Plaster")] = {3.0, 2.0};
    book.prices[QStringLiteral("Paint")] = {1.0, 1.0};
    // The price 8 is given as text and still read as a number. Key "5" is the place of the labour
    // price in a budget row; its text is no number, so Plaster keeps the book's 2.0.
    p.state._budget_overrides.edit()[idx] = json(R"({"material_unit": "8", "5": "not a number"})");
    // A stored price for the code "45" of the Paint line.
    _store_budget_manual_units_by_code(p.state, QStringLiteral("45"), Json{{"labor_unit", 6.0}});
    const std::vector<SublayerLine> lines = collect(p.state, book);
    const SublayerLine* plaster = find(lines, QStringLiteral("Plaster"), QStringLiteral("m2"));
    const SublayerLine* paint = find(lines, QStringLiteral("Paint"), QStringLiteral("m2"));
    ASSERT_NE(plaster, nullptr);
    ASSERT_NE(paint, nullptr);
    EXPECT_NEAR(plaster->material_total, 24.0 * 8.0, kTol) << "the override's price on every row";
    EXPECT_NEAR(plaster->labor_total, 24.0 * 2.0, kTol) << "an override that is no number keeps the book";
    EXPECT_NEAR(paint->material_total, 24.0 * 8.0, kTol);
    ASSERT_TRUE(paint->labor_unit.has_value());
    EXPECT_NEAR(*paint->labor_unit, 6.0, kTol) << "the stored price of the line's code";
    EXPECT_NEAR(paint->labor_total, 24.0 * 6.0, kTol);
    // Material 8 from the override plus labour 6 from the stored price: 24 x 14 = 336.
    EXPECT_NEAR(paint->total, 24.0 * 14.0, kTol);
}

// Phase quantities must come from the part of each measurement inside the phase outline, for a row
// of a wall item as well as for an area item without rows.
TEST(SubcomponentBudget, PhaseModeCountsTheSharesOnly)
{
    Walls p;
    p.wall_item(QStringLiteral("A"), {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})")}, 0);
    const int area_item = p.item(QStringLiteral("Area"), QStringLiteral("Screed"));
    p.add(area_item, QStringLiteral("Area"), rect(0, 100, 1000, 100));
    // The phase holds the left half of the wall and of the screed.
    const int phase = p.phase(rect(-10, -50, 510, 400));
    const MeasurementRatios shares = p.shares(phase);
    std::set<int> ids;
    // Measurements with a share of 0 are kept out of the filter, so ids names just those the phase
    // touches.
    for (const auto& [id, share] : shares) {
        if (share > 0.0)
            ids.insert(id);
    }
    const std::vector<SublayerLine> whole = collect(p.state);
    const std::vector<SublayerLine> half = collect(p.state, {}, &ids, &shares);
    const SublayerLine* plaster = find(half, QStringLiteral("Plaster"), QStringLiteral("m2"));
    const SublayerLine* screed = find(half, QStringLiteral("Screed"), QStringLiteral("m2"));
    ASSERT_NE(plaster, nullptr);
    ASSERT_NE(screed, nullptr);
    // Half of the wall's 24 m2; the outline ends at x = 500 of 1000.
    EXPECT_NEAR(plaster->quantity, 12.0, 1e-3);
    EXPECT_NEAR(screed->quantity, find(whole, QStringLiteral("Screed"), QStringLiteral("m2"))->quantity / 2.0, 1e-3);

    // An empty set is not the same as a null pointer: null counts the whole project, an empty
    // filter counts nothing.
    const MeasurementRatios none;
    const std::set<int> no_ids;
    EXPECT_TRUE(collect(p.state, {}, &no_ids, &none).empty()) << "a phase with no measurements has no lines";
}

// A page factor and a phase share apply together, and each must enter once. A wall row is the
// delicate case, because its context is already cut to the phase before the factor is applied.
TEST(SubcomponentBudget, PhaseHalfOnAPageCountedTwice)
{
    Walls p;
    p.wall_item(QStringLiteral("A"), {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})")}, 0);
    const int area_item = p.item(QStringLiteral("Area"), QStringLiteral("Screed"));
    p.add(area_item, QStringLiteral("Area"), rect(0, 100, 1000, 100));
    // Makes everything on this page count twice; both the wall and the screed lie on it.
    p.state.page_typical_factors[to_utf8(page_factor_key(kPlan, 0))] = 2.0;
    const int phase = p.phase(rect(-10, -50, 510, 400));
    const MeasurementRatios shares = p.shares(phase);
    std::set<int> ids;
    for (const auto& [id, share] : shares) {
        if (share > 0.0)
            ids.insert(id);
    }
    ASSERT_EQ(ids.size(), 2u);
    const std::vector<SublayerLine> whole = collect(p.state);
    const std::vector<SublayerLine> half = collect(p.state, {}, &ids, &shares);
    const SublayerLine* screed = find(half, QStringLiteral("Screed"), QStringLiteral("m2"));
    const SublayerLine* plaster = find(half, QStringLiteral("Plaster"), QStringLiteral("m2"));
    ASSERT_NE(screed, nullptr);
    ASSERT_NE(plaster, nullptr);
    // 10 x 1 m counted twice in the project; half of it in the phase, twice: the whole once.
    EXPECT_NEAR(find(whole, QStringLiteral("Screed"), QStringLiteral("m2"))->quantity, 20.0, 1e-3);
    EXPECT_NEAR(screed->quantity, 10.0, 1e-3);
    // The wall's half context (12 m2) times the page's multiplier, not times the share again.
    EXPECT_NEAR(find(whole, QStringLiteral("Plaster"), QStringLiteral("m2"))->quantity, 48.0, 1e-3);
    // 24 x 0.5 x 2 = 24; applying the share a second time would give 12.
    EXPECT_NEAR(plaster->quantity, 24.0, 1e-3);
}

TEST(SubcomponentBudget, UnitOfAMethodWithoutUnit)
{
    // Case and spaces in the method do not matter, and a method that contains "area" may still be
    // a volume, as "area*thickness" shows. A method that is not recognised takes the unit passed
    // last, here "kg".
    const struct
    {
        const char* method;
        const char* expected;
    } cases[] = {
        {"area*thickness", "m³"}, {"Length * Width", "m²"}, {"doorleaf", "pcs"},    {"wall volume", "m³"},
        {"reveal", "m"},          {"area", "m²"},           {"something", "kg"},    {"opening count", "pcs"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_sublayer_unit_for_method(QString::fromUtf8(c.method), QStringLiteral("metric"), QStringLiteral("kg")),
                  QString::fromUtf8(c.expected))
            << c.method;
}

} // namespace
} // namespace kelvoran::testing
