#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/auto/auto_rooms_controller.h"
#include "kelvoran/ui/items/item_flow_seams.h"

#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_edit.h"
#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/measuring/plan_preview.h"
#include "kelvoran/project/pdf_geometry.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/construction/auto_import_controller.h"
#include "kelvoran/ui/items/item_controller.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/segment_controller.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/openings/wall_opening_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"

#include <QAbstractSpinBox>
#include <QBrush>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVariant>

#include <cmath>

namespace kelvoran::ui::tool_controller {

namespace {

bool has_scale(const KelvoranQt& win)
{
    return scale_controller::current_scale(win) > 0.0;
}

// Removes a graphic from the scene when it is still one of the scene's items; a graphic the scene
// has already deleted (a page render clears it) is only forgotten.
void remove_if_in_scene(QGraphicsScene* scene, QGraphicsItem* item)
{
    if (scene == nullptr || item == nullptr)
        return;
    // The window forgets its graphics before the scene is cleared, so the pointer is alive; asking
    // the item is one step where a walk over a dense drawing's items is thousands.
    if (item->scene() != scene)
        return;
    scene->removeItem(item);
    delete item;
}

void set_suffix(QObject* field, const QString& suffix)
{
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(field))
        spin->setSuffix(suffix);
    else if (auto* int_spin = qobject_cast<QSpinBox*>(field))
        int_spin->setSuffix(suffix);
}

} // namespace

// ---- Controls -------------------------------------------------------------------------------

void connect_controls(KelvoranQt& win)
{
    scale_controller::rebuild_scale_menu(win);

    if (QComboBox* combo = win.cb_unit_system) {
        // The entry is chosen before the slot is connected, so this runs no switch.
        const int index = combo->findData(win.standard_section().unit_system);
        if (index >= 0)
            combo->setCurrentIndex(index);
        bind(win, combo, "_on_unit_system_changed", [&win] { on_unit_system_changed(win); });
    }

    bind(win, win.btn_pan, "on_tool_clicked", [&win] { on_tool_clicked(win, QStringLiteral("Grab")); });

    // The create buttons; the Area and Opening buttons' menus offer their variants.
    for (const char* name :
         {"Linear", "Area", "Wall", "Facade", "Count", "Opening", "Roof", "Volume", "Cut-out"}) {
        const QString tool = QString::fromLatin1(name);
        QPushButton* button = win.tool_buttons.value(tool);
        if (button == nullptr)
            continue;
        if (QMenu* menu = button->menu()) {
            for (QAction* action : menu->actions()) {
                const QString entry = action->text();
                bind(win, action, "on_tool_clicked", [&win, entry] { on_tool_clicked(win, entry); });
            }
            mark_bound(button);
        } else {
            bind(win, button, "on_tool_clicked", [&win, tool] { on_tool_clicked(win, tool); });
        }
    }
}

// ---- Tool buttons ---------------------------------------------------------------------------

QString tool_button_key(const QString& tool_name)
{
    if (tool_name == QLatin1String("Rooms") || tool_name == QLatin1String("Gross Area"))
        return QStringLiteral("Area");
    if (tool_name == QLatin1String("Window") || tool_name == QLatin1String("Door"))
        return QStringLiteral("Opening");
    return tool_name;
}

