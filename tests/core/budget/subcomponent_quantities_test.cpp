/*
 * Checks the quantity one sub-component row gets from one measurement, and the notes and labels
 * that explain it. Many tests build a fixture project, put a BudgetView over it and go through
 * row_qty, which makes the measurement's context, cuts it to a phase share and hands it to
 * _compute_qty, the rules of the budget leaves. The ListRules tests set these beside
 * _compute_qty_for_comp and the sublayer_lists rules, which count more simply. The rest call the
 * count, percent, basis and note functions directly. Expected values are worked out by hand from
 * plan points lying 100 to the metre.
 */
#include "budget_fixtures.h"

#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/quantities/page_factors.h"

#include <gtest/gtest.h>

namespace kelvoran::testing {
namespace {

constexpr double kTol = 1e-6;

// The budget quantity of one stored row over one measurement's context, as the leaf builder asks.
double row_qty(const BudgetView& view, const Item& item, const Measurement& m, const Json& stored,
               const MeasurementRatios* shares = nullptr, double share = 1.0)
{
    // The raw row and its parsed record go on together in a SublayerRef, so both are kept as named
    // objects until the quantity is returned.
    const SubComponent record = _dict_to_subcomponent(stored);
    MeasurementContext ctx = view.engine._measurement_context_single(m);
    // The phase step comes before the base height, because the height is read from the context
    // this step returns. With the default share of 1.0 and no shares the measurement counts whole.
    ctx = view.subs._phase_wall_context(m, item, ctx, share, shares);
    return view.subs._compute_qty(SublayerRef(stored, record), ctx, view.subs._base_height_for_ctx(ctx, item),
                                  item);
}

// A row with its own height takes that part of the wall's area: row height / wall height, at most
// 1. With 1.2 m on a wall of 2.4 m it is 24 x 0.5 = 12; with 3.0 m the ratio is held at 1 and the
// row gets the full 24.
TEST(SubcomponentQuantities, HeightShareOfTheWall)
{
    struct Case
    {
        const char* name;
        double wall_height;
        double page_floor_height;
        const char* row;
        double expected;
    };
    // With "height_source" set to "floor" the page's floor height plus the offset replaces the
    // row's height: 3.0 - 0.2 = 2.8 of 4 m gives 28 m2. If the page has no floor height, the row's
    // own 2.0 m counts and the offset is left out: 40 x 2 / 4 = 20.
    const Case cases[] = {
        {"half height", 2.4, 0.0, R"({"calculation_method": "area", "parameters": {"height": 1.2}})", 12.0},
        {"taller than the wall", 2.4, 0.0, R"({"calculation_method": "area", "parameters": {"height": 3.0}})",
         24.0},
        {"floor height less offset", 4.0, 3.0,
         R"({"calculation_method": "area", "parameters": {"height": 2.0, "height_source": "floor",
             "floor_height_offset": -0.2}})",
         40.0 * 2.8 / 4.0},
        {"no floor height: own height", 4.0, 0.0,
         R"({"calculation_method": "area", "parameters": {"height": 2.0, "height_source": "floor",
             "floor_height_offset": -0.2}})",
         20.0},
        {"no height", 2.4, 0.0, R"({"calculation_method": "area"})", 24.0},
    };
    for (const Case& c : cases) {
        BudgetProject p;
        const int wall_item = p.item(QStringLiteral("Wall"));
        p.item_at(wall_item).height = c.wall_height;
        const int wall = p.add(wall_item, QStringLiteral("Wall"), {{0, 0}, {1000, 0}}).id;
        // A case with 0.0 leaves the page without an entry, which is the state the fallback to the
        // row's own height is meant for.
        if (c.page_floor_height > 0.0)
            p.state.page_floor_heights[page_factor_key(kPlan, 0)] = c.page_floor_height;
        BudgetView view(p.state);
        EXPECT_NEAR(row_qty(view, p.item_at(wall_item), p.by_id(wall), sublayer_row(c.row)), c.expected, kTol)
            << c.name;
    }
}

