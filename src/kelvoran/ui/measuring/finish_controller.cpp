#include "kelvoran/ui/measuring/finish_controller.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/gross_cutouts.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/project/undo_history.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QColor>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <stdexcept>

namespace kelvoran::ui::finish_controller {

namespace mf = kelvoran::measurement_finish;

namespace {

const Item* item_at(const KelvoranQt& win, std::optional<int> index)
{
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= win.items.size())
        return nullptr;
    return &win.items[static_cast<std::size_t>(*index)];
}

bool has_current_pdf(const KelvoranQt& win)
{
    return win.current_pdf.has_value() && !win.current_pdf->isEmpty();
}

double scale_of(const KelvoranQt& win, const QString& key)
{
    return mf::usable_scale(scale_for(win._pdf_state, key));
}

QColor colour_of(const Item& item, int alpha = 255)
{
    return QColor(std::clamp(item.color.r, 0, 255), std::clamp(item.color.g, 0, 255),
                  std::clamp(item.color.b, 0, 255), std::clamp(alpha, 0, 255));
}

QPen item_pen(const Item& item)
{
    QPen pen(colour_of(item));
    pen.setWidthF(item_visuals::item_line_width(item, 0.5));
    return pen;
}

QPainterPath open_path(const PointList& points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x, points[i].y);
    return path;
}

// The undo step of one finisher: pushed before the record changes, and taken back (with the redo
// history the push emptied) when storing fails, so that a failed finish leaves no step behind.
class UndoStep
{
public:
    explicit UndoStep(KelvoranQt& win)
        : win_(win)
    {
    }
    void push(const char* note)
    {
        saved_redo_ = std::move(win_._redo_stack);
        win_._redo_stack.clear();
        state_controller::push_undo(win_, QString::fromLatin1(note));
        pushed_ = true;
    }
    void roll_back()
    {
        if (!pushed_)
            return;
        if (!win_._undo_stack.empty())
            win_._undo_stack.pop_back();
        win_._redo_stack = std::move(saved_redo_);
        pushed_ = false;
    }

private:
    KelvoranQt& win_;
    UndoHistory saved_redo_;
    bool pushed_ = false;
};

// Appends the measurement under a free id and returns its index; the counter moves past it.
int store_measurement(KelvoranQt& win, Measurement m)
{
    m.id = mf::free_measurement_id(win.measurements, win._next_measurement_id);
    win.measurements.push_back(std::move(m));
    win._next_measurement_id = win.measurements.back().id + 1;
    return static_cast<int>(win.measurements.size()) - 1;
}

// Takes back a measurement appended by store_measurement.
void unstore_measurement(KelvoranQt& win, int index, int counter_before)
{
    if (index >= 0 && static_cast<std::size_t>(index) + 1 == win.measurements.size())
        win.measurements.pop_back();
    win._next_measurement_id = counter_before;
}

void request_refreshes(KelvoranQt& win)
{
    announce(win, Change::MeasurementsChanged);
    win.autosave_project();
}

void report_failure(KelvoranQt& win, const char* where, const QString& what, const std::exception& failure)
{
    win._log_exception(QString::fromLatin1(where), failure);
    set_status(win, what + QStringLiteral(" was not stored: ") + QString::fromUtf8(failure.what()));
}

double wall_height_m(KelvoranQt& win, int index, const Item& item)
{
    const auto& engine = win._item_ui.seams._effective_wall_measurement_height_m;
    if (engine)
        return mf::sane_height_m(engine(win, index));
    return mf::sane_height_m(item.height);
}

void remove_registered(KelvoranQt& win, int id)
{
    const auto it = win._graphics_by_mid.find(id);
    if (it == win._graphics_by_mid.end())
        return;
    for (QGraphicsItem* g : std::as_const(it->second)) {
        if (g != nullptr && win.scene != nullptr && g->scene() == win.scene) {
            win.scene->removeItem(g);
            delete g;
        }
    }
    win._graphics_by_mid.erase(it);
}

