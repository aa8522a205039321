#pragma once
// The finishers: the points a drawing tool collected become a stored measurement (a wall, a line,
// an area, roof, volume or facade, a hole cut into a base polygon), and a press of the count tool a
// count. Each takes one undo step and one id, stores the record all or nothing, draws it, clears
// the tool and requests one summary refresh and one autosave. The computations are the core's
// (measuring/measurement_finish); the drawing of a stored measurement goes through the graphics'
// single redraw when it is there.

#include "kelvoran/project/models.h"

#include <QList>
#include <QPointF>

QT_BEGIN_NAMESPACE
class QColor;
class QGraphicsItem;
class QGraphicsPathItem;
QT_END_NAMESPACE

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

// The marker graphics of the item's icon at (x, y), added to the scene and selectable; the caller
// sets z and tags.
QList<QGraphicsItem*> _add_count_marker(KelvoranQt& win, double x, double y, const Item& item,
                                        const QColor& colour);
// The footprint band of a wall, added to the scene; null without a scale or a thickness.
QGraphicsPathItem* _make_wall_footprint_item(KelvoranQt& win, const PointList& points, const Item& item,
                                             const QString& pdf_key);

// Shows the measurement at the index: the graphics' single redraw when there is one, else its shape
// and label drawn here and registered under its id.
void draw_finished_measurement(KelvoranQt& win, int index);

// The common end of every finisher: no collected points, no temporary graphics.
void clear_tool(KelvoranQt& win);

} // namespace finish_controller

} // namespace kelvoran::ui
