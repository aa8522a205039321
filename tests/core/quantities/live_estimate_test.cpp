// The live estimate of a sub-component row: unit labels, the quick result, the budget quantity of
// Wall, Facade and Count items over their contexts with page multipliers and fixed quantities, and
// the warnings and budget issues of rows.
#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/quantities/wall_layers.h"
#include "quantity_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelvoran {
namespace {

using testing::kPlan;
using testing::QuantityProject;
using testing::rect;

// Follows a sub-component row from its JSON text to a budget quantity and to the messages shown
// for it. A QuantityProject supplies items, measurements and openings; a QuantityEngine over its
// state yields the item's contexts, and estimate_budget_qty applies the row's method to them. That
// estimate then feeds the zero issue, while the other warnings and issues come from the row
// itself, the tool name and whether the item has openings. An empty estimate means there is
// nothing to measure, which is kept apart from a quantity of 0.
Json row(const char* text)
{
    return parse_json(text);
}

// Builds a new cache, engine and calculator on each call, so a test can change the project between
// two calls and the second sees the change.
std::optional<BudgetEstimate> estimate(QuantityProject& p, int item, const Json& payload)
{
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    const ItemEstimateContexts contexts = build_item_estimate_contexts(engine, item);
    QuantityCalculator calc;
    return estimate_budget_qty(contexts, payload, calc, QStringLiteral("metric"));
}

TEST(LiveEstimate, UnitLabelsReadAsTheirTypes)
{
    // Case and spaces do not matter, so " m 2 " reads as m2. A unit with no type of its own, such
    // as kg, takes the default Area, or the type passed as second argument, as the check after the
    // loop shows.
    const std::pair<const char*, const char*> cases[] = {
        {"m²", "Area"},   {"M2", "Area"},     {"m^2", "Area"}, {"sq.m", "Area"},   {" m 2 ", "Area"},
        {"m³", "Volume"}, {"cu.m", "Volume"}, {"m", "Linear"}, {"feet", "Linear"}, {"tk", "Count"},
        {"PCS", "Count"}, {"kg", "Area"},     {"", "Area"},    {"mÂ²", "Area"}};
    for (const auto& [label, type] : cases)
        EXPECT_EQ(_unit_type_from_label(QString::fromUtf8(label)), QString::fromLatin1(type)) << label;
    EXPECT_EQ(_unit_type_from_label("kg", "Count"), "Count");
}

TEST(LiveEstimate, QuickResultByMethod)
{
    struct Case
    {
        const char* payload;
        // Empty means no quick result can be given, which differs from a result of 0.
        std::optional<double> result;
    };
    // The base of 10 stands for whatever the method starts from, an area or a length: 10 * 0.5 * 2
    // = 10 for the volume, 10 / 0.5 = 20 for the steps and 25 percent of 10 = 2.5. Missing or zero
    // parameters differ by method: no thickness gives 0, zero layers or zero percent leave the 10
    // unchanged, and no step gives no result.
    const Case cases[] = {
        {R"({"calculation_method": "area"})", 10.0},
        {R"({})", 10.0},
        {R"({"calculation_method": "item_quantity"})", 10.0},
        {R"({"calculation_method": "area*thickness", "parameters": {"thickness": 0.2}})", 2.0},
        {R"({"calculation_method": "area*thickness"})", 0.0},
        {R"({"calculation_method": "area * layers", "parameters": {"layers": 3}})", 30.0},
        {R"({"calculation_method": "area * layers", "parameters": {"layers": 0}})", 10.0},
        {R"({"calculation_method": "length*width*height", "parameters": {"width": 0.5, "height": 2}})", 10.0},
        {R"({"calculation_method": "length / step", "parameters": {"step": 0.5}})", 20.0},
        {R"({"calculation_method": "length / step"})", std::nullopt},
        {R"({"calculation_method": "sublayer percent", "parameters": {"percent": 25}})", 2.5},
        {R"({"calculation_method": "sublayer percent", "parameters": {"percent": 0}})", 10.0},
        // The older names are only normalised here, so they need their context.
        {R"({"calculation_method": "insulation volume", "parameters": {"thickness": 0.1}})", std::nullopt},
        {R"({"calculation_method": "opening reveal"})", std::nullopt},
        // A parameter that is no number gives nothing rather than a made-up value.
        {R"({"calculation_method": "area*thickness", "parameters": {"thickness": "abc"}})", std::nullopt},
        {R"({"calculation_method": "area", "parameters": "not a map"})", 10.0},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = _estimate_sublayer_result(row(c.payload), 10.0);
        // Both sides must agree on having a value before either is dereferenced below.
        ASSERT_EQ(got.has_value(), c.result.has_value()) << c.payload;
        if (got) {
            EXPECT_NEAR(*got, *c.result, 1e-12) << c.payload;
        }
    }
}

TEST(LiveEstimate, WallRowsCountEachPageMultiplier)
{
    QuantityProject p;
    const int wall = p.item(QStringLiteral("Wall"), QStringLiteral("Outer wall"));
    p.item_at(wall).height = 2.5;
    // The stored value is 0, so the 12.5 expected for this wall can only come from its geometry
    // and the item's height.
    p.add(wall, QStringLiteral("Wall"), {{0, 0}, {500, 0}}, 0.0, kPlan, 0);
    p.add(wall, QStringLiteral("Wall"), {{0, 0}, {500, 0}}, 0.0, kPlan, 1);
    // Only page 1 gets a multiplier; page 0 has no entry and counts once.
    p.state.page_typical_factors[to_utf8(page_factor_key(kPlan, 1))] = 3.0;

    // 5 m by 2.5 m on each page; the second page stands for three floors.
    const auto area = estimate(p, wall, row(R"({"unit": "m2", "calculation_method": "area"})"));
    ASSERT_TRUE(area);
    EXPECT_NEAR(area->quantity, 12.5 + 3 * 12.5, 1e-9);
    // The number of measurements is not multiplied: two walls are drawn, though the quantity
    // stands for four.
    EXPECT_EQ(area->measurements, 2);
    EXPECT_EQ(area->unit, "m2");
    const auto board = estimate(
        p, wall,
        row(R"({"unit": "m3", "calculation_method": "area*thickness", "parameters": {"thickness": 0.2}})"));
    ASSERT_TRUE(board);
    // The multipliers are already in the 50 m², so the board is 50 * 0.2 = 10 m³.
    EXPECT_NEAR(board->quantity, 50.0 * 0.2, 1e-9);

    // An item without measurements gives no estimate, and no zero issue follows from it.
    const int empty = p.item(QStringLiteral("Wall"), QStringLiteral("Empty"));
    // The row is valid; the estimate is empty only because the item has no measurements.
    EXPECT_FALSE(estimate(p, empty, row(R"({"unit": "m2"})")));
    EXPECT_FALSE(_zero_budget_issue_from_qty(estimate(p, empty, row("{}"))));
}

TEST(LiveEstimate, CountItemsTakeTheBudgetsCountedQuantity)
{
    QuantityProject p;
    const int marks = p.item(QStringLiteral("Count"), QStringLiteral("Sockets"));
    p.item_at(marks).unit = QStringLiteral("tk");
    // Four markers on page 0, which has no multiplier; the fifth, on page 2, counts twice: 4 + 2 =
    // 6.
    for (int i = 0; i < 4; ++i)
        p.add(marks, QStringLiteral("Count"), {{10.0 * i, 0}}, 1.0, kPlan, 0);
    p.add(marks, QStringLiteral("Count"), {{0, 0}}, 1.0, kPlan, 2);
    p.state.page_typical_factors[to_utf8(page_factor_key(kPlan, 2))] = 2.0;

    QuantityCache cache;
    {
        const QuantityEngine engine(p.state, cache);
        EXPECT_DOUBLE_EQ(_item_measurement_count_qty(engine, marks), 6.0);
    }
    // Five markers, one of them on a page counted twice: the budget counts 6.
    const auto counted = estimate(p, marks, row(R"({"unit": "tk", "calculation_method": "count"})"));
    ASSERT_TRUE(counted);
    EXPECT_DOUBLE_EQ(counted->quantity, 6.0);
    // As with walls, this is the number of markers drawn, not the multiplied quantity.
    EXPECT_EQ(counted->measurements, 5);
    const auto per_item = estimate(p, marks, row(R"({"unit": "tk", "calculation_method": "item quantity"})"));
    ASSERT_TRUE(per_item);
    EXPECT_DOUBLE_EQ(per_item->quantity, 6.0);

    // A fixed quantity stands for the markers.
    p.item_at(marks).use_fixed_quantity = true;
    // The fixed 12 is taken as it stands; the multiplier of page 2 does not raise it.
    p.item_at(marks).fixed_quantity = 12.0;
    const auto fixed = estimate(p, marks, row(R"({"unit": "tk", "calculation_method": "count"})"));
    ASSERT_TRUE(fixed);
    EXPECT_DOUBLE_EQ(fixed->quantity, 12.0);
    // Set but not above 0, it counts the markers again.
    p.item_at(marks).fixed_quantity = 0.0;
    EXPECT_DOUBLE_EQ(estimate(p, marks, row(R"({"unit": "tk", "calculation_method": "count"})"))->quantity,
                     6.0);
}

TEST(LiveEstimate, FacadeRowsFollowTheirOwnAreaMode)
{
    QuantityProject p;
    const int facade = p.item(QStringLiteral("Facade"), QStringLiteral("Facade"));
    // The item's own mode, which a row follows only when it does not name another.
    p.item_at(facade).facade_area_mode = QStringLiteral("net_both");
    const int fid = p.add(facade, QStringLiteral("Facade"), rect(0, 0, 1000, 1000)).id;
    // The opening takes 2.0 * 1.5 = 3 m² from the 10 m by 10 m facade it is tied to by id, so the
    // item's mode gives 97 and gross keeps 100.
    p.opening({500, 500}, 2.0, 1.5, fid);

    const auto gross = estimate(p, facade, row(R"({"unit": "m2", "facade_area_mode": "gross"})"));
    ASSERT_TRUE(gross);
    EXPECT_NEAR(gross->quantity, 100.0, 1e-9);
    const auto item_default = estimate(p, facade, row(R"({"unit": "m2", "facade_area_mode": "item"})"));
    ASSERT_TRUE(item_default);
    EXPECT_NEAR(item_default->quantity, 97.0, 1e-9);

    // The row's mode wins after trimming. "item" or no entry falls back to the item's mode, and an
    // empty item mode falls back to net_both.
    EXPECT_EQ(_component_facade_area_mode(row(R"({"facade_area_mode": " gross "})"), "net_both"), "gross");
    EXPECT_EQ(_component_facade_area_mode(row(R"({"facade_area_mode": "item"})"), ""), "net_both");
    EXPECT_EQ(_component_facade_area_mode(row("{}"), "net_cutouts"), "net_cutouts");

    MeasurementContext ctx;
    ctx.wall_area = 50.0;
    ctx.wall_area_gross = 60.0;
    ctx.facade_area_net_cutouts = 55.0;
    // More opening area than any of the other areas set here, so that subtracting it would go
    // below zero; both modes that subtract openings must stop at 0.
    ctx.facade_opening_area = 70.0;
    EXPECT_DOUBLE_EQ(_facade_area_from_ctx(ctx, "gross"), 60.0);
    EXPECT_DOUBLE_EQ(_facade_area_from_ctx(ctx, "net_cutouts"), 55.0);
    EXPECT_DOUBLE_EQ(_facade_area_from_ctx(ctx, "net_openings"), 0.0);
    EXPECT_DOUBLE_EQ(_facade_area_from_ctx(ctx, "net_both"), 0.0);
    // With 5 m² of openings an unknown mode gives 50, which is both wall_area and the cutout area
    // less the openings, 55 - 5.
    ctx.facade_opening_area = 5.0;
    EXPECT_DOUBLE_EQ(_facade_area_from_ctx(ctx, "anything"), 50.0);
}

TEST(LiveEstimate, StatsAndOpeningsOfAnItem)
{
    QuantityProject p;
    const int wall = p.item(QStringLiteral("Wall"), QStringLiteral("Wall"));
    p.item_at(wall).height = 2.0;
    const int wid = p.add(wall, QStringLiteral("Wall"), {{0, 0}, {500, 0}}).id;
    // The same geometry as the first wall but no opening tied to it, so the answer must depend on
    // the opening's link and not on its position.
    const int bare = p.item(QStringLiteral("Wall"), QStringLiteral("Bare"));
    p.add(bare, QStringLiteral("Wall"), {{0, 0}, {500, 0}});
    p.opening({100, 0}, 1.0, 1.0, wid);

    EXPECT_TRUE(_item_has_openings(p.state, wall));
    EXPECT_FALSE(_item_has_openings(p.state, bare));
    // An index that names no item is answered with false.
    EXPECT_FALSE(_item_has_openings(p.state, -1));
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    const MeasurementStats stats = item_measurement_stats(engine, wall);
    EXPECT_EQ(stats.count, 1);
    EXPECT_TRUE(stats.has_openings);
    // Measurement 0 is the wall's, added first. As the item has only that one, its total must
    // equal the engine's value for it; the check after this one rules out that both are 0.
    EXPECT_NEAR(stats.total, engine._effective_measurement_value(p.state.measurements[0]), 1e-12);
    EXPECT_GT(stats.total, 0.0);
    // An item index that does not exist gives empty statistics.
    EXPECT_EQ(item_measurement_stats(engine, 99).count, 0);
}

TEST(LiveEstimate, WarningsAndBudgetIssuesInTheirOrder)
{
    struct Case
    {
        const char* payload;
        const char* tool;
        bool openings;
        // The texts in the order they must appear; the lists are compared whole, so a change of
        // order fails too.
        QStringList issues;
    };
    // A row without a code gets two texts: this one goes to the budget only, while the next is
    // also among the warnings.
    const QString uncoded = "No standard code is selected; budget row will be uncoded or may be hidden.";
    const QString no_code = "No standard code is selected for this sublayer.";
    // Either evs_class or evs_code counts as a code. The tool is compared without regard to case,
    // so "facade" passes, but the "saved:" prefix of a method must be lower case. A parameter that
    // is no number counts as 0, as with the width "abc". Source row 0 is a valid source for a
    // percentage. Net area without openings is reported for a wall but not for a linear item. A
    // payload that is no map is treated as an empty row.
    const std::vector<Case> cases = {
        {R"({"name": "Board", "evs_class": "152", "calculation_method": "area"})", "Wall", false, {}},
        {R"({"name": " ", "calculation_method": "custom"})",
         "Area",
         false,
         {"Layer name is empty.", uncoded, "Custom formula is empty.",
          "Custom formula is selected, but formula is empty.", no_code}},
        {R"({"name": "A", "evs_code": "1", "calculation_method": "custom", "parameters": {"formula": "area*2"}})",
         "Area",
         false,
         {}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "opening reveal"})",
         "Area",
         false,
         {"Opening calculation is used, but the active item is not Wall/Opening."}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "opening reveal"})", "facade", false, {}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "area*thickness"})",
         "Wall",
         false,
         {"Area * thickness is selected, but thickness is 0."}},
        // The older name is not the method the check is for.
        {R"({"name": "A", "evs_class": "1", "calculation_method": "insulation volume"})", "Wall", false, {}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "length*width", "parameters": {"width": "abc"}})",
         "Linear",
         false,
         {"Length * width is selected, but width is 0."}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "length / step"})",
         "Linear",
         false,
         {"Length / step is selected, but step is 0."}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "sublayer percent", "parameters": {"percent": 0}})",
         "Wall",
         false,
         {"Sublayer percent is selected, but percent is 0.", "Sublayer percent has no source selected."}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "sublayer percent",
             "parameters": {"percent": 10, "source_sublayer_row": 0}})",
         "Wall",
         false,
         {}},
        {R"({"name": "A", "evs_class": "1", "use_net_area": true})",
         "Wall",
         false,
         {"Net is selected, but this item has no detected openings."}},
        {R"({"name": "A", "evs_class": "1", "use_net_area": true})", "Wall", true, {}},
        {R"({"name": "A", "evs_class": "1", "use_net_area": true})", "Linear", false, {}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "Saved:Custom calc"})",
         "Wall",
         false,
         {"Unknown calculation method: Saved:Custom calc."}},
        {R"({"name": "A", "evs_class": "1", "calculation_method": "saved:Custom calc"})", "Wall", false, {}},
        {R"("not a map")", "", false, {"Layer name is empty.", uncoded, no_code}},
    };
    for (const Case& c : cases) {
        const Json payload = row(c.payload);
        EXPECT_EQ(_sublayer_budget_issues(payload, c.tool, c.openings), c.issues) << c.payload;
        // The warnings are the issues less the three that only the budget has.
        QStringList warnings = c.issues;
        warnings.removeAll("Layer name is empty.");
        warnings.removeAll(uncoded);
        warnings.removeAll("Custom formula is empty.");
        // An unknown method is reported to the budget only as well. Its text ends with the
        // method's name, so it is matched by its beginning.
        warnings.removeIf([](const QString& text) { return text.startsWith("Unknown calculation method"); });
        EXPECT_EQ(_sublayer_warning_lines(payload, c.tool, c.openings), warnings) << c.payload;
    }
}

