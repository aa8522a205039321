/*
 * Runs the forms that create and edit items and carries their answers into the project.
 * edit_selected_item finds the item and sends it to the opening dialog or to the setup form;
 * open_item_setup_new uses the same setup form through exec_item_setup_dialog. An accepted form is
 * followed by the undo step, the change to the item, the codes, and then the refreshes of values,
 * drawing, tree and budgets. Steps owned by other parts of the window are callables in
 * item_flow_seams, each tested before use because it may be unset. An item is found again by uid
 * where its position may have changed.
 */
#include "kelvoran/ui/items/item_controller.h"

#include "kelvoran/codes/code_memory.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/items/item_edit.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/openings/opening_links.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/items/item_window_state.h"
#include "kelvoran/ui/items/window_item_host.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QColor>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace kelvoran::ui::item_dialog_controller {

namespace {

// Also turns away the -1 that stands for "nothing selected", before the cast could make a large
// index of it.
bool valid(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

// The uid stays with an item while sorting changes its position. The result is -1 when the item no
// longer exists.
int index_of_identity(const KelvoranQt& win, std::uint64_t uid)
{
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        if (win.takeoff_section().items[i].uid() == uid)
            return static_cast<int>(i);
    }
    return -1;
}

void count_code_usage(KelvoranQt& win, const QString& code)
{
    if (!code.isEmpty())
        remember_standard_code_usage(win, win, code);
}

// The refreshes after an item changed: the tree (through the change notices, which also request
// the summary refresh and with it an autosave), the budget views now, the phase budget.
void refresh_after_item_change(KelvoranQt& win)
{
    announce(win, Change::ItemsChanged);
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(true); });
    guarded_step(win, nullptr, [&win] {
        if (const auto& phase = item_flow_seams(win)._refresh_phase_budget_view)
            phase(win, true);
    });
}

// The height the edit form shows for an item. Wall heights come from the window's height engine
// when it is set, otherwise from the item that owns the measurement.
double display_height_m(KelvoranQt& win, int index)
{
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
    const auto& engine = item_flow_seams(win)._effective_wall_measurement_height_m;
    const item_edit::WallHeightFn wall_height = [&win, &engine](const Measurement& m, const Item& owner) {
        if (!engine)
            return owner.height;
        // The engine wants a position, which is worked out from the address. That holds only while
        // m is an element of this very vector; a reference to a copy would give a meaningless
        // number.
        const auto position = static_cast<int>(&m - win.takeoff_section().measurements.data());
        return engine(win, position);
    };
    return item_edit::finish_layer_item_display_height_m(index, item, win.takeoff_section().measurements,
                                                         wall_height);
}

// Edits an item that has opening measurements. The dialog takes and returns JSON; the answer is
// applied first, then name, code and rows are set on the result, and the dependent finish layers
// and views follow.
void edit_opening_item(KelvoranQt& win, int index)
{
    const auto& run = item_flow_seams(win).run_opening_dialog;
    if (!run) {
        set_status(win, QStringLiteral(
                            "Opening items are edited in the opening dialog, which is not available yet."));
        return;
    }
    const Json input =
        item_edit::opening_dialog_input(win.takeoff_section().items[static_cast<std::size_t>(index)],
                                        win.takeoff_section().measurements, index);
    const std::optional<Json> result = run(win, input);
    // A cancelled dialog or an answer that is no object ends here, before the undo step, so
    // nothing has changed.
    if (!result || !result->is_object())
        return;
    state_controller::push_undo(win, QString::fromLatin1(EDIT_ITEM_UNDO_NOTE));

    // Copied before the edit is applied, because the builder further down needs the rows as they
    // were along with the new answer.
    const std::vector<Json> rows_before =
        win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents;
    const item_edit::WallFinder finder = [&win](const QString& pdf, int page, const Point& point) {
        return nearest_wall_for_opening(win, pdf, page, point);
    };
    const item_edit::OpeningEditOutcome outcome = item_edit::apply_opening_edit(win, index, *result, finder);
    {
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        // A missing, non-text or blank name leaves the present one in place.
        const QString name = result->contains("name") && (*result)["name"].is_string()
                                 ? json_to_qstring((*result)["name"]).trimmed()
                                 : QString();
        if (!name.isEmpty())
            item.name = name;
    }
    count_code_usage(win, outcome.code);
    // Without a class in the outcome, this step leaves the item's class and number alone.
    // Otherwise both are written together, so that they match.
    if (!outcome.code.isEmpty()) {
        const QString number = code_controller::assign_evs_code(win, outcome.code);
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        item.evs_class = outcome.code;
        item.evs_code = number;
    }
    if (const auto& build = item_flow_seams(win).build_opening_subcomponents) {
        const std::vector<Json> rows = build(win, *result, rows_before);
        // An empty result does not wipe the rows; the item keeps those it has.
        if (!rows.empty())
            win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents = rows;
    }
    guarded_step(win, "edit_opening_refresh_finish_layers", [&win, &outcome] {
        if (const auto& refresh = item_flow_seams(win)._refresh_finish_layer_snapshots) {
            // With no linked parents, no list at all is passed rather than an empty one, which the
            // callable can tell apart.
            std::optional<std::vector<int>> sources;
            if (!outcome.linked_parents.empty())
                sources = std::vector<int>(outcome.linked_parents.begin(), outcome.linked_parents.end());
            refresh(win, sources);
        }
    });
    if (const auto& rebuild = item_flow_seams(win)._rebuild_measurement_graphics)
        rebuild(win);
    refresh_after_item_change(win);
    win.autosave_project();
}

