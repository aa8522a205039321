// Matching room labels to filled outlines: the relation of a label to an outline, the area range and
// scores, and the greedy order in which labels take their outlines.

#include "kelvoran/auto/room_matching.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvoran {
namespace {

constexpr double kPxpm = 50.0;

// An axis-parallel rectangle in metres (scene units = metres x 50).
PointList rect_m(double x, double y, double w, double h)
{
    return {{x * kPxpm, y * kPxpm},
            {(x + w) * kPxpm, y * kPxpm},
            {(x + w) * kPxpm, (y + h) * kPxpm},
            {x * kPxpm, (y + h) * kPxpm}};
}

RoomLabel label_at(double x_m, double y_m, std::optional<double> area,
                   const QString& name = QStringLiteral("Tuba"))
{
    RoomLabel l;
    l.text = name;
    l.name = name;
    l.scene_center = {x_m * kPxpm, y_m * kPxpm};
    // A box 1 m wide and 0.3 m high about the centre.
    l.scene_bbox = {l.scene_center.x - 25, l.scene_center.y - 7.5, l.scene_center.x + 25,
                    l.scene_center.y + 7.5};
    l.printed_area_m2 = area;
    return l;
}

// 20 m²: 5 x 4.5 m less a notch 1.2 m wide and 25/12 m deep open at the top, its centroid 0.9 m
// below a label standing in the notch.
PointList u_room()
{
    const double d = 2.5 / 1.2;
    const PointList m = {{0, 0}, {1.9, 0}, {1.9, d}, {3.1, d}, {3.1, 0}, {5, 0}, {5, 4.5}, {0, 4.5}};
    PointList out;
    for (const Point& p : m)
        out.push_back({p.x * kPxpm, p.y * kPxpm});
    return out;
}

TEST(RoomMatching, Relation)
{
    const PointList room = u_room();
    struct Case
    {
        const char* what;
        RoomLabel label;
        double pxpm;
        LabelRelation relation;
    };
    RoomLabel box_reaches_in = label_at(-0.3, 2, 20.0);
    // Its centre above the room's top row, the lower edge of its box below it.
    RoomLabel box_reaches_down = label_at(1.0, -0.1, 20.0);
    const std::vector<Case> cases = {
        {"centre above the room, box reaching down into it", box_reaches_down, kPxpm, LabelRelation::Inside},
        {"centre and box above the room's rows", label_at(1.0, -0.2, 20.0), kPxpm, LabelRelation::None},
        {"centre and box below the room's rows", label_at(1.0, 4.7, 20.0), kPxpm, LabelRelation::None},
        {"in the notch, near the centroid", label_at(2.5, 1.5, 20.0), kPxpm, LabelRelation::Near},
        {"centre inside", label_at(2.5, 3.5, 20.0), kPxpm, LabelRelation::Inside},
        {"centre outside, box reaching in", box_reaches_in, kPxpm, LabelRelation::Inside},
        {"far", label_at(20, 20, 25.0), kPxpm, LabelRelation::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(label_polygon_relation(c.label, room, c.pxpm), c.relation) << c.what;

    // Outside the room, its centroid at a distance d: near up to 1.1 m for 25 m², and never under
    // 20 scene units at small scales.
    const PointList small = rect_m(0, 0, 0.2, 0.2);
    struct Near
    {
        double pxpm;
        double distance_units;
        LabelRelation relation;
    };
    for (const Near& n : std::vector<Near>{{50.0, 54.0, LabelRelation::Near},
                                           {50.0, 56.0, LabelRelation::None},
                                           {10.0, 19.5, LabelRelation::Near},
                                           {10.0, 21.0, LabelRelation::None}}) {
        const Point c = polygon_centroid(small);
        RoomLabel l;
        l.printed_area_m2 = 25.0;
        l.scene_center = {c.x + n.distance_units, c.y};
        l.scene_bbox = {l.scene_center.x, l.scene_center.y, l.scene_center.x, l.scene_center.y};
        EXPECT_EQ(label_polygon_relation(l, small, n.pxpm), n.relation) << n.pxpm << " " << n.distance_units;
    }
    // Diagonally the distance counts, not either leg: 38 units both ways is 53.7 (near, limit 55), 40
    // both ways 56.6 (not).
    for (const auto& [leg, relation] : std::vector<std::pair<double, LabelRelation>>{
             {38.0, LabelRelation::Near}, {40.0, LabelRelation::None}}) {
        const Point c = polygon_centroid(small);
        RoomLabel l;
        l.printed_area_m2 = 25.0;
        l.scene_center = {c.x + leg, c.y - leg};
        l.scene_bbox = {l.scene_center.x, l.scene_center.y, l.scene_center.x, l.scene_center.y};
        EXPECT_EQ(label_polygon_relation(l, small, 50.0), relation) << leg;
    }
}

TEST(RoomMatching, AreaRangeScoresAndGreedyOrder)
{
    struct Case
    {
        const char* what;
        std::vector<RoomLabel> labels;
        std::vector<PointList> polygons;
        // For each match in order: the label name and the polygon's index.
        std::vector<std::pair<QString, int>> expected;
    };
    const std::vector<Case> cases = {
        {
            "an 18 m² outline holding the label beats a 20 m² one merely near it",
            {label_at(2.5, 1.5, 20.0)},
            {u_room(), rect_m(0.5, -1.0, 4.5, 4.0)},
            {{QStringLiteral("Tuba"), 1}},
        },
        {"the 20 m² outline near the label, alone, is taken",
         {label_at(2.5, 1.5, 20.0)},
         {u_room()},
         {{QStringLiteral("Tuba"), 0}}},
        {"no printed area matches nothing", {label_at(2.0, 2.0, std::nullopt)}, {rect_m(0, 0, 5, 4)}, {}},
        {"an outline far above the printed area does not fit",
         {label_at(2.0, 2.0, 10.0)},
         {rect_m(0, 0, 5, 4)},
         {}},
        {
            "the label higher on the page takes the shared outline first",
            {label_at(2.0, 1.0, 20.0, QStringLiteral("A")), label_at(2.0, 3.0, 20.0, QStringLiteral("B"))},
            {rect_m(0, 0, 5, 4)},
            {{QStringLiteral("A"), 0}},
        },
        {
            "the second label takes its next best outline",
            {label_at(2.0, 1.0, 20.0, QStringLiteral("A")), label_at(2.0, 3.0, 20.0, QStringLiteral("B"))},
            {rect_m(0, 0, 5, 4), rect_m(0, 2.5, 5, 3.6)},
            {{QStringLiteral("A"), 0}, {QStringLiteral("B"), 1}},
        },
        {
            "pairs come back ordered by the label's place",
            {label_at(2.0, 8.0, 20.0, QStringLiteral("Low")),
             label_at(2.0, 2.0, 20.0, QStringLiteral("High"))},
            {rect_m(0, 6, 5, 4), rect_m(0, 0, 5, 4)},
            {{QStringLiteral("High"), 1}, {QStringLiteral("Low"), 0}},
        },
        {"a sliver the outline test refuses", {label_at(0.5, 0.1, 2.0)}, {rect_m(0, 0, 10, 0.2)}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<RoomMatch> got = match_room_labels_to_polygons(c.labels, c.polygons, kPxpm);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label.name, c.expected[i].first) << c.what;
            EXPECT_EQ(got[i].polygon, c.polygons[static_cast<std::size_t>(c.expected[i].second)]) << c.what;
        }
    }
}

TEST(RoomMatching, RangeBoundsOfThePrintedArea)
{
    // 20 m² printed: 7 and 36 m² pass the range, 6.9 and 36.1 do not; the outline test narrows it
    // further (0.45 .. 1.65), so only the middle of the range survives both.
    struct Case
    {
        double area_m2;
        bool matched;
    };
    for (const Case& c : std::vector<Case>{
             {6.9, false}, {7.0, false}, {9.0, true}, {20.0, true}, {32.0, true}, {36.1, false}}) {
        const double side = std::sqrt(c.area_m2);
        const std::vector<RoomMatch> got = match_room_labels_to_polygons({label_at(side / 2, side / 2, 20.0)},
                                                                         {rect_m(0, 0, side, side)}, kPxpm);
        EXPECT_EQ(!got.empty(), c.matched) << c.area_m2;
    }
}

} // namespace
} // namespace kelvoran