TEST(LiveEstimate, AFormulaThatDoesNotParseGivesZeroAndTheZeroIssue)
{
    QuantityProject p;
    const int wall = p.item(QStringLiteral("Wall"), QStringLiteral("Outer wall"));
    p.item_at(wall).height = 2.5;
    p.add(wall, QStringLiteral("Wall"), {{0, 0}, {500, 0}}, 0.0, kPlan, 0);
    // Each text fails to parse for its own reason: brackets, misplaced operators, a stray
    // character, a function or name that does not exist, and sizes far beyond the limits. None may
    // crash or hang the estimate.
    const QString formulas[] = {
        QStringLiteral("((area * 2"),
        QStringLiteral("area * 2)"),
        QStringLiteral("area +* / )"),
        QStringLiteral("area $ 2"),
        QStringLiteral("abs(area)"),
        QStringLiteral("wall_area * unknown_name"),
        QString(100000, QLatin1Char('(')),
        QStringLiteral("(").repeated(50000) + QStringLiteral("area") + QStringLiteral(")").repeated(50000),
    };
    // A formula that parses is the yardstick: the same row, only its formula differs.
    Json good = row(R"({"name": "Paint", "evs_class": "152", "unit": "m2", "calculation_method": "custom"})");
    // The formula stands at the top level of the row here, while the table of issues above places
    // it under "parameters"; both places are read.
    good["custom_formula"] = "area * 2";
    const auto counted = estimate(p, wall, good);
    ASSERT_TRUE(counted);
    // 5 m by 2.5 m is 12.5 m², doubled by the formula.
    EXPECT_NEAR(counted->quantity, 25.0, 1e-9);
    EXPECT_TRUE(_sublayer_warning_lines(good, QStringLiteral("Wall")).isEmpty());

    for (const QString& formula : formulas) {
        // Starts from a copy of the good row, so that nothing carries over from one formula to the
        // next.
        Json payload = good;
        payload["custom_formula"] = formula.toStdString();
        // Some formulas run to 100000 characters; the cut keeps failure messages readable.
        const std::string shown = formula.left(40).toStdString();
        const auto result = estimate(p, wall, payload);
        ASSERT_TRUE(result) << shown;
        EXPECT_EQ(result->quantity, 0.0) << shown;
        // The wall still counts as measured. With 0 measurements the zero issue checked below
        // would not be raised.
        EXPECT_EQ(result->measurements, 1) << shown;
        // The budget issue of a zero row is the warning it gets; the checks of the row itself find
        // nothing wrong with a named, coded row that has a formula.
        EXPECT_EQ(_zero_budget_issue_from_qty(result, &payload),
                  QStringLiteral("Budget value is 0 m2 for current measurements."))
            << shown;
        EXPECT_TRUE(_sublayer_warning_lines(payload, QStringLiteral("Wall")).isEmpty()) << shown;
        EXPECT_TRUE(_sublayer_budget_issues(payload, QStringLiteral("Wall")).isEmpty()) << shown;
    }
}

