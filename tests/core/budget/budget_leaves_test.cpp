/*
 * Runs collect_budget_leaves over small projects built in code and checks the quantities, costs,
 * codes, notes and order of the leaves that come back. A test fills a project with items and
 * measurements, sets the scope and any earthwork services on a Collect, then calls it; Collect
 * adds a fixed price list and the project's own view. The scope holds plain pointers to filters
 * and shares, so those have to outlive the call. Later tests carry the leaves on into summary rows
 * and take earthwork quantities from the real calculator. Expected numbers rest on a scale of 100
 * scene units to the metre.
 */
#include "budget_fixtures.h"

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/project/budget_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace kelvoran::testing {
namespace {

// Absolute tolerance for quantities and costs. The large take-off multiplies it by its total,
// because rounding grows with the sum.
constexpr double kTol = 1e-6;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Prices by sub-component name, as a price book would give them.
std::map<QString, std::pair<double, double>> prices()
{
    // Each pair is material price, then labour price, per unit. A 24 m² plaster row therefore
    // costs 24 x 3 = 72 in material and 24 x 2 = 48 in labour.
    return {{QStringLiteral("Plaster"), {3.0, 2.0}},
            {QStringLiteral("Paint"), {1.5, 4.0}},
            {QStringLiteral("Board"), {10.0, 0.0}},
            {QStringLiteral("Kerb"), {20.0, 5.0}}};
}

// Set the fields first, then call the object or rows(). The scope stores addresses of the filter
// and the share maps, so a test declares those in the same block as the Collect or further out,
// never inside the branch that assigns them.
struct Collect
{
    BudgetLeafScope scope;
    CodeSystemState codes;
    // Not owned. Null means the services that come with the project's own BudgetView are used.
    const EarthworkServices* earthworks = nullptr;

    // Builds the sources around a state and hands them to run, so the leaf test and the summary
    // test work from identical prices and services. The plain auto return type gives the result
    // back by value, which matters because the view and the sources end with this call.
    template <class Run> auto with_sources(const ProjectState& state, Run run) const
    {
        // Made before the sources, which are built from its members, and alive until run has
        // returned.
        BudgetView view(state);
        const auto book = prices();
        const BudgetLeafSources sources{
            state,
            codes,
            view.subs,
            view.calculator,
            earthworks ? *earthworks : view.earthworks,
            [book](const SubComponent& c) {
                // Looks the price up by the exact name. A name outside the list, such as Sealant
                // or Primer, yields a pair of zeros, which the tests below use as a row the book
                // has no price for.
                const auto it = book.find(c.name);
                return it == book.end() ? std::pair<double, double>{0.0, 0.0} : it->second;
            }};
        return run(sources);
    }

    // Collects the leaves alone, without grouping them into table rows.
    BudgetLeafCollection operator()(const ProjectState& state) const
    {
        return with_sources(state,
                            [this](const BudgetLeafSources& s) { return collect_budget_leaves(s, scope); });
    }

    // The whole computed budget of the scope, codes in the default child format.
    EvsSummaryBuild rows(const ProjectState& state, const EvsSummaryRowMaps& maps = {}) const
    {
        // Capturing by reference is fine here, since the lambda runs and finishes inside
        // with_sources. The vectors behind maps belong to the caller and are filled during the
        // call.
        return with_sources(state, [&](const BudgetLeafSources& s) {
            return collect_evs_summary_rows(s, scope, evs_code_services(codes, QStringLiteral("zeros7")),
                                            maps);
        });
    }
};

// The project scope: every item's total from the engine, in the engine's order.
BudgetLeafScope project_scope(const ProjectState& state)
{
    // The totals are worked out at this moment, so call this after the last item and measurement
    // has been added. Anything added later would be missing from totals_by_item.
    QuantityCache cache;
    const QuantityEngine engine(state, cache);
    BudgetLeafScope scope;
    scope.totals_by_item = engine._aggregate_totals_by_item().entries();
    scope.include_openings = true;
    return scope;
}

Json json(const char* text)
{
    return Json::parse(text);
}

// A missing unit price counts as finite, because having none is a valid answer. The note is
// searched as text too, since a bad number can survive there after the costs were cleaned up. The
// search matches inside words, so a test name such as "reinforced" would fail it through its
// "inf".
bool all_finite(const BudgetLeaf& leaf)
{
    const auto ok = [](const std::optional<double>& v) { return !v || std::isfinite(*v); };
    return std::isfinite(leaf.display_value) && std::isfinite(leaf.material_cost) &&
           std::isfinite(leaf.labor_cost) && ok(leaf.material_unit) && ok(leaf.labor_unit) &&
           !leaf.comment.contains(QStringLiteral("nan"), Qt::CaseInsensitive) &&
           !leaf.comment.contains(QStringLiteral("inf"), Qt::CaseInsensitive);
}

// Makes a fresh node with just its code set, which is all these tests need to have a code listed
// in the lookup.
CodeNodePtr node(const QString& code)
{
    auto n = std::make_shared<CodeTreeNode>();
    n->code = code;
    return n;
}

// The class code comes from the first candidate that is not blank. Under EVS a listed code is
// taken whole; otherwise its first three digits are tried, then the last element of the code's
// chain.
TEST(BudgetLeaves, ClassCodeOfCandidates)
{
    struct Case
    {
        const char* name;
        const char* classification;
        QStringList lookup;
        QStringList candidates;
        const char* expected;
    };
    // With this lookup "21150" shortens to the listed "211". "99912" shortens to "999", which is
    // not listed, so the chain's end "9991" is expected. Without a classification the same chain
    // rule turns "21150" into "2115", although "211" is listed.
    const QStringList evs = {QStringLiteral("2"), QStringLiteral("21"), QStringLiteral("211")};
    const Case cases[] = {
        {"listed code", "EVS", evs, {QStringLiteral("21")}, "21"},
        {"EVS: first three digits", "EVS", evs, {QStringLiteral("21150")}, "211"},
        {"EVS: three digits not listed go by the chain", "EVS", evs, {QStringLiteral("99912")}, "9991"},
        {"EVS: empty lookup takes three digits", "EVS", {}, {QStringLiteral("21150")}, "211"},
        {"General: the chain's last element", "", evs, {QStringLiteral("21150")}, "2115"},
        {"first non-empty candidate only",
         "EVS",
         evs,
         {QString(), QStringLiteral("  "), QStringLiteral("2"), QStringLiteral("211")},
         "2"},
        {"later candidate ignored", "EVS", evs, {QStringLiteral("21"), QStringLiteral("211")}, "21"},
        {"no candidate", "EVS", evs, {QString(), QStringLiteral(" ")}, ""},
    };
    // Each case gets its own code state, so codes listed for one case cannot answer for the next.
    for (const Case& c : cases) {
        CodeSystemState codes;
        for (const QString& code : c.lookup)
            codes._evs_lookup.assign(code, node(code));
        EXPECT_EQ(_budget_class_code(codes, QString::fromUtf8(c.classification), c.candidates),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

// An Area item of 40 m² (10 x 4 m) at 5 per m², with or without an override, in the project or in a
// phase that holds 30 % of it.
TEST(BudgetLeaves, PlainItemLeafWithOverrides)
{
    // A null override_json stores no override at all, which differs from one with unusable values.
    // An empty material_unit or labor_unit means the leaf must carry no unit price, while 0.0
    // means it must carry a price of zero.
    struct Case
    {
        const char* name;
        const char* override_json;
        double total;
        bool phase;
        double quantity;
        double material;
        double labor;
        std::optional<double> material_unit;
        std::optional<double> labor_unit;
    };
    // The numbered keys are table columns: 2 is the quantity, 4 and 5 the material and labour unit
    // prices, 6 a stored material total. A typed quantity of 50 costs 50 x 5 = 250, and "12,5" is
    // read as 12.5, giving 40 x 12.5 = 500. Any override makes the leaf state its unit prices,
    // even when its quantity is unusable and the item's 5 per m² stays in force.
    const Case cases[] = {
        {"no override", nullptr, 40.0, false, 40.0, 200.0, 0.0, std::nullopt, std::nullopt},
        {"typed quantity prices at the item's price", R"({"2": 50})", 40.0, false, 50.0, 250.0, 0.0, 5.0,
         0.0},
        {"quantity 0 keeps the computed one", R"({"2": 0})", 40.0, false, 40.0, 200.0, 0.0, 5.0, 0.0},
        {"quantity that is no number", R"({"2": "abc"})", 40.0, false, 40.0, 200.0, 0.0, 5.0, 0.0},
        {"typed unit price with decimal comma", R"({"material_unit": "12,5"})", 40.0, false, 40.0, 500.0, 0.0,
         12.5, 0.0},
        {"column 4 without material_unit", R"({"4": 2, "5": 1.5})", 40.0, false, 40.0, 80.0, 60.0, 2.0, 1.5},
        {"named entry wins over column", R"({"4": 2, "material_unit": 3})", 40.0, false, 40.0, 120.0, 0.0,
         3.0, 0.0},
        // A stored material total from when the price was typed is not the cost: the take-off grew.
        {"stale column 6 total ignored", R"({"4": 10, "6": 999, "7": 5})", 40.0, false, 40.0, 400.0, 0.0,
         10.0, 0.0},
        {"column 6 alone is no price", R"({"6": 999})", 40.0, false, 40.0, 200.0, 0.0, 5.0, 0.0},
        // In a phase of 30 % the phase pays its share, not the item's stored total.
        {"phase: quantity ignored, price applies", R"({"2": 50, "4": 10, "6": 400})", 12.0, true, 12.0, 120.0,
         0.0, 10.0, 0.0},
    };
    for (const Case& c : cases) {
        BudgetProject p;
        const int idx = p.item(QStringLiteral("Area"), QStringLiteral("Floor"));
        p.item_at(idx).unit_price = 5.0;
        p.item_at(idx).evs_code = QStringLiteral("211");
        const int id = p.add(idx, QStringLiteral("Area"), rect(0, 0, 1000, 400), 40.0).id;
        if (c.override_json)
            p.state._budget_overrides.edit()[idx] = json(c.override_json);
        Collect collect;
        // The total is handed in directly rather than taken from the engine, so a phase row can
        // state its own: 30 % of 40 m² is 12 m².
        collect.scope.totals_by_item = {{idx, c.total}};
        // Declared outside the branch below because the scope keeps their addresses until collect
        // has run.
        const std::set<int> filter{id};
        const MeasurementRatios shares{{id, 0.3}};
        if (c.phase) {
            collect.scope.measurement_filter = &filter;
            collect.scope.measurement_ratios = &shares;
            // The typed quantity belongs to the whole item. With this set, the phase row with 50
            // typed still gives 12 m², and at the typed price of 10 it costs 120 rather than 500.
            collect.scope.ignore_override_qty = true;
        }
        const BudgetLeafCollection got = collect(p.state);
        // Stops the test here if the count is off, since front() on an empty list is undefined.
        ASSERT_EQ(got.leaves.size(), 1u) << c.name;
        const BudgetLeaf& leaf = got.leaves.front();
        EXPECT_NEAR(leaf.display_value, c.quantity, kTol) << c.name;
        EXPECT_NEAR(leaf.material_cost, c.material, kTol) << c.name;
        EXPECT_NEAR(leaf.labor_cost, c.labor, kTol) << c.name;
        EXPECT_EQ(leaf.material_unit.has_value(), c.material_unit.has_value()) << c.name;
        // The check above reports a mismatch but lets the test go on, so both sides are tested
        // again before either is dereferenced.
        if (leaf.material_unit && c.material_unit) {
            EXPECT_NEAR(*leaf.material_unit, *c.material_unit, kTol) << c.name;
        }
        EXPECT_EQ(leaf.labor_unit.has_value(), c.labor_unit.has_value()) << c.name;
        if (leaf.labor_unit && c.labor_unit) {
            EXPECT_NEAR(*leaf.labor_unit, *c.labor_unit, kTol) << c.name;
        }
        EXPECT_EQ(leaf.source_idx, std::optional<int>(idx)) << c.name;
        EXPECT_EQ(leaf.evs_code, QStringLiteral("211")) << c.name;
    }
}

// The spaces around the typed code are dropped, and "ZZ9" replaces both the class code and the row
// code. It wins although the item's own 211 is listed in the lookup and ZZ9 is not.
TEST(BudgetLeaves, OverrideCodeAndCommentApplyAsTyped)
{
    BudgetProject p;
    const int idx = p.item(QStringLiteral("Area"), QStringLiteral("Floor"));
    p.item_at(idx).evs_code = QStringLiteral("211");
    p.add(idx, QStringLiteral("Area"), rect(0, 0, 1000, 400), 40.0);
    p.state._budget_overrides.edit()[idx] = json(R"({"0": " ZZ9 ", "comment": "checked"})");
    Collect collect;
    collect.codes._evs_lookup.assign(QStringLiteral("211"), node(QStringLiteral("211")));
    collect.scope = project_scope(p.state);
    const BudgetLeafCollection got = collect(p.state);
    ASSERT_EQ(got.leaves.size(), 1u);
    EXPECT_EQ(got.leaves[0].class_code, QStringLiteral("ZZ9"));
    EXPECT_EQ(got.leaves[0].evs_code, QStringLiteral("ZZ9"));
    // Compares just the start, which leaves room for text that follows the typed remark.
    EXPECT_TRUE(got.leaves[0].comment.startsWith(QStringLiteral("checked")))
        << got.leaves[0].comment.toStdString();
}

// Which items give a plain leaf, by type and scope. Door and window items made without
// sub-components have nothing else, so they are priced in every scope.
TEST(BudgetLeaves, PlainLeavesByItemKindAndScope)
{
    struct Case
    {
        const char* name;
        const char* typ;
        const char* opening_kind;
        bool with_sublayer;
        bool phase;
        bool include_openings;
        std::size_t plain_leaves;
        double quantity;
    };
    // The two markers have a value of 4 each and the item's total is 8, yet the Count rows expect
    // 2, the number of markers. The cut-out counted in a phase expects the total of 8. The figures
    // differ on purpose, so a leaf that read the wrong source would show.
    const Case cases[] = {
        {"door without sub-components, project", "Count", "door", false, false, true, 1, 2.0},
        {"door without sub-components, phase", "Count", "door", false, true, false, 1, 2.0},
        {"door, phase export with openings", "Count", "door", false, true, true, 1, 2.0},
        {"plain count", "Count", "", false, false, true, 1, 2.0},
        {"cut-out, project", "Cutout", "", false, false, true, 0, 0.0},
        {"cut-out, phase with shares", "Cutout", "", false, true, false, 1, 8.0},
        {"item with sub-components has no plain leaf", "Area", "", true, false, true, 0, 0.0},
    };
    for (const Case& c : cases) {
        BudgetProject p;
        const int idx = p.item(QString::fromUtf8(c.typ), QStringLiteral("Thing"));
        p.item_at(idx).unit =
            QString::fromUtf8(c.typ) == QLatin1String("Count") ? QStringLiteral("pcs") : QStringLiteral("m2");
        // The item now has a sub-component, which is enough to rule out the plain leaf. The row is
        // named "Nothing", so the count of "Thing" leaves below cannot pick it up.
        if (c.with_sublayer)
            p.item_at(idx).subcomponents.push_back(json(R"({"name": "Nothing", "calculation_method": "area",
                                                           "parameters": {"height": 0}, "unit": "m2"})"));
        std::set<int> filter;
        MeasurementRatios shares;
        // Two measurements at different points, both wholly inside the phase, so the shares leave
        // the expected quantity unchanged.
        for (int i = 0; i < 2; ++i) {
            Measurement& m =
                p.add(idx, QString::fromUtf8(c.typ), i == 0 ? PointList{{10, 10}} : PointList{{50, 50}}, 4.0);
            m.opening_kind = QString::fromUtf8(c.opening_kind);
            filter.insert(m.id);
            shares[m.id] = 1.0;
        }
        Collect collect;
        collect.scope.totals_by_item = {{idx, 8.0}};
        collect.scope.include_openings = c.include_openings;
        if (c.phase) {
            collect.scope.measurement_filter = &filter;
            collect.scope.measurement_ratios = &shares;
        }
        std::size_t plain = 0;
        double quantity = 0.0;
        // The loop binds to a data member of the returned collection, which keeps the whole
        // temporary alive until the loop ends.
        for (const BudgetLeaf& leaf : collect(p.state).leaves) {
            // Plain leaves carry the item's own name, which tells them from the leaves of
            // sub-components.
            if (leaf.name == QLatin1String("Thing")) {
                ++plain;
                quantity += leaf.display_value;
            }
        }
        EXPECT_EQ(plain, c.plain_leaves) << c.name;
        EXPECT_NEAR(quantity, c.quantity, kTol) << c.name;
    }
}

// A wall of 10 m at 2.4 m height: 24 m² per measurement.
struct WallProject : BudgetProject
{
    // Index of the wall item, used as the key for overrides and as the expected source_idx of its
    // leaves.
    int wall_item = 0;
    std::vector<int> walls;

    // Takes the sub-component rows by value and moves them into the item. A count of 0 sets up the
    // item without walls, for a test that adds its own.
    explicit WallProject(int count, std::vector<Json> rows)
    {
        wall_item = item(QStringLiteral("Wall"), QStringLiteral("Partition"));
        item_at(wall_item).height = 2.4;
        // Rows without an evs_code of their own take this one.
        item_at(wall_item).evs_code = QStringLiteral("21");
        item_at(wall_item).subcomponents = std::move(rows);
        // Each wall runs 1000 units, or 10 m, along x, and lies 3 m from the one before, so no two
        // of them coincide.
        for (int i = 0; i < count; ++i)
            walls.push_back(add(wall_item, QStringLiteral("Wall"), {{0, 300.0 * i}, {1000, 300.0 * i}}).id);
    }
};

TEST(BudgetLeaves, SublayerLeavesPerMeasurement)
{
    WallProject p(2, {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})"),
                      json(R"({"name": "Paint", "calculation_method": "area", "unit": "m2",
                               "evs_code": "2130"})"),
                      json(R"({"name": "Empty", "calculation_method": "area", "unit": "m2",
                               "parameters": {"step": 0, "height": 0.00001, "percent": 0}})")});
    Collect collect;
    collect.scope = project_scope(p.state);
    const BudgetLeafCollection got = collect(p.state);
    // Sorted by name so that the two walls' leaves can be checked per sub-component, while the
    // order is checked on the full list.
    std::vector<BudgetLeaf> plaster;
    std::vector<BudgetLeaf> paint;
    for (const BudgetLeaf& leaf : got.leaves) {
        EXPECT_NE(leaf.name, QStringLiteral("Partition")) << "an item with sub-components has no plain leaf";
        if (leaf.name == QLatin1String("Plaster"))
            plaster.push_back(leaf);
        if (leaf.name == QLatin1String("Paint"))
            paint.push_back(leaf);
    }
    ASSERT_EQ(plaster.size(), 2u);
    ASSERT_EQ(paint.size(), 2u);
    // Measurement order, then sub-component order.
    EXPECT_EQ(got.leaves[0].name, QStringLiteral("Plaster"));
    EXPECT_EQ(got.leaves[1].name, QStringLiteral("Paint"));
    // One wall gives 10 x 2.4 = 24 m². At the book's 3 and 2 that makes 72 for material and 48 for
    // labour.
    EXPECT_NEAR(plaster[0].display_value, 24.0, kTol);
    EXPECT_NEAR(plaster[0].material_cost, 72.0, kTol);
    EXPECT_NEAR(plaster[0].labor_cost, 48.0, kTol);
    EXPECT_EQ(plaster[0].material_unit, std::optional<double>(3.0));
    // Plaster has no code and takes the item's 21; Paint keeps the 2130 written on its own row.
    EXPECT_EQ(plaster[0].evs_code, QStringLiteral("21"));
    EXPECT_EQ(paint[0].evs_code, QStringLiteral("2130"));
    EXPECT_EQ(paint[0].source_idx, std::optional<int>(p.wall_item));
}

// A percent row takes its share of a row computed before it on the same measurement; placed above
// its source it finds none and gives nothing.
TEST(BudgetLeaves, PercentRowsFollowTheirSource)
{
    // Source rows count from zero, so row 1 is Plaster for both percent rows. Early stands at 0,
    // before Plaster has been computed, and yields no leaf. Paint stands after it and gets 50 % of
    // 24 m², which is 12. The two spellings of the method also show that its case does not matter.
    WallProject p(1, {json(R"({"name": "Early", "calculation_method": "sublayer percent", "unit": "m2",
                               "parameters": {"source_sublayer_row": 1, "percent": 50}})"),
                      json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})"),
                      json(R"({"name": "Paint", "calculation_method": "Sublayer Percent", "unit": "m2",
                               "parameters": {"source_sublayer_row": 1, "percent": 50}})")});
    Collect collect;
    collect.scope = project_scope(p.state);
    const BudgetLeafCollection got = collect(p.state);
    // Only Plaster and Paint are left. Early must be absent, not present with a quantity of zero.
    ASSERT_EQ(got.leaves.size(), 2u);
    EXPECT_EQ(got.leaves[0].name, QStringLiteral("Plaster"));
    EXPECT_EQ(got.leaves[1].name, QStringLiteral("Paint"));
    EXPECT_NEAR(got.leaves[1].display_value, 12.0, kTol);
    EXPECT_TRUE(got.leaves[1].comment.contains(QStringLiteral("Sublayer percent")))
        << got.leaves[1].comment.toStdString();
}

// Shows which parts of an item's override reach its sub-component rows: the code and the material
// price do, the quantity and the stored total do not.
TEST(BudgetLeaves, SublayerPricesFollowTheItemOverride)
{
    WallProject p(1, {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})")});
    // The price is text here and still has to be read as 8. Column 5 is absent, so there is no
    // typed labour price to apply.
    p.state._budget_overrides.edit()[p.wall_item] =
        json(R"({"0": "77", "2": 500, "4": "8", "6": 1, "comment": "x"})");
    Collect collect;
    collect.scope = project_scope(p.state);
    const BudgetLeafCollection got = collect(p.state);
    ASSERT_EQ(got.leaves.size(), 1u);
    EXPECT_EQ(got.leaves[0].class_code, QStringLiteral("77"));
    EXPECT_NEAR(got.leaves[0].display_value, 24.0, kTol)
        << "the override's quantity is the item's, not the row's";
    // The typed 8 replaces the book's 3, giving 24 x 8 = 192. Labour stays at the book's 2, giving
    // 48.
    EXPECT_NEAR(got.leaves[0].material_cost, 24.0 * 8.0, kTol);
    EXPECT_NEAR(got.leaves[0].labor_cost, 24.0 * 2.0, kTol) << "the price book's labour price stays";
}

// A price typed on one sub-component row is recorded with that row's name and unit: its siblings
// keep the book's price, or none where the book has none.
TEST(BudgetLeaves, APriceTypedOnOneSublayerRowStaysOffItsSiblings)
{
    WallProject p(1, {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})"),
                      json(R"({"name": "Paint", "calculation_method": "area", "unit": "m2"})"),
                      json(R"({"name": "Sealant", "calculation_method": "area", "unit": "m2"})")});
    // The price is tied to one row by the name and unit in _key_norm, where the name is in lower
    // case while the row is called "Sealant". The same prices stand under both their names and
    // their column numbers.
    p.state._budget_overrides.edit()[p.wall_item] = json(
        R"({"material_unit": 9, "labor_unit": 0, "4": 9, "5": 0, "manual_price": true,
            "_key_norm": ["2100000001", "sealant", "m2"]})");
    Collect collect;
    collect.scope = project_scope(p.state);
    const BudgetLeafCollection got = collect(p.state);
    // Keyed by name, which works because there is one wall and so one leaf for each name. The size
    // check below would notice a leaf that went missing.
    std::map<QString, std::pair<std::optional<double>, std::optional<double>>> units;
    for (const BudgetLeaf& leaf : got.leaves)
        units[leaf.name] = {leaf.material_unit, leaf.labor_unit};
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units["Sealant"].first, std::optional<double>(9.0)) << "the row it was typed on";
    // A typed price of 0 is a price, so the leaf has to hold 0.0 and not an empty value.
    EXPECT_EQ(units["Sealant"].second, std::optional<double>(0.0));
    EXPECT_EQ(units["Plaster"].first, std::optional<double>(3.0));
    EXPECT_EQ(units["Plaster"].second, std::optional<double>(2.0));
    EXPECT_EQ(units["Paint"].first, std::optional<double>(1.5));
}