QGraphicsItem* add_label(KelvoranQt& win, const Item& item, const QString& text, const Point& at)
{
    if (win._suppress_measurement_labels || text.isEmpty())
        return nullptr;
    return plan_previews::add_outline_label(*win.scene, text, QPointF(at.x, at.y),
                                            item_visuals::item_label_size(item));
}

// The shapes and label of one measurement, drawn here until the graphics' single redraw is there.
QList<QGraphicsItem*> draw_shapes(KelvoranQt& win, const Measurement& m, const Item& item)
{
    QList<QGraphicsItem*> graphics;
    const double pxpm = scale_of(win, m.pdf_path);
    const double z = item_visuals::measurement_layer_z(m, &item);
    const QString& system = win.unit_system;
    const QString& typ = item.typ;
    if (typ == QLatin1String("Count") || !m.opening_kind.isEmpty()) {
        if (m.points.empty())
            return graphics;
        Point at = m.points.front();
        for (QGraphicsItem* g : _add_count_marker(win, at.x, at.y, item, colour_of(item))) {
            g->setZValue(z);
            graphics << g;
        }
        if (QGraphicsItem* label =
                add_label(win, item, count_measurement_label(item, m.value), {at.x + 8.0, at.y - 8.0}))
            graphics << label;
        return graphics;
    }
    if (typ == QLatin1String("Wall")) {
        if (m.points.size() < 2)
            return graphics;
        if (QGraphicsPathItem* band = _make_wall_footprint_item(win, m.points, item, m.pdf_path))
            graphics << band;
        auto* line = win.scene->addPath(open_path(m.points), item_pen(item));
        line->setZValue(z);
        line->setFlag(QGraphicsItem::ItemIsSelectable, true);
        graphics << line;
        double shown = m.value;
        if (item.finish_area_basis == QLatin1String("net_snapshot") && m.manual_wall_net_area > 0.0)
            shown = m.manual_wall_net_area;
        if (QGraphicsItem* label =
                add_label(win, item, mf::wall_label_text(item, m, m.value, shown, 0.0, system),
                          mf::half_length_point(m.points)))
            graphics << label;
        return graphics;
    }
    if (typ == QLatin1String("Linear")) {
        if (m.points.size() < 2)
            return graphics;
        auto* line = win.scene->addPath(open_path(m.points), item_pen(item));
        line->setZValue(z);
        line->setFlag(QGraphicsItem::ItemIsSelectable, true);
        graphics << line;
        const mf::LineValues values = mf::line_values(m.points, item, pxpm);
        if (QGraphicsItem* label =
                add_label(win, item, mf::line_label_text(item, m, values, system), values.label_pos))
            graphics << label;
        return graphics;
    }
    if (m.points.size() < 3)
        return graphics;
    if (typ == QLatin1String("Cutout")) {
        QPen pen = item_pen(item);
        pen.setStyle(Qt::SolidLine);
        // Alpha 1: the hole looks empty yet its inside can be picked.
        auto* shape =
            win.scene->addPolygon(plan_previews::polygon_of(m.points), pen, QBrush(colour_of(item, 1)));
        shape->setZValue(z);
        shape->setFlag(QGraphicsItem::ItemIsSelectable, true);
        graphics << shape;
        if (QGraphicsItem* label = add_label(win, item, mf::cutout_label_text(item, m.value, system),
                                             polygon_centroid(m.points)))
            graphics << label;
        return graphics;
    }
    const QBrush brush(colour_of(item, mf::fill_alpha_for_opacity(item.opacity)));
    QAbstractGraphicsShapeItem* shape = nullptr;
    std::vector<const PointList*> holes;
    if (m.holes) {
        for (const PointList& hole : *m.holes) {
            if (hole.size() >= 3)
                holes.push_back(&hole);
        }
    }
    if (holes.empty()) {
        shape = win.scene->addPolygon(plan_previews::polygon_of(m.points), item_pen(item), brush);
    } else {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addPolygon(plan_previews::polygon_of(m.points));
        path.closeSubpath();
        for (const PointList* hole : holes) {
            path.addPolygon(plan_previews::polygon_of(*hole));
            path.closeSubpath();
        }
        shape = win.scene->addPath(path, item_pen(item), brush);
    }
    shape->setZValue(z);
    shape->setFlag(QGraphicsItem::ItemIsSelectable, true);
    graphics << shape;
    const mf::AreaValues values = mf::area_values(m.points, m.holes, item, pxpm);
    if (QGraphicsItem* label =
            add_label(win, item, mf::area_label_text(item, m, values, system), values.label_pos))
        graphics << label;
    for (const PointList* hole : holes) {
        QPen pen(colour_of(item));
        pen.setWidthF(std::max(0.5, item_visuals::item_line_width(item, 0.5)));
        auto* outline = win.scene->addPolygon(plan_previews::polygon_of(*hole), pen);
        outline->setZValue(z + 0.5);
        outline->setAcceptedMouseButtons(Qt::NoButton);
        outline->setData(2, QStringLiteral("cutout_hole_outline"));
        graphics << outline;
    }
    return graphics;
}

