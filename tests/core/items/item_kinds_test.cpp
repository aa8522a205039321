// The special items the automatic tools recognise (gross areas, the Room Perimeter, wall footprints,
// automatic walls, balconies and terraces), the colours of automatic walls by width and the
// dominant directions of a room outline.

#include "kelvoran/items/item_kinds.h"

#include "core/items/item_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace kelvoran {
namespace {

using testing::make_item;

// One row of the kinds table: the item's name, type and area kind, then the answer expected from
// each of the four predicates, in the order room, gross, perimeter, footprint.
struct KindCase
{
    const char* name;
    const char* typ;
    const char* kind;
    bool room;
    bool gross;
    bool perimeter;
    bool footprint;
};

TEST(ItemKindTests, SpecialAreaItemsByKindAndName)
{
    // The answers may overlap: "Wall width 1" with the kind "room" is both a room and a footprint.
    // Name matches ignore case and outer white space, and a no-break space counts as such. "Gross
    // area 2" fails because that name has to match whole, while the footprint names match by their
    // beginning. A kind alone is enough for "Footprints" and " Gross ".
    const std::vector<KindCase> cases{
        {"Room Perimeter", "Area", "normal", true, false, true, false},
        {"  ROOM PERIMETER\t", "Area", "", true, false, true, false},
        {"Room Perimeter", "Linear", "", false, false, false, false},
        {"Wall width 1", "Area", "room", true, false, false, true},
        {"Wall Width 0,2", "Area", "", false, false, false, true},
        {"\u00a0wall footprint A", "Area", "", false, false, false, true},
        {"Wall width 0,20 m", "Wall", "", false, false, false, false},
        {"Footprints", "Area", "wall_footprint", false, false, false, true},
        {"GROSS AREA", "Area", "", false, true, false, false},
        {"Gross area 2", "Area", "", false, false, false, false},
        {"Floor", "Area", " Gross ", false, true, false, false},
        {"gross area", "Roof", "", false, false, false, false},
        {"Rooms", "Area", "", true, false, false, false},
        {"Roomservice", "Area", "", false, false, false, false},
    };
    for (const KindCase& c : cases) {
        Item item = make_item(QString::fromUtf8(c.name), QString::fromLatin1(c.typ));
        item.area_kind = QString::fromLatin1(c.kind);
        // All four predicates run on every row, so a row also fails when an item is taken for a
        // second kind it does not have.
        EXPECT_EQ(is_room_area_item(item), c.room) << c.name;
        EXPECT_EQ(is_gross_area_item(item), c.gross) << c.name;
        EXPECT_EQ(is_room_perimeter_item(item), c.perimeter) << c.name;
        EXPECT_EQ(is_wall_footprint_item(item), c.footprint) << c.name;
    }
    EXPECT_EQ(wall_footprint_item_name(), QStringLiteral("Wall width"));
    // The index pins the order of the prefixes as well as the text of the second one.
    EXPECT_EQ(wall_footprint_item_name_prefixes()[1], QLatin1StringView("wall footprint"));
}

TEST(ItemKindTests, MeasurementTestsFollowTheirItem)
{
    struct Case
    {
        const char* item_name;
        const char* item_typ;
        const char* measurement_typ;
        bool external;
        bool auto_wall;
        bool footprint;
    };
    // The footprint answer follows the item's type: a Wall measurement on an Area item named "Wall
    // width 0,20 m" is still a footprint and not an automatic wall. Balcony names match with and
    // without the Estonian letters and for Count items too, but the English "Terrace" is not among
    // them.
    const std::vector<Case> cases{
        {"Rõdu 2", "Area", "Area", true, false, false},
        {"rodu", "Area", "Area", true, false, false},
        {"Terrass 12 m²", "Area", "Area", true, false, false},
        {"Balcony", "Count", "Count", true, false, false},
        {"Terrace", "Area", "Area", false, false, false},
        {"Wall width 0,20 m", "Wall", "Wall", false, true, false},
        {"  ROOM WALL FP 3", "Wall", "Wall", false, true, false},
        {"Wall, width 0.25", "Wall", "Wall", false, false, false},
        {"Wall width 0,20 m", "Area", "Area", false, false, true},
        {"Wall width 0,20 m", "Area", "Wall", false, false, true},
        {"Wall width", "Wall", "Linear", false, false, false},
    };
    for (const Case& c : cases) {
        // The list holds a single item, so index 0 resolves and index 1 is the first one past the
        // end.
        const std::vector<Item> items{
            make_item(QString::fromUtf8(c.item_name), QString::fromLatin1(c.item_typ))};
        Measurement m = testing::make_measurement(1, 0, 0.0);
        // Set apart from the item's type, because some rows need the two to differ.
        m.typ = QString::fromLatin1(c.measurement_typ);
        EXPECT_EQ(is_external_room_area_measurement(m, items), c.external) << c.item_name;
        EXPECT_EQ(is_auto_room_wall_measurement(m, items), c.auto_wall) << c.item_name;
        EXPECT_EQ(is_wall_footprint_measurement(m, items), c.footprint) << c.item_name;
        // Without an item every test is false: an index of -1 or one past the list.
        for (int index : {-1, 1}) {
            // Name and types stay as they were, so a true answer below could come only from an
            // index that was not checked.
            m.item_idx = index;
            EXPECT_FALSE(is_external_room_area_measurement(m, items));
            EXPECT_FALSE(is_auto_room_wall_measurement(m, items));
            EXPECT_FALSE(is_wall_footprint_measurement(m, items));
            EXPECT_FALSE(is_room_perimeter_measurement(m, items));
        }
    }
    const std::vector<Item> perimeter{make_item(QStringLiteral("room perimeter"), QStringLiteral("Area"))};
    EXPECT_TRUE(is_room_perimeter_measurement(testing::make_measurement(1, 0, 0.0), perimeter));
}

TEST(ItemKindTests, AutoWallColourByWidthInCentimetres)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double width;
        Rgb color;
    };
    // The rows agree with the width in whole centimetres taken modulo 8: 10 and 2 share a colour,
    // as do 12, 20 and 4, while 40 gives the colour of remainder 0. Zero, negative, infinite and
    // NaN widths get that same colour, and so does 1e300, which is finite but far too large to
    // convert to an integer.
    const std::vector<Case> cases{
        {0.10, {220, 150, 45}},
        {0.12, {220, 90, 95}},
        {0.20, {220, 90, 95}},
        {0.15, {120, 145, 230}},
        {0.25, {45, 170, 125}},
        {0.30, {155, 135, 65}},
        {0.40, {80, 150, 245}},
        {-0.3, {80, 150, 245}},
        {0.0, {80, 150, 245}},
        {nan, {80, 150, 245}},
        {inf, {80, 150, 245}},
        {-inf, {80, 150, 245}},
        // 2.5 cm and 3.5 cm: halves go to the even neighbour, 2 and 4.
        {0.025, {220, 150, 45}},
        {0.035, {220, 90, 95}},
        {1e300, {80, 150, 245}},
    };
    for (const Case& c : cases) {
        const Rgb got = auto_wall_color_for_width(c.width);
        EXPECT_EQ(got.r, c.color.r) << c.width;
        EXPECT_EQ(got.g, c.color.g) << c.width;
        EXPECT_EQ(got.b, c.color.b) << c.width;
    }
}