TEST(LiveEstimate, ZeroIssueAndItemIssues)
{
    // Quantity, unit and number of measurements, in that order.
    const BudgetEstimate zero{0.0, "m2", 3};
    EXPECT_EQ(_zero_budget_issue_from_qty(zero), "Budget value is 0 m2 for current measurements.");
    // A quantity as small as 1e-12 counts as zero, and a blank unit is left out of the text
    // together with its space.
    EXPECT_EQ(_zero_budget_issue_from_qty(BudgetEstimate{1e-12, " ", 3}),
              "Budget value is 0 for current measurements.");
    EXPECT_FALSE(_zero_budget_issue_from_qty(BudgetEstimate{0.5, "m2", 3}));
    // Nothing was measured, so a zero is no surprise and raises no issue.
    EXPECT_FALSE(_zero_budget_issue_from_qty(BudgetEstimate{0.0, "m2", 0}));
    EXPECT_FALSE(_zero_budget_issue_from_qty(std::nullopt));
    const Json percent = row(R"({"calculation_method": "sublayer percent"})");
    // A percentage row is exempt: the same zero estimate raises no issue once the row is passed
    // along.
    EXPECT_FALSE(_zero_budget_issue_from_qty(zero, &percent));

    Item item;
    item.typ = "Wall";
    // The first row has nothing to report, the second lacks a name, a code and a formula, and the
    // third depends on the item having openings.
    item.subcomponents = {row(R"({"name": "Board", "evs_class": "152"})"),
                          row(R"({"calculation_method": "custom"})"),
                          row(R"({"name": "Net", "evs_class": "1", "use_net_area": true})")};
    // One entry for each row with issues, its texts joined by "; ". A row without a name is
    // labelled by its position counted from 1, hence "Sublayer 2". Passing true for the openings
    // clears the third row and leaves one entry.
    const QStringList issues = _item_sublayer_budget_issues(item, false);
    ASSERT_EQ(issues.size(), 2);
    EXPECT_TRUE(issues[0].startsWith("Sublayer 2: Layer name is empty.; ")) << issues[0].toStdString();
    EXPECT_EQ(issues[1], "Net: Net is selected, but this item has no detected openings.");
    EXPECT_EQ(_item_sublayer_budget_issues(item, true).size(), 1);
}

} // namespace
} // namespace kelvoran