bool on_current_page(const KelvoranQt& win, const Measurement& m)
{
    return win.current_pdf.has_value() && m.pdf_path == *win.current_pdf && m.page_index == win.current_page;
}

int index_of_id(const KelvoranQt& win, int id)
{
    for (std::size_t i = 0; i < win.measurements.size(); ++i) {
        if (win.measurements[i].id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void back_to_select(KelvoranQt& win)
{
    clear_tool(win);
    win.mode = ToolMode::Select;
    tool_controller::update_cursor(win);
}

void back_to_base_pick(KelvoranQt& win, const char* status)
{
    clear_tool(win);
    win._cutout_base_mid.reset();
    win.mode = ToolMode::CutoutSelectBase;
    tool_controller::update_cursor(win);
    set_status(win, QString::fromLatin1(status));
}

// An area outline the double-click may store, or false with the reason on the status line. A
// crossing outline goes with its points: adding more cannot mend it.
std::optional<PointList> storable_outline(KelvoranQt& win)
{
    const mf::OutlineCheck check = mf::check_area_outline(win._temp_points);
    if (check.refusal == mf::OutlineRefusal::None)
        return check.points;
    set_status(win, mf::outline_refusal_status(check.refusal));
    if (check.refusal == mf::OutlineRefusal::SelfCrossing)
        clear_tool(win);
    return std::nullopt;
}

} // namespace

void clear_tool(KelvoranQt& win)
{
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
}

QList<QGraphicsItem*> _add_count_marker(KelvoranQt& win, double x, double y, const Item& item,
                                        const QColor& colour)
{
    QList<QGraphicsItem*> graphics;
    if (win.scene == nullptr)
        return graphics;
    const mf::CountMarker marker = mf::count_marker(x, y, item);
    QPen pen(colour);
    pen.setWidthF(marker.pen_width);
    const QBrush brush(colour);
    for (const mf::MarkerShape& shape : marker.shapes) {
        QGraphicsItem* g = nullptr;
        const QRectF box = shape.points.size() >= 2 ? QRectF(QPointF(shape.points[0].x, shape.points[0].y),
                                                             QPointF(shape.points[1].x, shape.points[1].y))
                                                    : QRectF();
        switch (shape.kind) {
        case mf::MarkerShapeKind::Rect:
            g = win.scene->addRect(box, pen, brush);
            break;
        case mf::MarkerShapeKind::Ellipse:
            g = win.scene->addEllipse(box, pen, brush);
            break;
        case mf::MarkerShapeKind::Polygon:
            g = win.scene->addPolygon(plan_previews::polygon_of(shape.points), pen, brush);
            break;
        case mf::MarkerShapeKind::Line:
            g = win.scene->addLine(QLineF(box.topLeft(), box.bottomRight()), pen);
            break;
        }
        g->setFlag(QGraphicsItem::ItemIsSelectable, true);
        graphics << g;
    }
    return graphics;
}

QGraphicsPathItem* _make_wall_footprint_item(KelvoranQt& win, const PointList& points, const Item& item,
                                             const QString& pdf_key)
{
    if (win.scene == nullptr)
        return nullptr;
    const std::optional<mf::WallFootprint> band = mf::wall_footprint(points, item, scale_of(win, pdf_key));
    if (!band)
        return nullptr;
    QPen pen(colour_of(item, 150));
    pen.setWidthF(0.8);
    pen.setStyle(Qt::DashLine);
    auto* g = win.scene->addPath(band->outline, pen, QBrush(colour_of(item, band->fill_alpha)));
    g->setZValue(4);
    g->setAcceptedMouseButtons(Qt::NoButton);
    g->setFlag(QGraphicsItem::ItemIsSelectable, false);
    g->setData(2, QStringLiteral("wall_footprint"));
    return g;
}

void draw_finished_measurement(KelvoranQt& win, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= win.measurements.size())
        return;
    if (const auto& redraw = win._item_ui.seams._redraw_single_measurement) {
        redraw(win, index);
        return;
    }
    const Measurement& m = win.measurements[static_cast<std::size_t>(index)];
    remove_registered(win, m.id);
    const Item* item = item_for_measurement(m, win.items);
    if (item == nullptr || win.scene == nullptr || !on_current_page(win, m) ||
        win._hidden_items.count(m.item_idx) > 0)
        return;
    QList<QGraphicsItem*> graphics = draw_shapes(win, m, *item);
    if (graphics.isEmpty())
        return;
    for (QGraphicsItem* g : std::as_const(graphics))
        g->setData(0, m.id);
    win._graphics_by_mid[m.id] = graphics;
}

bool _finish_wall(KelvoranQt& win)
{
    const Item* active = item_at(win, win.active_item_index);
    if (active == nullptr || !has_current_pdf(win) || win._temp_points.size() < 2)
        return false;
    const PointList points = dedupe_polyline_points(win._temp_points, mf::kRepeatedPointTolerance);
    if (points.size() < 2)
        return false;
    const double pxpm = scale_of(win, *win.current_pdf);
    if (pxpm <= 0.0) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QString::fromLatin1(mf::kScaleNotSetStatus));
        return true;
    }
    const Item item = *active;
    const int item_index = *win.active_item_index;
    const int counter_before = win._next_measurement_id;
    UndoStep undo(win);
    int index = -1;
    try {
        undo.push(mf::kAddWallUndoNote);
        index = store_measurement(win, Measurement{0, item_index, *win.current_pdf, win.current_page,
                                                   QStringLiteral("Wall"), points, 0.0});
        const mf::WallValues values = mf::wall_values(points, pxpm, wall_height_m(win, index, item));
        win.measurements[static_cast<std::size_t>(index)].value = values.area_m2;
        if (item.wall_draw_mode == QLatin1String("finish_layer")) {
            guarded_step(win, "_finish_wall_finish_snapshot", [&win] {
                if (const auto& refresh = win._item_ui.seams._refresh_finish_layer_snapshots)
                    refresh(win, std::nullopt);
            });
            Measurement& wall = win.measurements[static_cast<std::size_t>(index)];
            const double gross = mf::finite_or_zero(wall.manual_wall_gross_area);
            wall.value = std::max(0.0, gross > 0.0 ? gross : values.area_m2);
        }
    } catch (const std::exception& failure) {
        unstore_measurement(win, index, counter_before);
        undo.roll_back();
        report_failure(win, "_finish_wall", QStringLiteral("The wall"), failure);
        return true;
    }
    clear_tool(win);
    guarded_step(win, "_finish_wall_draw", [&win, index] { draw_finished_measurement(win, index); });
    request_refreshes(win);
    return true;
}

