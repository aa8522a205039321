// Metric quantities of one measurement's geometry, the item slope factor and the label texts.

#include "kelvoran/auto/measurement_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace kelvoran {
namespace {

// Absolute tolerance for results between 0 and about 150, wide enough to absorb binary rounding in
// sums and divisions.
constexpr double kTol = 1e-9;
// NaN compares false with every number, so a plain test such as pxpm <= 0 does not catch it. The
// cases feed it in as scale, offset, pitch and value for that reason.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The ring stays open: four corners, with the first not repeated at the end. At 150 pixels per
// metre a size of 150 is a side of 1 m, which keeps the expected figures easy to check by hand.
PointList square(double x0, double y0, double size)
{
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// The value is the stored quantity that some functions return when scale or points are unusable.
// The tests give it a number the geometry would not produce, so a result shows which source it
// came from.
Measurement area(PointList points, std::vector<PointList> holes = {}, double value = 0.0,
                 const QString& typ = QStringLiteral("Area"))
{
    Measurement m;
    // The label tests rely on this id: it comes back as "measurement #7".
    m.id = 7;
    m.typ = typ;
    m.points = std::move(points);
    // With no holes passed, the field keeps its default instead of receiving an empty list.
    if (!holes.empty())
        m.holes = std::move(holes);
    m.value = value;
    return m;
}

// ---- Net area, gross area and perimeter ---------------------------------------------------------

struct OutlineCase
{
    const char* name;
    Measurement measurement;
    // Pixels per metre. Lengths divide by it once and areas twice: 75 x 75 px at 150 is 5625 /
    // 22500 = 0.25 m².
    double pxpm;
    double net;
    double gross;
    double perimeter;
};

TEST(MeasurementMetrics, NetGrossAndPerimeter)
{
    // The oversized hole would leave 1 - 4 = -3 m², so net stops at 0. The perimeter follows the
    // outline alone and stays 4 m with a hole. Without a usable scale, net is 0 while gross and
    // perimeter give back the stored 7. With only two points all three are 0 and the stored 5 is
    // ignored.
    const std::vector<OutlineCase> cases = {
        {"square", area(square(0, 0, 150)), 150.0, 1.0, 1.0, 4.0},
        {"hole", area(square(0, 0, 150), {square(30, 30, 75)}), 150.0, 0.75, 1.0, 4.0},
        {"hole larger than outline", area(square(0, 0, 150), {square(-10, -10, 300)}), 150.0, 0.0, 1.0, 4.0},
        {"hole of two points does not count", area(square(0, 0, 150), {{{10, 10}, {20, 20}}}), 150.0, 1.0,
         1.0, 4.0},
        {"two points", area({{0, 0}, {150, 0}}, {}, 5.0), 150.0, 0.0, 0.0, 0.0},
        {"no scale: stored value", area(square(0, 0, 150), {}, 7.0), 0.0, 0.0, 7.0, 7.0},
        {"negative scale", area(square(0, 0, 150), {}, 7.0), -3.0, 0.0, 7.0, 7.0},
        {"scale that is no number", area(square(0, 0, 150), {}, 7.0), kNaN, 0.0, 7.0, 7.0},
        {"other scale", area(square(0, 0, 300)), 100.0, 9.0, 9.0, 12.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(measurement_area_m2(c.measurement, c.pxpm), c.net, kTol);
        EXPECT_NEAR(measurement_area_gross_m2(c.measurement, c.pxpm), c.gross, kTol);
        EXPECT_NEAR(measurement_perimeter_m(c.measurement, c.pxpm), c.perimeter, kTol);
    }
}

TEST(MeasurementMetrics, GrossAndCutWithPitch)
{
    struct Case
    {
        const char* name;
        Measurement measurement;
        double pxpm;
        // A slope factor that multiplies areas, not an angle in degrees.
        double pitch;
        double gross;
        double cut;
    };
    // The hole is 0.25 m² of a 1 m² outline. The stored 3.0 matches neither figure, so it can only
    // show up where the geometry is not used.
    const Measurement holed = area(square(0, 0, 150), {square(30, 30, 75)}, 3.0);
    // The copies differ from the original in type alone, so a different result for the same pitch
    // comes from the type.
    Measurement roof = holed;
    roof.typ = QStringLiteral("Roof");
    Measurement facade = holed;
    facade.typ = QStringLiteral("Facade");
    // The pitch scales gross and cut alike: 1 x 1.2 and 0.25 x 1.2 = 0.3. A stored value is
    // returned without it, so the row without scale expects 3.0 and not 3.6. Two points also give
    // the stored value here, where measurement_area_gross_m2 gives 0.
    const std::vector<Case> cases = {
        {"plain", holed, 150.0, 1.0, 1.0, 0.25},
        {"area with pitch", holed, 150.0, 1.2, 1.2, 0.3},
        {"roof with pitch", roof, 150.0, 1.2, 1.2, 0.3},
        {"pitch only for areas and roofs", facade, 150.0, 1.2, 1.0, 0.25},
        {"pitch 0 counts as 1", holed, 150.0, 0.0, 1.0, 0.25},
        {"pitch no number counts as 1", holed, 150.0, kNaN, 1.0, 0.25},
        {"no scale", holed, 0.0, 1.2, 3.0, 0.0},
        {"two points", area({{0, 0}, {1, 1}}, {}, 2.0), 150.0, 1.0, 2.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gross comes first, then cut. Both are doubles, so a swapped order would still compile.
        const auto [gross, cut] = measurement_gross_cut_m2(c.measurement, c.pxpm, c.pitch);
        EXPECT_NEAR(gross, c.gross, kTol);
        EXPECT_NEAR(cut, c.cut, kTol);
    }
}

// ---- Offset areas -----------------------------------------------------------------------------------

TEST(MeasurementMetrics, OffsetAreaGrowsAndShrinksWithMitreJoins)
{
    struct Case
    {
        const char* name;
        Measurement measurement;
        double pxpm;
        // Metres, applied on every side: 0.1 m is 15 px, so a 150 px square grows to 180 px and
        // 180² / 22500 = 1.44. At -0.1 it shrinks to 120 px, giving 0.64. At -1.0 the inset of 150
        // px exceeds the half width of 75 px and nothing remains.
        double offset;
        // When false, holes are ignored altogether, so the result starts from the gross area.
        bool include_holes;
        double expected;
    };
    const Measurement plain = area(square(0, 0, 150), {}, 9.0);
    const Measurement holed = area(square(0, 0, 150), {square(30, 30, 75)}, 9.0);
    const std::vector<Case> cases = {
        // Mitre joins keep the corners square: 1.2 x 1.2, not the rounded 1.4314.
        {"grown", plain, 150.0, 0.1, true, 1.44},
        {"shrunk", plain, 150.0, -0.1, true, 0.64},
        {"shrunk away", plain, 150.0, -1.0, true, 0.0},
        {"tiny offset gives the net area", holed, 150.0, 1e-10, true, 0.75},
        {"tiny offset without holes gives the gross area", holed, 150.0, 1e-10, false, 1.0},
        {"offset no number counts as 0", holed, 150.0, kNaN, true, 0.75},
        // The hole shrinks as the outline grows: (180² - 45²) / 150².
        {"grown with hole", holed, 150.0, 0.1, true, (180.0 * 180.0 - 45.0 * 45.0) / 22500.0},
        {"grown without hole", holed, 150.0, 0.1, false, 1.44},
        {"no scale", holed, 0.0, 0.1, true, 9.0},
        {"two points", area({{0, 0}, {150, 0}}, {}, 9.0), 150.0, 0.1, true, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional fifth argument, a perimeter, is left out here; the fallback test further
        // down passes it.
        EXPECT_NEAR(measurement_area_with_offset_m2(c.measurement, c.pxpm, c.offset, c.include_holes),
                    c.expected, 1e-9);
    }
}

// The lobes wind in opposite directions, so a shoelace sum over the raw ring cancels to 0. The
// area has to come from geometry that resolves the crossing first.
TEST(MeasurementMetrics, OffsetAreaKeepsBothLobesOfASelfCrossingOutline)
{
    // A bow-tie of two triangles of 0.25 m² each, grown by 1 mm: both lobes stay and grow (each by
    // its perimeter of about 2.41 m times the offset), where a repair that dropped a lobe gave
    // about half.
    const Measurement bow_tie = area({{0, 0}, {150, 150}, {150, 0}, {0, 150}});
    const double grown = measurement_area_with_offset_m2(bow_tie, 150.0, 0.001);
    // The expected growth is 2 x 2.41 x 0.001, about 0.0048 m². The lower bound therefore proves
    // that both lobes are there and have grown, and the upper one that nothing is counted twice.
    EXPECT_GT(grown, 0.5);
    EXPECT_LT(grown, 0.51);
}

TEST(MeasurementMetrics, OffsetAreaFallsBackOnPerimeterApproximation)
{
    // A coordinate that is no number cannot become a polygon: plain area (0 here) + perimeter x
    // offset + pi x offset².
    const Measurement broken = area({{0, 0}, {150, 0}, {kNaN, 150}, {0, 150}});
    const double offset = 0.1;
    // In numbers: 0.4 + 0.0314 = 0.4314 m². With the offset negated the sum is -0.4 + 0.0314 =
    // -0.3686, which is raised to exactly 0, hence the exact comparison at the end.
    EXPECT_NEAR(measurement_area_with_offset_m2(broken, 150.0, offset, true, 4.0),
                4.0 * offset + std::numbers::pi * offset * offset, 1e-12);
    // A perimeter that is no number counts as 0.
    EXPECT_NEAR(measurement_area_with_offset_m2(broken, 150.0, offset, true, kNaN),
                std::numbers::pi * offset * offset, 1e-12);
    // Never below 0.
    EXPECT_EQ(measurement_area_with_offset_m2(broken, 150.0, -offset, true, 4.0), 0.0);
}

// ---- Lengths and angles -------------------------------------------------------------------------

TEST(MeasurementMetrics, LengthValueByType)
{
    struct Case
    {
        const char* typ;
        PointList points;
        double stored;
        double pxpm;
        double expected;
    };
    // An open path: 300 + 150 = 450 px, or 3 m at 150. The edge back to the start is not added.
    const PointList path = {{0, 0}, {300, 0}, {300, 150}};
    // Line types measure the path and ignore the stored 99, even without a scale, where they give
    // 0. The area-like types and Volume return the stored value, but an Area without points gives
    // 0. Count has no length at all.
    const std::vector<Case> cases = {
        {"Linear", path, 99.0, 150.0, 3.0},    {"Wall", path, 99.0, 150.0, 3.0},
        {"Dimension", path, 99.0, 150.0, 3.0}, {"Area", path, 4.5, 150.0, 4.5},
        {"Roof", path, 4.5, 150.0, 4.5},       {"Volume", path, 4.5, 150.0, 4.5},
        {"Cutout", path, 4.5, 150.0, 4.5},     {"Count", path, 4.5, 150.0, 0.0},
        {"Linear", path, 99.0, 0.0, 0.0},      {"Area", {}, 4.5, 150.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typ);
        EXPECT_NEAR(measurement_length_value(QString::fromLatin1(c.typ), c.points, c.stored, c.pxpm),
                    c.expected, kTol);
    }
}

TEST(MeasurementMetrics, AngleFoldsMirrorImagesTogether)
{
    struct Case
    {
        const char* name;
        const char* typ;
        PointList points;
        double expected;
    };
    const double dx = std::cos(std::numbers::pi / 6.0) * 100.0;
    const double dy = std::sin(std::numbers::pi / 6.0) * 100.0;
    // The results match the magnitude of the direction from first to last point, with 180 folded
    // to 0. The reversed 30 degree line points at -150 and so gives 150, not 30. Points in between
    // have no influence.
    const std::vector<Case> cases = {
        {"horizontal", "Linear", {{0, 0}, {10, 0}}, 0.0},
        {"horizontal reversed", "Linear", {{10, 0}, {0, 0}}, 0.0},
        {"+30", "Wall", {{0, 0}, {dx, dy}}, 30.0},
        {"-30 mirrors +30", "Wall", {{0, 0}, {dx, -dy}}, 30.0},
        {"reverse of +30 adds up to 180", "Dimension", {{dx, dy}, {0, 0}}, 150.0},
        {"vertical", "Linear", {{0, 0}, {0, 5}}, 90.0},
        {"last point decides", "Linear", {{0, 0}, {50, 50}, {0, 10}}, 90.0},
        {"no direction", "Linear", {{3, 3}, {3, 3}}, 0.0},
        {"one point", "Linear", {{3, 3}}, 0.0},
        {"not a line type", "Area", {{0, 0}, {0, 5}}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(measurement_angle_deg(QString::fromLatin1(c.typ), c.points), c.expected, 1e-9);
    }
}

// ---- Pitch factor -----------------------------------------------------------------------------------

TEST(MeasurementMetrics, ItemPitchFactor)
{
    struct Case
    {
        // Degrees, unlike the ready factor that measurement_gross_cut_m2 takes.
        double pitch;
        double expected;
    };
    // The factor is 1 / cos(pitch), so 60 degrees gives 1 / 0.5 = 2. Negative and NaN pitches
    // count as flat. Just below the clamp, 89.99 degrees still follows the formula and gives about
    // 5730.
    const std::vector<Case> cases = {
        {-5.0, 1.0},
        {0.0, 1.0},
        {kNaN, 1.0},
        {30.0, 1.1547005383792515},
        {45.0, 1.414213562373095},
        {60.0, 2.0},
        {89.99, 1.0 / std::cos(89.99 * std::numbers::pi / 180.0)},
        // The clamp value itself counts as vertical, not as 1 / cos(89.999°) (about 57296).
        {89.999, kVerticalPitchFactor},
        {90.0, kVerticalPitchFactor},
        {std::numeric_limits<double>::infinity(), kVerticalPitchFactor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        Item item;
        item.pitch_deg = c.pitch;
        // The tolerance is relative because the factors run from 1 into the thousands, where a
        // fixed 1e-9 would be too strict for doubles.
        EXPECT_NEAR(item_pitch_factor(item), c.expected, 1e-9 * c.expected);
    }
}

// ---- Item index -------------------------------------------------------------------------------------

TEST(MeasurementMetrics, SafeItemIndexFromStoredMaps)
{
    struct Case
    {
        const char* name;
        Json stored;
        int expected;
    };
    // Cutting toward zero turns -1.7 into -1, where rounding down would give -2. Text must be a
    // whole number, though blanks around it are accepted. 1e12 exceeds the range of int, and
    // converting such a double is undefined in C++, so it has to be rejected before the cast.
    const std::vector<Case> cases = {
        {"integer", Json::object({{"item_idx", 3}}), 3},
        {"real cut toward zero", Json::object({{"item_idx", 2.9}}), 2},
        {"negative real cut toward zero", Json::object({{"item_idx", -1.7}}), -1},
        {"integer text", Json::object({{"item_idx", " 4 "}}), 4},
        {"fractional text", Json::object({{"item_idx", "4.5"}}), -9},
        {"word", Json::object({{"item_idx", "four"}}), -9},
        {"null", Json::object({{"item_idx", nullptr}}), -9},
        {"list", Json::object({{"item_idx", Json::array({1})}}), -9},
        {"too large", Json::object({{"item_idx", 1e12}}), -9},
        {"missing", Json::object(), -9},
        {"no map", Json::array(), -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fallback -9 equals no valid result in the table and differs from the default -1, so
        // it proves that the argument is used.
        EXPECT_EQ(safe_measurement_item_idx(c.stored, -9), c.expected);
    }
    EXPECT_EQ(safe_measurement_item_idx(Json::object()), -1);
    Measurement m;
    m.item_idx = 5;
    // A Measurement already holds an int, which comes back as it is.
    EXPECT_EQ(safe_measurement_item_idx(m), 5);
}

// ---- Labels -----------------------------------------------------------------------------------------

TEST(MeasurementLabels, LabelNameRules)
{
    struct Case
    {
        QString display;
        QString item;
        const char* typ;
        QString expected;
    };
    // A display name that is not blank wins and is only trimmed. Otherwise an Area drops one
    // trailing number of one or two digits set off by a space, so "Room 2 14" keeps its 2. The
    // stems "A" and "A1" keep their number, as do four digits and other types.
    const std::vector<Case> cases = {
        {"", QStringLiteral("Köök 12"), "Area", QStringLiteral("Köök")},
        {"", "Room 2 14", "Area", "Room 2"},
        {"", "Office 3", "Area", "Office"},
        {"", "  Office   3  ", "Area", "Office"},
        {"", QStringLiteral("Šaht 7"), "Area", QStringLiteral("Šaht")},
        {"", "A 12", "Area", "A 12"},
        {"", "A1 12", "Area", "A1 12"},
        {"", "Room 1234", "Area", "Room 1234"},
        {"", "Room12", "Area", "Room12"},
        {"", QStringLiteral("Köök 12"), "Linear", QStringLiteral("Köök 12")},
        {"  Meeting room ", "Office 3", "Area", "Meeting room"},
        {"   ", " Office 3 ", "Area", "Office"},
        {"", "", "Area", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        EXPECT_EQ(measurement_label_name(c.display, c.item, QString::fromLatin1(c.typ)), c.expected);
    }
}

TEST(MeasurementLabels, RoomGroupsAndLabels)
{
    Item kitchen;
    kitchen.name = QStringLiteral("  Kitchen ");
    Item unnamed;
    // The vector copies the items, so names must be set before this line. Valid indexes are 0 and
    // 1.
    const std::vector<Item> items = {kitchen, unnamed};

    Measurement by_item = area(square(0, 0, 10), {}, 12.345);
    by_item.item_idx = 0;
    Measurement shouting = by_item;
    shouting.display_name = QStringLiteral("KITCHEN");
    Measurement outside = by_item;
    outside.item_idx = -1;
    Measurement beyond = by_item;
    // One past the last item, the first index that must not be looked up.
    beyond.item_idx = 2;
    Measurement nameless_item = by_item;
    nameless_item.item_idx = 1;

    EXPECT_EQ(auto_finish_room_group_name(by_item, items), QStringLiteral("Kitchen"));
    EXPECT_EQ(auto_finish_room_group_name(shouting, items), QStringLiteral("KITCHEN"));
    EXPECT_EQ(auto_finish_room_group_name(outside, items), QStringLiteral("Room"));
    EXPECT_EQ(auto_finish_room_group_name(beyond, items), QStringLiteral("Room"));
    EXPECT_EQ(auto_finish_room_group_name(nameless_item, items), QStringLiteral("Room"));
    // Names keep their spelling but keys ignore case, so "Kitchen" and "KITCHEN" fall into one
    // group.
    EXPECT_EQ(auto_finish_room_group_key(by_item, items), auto_finish_room_group_key(shouting, items));
    EXPECT_NE(auto_finish_room_group_key(by_item, items), auto_finish_room_group_key(outside, items));

    EXPECT_EQ(auto_finish_room_label(by_item, items), QStringLiteral("Kitchen - 12.35 m² - measurement #7"));
    // The formatter receives the raw 12.345, not the rounded 12.35, and supplies number and unit
    // together: 12.345 x 2 = 24.69.
    EXPECT_EQ(
        auto_finish_room_label(by_item, items, [](double m2) { return QString::number(m2 * 2) + " x"; }),
        QStringLiteral("Kitchen - 24.69 x - measurement #7"));
    // An exception from the formatter does not reach the caller; the label shows zero instead of
    // the measured area. The lambda needs its explicit return type, since a body that only throws
    // would deduce void.
    EXPECT_EQ(
        auto_finish_room_label(by_item, items, [](double) -> QString { throw std::runtime_error("no"); }),
        QStringLiteral("Kitchen - 0.00 m² - measurement #7"));
    Measurement not_a_number = by_item;
    not_a_number.value = kNaN;
    EXPECT_EQ(auto_finish_room_label(not_a_number, items),
              QStringLiteral("Kitchen - 0.00 m² - measurement #7"));
}

TEST(MeasurementLabels, CountValuesAndLabels)
{
    struct Case
    {
        const char* name;
        bool use_fixed;
        double fixed;
        double mark_value;
        double expected_value;
        QString expected_label;
    };
    // The fixed quantity applies only when flagged and above 0; otherwise the count value is 1 and
    // the label uses the mark value. Without the flag, a mark value of about 1, zero, negative or
    // NaN leaves the bare name. With the flag, even a quantity of 1 is written out.
    const std::vector<Case> cases = {
        {"fixed quantity", true, 4.0, 1.0, 4.0, "Door - 4 pcs"},
        {"fixed quantity replaces the mark value", true, 4.0, 2.5, 4.0, "Door - 4 pcs"},
        {"flag with fixed quantity 0", true, 0.0, 1.0, 1.0, "Door - 1 pcs"},
        {"flag with negative fixed quantity", true, -2.0, 1.0, 1.0, "Door - 1 pcs"},
        {"single mark", false, 4.0, 1.0, 1.0, "Door"},
        {"nearly one", false, 0.0, 1.0 + 1e-12, 1.0, "Door"},
        {"fraction", false, 0.0, 2.5, 1.0, "Door - 2.5 pcs"},
        {"whole number", false, 0.0, 3.0, 1.0, "Door - 3 pcs"},
        {"six significant digits", false, 0.0, 1234567.0, 1.0, "Door - 1.23457e+06 pcs"},
        {"zero", false, 0.0, 0.0, 1.0, "Door"},
        {"negative", false, 0.0, -2.0, 1.0, "Door"},
        {"no number", false, 0.0, kNaN, 1.0, "Door"},
        {"fixed quantity no number", true, kNaN, 2.0, 1.0, "Door - 2 pcs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Item door;
        door.name = QStringLiteral("Door");
        door.unit = QStringLiteral("pcs");
        door.use_fixed_quantity = c.use_fixed;
        door.fixed_quantity = c.fixed;
        // This value depends on the item alone, so the row with a mark of 2.5 still expects 1.
        EXPECT_DOUBLE_EQ(count_measurement_value_for_item(door), c.expected_value);
        EXPECT_EQ(count_measurement_label(door, c.mark_value), c.expected_label);
    }
}

} // namespace
} // namespace kelvoran