TEST(BudgetLeaves, BundlesGatherRowsOfAllMeasurements)
{
    // Rows join a bundle by name with outer spaces ignored, so " Finish " and "Finish" are one.
    // Primer is listed as a part but has no row, so it adds to the bundle's name and nothing to
    // its cost.
    WallProject p(2, {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2",
                               "bundle_name": "Finish", "bundle_parts": ["Primer"]})"),
                      json(R"({"name": "Paint", "calculation_method": "area", "unit": "m2",
                               "bundle_name": " Finish "})"),
                      json(R"({"name": "Board", "calculation_method": "area", "unit": "m2"})")});
    Collect collect;
    collect.scope = project_scope(p.state);
    const BudgetLeafCollection got = collect(p.state);
    // Two Board leaves, one for each wall, and a single bundle for the whole item.
    ASSERT_EQ(got.leaves.size(), 3u);
    // Plain rows of both walls first, the bundle last.
    EXPECT_EQ(got.leaves[0].name, QStringLiteral("Board"));
    EXPECT_EQ(got.leaves[1].name, QStringLiteral("Board"));
    const BudgetLeaf& bundle = got.leaves[2];
    // The parts stand in alphabetical order, not in the order of the rows.
    EXPECT_EQ(bundle.name, QStringLiteral("Finish (Paint, Plaster, Primer)"));
    // Plaster and Paint cover the same wall, so the quantity is 2 x 24 = 48 m² and not 96. The
    // costs do add up: 48 x 4.5 = 216 for material and 48 x 6 = 288 for labour.
    EXPECT_NEAR(bundle.display_value, 48.0, kTol) << "the wall area of each measurement once";
    EXPECT_NEAR(bundle.material_cost, 48.0 * (3.0 + 1.5), kTol);
    EXPECT_NEAR(bundle.labor_cost, 48.0 * (2.0 + 4.0), kTol);
    // The bundle mixes rows of different prices, so it states its costs without a unit price.
    EXPECT_FALSE(bundle.material_unit.has_value());
    EXPECT_EQ(bundle.unit, QStringLiteral("m2"));
    EXPECT_EQ(bundle.source_idx, std::optional<int>(p.wall_item));
    EXPECT_TRUE(bundle.comment.contains(QStringLiteral("Plaster"))) << bundle.comment.toStdString();
}