void on_tool_clicked(KelvoranQt& win, const QString& tool_name)
{
    // A waiting room-name sample of the automatic rooms tool and phase editing are given up
    // first. An item form waiting for a pitch measured on the plan
    // is given up now, so that it never comes back over the tool the user chose instead.
    win._pending_auto_room_name_sample = false;
    phase_controller::exit_phase_edit_mode(win);
    item_tree_controller::end_pitch_wait(win);
    // A Finish Layer side pick ends with the tool chosen instead.
    finish_layer_tool::end_side_pick(win);
    // A construction table waiting for its rectangle is given up for the tool chosen instead.
    auto_import_controller::cancel_capture(win);

    if (!win.pdf_section().current_pdf.has_value() || win.pdf_section().current_pdf->isEmpty()) {
        set_status(win, QStringLiteral("Load a PDF first."));
        return;
    }
    // Every tool measures in metres, Dimension and Pan included.
    if (!has_scale(win)) {
        scale_controller::show_set_scale_button(win);
        set_status(win, QStringLiteral("Scale not set - click 'Set Scale'."));
        return;
    }

    if (win._highlight_item_index || win._isolate_item_index || !win._highlight_item_indices.empty() ||
        !win._isolate_item_indices.empty()) {
        win._highlight_item_index.reset();
        win._isolate_item_index.reset();
        win._highlight_item_indices.clear();
        win._isolate_item_indices.clear();
        // The opacities of the measurement graphics are restored here once they are drawn.
    }

    // A cancelled item form gives the lighting of before the click back, as the tool of the
    // previous item still draws.
    QString lit_before;
    for (auto it = win.tool_buttons.cbegin(); it != win.tool_buttons.cend(); ++it) {
        if (it.value() != nullptr && it.value()->styleSheet() == top_bar::tool_active_style())
            lit_before = it.key();
    }
    top_bar::set_active_tool_button(win, tool_button_key(tool_name));

    if (win.view != nullptr)
        win.view->setDragMode(QGraphicsView::NoDrag);

    if (tool_name == QLatin1String("Dimension")) {
        win.active_item_index.reset();
        win.mode = ToolMode::Dimension;
        win._temp_points.clear();
        clear_temp_graphics(win);
        update_cursor(win);
        set_status(win, QStringLiteral("Dimension: click two points."));
        return;
    }
    if (tool_name == QLatin1String("Split")) {
        segment_controller::start_split_tool(win);
        return;
    }
    if (tool_name == QLatin1String("Grab")) {
        win.mode = ToolMode::Grab;
        update_cursor(win);
        set_status(win, QStringLiteral("Grab: drag the view with the mouse."));
        return;
    }
    if (tool_name == QLatin1String("Window") || tool_name == QLatin1String("Door") ||
        tool_name == QLatin1String("Opening")) {
        // A cancelled opening form ends in the select mode: no tool is lit.
        if (!wall_opening_controller::start_opening_mode(win, tool_name)) {
            for (QPushButton* button : std::as_const(win.tool_buttons)) {
                if (button != nullptr)
                    button->setStyleSheet(top_bar::tool_idle_style());
            }
        }
        return;
    }

    bool accepted = false;
    if (tool_name == QLatin1String("Rooms") || tool_name == QLatin1String("Gross Area")) {
        accepted = item_dialog_controller::open_item_setup_new(
            win, QStringLiteral("Area"),
            item_edit::tool_prefill(tool_name, win.standard_section().unit_system));
    } else {
        if (tool_name == QLatin1String("Cut-out"))
            win._cutout_template_idx.reset();
        accepted = item_dialog_controller::open_item_setup_new(win, tool_name);
    }
    if (!accepted) {
        for (QPushButton* button : std::as_const(win.tool_buttons)) {
            if (button != nullptr)
                button->setStyleSheet(top_bar::tool_idle_style());
        }
        if (QPushButton* button = win.tool_buttons.value(lit_before))
            button->setStyleSheet(top_bar::tool_active_style());
    }
}

// ---- Item activation ------------------------------------------------------------------------

