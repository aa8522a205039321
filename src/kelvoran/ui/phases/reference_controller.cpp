/*
 * Turns the budget rows of a phase into a reusable reference with a base area, and turns such a
 * reference back into manual budget rows for another phase or a drawn area. The references live in
 * the window's lists section; the list widget holds their ids, and the table reaches stored rows
 * through a row map that refresh_reference_detail rebuilds. Edits change the stored Json and go
 * through mark_project_changed, which writes the library and autosaves the project. A drawn target
 * runs from start_reference_apply_area through the tool handlers to finish_reference_apply_area,
 * which then shares apply_reference with the phase route. Pointers to references point into the
 * list itself, so they hold only while its elements stay in place.
 */
#include "kelvoran/ui/phases/reference_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/items/item_edit.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/phases/quantity_sets.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/quantities/summary_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/tool_handlers.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDoubleSpinBox>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace kelvoran::ui {

namespace ro = kelvoran::reference_objects;

ReferenceTab::ReferenceTab(QWidget* parent)
    : QWidget(parent)
{
}

namespace reference_controller {

namespace {

// Reference entries carry kIdRole; group headers carry kHeaderRole and kGroupRole instead. A role
// that was not set reads as false or as an empty string, so testing kHeaderRole is enough to tell
// the two kinds of entry apart.
constexpr int kIdRole = Qt::UserRole;
constexpr int kHeaderRole = Qt::UserRole + 1;
constexpr int kGroupRole = Qt::UserRole + 2;
// Areas in m² at or below this count as unusable. The tests are written as !(area > kTiny) so that
// a NaN area fails them too; area <= kTiny would let it through.
constexpr double kTiny = 1e-9;
const char* const kTitle = "Reference";
const char* const kApplyUndoNote = "Apply reference";

QString text(const char* s)
{
    return QString::fromUtf8(s);
}

// The tab's label is skipped while tab() finds no tab, but set_status still gets the message, so
// this can be called before the tab is in place.
void set_ref_status(KelvoranQt& win, const QString& message)
{
    if (ReferenceTab* t = tab(win))
        t->lbl_reference_status->setText(message);
    set_status(win, message);
}

void info(KelvoranQt& win, const char* message)
{
    win.prompts.information(&win, text(kTitle), text(message));
}

void warn(KelvoranQt& win, const char* message)
{
    win.prompts.warning(&win, text(kTitle), text(message));
}

void request_budget_refresh(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&] { summary_controller::_schedule_budget_refresh(win, 250); });
}

// The library file at once (errors ignored), the unsaved flag and an autosave.
void mark_project_changed(KelvoranQt& win)
{
    // Two separate guards, so that a failed library write does not keep the project from being
    // autosaved. The true marks the library dirty before the write is tried.
    guarded_step(win, nullptr, [&] { save_reference_objects(win, true); });
    guarded_step(win, nullptr, [&] { win.autosave_project(); });
}

QString id_of(const Json& ref)
{
    return json_string(ref, "id").trimmed();
}

// Gives a pointer into the stored list, so edits through it change the project's data directly.
// The first reference with the id wins. Stored ids are trimmed for the comparison but the argument
// is not, so it must come in already trimmed, as id_of returns it.
Json* find_reference(KelvoranQt& win, const QString& id)
{
    // Without this check an empty id would match the first reference that has no id of its own.
    if (id.isEmpty())
        return nullptr;
    for (Json& ref : win.lists_section().reference_objects)
        if (ref.is_object() && id_of(ref) == id)
            return &ref;
    return nullptr;
}

double scale_of(KelvoranQt& win, const QString& pdf_key)
{
    return scale_for(win.pdf_section()._pdf_state, pdf_key);
}

double num(const Json& value)
{
    return quantity_sets::num(value);
}

// The floor height input shows a value the program set: its change handler keeps quiet.
void show_floor_height(ReferenceTab& t, double value)
{
    t._syncing_reference_floor_height = true;
    {
        const QSignalBlocker block(t.reference_floor_height_input);
        // The bounds repeat the range of the spin box. NaN and infinity become 0, which the input
        // shows as "-"; 1200 becomes 1000. Only the display is clamped here, the stored base
        // height keeps its value.
        t.reference_floor_height_input->setValue(std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1000.0));
    }
    t._syncing_reference_floor_height = false;
}

// Makes sure the reference has a positive base height. A stored one stays; otherwise the value in
// the input is taken if positive, and DEFAULT_FLOOR_HEIGHT if not. The chosen height goes into
// both the Json and the input, but nothing is saved here: that is left to the caller.
void ensure_reference_base_height(KelvoranQt& win, Json& ref)
{
    if (num(member(ref, "base_floor_height")) > 0.0)
        return;
    ReferenceTab* t = tab(win);
    const double typed = t ? t->reference_floor_height_input->value() : 0.0;
    const double height = typed > 0.0 ? typed : ro::DEFAULT_FLOOR_HEIGHT;
    ref["base_floor_height"] = height;
    if (t)
        show_floor_height(*t, height);
}

// The target floor height, asked for; 0 on Cancel.
double prompt_target_height(KelvoranQt& win, const Json& ref)
{
    double preset = num(member(ref, "base_floor_height"));
    if (!(preset > 0.0))
        preset = ro::DEFAULT_FLOOR_HEIGHT;
    // The smallest height that can be entered is 0.01, so a confirmed answer is positive and 0 is
    // free to mean Cancel. The preset is the reference's own base height, so confirming it
    // unchanged applies the reference at the height it was saved with.
    const auto answer =
        win.prompts.number(&win, QStringLiteral("Target floor height"),
                           QStringLiteral("Target floor height (m):"), preset, 0.01, 1000.0, 3);
    return answer ? *answer : 0.0;
}

// Leaves the drawing mode from whichever point it was abandoned or finished. The cursor is updated
// last, after the mode is back to Select. The collected points are lost here, so a caller that
// still needs the outline must copy it first.
void reset_apply_mode(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&] { tool_controller::clear_temp_graphics(win); });
    win._temp_points.clear();
    win.mode = ToolMode::Select;
    guarded_step(win, nullptr, [&] { tool_controller::update_cursor(win); });
}

