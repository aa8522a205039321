/*
 * Turns a click in the opening tool into a measurement record on an opening item, and keeps item
 * list, graphics, tables and links in step with it. add_opening is the main path: undo point,
 * item, record, sub-components, re-sort, activation, drawing, then closing steps that touch the
 * parent wall and save. Item indices hold only until the next re-sort, so code that spans one
 * carries the item's uid and looks the index up again. Steps inside guarded_step are separate from
 * one another, so a later one does not depend on an earlier one having succeeded. The re-link
 * functions below work on existing openings, and connect_controls hands placing and row rebuilding
 * to the item flows.
 */
#include "kelvoran/ui/openings/opening_controller.h"

#include "kelvoran/codes/code_memory.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QGraphicsItem>
#include <QGraphicsItemGroup>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace kelvoran::ui::opening_controller {

namespace {

namespace mg = measurement_graphics;

// Callers read a negative result as "no item has this uid"; it must not go into a subscript
// unchecked.
int index_of_identity(const KelvoranQt& win, std::uint64_t uid)
{
    return sublayer_table_controller::item_index_of_uid(win, uid);
}

// Has to hold before items is subscripted. The sign is tested first because -1 cast to std::size_t
// would become a huge number.
bool valid_item(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

// Gathers what the row builders need from the window and the opening. The callback inside refers
// to the window by reference, so the context is meant for use within the current call and not for
// keeping.
OpeningRowContext row_context(KelvoranQt& win, const QString& kind, double width, double height,
                              const OpeningCodes& codes)
{
    OpeningRowContext context;
    context.kind = kind;
    context.width = width;
    context.height = height;
    context.codes = codes;
    context.unit_system = win.standard_section().unit_system;
    context.use_codes = win.standard_section().standard_use_codes;
    context.assign_sub_code = [&win](const QString& code) {
        return code_controller::assign_sub_evs_code(win, code);
    };
    return context;
}

// The active item's sub-component table shows these rows.
void show_subcomponents(KelvoranQt& win, int item_index, const std::vector<OpeningSubcomponent>& rows)
{
    // The two lists run in parallel: entry i of the first holds the shown code and name, entry i
    // of the second the meta data of the same row. They are cleared and filled together, and the
    // table is refreshed only after both are complete.
    win._last_added_sublayers.clear();
    win._last_added_sublayers_meta.clear();
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(item_index)];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        win._last_added_sublayers.push_back(
            Json::array({to_utf8(rows[i].shown_code), to_utf8(rows[i].shown_name)}));
        win._last_added_sublayers_meta.push_back(
            sublayer_table::meta_for_row(rows[i].row, item_index, item.uid(), static_cast<int>(i)));
    }
    guarded_step(win, nullptr, [&win] { win._refresh_last_sublayers(); });
}

// Turns the stored sub-component records back into table rows. No code is numbered here: the
// stored evs_class is shown as it is, or "-" when it is empty.
void show_existing_subcomponents(KelvoranQt& win, int item_index)
{
    std::vector<OpeningSubcomponent> rows;
    for (const Json& sub : win.takeoff_section().items[static_cast<std::size_t>(item_index)].subcomponents) {
        const QString code = json_string(sub, "evs_class");
        rows.push_back({sub, code.isEmpty() ? QStringLiteral("-") : code, json_string(sub, "name")});
    }
    show_subcomponents(win, item_index, rows);
}

// The marker and label of the click, registered as the measurement's graphics.
void draw_placed_opening(KelvoranQt& win, const Measurement& m, const Item& item, const QString& label_text)
{
    if (win.scene == nullptr || m.points.empty())
        return;
    const Point at = m.points.front();
    const QColor colour(item.color.r, item.color.g, item.color.b);
    QList<QGraphicsItem*> graphics = mg::add_count_marker(*win.scene, at.x, at.y, item, colour);
    for (QGraphicsItem* marker : graphics)
        marker->setZValue(70.0);
    // Scene y grows downwards, so this puts the label to the right of and above the click: a
    // marker at (100, 200) gets its label at (108, 192).
    const QPointF offset(8.0, -8.0);
    if (QGraphicsItemGroup* label =
            plan_previews::add_outline_label(win, label_text, QPointF(at.x, at.y) + offset,
                                             item.label_size > 0 ? item.label_size : 9, true, 90.0))
        graphics << label;
    // Each graphic carries the measurement id, and the map below lists the same graphics under it.
    // The assignment replaces the former list without deleting its graphics, which is why
    // add_opening removes those of this id first.
    for (QGraphicsItem* graphic : std::as_const(graphics))
        graphic->setData(mg::SLOT_OWNER, m.id);
    win._graphics_by_mid[m.id] = graphics;
}

