#pragma once
// The plan's presses, moves and double-clicks of the measuring tools: the drawing tools collect
// their points (snapped, under the ortho rule after the first, never a repeat of the last), the
// count and opening tools place at the press, the cut-out tool picks its base, moves preview, and a
// double-click hands the points to the finisher (finish_controller). Registered in the window's
// handler table (tool_handlers.h).

#include <QPointF>

QT_BEGIN_NAMESPACE
class QMouseEvent;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;
class ToolHandlers;

namespace plan_presses {

void register_tool_handlers(ToolHandlers& table);

// Every routed move, first of all: "X:{x:.1f} Y:{y:.1f}" at most every 0.05 s.
void update_coords_label(KelvoranQt& win, const QPointF& scene_point);

// The press and move handlers of the drawing modes, measuring's and the earthworks' alike: a left
// press collects its point (the press of a double-click none), a move with points collected
// previews the pointer.
bool drawing_press(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point);
bool drawing_move(KelvoranQt& win, QMouseEvent* event, const QPointF& scene_point);

// A left press in a drawing mode: the point the mode's rule stores, appended and previewed; false
// when it repeats the last point and adds nothing.
bool collect_point(KelvoranQt& win, const QPointF& scene_point);

// A left press in `cutout_select_base`.
bool pick_cutout_base(KelvoranQt& win, const QPointF& scene_point);
// A left press in `opening`.
bool place_opening(KelvoranQt& win, const QPointF& scene_point);

// A double-click in a drawing mode: the finisher when enough points are there.
bool finish_on_double_click(KelvoranQt& win);

inline constexpr double kCoordsLabelInterval = 0.05;
inline constexpr const char* kOpeningsLaterStatus =
    "Opening: placing openings on the plan is not available yet.";

} // namespace plan_presses

} // namespace kelvoran::ui