// Edits any other item through the setup form. The values exist twice: prefill_metres stays as it
// is and later goes to apply_edit_result along with the answer, while shown is converted to the
// user's units for the form.
void edit_plain_item(KelvoranQt& win, int index, const Json& caller_prefill)
{
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(index)].uid();
    // A prefill from the caller replaces the item's own values as a whole; the two are not merged.
    const Json prefill_metres =
        caller_prefill.is_object() && !caller_prefill.empty()
            ? caller_prefill
            : item_edit::edit_prefill(win.takeoff_section().items[static_cast<std::size_t>(index)],
                                      display_height_m(win, index));
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
    // Type and unit from the prefill win if they are non-empty text; otherwise the item's own are
    // used.
    const QString type = prefill_metres.contains("type") && prefill_metres["type"].is_string() &&
                                 !json_to_qstring(prefill_metres["type"]).isEmpty()
                             ? json_to_qstring(prefill_metres["type"])
                             : item.typ;
    const QString unit = prefill_metres.contains("unit") && prefill_metres["unit"].is_string() &&
                                 !json_to_qstring(prefill_metres["unit"]).isEmpty()
                             ? json_to_qstring(prefill_metres["unit"])
                             : item.unit;
    // A copy, because the conversion works in place and prefill_metres has to remain in metres.
    Json shown = prefill_metres;
    prepare_prefill_units(shown, type, win.standard_section().unit_system);
    std::unique_ptr<ItemSetupDialog> dialog =
        make_item_setup_dialog(win, type, item.name, QStringLiteral("edit"), unit, shown);
    if (!exec_item_setup_dialog(win, *dialog))
        return;
    // The answer is read while the form still exists; the form is then destroyed before the
    // project is changed.
    const Json result = dialog->data_map();
    dialog.reset();

    // The item may have moved while the form waited for a pitch on the plan.
    const int at = index_of_identity(win, uid);
    // If the item was removed meanwhile, the answer is dropped and no undo step is pushed.
    if (at < 0)
        return;
    state_controller::push_undo(win, QString::fromLatin1(EDIT_ITEM_UNDO_NOTE));
    item_visual_defaults::remember_window_item_visual_defaults(win, result);
    count_code_usage(win, item_edit::code_for_usage(result));

    Item& target = win.takeoff_section().items[static_cast<std::size_t>(at)];
    const item_edit::EditOutcome outcome =
        item_edit::apply_edit_result(target, result, prefill_metres, win.standard_section().unit_system);
    item_edit::sync_single_fixed_count_measurement(win.takeoff_section().items,
                                                   win.takeoff_section().measurements, at);
    // A number belongs to its class, so a changed class gets a new one and a cleared class loses
    // its number. An unchanged class keeps the number it has.
    if (outcome.class_changed)
        target.evs_code =
            target.evs_class.isEmpty() ? QString() : code_controller::assign_evs_code(win, target.evs_class);
    if (const auto& assign = item_flow_seams(win)._assign_evs_to_subcomponents)
        assign(win, at, true);
    if (const auto& auto_set = item_flow_seams(win)._auto_set_item_evs_from_subs)
        auto_set(win, at);
    // A cutout that has been given rows is handed on for promotion; one without rows stays as it
    // is. The item is read through its index again, since the callables before this were given the
    // whole window and could have changed the list.
    if (win.takeoff_section().items[static_cast<std::size_t>(at)].typ == QLatin1String("Cutout") &&
        !win.takeoff_section().items[static_cast<std::size_t>(at)].subcomponents.empty()) {
        guarded_step(win, "edit_cutout_promote", [&win, at] {
            if (const auto& promote = item_flow_seams(win)._promote_cutout_to_area)
                promote(win, at, win.takeoff_section().items[static_cast<std::size_t>(at)].subcomponents);
        });
    }
    guarded_step(win, "edit_item_recompute_measurements", [&win] {
        if (const auto& recompute = item_flow_seams(win)._recompute_measurements_values)
            recompute(win);
    });
    // Follows the code assignments above, so the counters are rebuilt from the final codes.
    code_controller::rebuild_evs_counters(win);
    guarded_step(win, nullptr, [&win] {
        if (const auto& force = item_flow_seams(win)._force_sublayer_recalc)
            force(win);
    });
    if (const auto& rebuild = item_flow_seams(win)._rebuild_measurement_graphics)
        rebuild(win);
    refresh_after_item_change(win);
    win.autosave_project();
}

} // namespace