bool _finish_polygon(KelvoranQt& win)
{
    const Item* active = item_at(win, win.active_item_index);
    if (active == nullptr || !has_current_pdf(win) || win._temp_points.size() < 2)
        return false;
    const bool line = active->typ == QLatin1String("Linear");
    if (!line && win._temp_points.size() < 3)
        return false;
    if (active->typ == QLatin1String("Cutout"))
        return _finish_cutout(win);

    PointList points;
    if (line) {
        points = dedupe_polyline_points(win._temp_points, mf::kRepeatedPointTolerance);
        if (points.size() < 2)
            return false;
    } else {
        std::optional<PointList> outline = storable_outline(win);
        if (!outline)
            return true;
        points = std::move(*outline);
    }
    const Item item = *active;
    const int item_index = *win.active_item_index;
    const double pxpm = scale_of(win, *win.current_pdf);
    const double value = line ? mf::line_values(points, item, pxpm).value
                              : mf::area_values(points, std::nullopt, item, pxpm).value;
    const int counter_before = win._next_measurement_id;
    UndoStep undo(win);
    int index = -1;
    try {
        if (!win._suppress_polygon_undo)
            undo.push(mf::kAddPolygonUndoNote);
        Measurement m{0,
                      item_index,
                      *win.current_pdf,
                      win.current_page,
                      line ? QStringLiteral("Linear") : item.typ,
                      points,
                      value};
        const QString name = win._pending_measurement_display_name.trimmed();
        if (!name.isEmpty())
            m.display_name = name;
        index = store_measurement(win, std::move(m));
    } catch (const std::exception& failure) {
        unstore_measurement(win, index, counter_before);
        undo.roll_back();
        report_failure(win, "_finish_polygon", QStringLiteral("The measurement"), failure);
        return true;
    }

    std::optional<std::size_t> gross;
    if (!line && item.typ == QLatin1String("Area") && is_room_area_item(item)) {
        guarded_step(win, "_apply_room_as_gross_cutout", [&win, index, &gross] {
            GrossCutoutScope scope{*win.current_pdf, win.current_page, win._hidden_items,
                                   [&win](const QString& key) { return scale_of(win, key); }};
            gross = apply_room_as_gross_cutout(win.measurements, win.items, static_cast<std::size_t>(index),
                                               scope);
        });
    }
    clear_tool(win);
    guarded_step(win, "_finish_polygon_draw", [&win, index, gross] {
        draw_finished_measurement(win, index);
        if (gross)
            draw_finished_measurement(win, static_cast<int>(*gross));
    });
    if (!win._suppress_polygon_finish_refresh) {
        request_refreshes(win);
        // Stored all the same: the value follows once the scale is set.
        if (pxpm <= 0.0) {
            scale_controller::show_set_scale_button(win);
            set_status(win, QString::fromLatin1(mf::kScaleNotSetStatus));
        }
    }
    return true;
}