// The offset moves every side of an area outline outwards, so 4 x 3 m becomes 5 x 4 m = 20 m2. It
// must change neither a length, which stays the outline's 2 x (4 + 3) = 14 m, nor the area of a
// wall.
TEST(SubcomponentQuantities, OffsetEnlargesOnlyAreaOutlines)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* row;
        double expected;
    };
    const Case cases[] = {
        {"area grown by 0.5 m", "Area",
         R"({"calculation_method": "area", "footprint_mode": "none", "parameters": {"offset": 0.5}})", 20.0},
        {"area without offset", "Area", R"({"calculation_method": "area", "footprint_mode": "none"})", 12.0},
        {"length method", "Area",
         R"({"calculation_method": "length", "footprint_mode": "none", "parameters": {"offset": 0.5}})",
         14.0},
        {"wall", "Wall", R"({"calculation_method": "area", "parameters": {"offset": 0.5}})", 10.0},
    };
    for (const Case& c : cases) {
        BudgetProject p;
        const int idx = p.item(QString::fromLatin1(c.type));
        // One metre of height makes the wall's area equal to its length, 10 x 1 = 10.
        p.item_at(idx).height = 1.0;
        const PointList points = QString::fromLatin1(c.type) == QLatin1String("Wall")
                                     ? PointList{{0, 0}, {1000, 0}}
                                     : rect(0, 0, 400, 300);
        const int id = p.add(idx, QString::fromLatin1(c.type), points).id;
        BudgetView view(p.state);
        EXPECT_NEAR(row_qty(view, p.item_at(idx), p.by_id(id), sublayer_row(c.row)), c.expected, kTol)
            << c.name;
    }
}

// The choice between gross 12 and net 11 depends on the footprint mode first and on the net flag
// second: "all" gives 11 even with the flag set to false, and the flag decides once the mode is
// "none". Both "use_net_area" and "use_net" are read as that flag.
TEST(SubcomponentQuantities, AreaBasisOfAreaItems)
{
    struct Case
    {
        const char* row;
        double expected;
    };
    // 4 x 3 m with a 1 m² cut-out: the footprint modes always work on the net area.
    const Case cases[] = {
        {R"({"calculation_method": "area", "footprint_mode": "all", "use_net_area": false})", 11.0},
        {R"({"calculation_method": "area", "footprint_mode": "masonry"})", 11.0},
        {R"({"calculation_method": "area", "footprint_mode": "none"})", 12.0},
        {R"({"calculation_method": "area", "footprint_mode": "none", "use_net_area": true})", 11.0},
        {R"({"calculation_method": "area", "footprint_mode": "none", "use_net": true})", 11.0},
    };
    BudgetProject p;
    const int idx = p.item(QStringLiteral("Area"));
    Measurement& m = p.add(idx, QStringLiteral("Area"), rect(0, 0, 400, 300));
    // The project has no walls, so the footprint modes have nothing of their own to deduct and the
    // difference of 1 m2 comes from this cut-out alone.
    m.holes = std::vector<PointList>{rect(100, 100, 100, 100)};
    const int id = m.id;
    BudgetView view(p.state);
    for (const Case& c : cases)
        EXPECT_NEAR(row_qty(view, p.item_at(idx), p.by_id(id), sublayer_row(c.row)), c.expected, kTol)
            << c.row;
}

// A row's mode "item" hands the choice to the item, and another mode in the row overrides the
// item's. An empty item mode acts like "net_both", and the case of the row's mode does not matter.
TEST(SubcomponentQuantities, FacadeRowsByTheirAreaMode)
{
    struct Case
    {
        const char* item_mode;
        const char* row_mode;
        double expected;
    };
    // 10 x 5 m, a 1 m² cut-out, a linked 1.5 m² window.
    const Case cases[] = {
        {"net_both", "item", 47.5},
        {"net_both", "gross", 50.0},
        {"net_both", "net_openings", 48.5},
        {"net_both", "net_cutouts", 49.0},
        {"gross", "item", 50.0},
        {"", "item", 47.5},
        {"net_openings", "NET_CUTOUTS", 49.0},
    };
    BudgetProject p;
    const int idx = p.item(QStringLiteral("Facade"));
    Measurement& facade = p.add(idx, QStringLiteral("Facade"), rect(0, 0, 1000, 500));
    facade.holes = std::vector<PointList>{rect(100, 100, 100, 100)};
    const int id = facade.id;
    // The last argument links the window to the facade, which is what makes it a deduction there.
    p.opening({500, 250}, 1.5, 1.0, id);
    for (const Case& c : cases) {
        // The item's mode changes with each case, so it is set before that case's view is built.
        p.item_at(idx).facade_area_mode = QString::fromLatin1(c.item_mode);
        Json row = sublayer_row(R"({"calculation_method": "area"})");
        row["facade_area_mode"] = c.row_mode;
        BudgetView view(p.state);
        EXPECT_NEAR(row_qty(view, p.item_at(idx), p.by_id(id), row), c.expected, kTol)
            << c.item_mode << " / " << c.row_mode;
    }
}

