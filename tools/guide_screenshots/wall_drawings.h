#pragma once
// The two sample sheets the Auto Walls walk draws rooms on (the house's first floor plan and its
// south elevation), with the rooms, the Gross Area and the walls each mode should make, all worked
// out by hand from the sheets' vector lines. Points are in PDF points of the page as it is shown
// (after its /Rotate), x to the right and y down; at 1/4" = 1'-0" a point is 0.016933 m.

#include <QString>

#include <vector>

namespace kelvoran::guide {

struct SheetPoint
{
    double x = 0.0;
    double y = 0.0;
};

// One wall worked out by hand: its centre line from a to b and its width, in sheet points, and
// how far the window's wall may differ in length (metres) where junctions move its ends.
struct HandWall
{
    const char* name;
    SheetPoint a;
    SheetPoint b;
    double width_pt = 0.0;
    double length_tol_m = 0.06;
};

struct WallSheet
{
    // The file name in the samples folder and a short label for the pictures.
    const char* file;
    const char* label;
    // The rooms' corners on the inner faces of the drawn walls, in drawing order.
    std::vector<std::vector<SheetPoint>> rooms;
    std::vector<const char*> room_names;
    // The Gross Area over the outer faces.
    std::vector<SheetPoint> gross;
    std::vector<HandWall> interior;
    // Exterior mode: the walls of the outer band and those between the rooms again.
    std::vector<HandWall> exterior;
    // The part of the sheet the pictures show, and the close-ups where the walls' widths can be
    // told apart from the drawing's.
    SheetPoint view_from;
    SheetPoint view_to;
    struct CloseUp
    {
        const char* name;
        SheetPoint from;
        SheetPoint to;
    };
    std::vector<CloseUp> close_ups;
};

// Metres per sheet point at 1:48.
inline constexpr double kMetresPerPoint = 0.0254 / 72.0 * 48.0;

const std::vector<WallSheet>& wall_sheets();

} // namespace kelvoran::guide