// The re-sort after a placement: the tree is built again only when an item changed its place, or the
// item now counts as measured for the first time (its row changes its look).
void resort_after_placement(KelvoranQt& win, bool first_measurement)
{
    // The focus indices are read before the re-sort, passed through it and written back, because
    // an index taken before the items moved could point at another item afterwards.
    ItemFocusIndices focus = item_tree_controller::item_focus_indices(win);
    const ItemOrderResult order = rebuild_items_sorted(win, focus);
    item_tree_controller::set_item_focus_indices(win, focus);
    if (order.reordered || first_measurement)
        item_tree_controller::rebuild_items_list_sorted(win);
}

// Goes through the records of all pages, so an item with openings on another page is not taken for
// an unmeasured one.
int measurement_count_of(const KelvoranQt& win, int item_index)
{
    int count = 0;
    for (const Measurement& m : win.takeoff_section().measurements)
        count += m.item_idx == item_index ? 1 : 0;
    return count;
}

// One attempt at making the item active, run directly and from timers. The uid is looked up afresh
// each time; the given index is used only when the uid is not found, and an index outside the list
// ends the step.
void keep_active_step(KelvoranQt& win, std::uint64_t uid, int given_index)
{
    guarded_step(win, "_keep_opening_item_active", [&win, uid, given_index] {
        int index = index_of_identity(win, uid);
        if (index < 0)
            index = given_index;
        if (!valid_item(win, index))
            return;
        win.active_item_index = index;
        // Set before the activation: it keeps the opening tool for a Count item while it is on.
        win.mode = ToolMode::Opening;
        tool_controller::_activate_item_index(win, index, true, false);
        tool_controller::update_cursor(win);
    });
}

} // namespace

// A found item is returned at once, as nothing was added to the list. A new one makes the tree be
// rebuilt in sorted order, so its index is looked up again before it is returned.
int ensure_opening_item(KelvoranQt& win, const QString& name, const QString& main_mode,
                        const QString& evs_class)
{
    OpeningItemRequest request;
    request.name = name;
    request.main_mode = main_mode;
    request.evs_class = evs_class;
    request.unit_system = win.standard_section().unit_system;
    request.opening_defaults = win.memory_section()._opening_defaults;
    const EnsuredOpeningItem ensured =
        kelvoran::ensure_opening_item(win.takeoff_section().items, request, [&win](const QString& code) {
            return code_controller::assign_evs_code(win, code);
        });
    if (!ensured.created)
        return ensured.index;
    // Read before the rebuild, while ensured.index still fits: an item made at index 12 may stand
    // at 3 afterwards.
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(ensured.index)].uid();
    item_tree_controller::rebuild_items_list_sorted(win);
    return index_of_identity(win, uid);
}

// The result can be empty, and each caller decides what that means: the seam in connect_controls
// hands the empty list back without a merge.
std::vector<OpeningSubcomponent> build_opening_subcomponents(KelvoranQt& win, const Json& data,
                                                             const QString& kind, double width, double height,
                                                             const OpeningCodes& evs_map)
{
    return opening_subcomponents_from_rows(data, row_context(win, kind, width, height, evs_map));
}