QList<int> selected_table_rows(ReferenceTab& t)
{
    // selectedItems() gives one item per selected cell, so a selected row turns up once for each
    // of its columns. The set reduces that to one number per row, in ascending order.
    std::set<int> rows;
    for (const QTableWidgetItem* item : t.reference_table->selectedItems())
        rows.insert(item->row());
    // With nothing selected, the current row stands in, so a delete still has a row to work on
    // after the selection was cleared.
    if (rows.empty() && t.reference_table->currentRow() >= 0)
        rows.insert(t.reference_table->currentRow());
    return {rows.begin(), rows.end()};
}

void toggle_group(KelvoranQt& win, QListWidgetItem* item)
{
    ReferenceTab* t = tab(win);
    if (t == nullptr || item == nullptr || !item->data(kHeaderRole).toBool())
        return;
    // The name is copied before the refresh, because the refresh clears the list widget and that
    // deletes the clicked item.
    const QString group = item->data(kGroupRole).toString();
    if (t->_reference_collapsed_groups.contains(group))
        t->_reference_collapsed_groups.remove(group);
    else
        t->_reference_collapsed_groups.insert(group);
    refresh_reference_view(win);
}

// Shared by setting and clearing a group; an empty name means no group. The rebuilt list can show
// the reference in another position, so it is selected again by id and not by row.
void regroup(KelvoranQt& win, Json& ref, const QString& group)
{
    const QString id = id_of(ref);
    ref["group"] = to_json(group);
    refresh_reference_view(win);
    select_reference(win, id);
    mark_project_changed(win);
}

void on_floor_height_changed(KelvoranQt& win, double value)
{
    ReferenceTab* t = tab(win);
    // The flag is up while show_floor_height writes to the input. Without this return, displaying
    // the height of a newly selected reference could be taken for the user's edit and saved.
    if (t == nullptr || t->_syncing_reference_floor_height)
        return;
    // A value of 0 is stored as it is and counts as "no base height": ensure_reference_base_height
    // fills it in when a height row is next ticked or applied.
    Json* ref = _selected_reference(win);
    if (ref == nullptr)
        return;
    (*ref)["base_floor_height"] = value;
    mark_project_changed(win);
    set_ref_status(win,
                   QStringLiteral("%1: floor height %2 m").arg(ro::reference_name(*ref), ro::fmt2(value)));
}

void on_table_item_changed(KelvoranQt& win, QTableWidgetItem* item)
{
    ReferenceTab* t = tab(win);
    // Filling the table changes items too, so those changes are kept out by the flag. Of the
    // user's changes, only those in the checkbox column carry data to store.
    if (t == nullptr || item == nullptr || t->_filling_reference_table ||
        item->column() != ro::REFERENCE_HEIGHT_COL)
        return;
    Json* ref = _selected_reference(win);
    const int row = item->row();
    if (ref == nullptr || row < 0 || row >= static_cast<int>(t->_reference_table_row_map.size()))
        return;
    // Table rows and stored rows are numbered differently because headers take up table rows. For
    // example, with one header above them, table rows 1 and 2 can stand for stored indexes 0 and
    // 1, so the stored row must be looked up through the map.
    const ReferenceTab::RowMapEntry& entry = t->_reference_table_row_map[static_cast<std::size_t>(row)];
    Json& rows = (*ref)["rows"];
    // The map is as old as the last refresh, so the index is checked against the stored rows
    // before it is used. A header has no stored row behind it.
    if (entry.header || !rows.is_array() || entry.index < 0 || entry.index >= static_cast<int>(rows.size()) ||
        !rows[static_cast<std::size_t>(entry.index)].is_object())
        return;
    const bool ticked = item->checkState() == Qt::Checked;
    // Rows that depend on the floor height are applied against the reference's base height, so a
    // missing one is filled in before the tick is stored. Unticking leaves the base height alone.
    if (ticked)
        ensure_reference_base_height(win, *ref);
    rows[static_cast<std::size_t>(entry.index)]["use_floor_height"] = ticked;
    mark_project_changed(win);
    // This clears and refills the row map, so entry, which refers into that map, must not be used
    // after this call.
    refresh_reference_detail(win);
}

// The phase's budget rows with the item indexes behind each.
struct PhaseRows
{
    // The three vectors run in parallel: items[i] and sources[i] belong to rows[i]. Whoever adds
    // or drops a row must do the same in the other two.
    std::vector<BudgetRow> rows;
    std::vector<std::optional<int>> items;
    std::vector<std::vector<int>> sources;
};

// Works out which part of each measurement falls into the phase, sums the resulting values per
// item, and has the budget controller build rows from those totals together with the phase's share
// of the earthworks. Failures in the single calculations are replaced by simpler values, so one
// bad measurement does not stop the whole phase.
PhaseRows budget_rows_for_phase(KelvoranQt& win, const Phase& phase)
{
    PhaseRows out;
    MeasurementRatios shares;
    try {
        shares = budget_controller::phase_measurement_shares(win, phase.id);
    } catch (const std::exception&) {
        // Without shares no measurement counts as part of the phase; earthworks are looked up
        // separately below and can still give rows.
        shares.clear();
    }
    for (auto& [id, share] : shares)
        share = std::clamp(std::isfinite(share) ? share : 0.0, 0.0, 1.0);
    const QuantityEngine engine = quantity_controller::engine(win);
    const PhaseQuantities phase_quantities(engine);
    std::map<int, double> totals;
    std::set<int> in_phase;
    for (const Measurement& m : win.takeoff_section().measurements) {
        const auto found = shares.find(m.id);
        if (found == shares.end() || !(found->second > 0.0))
            continue;
        double value = 0.0;
        try {
            value = phase_quantities._phase_effective_measurement_value(m, found->second, shares);
        } catch (const std::exception&) {
            // The fallback takes the plain proportion: a measurement of 40 with a share of 0.25
            // counts as 10.
            value = m.value * found->second;
        }
        double multiplier = 1.0;
        try {
            multiplier = engine._measurement_typical_factor(m);
        } catch (const std::exception&) {
            multiplier = 1.0;
        }
        // A factor of zero or one that is not finite would wipe out or spoil the item's total, so
        // it is replaced by 1, which leaves the value as measured.
        if (!(multiplier != 0.0) || !std::isfinite(multiplier))
            multiplier = 1.0;
        // Several measurements can belong to one item, so their values add up under the item's
        // index. A value of 10 with a factor of 3 adds 30.
        totals[m.item_idx] += value * multiplier;
        in_phase.insert(m.id);
    }
    std::map<int, double> earthwork_shares;
    guarded_step(win, nullptr, [&] {
        earthwork_shares = _earthwork_ratios_for_phase_ids(win.phase_section().phases,
                                                           win.takeoff_section().earthworks, {phase.id});
    });
    // Both must be empty to stop here: a phase that holds earthworks but no measurements still
    // gets its rows.
    if (totals.empty() && earthwork_shares.empty())
        return out;
    BudgetLeafScope scope;
    scope.include_openings = true;
    scope.totals_by_item.assign(totals.begin(), totals.end());
    // The scope keeps pointers to the local maps and the set, so these must stay alive and
    // unchanged until _collect_evs_summary_rows has returned.
    scope.measurement_filter = &in_phase;
    scope.measurement_ratios = &shares;
    scope.earthwork_ratios = earthwork_shares.empty() ? nullptr : &earthwork_shares;
    EvsSummaryBuild build =
        budget_controller::_collect_evs_summary_rows(win, scope, {&out.items, &out.sources});
    out.rows = std::move(build.rows);
    // Brings both lists to the length of the rows, so that callers can index all three with the
    // same i. Added places hold no item and no sources.
    out.items.resize(out.rows.size());
    out.sources.resize(out.rows.size());
    return out;
}