// Shows the form until it ends with something other than a request to measure a pitch on the plan.
// In that case the form closes, a nested event loop waits for the tool, and the same dialog object
// is shown again with the measured angle. True means accepted; a cancel or an abandoned wait gives
// false.
bool exec_item_setup_dialog(KelvoranQt& win, ItemSetupDialog& dialog)
{
    for (;;) {
        const int result = win.prompts.run_dialog(dialog);
        if (result != ItemSetupDialog::PITCH_MEASURE_RESULT)
            return result == QDialog::Accepted;
        const auto& start = item_flow_seams(win).start_pitch_measurement;
        // Without a pitch tool the request has no effect and the form comes straight back.
        if (!start)
            continue;
        // One wait at a time: a form still waiting is given up first.
        item_tree_controller::end_pitch_wait(win);
        QEventLoop loop;
        win._item_ui->pitch_wait = &loop;
        win._item_ui->pitch_wait_cancelled = false;
        // The callbacks may run after the form or the loop is gone. A QPointer turns null when its
        // object is destroyed, so a late answer does nothing instead of touching freed memory.
        QPointer<ItemSetupDialog> guarded(&dialog);
        QPointer<QEventLoop> wait(&loop);
        // The tool processes pending events as it starts, so an answer, or the wait given up, may
        // come before the loop runs, when quitting it would be lost.
        auto answered = std::make_shared<bool>(false);
        const bool started = start(
            win,
            [guarded, wait, answered](double degrees) {
                *answered = true;
                // The loop ends whatever writing the pitch does.
                if (guarded && guarded->spin_pitch_deg != nullptr) {
                    try {
                        guarded->spin_pitch_deg->setValue(degrees);
                        guarded->_update_pitch_percent();
                    } catch (...) {
                    }
                }
                if (wait)
                    wait->quit();
            },
            [wait, answered] {
                *answered = true;
                if (wait)
                    wait->quit();
            });
        // Waits only if the tool started and neither an answer nor a cancel has come. Entering the
        // loop after its quit was already called would leave it waiting for an end that has
        // passed.
        if (started && !*answered && !win._item_ui->pitch_wait_cancelled)
            loop.exec();
        // The loop lives on this stack frame, so the shared pointer to it must be cleared before
        // the frame ends.
        win._item_ui->pitch_wait = nullptr;
        // A tool click, another project or closing the window gave the wait up: the form does
        // not come back over a replaced project or a closing window.
        if (win._item_ui->pitch_wait_cancelled) {
            win._item_ui->pitch_wait_cancelled = false;
            return false;
        }
    }
}

