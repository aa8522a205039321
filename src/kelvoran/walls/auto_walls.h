#pragma once
// The project side of Auto Walls on the take-off state: the rooms and the user's walls of the page
// read into plain values for the solver, the automatic wall items (one Wall item per width, shared
// by name across pages and runs), and the walls of a solved run put in place of the page's earlier
// automatic walls.

#include "kelvoran/project/item_record.h"
#include "kelvoran/project/record_values.h"
#include "kelvoran/walls/room_gap_walls.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran {
struct ProjectState;
} // namespace kelvoran

namespace kelvoran::walls {

// The widest gap that becomes an interior wall, in metres.
inline constexpr double kMaxInteriorWallWidthM = 0.55;
// The preset wall height, in metres.
inline constexpr double kDefaultWallHeightM = 3.0;

// A width to the nearest hundredth of a metre (halves to the even hundredth); negative counts as 0.
double wall_width_key(double width_m);
// "Wall width " and the width with two decimals and the length unit: "Wall width 0.25 m",
// "Wall width 0.82 ft".
QString auto_wall_item_name(double width_key_m, const QString& unit_system);
// The colour of an automatic wall item by its width.
Rgb auto_wall_color_for_width_key(double width_key_m);

// The first Wall item of that exact name updated (colour, height, thickness, kind, drawing and
// opening settings), or a new one appended; its index before any re-sort.
int ensure_room_wall_item(std::vector<Item>& items, const QString& name, Rgb color, double height_m,
                          double width_m, const QString& wall_kind, const QString& unit_system);

// The rooms of the page shown and its user walls, read for the solver.
RoomGapInput capture_room_gap_input(const ProjectState& state, double scale);

// The user's Walls of the page shown that cut automatic walls: every Wall without the automatic
// mark (also one in an automatic wall item) that is not a finish layer, one record per piece of max(0.05 m, 4
// units) or more, its width the item's footprint thickness, else its thickness, and never less than the
// conflict floor.
WallSegments existing_wall_blocker_segments(const ProjectState& state, double scale);

// One wall to create: its points and width key.
struct PlannedWall
{
    PointList points;
    double width_key_m = 0.0;
};
// The records of 0 < width <= max_width_m that give a wall: two points or more, 0.05 m long or more.
std::vector<PlannedWall> plan_interior_walls(const WallSegments& records, double scale,
                                             double max_width_m = kMaxInteriorWallWidthM);

struct AppliedWalls
{
    int removed = 0;
    std::vector<int> created_ids;
};
// Removes the page's automatic walls and creates the planned ones in their width items with the
// height; doors and windows get their walls by the link rule again, and a finish layer follows the
// new wall along its old source's centre line or loses its link. Nothing changes for an empty plan.
// Items are coloured by width, or all in `color` when one is given.
AppliedWalls apply_interior_walls(ProjectState& state, const std::vector<PlannedWall>& plan, double scale,
                                  double height_m, std::optional<Rgb> color = std::nullopt);

} // namespace kelvoran::walls