// Suggests a base floor height from the items behind the height rows: one height per valid item
// index, then ro::middle_height over the collected values. Indexes outside the item list are left
// out.
double default_floor_height(KelvoranQt& win, const std::set<int>& sources)
{
    std::vector<double> heights;
    for (int idx : sources) {
        if (idx < 0 || idx >= static_cast<int>(win.takeoff_section().items.size()))
            continue;
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(idx)];
        double h = 0.0;
        if (item.wall_draw_mode.trimmed().toLower() == QLatin1String("finish_layer")) {
            guarded_step(win, nullptr, [&] {
                h = item_edit::finish_layer_item_display_height_m(
                    idx, item, win.takeoff_section().measurements,
                    [&win](const Measurement& m, const Item& it) {
                        // The seam wants an index, but the callback is given the measurement
                        // itself, so the position is found by id. If the seam is not set or the
                        // measurement is not in the list, the item's own height is used.
                        const auto& fn = item_flow_seams(win)._effective_wall_measurement_height_m;
                        if (fn) {
                            for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i)
                                if (win.takeoff_section().measurements[i].id == m.id)
                                    return fn(win, static_cast<int>(i));
                        }
                        return it.height;
                    });
            });
        }
        // Reached by items of other kinds, and by finish layers whose height could not be worked
        // out. The item's height comes first and its finish height after that.
        if (!(h > 0.0))
            h = item.height > 0.0 ? item.height : item.finish_custom_height;
        heights.push_back(h);
    }
    return ro::middle_height(std::move(heights));
}

// Appends the generated rows; every application is one undo step.
void apply_reference(KelvoranQt& win, Json& ref, ro::Target target, bool undo_pushed)
{
    // The height question comes up only when at least one row depends on it. A caller that already
    // has a positive target height passes it in target and the prompt is skipped; Cancel ends the
    // call before any budget row is added.
    if (ro::has_height_rows(ref)) {
        ensure_reference_base_height(win, ref);
        if (!(target.floor_height > 0.0))
            target.floor_height = prompt_target_height(win, ref);
        if (!(target.floor_height > 0.0))
            return;
    } else {
        target.floor_height = 0.0;
    }
    // Rows are generated before the undo step is pushed, so a reference that fails or yields
    // nothing leaves no empty step in the undo history.
    ro::Generated g = ro::generate_rows(ref, target);
    if (!g.error.isEmpty()) {
        win.prompts.warning(&win, text(kTitle), g.error);
        return;
    }
    if (g.rows.empty()) {
        info(win, "Reference did not produce any rows for this target area.");
        return;
    }
    // With undo_pushed true the caller has pushed a step that must cover more than these rows; a
    // second push here would split the action in two.
    if (!undo_pushed)
        state_controller::push_undo(win, text(kApplyUndoNote));
    const int n = static_cast<int>(g.rows.size());
    for (Json& row : g.rows)
        win.budget_section()._manual_budget_rows.edit().push_back(std::move(row));
    request_budget_refresh(win);
    mark_project_changed(win);
    set_ref_status(win, QStringLiteral("Applied '%1' to %2 (%3 m2): %4 budget row(s).")
                            .arg(ro::reference_name(ref), target.label, ro::fmt2(target.area))
                            .arg(n));
}

// Records the drawn outline as a new item with one measurement, and returns the measurement's id.
// The id and not a position is returned, because the list rebuild in the middle may move items.
// The points come from win._temp_points, so this must run before reset_apply_mode clears them.
int create_area_measurement(KelvoranQt& win, const Json& ref, double area)
{
    Item item;
    item.name = QStringLiteral("Reference area - %1").arg(ro::reference_name(ref));
    item.typ = QStringLiteral("Area");
    item.unit = QStringLiteral("m2");
    item.unit_price = 0.0;
    item.color = item_visuals::next_item_color(win.takeoff_section().items, item.typ);
    item.opacity = 28;
    item.line_width = 0.5;
    item.label_size = 9;
    item.tool_kind = QStringLiteral("reference_area");
    win.takeoff_section().items.push_back(item);
    // Ids start at 1: a counter of 0 or less gives id 1 and leaves the counter at 2, a counter of
    // 7 gives id 7 and leaves it at 8.
    const int id =
        win.takeoff_section()._next_measurement_id > 0 ? win.takeoff_section()._next_measurement_id : 1;
    win.takeoff_section()._next_measurement_id = id + 1;
    Measurement m;
    m.id = id;
    // Correct only because the item was pushed just above and is still the last one. The
    // measurement has to be stored before the list is rebuilt, so that its index can follow the
    // item.
    m.item_idx = static_cast<int>(win.takeoff_section().items.size()) - 1;
    m.pdf_path = win.pdf_section().current_pdf.value_or(QString());
    m.page_index = win.pdf_section().current_page;
    m.typ = QStringLiteral("Area");
    m.points = win._temp_points;
    m.value = area;
    m.display_name = item.name;
    m.reference_object_id = id_of(ref);
    m.reference_object_name = json_string(ref, "name");
    // Both areas are kept with the measurement: the one the reference was saved from and the one
    // it is applied to. The reference's id marks this measurement for
    // refresh_reference_application_rows.
    m.reference_base_area = ro::base_area(ref);
    m.reference_target_area = area;
    win.takeoff_section().measurements.push_back(m);
    guarded_step(win, nullptr, [&] { item_tree_controller::rebuild_items_list_sorted(win); });
    // The rebuild may have changed the item's position, so the index is read back from the
    // measurement instead of reusing the one from before.
    int index = -1;
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i)
        if (win.takeoff_section().measurements[i].id == id)
            index = win.takeoff_section().measurements[i].item_idx;
    if (const auto& redraw = item_flow_seams(win)._redraw_single_measurement)
        guarded_step(win, nullptr,
                     [&] { redraw(win, static_cast<int>(win.takeoff_section().measurements.size()) - 1); });
    bool activated = false;
    guarded_step(win, nullptr,
                 [&] { activated = tool_controller::_activate_item_index(win, index, true, false); });
    // If activation fails or reports false, the index is still set directly, so the new item is
    // the active one either way.
    if (!activated)
        win.active_item_index = index;
    return id;
}