// When the deductions leave nothing, the gross area is used in place of a net of 0, for the
// cut-out part as well as for the selected quantity.
TEST(SubcomponentQuantities, FacadeWithoutNetAreaCountsItsGross)
{
    BudgetProject p;
    const int idx = p.item(QStringLiteral("Facade"));
    p.item_at(idx).facade_area_mode = QStringLiteral("net_cutouts");
    Measurement& facade = p.add(idx, QStringLiteral("Facade"), rect(0, 0, 1000, 500));
    // The cut-out has the same outline as the facade, so the net area is exactly 0.
    facade.holes = std::vector<PointList>{rect(0, 0, 1000, 500)};
    const int id = facade.id;
    BudgetView view(p.state);
    // The two factors 1.0 and 2.0 turn the 50 m2 into the 100 expected below.
    const FacadeQtyParts parts = view.subs._facade_qty_parts(p.by_id(id), p.item_at(idx), 1.0, 2.0);
    EXPECT_NEAR(parts.gross, 100.0, kTol);
    EXPECT_NEAR(parts.net_cutouts, 100.0, kTol);
    EXPECT_NEAR(parts.selected, 100.0, kTol);
}

// A fixed item quantity is shared out by phase like a measured one: half of the marker's points
// lie in the phase, so 10 x 0.5 = 5. Without a filter the full 10 is returned.
TEST(SubcomponentQuantities, CountedQuantityOfACountItem)
{
    BudgetProject p;
    const int idx = p.item(QStringLiteral("Count"), QStringLiteral("Lamps"));
    p.item_at(idx).use_fixed_quantity = true;
    p.item_at(idx).fixed_quantity = 10.0;
    // One marker of two points, one of them inside the phase.
    const int marker = p.add(idx, QStringLiteral("Count"), {{100, 100}, {900, 100}}, 1.0).id;
    // Covers x up to 500, so the point at 100 is inside and the one at 900 outside.
    const int phase = p.phase(rect(0, 0, 500, 500));
    const MeasurementRatios shares = p.shares(phase);
    const std::set<int> filter{marker};
    BudgetView view(p.state);
    EXPECT_NEAR(_item_measurement_count_qty(view.engine, idx), 10.0, kTol);
    EXPECT_NEAR(_item_measurement_count_qty(view.engine, idx, &filter, &shares), 5.0, kTol);
    MeasurementContext ctx;
    // Writes into the given context, and must fill both the count and the item quantity with the
    // same phase value, since a row may be calculated from either.
    view.subs._apply_count_item_qty_context(ctx, idx, QStringLiteral("Count"), &filter, &shares);
    EXPECT_NEAR(ctx.count, 5.0, kTol);
    EXPECT_NEAR(ctx.item_qty.value_or(0.0), 5.0, kTol);

    // Without a fixed quantity every marker counts once, whatever its stored value.
    p.item_at(idx).use_fixed_quantity = false;
    // The stored value 7 would give 8 together with the first marker, and counting points would
    // give 3; the expected 2 shows that markers are counted.
    p.add(idx, QStringLiteral("Count"), {{50, 50}}, 7.0);
    BudgetView plain(p.state);
    EXPECT_NEAR(_item_measurement_count_qty(plain.engine, idx), 2.0, kTol);
}