// A take-off of thousands of measurements is worked out in parts side by side: its leaves still
// come in measurement order, and a bundle gathers every measurement once.
TEST(BudgetLeaves, ALargeTakeOffKeepsMeasurementOrderAndWholeBundles)
{
    // With so many walls a mistake in joining the parts would show as a misplaced leaf or as a
    // second bundle.
    constexpr int kWalls = 3000;
    WallProject p(0, {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})"),
                      json(R"({"name": "Paint", "calculation_method": "area", "unit": "m2",
                               "bundle_name": "Finish"})"),
                      json(R"({"name": "Primer", "calculation_method": "area", "unit": "m2",
                               "bundle_name": "Finish"})")});
    double total = 0.0;
    for (int i = 0; i < kWalls; ++i) {
        // 1 to 13 m long (100 scene units a metre), 2.4 m high.
        const double metres = 1.0 + i % 13;
        // Lengths repeat every 13 walls and neighbours always differ, so swapping two adjacent
        // leaves would change the quantity found at an index.
        p.add(p.wall_item, QStringLiteral("Wall"), {{0, 300.0 * i}, {100.0 * metres, 300.0 * i}});
        total += metres * 2.4;
    }
    Collect collect;
    collect.scope = project_scope(p.state);
    const BudgetLeafCollection got = collect(p.state);
    // One Plaster leaf for each wall, and a single bundle for all 3000.
    ASSERT_EQ(got.leaves.size(), static_cast<std::size_t>(kWalls) + 1);
    for (int i = 0; i < kWalls; ++i) {
        const BudgetLeaf& leaf = got.leaves[static_cast<std::size_t>(i)];
        // Asserts rather than expects, so a shifted order stops at the first wrong leaf instead of
        // reporting thousands.
        ASSERT_EQ(leaf.name, QStringLiteral("Plaster")) << i;
        ASSERT_NEAR(leaf.display_value, (1.0 + i % 13) * 2.4, kTol) << "measurement " << i;
    }
    const BudgetLeaf& bundle = got.leaves.back();
    EXPECT_EQ(bundle.name, QStringLiteral("Finish (Paint, Primer)"));
    // The lengths add up to 20985 m, so the total is 50364 m² and the allowed difference about
    // 0.05.
    EXPECT_NEAR(bundle.display_value, total, kTol * total) << "each measurement's area once";
    // Primer is not in the price list and costs nothing, so the bundle's costs are Paint's alone,
    // 1.5 and 4 per m².
    EXPECT_NEAR(bundle.material_cost, total * 1.5, kTol * total);
    EXPECT_NEAR(bundle.labor_cost, total * 4.0, kTol * total);
}