bool apply_double(KelvoranQt& win, QMouseEvent*, const QPointF&)
{
    // Two points enclose no area: the double-click then finishes nothing, and the points drawn so
    // far stay.
    if (win._temp_points.size() < 3)
        return false;
    finish_reference_apply_area(win);
    return true;
}

} // namespace

ReferenceTab* tab(KelvoranQt& win)
{
    // The cast gives nullptr both when the page is not set and when it is some other widget, so
    // callers need just one null check.
    return dynamic_cast<ReferenceTab*>(win.tab_references);
}

// Looks up the current entry's id in the stored list. The result is nullptr for a group header,
// for no current entry and for an id that is no longer stored. The pointer goes stale once
// references are added or removed, so take the id before such a change.
Json* _selected_reference(KelvoranQt& win)
{
    ReferenceTab* t = tab(win);
    if (t == nullptr)
        return nullptr;
    const QListWidgetItem* item = t->reference_list->currentItem();
    if (item == nullptr || item->data(kHeaderRole).toBool())
        return nullptr;
    return find_reference(win, item->data(kIdRole).toString());
}

const Phase* _selected_phase(KelvoranQt& win)
{
    // The phase the budget view has marked active takes precedence; the current list entry is used
    // only when no active id is set. An id without a matching phase gives nullptr.
    std::optional<int> id = win._phase_budget_active_id;
    if (!id && win.phase_budget_list != nullptr && win.phase_budget_list->currentItem() != nullptr) {
        bool ok = false;
        const int v = win.phase_budget_list->currentItem()->data(Qt::UserRole).toInt(&ok);
        if (ok)
            id = v;
    }
    if (!id)
        return nullptr;
    for (const Phase& phase : win.phase_section().phases)
        if (phase.id == *id)
            return &phase;
    return nullptr;
}

double _points_area_m2(KelvoranQt& win, const PointList& points, const QString& pdf_key)
{
    return ro::points_area_m2(points, scale_of(win, pdf_key));
}

// Makes the reference current, which refreshes the detail through currentRowChanged unless the
// list's signals are blocked. If the id is not in the list, the current entry stays as it was, so
// callers that need a selection must check afterwards.
void select_reference(KelvoranQt& win, const QString& id)
{
    ReferenceTab* t = tab(win);
    if (t == nullptr)
        return;
    for (int i = 0; i < t->reference_list->count(); ++i) {
        QListWidgetItem* item = t->reference_list->item(i);
        if (!item->data(kHeaderRole).toBool() && item->data(kIdRole).toString() == id) {
            t->reference_list->setCurrentItem(item);
            return;
        }
    }
}

// Combines three sources: the library file, what this window already held, and the references that
// came with the project. The merged list becomes the project's list and also the window's copy in
// t->library, which the next load merges in again.
void load_reference_objects(KelvoranQt& win, const std::vector<Json>& merge_project_refs)
{
    ReferenceTab* t = tab(win);
    const QString path = reference_objects_file();
    const ro::LibraryFile file = ro::read_library(path);
    // What this window held stays when the file cannot be read.
    std::vector<Json> base = file.references;
    if (t != nullptr)
        base = ro::merge_reference_lists(base, t->library);
    win.lists_section().reference_objects = ro::merge_reference_lists(base, merge_project_refs);
    if (t != nullptr) {
        ro::note_read(t->library_sync, base, file);
        t->library = win.lists_section().reference_objects;
        // More references than the file holds means some came from the window or the project, so
        // the file is behind. For example, 3 in the file and 1 new one from the project make 4,
        // and the library is marked dirty and written.
        if (win.lists_section().reference_objects.size() > file.references.size()) {
            t->library_sync.dirty = true;
            // Written when the file could be read; an unreadable one waits for the user's change.
            guarded_step(win, nullptr, [&] { save_reference_objects(win, false); });
        }
    }
    refresh_reference_view(win);
}

// A user change marks the library dirty before the write; the autosave timer and the load call
// this with false and so leave that mark as it is. Without a tab nothing is written, because the
// sync state lives there.
void save_reference_objects(KelvoranQt& win, bool user_change)
{
    ReferenceTab* t = tab(win);
    if (t == nullptr)
        return;
    if (user_change)
        t->library_sync.dirty = true;
    // write_library is handed the list itself, so the number of references may differ after the
    // call. The view is rebuilt in that case only, which spares the list widget a rebuild on
    // ordinary saves.
    const std::size_t before = win.lists_section().reference_objects.size();
    ro::write_library(reference_objects_file(), win.lists_section().reference_objects, t->library_sync,
                      user_change);
    t->library = win.lists_section().reference_objects;
    if (win.lists_section().reference_objects.size() != before)
        refresh_reference_view(win);
}