namespace {

QIcon draw_visibility_icon(bool visible)
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(visible ? QStringLiteral("#58a6ff") : QStringLiteral("#b9c0ca")), 1.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2.5, 5.0, 13.0, 8.0));
    painter.setBrush(painter.pen().color());
    painter.drawEllipse(QRectF(7.0, 7.0, 4.0, 4.0));
    if (!visible) {
        painter.setPen(QPen(QColor(QStringLiteral("#ff6b6b")), 2.0));
        painter.drawLine(QPointF(3, 15), QPointF(15, 3));
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon item_visibility_icon(bool visible)
{
    // Drawn once each and shared: a tree of thousands of rows asks for one per row. Never freed, so
    // that no pixmap outlives the application object at exit.
    static const QIcon* const shown = new QIcon(draw_visibility_icon(true));
    static const QIcon* const hidden = new QIcon(draw_visibility_icon(false));
    return visible ? *shown : *hidden;
}

bool _activate_item_index(KelvoranQt& win, int index, bool update_selection, bool refresh_sublayers)
{
    // An item form waiting for a pitch is given up: its measurement would come back over the tool
    // of the item made active now.
    item_tree_controller::end_pitch_wait(win);
    // The earthwork focus cleared, the tool armed and the focus redrawn each end with a pass over
    // the page; the last one alone shows.
    const measurement_graphics::HeldOpacityPass one_pass(win);
    if (const auto& clear = item_flow_seams(win)._clear_earthwork_active_focus)
        clear(win);
    const bool activated =
        tool_activation::activate_item_index(win, index, update_selection, refresh_sublayers);
    if (activated) {
        // What the activation changes on the page is the focus: the labels and look that follow it.
        guarded_step(win, "_activate_item_index_rebuild",
                     [&win] { measurement_graphics::redraw_after_focus_change(win); });
    }
    return activated;
}

// ---- Unit system ----------------------------------------------------------------------------

void on_unit_system_changed(KelvoranQt& win)
{
    QString system = QStringLiteral("metric");
    if (win.cb_unit_system != nullptr) {
        const QVariant data = win.cb_unit_system->currentData();
        if (data.isValid() && !data.toString().isEmpty())
            system = data.toString();
    }
    set_unit_system(win, system, true, false, true);
}

void set_unit_system(KelvoranQt& win, const QString& system, bool refresh_view, bool update_combo,
                     bool autosave)
{
    const QString target = find_unit_system(system) != nullptr ? system : QStringLiteral("metric");

    if (update_combo && win.cb_unit_system != nullptr) {
        const int index = win.cb_unit_system->findData(target);
        if (index >= 0 && index != win.cb_unit_system->currentIndex()) {
            const QSignalBlocker blocker(win.cb_unit_system);
            win.cb_unit_system->setCurrentIndex(index);
        }
    }

    if (target == win.standard_section().unit_system) {
        scale_controller::rebuild_scale_menu(win);
        update_earthwork_unit_labels(win);
        pdf_view::refresh_lbl_page(win);
        return;
    }

    // The side form's lengths keep their metres: the armed earthwork tool reads them in the new unit.
    earthwork_tree::convert_form_lengths(win, win.standard_section().unit_system, target);
    // Every budget store follows, so that a priced row keeps its money in the other units.
    switch_project_unit_system(static_cast<ProjectState&>(win), target);

    // The standard button, the unit labels, the page's scale label and the summaries follow.
    announce(win, Change::UnitsChanged);
    if (refresh_view && win.pdf_section().current_pdf.has_value())
        pdf_view::render_current_page(win);
    if (autosave)
        win.autosave_project();
}

void update_earthwork_unit_labels(KelvoranQt& win)
{
    const QString length = length_unit_label(win.standard_section().unit_system);
    const QString area = area_unit_label(win.standard_section().unit_system);
    for (QDoubleSpinBox* spin : {win.earth_existing_spin, win.earth_planned_spin, win.earth_depth_spin,
                                 win.earth_bottom_offset_spin}) {
        if (spin != nullptr)
            spin->setSuffix(QLatin1Char(' ') + length);
    }
    earthwork_controller::apply_field_ranges(win);
    if (win.earth_table != nullptr) {
        win.earth_table->setHorizontalHeaderLabels(
            {QStringLiteral("Code"), QStringLiteral("Name"), QStringLiteral("Type"),
             QStringLiteral("Area ") + area, QStringLiteral("Length ") + length,
             QStringLiteral("Depth ") + length, QStringLiteral("Gross"), QStringLiteral("Deducted"),
             QStringLiteral("Net")});
    }
    if (win.earth_level_table != nullptr) {
        win.earth_level_table->setHorizontalHeaderLabels(
            {QStringLiteral("Range (") + length + QLatin1Char(')'), QStringLiteral("Existing"),
             QStringLiteral("Planned")});
    }
}

const QStringList& item_dialog_length_field_names()
{
    static const QStringList names = {
        QStringLiteral("spin_height"),
        QStringLiteral("spin_floor_height_offset"),
        QStringLiteral("spin_thickness"),
        QStringLiteral("spin_fp_thickness"),
        QStringLiteral("spin_depth"),
        QStringLiteral("spin_finish_custom_height"),
        QStringLiteral("spin_finish_custom_offset"),
    };
    return names;
}

void configure_item_dialog_units(KelvoranQt& win, QDialog* dialog)
{
    if (dialog == nullptr)
        return;
    const QString length_suffix = item_dialog_length_suffix(win.standard_section().unit_system);
    for (const QString& name : item_dialog_length_field_names()) {
        if (auto* field = dialog->findChild<QAbstractSpinBox*>(name))
            set_suffix(field, length_suffix);
    }

    QPointer<QAbstractSpinBox> price =
        dialog->findChild<QAbstractSpinBox*>(QString::fromLatin1(ITEM_DIALOG_PRICE_FIELD));
    QPointer<QComboBox> type = dialog->findChild<QComboBox*>(QString::fromLatin1(ITEM_DIALOG_TYPE_FIELD));
    if (price.isNull())
        return;
    const auto update_price_suffix = [&win, price, type] {
        if (price.isNull())
            return;
        const QString typ = type.isNull() ? QString() : type->currentText();
        set_suffix(price, item_dialog_price_suffix(typ, win.standard_section().unit_system,
                                                   win.standard_section().currency));
    };
    update_price_suffix();
    // Once per dialog, however often its units are configured.
    static const char* const connected_property = "unit_suffix_follows_type";
    if (!type.isNull() && !type->property(connected_property).toBool()) {
        QObject::connect(type.data(), &QComboBox::currentTextChanged, price.data(), update_price_suffix);
        type->setProperty(connected_property, true);
    }
}

// ---- Plan input -----------------------------------------------------------------------------

std::optional<bool> route_plan_view_event(KelvoranQt& win, QObject* watched, QEvent* event)
{
    // Only the plan view on screen feeds the tools; the other one keeps its events.
    if (win.view == nullptr || watched != win.view->viewport() || event == nullptr)
        return std::nullopt;
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const bool handled = tool_handlers::dispatch(win, MouseStep::Press, mouse);
        if (handled) {
            // A rubber band or a handle grabbed by this press is let go by the release that follows;
            // after any other handled press the release must not reach the tools.
            const bool dragging = (traits_of(win.mode).rubber_band && win._auto_rect_start.has_value()) ||
                                  win._drag_handle != nullptr;
            win._suppress_next_view_mouse_release = !dragging;
        }
        return handled;
    }
    case QEvent::MouseButtonRelease:
        if (win._suppress_next_view_mouse_release) {
            win._suppress_next_view_mouse_release = false;
            return true;
        }
        return tool_handlers::dispatch(win, MouseStep::Release, mouse);
    case QEvent::MouseMove:
        return tool_handlers::dispatch(win, MouseStep::Move, mouse);
    case QEvent::MouseButtonDblClick:
        return tool_handlers::dispatch(win, MouseStep::DoubleClick, mouse);
    default:
        return std::nullopt;
    }
}

