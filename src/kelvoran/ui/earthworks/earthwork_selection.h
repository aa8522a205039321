#pragma once
// Earthworks under the plan's selection commands: the vertex handles of the earthwork in edit, which
// earthworks are selected, the selection rectangles and the copy rectangle of the Earthworks
// workspace, the earthwork clipboard in metres with its paste, the right pick, and the earthwork
// side of move, rotation and mirror (previews shift or turn the drawn graphics; the records change
// once, with the measurements, after the undo step).

#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/measuring/measurement_transform.h"

#include <QPointF>

#include <cstddef>
#include <map>
#include <set>

QT_BEGIN_NAMESPACE
class QGraphicsItem;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace earthwork_selection {

// Handles on every vertex of the earthwork and the mode "earthwork_edit"; nothing for an unknown id.
void enter_edit_mode(KelvoranQt& win, int earthwork_id);
void create_handle(KelvoranQt& win, const QPointF& point, int index);
// For an earthwork of thousands of vertices the handles follow the view: after a pan or a zoom the
// vertices now in view get theirs (one per handle-sized patch of the screen) and the rest none.
void refresh_handles_in_view(KelvoranQt& win);

// Whether the Earthworks workspace of the Measure tab is the one shown.
bool workspace_active(const KelvoranQt& win);
// The earthworks with a selected graphic, and the one in vertex edit.
std::set<int> selected_ids(const KelvoranQt& win);
void set_graphics_selected(KelvoranQt& win, int earthwork_id, bool selected);

// The selection rectangle in the Earthworks workspace: the page's visible earthworks it matches.
// False outside the workspace (the measurements take the rectangle then).
bool finish_rect_select(KelvoranQt& win, const SelectRect& rect, bool crossing, bool additive,
                        bool subtractive);
// The copy rectangle in the Earthworks workspace: the visible earthworks with a point inside.
bool finish_copy_rect(KelvoranQt& win, const SelectRect& rect);

// "Copied {n} earthwork item(s)."; earthworks of a page without a scale are left out.
void copy_ids(KelvoranQt& win, const std::set<int>& ids);
// The clipboard onto the page shown at its scale, as one undo step; the pasted set is selected.
void paste(KelvoranQt& win);

// A right press: the earthwork there goes into vertex edit. False when there is none.
bool right_pick(KelvoranQt& win, const QPointF& point);

// The earthworks' points through the map, recalculated, listed and drawn again; how many moved.
std::size_t transform(KelvoranQt& win, const std::set<int>& ids, const PointMap& map);
// The first points of the earthworks, kept while a move or rotation runs.
std::map<int, PointList> baseline_points(const KelvoranQt& win, const std::set<int>& ids);

// The presses of the earthwork edit mode: the select pick, a handle press kept for dragging later.
void register_tool_handlers(ToolHandlers& table);

} // namespace earthwork_selection

} // namespace kelvoran::ui