// A percent row takes its quantity from another row of the same item, found by row number among
// those already computed. A percent of 0 or none at all means the whole quantity, and every source
// that cannot be found gives no quantity instead of 0.
TEST(SubcomponentQuantities, PercentRows)
{
    // Row 1 is left out on purpose of the lookup by number: row 2 is the second entry here, so
    // using the number as a position in this list would pick the wrong quantity.
    const std::vector<ComputedSublayerRow> computed{{0, "Plaster", 10.0}, {2, "Paint", 4.0}};
    struct Case
    {
        const char* params;
        std::optional<double> expected;
    };
    // The percent may be text: "25" of row 2 is 4 x 0.25 = 1. A source that is text without a
    // number counts as missing.
    const Case cases[] = {
        {R"({"source_sublayer_row": 0, "percent": 0})", 10.0},
        {R"({"source_sublayer_row": 0})", 10.0},
        {R"({"source_sublayer_row": 0, "percent": 50})", 5.0},
        {R"({"source_sublayer_row": 2, "percent": "25"})", 1.0},
        {R"({"source_sublayer_row": 1, "percent": 50})", std::nullopt},
        {R"({"source_sublayer_row": 3, "percent": 50})", std::nullopt},
        {R"({"percent": 50})", std::nullopt},
        {R"({"source_sublayer_row": "first", "percent": 50})", std::nullopt},
    };
    for (const Case& c : cases) {
        Json row = sublayer_row(R"({"calculation_method": "sublayer percent"})");
        row["parameters"] = Json::parse(c.params);
        const std::optional<double> qty =
            SubcomponentQuantities::_sublayer_percent_qty(_dict_to_subcomponent(row), computed);
        // Checked first and with ASSERT, because the comparison below reads c.expected and may do
        // so only when it holds a value.
        ASSERT_EQ(qty.has_value(), c.expected.has_value()) << c.params;
        if (qty) {
            EXPECT_NEAR(*qty, *c.expected, kTol) << c.params;
        }
    }
    const SubComponent any =
        _dict_to_subcomponent(sublayer_row(R"({"parameters": {"source_sublayer_row": 0}})"));
    // With nothing computed yet there is no source row, even though the row names number 0.
    EXPECT_FALSE(SubcomponentQuantities::_sublayer_percent_qty(any, {}));

    Item item;
    // For the comment the source number is a position in the item's own rows. The name is trimmed,
    // and an empty name or a number past the end, such as 5 of 2 rows, becomes "selected
    // sublayer".
    item.subcomponents = {sublayer_row(R"({"name": " Plaster "})"), sublayer_row(R"({"name": ""})")};
    struct Comment
    {
        const char* params;
        QString text;
    };
    // Percents are written with up to six significant digits and no trailing zeros: 33.33333
    // becomes 33.3333 and 100 stays 100.
    const Comment comments[] = {
        {R"({"source_sublayer_row": 0, "percent": 12.5})", "Sublayer percent: 12.5% of Plaster"},
        {R"({"source_sublayer_row": 0, "percent": 100})", "Sublayer percent: 100% of Plaster"},
        {R"({"source_sublayer_row": 1, "percent": 33.33333})",
         "Sublayer percent: 33.3333% of selected sublayer"},
        {R"({"source_sublayer_row": 5, "percent": 50})", "Sublayer percent: 50% of selected sublayer"},
    };
    for (const Comment& c : comments) {
        Json row = sublayer_row(R"({"calculation_method": "sublayer percent"})");
        row["parameters"] = Json::parse(c.params);
        EXPECT_EQ(SubcomponentQuantities::_sublayer_percent_comment(_dict_to_subcomponent(row), item),
                  c.text);
    }
}

// The item quantity of a volume item has to include the depth: 4 x 3 x 0.5 = 6 m3, the same as the
// "volume" method gives. Without it the row would show the 12 m2 of the outline.
TEST(SubcomponentQuantities, ItemQuantityOfAVolumeItemIsItsVolume)
{
    BudgetProject p;
    const int idx = p.item(QStringLiteral("Volume"), QStringLiteral("Slab"));
    p.item_at(idx).depth = 0.5;
    p.item_at(idx).unit = QStringLiteral("m3");
    const int id = p.add(idx, QStringLiteral("Volume"), rect(0, 0, 400, 300)).id;
    BudgetView view(p.state);
    for (const char* method : {"item quantity", "volume"}) {
        Json row = sublayer_row(R"({"footprint_mode": "none"})");
        row["calculation_method"] = method;
        EXPECT_NEAR(row_qty(view, p.item_at(idx), p.by_id(id), row), 6.0, kTol) << method;
    }
}