QPointF scene_pos_from_event(KelvoranQt& win, QMouseEvent* event, bool snap)
{
    const QPointF position = event->position();
    const QPoint pixel(static_cast<int>(position.x()), static_cast<int>(position.y()));
    const QPointF scene_point = win.view != nullptr ? win.view->mapToScene(pixel) : QPointF(pixel);
    if (!snap)
        return scene_point;
    try {
        return snap_scene_point_to_pdf_vector(win, scene_point);
    } catch (...) {
        return scene_point;
    }
}

void update_cursor(KelvoranQt& win)
{
    sync_tool_button(win);
    if (win.view == nullptr)
        return;
    const Qt::CursorShape shape = traits_of(win.mode).cross_cursor ? Qt::CrossCursor : Qt::ArrowCursor;
    win.view->setCursor(shape);
    if (QWidget* viewport = win.view->viewport())
        viewport->setCursor(shape);
}

void sync_tool_button(KelvoranQt& win)
{
    const Item* active = nullptr;
    if (win.active_item_index && *win.active_item_index >= 0 &&
        static_cast<std::size_t>(*win.active_item_index) < win.takeoff_section().items.size())
        active = &win.takeoff_section().items[static_cast<std::size_t>(*win.active_item_index)];
    if (const std::optional<QString> lit = lit_tool_button(win.mode, active))
        top_bar::set_active_tool_button(win, *lit);
}