bool _finish_cutout(KelvoranQt& win)
{
    const Item* active = item_at(win, win.active_item_index);
    if (!win._cutout_base_mid || win._temp_points.size() < 3 || active == nullptr || !has_current_pdf(win)) {
        back_to_select(win);
        return true;
    }
    const int base_index = index_of_id(win, *win._cutout_base_mid);
    if (base_index < 0) {
        back_to_select(win);
        return true;
    }
    const Measurement& base = win.measurements[static_cast<std::size_t>(base_index)];
    if (!on_current_page(win, base)) {
        back_to_base_pick(win, mf::kCutoutPickBaseStatus);
        return true;
    }
    const Item* base_item = item_for_measurement(base, win.items);
    if (!mf::is_cutout_base_type(base.typ) || base.points.size() < 3 || base_item == nullptr) {
        back_to_base_pick(win, mf::kCutoutInvalidBaseStatus);
        return true;
    }
    std::optional<PointList> outline = storable_outline(win);
    if (!outline)
        return true;
    const mf::HoleClip clip = mf::clip_hole_to_base(base, *outline);
    if (clip.refusal != mf::HoleRefusal::None) {
        clear_tool(win);
        set_status(win, mf::hole_refusal_status(clip.refusal));
        return true;
    }

    const Item item = *active;
    const QString base_name = base_item->name;
    const Item base_item_copy = *base_item;
    const int item_index = *win.active_item_index;
    const double pxpm = scale_of(win, base.pdf_path);
    const double area = pxpm > 0.0 ? mf::finite_or_zero(polygon_area(clip.outline) / (pxpm * pxpm)) : 0.0;
    const Measurement base_before = base;
    const int counter_before = win._next_measurement_id;
    UndoStep undo(win);
    int index = -1;
    try {
        undo.push(mf::kApplyCutoutUndoNote);
        Measurement& base_now = win.measurements[static_cast<std::size_t>(base_index)];
        std::vector<PointList> holes = base_now.holes.value_or(std::vector<PointList>{});
        Measurement cutout{
            0,   item_index, base_now.pdf_path, base_now.page_index, QStringLiteral("Cutout"), clip.outline,
            area};
        cutout.cutout_parent_mid = base_now.id;
        cutout.cutout_hole_index = static_cast<int>(holes.size());
        holes.push_back(clip.outline);
        base_now.holes = std::move(holes);
        base_now.value = mf::area_value_with_holes(base_now, base_item_copy, pxpm);
        index = store_measurement(win, std::move(cutout));
    } catch (const std::exception& failure) {
        unstore_measurement(win, index, counter_before);
        if (static_cast<std::size_t>(base_index) < win.measurements.size())
            win.measurements[static_cast<std::size_t>(base_index)] = base_before;
        undo.roll_back();
        win._log_exception(QStringLiteral("_finish_cutout"), failure);
        win.prompts.critical(&win, QStringLiteral("Cut-out"),
                             QStringLiteral("Failed to finish cut-out: ") +
                                 QString::fromUtf8(failure.what()));
        back_to_select(win);
        return true;
    }
    clear_tool(win);
    guarded_step(win, "_finish_cutout_draw", [&win, index, base_index] {
        draw_finished_measurement(win, base_index);
        draw_finished_measurement(win, index);
    });
    tool_controller::update_cursor(win);
    set_status(win, mf::cutout_applied_status(item, area, base_name, win.unit_system));
    request_refreshes(win);
    return true;
}

bool _add_count(KelvoranQt& win, const QPointF& point, bool undo_step, bool use_item_quantity)
{
    const Item* active = item_at(win, win.active_item_index);
    if (active == nullptr || !has_current_pdf(win))
        return false;
    const Item item = *active;
    const int item_index = *win.active_item_index;
    const double value = use_item_quantity ? count_measurement_value_for_item(item) : 1.0;
    const int counter_before = win._next_measurement_id;
    UndoStep undo(win);
    int index = -1;
    try {
        if (undo_step)
            undo.push(mf::kAddCountUndoNote);
        const Point at{mf::finite_or_zero(point.x()), mf::finite_or_zero(point.y())};
        index = store_measurement(win, Measurement{0, item_index, *win.current_pdf, win.current_page,
                                                   item.typ, PointList{at}, value});
    } catch (const std::exception& failure) {
        unstore_measurement(win, index, counter_before);
        undo.roll_back();
        report_failure(win, "_add_count", QStringLiteral("The count"), failure);
        return true;
    }
    guarded_step(win, "_add_count_draw", [&win, index] { draw_finished_measurement(win, index); });
    if (!win._suppress_count_finish_refresh)
        request_refreshes(win);
    return true;
}

} // namespace kelvoran::ui::finish_controller