// Up to the re-sort item_index is used directly; after it the index comes from the uid. Returning
// early is possible only before the record is added, and whatever fails inside a guarded step
// later leaves the record in place.
void add_opening(KelvoranQt& win, const QPointF& p, const Json& data)
{
    if (!win.pdf_section().current_pdf || win.pdf_section().current_pdf->isEmpty())
        return;
    OpeningPlacement placement = opening_placement_from_data(data);

    // A store that did not change is not written: a damaged file is never overwritten for nothing.
    guarded_step(win, nullptr, [&win, &data, &placement] {
        if (remember_opening_layer_overrides(win.memory_section()._opening_layer_overrides, placement.kind,
                                             member(data, "layer_overrides")))
            save_opening_layer_overrides(win);
    });

    // Before anything changes, so that an Undo takes back an item made for the opening as well.
    state_controller::push_undo(win, QString::fromLatin1(kAddOpeningUndoNote));

    // Looked up here first because ensure_opening_item returns only an index and does not tell
    // whether the item is new. The flag decides below who gets defaults, sub-components and codes
    // written.
    int item_index = find_opening_item(win.takeoff_section().items, placement.name);
    const bool created = item_index < 0;
    if (created)
        item_index = ensure_opening_item(win, placement.name, placement.main_mode, placement.evs_class);
    // The index can be negative when a new item was not found again after its re-sort.
    if (!valid_item(win, item_index))
        return;
    apply_opening_item_defaults(placement, win.takeoff_section().items[static_cast<std::size_t>(item_index)]);
    // Only a new item is written from the placement here; a further opening on an existing item
    // does not pass through this write.
    if (created)
        write_opening_item_defaults(win.takeoff_section().items[static_cast<std::size_t>(item_index)],
                                    placement);
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(item_index)].uid();
    win.active_item_index = item_index;

    // Worked out after the item defaults were applied to the placement, so that codes, record and
    // rows all start from the same values.
    const OpeningCodes codes = opening_codes(placement.kind, placement.door_group, placement.evs_class);
    // Each axis is checked by itself: a click at (NaN, 40) is placed at (0, 40).
    const Point at{std::isfinite(p.x()) ? p.x() : 0.0, std::isfinite(p.y()) ? p.y() : 0.0};
    // Without a wall or facade nearby this is empty; the opening is placed all the same, and the
    // two steps for the parent further down are skipped.
    const std::optional<int> parent =
        nearest_wall_for_opening(win, *win.pdf_section().current_pdf, win.pdf_section().current_page, at);
    // Has to be counted before the record is added, otherwise the count would be at least 1 and
    // the tree would miss the item's first measurement.
    const bool first_measurement = measurement_count_of(win, item_index) == 0;
    Measurement m = opening_measurement(placement, item_index, *win.pdf_section().current_pdf,
                                        win.pdf_section().current_page, at, parent);
    m.id = win.takeoff_section()._next_measurement_id;
    // Lifts the id above those in use even when the stored counter lags behind. With the counter
    // at 5 and records 3 and 9, the id goes 5, then 10, and the counter becomes 11.
    for (const Measurement& existing : win.takeoff_section().measurements)
        m.id = std::max(m.id, existing.id + 1);
    win.takeoff_section()._next_measurement_id = m.id + 1;
    // The list gets a copy. The local m is used further down only for its id and points, since its
    // item_idx may be out of date after the re-sort.
    win.takeoff_section().measurements.push_back(m);
    // The quantities and picks read the records afresh.
    quantity_controller::quantity_cache(win).touch();
    selection_controller::forget_pick_index(win);

    // Filled only for a new item; an existing one keeps its own sub-components, and those are
    // shown instead.
    std::vector<OpeningSubcomponent> rows;
    if (created) {
        const OpeningRowContext context =
            row_context(win, placement.kind, placement.metrics.width, placement.metrics.height, codes);
        rows = opening_subcomponents_from_rows(data, context);
        // The record's own rows come first. Only when they give nothing are the built-in rows
        // used, together with the overrides remembered for this kind.
        if (rows.empty())
            rows = builtin_opening_subcomponents(
                placement, context,
                member(win.memory_section()._opening_layer_overrides, to_utf8(placement.kind)));
        Item& target = win.takeoff_section().items[static_cast<std::size_t>(item_index)];
        target.subcomponents.clear();
        for (const OpeningSubcomponent& row : rows)
            target.subcomponents.push_back(row.row);
        // An empty class leaves the item's codes as ensure_opening_item set them.
        if (!placement.evs_class.isEmpty()) {
            target.evs_class = placement.evs_class;
            target.evs_code = placement.evs_class;
        }
    }

    // The re-sort and the activation come before the marker is drawn: the redraw that follows a
    // change of focus (or of the item's place) then finds the new opening already there, and the
    // label drawn below stays as placed until the page is drawn again.
    guarded_step(win, "add_opening_resort",
                 [&win, first_measurement] { resort_after_placement(win, first_measurement); });
    // The re-sort may have moved the item, so its index is taken from the uid again.
    item_index = std::max(index_of_identity(win, uid), 0);
    win.mode = ToolMode::Opening;
    guarded_step(win, "add_opening_activate", [&win, item_index] {
        tool_controller::_activate_item_index(win, item_index, false, false);
    });
    // Set outside the guarded step, so that the index holds even when the activation failed part
    // way.
    win.active_item_index = item_index;

    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(item_index)];
    guarded_step(win, "add_opening_draw", [&] {
        // The activation may have redrawn the page with the new record on it; without this removal
        // the marker and label could appear twice.
        selection_controller::remove_measurement_graphics_by_ids(win, {m.id});
        draw_placed_opening(
            win, m, item,
            opening_placement_label(item.name, placement.metrics.width, placement.metrics.height));
    });
    if (created)
        guarded_step(win, nullptr, [&win, item_index, &rows] { show_subcomponents(win, item_index, rows); });
    else
        guarded_step(win, nullptr, [&win, item_index] { show_existing_subcomponents(win, item_index); });

    // Closing steps: each may fail alone; the opening stays placed.
    if (parent) {
        // The parent is known by measurement id, while the redraw entry wants the position in the
        // list. Both the record and the entry may be absent, and then nothing is redrawn.
        guarded_step(win, "add_opening_redraw_parent", [&win, &parent] {
            const auto index = measurement_index_of_id(win.takeoff_section().measurements, *parent);
            if (index)
                if (const auto& redraw = item_flow_seams(win)._redraw_single_measurement)
                    redraw(win, static_cast<int>(*index));
        });
        guarded_step(win, "add_opening_finish_layers", [&win, &parent] {
            if (const auto& refresh = item_flow_seams(win)._refresh_finish_layer_snapshots)
                refresh(win, std::vector<int>{*parent});
        });
    }
    // Looked up once more, as the steps since the last lookup ran code outside this function.
    const int now_at = index_of_identity(win, uid);
    _keep_opening_item_active(win, now_at >= 0 ? now_at : item_index);
    // Summaries and saving come last, when record, item and links are complete.
    win.refresh_summaries();
    win.autosave_project();
}