// In a phase the wall's gross area is shared by length, but openings are deducted by where they
// stand. Sharing the net area of 22 would give 11 and miss that the larger opening is in the other
// half.
TEST(SubcomponentQuantities, PhaseContextOfAWallAndItsNoteQuantities)
{
    BudgetProject p;
    const int wall_item = p.item(QStringLiteral("Wall"));
    p.item_at(wall_item).height = 2.5;
    p.item_at(wall_item).wall_use_net = true;
    const int wall = p.add(wall_item, QStringLiteral("Wall"), {{0, 0}, {1000, 0}}).id;
    p.opening({200, 0}, 1.0, 1.0, wall);
    p.opening({800, 0}, 1.0, 2.0, wall);
    // Ends at x = 500, so the 1 x 1 m opening at 200 is inside and the 1 x 2 m one at 800 outside.
    const int west = p.phase(rect(-50, -100, 550, 200));
    const MeasurementRatios shares = p.shares(west);
    const Json row = sublayer_row(R"({"calculation_method": "area", "use_net_area": true})");
    const SubComponent record = _dict_to_subcomponent(row);
    BudgetView view(p.state);
    const Item& item = p.item_at(wall_item);
    // Half of 10 x 2.5 m is 12.5, less the 1 m2 opening of this half: 11.5.
    EXPECT_NEAR(row_qty(view, item, p.by_id(wall), row, &shares, 0.5), 11.5, kTol);
    EXPECT_NEAR(row_qty(view, item, p.by_id(wall), row), 22.0, kTol);

    // The note is built from the whole wall, without the phase step: 25 gross less 1 + 2 for the
    // openings is 22 net.
    const MeasurementContext ctx = view.engine._measurement_context_single(p.by_id(wall));
    const std::optional<NoteQuantities> note =
        view.subs._computed_note_quantities(SublayerRef(row, record), ctx, "m2", 1.0, true, item);
    ASSERT_TRUE(note);
    EXPECT_NEAR(note->gross, 25.0, kTol);
    EXPECT_NEAR(note->net, 22.0, kTol);
    EXPECT_EQ(note->basis, "Net openings");
    // The note quantities computed above supply gross, net and basis of the text, while the part
    // after the bar lists what was deducted, with the number of openings.
    EXPECT_EQ(view.notes._measurement_deduction_comment(item, p.by_id(wall), "m2", nullptr, true, 1.0,
                                                        nullptr, note),
              "Gross: 25.00 m2; Net: 22.00 m2; Budget: Net openings | Openings: 3.00 m2 (2 openings)");
}

