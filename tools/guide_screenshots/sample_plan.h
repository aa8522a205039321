#pragma once
// The floor plan the user guide's pictures are taken on: a small house drawn by the program's own
// PDF writer (outer walls, a partition, doors, windows, room names with their areas, a dimension
// string under the plan and a dimension to its right, a sheet border and a title block), and the
// plan points the guide clicks on. Points are in page fractions (0 .. 1 across, 0 .. 1 down from
// the top), so the same walk also runs on a drawing the user brings, where it simply lands at the
// same places of the sheet.

#include <QByteArray>

#include <vector>

namespace kelvoran::guide {

struct PagePoint
{
    double fx = 0.0;
    double fy = 0.0;
};

struct SamplePlan
{
    QByteArray pdf;
    // Both ends of the overall dimension of the string under the plan and the real distance between them, in
    // metres.
    PagePoint scale_from;
    PagePoint scale_to;
    double scale_metres = 0.0;
    // The drawing ratio (1:ratio) the plan is drawn at.
    double ratio = 0.0;
    // The outer wall's centre line, closed (the last point is the first again), and its length in
    // metres.
    std::vector<PagePoint> outer_wall;
    double wall_length = 0.0;
    // The rooms' inner outlines, and a point inside each for a count marker.
    std::vector<std::vector<PagePoint>> rooms;
    // Their floor areas together, in square metres.
    double rooms_area = 0.0;
    std::vector<PagePoint> lights;
};

// The house at 1:50 on an A3 landscape sheet.
SamplePlan make_sample_plan();

} // namespace kelvoran::guide
