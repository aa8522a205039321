#pragma once
// The finishers: the points a drawing tool collected become a stored measurement (a wall, a line,
// an area, roof, volume or facade, a hole cut into a base polygon), and a press of the count tool a
// count. Each takes one undo step and one id, stores the record all or nothing, draws it, clears
// the tool and requests one summary refresh and one autosave. The computations are the core's
// (measuring/measurement_finish); a stored measurement is drawn by the graphics' single redraw.

#include <QPointF>

namespace kelvoran::ui {

class KelvoranQt;

namespace finish_controller {

// Each returns whether it acted (stored a measurement, or said on the status line why not); false
// when the tool has nothing to finish (no active item, no PDF, too few points), which keeps the
// points.
bool _finish_wall(KelvoranQt& win);
// Lines for Linear items, outlines for the other types; a Cutout item hands over to the cut-out.
bool _finish_polygon(KelvoranQt& win);
bool _finish_cutout(KelvoranQt& win);

// A count of the active item at the point ("Add count" unless undo is false); with
// use_item_quantity the item's fixed quantity is its value.
bool _add_count(KelvoranQt& win, const QPointF& point, bool undo = true, bool use_item_quantity = true);

// Shows the measurement at the index through the graphics' single redraw.
void draw_finished_measurement(KelvoranQt& win, int index);

// The common end of every finisher: no collected points, no temporary graphics.
void clear_tool(KelvoranQt& win);

} // namespace finish_controller

} // namespace kelvoran::ui