// The flat sub-component lists count a row more simply than the budget leaves: each case gives the
// leaves' quantity and the lists' one over the same measurement.
TEST(SubcomponentQuantities, ListRulesDropTheLeavesRefinements)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* row;
        double floor_height;
        double leaves;
        double lists;
    };
    const Case cases[] = {
        // 4 x 3 m area grown by 0.5 m on every side in the leaves only.
        {"offset", "Area",
         R"({"calculation_method": "area", "footprint_mode": "none", "parameters": {"offset": 0.5}})", 0.0,
         20.0, 12.0},
        // A 10 m wall 4 m high; the page's floor height 3 m less 0.2 m in the leaves, the row's own 2 m
        // in the lists.
        {"floor height", "Wall",
         R"({"calculation_method": "area", "parameters": {"height": 2.0, "height_source": "floor",
             "floor_height_offset": -0.2}})",
         3.0, 40.0 * 2.8 / 4.0, 20.0},
        // 10 x 5 m facade, 1 m² cut-out, 1.5 m² window: the item's mode in the leaves, gross by the
        // row's net flag in the lists.
        {"facade gross row", "Facade", R"({"calculation_method": "area"})", 0.0, 47.5, 50.0},
    };
    for (const Case& c : cases) {
        BudgetProject p;
        const QString type = QString::fromLatin1(c.type);
        const int idx = p.item(type);
        // The wall's height is the divisor in the height share; the other two types take their
        // area from the outline.
        p.item_at(idx).height = type == QLatin1String("Wall") ? 4.0 : 1.0;
        PointList points = rect(0, 0, 400, 300);
        if (type == QLatin1String("Wall"))
            points = {{0, 0}, {1000, 0}};
        else if (type == QLatin1String("Facade"))
            points = rect(0, 0, 1000, 500);
        Measurement& m = p.add(idx, type, points);
        // The cut-out and the window make the facade's net differ from its gross, so the two rule
        // sets can be told apart.
        if (type == QLatin1String("Facade"))
            m.holes = std::vector<PointList>{rect(100, 100, 100, 100)};
        const int id = m.id;
        if (type == QLatin1String("Facade"))
            p.opening({500, 250}, 1.5, 1.0, id);
        if (c.floor_height > 0.0)
            p.state.page_floor_heights[page_factor_key(kPlan, 0)] = c.floor_height;
        BudgetView view(p.state);
        const Item& item = p.item_at(idx);
        const Json row = sublayer_row(c.row);
        const SubComponent record = _dict_to_subcomponent(row);
        // The context is used as it comes, without a phase step, so both calculations start from
        // the same figures.
        const MeasurementContext ctx = view.engine._measurement_context_single(p.by_id(id));
        // The leaves get the height worked out from the context, whereas the lists below are given
        // the item's plain height.
        const double base = view.subs._base_height_for_ctx(ctx, item);
        EXPECT_NEAR(view.subs._compute_qty(SublayerRef(row, record), ctx, base, item), c.leaves, kTol) << c.name;
        // For the floor height case this is 40 x 2 / 4 = 20, as the page's floor height and the
        // offset are not looked at; the leaves reach 28.
        EXPECT_NEAR(view.subs._compute_qty_for_comp(SublayerRef(row, record), ctx, item.height, item), c.lists,
                    kTol)
            << c.name;
    }
}

TEST(SubcomponentQuantities, ListRulesOnProjectionAndParentQuantity)
{
    BudgetProject p;
    const int idx = p.item(QStringLiteral("Wall"));
    const Item& item = p.item_at(idx);
    // A wall context without parent or item quantity: 12 m² gross, 9 m² net, a wall area of 10.
    MeasurementContext ctx;
    // The context is filled by hand, with a different number in each field, so the result tells
    // which field a rule has read.
    ctx.item_type = QStringLiteral("Wall");
    ctx.wall_area = 10.0;
    ctx.wall_area_gross = 12.0;
    ctx.wall_area_net = 9.0;
    ctx.projection_qty = 7.0;
    BudgetView view(p.state);
    // Runs one row through both rule sets over the same context and returns the leaves' quantity
    // first and the lists' second.
    const auto both = [&](const char* text) {
        const Json row = sublayer_row(text);
        const SubComponent record = _dict_to_subcomponent(row);
        return std::make_pair(view.subs._compute_qty(SublayerRef(row, record), ctx, 0.0, item),
                              view.subs._compute_qty_for_comp(SublayerRef(row, record), ctx, 0.0, item));
    };
    const auto projection = both(R"({"calculation_method": "projection"})");
    EXPECT_NEAR(projection.first, 7.0, kTol) << "the leaves hand the projection quantity on";
    EXPECT_NEAR(projection.second, 12.0, kTol) << "the lists do not: the calculator's plan area, the gross";
    const auto gross_parent = both(R"({"calculation_method": "itemqty"})");
    EXPECT_NEAR(gross_parent.first, 10.0, kTol) << "the leaves fall back on the context's wall area";
    EXPECT_NEAR(gross_parent.second, 12.0, kTol) << "the lists on the chosen gross area";
    const auto net_parent = both(R"({"calculation_method": "itemqty", "use_net_area": true})");
    EXPECT_NEAR(net_parent.second, 9.0, kTol) << "and on the net one for a net row";
}