// Rebuilds the grouped list from the stored references and keeps the selection by id, since row
// numbers shift when groups fold or references come and go.
void refresh_reference_view(KelvoranQt& win)
{
    ReferenceTab* t = tab(win);
    if (t == nullptr)
        return;
    QString remembered;
    if (const QListWidgetItem* item = t->reference_list->currentItem();
        item && !item->data(kHeaderRole).toBool())
        remembered = item->data(kIdRole).toString();
    {
        // Clearing and refilling moves the current row several times. With signals blocked the
        // detail is not redrawn for those states; it is refreshed once at the end, when the
        // selection is settled.
        const QSignalBlocker block(t->reference_list);
        t->reference_list->clear();
        for (const ro::ListEntry& e :
             ro::grouped_entries(win.lists_section().reference_objects, t->_reference_collapsed_groups)) {
            auto* item = new QListWidgetItem(e.text, t->reference_list);
            if (e.header) {
                item->setData(kHeaderRole, true);
                item->setData(kGroupRole, e.group);
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setBackground(QColor(QStringLiteral("#1f2933")));
                item->setForeground(QColor(QStringLiteral("#d7dee8")));
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            } else {
                item->setData(kIdRole, e.id);
            }
        }
        select_reference(win, remembered);
        const QListWidgetItem* current = t->reference_list->currentItem();
        // The remembered reference may be deleted or hidden in a folded group. Then the first
        // reference entry is taken, and if there are only headers the current row stays at -1 and
        // the detail shows no reference.
        if (current == nullptr || current->data(kHeaderRole).toBool()) {
            t->reference_list->setCurrentRow(-1);
            for (int i = 0; i < t->reference_list->count(); ++i)
                if (!t->reference_list->item(i)->data(kHeaderRole).toBool()) {
                    t->reference_list->setCurrentRow(i);
                    break;
                }
        }
    }
    refresh_reference_detail(win);
}

// Redraws the table, the floor height and the status for the selected reference, and rebuilds the
// row map along with the table. It only reads the reference.
void refresh_reference_detail(KelvoranQt& win)
{
    ReferenceTab* t = tab(win);
    if (t == nullptr)
        return;
    const Json* ref = _selected_reference(win);
    // Tells on_table_item_changed that the coming item changes are not the user's. Both ways out
    // of this method must lower the flag again, or later ticks would be ignored.
    t->_filling_reference_table = true;
    const QSignalBlocker block(t->reference_table);
    t->reference_table->setRowCount(0);
    t->_reference_table_row_map.clear();
    t->reference_floor_height_input->setEnabled(ref != nullptr);
    t->reference_floor_height_label->setEnabled(ref != nullptr);
    if (ref == nullptr) {
        show_floor_height(*t, 0.0);
        t->_filling_reference_table = false;
        set_ref_status(win, QStringLiteral("No reference selected."));
        return;
    }
    show_floor_height(*t, std::max(num(member(*ref, "base_floor_height")), 0.0));
    const auto rows = ro::table_rows(*ref, [&win](const QString& category) {
        try {
            // A category whose name cannot be looked up gets an empty name, so the table is still
            // filled.
            return evs_node_name(win, category);
        } catch (const std::exception&) {
            return QString();
        }
    });
    t->reference_table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const ro::TableRow& row = rows[static_cast<std::size_t>(r)];
        // Pushed once for each table row, in the same order, so that entry r describes table row
        // r. Ticking and deleting rows rely on this.
        t->_reference_table_row_map.push_back({row.header, row.category, row.index});
        for (int c = 0; c < row.cells.size(); ++c) {
            auto* item = new QTableWidgetItem(row.cells[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (row.header) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setBackground(QColor(QStringLiteral("#2b3038")));
                item->setForeground(QColor(QStringLiteral("#eef4ff")));
            }
            t->reference_table->setItem(r, c, item);
        }
        auto* box = new QTableWidgetItem;
        if (row.header) {
            // A header gets a cell without a check state, so no checkbox appears on it.
            box->setFlags(Qt::ItemIsEnabled);
            box->setBackground(QColor(QStringLiteral("#2b3038")));
        } else {
            box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            box->setCheckState(row.uses_height ? Qt::Checked : Qt::Unchecked);
        }
        t->reference_table->setItem(r, ro::REFERENCE_HEIGHT_COL, box);
    }
    t->_filling_reference_table = false;
    const Json& stored = member(*ref, "rows");
    set_ref_status(win, QStringLiteral("%1: %2 row(s), base %3 m².")
                            .arg(ro::reference_name(*ref))
                            .arg(stored.is_array() ? stored.size() : 0)
                            .arg(ro::fmt2(ro::base_area(*ref))));
}

// Saves the selected phase's budget as a reference. The area is checked before the name is asked
// for, and the reference is added only after rows were found, so each early return leaves the list
// as it was.
void create_reference_from_selected_phase(KelvoranQt& win)
{
    const Phase* phase = _selected_phase(win);
    if (phase == nullptr) {
        info(win, "Select a phase in Phase budget first.");
        return;
    }
    const double base = _points_area_m2(win, phase->points, phase->pdf_path);
    if (!(base > kTiny)) {
        warn(win, "Selected phase area has no usable area. Check PDF scale.");
        return;
    }
    const auto answer = win.prompts.text(&win, QStringLiteral("Save reference"),
                                         QStringLiteral("Reference name:"), phase->name);
    if (!answer)
        return;
    // Cancel has already returned, so an empty name here was confirmed by the user. It is replaced
    // by a number one above the current count: with 4 references stored it becomes "Reference 5".
    QString name = answer->trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Reference %1").arg(win.lists_section().reference_objects.size() + 1);
    // A copy, so that the building steps below do not depend on a pointer into the phase list.
    const Phase source = *phase;
    const PhaseRows built = budget_rows_for_phase(win, source);
    if (built.rows.empty()) {
        info(win, "No budget rows were found inside the selected phase.");
        return;
    }
    std::vector<Json> rows;
    std::set<int> height_sources;
    bool any_height = false;
    for (std::size_t i = 0; i < built.rows.size(); ++i) {
        const BudgetRow& row = built.rows[i];
        // Gathers the item behind the row and the further sources. Negative indexes stand for no
        // item and are dropped; an index may appear twice here, but height_sources is a set and
        // keeps it once.
        std::vector<int> sources;
        if (built.items[i] && *built.items[i] >= 0)
            sources.push_back(*built.items[i]);
        for (int s : built.sources[i])
            if (s >= 0)
                sources.push_back(s);
        const bool uses_h = ro::row_uses_floor_height(
            win.takeoff_section().items, sources, budget_cell_text(row, BUDGET_DESCRIPTION_COL),
            budget_cell_text(row, BUDGET_GROSS_NET_COL),
            row.size() > 10 ? budget_cell_text(row, 10) : QString());
        std::optional<Json> r = ro::row_to_reference(row, base, uses_h);
        // Not every budget row can become a reference row. The skip comes before the height
        // bookkeeping, so dropped rows have no influence on the suggested floor height.
        if (!r)
            continue;
        if (uses_h) {
            any_height = true;
            height_sources.insert(sources.begin(), sources.end());
        }
        rows.push_back(std::move(*r));
    }
    if (rows.empty()) {
        info(win, "Selected phase did not produce reusable quantity rows.");
        return;
    }
    // Without height rows the base height is 0, which the input shows as "-", and applying the
    // reference asks for no height.
    const double floor_height = any_height ? default_floor_height(win, height_sources) : 0.0;
    const QString id = ro::new_reference_id();
    win.lists_section().reference_objects.push_back(
        ro::make_reference(id, name, base, {source.id, source.name, source.pdf_path, source.page_index},
                           floor_height, std::move(rows)));
    refresh_reference_view(win);
    select_reference(win, id);
    mark_project_changed(win);
    set_ref_status(win, QStringLiteral("Reference '%1' saved from %2 m².").arg(name, ro::fmt2(base)));
}

