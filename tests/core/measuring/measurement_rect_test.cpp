/*
 * Checks segment intersection and rectangle selection against tables of cases, with area, line and
 * marker records built by two small helpers. Each record is tested twice with the same rectangle:
 * as a window, which must hold the whole record, and as a crossing, which only has to touch it.
 */
#include "kelvoran/measuring/measurement_rect.h"

#include <gtest/gtest.h>

using namespace kelvoran;

namespace {

PointList square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

Measurement make(const char* typ, PointList points)
{
    Measurement m;
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    return m;
}

TEST(MeasurementRect, SegmentsMeetIncludingCollinearTouches)
{
    struct Case
    {
        const char* name;
        Point a, b, c, d;
        bool meet;
    };
    // The last case tells segments from infinite lines: the lines would meet at (5, 5), but the
    // first segment ends at (4, 4).
    const std::vector<Case> cases = {
        {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
        {"parallel apart", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false},
        {"an end on the other", {0, 0}, {10, 0}, {5, 0}, {5, 5}, true},
        {"collinear overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, true},
        {"collinear end to end", {0, 0}, {10, 0}, {10, 0}, {20, 0}, true},
        {"collinear apart", {0, 0}, {10, 0}, {11, 0}, {20, 0}, false},
        {"would cross if longer", {0, 0}, {4, 4}, {0, 10}, {10, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segments_intersect(c.a, c.b, c.c, c.d), c.meet) << c.name;
        // The answer must not depend on which segment is given first.
        EXPECT_EQ(segments_intersect(c.c, c.d, c.a, c.b), c.meet) << c.name << " swapped";
    }
}

TEST(MeasurementRect, WindowAndCrossingRules)
{
    Measurement area = make("Area", square(0, 0, 1000));
    // The hole spans 400 to 600 both ways, so the 450 to 550 rectangle lies wholly in it and still
    // counts as crossing.
    area.holes = std::vector<PointList>{square(400, 400, 200)};
    const Measurement line = make("Linear", {{0, 500}, {1000, 500}});
    const Measurement count = make("Count", {{50, 50}});
    const Measurement nothing = make("Area", {});
    struct Case
    {
        const char* name;
        // Points at the locals above, which must outlive the table.
        const Measurement* m;
        SelectRect rect;
        bool window;
        bool crossing;
    };
    const std::vector<Case> cases = {
        {"an area wholly inside, edges included", &area, {0, 0, 1000, 1000}, true, true},
        {"only touching the area's edge", &area, {1000, 100, 1100, 200}, false, true},
        {"inside the area, in no ring's way", &area, {100, 100, 200, 200}, false, true},
        {"inside the area's hole", &area, {450, 450, 550, 550}, false, true},
        {"outside the area", &area, {1100, 100, 1200, 200}, false, false},
        {"over the middle of a long line", &line, {400, 400, 600, 600}, false, true},
        {"beside the line", &line, {400, 510, 600, 600}, false, false},
        {"a marker by its point", &count, {40, 40, 60, 60}, true, true},
        {"beside the marker", &count, {60, 60, 70, 70}, false, false},
        {"no points", &nothing, {-1e6, -1e6, 1e6, 1e6}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(measurement_matches_rect(*c.m, c.rect, false), c.window) << c.name << " (window)";
        EXPECT_EQ(measurement_matches_rect(*c.m, c.rect, true), c.crossing) << c.name << " (crossing)";
    }
    // A window must hold the holes too.
    Measurement stray = make("Area", square(0, 0, 100));
    // This hole reaches 210, past the window's edge at 100, although the outer ring fits exactly.
    stray.holes = std::vector<PointList>{square(10, 10, 200)};
    EXPECT_FALSE(measurement_matches_rect(stray, {0, 0, 100, 100}, false));
    // The corners come in reverse order, yet the sizes are positive: 5 - 1 = 4 and 9 - 2 = 7.
    EXPECT_EQ(SelectRect::spanning({5, 9}, {1, 2}).width(), 4.0);
    EXPECT_EQ(SelectRect::spanning({5, 9}, {1, 2}).height(), 7.0);
}

} // namespace