// Creates an item from the setup form; false means that it was not accepted and nothing was added.
// The remembered look and the prefill from a same item are used only when the caller gives no
// values, so they cannot override the caller's.
bool open_item_setup_new(KelvoranQt& win, const QString& preset_type, const Json& prefill)
{
    const bool caller_gave_prefill = prefill.is_object() && !prefill.empty();
    Json look = Json::object();
    if (!caller_gave_prefill)
        item_visual_defaults::apply_window_item_visual_defaults_to_prefill(win, look);
    const item_edit::NewItemForm form =
        item_edit::new_item_form(preset_type, prefill, look, win.standard_section().unit_system);
    const Rgb next = item_visuals::next_item_color(win.takeoff_section().items, form.effective_type);
    std::unique_ptr<ItemSetupDialog> dialog =
        make_item_setup_dialog(win, form.effective_type, QString(), QStringLiteral("new"), form.initial_unit,
                               form.prefill, QColor(next.r, next.g, next.b));
    if (!caller_gave_prefill)
        item_visual_defaults::install_same_item_prefill(win, *dialog);
    if (!exec_item_setup_dialog(win, *dialog))
        return false;
    const Json result = dialog->data_map();
    dialog.reset();

    // Comes after the last way out through Cancel and before the first change.
    state_controller::push_undo(win, QString::fromLatin1(NEW_ITEM_UNDO_NOTE));
    item_visual_defaults::remember_window_item_visual_defaults(win, result);
    count_code_usage(win, item_edit::code_for_usage(result));
    Item item = item_edit::new_item_from_result(result, preset_type, form.initial_unit, prefill,
                                                win.standard_section().unit_system);
    if (const auto& resolve = item_flow_seams(win)._resolve_main_item_sublayers)
        item.subcomponents = resolve(win, item.subcomponents);
    if (!item.evs_class.isEmpty())
        item.evs_code = code_controller::assign_evs_code(win, item.evs_class);
    // Read before the move, which leaves item without dependable contents.
    const std::uint64_t uid = item.uid();
    win.takeoff_section().items.push_back(std::move(item));

    // The last position is right until the list is sorted. If the new item lands at 11 and sorting
    // takes it to 4, the search by uid returns 4, and that one is activated.
    int index = static_cast<int>(win.takeoff_section().items.size()) - 1;
    try {
        item_tree_controller::rebuild_items_list_sorted(win);
        const int found = index_of_identity(win, uid);
        if (found >= 0)
            index = found;
        else
            index = static_cast<int>(win.takeoff_section().items.size()) - 1;
    } catch (const std::exception& failure) {
        // The item is already in the project, so a failed rebuild is logged and the flow goes on
        // with the last position instead of losing the new item.
        win._log_exception(QStringLiteral("open_item_setup_new_rebuild"), failure);
        index = static_cast<int>(win.takeoff_section().items.size()) - 1;
    }
    tool_controller::_activate_item_index(win, index, true, true);
    win.refresh_summaries();
    win._start_autosave_after_new_item();
    return true;
}

// Takes the given row or, without one, the tree's current item, then the first selected one, then
// the active one. A given row that is invalid does not fall back: row 99 of 10 items ends at the
// check below with nothing opened.
void edit_selected_item(KelvoranQt& win, std::optional<int> row, const Json& prefill)
{
    int index = row.value_or(-1);
    if (!row) {
        index = item_tree_controller::current_measurement_item_index(win);
        if (index < 0) {
            const std::vector<int> selected = item_tree_controller::selected_measurement_item_indices(win);
            if (!selected.empty())
                index = selected.front();
        }
        if (index < 0 && win.active_item_index)
            index = *win.active_item_index;
    }
    if (!valid(win, index))
        return;
    // The item's measurements decide, not its type. The caller's prefill reaches only the setup
    // form; the opening dialog builds its input from the item itself.
    if (item_edit::has_opening_measurements(win.takeoff_section().measurements, index))
        edit_opening_item(win, index);
    else
        edit_plain_item(win, index, prefill);
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.btn_edit, "edit_selected_item", [&win] { edit_selected_item(win); });
}

} // namespace kelvoran::ui::item_dialog_controller
