#pragma once
// Editing the vertices of one measurement on plain values: which handle a press grabs, where a
// dragged vertex lands under the ortho rule, adding and deleting a vertex within the type's minimum,
// and keeping a cut-out's hole in its parent in step with the cut-out (writing it, taking it out
// with the other cut-outs of that parent renumbered, and binding an unlinked cut-out to the
// polygon under it). The parent link itself is made sure by ensure_cutout_parent_link.

#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/plan_preview.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/item_record.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace kelvoran {

// Handles are drawn this size on screen at every zoom and grabbed this close, in screen pixels.
inline constexpr double kHandleRadiusPx = 3.5;
inline constexpr double kHandlePickPx = 7.5;
inline constexpr double kHandleZ = 120.0;
inline constexpr const char* kHandleTag = "handle";
inline constexpr const char* kPhaseHandleTag = "phase_handle";
inline constexpr const char* kEarthworkHandleTag = "earthwork_handle";

inline constexpr const char* kEditGeometryUndoNote = "Edit geometry";
inline constexpr const char* kEditModeStatus =
    "Edit mode: drag points; Shift-click a point to delete; Shift-click a segment to add; ESC to exit edit.";
inline constexpr const char* kPointDeletedStatus = "Point deleted.";
inline constexpr const char* kPointAddedStatus = "Point added.";
inline constexpr const char* kDeletePointRefusedStatus =
    "Delete point: measurement geometry cannot be changed here.";
inline constexpr const char* kAddPointRefusedStatus =
    "Add point: measurement geometry cannot be changed here.";

// Open lines (no closing segment, at least 2 points) against polygons (at least 3).
bool is_open_measurement_type(const QString& typ);
int min_points_for_type(const QString& typ);

// The pick reach of a handle in scene units: 7.5 screen pixels at the view's horizontal scale, or
// 7.5 units when that scale cannot be read or is next to nothing.
double handle_pick_tolerance(double view_scale_x);

// A handle as the window sees it: where it stands in the scene, whether it is shown, its role tag.
struct HandleCandidate
{
    Point at;
    bool visible = true;
    QString tag;
};

// Whether the mode lets a handle of that tag be grabbed: vertex handles while idle, selecting or in
// vertex edit; phase and earthwork handles only in their own edit modes.
bool handle_suits_mode(const QString& tag, std::optional<ToolMode> mode);

// The nearest usable handle within the tolerance; the earlier one on equal distances.
std::optional<std::size_t> nearest_handle(const std::vector<HandleCandidate>& handles, const Point& point,
                                          double tolerance, std::optional<ToolMode> mode);

// The point a dragged vertex takes: under the ortho rule against the vertex before it in ring order
// (the last vertex for the first, open lines too) when there are two points or more.
Point dragged_vertex_point(const PointList& points, std::size_t index, const Point& point,
                           OrthoSwitches switches);

// Moves that vertex to the dragged point; false (nothing changed) for an index outside the points or
// a point that is not finite.
bool move_vertex(Measurement& measurement, int index, const Point& point, OrthoSwitches switches);

// The points with the point inserted after the start of its nearest segment (the closing segment
// counts for polygons), or with the vertex nearest to it removed unless that goes below the type's
// minimum. A point that is not finite changes nothing.
PointList insert_point_at(const Measurement& measurement, const Point& point);
PointList delete_point_near(const Measurement& measurement, const Point& point);

// Whether a Shift-click is refused before anything is recorded: a delete at the type's minimum or
// below it, an add to fewer than two points.
bool point_edit_refused(const Measurement& measurement, bool delete_point);

// The status text of a refused or fruitless point edit.
const char* point_edit_refused_status(bool delete_point);

// Writes a copy of the cut-out's points into its parent's hole (the parent made sure first), or with
// remove takes that hole out: the cut-out is unlinked and every other cut-out of that parent whose
// hole came after it moves down by one, so callers renumber nothing. A cut-out whose points are not
// all finite writes nothing. The parent's index, or none (no parent, or its hole index outside its
// holes).
std::optional<std::size_t> sync_cutout_to_parent(std::vector<Measurement>& measurements,
                                                 std::size_t cutout_index, bool remove = false);

// The parent polygon under the cut-out's centroid, on the cut-out's page: the pick of the scope's
// focus by layer priority, passing over every measurement that cannot be a parent (cut-outs, counts,
// openings and lines among them) and over the cut-out itself. An index of the cut-out's page spares
// the look at every measurement.
std::optional<std::size_t> cutout_parent_at_point(const std::vector<Measurement>& measurements,
                                                  const std::vector<Item>& items, const PickScope& scope,
                                                  std::size_t cutout_index, const Point& point,
                                                  const PickIndex* index = nullptr);

// Links an unlinked cut-out (three points or more) to the parent polygon under its centroid, its
// points appended as that parent's last hole; a cut-out that already has a parent keeps it. The
// parent's index, or none.
std::optional<std::size_t> bind_cutout_to_parent_at_current_position(std::vector<Measurement>& measurements,
                                                                     const std::vector<Item>& items,
                                                                     const PickScope& scope,
                                                                     std::size_t cutout_index,
                                                                     const PickIndex* index = nullptr);

} // namespace kelvoran