void disarm_tool_of_removed_item(KelvoranQt& win, const QString& why)
{
    win.active_item_index.reset();
    win._cutout_template_idx.reset();
    win._pending_sub_item_index.reset();
    win.mode = ToolMode::Select;
    win._temp_points.clear();
    clear_temp_graphics(win);
    update_cursor(win);
    set_status(win, why);
}

void draw_temp_marker(KelvoranQt& win, const QPointF& point)
{
    if (win.scene == nullptr)
        return;
    constexpr double radius = 3.0;
    auto* marker = win.scene->addEllipse(point.x() - radius, point.y() - radius, 2 * radius, 2 * radius,
                                         QPen(Qt::yellow), QBrush(Qt::yellow));
    marker->setZValue(10);
    win._rubber_items.append(marker);
}

void clear_temp_graphics(KelvoranQt& win)
{
    for (QGraphicsItem* item : std::as_const(win._rubber_items))
        remove_if_in_scene(win.scene, item);
    win._rubber_items.clear();
    remove_if_in_scene(win.scene, win._temp_preview_line);
    win._temp_preview_line = nullptr;
    remove_if_in_scene(win.scene, win._temp_preview_poly);
    win._temp_preview_poly = nullptr;
    plan_previews::clear_preview_label(win);
}

// ---- Snapping -------------------------------------------------------------------------------