// The rows of a plain Count item are worked out once over every marker; a bundle of them counts
// every marker too, not only the one the computation ran on.
TEST(BudgetLeaves, BundleOnPlainCountTakesTheWholeCount)
{
    struct Case
    {
        const char* name;
        int markers;
        double expected;
    };
    // Board costs 10 in material, so three markers must give a quantity of 3 and a cost of 30. The
    // case of one marker would pass even if the bundle saw just one of them; the other two would
    // not.
    const Case cases[] = {{"three markers", 3, 3.0}, {"one marker", 1, 1.0}, {"five markers", 5, 5.0}};
    for (const Case& c : cases) {
        BudgetProject p;
        const int idx = p.item(QStringLiteral("Count"), QStringLiteral("Socket"));
        p.item_at(idx).unit = QStringLiteral("pcs");
        p.item_at(idx).subcomponents = {
            json(R"({"name": "Board", "calculation_method": "count", "unit": "pcs", "bundle_name": "Set"})")};
        for (int i = 0; i < c.markers; ++i)
            p.add(idx, QStringLiteral("Count"), {{10.0 * i, 10}}, 1.0);
        Collect collect;
        collect.scope = project_scope(p.state);
        const BudgetLeafCollection got = collect(p.state);
        ASSERT_EQ(got.leaves.size(), 1u) << c.name;
        EXPECT_EQ(got.leaves[0].name, QStringLiteral("Set (Board)")) << c.name;
        EXPECT_NEAR(got.leaves[0].display_value, c.expected, kTol) << c.name;
        EXPECT_NEAR(got.leaves[0].material_cost, c.expected * 10.0, kTol) << c.name;
    }
}