// Deletes the selected rows; a selected category header stands for its whole category. Table rows
// are first translated into stored indexes and category names, and the deletion is confirmed
// before the Json is touched.
void delete_selected_reference_rows(KelvoranQt& win)
{
    ReferenceTab* t = tab(win);
    Json* ref = _selected_reference(win);
    if (t == nullptr || ref == nullptr)
        return;
    const QList<int> chosen = selected_table_rows(*t);
    if (chosen.isEmpty())
        return;
    std::set<int> positions;
    QSet<QString> categories;
    for (int r : chosen) {
        if (r < 0 || r >= static_cast<int>(t->_reference_table_row_map.size()))
            continue;
        const auto& e = t->_reference_table_row_map[static_cast<std::size_t>(r)];
        if (e.header)
            categories.insert(e.category);
        else
            positions.insert(e.index);
    }
    // Joins the single rows and the categories into one list of stored indexes. The list must be
    // in ascending order, since the binary search below depends on it.
    const std::vector<int> doomed = ro::rows_to_delete(*ref, positions, categories);
    if (doomed.empty())
        return;
    QString question;
    // As soon as one header is selected, the question names the categories, because more rows go
    // than are marked in the table. The labels are sorted because a QSet has no fixed order.
    if (!categories.isEmpty()) {
        QStringList labels(categories.begin(), categories.end());
        labels.sort();
        question = QStringLiteral("Delete all rows in selected category/group (%1)?").arg(labels.join(", "));
    } else {
        question = QStringLiteral("Delete %1 selected reference row(s)?").arg(doomed.size());
    }
    if (!confirm(win.prompts, &win, QStringLiteral("Reference rows"), question))
        return;
    // The rows are copied into a new array instead of being erased one by one, so the indexes in
    // doomed stay valid throughout. With 4 rows and doomed holding 1 and 3, rows 0 and 2 remain.
    // Entries that are not objects are dropped as well.
    Json kept = Json::array();
    const Json& rows = (*ref)["rows"];
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!std::binary_search(doomed.begin(), doomed.end(), static_cast<int>(i)) && rows[i].is_object())
            kept.push_back(rows[i]);
    (*ref)["rows"] = std::move(kept);
    const QString id = id_of(*ref);
    refresh_reference_view(win);
    select_reference(win, id);
    mark_project_changed(win);
}

void delete_selected_reference(KelvoranQt& win)
{
    Json* ref = _selected_reference(win);
    if (ref == nullptr)
        return;
    if (!confirm(win.prompts, &win, QStringLiteral("Delete reference"),
                 QStringLiteral("Delete reference '%1'?").arg(ro::reference_name(*ref))))
        return;
    // Copied before the erase: ref points into the list being changed, and would refer to a
    // different element or none while the others move up.
    const QString id = id_of(*ref);
    std::erase_if(win.lists_section().reference_objects,
                  [&](const Json& r) { return r.is_object() && id_of(r) == id; });
    // The deleted id is no longer found, so the refresh moves on to the first reference still
    // shown.
    refresh_reference_view(win);
    mark_project_changed(win);
}

void set_selected_reference_group(KelvoranQt& win)
{
    Json* ref = _selected_reference(win);
    if (ref == nullptr)
        return;
    const QStringList groups = ro::known_groups(win.lists_section().reference_objects);
    const QString current = json_string(*ref, "group").trimmed();
    // Offers the reference's own group if it is a known one, otherwise the first known group.
    // value(0) gives an empty text when there are no groups yet, where at(0) would be out of
    // range.
    const QString preset = groups.contains(current) ? current : groups.value(0);
    const auto answer =
        win.prompts.text(&win, QStringLiteral("Reference group"), QStringLiteral("Group:"), preset);
    // A blank answer changes nothing. Taking a reference out of its group is done by
    // clear_selected_reference_group.
    if (!answer || answer->trimmed().isEmpty())
        return;
    regroup(win, *ref, answer->trimmed());
}

void clear_selected_reference_group(KelvoranQt& win)
{
    if (Json* ref = _selected_reference(win))
        regroup(win, *ref, QString());
}

// Applies the reference to a phase that already has an outline, so no measurement is created. The
// target height is not filled in here, and apply_reference pushes the undo step itself.
void apply_selected_reference_to_selected_phase(KelvoranQt& win)
{
    Json* ref = _selected_reference(win);
    if (ref == nullptr) {
        info(win, "Select a reference first.");
        return;
    }
    const Phase* phase = _selected_phase(win);
    if (phase == nullptr) {
        info(win, "Select the target phase in Phase budget first.");
        return;
    }
    const double area = _points_area_m2(win, phase->points, phase->pdf_path);
    if (!(area > kTiny)) {
        warn(win, "Target phase area has no usable area. Check PDF scale.");
        return;
    }
    ro::Target target;
    target.area = area;
    target.label = phase->name.isEmpty() ? QStringLiteral("Selected phase") : phase->name;
    target.phase_id = phase->id;
    target.phase_name = phase->name;
    apply_reference(win, *ref, target, false);
}

