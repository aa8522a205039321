#pragma once
// Wall footprints kept as Area measurements of the wall-footprint item instead of handed on as
// temporary shapes: the room-gap footprint collector, substitute gross outlines made from the
// rooms, the stored Areas planned from shapes (one per distinct outline and holes), and the page's
// earlier tool-made footprints and automatic walls replaced by them. The plans are plain values,
// so that they can be made off the GUI thread.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/walls/room_gap_shapes.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran {
struct ProjectState;
} // namespace kelvoran

namespace kelvoran::walls {

// The page's rooms as the footprint tools read them (the automatic tools' rooms, outlines with a
// point that is not finite or beyond 1e9 units left out).
std::vector<FootprintGapRoom> capture_footprint_gap_rooms(const ProjectState& state);

struct CollectedFootprints
{
    std::vector<Shape> shapes;
    // Only with gross outlines; the collector itself never has any, so it stays empty there.
    std::optional<FootprintBalance> balance;
};
// The footprints between the rooms: solver records and pair gaps, kept where they lie between
// rooms, bridged across door openings and filtered again.
CollectedFootprints auto_wall_footprint_shapes_for_rooms(const std::vector<FootprintGapRoom>& rooms,
                                                         double pxpm);

// Outlines standing in for missing Gross Areas: the room union closed over gaps of
// max(1.25 m, 48 units) (its bounding rectangle when closing leaves nothing), one per part, with ids
// -(100000 + the part's position), no item, the page given.
std::vector<Measurement> synthetic_gross_areas_from_rooms(const std::vector<Measurement>& rooms, double pxpm,
                                                          const QString& pdf_path, int page_index);

// One Area to store: the outer ring and holes without their closing repeat, its area in m^2.
struct FootprintAreaDraft
{
    PointList points;
    std::optional<std::vector<PointList>> holes;
    double value_m2 = 0.0;
};
// How shapes are read: whole shapes only (a multi-part shape is skipped, not taken apart), or every
// part of every shape.
enum class FootprintShapeReading { WholeShapes, EveryPart };
// The Areas to store, in shape order: a shape whose outline and holes agree to 2 decimals with one
// already planned is skipped, as are outlines of fewer than 3 points and areas of 0 or less.
std::vector<FootprintAreaDraft> footprint_area_drafts_from_shapes(const std::vector<Shape>& shapes,
                                                                  double pxpm, FootprintShapeReading reading);

struct StoredFootprints
{
    int footprints_removed = 0;
    int walls_removed = 0;
    std::vector<int> created_ids;
};
// On the page shown: removes the automatic walls and the footprint Areas the tools made (footprints
// the user drew stay), then stores the drafts in the item of `item_index`, marked as made by the
// tools. Links to what went are cleared; doors and windows find their walls again.
StoredFootprints store_wall_footprint_areas(ProjectState& state,
                                            const std::vector<FootprintAreaDraft>& drafts, int item_index);

} // namespace kelvoran::walls
