// The finish-layer parts along one wall segment and one room, on plain shapes at 100 units per
// metre: minimum lengths, the side facing the room, the doorway gap, the end caps, holes, keys and
// which rooms can receive finish layers.

#include "kelvoran/finishes/finish_parts.h"

#include "kelvoran/walls/neighbour_search.h"

#include "core/quantities/quantity_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace kelvoran::finishes {
namespace {

using testing::rect;

constexpr double kScale = 100.0;
constexpr double kTol = 16.0; // max(0.16 m, 10 px) at 100 px/m

Shape room_shape(const PointList& shell, std::vector<PointList> holes = {})
{
    std::optional<Shape> shape = valid_polygon_shape(Polygon{shell, std::move(holes)});
    EXPECT_TRUE(shape.has_value());
    return shape ? *shape : Shape();
}

double total_length(const std::vector<PointList>& parts)
{
    double total = 0.0;
    for (const PointList& part : parts)
        total += polyline_length(part);
    return total;
}

TEST(FinishParts, SpanSamplingOpensAndClosesRunsHalfAStepWide)
{
    // Ten steps of 1 over 10 units; samples 3 to 5 active give one span 2.5 .. 5.5.
    const auto spans = sample_spans(10.0, 1.0, [](double t) { return t >= 3.0 && t <= 5.0; });
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_DOUBLE_EQ(spans[0].first, 2.5);
    EXPECT_DOUBLE_EQ(spans[0].second, 5.5);
    // A run still open at the end reaches the full length; a first active sample starts at 0.
    const auto open = sample_spans(10.0, 1.0, [](double t) { return t <= 1.0 || t >= 8.0; });
    ASSERT_EQ(open.size(), 2u);
    EXPECT_DOUBLE_EQ(open[0].first, 0.0);
    EXPECT_DOUBLE_EQ(open[1].second, 10.0);
    EXPECT_TRUE(
        sample_spans(std::numeric_limits<double>::quiet_NaN(), 1.0, [](double) { return true; }).empty());
}

// Each operation's shortest segment that still gives a part, and one just below it.
TEST(FinishParts, MinimumSegmentLengths)
{
    const Shape room = room_shape(rect(0, 0, 400, 300));
    const std::optional<Shape> mask = room_boundary_mask(room, kTol);
    ASSERT_TRUE(mask);
    struct Case
    {
        const char* what;
        double length;
        bool gives_part;
    };
    const Case boundary_cases[] = {{"boundary 7 px", 7.0, false}, {"boundary 9 px", 9.0, true}};
    for (const Case& c : boundary_cases) {
        const PointList wall{{100, 0}, {100 + c.length, 0}};
        EXPECT_EQ(!wall_boundary_parts(wall, room, *mask, kTol, kScale).empty(), c.gives_part) << c.what;
    }
    const Case face_cases[] = {{"face 5.9 px", 5.9, false}, {"face 6 px", 6.0, true}};
    for (const Case& c : face_cases) {
        const PointList wall{{100, 0}, {100 + c.length, 0}};
        EXPECT_EQ(!wall_footprint_room_side_parts(wall, room, kTol, kScale, 0.2).empty(), c.gives_part)
            << c.what;
    }
    // A partition entering from the top and ending inside the room at y = 100.
    const Case cap_cases[] = {{"cap 6 px", 6.0, false}, {"cap 6.5 px", 6.5, true}};
    for (const Case& c : cap_cases) {
        const PointList wall{{200, 100 - c.length}, {200, 100}};
        EXPECT_EQ(!wall_end_cap_parts(wall, 0, room, kScale, 0.2, {}).empty(), c.gives_part) << c.what;
    }
    const Case interior_cases[] = {{"interior 7 px", 7.0, false}, {"interior 40 px", 40.0, true}};
    for (const Case& c : interior_cases) {
        const PointList wall{{150, 150}, {150 + c.length, 150}};
        EXPECT_EQ(!wall_interior_side_parts(wall, room, *mask, kTol, kScale).empty(), c.gives_part) << c.what;
    }
}

TEST(FinishParts, FaceOnTheRoomSideAndTheTieGoesLeft)
{
    const Shape room = room_shape(rect(0, 0, 400, 300));
    struct Case
    {
        const char* what;
        PointList wall;
        double face_y;
    };
    const Case cases[] = {
        // Room below the top edge: the left normal of a left-to-right wall points into it.
        {"top edge, left to right", {{0, 0}, {400, 0}}, 10.0},
        {"top edge, right to left", {{400, 0}, {0, 0}}, 10.0},
        // Through the middle the room is equal on both sides: the left face is used.
        {"middle, left to right", {{0, 150}, {400, 150}}, 160.0},
        {"middle, right to left", {{400, 150}, {0, 150}}, 140.0},
    };
    for (const Case& c : cases) {
        const auto parts = wall_footprint_room_side_parts(c.wall, room, kTol, kScale, 0.2);
        ASSERT_EQ(parts.size(), 1u) << c.what;
        EXPECT_NEAR(parts[0].front().y, c.face_y, 1e-9) << c.what;
        EXPECT_NEAR(parts[0].back().y, c.face_y, 1e-9) << c.what;
        EXPECT_NEAR(polyline_length(parts[0]), 400.0, 1e-6) << c.what;
    }
}

TEST(FinishParts, DoorwayGapInTheFaceIsJoinedUpToFourFootprints)
{
    // The room leaves the wall over a recess 1 m deep; up to max(4 W, 1.2 m, 40 px) = 120 px of
    // the face without room beside it is bridged (a doorway), a wider one splits the face.
    struct Case
    {
        double recess;
        std::size_t parts;
    };
    const Case cases[] = {{100.0, 1}, {300.0, 2}};
    for (const Case& c : cases) {
        const double x1 = 200.0 + c.recess;
        const Shape room = room_shape(
            {{0, 0}, {200, 0}, {200, 100}, {x1, 100}, {x1, 0}, {x1 + 300, 0}, {x1 + 300, 300}, {0, 300}});
        const auto parts = wall_footprint_room_side_parts({{0, 0}, {x1 + 300, 0}}, room, kTol, kScale, 0.2);
        EXPECT_EQ(parts.size(), c.parts) << "recess " << c.recess;
    }
}

TEST(FinishParts, EndCapIsBlockedByAnotherWallsVertexOnly)
{
    const Shape room = room_shape(rect(0, 0, 400, 300));
    const PointList wall{{200, -100}, {200, 100}};
    const auto free_end = wall_end_cap_parts(wall, 0, room, kScale, 0.2, {});
    ASSERT_EQ(free_end.size(), 1u);
    // Across the end, the full 0.2 m width.
    EXPECT_NEAR(polyline_length(free_end[0]), 20.0, 1e-6);
    EXPECT_NEAR(free_end[0].front().y, 100.0, 1e-9);

    struct Case
    {
        const char* what;
        PointList other;
        bool capped;
    };
    // End tolerance max(0.75 H, 0.08 m, 8 px) = 8 px.
    const Case cases[] = {
        {"vertex 5 px away", {{205, 100}, {300, 100}}, false},
        {"vertex 10 px away", {{210, 100}, {300, 100}}, true},
        {"passing without a vertex near", {{100, 104}, {300, 104}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!wall_end_cap_parts(wall, 0, room, kScale, 0.2, {c.other}).empty(), c.capped) << c.what;

    // On a project: a finish layer's vertex never blocks, a normal wall's does.
    testing::QuantityProject project(kScale);
    const int wall_item = project.item(QStringLiteral("Wall"), QStringLiteral("Wall"));
    const int finish_item = project.item(QStringLiteral("Wall"), QStringLiteral("Plaster"));
    project.item_at(finish_item).wall_draw_mode = QStringLiteral("finish_layer");
    project.add(wall_item, QStringLiteral("Wall"), wall);
    project.add(finish_item, QStringLiteral("Wall"), {{204, 100}, {300, 100}});
    EXPECT_FALSE(
        wall_end_cap_parts(wall, 0, room, kScale, 0.2, end_cap_blocking_walls(project.state, 0)).empty());
    project.add(wall_item, QStringLiteral("Wall"), {{204, 100}, {300, 100}});
    EXPECT_TRUE(
        wall_end_cap_parts(wall, 0, room, kScale, 0.2, end_cap_blocking_walls(project.state, 0)).empty());
}

// The face parts measure each sample's overlap on the room cut once to the band; cutting the room
// by every sample's strip must give the same parts. Rooms of every kind (plain, L-shaped, with a
// hole, turned), walls along their sides at the face distance and off it, slanted, crossing and
// partly along.
TEST(FinishParts, FacePartsFromTheBandCutMatchThePerSampleCut)
{
    std::mt19937 rng(2718u);
    std::uniform_real_distribution<double> size(150.0, 600.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 3);
    int compared = 0;
    int with_parts = 0;
    for (int c = 0; c < 120; ++c) {
        const double w = size(rng), h = size(rng);
        PointList shell = rect(0, 0, w, h);
        std::vector<PointList> holes;
        const int k = kind(rng);
        if (k == 1)
            shell = {{0, 0}, {w, 0}, {w, h / 2}, {w / 2, h / 2}, {w / 2, h}, {0, h}};
        if (k == 2)
            holes.push_back(rect(w / 4, h / 4, w / 2, h / 2));
        const double turn = k == 3 ? unit(rng) * std::numbers::pi : 0.0;
        const auto turned = [turn](const Point& p) {
            return Point{p.x * std::cos(turn) - p.y * std::sin(turn),
                         p.x * std::sin(turn) + p.y * std::cos(turn)};
        };
        for (Point& p : shell)
            p = turned(p);
        for (PointList& hole : holes)
            for (Point& p : hole)
                p = turned(p);
        const Shape room = room_shape(shell, holes);
        for (int j = 0; j < 6; ++j) {
            // Along a side of the shell, at up to 0.3 m either side, leaning up to 3 degrees,
            // sometimes running past the corner.
            const std::size_t e = static_cast<std::size_t>(unit(rng) * shell.size()) % shell.size();
            const Point a = shell[e], b = shell[(e + 1) % shell.size()];
            const double len = dist(a, b);
            const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
            const double off = (unit(rng) - 0.5) * 60.0;
            const double lean = (unit(rng) - 0.5) * 6.0 * std::numbers::pi / 180.0;
            const double t0 = (unit(rng) - 0.3) * len, t1 = t0 + (0.2 + unit(rng)) * len;
            const auto at = [&](double t) {
                const double n = off + (t - t0) * std::tan(lean);
                return Point{a.x + ux * t - uy * n, a.y + uy * t + ux * n};
            };
            const PointList wall{at(t0), at(t1)};
            const double width = 0.1 + unit(rng) * 0.3;
            const std::vector<PointList> fast =
                wall_footprint_room_side_parts(wall, room, kTol, kScale, width);
            std::vector<PointList> plain;
            {
                const walls::PlainNeighbourSearch reference;
                plain = wall_footprint_room_side_parts(wall, room, kTol, kScale, width);
            }
            ++compared;
            with_parts += fast.empty() ? 0 : 1;
            ASSERT_EQ(fast.size(), plain.size()) << "room " << c << " wall " << j;
            for (std::size_t i = 0; i < fast.size(); ++i) {
                ASSERT_EQ(fast[i].size(), plain[i].size());
                for (std::size_t q = 0; q < fast[i].size(); ++q) {
                    EXPECT_NEAR(fast[i][q].x, plain[i][q].x, 1e-9) << "room " << c << " wall " << j;
                    EXPECT_NEAR(fast[i][q].y, plain[i][q].y, 1e-9) << "room " << c << " wall " << j;
                }
            }
        }
    }
    // The walls were placed to give parts more often than not.
    EXPECT_EQ(compared, 720);
    EXPECT_GT(with_parts, compared / 2);
}

TEST(FinishParts, HoleRingCountsAsRoomBoundary)
{
    const Shape room = room_shape(rect(0, 0, 600, 400), {rect(200, 150, 200, 100)});
    const std::optional<Shape> boundary = shape_boundary(room);
    ASSERT_TRUE(boundary);
    const auto rings = shape_line_parts(*boundary);
    ASSERT_EQ(rings.size(), 2u);
    EXPECT_NEAR(polyline_length(rings[0]), 2000.0, 1e-6);
    EXPECT_NEAR(polyline_length(rings[1]), 600.0, 1e-6);

    const std::optional<Shape> mask = room_boundary_mask(room, kTol);
    ASSERT_TRUE(mask);
    // A wall along the hole's top edge borders the room there.
    const PointList along_hole{{200, 150}, {400, 150}};
    EXPECT_NEAR(total_length(wall_boundary_parts(along_hole, room, *mask, kTol, kScale)), 200.0, 5.0);
    EXPECT_FALSE(wall_projected_room_boundary_parts(along_hole, room, kTol, kScale).empty());
    EXPECT_FALSE(wall_footprint_room_side_parts(along_hole, room, kTol, kScale, 0.2).empty());
    // Through the room and the hole: the interior leaves out the band around the hole.
    const auto interior = wall_interior_side_parts({{100, 200}, {500, 200}}, room, *mask, kTol, kScale);
    ASSERT_EQ(interior.size(), 2u);
    EXPECT_LT(interior[0].back().x, 200.0 - kTol + 1e-6);
    EXPECT_GT(interior[1].front().x, 400.0 + kTol - 1e-6);
}

TEST(FinishParts, RoomSideFilterPrefersTheRoomSideButKeepsABoundaryStretch)
{
    const Shape room = room_shape(rect(0, 0, 400, 300));
    const std::optional<Shape> mask = room_boundary_mask(room, kTol);
    ASSERT_TRUE(mask);
    // 12 px outside the room, beyond the probe (0.65 t = 10.4 px) but within t: stage 2 keeps it.
    const auto outside = wall_boundary_parts({{50, -12}, {350, -12}}, room, *mask, kTol, kScale);
    ASSERT_EQ(outside.size(), 1u);
    EXPECT_NEAR(polyline_length(outside[0]), 300.0, 1e-6);
    EXPECT_TRUE(filter_wall_parts_to_room_side({{{50, -12}, {350, -12}}}, room, kTol, kScale).empty());
    EXPECT_FALSE(wall_point_has_room_side({100, -12}, 1, 0, room, kTol, kScale));
    EXPECT_TRUE(wall_point_has_room_side({100, -5}, 1, 0, room, kTol, kScale));
}

TEST(FinishParts, NormalClipAndBadInput)
{
    const Shape room = room_shape(rect(0, 0, 400, 300));
    const auto normal = room_side_normal({400, 0}, {0, 0}, room, 10.0, kScale);
    ASSERT_TRUE(normal);
    EXPECT_NEAR(normal->y, 1.0, 1e-12);
    EXPECT_FALSE(room_side_normal({5, 5}, {5, 5}, room, 10.0, kScale));

    // A line through the room: the clip keeps the part inside, grown by max(1.5 cm, 2 px).
    const auto clipped = clip_finish_layer_parts_to_room({{-100, 100}, {500, 100}}, room, kScale);
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_NEAR(polyline_length(clipped[0]), 404.0, 1e-6);
    // A clip shape that cuts the line in two; a piece under 3 cm disappears.
    const Shape two =
        room_shape({{0, 0}, {100, 0}, {100, 50}, {300, 50}, {300, 0}, {302, 0}, {302, 300}, {0, 300}});
    const auto pieces = clip_finish_layer_parts_to_room({{-50, 20}, {500, 20}}, room, kScale, &two);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(polyline_length(pieces[0]), 100.0, 1e-6);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::optional<Shape> mask = room_boundary_mask(room, kTol);
    ASSERT_TRUE(mask);
    const PointList bad{{nan, 0}, {100, 0}};
    EXPECT_TRUE(wall_boundary_parts(bad, room, *mask, kTol, kScale).empty());
    EXPECT_TRUE(wall_footprint_room_side_parts(bad, room, kTol, kScale, 0.2).empty());
    EXPECT_TRUE(wall_footprint_room_side_parts({{0, 0}, {100, 0}}, room, kTol, kScale, nan).empty());
    EXPECT_TRUE(wall_footprint_room_side_parts({{0, 0}, {100, 0}}, room, kTol, kScale, -0.2).empty());
    EXPECT_TRUE(wall_interior_side_parts({{0, 0}, {0, 0}}, room, *mask, kTol, kScale).empty());
    EXPECT_TRUE(clip_finish_layer_parts_to_room(bad, room, kScale).empty());
    EXPECT_FALSE(room_side_normal({nan, 0}, {1, 1}, room, 10.0, kScale));
}

TEST(FinishParts, SegmentKeysIgnoreDirectionAndFollowTheItem)
{
    std::vector<Item> items(2);
    Measurement m;
    m.item_idx = 1;
    m.points = {{10.04, 20.0}, {30.0, 40.0}};
    Measurement reverse = m;
    reverse.points = {{30.0, 40.0}, {10.0, 20.0}};
    EXPECT_EQ(finish_layer_segment_key(m, items), finish_layer_segment_key(reverse, items));
    // Another item owns another key; moving the item in the list keeps its key.
    Measurement other = m;
    other.item_idx = 0;
    EXPECT_FALSE(finish_layer_segment_key(m, items) == finish_layer_segment_key(other, items));
    const FinishSegmentKey before = finish_layer_segment_key(m, items);
    std::swap(items[0], items[1]);
    Measurement moved = m;
    moved.item_idx = 0;
    EXPECT_EQ(finish_layer_segment_key(moved, items), before);
    // Without an item the index owns the key.
    Measurement orphan = m;
    orphan.item_idx = 7;
    const FinishSegmentKey key = finish_layer_segment_key(orphan, items);
    EXPECT_FALSE(key.owner.is_identity);
    EXPECT_EQ(key.owner.value, 7u);
    EXPECT_TRUE(finish_layer_segment_key_from_points({{1, 1}}, {}).ends.empty());
}

TEST(FinishParts, RoomCandidatesOfThePageShownIncludeHiddenRooms)
{
    testing::QuantityProject project(kScale);
    project.state.current_pdf = testing::kPlan;
    const int room = project.item(QStringLiteral("Area"), QStringLiteral("Room"));
    project.item_at(room).area_kind = QStringLiteral("room");
    const int gross = project.item(QStringLiteral("Area"), QStringLiteral("Gross area"));
    project.item_at(gross).area_kind = QStringLiteral("gross");
    const int perimeter = project.item(QStringLiteral("Area"), QStringLiteral("Room Perimeter"));
    const int plain = project.item(QStringLiteral("Area"), QStringLiteral("Floor"));
    project.add(room, QStringLiteral("Area"), rect(0, 0, 100, 100));                         // 0: yes
    project.add(gross, QStringLiteral("Area"), rect(0, 0, 100, 100));                        // 1: gross
    project.add(perimeter, QStringLiteral("Area"), rect(0, 0, 100, 100));                    // 2: perimeter
    project.add(plain, QStringLiteral("Area"), rect(0, 0, 100, 100));                        // 3: not a room
    project.add(room, QStringLiteral("Area"), rect(0, 0, 100, 100), 0.0, testing::kPlan, 1); // 4: other page
    project.add(room, QStringLiteral("Area"), rect(0, 0, 100, 100), 0.0, testing::kOther);   // 5: other PDF
    project.add(room, QStringLiteral("Area"), {{0, 0}, {10, 0}});                            // 6: two points
    project.add(room, QStringLiteral("Area"), rect(200, 0, 100, 100));                       // 7: yes
    project.state._hidden_items.insert(room);
    const std::vector<std::size_t> expected{0, 7};
    EXPECT_EQ(room_candidates(project.state), expected);
}

} // namespace
} // namespace kelvoran::finishes