// Opening sub-components by role, for a window or door linked to a wall.
TEST(BudgetLeaves, OpeningRowsAllowedByRole)
{
    struct Case
    {
        const char* name;
        const char* row;
        const char* kind;
        bool include_sill;
        bool wall_paled;
        const char* wall_kind;
        bool linked;
        bool expected;
    };
    // A reveal needs a link to a wall that has wall_include_paled set, and the jamb method counts
    // as a reveal even without a role. A sill needs a window with the sill switched on, and
    // flashing needs a window. A lintel is expected in a masonry wall and not in a light one. "
    // Window " and "Masonry" show that case and, for the opening kind, outer spaces are ignored.
    const Case cases[] = {
        {"reveal on paled wall",
         R"({"name": "Board", "role": "reveal_finish", "calculation_method": "count"})", "window", false,
         true, "auto", true, true},
        {"reveal on plain wall",
         R"({"name": "Board", "role": "reveal_finish", "calculation_method": "count"})", "window", false,
         false, "auto", true, false},
        {"jamb method is a reveal", R"({"name": "Board", "calculation_method": "opening jamb"})", "window",
         false, false, "auto", true, false},
        {"reveal unlinked",
         R"({"name": "Board", "role": "reveal_construction", "calculation_method": "count"})", "window",
         false, true, "auto", false, false},
        {"sill on window with sill", R"({"name": "Board", "role": "sill", "calculation_method": "count"})",
         "window", true, false, "auto", true, true},
        {"sill switched off", R"({"name": "Board", "role": "sill", "calculation_method": "count"})", "window",
         false, false, "auto", true, false},
        {"sill on a door", R"({"name": "Board", "role": "sill", "calculation_method": "count"})", "door",
         true, false, "auto", true, false},
        {"flashing on window", R"({"name": "Board", "role": "flashing", "calculation_method": "count"})",
         " Window ", false, false, "auto", true, true},
        {"flashing on door", R"({"name": "Board", "role": "flashing", "calculation_method": "count"})",
         "door", false, false, "auto", true, false},
        {"lintel in masonry", R"({"name": "Board", "role": "lintel", "calculation_method": "count"})", "door",
         false, false, "Masonry", true, true},
        {"lintel in light wall", R"({"name": "Board", "role": "lintel", "calculation_method": "count"})",
         "door", false, false, "light", true, false},
        {"leaf always", R"({"name": "Board", "role": "leaf", "calculation_method": "count"})", "door", false,
         false, "auto", true, true},
    };
    for (const Case& c : cases) {
        BudgetProject p;
        const int wall_item = p.item(QStringLiteral("Wall"), QStringLiteral("Wall"));
        p.item_at(wall_item).height = 2.4;
        p.item_at(wall_item).wall_include_paled = c.wall_paled;
        p.item_at(wall_item).wall_kind = QString::fromUtf8(c.wall_kind);
        // The openings refer to the wall by this id, so the wall has to be added before them.
        const int wall = p.add(wall_item, QStringLiteral("Wall"), {{0, 0}, {1000, 0}}).id;
        const int idx = p.item(QStringLiteral("Count"), QStringLiteral("Opening"));
        p.item_at(idx).unit = QStringLiteral("pcs");
        p.item_at(idx).subcomponents = {json(c.row)};
        // Two openings, to tell a row worked out for each opening from one worked out once over
        // all markers.
        for (int i = 0; i < 2; ++i) {
            Measurement& m = p.add(idx, QStringLiteral("Count"), {{200.0 + 300.0 * i, 0}}, 1.0);
            m.opening_kind = QString::fromUtf8(c.kind);
            m.opening_include_sill = c.include_sill;
            m.opening_width = 1.0;
            m.opening_height = 1.2;
            // Otherwise the link keeps its default, which is the unlinked case.
            if (c.linked)
                m.opening_link_mid = wall;
        }
        Collect collect;
        collect.scope = project_scope(p.state);
        int boards = 0;
        for (const BudgetLeaf& leaf : collect(p.state).leaves) {
            if (leaf.name == QLatin1String("Board")) {
                ++boards;
                // Two leaves of 1 are expected, not one leaf of 2, unlike the rows of a plain
                // Count item.
                EXPECT_NEAR(leaf.display_value, 1.0, kTol) << c.name << ": each opening counts once";
            }
        }
        // A role that is not allowed must give no leaf at all; a Board leaf with quantity zero
        // would be counted here too.
        EXPECT_EQ(boards, c.expected ? 2 : 0) << c.name;
    }
}

// A phase holding part of an area: the sub-component leaf carries the share, the plain leaf the
// phase's total, and a measurement outside the phase gives nothing.
TEST(BudgetLeaves, PhaseShareOfSublayers)
{
    struct Case
    {
        const char* name;
        double share;
        double expected;
    };
    // The expected value is 40 m² times the share. A share of 1.5 gives 60, so the collection
    // applies shares as they come and leaves any limit to its caller.
    const Case cases[] = {{"whole", 1.0, 40.0},
                          {"half", 0.5, 20.0},
                          {"share above 1 not capped", 1.5, 60.0},
                          {"outside", 0.0, 0.0}};
    for (const Case& c : cases) {
        BudgetProject p;
        const int idx = p.item(QStringLiteral("Area"), QStringLiteral("Floor"));
        p.item_at(idx).subcomponents = {json(R"({"name": "Board", "calculation_method": "area", "unit": "m2",
                                                "footprint_mode": "none"})")};
        const int id = p.add(idx, QStringLiteral("Area"), rect(0, 0, 1000, 400), 40.0).id;
        const std::set<int> filter{id};
        const MeasurementRatios shares{{id, c.share}};
        Collect collect;
        // Scaled by the same share, so the item's total and the measurement shares describe the
        // same phase.
        collect.scope.totals_by_item = {{idx, 40.0 * c.share}};
        collect.scope.measurement_filter = &filter;
        collect.scope.measurement_ratios = &shares;
        double quantity = 0.0;
        // Summed over all leaves, so a plain leaf appearing next to the sub-component leaf would
        // double the result and fail.
        for (const BudgetLeaf& leaf : collect(p.state).leaves)
            quantity += leaf.display_value;
        EXPECT_NEAR(quantity, c.expected, kTol) << c.name;
    }
}

