/*
 * Carries data between the price section's template list and the takeoff section's items and
 * earthworks: templates become items, items and earthworks become templates, and a template's rows
 * can replace those of an existing target. Templates are JSON records, while items and earthworks
 * are typed objects. Commands first bring pending table edits into memory, then change the list,
 * set the edit mode and active index, and refresh the tab. Template changes also set
 * book_sync.changed before _persist. Item positions can shift when the list is rebuilt, so several
 * commands find their item again by uid.
 */
#include "kelvoran/ui/construction/construction_templates.h"

#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/items/sublayer_apply.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/sublayer_row_ops.h"
#include "kelvoran/templates/template_items.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_row_tools.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/items/item_delete.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/sublayer_table_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

namespace kelvoran::ui::construction_controller {

namespace {

bool valid_index(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// A null value and a text of nothing but spaces both come back empty, so callers need a single
// isEmpty test to choose their default.
QString record_text(const Json& row, const char* key)
{
    const Json& value = member(row, key);
    return value.is_null() ? QString() : json_to_qstring(value).trimmed();
}

// The order of the keys is their priority: the first one with visible text wins, and a blank value
// does not stop the search.
QString first_text(const Json& row, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString text = record_text(row, key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

void info(KelvoranQt& win, const QString& title, const QString& text)
{
    win.prompts.information(&win, title, text);
}

// Lowercased because callers look for "project" and "earth" in it. It is empty when there are no
// tabs or none is current, and callers then treat the tab as neither of those.
QString shown_left_title(const KelvoranQt& win)
{
    QTabWidget* tabs = win.construction_left_tabs;
    if (tabs == nullptr || tabs->currentIndex() < 0)
        return {};
    return tabs->tabText(tabs->currentIndex()).toLower();
}

// An index is good only until the list is reordered or shortened, whereas the uid stays with the
// item. Callers note the uid before such a step and look the position up here afterwards; -1 means
// the item is gone.
int item_index_by_uid(const KelvoranQt& win, std::uint64_t uid)
{
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        if (win.takeoff_section().items[i].uid() == uid)
            return static_cast<int>(i);
    }
    return -1;
}

// The item lists of the tab show index as the item being edited.
void show_item_as_target(KelvoranQt& win, int index, bool switch_to_project)
{
    ConstructionTabState& state = *win._construction;
    // Mode and index are set before any list is filled, so the fill and selection calls below run
    // with the new target already in place.
    state._construction_edit_mode = QStringLiteral("item");
    state._construction_active_item_index = index;
    _refresh_project_item_combo(win);
    _set_project_item_combo(win, index);
    _populate_project_item_table(win);
    _select_project_item_table_row(win, index);
    if (switch_to_project && win.construction_left_tabs != nullptr) {
        // The page is switched with the tab widget's signals blocked, so its change handlers do
        // not run halfway through; the sublayers are filled once, as the last step.
        const QSignalBlocker blocker(win.construction_left_tabs);
        win.construction_left_tabs->setCurrentIndex(0);
    }
    _populate_sublayers(win);
}

// The item gets both the code as given and the chain looked up for its trimmed form, so the two
// come from the same text.
void apply_code_chain(KelvoranQt& win, Item& item, const QString& code)
{
    _apply_project_item_code_policy(item, code, construction_code_chain(win, code.trimmed()));
}

// The rows of a template made fit for a new item of these fields.
std::vector<Json> rows_for_new_item(KelvoranQt& win, const std::vector<Json>& rows, const QString& name,
                                    const QString& display_tool, const QString& unit, const QString& code)
{
    // One stored form of the code serves twice, as the default for the rows and as the code of the
    // main item they are fitted to, so the two cannot differ.
    const QString stored = _sublayer_storage_code(win, code.trimmed());
    const TargetMainItem target{name, display_tool, unit, stored};
    return _normalize_template_sublayers_for_target(rows, stored, target);
}

// Returns a copy, so the rows outlive changes to the record or the template list. A subcomponents
// value that is not an array counts as no rows.
std::vector<Json> record_rows(const Json& record)
{
    const Json& subs = member(record, "subcomponents");
    return subs.is_array() ? std::vector<Json>(subs.begin(), subs.end()) : std::vector<Json>{};
}

// A record may carry its code under several keys. With "standard_code" blank and "evs_code"
// holding a value, that value is used and "evs_class" is not looked at.
QString record_code(const Json& record)
{
    return first_text(record, {"standard_code", "evs_code", "evs_class"});
}

} // namespace

// ---- Items from template fields -------------------------------------------------------------------

int _create_project_item_payload(KelvoranQt& win, const QString& name, const QString& tool,
                                 const QString& unit, const QString& code,
                                 const std::vector<Json>& subcomponents)
{
    const QString display = _tool_display_name(tool);
    ProjectItemFields fields;
    fields.name = name.trimmed().isEmpty() ? QStringLiteral("New item") : name.trimmed();
    fields.tool = display;
    fields.unit = unit.trimmed().isEmpty() ? tool_default_unit(win, display) : unit.trimmed();
    fields.code = code.trimmed();
    fields.code_chain = construction_code_chain(win, fields.code);
    // Rows are fitted last because they depend on the name, unit and code after their defaults
    // were filled in, not on the raw arguments.
    fields.subcomponents =
        rows_for_new_item(win, subcomponents, fields.name, display, fields.unit, fields.code);
    Item item = project_item_from_fields(win.takeoff_section().items, fields);
    // Main item rows bound to the new item itself, not to the item active now.
    item.subcomponents = resolve_main_item_sublayers(item, item.subcomponents);
    // The uid is read before std::move hands the item's contents to the list; the rebuild may then
    // place the item elsewhere.
    const std::uint64_t uid = item.uid();
    win.takeoff_section().items.push_back(std::move(item));
    guarded_step(win, "_create_project_item_payload",
                 [&win] { item_tree_controller::rebuild_items_list_sorted(win); });
    const int index = item_index_by_uid(win, uid);
    // If the uid is not found, the last position is returned, which is where push_back put the
    // item. The list cannot be empty here unless the rebuild emptied it.
    return index >= 0 ? index : static_cast<int>(win.takeoff_section().items.size()) - 1;
}

// ---- Templates from items and blank templates ---------------------------------------------------

void _create_general_type_payload(KelvoranQt& win, const QString& name, const QString& tool,
                                  const QString& unit, const QString& code,
                                  const std::vector<Json>& subcomponents, const QString& user_group)
{
    const QString display = _tool_display_name(tool);
    const CodeMeta meta = _code_meta_for_code(win, code.trimmed());
    Json row = Json::object();
    // A code without a known category, group or family is filed under "General" at that level, so
    // each level has a name. The matching code fields keep their empty text.
    const auto level = [](const QString& label) {
        return label.isEmpty() ? QStringLiteral("General") : label;
    };
    row["category"] = to_json(level(meta.category));
    row["group"] = to_json(level(meta.group));
    row["family"] = to_json(level(meta.family));
    row["user_group"] = to_json(user_group);
    row["standard"] = to_json(_current_standard(win));
    row["category_code"] = to_json(meta.category_code);
    row["group_code"] = to_json(meta.group_code);
    row["family_code"] = to_json(meta.family_code);
    // The same trimmed code goes under all three keys, so a reader finds it whichever key it tries
    // first, as record_code does.
    row["standard_code"] = to_json(code.trimmed());
    row["evs_class"] = to_json(code.trimmed());
    row["evs_code"] = to_json(code.trimmed());
    row["name"] = to_json(name.trimmed().isEmpty() ? QStringLiteral("New item") : name.trimmed());
    row["type"] = to_json(display);
    row["unit"] = to_json(unit.trimmed().isEmpty() ? tool_default_unit(win, display) : unit.trimmed());
    row["description"] = "";
    row["subcomponents"] = json_array_of(subcomponents);
    // Runs after the basic fields are set, because it works on the row built so far; it gets the
    // unit as the caller passed it, not the default filled in above.
    _enrich_payload_for_display_tool(row, display, unit);
    win.price_section().construction_types.push_back(row);
    win.price_section().construction_types =
        normalize_construction_types(win.price_section().construction_types);
    // Marks the library as changed in memory. Refreshing and persisting are left to the caller, as
    // construction_add_type does.
    win._construction->book_sync.changed = true;
    win._construction->_construction_active_row =
        static_cast<int>(win.price_section().construction_types.size()) - 1;
}

void construction_add_type(KelvoranQt& win)
{
    _flush_active_sublayer_edits(win, false, true);
    QString code;
    // The combos are tried from the narrowest level to the widest. With a group and a category
    // chosen but no family or code, the group's value is used; with nothing chosen the code stays
    // empty and the template is still made.
    for (QComboBox* combo : {win.construction_code_combo, win.construction_family_combo,
                             win.construction_group_combo, win.construction_category_combo}) {
        code = _current_filter_value(combo);
        if (!code.isEmpty())
            break;
    }
    _create_general_type_payload(win, QStringLiteral("New item"), QStringLiteral("Wall"),
                                 QStringLiteral("m2"), code, {});
    refresh_construction_tab(win);
    _persist(win);
}

// Both refusals come before the flush and the push, so an unsuitable item leaves the library as it
// was. Saving from the tab and from the measuring side both end up here.
void construction_add_from_item_index(KelvoranQt& win, int idx)
{
    const QString title = QStringLiteral("Templates");
    if (!valid_index(idx, win.takeoff_section().items.size())) {
        info(win, title, QStringLiteral("Select an item first."));
        return;
    }
    if (win.takeoff_section().items[static_cast<std::size_t>(idx)].subcomponents.empty()) {
        info(win, title, QStringLiteral("Selected item has no sublayers."));
        return;
    }
    _flush_active_sublayer_edits(win, false, true);
    // The reference is taken after the flush, so it sees the edits just written to the item, and
    // the rows are then copied from that state.
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(idx)];
    const std::vector<Json> rows = item.subcomponents;
    QString code = _project_item_display_code(item);
    const CodeMeta meta = _code_meta_for_code(win, code);
    // Codes fall back in steps: the standard code is the looked-up one or else the displayed code,
    // and the class is the item's own or else that standard code. An item with no class and no
    // looked-up code thus gets its displayed code for both.
    const QString standard_code = meta.standard_code.isEmpty() ? code : meta.standard_code;
    const QString class_code = item.evs_class.trimmed().isEmpty() ? standard_code : item.evs_class.trimmed();
    win.price_section().construction_types.push_back(
        _project_item_template_payload(item, &rows, meta, _current_standard(win), class_code,
                                       tool_default_unit(win, item_display_tool(item))));
    win.price_section().construction_types =
        normalize_construction_types(win.price_section().construction_types);
    win._construction->book_sync.changed = true;
    win._construction->_construction_active_row =
        static_cast<int>(win.price_section().construction_types.size()) - 1;
    refresh_construction_tab(win);
    _persist(win);
}

void construction_add_template(KelvoranQt& win)
{
    int index = _active_project_item_index(win);
    // The item active in this tab goes first; the one selected for measuring is asked for when
    // there is none.
    if (index < 0)
        index = item_tree_controller::current_measurement_item_index(win);
    if (valid_index(index, win.takeoff_section().items.size())) {
        // A chosen item without sublayers ends the command. It does not fall through to the blank
        // template below, which is meant for the case where no item is chosen at all.
        if (win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents.empty()) {
            info(win, QStringLiteral("Templates"),
                 QStringLiteral("Selected item has no sublayers to save as a template."));
            return;
        }
        construction_add_from_item_index(win, index);
        return;
    }
    construction_add_type(win);
}

void construction_focus_earthwork(KelvoranQt& win, int idx)
{
    if (!valid_index(idx, win.takeoff_section().earthworks.size())) {
        info(win, QStringLiteral("Item tool"), QStringLiteral("Select an earthwork first."));
        return;
    }
    ConstructionTabState& state = *win._construction;
    state._construction_edit_mode = QStringLiteral("earthwork");
    state._construction_active_earthwork_index = idx;
    // Finds the earthworks page by its title rather than a fixed position; if no title contains
    // "earth", page 0 is shown. Signals are blocked so that the switch does not change the mode
    // and index just set.
    if (QTabWidget* tabs = win.construction_left_tabs) {
        int page = 0;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i).toLower().contains(QLatin1String("earth"))) {
                page = i;
                break;
            }
        }
        const QSignalBlocker blocker(tabs);
        tabs->setCurrentIndex(page);
    }
    _populate_earthwork_item_table(win);
    _select_earthwork_table_row(win, idx);
    _populate_sublayers(win);
}