// Switches to the drawing mode after checking that a reference, an open PDF and a scale are there.
// The scale is required up front because the outline could not be converted to m² at the end.
void start_reference_apply_area(KelvoranQt& win)
{
    const Json* ref = _selected_reference(win);
    if (ref == nullptr) {
        info(win, "Select a reference first.");
        if (win.tabs != nullptr && win.tab_references != nullptr)
            win.tabs->setCurrentWidget(win.tab_references);
        return;
    }
    if (!win.pdf_section().current_pdf) {
        info(win, "Open a PDF page before drawing the target area.");
        return;
    }
    if (!(scale_of(win, *win.pdf_section().current_pdf) > 0.0)) {
        guarded_step(win, nullptr, [&] { scale_controller::show_set_scale_button(win); });
        warn(win, "Set the PDF scale before drawing a reference target area.");
        return;
    }
    // The mode is set before the cursor is updated. Points left from another tool are cleared, as
    // they would otherwise become corners of the target area.
    win.mode = ToolMode::ReferenceApply;
    win._temp_points.clear();
    guarded_step(win, nullptr, [&] { tool_controller::clear_temp_graphics(win); });
    guarded_step(win, nullptr, [&] { tool_controller::update_cursor(win); });
    guarded_step(win, nullptr, [&] {
        if (win.tabs != nullptr && win.tab_measure != nullptr)
            win.tabs->setCurrentWidget(win.tab_measure);
        if (win.view != nullptr) {
            // Moves the keyboard focus to the drawing surface, away from the button or list that
            // started the tool.
            win.view->setFocus();
            win.view->viewport()->setFocus();
        }
    });
    set_ref_status(win, QStringLiteral("Reference '%1': draw target area, double-click to finish.")
                            .arg(ro::reference_name(*ref)));
}

// Finishes the drawn area: it makes all checks and asks for the height, then creates the
// measurement and applies the reference to it. The checks come before push_undo, so a cancelled or
// refused attempt leaves neither an item nor an undo step behind.
void finish_reference_apply_area(KelvoranQt& win)
{
    Json* ref = _selected_reference(win);
    if (ref == nullptr) {
        info(win, "Select a reference first.");
        reset_apply_mode(win);
        return;
    }
    // Here the drawing mode stays on, unlike in the other early returns, so the user can add the
    // missing points.
    if (win._temp_points.size() < 3) {
        set_ref_status(win, QStringLiteral("Reference target area needs at least 3 points."));
        return;
    }
    const double area =
        _points_area_m2(win, win._temp_points, win.pdf_section().current_pdf.value_or(QString()));
    if (!(area > kTiny)) {
        warn(win, "Target area has no usable area. Check PDF scale.");
        reset_apply_mode(win);
        return;
    }
    // Checked now because generating the rows comes after the measurement is stored; a failure
    // there would leave an area without budget rows.
    if (!ro::usable_base_area(*ref)) {
        win.prompts.warning(&win, text(kTitle), QStringLiteral("Reference has no usable base area."));
        reset_apply_mode(win);
        return;
    }
    // Page indexes start at 0, so the first page is shown as "p.1".
    const QString label = QStringLiteral("Drawn area p.%1").arg(win.pdf_section().current_page + 1);
    double floor_height = 0.0;
    if (ro::has_height_rows(*ref)) {
        ensure_reference_base_height(win, *ref);
        // Asked before anything is created, so that Cancel costs nothing. The positive answer goes
        // into the target, and apply_reference then does not ask again.
        floor_height = prompt_target_height(win, *ref);
        if (!(floor_height > 0.0)) {
            reset_apply_mode(win);
            return;
        }
    }
    // One undo step takes back the item, the area and its rows together.
    state_controller::push_undo(win, text(kApplyUndoNote));
    const QString id = id_of(*ref);
    const int measurement_id = create_area_measurement(win, *ref, area);
    // The item list may have been re-sorted: the reference is found again by id.
    Json* again = find_reference(win, id);
    ro::Target target;
    target.area = area;
    target.label = label;
    target.phase_name = label;
    target.pdf = win.pdf_section().current_pdf.value_or(QString());
    target.page_index = win.pdf_section().current_page;
    target.measurement_id = measurement_id;
    target.floor_height = floor_height;
    // The undo step was pushed above, hence true. It covers these rows as well as the new item and
    // measurement.
    if (again != nullptr)
        apply_reference(win, *again, target, true);
    reset_apply_mode(win);
    win.refresh_summaries();
}

// Brings the generated rows up to date after an area may have changed. With an id, only that
// measurement is meant, and the call ends early if it does not exist or does not come from a
// reference. Without an id the set stays empty, which is how the scale change asks for a general
// refresh.
void refresh_reference_application_rows(KelvoranQt& win, std::optional<int> measurement_id)
{
    std::set<int> ids;
    if (measurement_id) {
        const auto m =
            std::find_if(win.takeoff_section().measurements.begin(), win.takeoff_section().measurements.end(),
                         [&](const Measurement& x) { return x.id == *measurement_id; });
        if (m == win.takeoff_section().measurements.end() || m->reference_object_id.isEmpty())
            return;
        ids.insert(*measurement_id);
    }
    const int changed = ro::refresh_application_rows(
        win.budget_section()._manual_budget_rows.edit(), win.takeoff_section().measurements, ids,
        [&win](const Measurement& m) { return _points_area_m2(win, m.points, m.pdf_path); });
    if (changed > 0)
        request_budget_refresh(win);
}

// Drawing a target area works like drawing a phase outline, so press and move use the phase
// handlers. Only the double-click differs, as it ends in applying the reference.
void register_tool_handlers(ToolHandlers& table)
{
    table.add(ToolMode::ReferenceApply, MouseStep::Press, phase_controller::outline_press);
    table.add(ToolMode::ReferenceApply, MouseStep::Move, phase_controller::outline_move);
    table.add(ToolMode::ReferenceApply, MouseStep::DoubleClick, apply_double);
}

// A replaced project is handled before a changed scale, so when both arrive together the
// references are merged first and the rows are recalculated after that.
void on_change(KelvoranQt& win, Change changes)
{
    if (any_of(changes, Change::ProjectReplaced)) {
        // Copied because load_reference_objects assigns the merged result to the same list these
        // references come from.
        const std::vector<Json> project_refs = win.lists_section().reference_objects;
        guarded_step(win, "load_reference_objects", [&] { load_reference_objects(win, project_refs); });
    }
    if (any_of(changes, Change::ScaleChanged)) {
        const bool any =
            std::any_of(win.takeoff_section().measurements.begin(), win.takeoff_section().measurements.end(),
                        [](const Measurement& m) { return !m.reference_object_id.isEmpty(); });
        // Without a measurement made from a reference no rows depend on a drawn area, so the
        // budget rows are left untouched.
        if (any)
            guarded_step(win, "refresh_reference_application_rows",
                         [&] { refresh_reference_application_rows(win); });
    }
}