// Earthwork services that answer the level-model questions, for the fallbacks not taken.
class AnsweringEarthworks final : public EarthworkServices
{
public:
    explicit AnsweringEarthworks(const PdfState& pdfs)
        : stored_(pdfs)
    {
    }
    QString _earthwork_kind_label(const QString& kind) const override
    {
        return stored_._earthwork_kind_label(kind);
    }
    std::optional<double> _earthwork_area_m2(const EarthworkMeasurement& e) const override
    {
        return stored_._earthwork_area_m2(e);
    }
    std::optional<double> _earthwork_edge_length_m(const EarthworkMeasurement& e,
                                                   const std::vector<int>& segments) const override
    {
        return stored_._earthwork_edge_length_m(e, segments);
    }
    std::vector<int> _earthwork_effective_slope_segments(const EarthworkMeasurement& e) const override
    {
        return stored_._earthwork_effective_slope_segments(e);
    }
    // Zero is an answer, while an empty optional means the value is not available. The collection
    // reports missing values in the second case, so the two must not be mixed up.
    std::optional<double> _earthwork_area_with_offset_m2(const EarthworkMeasurement&, double,
                                                         bool) const override
    {
        return 0.0;
    }
    std::optional<double> _earthwork_excavation_gross_volume(const EarthworkMeasurement&, double,
                                                             double) const override
    {
        return 0.0;
    }
    std::optional<FormationVolumes> _earthwork_formation_volume(const EarthworkMeasurement&,
                                                                double) const override
    {
        // The middle figure is the one the formation fill row is expected to take, as its case
        // asks for 12.
        return FormationVolumes{30.0, 12.0, 100.0};
    }
    std::optional<std::map<QString, double>> _earthwork_net_deduction_breakdown(const EarthworkMeasurement&,
                                                                                const SubComponent&,
                                                                                const QString&) const override
    {
        // The same 4 m³ whatever is asked, even for an earthwork of 3 m³. That lets a test see the
        // deduction held to what is there.
        return std::map<QString, double>{{QStringLiteral("stripping"), 4.0}};
    }

private:
    // Held by value and built from the pdf state passed in, for the questions that need no level
    // model.
    StoredEarthworkServices stored_;
};

// The default outline is 10 x 10 m, so 100 m². The id is always 7, which the phase shares refer
// to; a test with several earthworks must give them ids of their own.
EarthworkMeasurement earthwork(const char* kind, double value, PointList points = rect(0, 0, 1000, 1000))
{
    EarthworkMeasurement e;
    e.id = 7;
    e.kind = QString::fromUtf8(kind);
    e.name = QStringLiteral("Dig");
    e.pdf_path = kPlan;
    e.points = std::move(points);
    e.value = value;
    e.depth = 1.0;
    e.unit = QStringLiteral("m3");
    return e;
}

TEST(BudgetLeaves, EarthworkLeavesByKindAndScope)
{
    // An empty phase_share puts the case in the project scope, while 0.0 puts it in a phase that
    // holds none of the earthwork. The field answering picks the fixed answers above over the
    // project's own services.
    struct Case
    {
        const char* name;
        EarthworkMeasurement earthwork;
        std::optional<double> phase_share;
        bool answering;
        std::size_t leaves;
        double quantity;
        const char* comment_start;
        bool values_missing;
        const char* comment_has = "";
    };
    // The road's own value is 0, so the quantity can come only from its row. Without a model that
    // is 100 m² x 0.2 m = 20 m³, and the result is flagged as a fallback.
    EarthworkMeasurement road = earthwork("road", 0.0);
    road.unit = QStringLiteral("m2");
    road.subcomponents = {json(R"({"name": "Fill", "calculation_method": "formation fill", "unit": "m3",
                                   "parameters": {"thickness": 0.2}, "footprint_mode": "none"})")};
    // Edges 0 and 1 of the square are 10 m each, so the kerb is 20 m long whatever the earthwork's
    // value is.
    EarthworkMeasurement kerb = earthwork("road", 100.0);
    kerb.subcomponents = {json(R"({"name": "Kerb", "edge_feature": true, "segments": [0, 1], "unit": "m"})")};
    // The square has four edges, so segment 9 does not exist and the row must give no leaf.
    EarthworkMeasurement no_edges = kerb;
    no_edges.subcomponents = {
        json(R"({"name": "Kerb", "edge_feature": true, "segments": [9], "unit": "m"})")};
    // The row uses the stored slope volume of 8 and not the value of 100, so half of it in a phase
    // is 4.
    EarthworkMeasurement backfill = earthwork("excavation", 100.0);
    backfill.slope_backfill_value = 8.0;
    backfill.subcomponents = {json(R"({"name": "Backfill", "calculation_method": "slope backfill",
                                       "footprint_mode": "none"})")};
    // With the fixed answer of 4 m³ the row keeps 100 - 4 = 96. Without an answer it keeps the
    // full 100, and the values are flagged as missing.
    EarthworkMeasurement deducting = earthwork("excavation", 100.0);
    deducting.subcomponents = {json(R"({"name": "Dig", "calculation_method": "volume",
                                        "footprint_mode": "deduct stripping"})")};
    // Just 3 m³ are there while 4 are to be deducted, so the deduction is cut to 3 and the
    // quantity ends at 0 rather than -1. The leaf is still expected, because its note explains the
    // zero.
    EarthworkMeasurement used_up = earthwork("excavation", 3.0);
    used_up.subcomponents = deducting.subcomponents;
    EarthworkMeasurement bundled = used_up;
    bundled.subcomponents = {json(R"({"name": "Dig", "calculation_method": "volume", "bundle_name": "Works",
                                      "footprint_mode": "deduct stripping"})")};
    // One point has no length and the depth is not a number, yet the stored value of 12 m has to
    // come through with a readable note.
    EarthworkMeasurement pipe = earthwork("pipe", 12.0, {{0, 0}});
    pipe.depth = kNaN;
    pipe.unit = QStringLiteral("m");
    const Case cases[] = {
        {"stored volume", earthwork("excavation", 100.0), std::nullopt, false, 1, 100.0, "Area: 100.00 m",
         false},
        {"level mark", earthwork(" Planned_Level ", 100.0), std::nullopt, false, 0, 0.0, "", false},
        {"nothing to budget", earthwork("fill", 0.0), std::nullopt, false, 0, 0.0, "", false},
        {"half in a phase", earthwork("excavation", 100.0), 0.5, false, 1, 50.0, "Area: 50.00 m", false},
        {"share 0 in a phase", earthwork("excavation", 100.0), 0.0, false, 0, 0.0, "", false},
        {"pipe of one point, NaN depth", pipe, std::nullopt, false, 1, 12.0, "Length: 0.00 m", false},
        {"formation fill from thickness when the model is missing", road, std::nullopt, false, 1, 20.0,
         "Earthwork: Dig; area 100.00", true},
        {"formation fill from the model", road, std::nullopt, true, 1, 12.0, "Earthwork: Dig; area 100.00",
         false},
        {"kerb of two edges", kerb, std::nullopt, false, 1, 20.0,
         "Earthwork: Dig; selected edge length 20.00 m", false},
        {"kerb of no edge", no_edges, std::nullopt, false, 0, 0.0, "", false},
        {"slope backfill, half", backfill, 0.5, false, 1, 4.0, "Earthwork: Dig; slope sides", false},
        {"deduction unavailable", deducting, std::nullopt, false, 1, 100.0, "Earthwork: Dig; area 100.00",
         true},
        {"deduction answered", deducting, std::nullopt, true, 1, 96.0, "Earthwork: Dig; area 100.00", false,
         "; deducted 4.00 m³ (deduct stripping) [stripping 4.00 m³]"},
        {"fully deducted leaf", used_up, std::nullopt, true, 1, 0.0, "Earthwork: Dig", false,
         "; deducted 3.00 m³ (deduct stripping) [stripping 3.00 m³]"},
        {"fully deducted bundle keeps its note", bundled, std::nullopt, true, 1, 0.0, "Earthwork: Dig", false,
         "deducted 3.00 m³ (deduct stripping)"},
    };
    for (const Case& c : cases) {
        BudgetProject p;
        p.state.earthworks = {c.earthwork};
        // Built from this case's project, so it has to be made after p and used within the same
        // turn of the loop.
        AnsweringEarthworks answering(p.state._pdf_state);
        Collect collect;
        collect.earthworks = c.answering ? &answering : nullptr;
        // Empty on purpose: setting it puts the scope in a phase without measurements, so an
        // earthwork can enter only through its share.
        const std::set<int> filter;
        // The key 7 is the id that earthwork() gives.
        const std::map<int, double> ratios{{7, c.phase_share.value_or(0.0)}};
        if (c.phase_share) {
            collect.scope.measurement_filter = &filter;
            collect.scope.earthwork_ratios = &ratios;
        }
        const BudgetLeafCollection got = collect(p.state);
        ASSERT_EQ(got.leaves.size(), c.leaves) << c.name;
        EXPECT_EQ(got.earthwork_values_missing, c.values_missing) << c.name;
        // The notice has to appear exactly when the flag is set, in both directions.
        EXPECT_EQ(earthwork_fallback_notice(got).has_value(), c.values_missing) << c.name;
        // Cases without leaves are done here, as front() below needs at least one.
        if (c.leaves == 0)
            continue;
        const BudgetLeaf& leaf = got.leaves.front();
        EXPECT_NEAR(leaf.display_value, c.quantity, kTol) << c.name;
        EXPECT_TRUE(leaf.comment.startsWith(QString::fromUtf8(c.comment_start)))
            << c.name << ": " << leaf.comment.toStdString();
        EXPECT_TRUE(leaf.comment.contains(QString::fromUtf8(c.comment_has)))
            << c.name << ": " << leaf.comment.toStdString();
        // An earthwork belongs to no project item, so its leaf has no source index.
        EXPECT_FALSE(leaf.source_idx.has_value()) << c.name;
        EXPECT_TRUE(all_finite(leaf)) << c.name << ": " << leaf.comment.toStdString();
    }
}