// Cutting a wall to a phase differs as well: the leaves share the gross area and then deduct the
// openings inside the phase, while the lists multiply the finished net area by the share.
TEST(SubcomponentQuantities, ListRulesOnThePhaseWallContext)
{
    BudgetProject p;
    const int wall_item = p.item(QStringLiteral("Wall"));
    p.item_at(wall_item).height = 2.5;
    p.item_at(wall_item).wall_use_net = true;
    Measurement& wall = p.add(wall_item, QStringLiteral("Wall"), {{0, 0}, {1000, 0}});
    // A gross area entered by hand replaces the 25 m2 of 10 x 2.5 m, so the expected values are
    // taken from the context instead of from the geometry.
    wall.manual_wall_gross_area = 30.0;
    const int wall_id = wall.id;
    p.opening({200, 0}, 1.0, 1.0, wall_id);
    const int facade_item = p.item(QStringLiteral("Facade"));
    const int facade = p.add(facade_item, QStringLiteral("Facade"), rect(0, 100, 1000, 500)).id;
    // Covers the left half of both the wall and the facade, and the window at x = 200 with it.
    const int west = p.phase(rect(-50, -100, 550, 800));
    const MeasurementRatios shares = p.shares(west);
    BudgetView view(p.state);
    const Measurement& m = p.by_id(wall_id);
    const Item& item = p.item_at(wall_item);
    const MeasurementContext old = view.engine._measurement_context_single(m);
    // The share of 0.5 is written out here and passed by hand below, to match the half that lies
    // in the phase.
    const double gross = *old.wall_area_gross * 0.5;
    const MeasurementContext leaves = view.subs._phase_wall_context(m, item, old, 0.5, &shares);
    const MeasurementContext lists =
        view.subs._phase_wall_context(m, item, old, 0.5, &shares, SublayerQtyRules::sublayer_lists());
    EXPECT_NEAR(leaves.wall_area, gross - 1.0, kTol) << "the leaves deduct the phase's window";
    EXPECT_NEAR(lists.wall_area, *old.wall_area_net * 0.5, kTol) << "the manual net area times the share";
    // Guards the test itself: if both rules gave the same number here, the two checks above could
    // not tell them apart.
    EXPECT_NE(leaves.wall_area, lists.wall_area);
    EXPECT_TRUE(leaves.projection_qty.has_value());
    EXPECT_FALSE(lists.projection_qty.has_value()) << "no projection quantity in the lists";

    const Measurement& f = p.by_id(facade);
    const MeasurementContext facade_old = view.engine._measurement_context_single(f);
    const MeasurementContext facade_lists = view.subs._phase_wall_context(
        f, p.item_at(facade_item), facade_old, 0.5, &shares, SublayerQtyRules::sublayer_lists());
    EXPECT_NEAR(facade_lists.wall_area, facade_old.wall_area, kTol) << "a facade keeps its own context";
    const MeasurementContext facade_leaves =
        view.subs._phase_wall_context(f, p.item_at(facade_item), facade_old, 0.5, &shares);
    // Half of the facade's 10 x 5 m; the same call with the list rules left the area unshared.
    EXPECT_NEAR(facade_leaves.wall_area, 25.0, kTol) << "the leaves take the facade's share";
}

// The label must name the area the quantity was taken from. An ordinary wall row follows its own
// net flag, so {} is "Gross" even with the default set to net. A row that takes the main item's
// quantity follows the item instead: the wall uses the default, and the facade ignores its own
// "gross" and shows the item's mode, where empty means both deductions.
TEST(SubcomponentQuantities, BasisLabels)
{
    struct Case
    {
        const char* type;
        const char* row;
        const char* facade_mode;
        bool default_net;
        QString basis;
    };
    // The source is matched without regard to case, as "Main_Item" and "main_item" show. For area,
    // roof and volume items the footprint mode chooses the ending of the label, and "none" leaves
    // it off.
    const Case cases[] = {
        {"Area", R"({"footprint_mode": "masonry"})", "", false, "Net cut-outs - masonry footprint"},
        {"Roof", R"({"footprint_mode": "all"})", "", false, "Net cut-outs - wall footprint"},
        {"Volume", R"({"footprint_mode": "none"})", "", false, "Net cut-outs"},
        {"Facade", R"({"facade_area_mode": "item"})", "net_openings", false, "Net openings"},
        {"Facade", R"({"facade_area_mode": "gross"})", "net_both", false, "Gross"},
        {"Wall", R"({"use_net_area": true})", "", false, "Net openings"},
        {"Wall", R"({})", "", true, "Gross"},
        {"Wall", R"({"calculation_method": "item quantity", "parameters": {"source": "Main_Item"}})", "",
         true, "Net openings"},
        {"Facade",
         R"({"calculation_method": "parentqty", "facade_area_mode": "gross", "parameters": {"source": "main_item"}})",
         "", false, "Net cut-outs + openings"},
    };
    for (const Case& c : cases) {
        // An item with just its type and facade mode is enough, since the function is static and
        // needs neither a project nor a view.
        Item item;
        item.typ = QString::fromLatin1(c.type);
        item.facade_area_mode = QString::fromLatin1(c.facade_mode);
        const Json row = sublayer_row(c.row);
        const SubComponent record = _dict_to_subcomponent(row);
        EXPECT_EQ(
            SubcomponentQuantities::_component_budget_basis(SublayerRef(row, record), item, c.default_net),
            c.basis)
            << c.type << " " << c.row;
    }
}

} // namespace
} // namespace kelvoran::testing