bool shift_held()
{
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool vector_snap_allowed(const KelvoranQt& win)
{
    const bool switch_on = win.chk_snap != nullptr && win.chk_snap->isChecked();
    const bool pdf_open = win.pdf_section().current_pdf.has_value() &&
                          win.pdf_section()._pdf_state.has_document(*win.pdf_section().current_pdf);
    return kelvoran::vector_snap_allowed(switch_on, shift_held(), pdf_open, win.mode);
}

double vector_snap_tolerance_scene(const KelvoranQt& win)
{
    const double zoom = win.view != nullptr ? std::fabs(win.view->transform().m11()) : 1.0;
    return snap_tolerance_scene(zoom);
}

std::shared_ptr<const SnapSegmentIndex> vector_snap_segments_for_current_page(KelvoranQt& win)
{
    if (!win.pdf_section().current_pdf.has_value())
        return nullptr;
    const QString key = *win.pdf_section().current_pdf;
    const PdfDocument* doc = win.pdf_section()._pdf_state.document(key);
    if (doc == nullptr)
        return nullptr;
    const int page = win.pdf_section().current_page;
    const double zoom = win._render_zoom;
    const SnapCacheKey cache_key =
        SnapCacheKey::make(key, page, zoom, pdf_rotation_for_path(win.pdf_section()._pdf_state, key));
    return snap_cache(win).get(cache_key, [&win, &key, doc, page, zoom] {
        const auto mapping = page_mapping_for(win.pdf_section()._pdf_state, key, page, zoom);
        if (!mapping)
            return std::vector<SnapSegment>{};
        return read_page_snap_segments(*doc, page, *mapping);
    });
}

QPointF snap_scene_point_to_pdf_vector(KelvoranQt& win, const QPointF& point)
{
    if (!vector_snap_allowed(win))
        return point;
    const auto index = vector_snap_segments_for_current_page(win);
    if (!index || index->empty())
        return point;
    const SnapResult result =
        snap_to_segments(*index, Point{point.x(), point.y()}, vector_snap_tolerance_scene(win));
    return QPointF(result.point.x, result.point.y);
}

KelvoranQt::PdfVectorSnapCache& snap_cache(KelvoranQt& win)
{
    if (!win._pdf_vector_snap_cache)
        win._pdf_vector_snap_cache = std::make_shared<KelvoranQt::PdfVectorSnapCache>();
    return *win._pdf_vector_snap_cache;
}

void drop_pdf_snap_segments(KelvoranQt& win, const QString& pdf_key)
{
    if (win._pdf_vector_snap_cache)
        win._pdf_vector_snap_cache->drop_pdf(pdf_key);
}

void clear_snap_segments(KelvoranQt& win)
{
    if (win._pdf_vector_snap_cache)
        win._pdf_vector_snap_cache->clear();
}

// ---- Ortho ----------------------------------------------------------------------------------

OrthoSwitches ortho_switches(const KelvoranQt& win)
{
    return {win.chk_ortho != nullptr && win.chk_ortho->isChecked(), shift_held()};
}

double ortho_reach(const KelvoranQt& win)
{
    try {
        return vector_snap_tolerance_scene(win);
    } catch (...) {
        // The rule's own default reach.
        return 10.0;
    }
}

QPointF apply_ortho_constraint(const KelvoranQt& win, const QPointF& point, const QPointF& reference)
{
    const Point constrained =
        ortho_point(Point{point.x(), point.y()}, Point{reference.x(), reference.y()}, ortho_switches(win));
    return QPointF(constrained.x, constrained.y);
}

QPointF ortho_start_line_intersection(const KelvoranQt& win, const QPointF& point, const PointList& points)
{
    const Point corner =
        ortho_start_line_corner(Point{point.x(), point.y()}, points, ortho_switches(win), ortho_reach(win));
    return QPointF(corner.x, corner.y);
}

QPointF apply_poly_ortho_constraint(const KelvoranQt& win, const QPointF& point)
{
    const Point p = poly_ortho_point(Point{point.x(), point.y()}, win._temp_points, ortho_switches(win),
                                     ortho_reach(win));
    return QPointF(p.x, p.y);
}

// ---- Change notices -------------------------------------------------------------------------

void on_snap_change(KelvoranQt& win, Change)
{
    // The previous project's drawings go: its snap segments and the pages Auto Rooms scanned.
    clear_snap_segments(win);
    auto_rooms_controller::forget_drawings(win);
}

void on_units_change(KelvoranQt& win, Change changes)
{
    if (any_of(changes, Change::ProjectReplaced | Change::HistoryRestored)) {
        guarded_step(win, "open_project_unit_system", [&win] {
            set_unit_system(win, win.standard_section().unit_system, false, true, false);
        });
        return;
    }
    scale_controller::rebuild_scale_menu(win);
    update_earthwork_unit_labels(win);
}

void on_cursor_change(KelvoranQt& win, Change changes)
{
    // Another project has none of the items a tool was armed for; its page is drawn afresh.
    if (any_of(changes, Change::ProjectReplaced)) {
        win.mode = ToolMode::Select;
        win._temp_points.clear();
    }
    update_cursor(win);
}

} // namespace kelvoran::ui::tool_controller
