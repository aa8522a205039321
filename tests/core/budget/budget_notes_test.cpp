/*
 * Checks the texts that explain how a budget quantity came about, from joining and adding note
 * parts up to whole notes for areas, facades, walls, finish layers and slope backfill. The early
 * tests call free functions on plain strings and numbers. Tests of whole notes build a BudgetView
 * over a BudgetProject's state and compare its notes with expected text, so digits, unit spelling
 * and plural forms all count. Plan points are in hundredths of a metre, so a side of 1000 is 10 m,
 * while opening sizes and heights are given in metres.
 */
#include "budget_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kelvoran::testing {
namespace {

// Parts of one kind add up both the amount and the count in brackets, and the noun follows the new
// count: 1 opening and 1 opening give 2 openings. Text that is not read as an amount is kept as it
// stands and dropped when it repeats. The sublayer part comes before the openings part in the
// result, even when it came second in the notes.
TEST(BudgetNotes, JoinAddsPartsOfTheSameKind)
{
    struct Case
    {
        QStringList notes;
        QString joined;
    };
    // A decimal comma reads as a point, and a gross and net part with no budget word becomes
    // Gross, while "(Net openings)" after the deducted amount supplies that word. With m² and m2
    // mixed in one part, the part comes back unchanged. A phase share has no count, so it stays
    // apart from a counted part. Brackets with the noun alone do merge, but the sum then loses its
    // count: 1.00 and 2.00 give "3.00 m2 (openings)".
    const Case cases[] = {
        {{"Gross: 10.00 m²; Net: 9.00 m²; Budget: Gross | Openings: 1.00 m² (1 opening)",
          "Gross: 5.00 m²; Net: 4.50 m²; Budget: Gross | Openings: 0.50 m² (1 opening)"},
         "Gross: 15.00 m²; Net: 13.50 m²; Budget: Gross | Openings: 1.50 m² (2 openings)"},
        {{"Openings: 1.00 m² (2 openings)", "Sublayer qty: Plaster: 3.00 m²"},
         "Sublayer qty: Plaster: 3.00 m² | Openings: 1.00 m² (2 openings)"},
        {{"Deducted openings: 2,5 m2"}, "Openings: 2.50 m2"},
        {{"Openings: 1.00 m² (phase share)", "Openings: 1.00 m² (2 openings)"},
         "Openings: 1.00 m² (phase share) | Openings: 1.00 m² (2 openings)"},
        {{"Deducted wall footprint: 1.23 m² (masonry 1.00 m², light 0.23 m²)"},
         "Deducted wall footprint: 1.23 m²"},
        {{"Gross: 1.00 m²; Net: 1.00 m2"}, "Gross: 1.00 m²; Net: 1.00 m2"},
        {{"Gross: 2 m2; Net: 1 m2"}, "Gross: 2.00 m2; Net: 1.00 m2; Budget: Gross"},
        {{"Gross: 4 m2; Net: 3 m2; Deducted: 1 m2 (Net openings)",
          "Gross: 1 m2; Net: 1 m2; Budget: Net openings"},
         "Gross: 5.00 m2; Net: 4.00 m2; Budget: Net openings"},
        {{"Deducted openings: 2 pcs, 3.40 m². Height: 2.70 m.",
          "Deducted openings: 2 pcs, 3.40 m². Height: 2.70 m."},
         "Deducted openings: 2 pcs, 3.40 m². Height: 2.70 m."},
        {{"Deducted cut-outs: 1.00 m2 (1 cut-out)", "deducted CUT-OUTS: 0.50 m2 (2 Cut-Outs)"},
         "Deducted cut-outs: 1.50 m2 (3 cut-outs)"},
        {{"Openings: 0.75 m2 (0.5 openings)", "Openings: 0.25 m2 (1 opening)"},
         "Openings: 1.00 m2 (1.5 openings)"},
        {{"Openings: 1.00 m2 (2 pcs)", "Openings: 2.00 m2 (1 pcs)"}, "Openings: 3.00 m2 (3 pcs)"},
        {{"Openings: 1.00 m2 (2 openings)", "Openings: 2.00 m2 (openings)"}, "Openings: 3.00 m2 (openings)"},
        {{"", "  ", "Earthwork: Pit | Earthwork: Pit"}, "Earthwork: Pit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_join_comment_parts(c.notes), c.joined) << c.notes.join(" + ").toStdString();
}

// Notes are compared and joined as text, so the fast two-decimal writer must give Qt's digits for
// every value: ties at the third decimal, values just beside a tie, negatives, huge and not-finite.
TEST(BudgetNotes, TwoDecimalsAsQtWritesThem)
{
    // 0.125 and the other eighths are exact in binary and so true ties, while 2.675 and 1.005 are
    // stored a little below the decimal they show. Scaling by 100 before rounding can turn such a
    // near miss into a tie, which is why both sorts stand here.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.005,
                                  0.015,
                                  0.125,
                                  0.375,
                                  0.625,
                                  0.875,
                                  1.125,
                                  2.675,
                                  1.005,
                                  -0.125,
                                  -0.001,
                                  -2.5,
                                  99.995,
                                  123456.785,
                                  1e14 + 0.125,
                                  9.99e14,
                                  1e15,
                                  3e20,
                                  1e308,
                                  -1e308,
                                  4.9e-324,
                                  std::nextafter(0.125, 1.0),
                                  std::nextafter(0.125, 0.0),
                                  std::nextafter(0.625, 0.0),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity()};
    // A fixed seed gives the same generator sequence on each run, so a failing value can be met
    // again.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        // The exponent runs from -3 to 12 as i goes round 0 to 15, so magnitudes reach from 0.001
        // to 1e12.
        const double magnitude = std::pow(10.0, static_cast<double>(i % 16) - 3.0);
        values.push_back(unit(random) * magnitude);
        // Hundredths and eighths with a little noise or none, where rounding is closest to a tie.
        values.push_back(std::round(unit(random) * 1e6) / 8.0);
        // Thousandths shifted by 0.005 give a decimal tie whenever the whole number ends in 0: 120
        // / 1000 + 0.005 is 0.125.
        values.push_back(std::round(unit(random) * 1e6) / 1000.0 + 0.005);
        // Whole hundredths up to ten million need no rounding, but few are exact in binary, so the
        // digits must still come out unchanged.
        values.push_back(std::round(unit(random) * 1e9) / 100.0);
        // Multiples of 0.005 moved to the neighbouring double, down for odd i and up for even i.
        // The result lies just beside a tie, where the last digit must follow the side it fell on.
        values.push_back(std::nextafter(std::round(unit(random) * 1e6) / 200.0, i % 2 ? 0.0 : 1e9));
    }
    for (const double value : values) {
        // The leading "x" shows that the writer appends to the text and leaves what was there.
        QString text = QStringLiteral("x");
        append_two_decimals(text, value);
        // NaN and infinity are expected as 0.00, not as Qt's "nan" or "inf", so only the expected
        // side swaps them for zero.
        const double shown = std::isfinite(value) ? value : 0.0;
        // ASSERT ends the test at the first wrong value, which keeps a broken writer from printing
        // a failure for thousands of others.
        ASSERT_EQ(text, QStringLiteral("x") + QString::number(shown, 'f', 2)) << value;
    }
}

// Both joins get the same two notes but may differ when a note begins or ends with a separator.
// _join_comments splits on the bar with its spaces first, so the empty outer chunk falls away and
// 1.00 + 1.00 gives 2.00 m2. Without outer separators the two agree, keep the order of first
// appearance and drop the second "A".
TEST(BudgetNotes, TwoNoteJoinSplitsBeforeTrimming)
{
    struct Case
    {
        QString first;
        QString second;
        QString joined;
        QString parts;
    };
    const Case cases[] = {
        {" | Openings: 1.00 m2 (1 opening)", "Openings: 1.00 m2 (1 opening) | ",
         "Openings: 2.00 m2 (2 openings)",
         "| Openings: 1.00 m2 (1 opening) | Openings: 1.00 m2 (1 opening) |"},
        {"A", "B | A", "A | B", "A | B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_join_comments(c.first, c.second), c.joined);
        // Trimmed first, the bar of an outer separator stays in the note's first or last chunk.
        EXPECT_EQ(_join_comment_parts({c.first, c.second}), c.parts);
    }
}

TEST(BudgetNotes, CountsAndBundleNames)
{
    EXPECT_EQ(_format_opening_count(1.0), "1");
    EXPECT_EQ(_format_opening_count(1.5), "1.5");
    EXPECT_EQ(_format_opening_count(0.25), "0.25");
    // Noise far below the shown decimals must not turn a whole count into a fraction.
    EXPECT_EQ(_format_opening_count(2.0 + 1e-12), "2");

    // The list holds a repeat, a padded name and an empty one; cleaning trims, drops blanks and
    // keeps the first of equal names, leaving Plaster and Paint.
    const Json parts = Json::parse(R"(["Plaster", " Paint ", "Plaster", ""])");
    EXPECT_EQ(_grouped_budget_name("Wall build-up", parts), "Wall build-up (Plaster, Paint)");
    EXPECT_EQ(_grouped_budget_name("", parts), "Plaster, Paint");
    // A bare string is not a list of parts, so nothing is left to name the group and the fallback
    // is used.
    EXPECT_EQ(_grouped_budget_name("", Json("Plaster"), "Layer"), "Layer");
    // An object is no list either, even though it holds a name, so the fallback becomes the only
    // part.
    EXPECT_EQ(_clean_budget_parts(Json::parse(R"({"a": "Plaster"})"), "Paint"), QStringList{"Paint"});
    // The blank name drops its quantity too, and a part with no unit ends right after the number,
    // with no trailing space.
    EXPECT_EQ(_format_bundle_part_quantities({{"Plaster", "m2", 3.0}, {" ", "m2", 1.0}, {"Nails", "", 12.0}}),
              "Sublayer qty: Plaster: 3.00 m2; Nails: 12.00");
    EXPECT_EQ(_format_bundle_part_quantities({}), "");
}

// A ratio below 1 scales the deducted area and puts "phase share" in place of the count, because
// half of two cut-outs says nothing about how many lie in the phase: 2.00 m2 x 0.5 gives 1.00 m2.
TEST(BudgetNotes, CutOutsOfAnAreaCountWholeMeasurementsOnly)
{
    BudgetProject p;
    const int floor = p.item(QStringLiteral("Area"), QStringLiteral("Floor"));
    Measurement& m = p.add(floor, QStringLiteral("Area"), rect(0, 0, 1000, 1000));
    // Two holes of 1 m² each and one of two points, which is no hole.
    m.holes = std::vector<PointList>{rect(100, 100, 100, 100), rect(300, 300, 100, 100), {{0, 0}, {5, 5}}};
    const Item& item = p.item_at(floor);
    BudgetView view(p.state);
    struct Case
    {
        double ratio;
        QString note;
    };
    const Case cases[] = {{1.0, "Deducted cut-outs: 2.00 m2 (2 cut-outs)"},
                          {0.5, "Deducted cut-outs: 1.00 m2 (phase share)"}};
    for (const Case& c : cases)
        EXPECT_EQ(
            view.notes._measurement_deduction_comment(item, p.by_id(m.id), "m2", nullptr, false, c.ratio),
            c.note);
}

// Gross, net and both deductions are the same in each mode: 50.00 - 1.00 - 1.50 = 47.50 m2. Only
// the words after "Budget:" change, so the note still shows the net area when the gross one is
// budgeted.
TEST(BudgetNotes, FacadeNoteByMode)
{
    BudgetProject p;
    const int facade_item = p.item(QStringLiteral("Facade"), QStringLiteral("Facade"));
    // 10 m x 5 m with a 1 m² cut-out and a linked 1.5 x 1 m window.
    Measurement& facade = p.add(facade_item, QStringLiteral("Facade"), rect(0, 0, 1000, 500));
    facade.holes = std::vector<PointList>{rect(100, 100, 100, 100)};
    const int facade_id = facade.id;
    p.opening({500, 250}, 1.5, 1.0, facade_id);
    struct Case
    {
        const char* mode;
        QString note;
    };
    const Case cases[] = {
        {"net_openings",
         "Gross: 50.00 m2; Net: 47.50 m2; Budget: Net openings | Deducted cut-outs: 1.00 m2 (1 "
         "cut-out) | Openings: 1.50 m2 (1 opening)"},
        {"gross", "Gross: 50.00 m2; Net: 47.50 m2; Budget: Gross | Deducted cut-outs: 1.00 m2 (1 cut-out) | "
                  "Openings: 1.50 m2 (1 opening)"},
        {"net_both",
         "Gross: 50.00 m2; Net: 47.50 m2; Budget: Net cut-outs + openings | Deducted cut-outs: 1.00 m2 "
         "(1 cut-out) | Openings: 1.50 m2 (1 opening)"},
    };
    for (const Case& c : cases) {
        p.item_at(facade_item).facade_area_mode = QString::fromLatin1(c.mode);
        // The view is built after the mode is set, so each round reads the item as it now stands.
        BudgetView view(p.state);
        EXPECT_EQ(view.notes._measurement_deduction_comment(p.item_at(facade_item), p.by_id(facade_id), "m2"),
                  c.note)
            << c.mode;
    }
}

// The wall is 10 m long and 2.5 m high, so gross is 25.00 m2 and two openings of 1 m² leave 23.00.
// For a phase, the item note counts the openings that lie in it and keeps a real count, unlike the
// cut-out note with its bare "phase share".
TEST(BudgetNotes, WallNoteInAPhaseCountsItsOwnOpenings)
{
    BudgetProject p;
    const int wall_item = p.item(QStringLiteral("Wall"), QStringLiteral("Wall"));
    p.item_at(wall_item).height = 2.5;
    p.item_at(wall_item).wall_use_net = true;
    const int wall = p.add(wall_item, QStringLiteral("Wall"), {{0, 0}, {1000, 0}}).id;
    p.opening({200, 0}, 1.0, 1.0, wall);
    p.opening({800, 0}, 1.0, 1.0, wall);
    // The phase spans x from -50 to 500, which takes half the wall and the opening at 200 but not
    // the one at 800: 12.50 - 1.00 = 11.50 m2.
    const int west = p.phase(rect(-50, -100, 550, 200));
    const MeasurementRatios shares = p.shares(west);
    BudgetView view(p.state);
    const Item& item = p.item_at(wall_item);
    EXPECT_EQ(view.notes._measurement_deduction_comment(item, p.by_id(wall), "m2", nullptr, true, 1.0),
              "Gross: 25.00 m2; Net: 23.00 m2; Budget: Net openings | Openings: 2.00 m2 (2 openings)");
    const std::set<int> filter{wall};
    EXPECT_EQ(view.notes._item_deduction_comment(item, wall_item, "m2", &filter, shares),
              "Gross: 12.50 m2; Net: 11.50 m2; Budget: Net openings | Openings: 1.00 m2 (1 opening)");
}

// The deducted area adds up over the layers, 1.00 + 1.00 = 2.00 m2, but both cover the same window
// of the same wall, so the count stays at 1. Adding the two measurement notes as text would give 2
// openings.
TEST(BudgetNotes, FinishLayerItemStatesItsOpeningDeductionOnce)
{
    BudgetProject p;
    const int wall_item = p.item(QStringLiteral("Wall"), QStringLiteral("Wall"));
    p.item_at(wall_item).height = 2.5;
    const int source = p.add(wall_item, QStringLiteral("Wall"), {{0, 0}, {1000, 0}}).id;
    p.opening({200, 0}, 1.0, 1.0, source);
    const int layer_item = p.item(QStringLiteral("Wall"), QStringLiteral("Plaster"));
    p.item_at(layer_item).wall_draw_mode = QStringLiteral("finish_layer");
    // Two finish-layer parts along the same source wall, each with the window in its snapshot.
    for (const double y : {10.0, -10.0}) {
        Measurement& layer = p.add(layer_item, QStringLiteral("Wall"), {{0, y}, {1000, y}});
        // The three manual areas must agree, 25.0 - 1.0 = 24.0, and the note text states the same
        // deduction in words.
        layer.manual_wall_gross_area = 25.0;
        layer.manual_wall_net_area = 24.0;
        layer.manual_wall_opening_deduction = 1.0;
        layer.manual_wall_net_note = QStringLiteral("Deducted openings: 1 pcs, 1.00 m². Height: 2.50 m.");
        // Both layers name the same source wall, which is what lets the grouped note see one
        // window and not two.
        layer.offset_source_mid = source;
        layer.exclude_opening_links = true;
    }
    BudgetView view(p.state);
    const Item& item = p.item_at(layer_item);
    const QString grouped =
        view.notes._finish_layer_grouped_opening_comment(item, layer_item, "m2", nullptr, {});
    EXPECT_EQ(grouped, "Openings: 2.00 m2 (1 opening)");
    const QString note = view.notes._item_deduction_comment(item, layer_item, "m2", nullptr, {});
    // The search is case-sensitive, so "Deducted openings:" would not be counted here.
    EXPECT_EQ(note.count(QStringLiteral("Openings:")), 1) << note.toStdString();
    EXPECT_TRUE(note.endsWith(grouped)) << note.toStdString();
    // One measurement alone still explains its own snapshot deduction.
    const Measurement& first = p.state.measurements[2];
    // Index 2 is the first layer, since the wall and its window were added before it.
    EXPECT_TRUE(view.notes._measurement_deduction_comment(item, first, "m2")
                    .contains(QStringLiteral("Openings: 1.00 m2 (1 opening)")));
}

// Sides 0 and 2 of the pit are 10 m each, and index 7 names no side of a four-point outline, so
// the slope length is 20.00 m and a ratio of 0.5 halves it to 10.00. Depth and angle do not scale
// with the ratio. An angle of 120 is shown as 90, and the negative bottom offset as 0.00.
TEST(BudgetNotes, SlopeBackfillNote)
{
    BudgetProject p;
    EarthworkMeasurement pit;
    pit.kind = QStringLiteral("excavation");
    pit.pdf_path = kPlan;
    pit.points = rect(0, 0, 1000, 500);
    pit.slope_segments = {0, 2, 7};
    pit.bottom_offset = -1.0;
    pit.depth = 1.5;
    struct Case
    {
        double angle;
        double ratio;
        QString text;
    };
    const Case cases[] = {
        {120.0, 1.0, "Earthwork: Pit; slope sides 20.00 m; bottom offset 0.00 m; angle 90 deg; depth 1.50 m"},
        {33.5, 0.5,
         "Earthwork: Pit; slope sides 10.00 m; bottom offset 0.00 m; angle 33.5 deg; depth 1.50 m"},
    };
    for (const Case& c : cases) {
        pit.slope_angle = c.angle;
        BudgetView view(p.state);
        EXPECT_EQ(view.notes._earthwork_slope_backfill_comment(pit, "Pit", c.ratio), c.text);
    }
    // With no side chosen, all four count: 10 + 5 + 10 + 5 = 30 m.
    pit.slope_segments.clear();
    BudgetView view(p.state);
    EXPECT_TRUE(
        view.notes._earthwork_slope_backfill_comment(pit, "Pit", 1.0).contains("slope sides 30.00 m"));
    EXPECT_EQ(view.earthworks._earthwork_kind_label("road"), "Road/Area");
    // An unknown kind is shown as its own name, so a label is never blank for it.
    EXPECT_EQ(view.earthworks._earthwork_kind_label("moat"), "moat");
    EXPECT_FALSE(view.earthworks._earthwork_formation_volume(pit, 0.3));
}

// A deduction in m3 is the area times the item's depth, 4.0 x 0.25 = 1.0, and a negative area
// gives 0.
TEST(BudgetNotes, UnitLabelsAndRowQuantities)
{
    struct Case
    {
        const char* system;
        const char* unit;
        double area;
        double expected;
    };
    Item slab;
    slab.depth = 0.25;
    const Case cases[] = {
        {"metric", "m2", 4.0, 4.0},  {"metric", "m3", 4.0, 1.0},
        {"metric", "pcs", 4.0, 4.0}, {"imperial", "ft2", 1.0, 10.763910416709722},
        {"metric", "m2", -3.0, 0.0},
    };
    for (const Case& c : cases) {
        const RowQuantity q = _area_deduction_to_row_qty(c.system, c.area, c.unit, "Area", nullptr, &slab);
        EXPECT_NEAR(q.quantity, c.expected, 1e-9) << c.unit;
        EXPECT_EQ(q.unit, c.unit);
    }
    // For "pcs" the gross and net conversion gives 0, while the deduction conversion above passes
    // the 4.0 through, so the two can't stand in for each other.
    EXPECT_EQ(_area_to_row_qty_for_gross_net("metric", 4.0, "pcs", "Area", nullptr, &slab).quantity, 0.0);
}

} // namespace
} // namespace kelvoran::testing