// ---- Deleting ---------------------------------------------------------------------------------------

void construction_delete_selected(KelvoranQt& win)
{
    // The visible page decides what is deleted, not the edit mode. Any title without "project" or
    // "earth", including an empty one, leads to the template command.
    const QString title = shown_left_title(win);
    if (title.contains(QLatin1String("project")))
        construction_delete_project_item(win);
    else if (title.contains(QLatin1String("earth")))
        construction_delete_earthwork_item(win);
    else
        construction_delete_type(win);
}

void construction_delete_project_item(KelvoranQt& win)
{
    int index = _active_project_item_index(win);
    if (index < 0)
        index = _selected_project_item_table_index(win);
    if (index < 0) {
        info(win, QStringLiteral("Delete"), QStringLiteral("Select a project item first."));
        return;
    }
    // The name is copied for the question, since the item it belongs to will be gone afterwards.
    const QString name = win.takeoff_section().items[static_cast<std::size_t>(index)].name;
    if (!confirm(win.prompts, &win, QStringLiteral("Delete project item"),
                 QStringLiteral("Delete project item '%1' and its measurements?")
                     .arg(name.isEmpty() ? QStringLiteral("project item") : name)))
        return;
    // Flushed after the user agrees and before the delete, while the edited object still exists
    // and positions still match.
    _flush_active_sublayer_edits(win, false, true);
    try {
        // A refused delete is turned into an exception, so it ends in the same message and early
        // return as any other failure, and the selection code below runs just for a finished
        // delete.
        if (!item_tree_controller::delete_item(win, index, true))
            throw std::runtime_error("The item is no longer in the list.");
        // The rows in the table were the deleted item's: they go nowhere.
        forget_table_target(win);
        item_tree_controller::rebuild_items_list_sorted(win);
        guarded_step(win, "construction_delete_project_item", [&win] { pdf_view::render_current_page(win); });
        win.refresh_summaries();
        win.autosave_project();
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, QStringLiteral("Delete"),
                             QStringLiteral("Failed to delete project item:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    ConstructionTabState& state = *win._construction;
    state._construction_edit_mode = QStringLiteral("item");
    // Selects the item that moved into the gap, or the new last one. Deleting index 2 of 3 gives
    // min(2, 1) = 1; deleting index 0 of 3 gives 0; deleting the sole item gives min(0, -1) = -1,
    // which stands for no item.
    state._construction_active_item_index =
        std::min(index, static_cast<int>(win.takeoff_section().items.size()) - 1);
    const int next = state._construction_active_item_index;
    refresh_construction_tab(win);
    if (next >= 0) {
        _set_project_item_combo(win, next);
        _select_project_item_table_row(win, next);
        // Set again after the refresh and the two selection calls, so _populate_sublayers works on
        // this item even if one of them moved the index.
        state._construction_active_item_index = next;
        _populate_sublayers(win);
    }
}

void construction_delete_earthwork_item(KelvoranQt& win)
{
    int index = _active_earthwork_index(win);
    if (index < 0)
        index = _selected_earthwork_table_index(win);
    if (index < 0) {
        info(win, QStringLiteral("Delete"), QStringLiteral("Select an earthwork first."));
        return;
    }
    const QString name = win.takeoff_section().earthworks[static_cast<std::size_t>(index)].name;
    if (!confirm(win.prompts, &win, QStringLiteral("Delete earthwork"),
                 QStringLiteral("Delete earthwork '%1'?")
                     .arg(name.isEmpty() ? QStringLiteral("earthwork") : name)))
        return;
    _flush_active_sublayer_edits(win, false, true);
    try {
        // The undo step is pushed before the erase, so it holds the earthwork that is about to go.
        state_controller::push_undo(win, QStringLiteral("Delete earthwork"));
        // The id has to be read before the erase; afterwards the same index is the next earthwork,
        // or past the end.
        const int id = win.takeoff_section().earthworks[static_cast<std::size_t>(index)].id;
        win.takeoff_section().earthworks.erase(win.takeoff_section().earthworks.begin() + index);
        // Other parts of the window refer to earthworks by id. The hidden, highlighted and
        // isolated sets and the open edit would otherwise keep an id that no longer belongs to
        // anything.
        guarded_step(win, nullptr, [&win, id] {
            win.takeoff_section()._hidden_earthwork_ids.erase(id);
            win._highlight_earthwork_ids.erase(id);
            win._isolate_earthwork_ids.erase(id);
            if (win._earthwork_edit_id && *win._earthwork_edit_id == id)
                win._earthwork_edit_id.reset();
        });
        forget_table_target(win);
        {
            // The deleted earthwork leaves the plan and the earthworks table; this tab refreshes
            // below.
            const QScopedValueRollback<bool> own(win._construction->announcing_own_change, true);
            announce(win, Change::EarthworksChanged);
        }
        win.refresh_summaries();
        win.autosave_project();
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, QStringLiteral("Delete"),
                             QStringLiteral("Failed to delete earthwork:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    ConstructionTabState& state = *win._construction;
    state._construction_edit_mode = QStringLiteral("earthwork");
    // The same clamping as for items: deleting the last of 4, index 3, selects min(3, 2) = 2, and
    // an emptied list gives -1, which skips the selection below.
    state._construction_active_earthwork_index =
        std::min(index, static_cast<int>(win.takeoff_section().earthworks.size()) - 1);
    const int next = state._construction_active_earthwork_index;
    refresh_construction_tab(win);
    if (next >= 0) {
        _select_earthwork_table_row(win, next);
        // Mode and index are written once more because refreshing and selecting may have changed
        // them, and _populate_sublayers depends on both.
        state._construction_edit_mode = QStringLiteral("earthwork");
        state._construction_active_earthwork_index = next;
        _populate_sublayers(win);
    }
}

void construction_delete_type(KelvoranQt& win)
{
    const int row = _selected_type_row(win);
    if (row < 0) {
        info(win, QStringLiteral("Templates"), QStringLiteral("Select a template first."));
        return;
    }
    // The range is checked even though row is not negative, so a row beyond the list gives the
    // neutral word "template" in the question rather than a bad access.
    const QString name =
        valid_index(row, win.price_section().construction_types.size())
            ? record_text(win.price_section().construction_types[static_cast<std::size_t>(row)], "name")
            : QString();
    if (!confirm(
            win.prompts, &win, QStringLiteral("Delete template"),
            QStringLiteral("Delete template '%1'?").arg(name.isEmpty() ? QStringLiteral("template") : name)))
        return;
    _flush_active_sublayer_edits(win, false, true);
    // Checked again after the flush, as the list may have changed length since the question.
    // Without an erase the library is not marked as changed.
    if (valid_index(row, win.price_section().construction_types.size())) {
        win.price_section().construction_types.erase(win.price_section().construction_types.begin() + row);
        win._construction->book_sync.changed = true;
    }
    // The table still holds the deleted template's rows. Dropping the target before the refresh
    // keeps them from being written to the template that now has this position.
    forget_table_target(win);
    win._construction->_construction_active_row =
        std::min(row, static_cast<int>(win.price_section().construction_types.size()) - 1);
    refresh_construction_tab(win);
    _persist(win);
}

// ---- Items from the selected template -------------------------------------------------------------

int _create_project_item_from_selected_type(KelvoranQt& win, bool switch_to_project, const char* undo_note)
{
    const int row = _selected_type_row(win);
    // A template row can stay selected while the project page is in front, so the page is tested
    // as well as the row.
    if (shown_left_title(win).contains(QLatin1String("project")) ||
        !valid_index(row, win.price_section().construction_types.size())) {
        info(win, QStringLiteral("Templates"), QStringLiteral("Select a saved template first."));
        return -1;
    }
    // Table edits are brought into the template before it is read, so the new item gets the rows
    // the user sees. The record is then a copy, which later changes to the template list cannot
    // touch.
    _sync_active_sublayers(win, false, false);
    const Json record = win.price_section().construction_types[static_cast<std::size_t>(row)];
    QString name = record_text(record, "name");
    if (name.isEmpty())
        name = QStringLiteral("Project item");
    QString tool = record_text(record, "type");
    if (tool.isEmpty())
        tool = QStringLiteral("Wall");
    const QString display = _tool_display_name(tool, record);
    QString unit = record_text(record, "unit");
    // A record without a unit takes the tool's default, so the tool has to be settled first. With
    // neither tool nor unit given, the tool is "Wall" and the unit is whatever that tool defaults
    // to.
    if (unit.isEmpty())
        unit = tool_default_unit(win, display).trimmed();
    const QString code = record_code(record);

    // Pushed once the refusals are behind and before the list grows, so undoing removes the new
    // item and a refused command leaves no step.
    state_controller::push_undo(win, QString::fromLatin1(undo_note));
    ProjectItemFields fields;
    fields.name = name;
    fields.tool = display;
    fields.unit = unit;
    fields.code = code;
    fields.code_chain = construction_code_chain(win, code);
    fields.subcomponents = rows_for_new_item(win, record_rows(record), name, display, unit, code);
    Item item = project_item_from_fields(win.takeoff_section().items, fields);
    // Only the Opening and Budget Quantity settings come from the template; the name guess of a
    // count item does not override what an Opening template says.
    if (display == QLatin1String("Opening") || display == QLatin1String("Budget Quantity")) {
        // Both fields are cleared first so that a value the record does not give is left empty
        // instead of keeping what project_item_from_fields had set.
        item.opening_default_kind.clear();
        item.opening_default_mode.clear();
        apply_template_item_settings(item, display, record);
    }
    // Done after the template's settings are in, so the main item rows are resolved against the
    // item in its final form.
    item.subcomponents = resolve_main_item_sublayers(item, item.subcomponents);
    const std::uint64_t uid = item.uid();
    win.takeoff_section().items.push_back(std::move(item));
    guarded_step(win, "_create_project_item_from_selected_type",
                 [&win] { item_tree_controller::rebuild_items_list_sorted(win); });
    int index = item_index_by_uid(win, uid);
    if (index < 0)
        index = static_cast<int>(win.takeoff_section().items.size()) - 1;

    win._construction->_construction_edit_mode = QStringLiteral("item");
    win._construction->_construction_active_item_index = index;
    // Starts as false, so a call that does not get to its result counts as not activated. The
    // index is then set directly, and the new item is active either way.
    bool activated = false;
    guarded_step(win, "_create_project_item_from_selected_type", [&win, index, &activated] {
        activated = tool_controller::_activate_item_index(win, index, true, false);
    });
    if (!activated)
        win.active_item_index = index;
    show_item_as_target(win, index, switch_to_project);
    guarded_step(win, nullptr, [&win] { win.autosave_project(); });
    return index;
}

void construction_create_project_item_from_template(KelvoranQt& win)
{
    // A negative index means the user has already been told the reason, so no status is set.
    const int index = _create_project_item_from_selected_type(win, true);
    if (index >= 0)
        set_status(win, QStringLiteral("Created project item from template: ") +
                            win.takeoff_section().items[static_cast<std::size_t>(index)].name);
}

void _use_project_item_for_measuring(KelvoranQt& win, int index)
{
    if (!valid_index(index, win.takeoff_section().items.size()))
        return;
    // The tab is switched before the item is activated, so activation happens with the measuring
    // page in front. An index out of range has already returned without switching.
    guarded_step(win, "_use_project_item_for_measuring", [&win, index] {
        if (win.tabs != nullptr && win.tab_measure != nullptr)
            win.tabs->setCurrentWidget(win.tab_measure);
        tool_controller::_activate_item_index(win, index, true, false);
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        set_status(win, QStringLiteral("Active takeoff type: %1 [%2]").arg(item.name, item.typ));
    });
}

void construction_use_for_measuring(KelvoranQt& win)
{
    // Copied before the builder is applied, so the choice below follows the mode the user started
    // in even if applying changes it.
    const QString mode = win._construction->_construction_edit_mode;
    // What the builder shows is what the user measures with: it is applied first, with its own
    // refusal when there is nothing to apply it to.
    construction_apply_takeoff_builder(win);
    int index = -1;
    if (mode == QLatin1String("item")) {
        index = _active_project_item_index(win);
    } else if (mode == QLatin1String("earthwork")) {
        // A new earthwork drawn with this one's settings; the earthwork itself stays as it is.
        const int earthwork = _active_earthwork_index(win);
        if (valid_index(earthwork, win.takeoff_section().earthworks.size())) {
            guarded_step(win, nullptr, [&win, earthwork] {
                if (win.tabs != nullptr && win.tab_measure != nullptr)
                    win.tabs->setCurrentWidget(win.tab_measure);
                if (win.measure_workspace_tabs != nullptr && win.tab_earthworks != nullptr)
                    win.measure_workspace_tabs->setCurrentWidget(win.tab_earthworks);
                // The table may have fewer rows than the list, so the row is checked before it is
                // selected; the template start below does not depend on that selection.
                if (win.earth_table != nullptr && earthwork < win.earth_table->rowCount()) {
                    // Chosen without loading it: the start below fills the form.
                    const QSignalBlocker blocker(win.earth_table);
                    win.earth_table->selectRow(earthwork);
                }
                const EarthworkMeasurement& e =
                    win.takeoff_section().earthworks[static_cast<std::size_t>(earthwork)];
                const Json payload = earthwork_template_payload_from_measurement(
                    e, earthwork_default_unit_for_kind(e.kind, win.standard_section().unit_system));
                // The id goes along as text, and -1 stands in for an earthwork without a positive
                // id.
                earthwork_tools::start_from_template(win, payload, QString::number(e.id > 0 ? e.id : -1));
            });
        }
        return;
    } else {
        // In the remaining mode a template is selected, so an item has to be made from it before
        // anything can be measured. A failure there gives -1 and leads to the message below as
        // well.
        index = _create_project_item_from_selected_type(win, true);
    }
    if (index < 0) {
        info(win, QStringLiteral("Takeoff type builder"),
             QStringLiteral("Select a project item or saved template first."));
        return;
    }
    _use_project_item_for_measuring(win, index);
}

void construction_move_auto_to_project_item(KelvoranQt& win)
{
    const QString title = QStringLiteral("Move to project items");
    const int row = _selected_type_row(win);
    if (!valid_index(row, win.price_section().construction_types.size())) {
        info(win, title, QStringLiteral("Select an auto-generated construction first."));
        return;
    }
    // Tested before an item is made, because the command ends by removing the template, which is
    // meant for generated ones alone.
    if (!_is_auto_generated_type(win.price_section().construction_types[static_cast<std::size_t>(row)])) {
        info(win, title, QStringLiteral("This command is for Auto tab constructions."));
        return;
    }
    // The key is taken while the row is known to be right; it identifies the template later, when
    // the row number may no longer do so.
    const QString key =
        construction_type_key_text(win.price_section().construction_types[static_cast<std::size_t>(row)]);
    const int index = _create_project_item_from_selected_type(win, true, kMoveAutoUndoNote);
    if (index < 0)
        return;
    // The template may have moved while the item was made (a library write merges in others).
    int at = row;
    if (!valid_index(at, win.price_section().construction_types.size()) ||
        construction_type_key_text(win.price_section().construction_types[static_cast<std::size_t>(at)]) !=
            key) {
        at = -1;
        for (std::size_t i = 0; i < win.price_section().construction_types.size(); ++i) {
            if (construction_type_key_text(win.price_section().construction_types[i]) == key) {
                at = static_cast<int>(i);
                break;
            }
        }
    }
    if (at >= 0) {
        win.price_section().construction_types.erase(win.price_section().construction_types.begin() + at);
        win.price_section().construction_types =
            normalize_construction_types(win.price_section().construction_types);
        win._construction->book_sync.changed = true;
    }
    // The moved template no longer exists, so no template row stays active; the new item becomes
    // the target after the refresh.
    win._construction->_construction_active_row = -1;
    // The refresh may reorder the items, so the uid is noted before it and the position looked up
    // after it. The name in the status also comes from the new position.
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(index)].uid();
    refresh_construction_tab(win);
    const int now = item_index_by_uid(win, uid);
    if (now >= 0)
        show_item_as_target(win, now, true);
    _persist(win);
    set_status(win,
               QStringLiteral("Moved auto construction to project items: ") +
                   (now >= 0 ? win.takeoff_section().items[static_cast<std::size_t>(now)].name : QString()));
}

// ---- Saving as a template ------------------------------------------------------------------------

void construction_save_project_item_as_type(KelvoranQt& win)
{
    const int index = _active_project_item_index(win);
    if (index < 0) {
        info(win, QStringLiteral("Templates"), QStringLiteral("Select a project item first."));
        return;
    }
    // The target is fixed before the flush, so the table's rows are written to the item that
    // construction_add_from_item_index then reads.
    win._construction->_construction_edit_mode = QStringLiteral("item");
    win._construction->_construction_active_item_index = index;
    _flush_active_sublayer_edits(win, true, true);
    construction_add_from_item_index(win, index);
}

void construction_save_selected_as_type(KelvoranQt& win)
{
    // Any mode other than "earthwork" saves the project item, whose own checks then apply.
    if (win._construction->_construction_edit_mode != QLatin1String("earthwork")) {
        construction_save_project_item_as_type(win);
        return;
    }
    const int index = _active_earthwork_index(win);
    if (index < 0) {
        info(win, QStringLiteral("Templates"), QStringLiteral("Select an earthwork first."));
        return;
    }
    // Flushed before the reference is taken, so the record is built from the earthwork with its
    // latest rows.
    _flush_active_sublayer_edits(win, true, true);
    const EarthworkMeasurement& earthwork = win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
    Json record = Json::object();
    record["name"] = to_json(earthwork.name.isEmpty() ? QStringLiteral("Earthwork") : earthwork.name);
    record["type"] = "Volume";
    record["unit"] = to_json(earthwork.unit.isEmpty() ? QStringLiteral("m3") : earthwork.unit);
    // Class and code stand in for each other. With a class but no code, all three keys get the
    // class; with both present, "evs_code" keeps the code and the other two keys get the class.
    const QString class_code = earthwork.evs_class.isEmpty() ? earthwork.evs_code : earthwork.evs_class;
    record["standard_code"] = to_json(class_code);
    record["evs_class"] = to_json(class_code);
    record["evs_code"] = to_json(earthwork.evs_code.isEmpty() ? earthwork.evs_class : earthwork.evs_code);
    record["subcomponents"] = json_array_of(earthwork.subcomponents);
    const QString code = record_code(record);
    // An empty code is not looked up. The blank meta then lets the three defaults below file the
    // template under "Earthworks", "Earthwork templates" and "Volume".
    const CodeMeta meta = code.isEmpty() ? CodeMeta{} : _code_meta_for_code(win, code);
    record["category"] = to_json(meta.category.isEmpty() ? QStringLiteral("Earthworks") : meta.category);
    record["group"] = to_json(meta.group.isEmpty() ? QStringLiteral("Earthwork templates") : meta.group);
    record["family"] = to_json(meta.family.isEmpty() ? QStringLiteral("Volume") : meta.family);
    record["standard"] = to_json(_current_standard(win));
    record["category_code"] = to_json(meta.category_code);
    record["group_code"] = to_json(meta.group_code);
    record["family_code"] = to_json(meta.family_code);
    const QString name = json_to_qstring(record["name"]);
    win.price_section().construction_types.push_back(record);
    win.price_section().construction_types =
        normalize_construction_types(win.price_section().construction_types);
    win._construction->book_sync.changed = true;
    win._construction->_construction_active_row =
        static_cast<int>(win.price_section().construction_types.size()) - 1;
    refresh_construction_tab(win);
    _persist(win);
    set_status(
        win,
        QStringLiteral("Saved %1 as template.").arg(name.isEmpty() ? QStringLiteral("earthwork") : name));
}

void _action_save_sublayer_template(KelvoranQt& win)
{
    // An active index that is unset or no longer in range falls back to the item selected for
    // measuring; if that fails too, the user is asked to select one.
    int index = win.active_item_index.value_or(-1);
    if (!valid_index(index, win.takeoff_section().items.size()))
        index = item_tree_controller::current_measurement_item_index(win);
    if (!valid_index(index, win.takeoff_section().items.size())) {
        info(win, QStringLiteral("Sublayers"), QStringLiteral("Select an item first."));
        return;
    }
    if (win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents.empty()) {
        info(win, QStringLiteral("Sublayers"), QStringLiteral("This item has no sublayers to save."));
        return;
    }
    // Copied before saving, because the save refreshes the tab and the name is still needed for
    // the status at the end.
    const QString name = win.takeoff_section().items[static_cast<std::size_t>(index)].name;
    try {
        construction_add_from_item_index(win, index);
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, QStringLiteral("Sublayers"),
                             QStringLiteral("Failed to save template:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    // The template is already saved at this point; these steps just bring the constructions tab
    // and its last page to the front and refresh it.
    guarded_step(win, nullptr, [&win] {
        if (win.tabs != nullptr && win.tab_constructions != nullptr)
            win.tabs->setCurrentWidget(win.tab_constructions);
        if (QTabWidget* tabs = win.construction_left_tabs)
            tabs->setCurrentIndex(tabs->count() - 1);
        refresh_construction_tab(win);
    });
    set_status(win, QStringLiteral("Saved Takeoff Type template: ") + name);
}

// ---- Applying a template --------------------------------------------------------------------------

void construction_apply_to_selected_item(KelvoranQt& win)
{
    const QString title = QStringLiteral("Templates");
    const int row = _selected_type_row(win);
    if (!valid_index(row, win.price_section().construction_types.size())) {
        info(win, title, QStringLiteral("Select a template first."));
        return;
    }
    ConstructionTabState& state = *win._construction;
    if (state._construction_edit_mode == QLatin1String("earthwork")) {
        const int index = _active_earthwork_index(win);
        if (index < 0) {
            info(win, title, QStringLiteral("Select an earthwork first."));
            return;
        }
        _sync_active_sublayers(win, true, false);
        const Json record = win.price_section().construction_types[static_cast<std::size_t>(row)];
        const std::vector<Json> rows = record_rows(record);
        // Tested before the undo step is pushed, so a template without rows leaves neither a
        // changed earthwork nor an empty step in the history.
        if (rows.empty()) {
            info(win, title, QStringLiteral("Selected template has no sublayers."));
            return;
        }
        state_controller::push_undo(win, QString::fromLatin1(kApplyTemplateUndoNote));
        EarthworkMeasurement& earthwork = win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
        const QString unit = record_text(record, "unit");
        // The template's unit wins, then the earthwork's own, then "m3". A template in "m2"
        // changes an earthwork in "m3", while one without a unit leaves it alone.
        earthwork.unit =
            !unit.isEmpty() ? unit : (!earthwork.unit.isEmpty() ? earthwork.unit : QStringLiteral("m3"));
        const QString code = record_code(record);
        if (!code.isEmpty()) {
            earthwork.evs_class = code;
            earthwork.evs_code = code;
        }
        // Runs after the template's code was written, so the earthwork's own class and then its
        // code matter just when the template has none.
        const QString default_code =
            !code.isEmpty() ? code
                            : (!earthwork.evs_class.isEmpty() ? earthwork.evs_class : earthwork.evs_code);
        const QString stored = _sublayer_storage_code(win, default_code);
        // There may be no main item to fit the rows to. If there is one, its code is put in the
        // stored form as well, so it compares like with like against the default code.
        std::optional<TargetMainItem> target = _target_main_item_meta(win, stored);
        if (target)
            target->code = _sublayer_storage_code(win, target->code);
        win.takeoff_section().earthworks[static_cast<std::size_t>(index)].subcomponents =
            _normalize_template_sublayers_for_target(rows, stored, target);
        {
            // Other views hear of the change under the flag that marks it as this tab's own; the
            // tab then refills its table, selection and sublayers itself, in that order.
            const QScopedValueRollback<bool> own(win._construction->announcing_own_change, true);
            announce(win, Change::EarthworksChanged);
        }
        _populate_earthwork_item_table(win);
        _select_earthwork_table_row(win, index);
        _populate_sublayers(win);
        guarded_step(win, nullptr, [&win] {
            win.refresh_summaries();
            win.autosave_project();
        });
        const QString name = record_text(record, "name");
        set_status(win, QStringLiteral("Applied %1 to selected earthwork.")
                            .arg(name.isEmpty() ? QStringLiteral("template") : name));
        return;
    }

    int index = win.active_item_index.value_or(-1);
    // The measuring selection is asked just when no item is active. An active index that is out of
    // range is refused below rather than replaced by another item.
    if (!win.active_item_index)
        index = item_tree_controller::current_measurement_item_index(win);
    if (!valid_index(index, win.takeoff_section().items.size())) {
        info(win, title, QStringLiteral("Select an item first."));
        return;
    }
    _sync_active_sublayers(win, true, false);
    const Json record = win.price_section().construction_types[static_cast<std::size_t>(row)];
    const std::vector<Json> template_rows = record_rows(record);
    if (template_rows.empty()) {
        info(win, title, QStringLiteral("Selected template has no sublayers."));
        return;
    }
    // The item and its measurements as they were, for a review the user cancels. Nothing before
    // the review touches another item, so the one item is kept, not the whole list.
    const Item item_before = win.takeoff_section().items[static_cast<std::size_t>(index)];
    // All measurements are copied, because the sync after a tool change can rewrite those of the
    // item and a cancel has to bring them back.
    const auto measurements_before = win.takeoff_section().measurements;
    const std::uint64_t uid = item_before.uid();
    const std::size_t undo_mark = win.history_section()._undo_stack.size();
    // The item shown in this tab can differ from the one the template goes to. Its uid is kept so
    // the tab can return to it; the 0 is a filler that has_shown keeps from being looked up.
    const int shown_index = _active_project_item_index(win);
    const bool has_shown = shown_index >= 0;
    const std::uint64_t shown_uid =
        has_shown ? win.takeoff_section().items[static_cast<std::size_t>(shown_index)].uid() : 0;
    state_controller::push_undo(win, QString::fromLatin1(kApplyTemplateUndoNote));
    // The size before and after the push shows later whether the step on top is the one pushed
    // here and whether the apply added more.
    const std::size_t undo_after_push = win.history_section()._undo_stack.size();
    const QString name = record_text(record, "name");
    bool stored = false;
    try {
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        const QString tool = record_text(record, "type");
        if (!tool.isEmpty()) {
            const QString typ = _measurement_tool_for_display(_tool_display_name(tool, record));
            // A tool name without a measurement tool gives an empty text, and the item then keeps
            // its type.
            if (!typ.isEmpty())
                item.typ = typ;
        }
        const QString unit = record_text(record, "unit");
        if (!unit.isEmpty())
            item.unit = unit;
        // Follows the type and unit changes, since the measurements are brought in line with the
        // item as it now is.
        _sync_project_item_measurements_after_tool_change(win, index);
        const QString code = record_code(record);
        if (!code.isEmpty())
            apply_code_chain(win, win.takeoff_section().items[static_cast<std::size_t>(index)], code);
        // Read again after the codes were applied, so the class used for the target is the new one
        // when the template brought a code.
        const Item& now = win.takeoff_section().items[static_cast<std::size_t>(index)];
        const QString default_code =
            !code.isEmpty() ? code : (!now.evs_class.isEmpty() ? now.evs_class : now.evs_code);
        const QString stored_code = _sublayer_storage_code(win, default_code);
        const TargetMainItem target{
            now.name.trimmed().isEmpty() ? QStringLiteral("Main item") : now.name.trimmed(),
            item_display_tool(now),
            now.unit.trimmed().isEmpty() ? tool_default_unit(win, item_display_tool(now))
                                         : now.unit.trimmed(),
            _sublayer_storage_code(win, now.evs_class.isEmpty() ? default_code : now.evs_class)};
        const std::vector<Json> rows =
            _normalize_template_sublayers_for_target(template_rows, stored_code, target);
        // The step pushed above already holds the item as it was before its type and codes changed;
        // a second one would split the apply in two once the history is full.
        if (const std::optional<bool> applied = sublayer_table_controller::apply_item_subcomponents(
                win, index, rows, QStringLiteral("template"), false)) {
            stored = *applied;
        } else {
            win.takeoff_section().items[static_cast<std::size_t>(index)].subcomponents = rows;
            item_tree_controller::rebuild_items_list_sorted(win);
            stored = true;
        }
    } catch (const std::exception& failure) {
        win.prompts.critical(
            &win, title, QStringLiteral("Failed to apply template:\n") + QString::fromUtf8(failure.what()));
        return;
    }
    if (!stored) {
        // A cancelled review leaves the item as it was: type, unit, codes and measurements too.
        if (const int at = item_index_by_uid(win, uid); at >= 0)
            win.takeoff_section().items[static_cast<std::size_t>(at)] = item_before;
        win.takeoff_section().measurements = measurements_before;
        // The step is removed just when the counts show that it is on top. With 4 steps before and
        // 5 after the push, a stack still at 5 drops back to 4; if the push did not lengthen the
        // stack, nothing is popped.
        if (win.history_section()._undo_stack.size() == undo_after_push && undo_after_push == undo_mark + 1)
            win.history_section()._undo_stack.pop_back();
        set_status(win, QStringLiteral("Subcomponents: user cancelled layer edit."));
        guarded_step(win, nullptr, [&win] { item_tree_controller::rebuild_items_list_sorted(win); });
    } else {
        // One step for the whole apply: a step the apply pushed of its own is folded into it.
        if (win.history_section()._undo_stack.size() > undo_after_push && undo_after_push > 0)
            win.history_section()._undo_stack.erase(win.history_section()._undo_stack.begin() +
                                                        static_cast<std::ptrdiff_t>(undo_after_push),
                                                    win.history_section()._undo_stack.end());
        set_status(win, QStringLiteral("Applied %1 to selected item.").arg(name));
        guarded_step(win, nullptr, [&win] {
            win.refresh_summaries();
            win.autosave_project();
        });
    }
    // The tab follows the items by identity; the rows it showed before are not written anywhere.
    forget_table_target(win);
    int target = has_shown ? item_index_by_uid(win, shown_uid) : -1;
    // If the shown item is gone, or none was shown, the tab turns to the item the template was
    // applied to.
    if (target < 0)
        target = item_index_by_uid(win, uid);
    // Outside item mode the lists and sublayers are refilled without changing the mode, so a user
    // who has a template open stays on it.
    if (state._construction_edit_mode == QLatin1String("item") && target >= 0) {
        show_item_as_target(win, target, false);
    } else {
        _refresh_project_item_combo(win);
        _populate_project_item_table(win);
        _populate_sublayers(win);
    }
}

} // namespace kelvoran::ui::construction_controller