// Turns the points about the origin, so edge lengths stay and directions shift by the given
// degrees: (300, 0) at 45 degrees becomes about (212.1, 212.1).
PointList rotated(const PointList& points, double degrees)
{
    const double a = degrees * std::numbers::pi / 180.0;
    PointList out;
    for (const Point& p : points)
        out.push_back({p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a)});
    return out;
}

TEST(ItemKindTests, DominantDirectionsOfARoomOutline)
{
    const PointList rectangle{{0, 0}, {400, 0}, {400, 300}, {0, 300}};
    struct Case
    {
        const char* what;
        PointList points;
        std::set<int> keys;
    };
    // Keys are whole degrees of an undirected line. The long chamfer runs (-100, 100), which is
    // 135 degrees and gives -45; its 141.4 of 1341.4 units is about 10.5 %. The short one has 14.1
    // of 1394.1, about 1 %. The edges (2, 400) and (2, -400) lie at about 89.7 and -89.7 degrees
    // and round to 90 and -90.
    const std::vector<Case> cases{
        {"axis-parallel rectangle", rectangle, {0, 90}},
        {"square turned by 45 degrees", rotated({{0, 0}, {300, 0}, {300, 300}, {0, 300}}, 45.0), {-45, 45}},
        {"two points", {{0, 0}, {100, 0}}, {}},
        {"edges all below 4 units", {{0, 0}, {3, 0}, {3, 3}}, {}},
        // A third direction with 8 % of the length joins; one with less does not.
        {"a chamfer long enough", {{0, 0}, {400, 0}, {400, 200}, {300, 300}, {0, 300}}, {0, 90, -45}},
        {"a chamfer too short", {{0, 0}, {400, 0}, {400, 290}, {390, 300}, {0, 300}}, {0, 90}},
        // Nearly vertical edges fall on both sides of the vertical key.
        {"nearly vertical edges", {{0, 0}, {2, 400}, {4, 0}}, {90, -90}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(room_wall_allowed_angle_keys(c.points, 100.0), c.keys) << c.what;
    // At 100 units per metre edges under 5 units are below the 0.05 m minimum; without a scale
    // the floor of 4 units holds.
    const PointList small{{0, 0}, {3.5, 0}, {3.5, 3.5}};
    // The longest edge is the diagonal with about 4.95 units, just under the 5 units that 0.05 m
    // makes at this scale.
    EXPECT_TRUE(room_wall_allowed_angle_keys(small, 100.0).empty());
    // With the floor of 4 units the diagonal stays and the two sides of 3.5 drop out, which leaves
    // 45 as the one key.
    EXPECT_EQ(room_wall_allowed_angle_keys(small, 0.0), (std::set<int>{45}));
}

TEST(ItemKindTests, AngleKeysAndWallLikeDirections)
{
    // An empty set means no restriction, not that nothing is allowed.
    EXPECT_TRUE(room_wall_angle_key_allowed(33, {}));
    // Without a third argument the tolerance is 2 degrees, inclusive: 2 passes against 0 and 3
    // does not.
    EXPECT_TRUE(room_wall_angle_key_allowed(2, {0, 90}));
    EXPECT_FALSE(room_wall_angle_key_allowed(3, {0, 90}));
    EXPECT_TRUE(room_wall_angle_key_allowed(3, {0, 90}, 3));
    // Keys are compared as plain numbers, so -90 and 90 are 180 apart although they name the same
    // line. An outline with nearly vertical edges therefore has to supply both.
    EXPECT_FALSE(room_wall_angle_key_allowed(-90, {90}));

    struct Case
    {
        double dx;
        double dy;
        bool wall_like;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A direction is wall-like when it lies less than 10 degrees from an axis, with the limit
    // itself excluded. A vector of no or almost no length has no usable direction and is refused,
    // as is NaN.
    const std::vector<Case> cases{
        {1, 0, true},
        {0, -5, true},
        {1, std::tan(9.9 * std::numbers::pi / 180.0), true},
        {1, std::tan(10.0 * std::numbers::pi / 180.0), false},
        {1, 1, false},
        {0, 0, false},
        {1e-10, 0, false},
        {nan, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(room_wall_segment_is_wall_like(c.dx, c.dy), c.wall_like) << c.dx << ", " << c.dy;
}

} // namespace
} // namespace kelvoran