// Builds the page and connects it. The page has no parent yet and is not stored in the window
// here: the caller must put it in place, and tab() finds it only once win.tab_references points to
// it.
ReferenceTab* setup_reference_tab(KelvoranQt& win)
{
    auto* t = new ReferenceTab(nullptr);
    auto* outer = new QVBoxLayout(t);
    outer->setContentsMargins(8, 8, 8, 8);
    auto* buttons = new QHBoxLayout;
    // Creates a button, stores it in the given tab field and adds it to the row, so the order of
    // the calls below is the order on screen.
    auto button = [&](QPushButton*& slot, const char* label, const char* tip) {
        slot = new QPushButton(QString::fromUtf8(label), t);
        slot->setToolTip(QString::fromUtf8(tip));
        buttons->addWidget(slot);
    };
    button(t->btn_reference_create, "Create from selected phase",
           "Save selected phase budget as a reusable per-area reference");
    button(t->btn_reference_apply, "Apply to selected phase",
           "Apply selected reference to selected phase area and add generated budget rows");
    button(t->btn_reference_draw_apply, "Draw target area",
           "Draw a target area in Measure view and apply selected reference to it");
    button(t->btn_reference_set_group, "Set group", "Move selected reference into a group");
    button(t->btn_reference_ungroup, "Ungroup", "Remove selected reference from its group");
    button(t->btn_reference_delete_rows, "Delete row/group",
           "Delete selected reference row(s), or all rows in a selected category");
    button(t->btn_reference_delete, "Delete reference", "Delete selected reference");
    t->reference_floor_height_label = new QLabel(QStringLiteral("Floor height (m)"), t);
    buttons->addWidget(t->reference_floor_height_label);
    t->reference_floor_height_input = new QDoubleSpinBox(t);
    // The same limits as in show_floor_height. The special text set below appears at the minimum,
    // so 0 reads as "-".
    t->reference_floor_height_input->setRange(0.0, 1000.0);
    t->reference_floor_height_input->setDecimals(3);
    t->reference_floor_height_input->setSingleStep(0.1);
    t->reference_floor_height_input->setSpecialValueText(QStringLiteral("-"));
    t->reference_floor_height_input->setToolTip(
        QStringLiteral("Base floor height saved with the selected reference"));
    t->reference_floor_height_input->setFixedWidth(96);
    buttons->addWidget(t->reference_floor_height_input);
    buttons->addStretch();
    outer->addLayout(buttons);
    // The seven buttons and the input fill a small screen's width: the status gets the line below,
    // so that a long status never widens the window.
    t->lbl_reference_status = new QLabel(t);
    t->lbl_reference_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t->lbl_reference_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    outer->addWidget(t->lbl_reference_status);

    auto* splitter = new QSplitter(Qt::Horizontal, t);
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(new QLabel(QStringLiteral("References"), left));
    t->reference_list = new QListWidget(left);
    t->reference_list->setSpacing(6);
    left_layout->addWidget(t->reference_list, 1);
    t->reference_table = new QTableWidget(0, static_cast<int>(ro::table_columns().size()), splitter);
    t->reference_table->setHorizontalHeaderLabels(ro::table_columns());
    t->reference_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->reference_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells cannot be edited by typing. The checkboxes still work, since they depend on the item's
    // flags and not on the edit triggers.
    t->reference_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->reference_table->setWordWrap(true);
    splitter->addWidget(left);
    splitter->addWidget(t->reference_table);
    splitter->setSizes({260, 920});
    outer->addWidget(splitter, 1);

    bind(win, t->btn_reference_create, "create_reference_from_selected_phase",
         [&win] { create_reference_from_selected_phase(win); });
    bind(win, t->btn_reference_apply, "apply_selected_reference_to_selected_phase",
         [&win] { apply_selected_reference_to_selected_phase(win); });
    bind(win, t->btn_reference_draw_apply, "start_reference_apply_area",
         [&win] { start_reference_apply_area(win); });
    bind(win, t->btn_reference_set_group, "set_selected_reference_group",
         [&win] { set_selected_reference_group(win); });
    bind(win, t->btn_reference_ungroup, "clear_selected_reference_group",
         [&win] { clear_selected_reference_group(win); });
    bind(win, t->btn_reference_delete_rows, "delete_selected_reference_rows",
         [&win] { delete_selected_reference_rows(win); });
    bind(win, t->btn_reference_delete, "delete_selected_reference",
         [&win] { delete_selected_reference(win); });
    // Every change writes the library at once; the autosave writes it again only when a write of
    // this window's changes failed, and never over a file it could not read.
    if (win._autosave_timer != nullptr)
        QObject::connect(win._autosave_timer, &QTimer::timeout, t, [&win] {
            guarded_step(win, "save_reference_objects", [&] { save_reference_objects(win, false); });
        });
    // The window's own button starts the same drawing tool as the one in the tab; it is optional,
    // hence the check.
    if (win.btn_use_reference != nullptr)
        bind(win, win.btn_use_reference, "action_start_reference_apply_area",
             [&win] { start_reference_apply_area(win); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), t->reference_table);
    // Limits the Delete key to the table while it has the focus, so pressing it in the list or the
    // height input does not delete rows.
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, t, [&win] {
        guarded_step(win, "delete_selected_reference_rows", [&] { delete_selected_reference_rows(win); });
    });
    // The tab is the context object of these connections, so they end when it is destroyed.
    QObject::connect(t->reference_list, &QListWidget::currentRowChanged, t, [&win](int) {
        guarded_step(win, "refresh_reference_detail", [&] { refresh_reference_detail(win); });
    });
    // Folding reacts to the click and not to the change of the current row, so a header that is
    // already current can be clicked again to unfold its group.
    QObject::connect(t->reference_list, &QListWidget::itemClicked, t, [&win](QListWidgetItem* item) {
        guarded_step(win, "toggle_reference_group", [&] { toggle_group(win, item); });
    });
    QObject::connect(t->reference_table, &QTableWidget::itemChanged, t, [&win](QTableWidgetItem* item) {
        guarded_step(win, "_on_reference_table_item_changed", [&] { on_table_item_changed(win, item); });
    });
    QObject::connect(t->reference_floor_height_input, &QDoubleSpinBox::valueChanged, t, [&win](double value) {
        guarded_step(win, "_on_reference_floor_height_changed", [&] { on_floor_height_changed(win, value); });
    });
    return t;
}

} // namespace reference_controller

} // namespace kelvoran::ui
