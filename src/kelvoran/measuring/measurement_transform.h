#pragma once
// Moving, turning and mirroring measurements on plain values: the point maps, the centre a typed
// rotation or a mirror turns about, and one transform
// that changes the records and keeps what hangs on them true. A parent takes the cut-outs linked
// to it along; a cut-out transformed without its parent writes its parent's hole while its centre
// stays inside the parent's outline, and otherwise leaves that parent (the hole goes, the parent's
// other cut-outs are renumbered) for the polygon now under it; an opening is linked again to the
// wall or facade nearest its first point.

#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/measurement_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

using PointMap = std::function<Point(const Point&)>;

PointMap shift_map(double dx, double dy);
// Turned about the base: x' = bx + dx cos a - dy sin a, y' = by + dx sin a + dy cos a. Scene y grows
// downward, so a positive angle turns clockwise on screen.
PointMap turn_map(const Point& base, double angle_rad);

enum class MirrorAxis {
    // Left and right swap: (x, y) -> (2 cx - x, y).
    Horizontal,
    // Top and bottom swap: (x, y) -> (x, 2 cy - y).
    Vertical,
};
// "vertical", "v" or "y" (trimmed, any case) is vertical; any other text horizontal.
MirrorAxis mirror_axis_from_text(const QString& text);
QString mirror_axis_text(MirrorAxis axis);
PointMap mirror_map(const Point& centre, MirrorAxis axis);

// The middle of the bounding box of every outer and hole point of those measurements, points that
// are not finite left out (one broken record does not throw the others off); none without a point.
std::optional<Point> selection_centre(const std::vector<Measurement>& measurements, const std::set<int>& ids);

// The ids with every cut-out whose valid link names a parent among them: a parent never leaves its
// cut-outs behind.
std::set<int> with_linked_cutouts(const std::vector<Measurement>& measurements, const std::set<int>& ids);

// What a cut-out transformed without its parent and not linked to one does: the move and the
// rotation by clicks bind it to the polygon under it, the typed rotation and the mirror leave it.
enum class UnlinkedCutouts { Bind, Leave };

struct TransformOutcome
{
    // The measurements whose points changed.
    std::set<int> transformed_ids;
    // Parents whose holes were written, removed or added by a cut-out's follow-up.
    std::set<int> parents_changed;
    // Cut-outs that left their parent, and those bound to a new one.
    std::set<int> cutouts_unlinked;
    std::set<int> cutouts_bound;
};

// Maps every outer and hole point of the measurements with those ids (taken with their linked
// cut-outs) through map, then the follow-ups of the cut-outs and openings among them.
TransformOutcome transform_measurements(ProjectState& state, const std::set<int>& ids, const PointMap& map,
                                        UnlinkedCutouts unlinked);

// The follow-ups of a cut-out whose points were changed while its parent's were not: writes the
// parent's hole, or, when the cut-out's centre is no longer inside the parent's outline, takes the
// hole out (the parent's other cut-outs renumbered) and links it to the polygon under it. An
// unlinked cut-out is bound only with Bind. False when it is no cut-out.
// An index of the cut-out's page (see PickIndex) spares the bind a look at every measurement.
bool follow_cutout_geometry(ProjectState& state, std::size_t cutout_index, UnlinkedCutouts unlinked,
                            TransformOutcome& outcome, const PickIndex* index = nullptr);

// An opening (a measurement with an opening kind and a point) linked to the wall or facade nearest
// its first point, or to none; anything else is left as it is.
void link_opening_to_nearest_wall(const ProjectState& state, Measurement& measurement);
// The same through a search over the project's walls and facades as they are now.
void link_opening_to_nearest_wall(OpeningParentSearch& parents, Measurement& measurement);

} // namespace kelvoran