void _keep_opening_item_active(KelvoranQt& win, int item_idx)
{
    if (!valid_item(win, item_idx))
        return;
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(item_idx)].uid();
    keep_active_step(win, uid, item_idx);
    // The timers outlive this call, so they hold the uid by value and the window through a
    // QPointer. The window is also the timer's context object, so a window closed within the 120
    // ms gets no late activation.
    const QPointer<KelvoranQt> guard(&win);
    for (const int delay : {0, kKeepActiveLateMs}) {
        QTimer::singleShot(delay, &win, [guard, uid, item_idx] {
            if (guard)
                keep_active_step(*guard, uid, item_idx);
        });
    }
}

void refresh_opening_links(KelvoranQt& win)
{
    const OpeningRelinkResult result = kelvoran::refresh_opening_links(win);
    // The two results are tested apart: changed records make the cached quantities stale, while
    // the parent ids say which finish layers need new snapshots.
    if (result.changed > 0)
        quantity_controller::quantity_cache(win).touch();
    if (result.parent_ids.empty())
        return;
    guarded_step(win, nullptr, [&win, &result] {
        if (const auto& refresh = item_flow_seams(win)._refresh_finish_layer_snapshots)
            refresh(win, std::vector<int>(result.parent_ids.begin(), result.parent_ids.end()));
    });
}

void _ensure_opening_links(KelvoranQt& win)
{
    if (!win.takeoff_section()._opening_links_dirty)
        return;
    refresh_opening_links(win);
    // Cleared only after the re-link has returned, so one that ends in an exception leaves the
    // links marked for the next call.
    win.takeoff_section()._opening_links_dirty = false;
}

void connect_controls(KelvoranQt& win)
{
    ItemFlowSeams& seams = item_flow_seams(win);
    seams._add_opening = [](KelvoranQt& w, double x, double y, const Json& data) {
        add_opening(w, QPointF(x, y), data);
    };
    seams.build_opening_subcomponents = [](KelvoranQt& w, const Json& result,
                                           const std::vector<Json>& current_rows) {
        const QString kind = json_string(result, "kind", QStringLiteral("window"));
        const QString code = json_string(result, "evs_class").trimmed();
        const OpeningPlacement values = opening_placement_from_data(result);
        // A code typed for the opening is used for all three parts of the code set: "X1" gives X1,
        // X1, X1. Without one, the codes follow from the kind and the door group.
        const OpeningCodes codes = code.isEmpty() ? opening_codes(kind, values.door_group, QString())
                                                  : OpeningCodes{code, code, code};
        std::vector<Json> rebuilt;
        for (const OpeningSubcomponent& row :
             build_opening_subcomponents(w, result, kind, values.metrics.width, values.metrics.height, codes))
            rebuilt.push_back(row.row);
        // With no rebuilt rows the merge is skipped, so the caller gets an empty list and not its
        // current rows.
        if (rebuilt.empty())
            return rebuilt;
        return merge_opening_subcomponents(rebuilt, current_rows);
    };
}

} // namespace kelvoran::ui::opening_controller
