/*
 * Runs the two-click dimension tool and keeps the drawn dimensions in step with the stored
 * records. Each left press adds a point to _temp_points; the second turns the pair into a record,
 * draws it and empties the list, so the next press begins another dimension. The records in the
 * takeoff section are the source, and _dimension_graphics lists what was drawn from them, to be
 * thrown away and rebuilt on a change notice or a clear. Adding and clearing both push an undo
 * step before touching the records and autosave afterwards.
 */
#include "kelvoran/ui/measuring/check_dimension_controller.h"

#include "kelvoran/measuring/check_dimensions.h"
#include "kelvoran/measuring/plan_preview.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QMenu>
#include <QMouseEvent>
#include <QPen>
#include <QPushButton>

namespace kelvoran::ui::check_dimension_controller {

namespace cd = kelvoran::check_dimensions;

namespace {

void tag(QGraphicsItem* graphic)
{
    graphic->setData(0, QString::fromLatin1(cd::kTag));
    // With no accepted buttons, a press on the line or label goes on to whatever lies beneath it.
    graphic->setAcceptedMouseButtons(Qt::NoButton);
    graphic->setFlag(QGraphicsItem::ItemIsSelectable, false);
}

QGraphicsLineItem* add_line(QGraphicsScene& scene, const cd::Segment& segment)
{
    QPen pen{QColor(QString::fromLatin1(cd::kColour))};
    pen.setWidthF(cd::kPenWidth);
    // A cosmetic pen keeps its width in pixels at every zoom, so the line does not thicken as the
    // plan is enlarged.
    pen.setCosmetic(true);
    auto* line =
        scene.addLine(QLineF(segment.first.x, segment.first.y, segment.second.x, segment.second.y), pen);
    line->setZValue(cd::kLineZ);
    return line;
}

bool dimension_press(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // The constrained point, not the raw cursor position, is both stored and marked, so the marker
    // shows the place that is measured.
    const Point p =
        constrained_click_point(win.mode, Point{point.x(), point.y()}, win._temp_points,
                                tool_controller::ortho_switches(win), tool_controller::ortho_reach(win));
    win._temp_points.push_back(p);
    tool_controller::draw_temp_marker(win, QPointF(p.x, p.y));
    // Without a PDF _finish_dimension returns early and keeps the points, so the count can pass
    // two; the test then tries again at the next press.
    if (win._temp_points.size() >= 2)
        _finish_dimension(win);
    return true;
}

bool dimension_move(KelvoranQt& win, QMouseEvent* event, const QPointF& point)
{
    // Before the first click there is nothing to stretch a preview from.
    if (event->buttons().testFlag(Qt::MiddleButton) || win._temp_points.empty())
        return false;
    plan_previews::update_drawing_preview(win, point);
    return true;
}

void start_dimension_tool(KelvoranQt& win)
{
    // The same gates and start as the tool button's.
    tool_controller::on_tool_clicked(win, QStringLiteral("Dimension"));
}

} // namespace

void _finish_dimension(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf || win._temp_points.size() < 2)
        return;
    // The undo step comes before the record is added, or undoing would bring back a state that
    // already holds it.
    state_controller::push_undo(win, QString::fromLatin1(cd::kAddUndoNote));
    const Json record = cd::make_dimension(
        *win.pdf_section().current_pdf, win.pdf_section().current_page, win._temp_points[0],
        win._temp_points[1], scale_controller::current_scale(win), win.standard_section().unit_system);
    win.takeoff_section().dimensions.push_back(record);
    _draw_dimension_item(win, record);
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
    win.autosave_project();
}

void _draw_dimension_item(KelvoranQt& win, const Json& record)
{
    if (win.scene == nullptr || !win.pdf_section().current_pdf)
        return;
    const std::optional<cd::DimensionShape> shape =
        cd::dimension_shape(record, *win.pdf_section().current_pdf, win.pdf_section().current_page);
    // No shape is normal in a rebuild, which passes the records of all pages through here.
    if (!shape)
        return;
    QList<QGraphicsItem*> drawn;
    drawn << add_line(*win.scene, shape->line);
    for (const cd::Segment& tick : shape->ticks)
        drawn << add_line(*win.scene, tick);
    if (QGraphicsItemGroup* label =
            plan_previews::add_outline_label(win, shape->label, QPointF(shape->label_at.x, shape->label_at.y),
                                             cd::kLabelSize, true, cd::kLabelZ))
        drawn << label;
    // The append stands outside the guarded step, so a graphic is registered, and can be removed
    // later, even when tagging it fails.
    for (QGraphicsItem* graphic : std::as_const(drawn)) {
        guarded_step(win, nullptr, [graphic] { tag(graphic); });
        win._dimension_graphics.append(graphic);
    }
    // The measurements' labels keep off the length it shows.
    measurement_label_layout::request_layout(win);
}

void _rebuild_dimension_graphics(KelvoranQt& win)
{
    for (QGraphicsItem* graphic : std::as_const(win._dimension_graphics)) {
        if (win.scene != nullptr && graphic != nullptr && graphic->scene() == win.scene) {
            win.scene->removeItem(graphic);
            // removeItem hands ownership back to the caller, so the graphic has to be deleted
            // here.
            delete graphic;
        }
    }
    win._dimension_graphics.clear();
    // Each record has its own guarded step, so one that fails does not stop the next.
    for (const Json& record : win.takeoff_section().dimensions)
        guarded_step(win, nullptr, [&win, &record] { _draw_dimension_item(win, record); });
    // Needed here too: with no dimension on this page nothing above asks for a layout, yet the
    // labels may use the freed space.
    measurement_label_layout::request_layout(win);
}

void clear_dimensions(KelvoranQt& win)
{
    // Leaving here keeps an empty undo step out of the history.
    if (win.takeoff_section().dimensions.empty()) {
        set_status(win, QString::fromLatin1(cd::kNothingToClearStatus));
        return;
    }
    state_controller::push_undo(win, QString::fromLatin1(cd::kClearUndoNote));
    win.takeoff_section().dimensions.clear();
    _rebuild_dimension_graphics(win);
    win.autosave_project();
    set_status(win, QString::fromLatin1(cd::kClearedStatus));
}

void register_tool_handlers(ToolHandlers& table)
{
    table.add(ToolMode::Dimension, MouseStep::Press, dimension_press);
    table.add(ToolMode::Dimension, MouseStep::Move, dimension_move);
}

void connect_controls(KelvoranQt& win)
{
    if (win.btn_dimension == nullptr || win.btn_dimension->menu() == nullptr)
        return;
    // Entries are matched by their visible text, so a text changed in the menu must be changed
    // here as well.
    for (QAction* action : win.btn_dimension->menu()->actions()) {
        if (action->text() == QLatin1String("Add dimension"))
            bind(win, action, "on_tool_clicked", [&win] { start_dimension_tool(win); });
        else if (action->text() == QLatin1String("Clear dimensions"))
            bind(win, action, "clear_dimensions", [&win] { clear_dimensions(win); });
    }
}

void on_change(KelvoranQt& win, Change)
{
    _rebuild_dimension_graphics(win);
}

} // namespace kelvoran::ui::check_dimension_controller
