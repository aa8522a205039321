#pragma once
// The temporary graphics of a drawing tool on the plan: rubber segments between the collected
// points, the rubber line to the pointer, the translucent preview polygon in the item's colour and
// the live quantity label beside the pointer. The texts and the ortho pull come from the core.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/measurement_labels.h"
#include "kelvoran/measuring/plan_preview.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QGraphicsItemGroup;
class QGraphicsScene;
QT_END_NAMESPACE

namespace kelvoran::ui {

class KelvoranQt;

namespace plan_previews {

// One label box in the given label style (the defaults when none is given): the text's top-left
// corner on pos, a box grown by the padding behind it, "label" in data slot 1, not selectable, no
// mouse buttons, keeping its size on screen unless ignore_transform is false, at z 90 unless z is
// given. size is the item's label size (none: the style's default size). Added to the scene.
QGraphicsItemGroup* add_outline_label(QGraphicsScene& scene, const QString& text, const QPointF& pos,
                                      std::optional<int> size, bool ignore_transform = true,
                                      std::optional<double> z = std::nullopt,
                                      const measurement_labels::LabelStyle& style = {});
// The same label, not yet on any scene.
QGraphicsItemGroup* make_outline_label(const QString& text, const QPointF& pos, std::optional<int> size,
                                       bool ignore_transform, std::optional<double> z,
                                       const measurement_labels::LabelStyle& style);
// The same in the window's current label style, on the window's scene; null without a scene.
QGraphicsItemGroup* add_outline_label(KelvoranQt& win, const QString& text, const QPointF& pos,
                                      std::optional<int> size, bool ignore_transform = true,
                                      std::optional<double> z = std::nullopt);

// The points as a Qt polygon, in their order.
QPolygonF polygon_of(const PointList& points);

// The label's inputs from the window: mode, scale of the shown PDF, units and active item, and the
// window's quantity rules for the value of the measurement being drawn.
PreviewTextInput preview_text_input(KelvoranQt& win, PointList points);

// Moves the rubber line, creating it when missing; none removes it and the live label.
void set_preview_line(KelvoranQt& win, std::optional<QLineF> line);
// Sets the preview polygon's outline, creating it in the active item's colour when missing; none
// removes it and the live label.
void set_preview_poly(KelvoranQt& win, std::optional<PointList> points);
// Replaces the live label: the text at pos + (10, -18); empty text or no position leaves none.
void set_preview_label(KelvoranQt& win, const QString& text, std::optional<QPointF> pos);
void clear_preview_label(KelvoranQt& win);

// Rebuilds the rubber segments through the collected points and the current one, and sets or
// removes the preview polygon by the mode and the active item's type.
void update_poly_preview_fill(KelvoranQt& win, std::optional<QPointF> current);
// The label for the collected points plus the pointer, at the pointer.
void update_live_preview_label(KelvoranQt& win, std::optional<QPointF> current);
// The label for the collected points alone, at pos.
void refresh_live_preview_label_at(KelvoranQt& win, std::optional<QPointF> pos);

// What a move shows in the drawing modes: the pointer pulled by the mode's rule, then the rubber
// line or the segments and polygon, and the label. Nothing before the first point.
void update_drawing_preview(KelvoranQt& win, const QPointF& pointer);

// Every temporary graphic of the drawing tools, the rubber-band rectangle included.
void clear_drawing_tool_graphics(KelvoranQt& win);
void clear_auto_rect(KelvoranQt& win);

// Another page or PDF on the plan, or the PDF turned: the points collected on the old page would
// join two pages at the new page's scale, so they go with their graphics; the tool stays armed.
void on_page_change(KelvoranQt& win, Change changes);

inline constexpr const char* kDroppedPointsStatus = "Page changed: the points drawn so far were dropped.";

} // namespace plan_previews

} // namespace kelvoran::ui