// Covers both ways to have no share: no share map at all, and a map that names earthwork 8 while
// the project holds 7. Neither may fall back to the full 100 m³.
TEST(BudgetLeaves, EarthworksOutsideAPhaseWithoutSharesGiveNothing)
{
    BudgetProject p;
    p.state.earthworks = {earthwork("excavation", 100.0)};
    Collect collect;
    const std::set<int> filter;
    collect.scope.measurement_filter = &filter;
    EXPECT_TRUE(collect(p.state).leaves.empty());
    const std::map<int, double> other{{8, 1.0}};
    collect.scope.earthwork_ratios = &other;
    EXPECT_TRUE(collect(p.state).leaves.empty());
}

TEST(BudgetLeaves, EarthworkDeductionParts)
{
    const std::map<QString, double> breakdown{{QStringLiteral("fill"), 3.0},
                                              {QStringLiteral("stripping"), 2.0},
                                              {QStringLiteral("excavation"), 4.0}};
    const QString m3 = QStringLiteral("m3");
    // A limit of 0 means no limit here. The parts come as stripping, excavation, fill, although
    // the map itself would iterate in alphabetical order.
    EXPECT_EQ(_earthwork_deduction_comment_parts(breakdown, m3, 0.0, QStringLiteral("metric")),
              (QStringList{QStringLiteral("stripping 2.00 m3"), QStringLiteral("excavation 4.00 m3"),
                           QStringLiteral("fill 3.00 m3")}));
    // The limit of 5 is used up in that same order: stripping takes 2, excavation gets the
    // remaining 3 of its 4, and fill drops out.
    EXPECT_EQ(_earthwork_deduction_comment_parts(breakdown, m3, 5.0, QStringLiteral("metric")),
              (QStringList{QStringLiteral("stripping 2.00 m3"), QStringLiteral("excavation 3.00 m3")}));
    // Only the area times thickness rows add up, however their method is spaced or capitalised:
    // 0.3 + 0.1 = 0.4. The 0.5 of the formation fill is left out.
    EXPECT_DOUBLE_EQ(_earthwork_build_up_thickness({json(R"({"calculation_method": "Area * Thickness",
                                                             "parameters": {"thickness": 0.3}})"),
                                                    json(R"({"calculation_method": "formation fill",
                                                             "parameters": {"thickness": 0.5}})"),
                                                    json(R"({"calculation_method": "area*thickness",
                                                             "parameters": {"thickness": 0.1}})")}),
                     0.4);
}

// Puts NaN, infinity, overflow and wrongly typed values into each kind of input at once. The
// leaves may lose quantities, but no number or note may show a non-finite value.
TEST(BudgetLeaves, NonFiniteInputGivesFiniteLeaves)
{
    BudgetProject p;
    const int area = p.item(QStringLiteral("Area"), QStringLiteral("Floor"));
    p.item_at(area).unit_price = kNaN;
    p.add(area, QStringLiteral("Area"), rect(0, 0, 1000, 400), kNaN);
    const int wall = p.item(QStringLiteral("Wall"), QStringLiteral("Wall"));
    p.item_at(wall).height = std::numeric_limits<double>::infinity();
    // A height of 1e308 over 10 m passes the largest double, about 1.8e308, so finite input can
    // overflow as well. The other rows lack a method or a name, and one is a bare number instead
    // of an object.
    p.item_at(wall).subcomponents = {json(R"({"name": "Plaster", "calculation_method": "area",
                                             "parameters": {"height": 1e308}})"),
                                     json(R"({"name": "Bad"})"), Json(3), json(R"({"bundle_name": "B"})")};
    p.add(wall, QStringLiteral("Wall"), {{0, 0}, {1000, 0}}, kNaN);
    // Text that a number parser may accept as NaN or infinity, and a list where a price belongs.
    p.state._budget_overrides.edit()[area] = json(R"({"2": "nan", "4": "inf", "material_unit": [1, 2]})");
    EarthworkMeasurement e = earthwork("excavation", kNaN, {{0, 0}});
    e.deducted = kNaN;
    e.depth = kNaN;
    e.subcomponents = {
        json(R"({"name": "Dig", "calculation_method": "volume", "parameters": {"offset": 0.5}})")};
    p.state.earthworks = {e};
    Collect collect;
    collect.scope = project_scope(p.state);
    // Adds an entry for the floor with a NaN total, and then one for index 99, which no item in
    // this project has.
    collect.scope.totals_by_item.push_back({area, kNaN});
    collect.scope.totals_by_item.push_back({99, 1.0});
    const BudgetLeafCollection got = collect(p.state);
    // Without this the loop below would pass on an empty result and check nothing.
    EXPECT_FALSE(got.leaves.empty());
    for (const BudgetLeaf& leaf : got.leaves)
        EXPECT_TRUE(all_finite(leaf)) << leaf.name.toStdString() << ": " << leaf.comment.toStdString();
}

