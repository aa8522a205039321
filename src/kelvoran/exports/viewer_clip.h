#pragma once
// Cutting the measurement rows of a viewer file to the outlines of the chosen phases: lines and
// walls to their parts inside, areas to their pieces inside (holes kept), counts to the points
// inside, each value scaled by the share that lies inside. Rows are viewer-file rows (points as
// [x, y] numbers in scene coordinates); GEOS does the overlays through geometry_utils.

#include "kelvoran/base/json_io.h"
#include "kelvoran/geometry/geometry_utils.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelvoran {

// (PDF key, page index) to the union of the chosen phases drawn on that page.
using ViewerClipShapes = std::map<std::pair<QString, int>, Shape>;

// The outlines of the chosen phases of a project payload (phase_state.phases, else phases), per
// page; none when no phase is chosen or no chosen phase gives a valid polygon. Crossing outlines
// are made valid with every lobe kept, as the phase shares take them.
std::optional<ViewerClipShapes> _phase_clip_shape_from_data(const Json& data, const std::set<int>& selected_phase_ids);

// Ids for the parts of cut measurements. A part takes id x 1000 + part where that is free among the
// file's ids and within the int range, else the next free id above the largest id seen, so that no
// two rows of a file share an id.
class ViewerClipIds
{
public:
    // Every id a row of the file may carry.
    explicit ViewerClipIds(const std::set<long long>& ids_in_file);
    // The id of part `part` (from 1) of the measurement `id` (at least 0).
    int take(int id, int part);

private:
    std::set<long long> used_;
    long long largest_ = 0;
};

// The part keys of a row: nothing when total_parts is at most 1; otherwise id (from `ids`, or
// id x 1000 + part without it), source_measurement_id, clip_part and clip_parts.
void _assign_viewer_clip_part_id(Json& row, int part_idx, int total_parts, ViewerClipIds* ids = nullptr);

// Coordinates as [x, y] numbers, a point dropped when it moves less than 1e-6 in both directions
// from the point taken before it.
Json _coords_to_viewer_points(const PointList& coords);

// The members of a shape that are polygons, collections walked through; nothing for an empty one.
std::vector<Shape> _geom_parts(const Shape& geometry);

// One measurement row cut by the outline of its page (null: not cut). The result may be empty
// (nothing inside), the row itself (not cut), one cut row or several parts.
// With the outline also given prepared (indexed once per page), rows wholly inside are known
// without an overlay and counted points are tested on the index. A row handed over (moved in) is
// reused for its part instead of copied.
std::vector<Json> _clip_viewer_measurement_to_phase(Json row, const Shape* page_outline,
                                                    ViewerClipIds* ids = nullptr,
                                                    const PreparedShape* prepared_outline = nullptr);

// The finite [x, y] pairs of a stored point list; other entries dropped.
PointList viewer_point_list(const Json& points);

} // namespace kelvoran