namespace kelvoran::testing {
namespace {

// The footprint of a masonry wall standing on an area is a deduction between gross and net, and
// the note must name it once. With the mode "none" it is neither deducted nor mentioned.
TEST(SubcomponentQuantities, AreaNoteShowsTheFootprintOnceAsItsDeduction)
{
    BudgetProject p;
    const int wall_item = p.item(QStringLiteral("Wall"), QStringLiteral("Block wall"));
    p.item_at(wall_item).wall_kind = QStringLiteral("masonry");
    p.item_at(wall_item).thickness = 0.25;
    // The wall is 3 m long, 0.25 m thick and lies wholly inside the outline, so its footprint is 3
    // x 0.25 = 0.75 m2.
    p.add(wall_item, QStringLiteral("Wall"), {{50, 150}, {350, 150}});
    const int floor = p.item(QStringLiteral("Area"), QStringLiteral("Screed"));
    const int area = p.add(floor, QStringLiteral("Area"), rect(0, 0, 400, 300)).id;
    struct Case
    {
        const char* row;
        double gross;
        double net;
        QString note;
    };
    // The custom formula adds the footprint to the area, so gross is 12 + 0.75 = 12.75. For the
    // net, just the area in the formula shrinks, to 11.25, and 11.25 + 0.75 = 12 keeps the
    // deduction at 0.75.
    const Case cases[] = {
        {R"({"calculation_method": "area", "footprint_mode": "all"})", 12.0, 11.25,
         "Gross: 12.00 m2; Net: 11.25 m2; Budget: Net cut-outs - wall footprint | Deducted masonry "
         "footprint: 0.75 m2"},
        {R"({"calculation_method": "custom", "custom_formula": "area + masonry_fp", "footprint_mode": "masonry"})",
         12.75, 12.0,
         "Gross: 12.75 m2; Net: 12.00 m2; Budget: Net cut-outs - masonry footprint | Deducted masonry "
         "footprint: 0.75 m2"},
        {R"({"calculation_method": "area", "footprint_mode": "none"})", 12.0, 12.0,
         "Gross: 12.00 m2; Net: 12.00 m2; Budget: Net cut-outs"},
    };
    for (const Case& c : cases) {
        BudgetView view(p.state);
        const Json row = sublayer_row(c.row);
        const SubComponent record = _dict_to_subcomponent(row);
        // Kept as a variable because the comment function below takes its address; the row and
        // record it was made from stay in scope as long.
        const SublayerRef ref(row, record);
        const Item& item = p.item_at(floor);
        const MeasurementContext ctx = view.engine._measurement_context_single(p.by_id(area));
        const std::optional<NoteQuantities> note =
            view.subs._computed_note_quantities(ref, ctx, "m2", 1.0, false, item);
        ASSERT_TRUE(note) << c.row;
        EXPECT_NEAR(note->gross, c.gross, kTol) << c.row;
        EXPECT_NEAR(note->net, c.net, kTol) << c.row;
        // Unlike the wall note earlier, this call also passes the row itself, whose footprint mode
        // decides whether the footprint is listed.
        EXPECT_EQ(view.notes._measurement_deduction_comment(item, p.by_id(area), "m2", &ref, false, 1.0,
                                                            nullptr, note),
                  c.note);
    }
}

} // namespace
} // namespace kelvoran::testing