TEST(BudgetLeaves, RowsWithoutCodeAreUnclassified)
{
    // Builds a row with every column present and just the code and description filled in.
    const auto row = [](const char* code, const char* description) {
        BudgetRow r(BUDGET_COLUMN_COUNT);
        r[BUDGET_CODE_COL] = QString::fromUtf8(code);
        r[BUDGET_DESCRIPTION_COL] = QString::fromUtf8(description);
        return r;
    };
    // The whole-project row is known by its description, with case and outer spaces ignored, and
    // keeps its empty code. "Project total" is not that description and is marked like any other
    // row, as is a code made of spaces.
    std::vector<BudgetRow> rows = {row("21", "Walls"), row(" ", "Loose"), row("", " Kogu PROJEKT "),
                                   row("", "Project total")};
    mark_unclassified_rows(rows);
    EXPECT_EQ(budget_cell_text(rows[0], 0), QStringLiteral("21"));
    EXPECT_EQ(budget_cell_text(rows[1], 0), QStringLiteral("UC"));
    EXPECT_EQ(budget_cell_text(rows[2], 0), QString());
    EXPECT_EQ(budget_cell_text(rows[3], 0), QStringLiteral("UC"));
}

// The leaves of every measurement reach the table as one row per sub-component and code: the two
// walls' plaster is one row with both quantities and costs, its source the wall item, under the
// item's class; a row of a code of its own stays apart.
TEST(BudgetLeaves, OneBuildGivesEachSubComponentOneRowUnderItsCode)
{
    // Paint carries its own code 2130, which still lies below the item's class 21. That is what
    // lets the group row at the end include both.
    WallProject p(2, {json(R"({"name": "Plaster", "calculation_method": "area", "unit": "m2"})"),
                      json(R"({"name": "Paint", "calculation_method": "area", "unit": "m2",
                               "evs_code": "2130"})")});
    Collect collect;
    collect.scope = project_scope(p.state);
    std::vector<std::optional<int>> item_map;
    std::vector<std::vector<int>> sources;
    // Both maps run parallel to the rows: entry r of each describes row r, which the two size
    // checks confirm before anything is indexed.
    const EvsSummaryBuild build = collect.rows(p.state, {&item_map, &sources});
    ASSERT_EQ(item_map.size(), build.rows.size());
    ASSERT_EQ(sources.size(), build.rows.size());
    EXPECT_FALSE(build.notice);
    // -1 stands for not found, since 0 is a valid row.
    int plaster = -1;
    int paint = -1;
    for (std::size_t r = 0; r < build.rows.size(); ++r) {
        const QString name = budget_cell_text(build.rows[r], BUDGET_DESCRIPTION_COL);
        EXPECT_FALSE(budget_cell_text(build.rows[r], BUDGET_CODE_COL).trimmed().isEmpty()) << r;
        if (name == QLatin1String("Plaster"))
            plaster = static_cast<int>(r);
        if (name == QLatin1String("Paint"))
            paint = static_cast<int>(r);
    }
    ASSERT_GE(plaster, 0);
    ASSERT_GE(paint, 0);
    const BudgetRow& row = build.rows[static_cast<std::size_t>(plaster)];
    // Two walls of 24 m² make 48. Material is 48 x 3 = 144 and labour 48 x 2 = 96, together 240.
    EXPECT_NEAR(_num(row[BUDGET_QUANTITY_COL]), 48.0, kTol);
    EXPECT_NEAR(_num(row[BUDGET_MATERIAL_TOTAL_COL]), 144.0, kTol);
    EXPECT_NEAR(_num(row[BUDGET_LABOR_TOTAL_COL]), 96.0, kTol);
    EXPECT_NEAR(_num(row[BUDGET_TOTAL_COL]), 240.0, kTol);
    // Only the start is compared, because the row may carry a longer code formed below the class.
    EXPECT_TRUE(budget_cell_text(row, BUDGET_CODE_COL).startsWith(QStringLiteral("21")));
    EXPECT_EQ(item_map[static_cast<std::size_t>(plaster)], std::optional<int>(p.wall_item));
    EXPECT_TRUE(budget_cell_text(build.rows[static_cast<std::size_t>(paint)], BUDGET_CODE_COL)
                    .startsWith(QStringLiteral("2130")));
    // The group row of the item's class carries what lies below it.
    bool group_found = false;
    for (const BudgetRow& r : build.rows) {
        if (budget_cell_text(r, BUDGET_CODE_COL) == QLatin1String("21")) {
            group_found = true;
            // Paint adds 2 x 24 m² at 1.5 + 4 = 5.5, which is 264, so the group row must show 504.
            EXPECT_NEAR(_num(r[BUDGET_TOTAL_COL]), 240.0 + 2 * 24.0 * 5.5, kTol);
        }
    }
    EXPECT_TRUE(group_found);
}

// The budget's earthwork leaves priced from the computed quantities: a pipe trench over a
// stripping gives up what the stripping took out already.
TEST(BudgetLeaves, EarthworkLeafFromComputedQuantities)
{
    BudgetProject p;
    // The stripping covers x from 0 to 8 m, and the pipe line runs from 0 to 20 m through it. The
    // ids are set by hand because the helper gives every earthwork the same one.
    EarthworkMeasurement strip = earthwork("stripping", 0.0, rect(0, 0, 800, 1000));
    strip.id = 1;
    strip.depth = 0.3;
    EarthworkMeasurement pipe = earthwork("pipe", 0.0, {{0, 500}, {2000, 500}});
    pipe.id = 2;
    pipe.subcomponents = {json(R"({"name": "Pipe trench excavation", "unit": "m3",
                                   "calculation_method": "length*width*height",
                                   "parameters": {"width": 1.2, "height": 1.2},
                                   "footprint_mode": "deduct stripping + excavation"})")};
    p.state.earthworks = {strip, pipe};
    const EarthworkCalculator calculator(
        p.state.earthworks, [&p](const QString& path) { return scale_for(p.state._pdf_state, path); });
    // Both values start at 0 and are filled in place here. This has to come before the services
    // are built and the leaves collected, which work from the results.
    for (EarthworkMeasurement& e : p.state.earthworks)
        calculator.recalculate_earthwork(e);
    // The value of a pipe is its length, 20 m.
    EXPECT_NEAR(p.state.earthworks[1].value, 20.0, kTol);
    const ComputedEarthworkServices computed(p.state.earthworks, p.state._pdf_state, p.state.unit_system);
    Collect collect;
    collect.earthworks = &computed;
    const BudgetLeafCollection got = collect(p.state);
    EXPECT_FALSE(got.earthwork_values_missing);
    // Points into got.leaves, so got must stay unchanged while it is in use.
    const BudgetLeaf* trench = nullptr;
    for (const BudgetLeaf& leaf : got.leaves) {
        if (leaf.name == QLatin1String("Pipe trench excavation"))
            trench = &leaf;
    }
    // Has to stop the test when the leaf is missing, as the next lines dereference the pointer.
    ASSERT_NE(trench, nullptr);
    // The full trench is 20 x 1.2 x 1.2 = 28.8 m³. The 11.52 taken off equals the 8 m of overlap
    // times the same 1.2 x 1.2 section, which leaves 17.28.
    EXPECT_NEAR(trench->display_value, 20.0 * 1.2 * 1.2 - 11.52, 1e-6);
    EXPECT_TRUE(trench->comment.contains(QStringLiteral("[stripping 11.52 m³]")))
        << trench->comment.toStdString();
}
} // namespace
} // namespace kelvoran::testing
