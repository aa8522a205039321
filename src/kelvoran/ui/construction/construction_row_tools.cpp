/*
 * Edits the sublayer rows of the construction tab, whose target is a project item, an earthwork or
 * a template depending on the edit mode. The commands share one path: check the target or the
 * selection, read the table into JSON payloads, compute new rows, write them back and store the
 * table into its object. The table widget is the working copy, so rows must be read before it is
 * cleared and stored after it is rewritten. Payloads sit at the same index as their table row,
 * which lets selections and prompts refer to rows by number.
 */
#include "kelvoran/ui/construction/construction_row_tools.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kelvoran::ui::construction_controller {

namespace {

// The sign is tested before the cast, so a -1 for "none" never turns into a huge unsigned number.
// With size 3, index 2 passes and 3 fails; an empty container accepts nothing.
bool valid_index(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Null gives an empty string, and trimming makes a value of only spaces count as empty too. The
// fallbacks built on this helper rely on that.
QString row_text(const Json& row, const char* key)
{
    const Json& value = member(row, key);
    return value.is_null() ? QString() : json_to_qstring(value).trimmed();
}

// The order of the keys is their priority. With {"type", "tool"}, a row whose type is blank and
// whose tool is "Wall" gives "Wall"; an empty result means no key had text.
QString first_text(const Json& row, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString text = row_text(row, key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace

// Two tools have a fixed unit whatever the unit system. The others are mapped to a measurement
// type, whose unit comes from the project's system, with a built-in unit as last resort.
QString tool_default_unit(const KelvoranQt& win, const QString& tool)
{
    if (tool == QLatin1String("Opening"))
        return QStringLiteral("pcs");
    if (tool == QLatin1String("Budget Quantity"))
        return QStringLiteral("tk");
    // Room is measured as an area, so it bypasses the general mapping. A tool without a
    // measurement type yields no unit at all rather than the square metre fallback at the end.
    const QString type =
        tool == QLatin1String("Room") ? QStringLiteral("Area") : _measurement_tool_for_display(tool);
    if (type.isEmpty())
        return {};
    const QString unit = default_unit_label_for_system(win.standard_section().unit_system, type);
    if (!unit.isEmpty())
        return unit;
    // Reached only when the unit system has no label for the type. Count then gives "tk", Linear
    // "m" and Volume "m3"; whatever is left is treated as an area.
    if (type == QLatin1String("Count"))
        return QStringLiteral("tk");
    if (type == QLatin1String("Linear"))
        return QStringLiteral("m");
    if (type == QLatin1String("Volume"))
        return QStringLiteral("m3");
    return QStringLiteral("m2");
}

namespace {

// Callers compare this with "item" and "earthwork"; any other value is handled as template
// editing. The result refers to the tab state itself, so it must not be kept beyond that state's
// life.
const QString& mode(const KelvoranQt& win)
{
    return win._construction->_construction_edit_mode;
}

// Stores the table into its object and persists it, as every row tool ends.
void store_table(KelvoranQt& win)
{
    // The sync has to come first, otherwise the persisted object would lack the rows just written
    // to the table.
    _sync_active_sublayers(win, true, true);
    _persist_target(win);
}

// Replaces the current selection in one step. Rows outside the table are skipped, and an empty
// list simply clears the selection.
void select_rows(KelvoranQt& win, const std::vector<int>& rows)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr || table->selectionModel() == nullptr)
        return;
    QItemSelection selection;
    for (int row : rows) {
        if (row < 0 || row >= table->rowCount())
            continue;
        // The range spans every column because selectedRows(), used to read the selection back,
        // reports only rows that are selected in full.
        selection.select(table->model()->index(row, 0), table->model()->index(row, table->columnCount() - 1));
    }
    table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current cell without disturbing the selection just made. Only the first
    // listed row is considered, so a list of {4, 5} puts the cursor on row 4.
    if (!rows.empty() && rows.front() >= 0 && rows.front() < table->rowCount())
        table->setCurrentCell(rows.front(), SUB_COL_LAYER, QItemSelectionModel::NoUpdate);
}

void info(KelvoranQt& win, const QString& title, const QString& text)
{
    win.prompts.information(&win, title, text);
}

} // namespace

// ---- Reading the table ---------------------------------------------------------------------------

std::vector<int> _selected_sublayer_rows(const KelvoranQt& win)
{
    const QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr || table->selectionModel() == nullptr)
        return {};
    std::vector<int> rows;
    // A row with just some of its cells selected is not reported here, so commands using this
    // method act on whole rows. Deleting gathers its rows differently.
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.push_back(index.row());
    return clean_row_selection(rows, table->rowCount());
}

// Element i is the payload of table row i, so row numbers can index the result directly. A missing
// table gives an empty vector, because the loop condition tests the pointer before using it.
std::vector<Json> table_payloads(KelvoranQt& win)
{
    std::vector<Json> rows;
    QTableWidget* table = win.construction_sublayer_table;
    for (int row = 0; table != nullptr && row < table->rowCount(); ++row)
        rows.push_back(_sublayer_payload_from_row(win, row));
    return rows;
}

// Finds the code of whatever is being edited, for use as the default of incoming rows. Empty means
// that there is no active target or that it carries no code.
QString edit_target_code(const KelvoranQt& win)
{
    if (mode(win) == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index < 0)
            return {};
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        // The class wins over the code: a class of " " counts as blank, so an item with that class
        // and code "21" gives "21".
        return !item.evs_class.trimmed().isEmpty() ? item.evs_class.trimmed() : item.evs_code.trimmed();
    }
    if (mode(win) == QLatin1String("earthwork")) {
        const int index = _active_earthwork_index(win);
        if (index < 0)
            return {};
        const EarthworkMeasurement& earthwork =
            win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
        return !earthwork.evs_class.trimmed().isEmpty() ? earthwork.evs_class.trimmed()
                                                        : earthwork.evs_code.trimmed();
    }
    const int row = win._construction->_construction_active_row;
    if (!valid_index(row, win.price_section().construction_types.size()))
        return {};
    // Template records may hold the code under different keys; the standard code is preferred,
    // then the class, then the plain code.
    return first_text(win.price_section().construction_types[static_cast<std::size_t>(row)],
                      {"standard_code", "evs_class", "evs_code"});
}

// ---- Shared steps -----------------------------------------------------------------------------------

bool _ensure_sublayer_target(KelvoranQt& win, const QString& title)
{
    // Gate for the commands that add rows. It checks the target that belongs to the current mode
    // and, if there is none, tells the user under the caller's title; on false the caller must
    // stop without touching the table.
    if (mode(win) == QLatin1String("item")) {
        if (_active_project_item_index(win) >= 0)
            return true;
        info(win, title, QStringLiteral("Select a project item first."));
        return false;
    }
    if (mode(win) == QLatin1String("earthwork")) {
        if (_active_earthwork_index(win) >= 0)
            return true;
        info(win, title, QStringLiteral("Select an earthwork first."));
        return false;
    }
    // Callers that later index construction_types with the selected type row depend on this range
    // check.
    if (valid_index(_selected_type_row(win), win.price_section().construction_types.size()))
        return true;
    info(win, title, QStringLiteral("Select a template first."));
    return false;
}

// Adds one row at the end and returns its index, or -1 without a table. With edit_name the name
// cell is opened for typing; without sync the new row exists only in the widget until someone
// stores it.
int _append_sublayer_payload(KelvoranQt& win, const Json& payload, bool edit_name, bool sync)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr)
        return -1;
    // The count before insertion is the index of the new row: with 3 rows present, the new one is
    // row 3.
    const int row = table->rowCount();
    {
        // Keeps the table's change signals quiet while the row is half filled. The scope ends
        // before the selection is set, so listeners still hear about that.
        const QSignalBlocker blocker(table);
        table->insertRow(row);
        _write_sublayer_payload(win, row, payload);
    }
    select_rows(win, {row});
    if (edit_name) {
        // The cell may have no item, in which case there is nothing to open and the row stays as
        // written.
        if (QTableWidgetItem* cell = table->item(row, SUB_COL_LAYER))
            table->editItem(cell);
    }
    if (sync)
        store_table(win);
    return row;
}

// Rebuilds the whole widget from the payloads and then selects the given rows. Nothing is stored
// here, so commands follow it with store_table. The payloads must already be a copy, since the old
// cells are destroyed first.
void _replace_sublayer_table_payloads(KelvoranQt& win, const std::vector<Json>& payloads,
                                      const std::vector<int>& selected_rows)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr)
        return;
    {
        const QSignalBlocker blocker(table);
        table->setUpdatesEnabled(false);
        table->clearSelection();
        // Going through zero rows discards all old items; resizing directly would keep the cells
        // of rows that exist both before and after.
        table->setRowCount(0);
        table->setRowCount(static_cast<int>(payloads.size()));
        for (int row = 0; row < static_cast<int>(payloads.size()); ++row)
            _write_sublayer_payload(win, row, payloads[static_cast<std::size_t>(row)]);
        table->setUpdatesEnabled(true);
    }
    // Runs after the blocker is gone, so the table announces the new selection once, against
    // complete rows.
    select_rows(win, selected_rows);
}

// Normalizes over the full set of rows rather than one by one, then writes each back to its own
// position. The selection is left alone and saving is up to the caller.
void _normalize_visible_sublayer_bundles(KelvoranQt& win)
{
    std::vector<Json> rows = table_payloads(win);
    normalize_sublayer_bundles(rows);
    for (int row = 0; row < static_cast<int>(rows.size()); ++row)
        _write_sublayer_payload(win, row, rows[static_cast<std::size_t>(row)]);
}

// Describes the edited item or earthwork as a main row. Template mode, or a mode without an active
// object, gives nullopt, and callers must handle that. Blank names and units are replaced by
// defaults, so both fields need no further check for an unnamed object.
std::optional<TargetMainItem> _target_main_item_meta(const KelvoranQt& win, const QString& default_code)
{
    TargetMainItem meta;
    if (mode(win) == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index < 0)
            return std::nullopt;
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        meta.name = item.name.trimmed().isEmpty() ? QStringLiteral("Main item") : item.name.trimmed();
        meta.tool = item_display_tool(item);
        meta.unit = item.unit.trimmed().isEmpty() ? tool_default_unit(win, meta.tool) : item.unit.trimmed();
        // A code passed by the caller beats the item's own. With no default, class "31" and code
        // "310" the result is "31"; with a blank class it is "310".
        meta.code = !default_code.isEmpty()               ? default_code
                    : !item.evs_class.trimmed().isEmpty() ? item.evs_class.trimmed()
                                                          : item.evs_code.trimmed();
        return meta;
    }
    if (mode(win) == QLatin1String("earthwork")) {
        const int index = _active_earthwork_index(win);
        if (index < 0)
            return std::nullopt;
        const EarthworkMeasurement& earthwork =
            win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
        meta.name =
            earthwork.name.trimmed().isEmpty() ? QStringLiteral("Main item") : earthwork.name.trimmed();
        // An earthwork stores a kind instead of a tool, so the tool is derived first; the default
        // unit below depends on it.
        meta.tool = _earthwork_tool_for_kind(earthwork.kind);
        meta.unit =
            earthwork.unit.trimmed().isEmpty() ? tool_default_unit(win, meta.tool) : earthwork.unit.trimmed();
        meta.code = !default_code.isEmpty()                    ? default_code
                    : !earthwork.evs_class.trimmed().isEmpty() ? earthwork.evs_class.trimmed()
                                                               : earthwork.evs_code.trimmed();
        return meta;
    }
    return std::nullopt;
}

// Fits incoming rows to the edited object. The default code is put into storage form first, then
// used both on its own and as the preferred code of the target description.
std::vector<Json> normalize_rows_for_edit_target(KelvoranQt& win, const std::vector<Json>& rows,
                                                 const QString& default_code)
{
    const QString stored = _sublayer_storage_code(win, default_code.trimmed());
    std::optional<TargetMainItem> target = _target_main_item_meta(win, stored);
    // Converted again because the description may have fallen back to the object's own code, which
    // has not been through the storage conversion yet.
    if (target)
        target->code = _sublayer_storage_code(win, target->code);
    return _normalize_template_sublayers_for_target(rows, stored, target);
}

// Common end of copying from an item and from a template. Only the incoming rows are normalized;
// rows already in the table are kept as read.
void _apply_sublayer_payloads_to_table(KelvoranQt& win, const std::vector<Json>& payloads, bool replace)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr)
        return;
    const std::vector<Json> rows = normalize_rows_for_edit_target(win, payloads, edit_target_code(win));
    // The existing rows are read here, before the table is cleared further down. Replacing starts
    // from an empty list instead.
    std::vector<Json> all = replace ? std::vector<Json>{} : table_payloads(win);
    // Marks where the new rows begin, so that only they end up selected. Appending 2 rows to 3
    // gives first_new 3 and selection {3, 4}; replacing gives 0 and {0, 1}.
    const int first_new = static_cast<int>(all.size());
    all.insert(all.end(), rows.begin(), rows.end());
    std::vector<int> added;
    for (int row = first_new; row < static_cast<int>(all.size()); ++row)
        added.push_back(row);
    _replace_sublayer_table_payloads(win, all, added);
    store_table(win);
}

// True means replace, false append, and nullopt that the user backed out. An optional holding
// false is still truthy as an optional, so callers must test for a value first and then
// dereference it.
std::optional<bool> _ask_append_or_replace(KelvoranQt& win, const QString& title, const QString& target_name)
{
    // With no rows there is nothing to lose, so the question is skipped and the answer is replace.
    if (win.construction_sublayer_table == nullptr || win.construction_sublayer_table->rowCount() == 0)
        return true;
    ChoiceBox box;
    box.icon = QMessageBox::Question;
    box.title = title;
    box.text =
        target_name + QStringLiteral(" already has sublayers. How should the new sublayers be applied?");
    // The position in this list is the answer: 0 replaces, 1 appends, and 2 is both the cancel
    // button and the escape button. Changing the order means changing the checks below as well.
    box.buttons = {{QStringLiteral("Replace"), QMessageBox::AcceptRole},
                   {QStringLiteral("Append"), QMessageBox::AcceptRole},
                   {QString(), QMessageBox::RejectRole, QMessageBox::Cancel}};
    box.escape_button = 2;
    const int chosen = win.prompts.choose(&win, box);
    if (chosen == 0)
        return true;
    if (chosen == 1)
        return false;
    return std::nullopt;
}

// Picks the group of layer presets that suits the edited object. Earthworks have their own key;
// otherwise the display name of the tool decides.
QString _active_sublayer_tool_key(const KelvoranQt& win)
{
    if (mode(win) == QLatin1String("earthwork"))
        return QStringLiteral("earthwork");
    QString tool;
    if (mode(win) == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index >= 0)
            tool = item_display_tool(win.takeoff_section().items[static_cast<std::size_t>(index)]);
    } else {
        const int row = _selected_type_row(win);
        if (valid_index(row, win.price_section().construction_types.size())) {
            const Json& record = win.price_section().construction_types[static_cast<std::size_t>(row)];
            // Template records are translated to the display name first, because the comparisons
            // below use display names.
            tool = _tool_display_name(first_text(record, {"type", "tool"}), record);
        }
    }
    if (tool == QLatin1String("Wall"))
        return QStringLiteral("wall");
    if (tool == QLatin1String("Budget Quantity"))
        return QStringLiteral("budget_quantity");
    if (tool == QLatin1String("Count") || tool == QLatin1String("Opening"))
        return QStringLiteral("opening");
    // Also the result when no item or template is active, since the tool is then empty and matches
    // none of the names above.
    return QStringLiteral("area");
}

// ---- The "Add" menu -------------------------------------------------------------------------------

void construction_add_sublayer(KelvoranQt& win)
{
    if (!_ensure_sublayer_target(win, QStringLiteral("Add sublayer")))
        return;
    // A blank starting row measured as an area. The name is left empty on purpose, because the
    // append below opens that cell for typing.
    Json row = Json::object();
    row["name"] = "";
    row["unit"] = "m2";
    row["calculation_method"] = "area";
    row["parameters"] = Json::object();
    row["footprint_mode"] = "all";
    _append_sublayer_payload(win, row, true, true);
}

// Adds a row that stands for the edited object itself. Items and earthworks are described by the
// shared helper; a template is read here from its own record.
void construction_add_main_item_sublayer(KelvoranQt& win)
{
    if (!_ensure_sublayer_target(win, QStringLiteral("Add main item row")))
        return;
    TargetMainItem target;
    if (const std::optional<TargetMainItem> meta = _target_main_item_meta(win)) {
        target = *meta;
    } else {
        // The index needs no check here. No description means template mode, and for that mode the
        // target check above has already confirmed that the selected type row is in range.
        const Json& record =
            win.price_section().construction_types[static_cast<std::size_t>(_selected_type_row(win))];
        target.name = row_text(record, "name");
        target.tool = first_text(record, {"type", "tool", "typ"});
        target.unit = row_text(record, "unit");
        if (target.unit.isEmpty())
            target.unit = tool_default_unit(win, _tool_display_name(target.tool, record));
        target.code = first_text(record, {"standard_code", "evs_code", "evs_class"});
    }
    // Matters for templates only, as the helper has already filled in a name for items and
    // earthworks.
    if (target.name.isEmpty())
        target.name = QStringLiteral("Main item");
    target.code = _sublayer_storage_code(win, target.code);
    const Json row = main_item_sublayer_payload(target);
    _append_sublayer_payload(win, row, false, true);
    set_status(win, QStringLiteral("Added main item row: ") + json_to_qstring(row["name"]));
}

// Adds a row that is a percentage of an existing one. Cancelling either prompt leaves the table as
// it was.
void construction_add_sublayer_percent(KelvoranQt& win)
{
    const QString title = QStringLiteral("Add percent of sublayer");
    if (!_ensure_sublayer_target(win, title))
        return;
    const std::vector<Json> rows = table_payloads(win);
    if (rows.empty()) {
        info(win, title, QStringLiteral("Add at least one source sublayer first."));
        return;
    }
    QStringList entries;
    // One entry per row in table order, so the position chosen in the prompt is also the index
    // into rows.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        entries << percent_source_entry(rows[static_cast<std::size_t>(i)], i);
    // The selected row is offered as the source; with no selection, the first row is.
    const int selected = _selected_sublayer_row(win);
    const std::optional<int> chosen = win.prompts.list_entry(&win, title, QStringLiteral("Source sublayer:"),
                                                             entries, selected >= 0 ? selected : 0);
    if (!chosen || !valid_index(*chosen, rows.size()))
        return;
    const std::optional<double> percent = win.prompts.number(
        &win, title, QStringLiteral("Percent of selected sublayer:"), 100.0, -1000000.0, 1000000.0, 4);
    if (!percent)
        return;
    const Json& source = rows[static_cast<std::size_t>(*chosen)];
    // The new row records its source by row index. It is added at the end, so the source keeps
    // that index.
    _append_sublayer_payload(win, percent_sublayer_payload(source, *chosen, *percent), false, true);
    set_status(win, percent_added_status(source, *percent));
}

// Offers the presets for the edited object's tool and adds the chosen one as a new row.
void construction_add_common_layer(KelvoranQt& win)
{
    const QString title = QStringLiteral("Add common layer");
    if (!_ensure_sublayer_target(win, title))
        return;
    const QString key = _active_sublayer_tool_key(win);
    // A pointer is used so that the choice can be switched to the area presets when the tool has
    // none of its own. Labels and the final lookup then read from the same list.
    const std::vector<LayerPreset>* presets = &COMMON_LAYER_PRESETS(key);
    if (presets->empty())
        presets = &COMMON_LAYER_PRESETS(QStringLiteral("area"));
    QStringList labels;
    for (const LayerPreset& preset : *presets)
        labels << preset.label;
    const std::optional<int> chosen =
        win.prompts.list_entry(&win, title, QStringLiteral("Common layer:"), labels, 0);
    if (!chosen || !valid_index(*chosen, presets->size()))
        return;
    _append_sublayer_payload(win, (*presets)[static_cast<std::size_t>(*chosen)].payload, false, true);
}

void construction_copy_sublayers_from_selected_item(KelvoranQt& win)
{
    const QString title = QStringLiteral("Copy from selected item");
    if (!_ensure_sublayer_target(win, title))
        return;
    // Items without sublayers are left out, so list positions and item indexes differ. If only
    // items 0 and 2 have sublayers, donors is {0, 2} and choosing entry 1 means item 2.
    std::vector<int> donors;
    QStringList entries;
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        const Item& item = win.takeoff_section().items[i];
        if (item.subcomponents.empty())
            continue;
        donors.push_back(static_cast<int>(i));
        entries << QStringLiteral("%1 [%2] (%3 sub)")
                       .arg(item.name, item_display_tool(item))
                       .arg(item.subcomponents.size());
    }
    if (donors.empty()) {
        info(win, title, QStringLiteral("No used item contains sublayers."));
        return;
    }
    const std::optional<int> chosen =
        win.prompts.list_entry(&win, title, QStringLiteral("Source item:"), entries, 0);
    if (!chosen || !valid_index(*chosen, donors.size()))
        return;
    const std::optional<bool> replace = _ask_append_or_replace(win, title, QStringLiteral("Target"));
    if (!replace)
        return;
    // Taken as a copy, since the list does not exclude the item being edited and storing the table
    // may rewrite that item's sublayers.
    const std::vector<Json> rows =
        win.takeoff_section()
            .items[static_cast<std::size_t>(donors[static_cast<std::size_t>(*chosen)])]
            .subcomponents;
    _apply_sublayer_payloads_to_table(win, rows, *replace);
}

// ---- The template dialog --------------------------------------------------------------------------

namespace {

// Lets the user filter the templates, preview one and pick how to apply it. The dialog changes
// nothing itself: the result code says replace or append, and chosen() gives the template as an
// index into the library.
class TemplateSublayerDialog : public QDialog
{
public:
    TemplateSublayerDialog(QWidget* parent, const std::vector<Json>& library)
        : QDialog(parent)
        , library_(library)
    {
        setWindowTitle(QStringLiteral("Add sublayers from template"));
        resize(760, 500);
        auto* layout = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        search_ = new QLineEdit;
        search_->setObjectName(QStringLiteral("template_search"));
        search_->setPlaceholderText(QStringLiteral("Search templates..."));
        tool_ = new QComboBox;
        tool_->setObjectName(QStringLiteral("template_tool_filter"));
        // Carries an empty string as data, which rebuild() takes as no filter.
        tool_->addItem(QStringLiteral("All tools"), QString());
        // The set drops repeats and sorts, so three "Wall" templates give a single filter entry.
        std::set<QString> tools;
        for (const Json& row : library_) {
            const QString tool = first_text(row, {"type", "tool"});
            if (!tool.isEmpty())
                tools.insert(tool);
        }
        for (const QString& tool : tools)
            tool_->addItem(tool, tool);
        top->addWidget(search_, 1);
        top->addWidget(tool_);
        layout->addLayout(top);

        auto* splitter = new QSplitter(Qt::Horizontal);
        list_ = new QTableWidget(0, 4);
        list_->setObjectName(QStringLiteral("template_list"));
        list_->setHorizontalHeaderLabels(
            {QStringLiteral("Name"), QStringLiteral("Tool"), QStringLiteral("Code"), QStringLiteral("Sub")});
        list_->setSelectionBehavior(QAbstractItemView::SelectRows);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list_->horizontalHeader()->setStretchLastSection(true);
        preview_ = new QPlainTextEdit;
        preview_->setObjectName(QStringLiteral("template_preview"));
        preview_->setReadOnly(true);
        splitter->addWidget(list_);
        splitter->addWidget(preview_);
        splitter->setSizes({420, 320});
        layout->addWidget(splitter, 1);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* replace = new QPushButton(QStringLiteral("Replace"));
        auto* append = new QPushButton(QStringLiteral("Append"));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        buttons->addWidget(replace);
        buttons->addWidget(append);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);

        // Connected only after the filter has been filled and the list and preview exist. Adding
        // the first entry to the combo box changes its index, and an earlier connection would run
        // rebuild() while list_ is still null.
        connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
        connect(tool_, &QComboBox::currentIndexChanged, this, [this] { rebuild(); });
        connect(list_, &QTableWidget::itemSelectionChanged, this, [this] { show_preview(); });
        // Ends the dialog with its own result code instead of Accepted, which is how the caller
        // tells the two buttons apart.
        connect(replace, &QPushButton::clicked, this, [this] { done(TEMPLATE_DIALOG_REPLACE); });
        connect(append, &QPushButton::clicked, this, [this] { done(TEMPLATE_DIALOG_APPEND); });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        rebuild();
    }

    // The library index of the chosen template, -1 for none.
    int chosen() const
    {
        const int row = list_->currentRow();
        if (row < 0 || list_->item(row, 0) == nullptr)
            return -1;
        // The first cell holds the library index, because a filter shifts the visible rows away
        // from it.
        return list_->item(row, 0)->data(Qt::UserRole).toInt();
    }

private:
    // Refills the list from both filters and tries to keep the chosen template. It runs on each
    // keystroke in the search field.
    void rebuild()
    {
        // Read before the list is emptied, and kept as a library index, since the visible row
        // number may change with the filter.
        const int keep = chosen();
        const QString needle = search_->text().trimmed().toLower();
        const QString tool = tool_->currentData().toString();
        // Lives until the method returns, so selecting a row below does not trigger the preview
        // either; that is why show_preview() is called directly at the end.
        const QSignalBlocker blocker(list_);
        list_->setUpdatesEnabled(false);
        list_->setRowCount(0);
        int select = -1;
        int shown = 0;
        // Matches are collected first so the table can be sized once before its cells are filled.
        std::vector<int> listed;
        for (std::size_t i = 0; i < library_.size(); ++i) {
            const Json& row = library_[i];
            const QString row_tool = first_text(row, {"type", "tool"});
            if (!tool.isEmpty() && row_tool != tool)
                continue;
            const QString name = row_text(row, "name");
            const QString code = first_text(row, {"standard_code", "evs_class", "evs_code"});
            // Name, tool and code are searched as one lower-case text, so a needle can span them:
            // "wall f" finds a template "Outer" with tool "Wall" and code "F20".
            if (!needle.isEmpty() &&
                !(name + QLatin1Char(' ') + row_tool + QLatin1Char(' ') + code).toLower().contains(needle))
                continue;
            listed.push_back(static_cast<int>(i));
        }
        list_->setRowCount(static_cast<int>(listed.size()));
        for (int library_row : listed) {
            const Json& row = library_[static_cast<std::size_t>(library_row)];
            const QString name = row_text(row, "name");
            const Json& subs = member(row, "subcomponents");
            auto* first = new QTableWidgetItem(name.isEmpty() ? QStringLiteral("Template") : name);
            first->setData(Qt::UserRole, library_row);
            list_->setItem(shown, 0, first);
            list_->setItem(shown, 1, new QTableWidgetItem(first_text(row, {"type", "tool"})));
            list_->setItem(shown, 2,
                           new QTableWidgetItem(first_text(row, {"standard_code", "evs_class", "evs_code"})));
            list_->setItem(shown, 3,
                           new QTableWidgetItem(QString::number(subs.is_array() ? subs.size() : 0)));
            // If template 5 was chosen and the list now shows 2, 5 and 9, row 1 is selected. When
            // it has been filtered out, the first row takes over.
            if (library_row == keep)
                select = shown;
            ++shown;
        }
        list_->setUpdatesEnabled(true);
        // With no match nothing is selected, chosen() gives -1 and the preview is cleared.
        if (shown > 0)
            list_->selectRow(select >= 0 ? select : 0);
        show_preview();
    }

    void show_preview()
    {
        const int index = chosen();
        if (!valid_index(index, library_.size())) {
            preview_->clear();
            return;
        }
        const Json& row = library_[static_cast<std::size_t>(index)];
        QStringList lines;
        lines << QStringLiteral("%1 [%2]").arg(row_text(row, "name"), first_text(row, {"type", "tool"}))
              << QString();
        const Json& subs = member(row, "subcomponents");
        // Anything that is not an array is treated as empty, leaving only the heading line in the
        // preview.
        for (const Json& sub : subs.is_array() ? subs : Json::array()) {
            QString line = QStringLiteral("- ");
            const QString code = first_text(sub, {"evs_class", "evs_code"});
            if (!code.isEmpty())
                line += code + QLatin1Char(' ');
            const QString name = row_text(sub, "name");
            // A sublayer with code "F10", no name and unit "m2" reads "- F10 Sublayer: ", then the
            // label of its calculation method and ", m2".
            line += (name.isEmpty() ? QStringLiteral("Sublayer") : name) + QStringLiteral(": ") +
                    _calc_option_label(SublayerPayload(sub).calculation_method()) + QStringLiteral(", ") +
                    row_text(sub, "unit");
            lines << line;
        }
        preview_->setPlainText(lines.join(QLatin1Char('\n')));
    }

    // Held by reference, not copied: the caller's vector must outlive the dialog and keep its
    // order while it is open, as the stored indexes point into it.
    const std::vector<Json>& library_;
    QLineEdit* search_ = nullptr;
    QComboBox* tool_ = nullptr;
    QTableWidget* list_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
};

} // namespace

QDialog* make_template_sublayer_dialog(KelvoranQt& win)
{
    // The main window is the Qt parent and deletes the dialog with itself unless the caller
    // deletes it earlier.
    return new TemplateSublayerDialog(&win, win.price_section().construction_types);
}

void construction_add_sublayers_from_template(KelvoranQt& win)
{
    const QString title = QStringLiteral("Add from template");
    if (!_ensure_sublayer_target(win, title))
        return;
    if (win.price_section().construction_types.empty()) {
        info(win, title, QStringLiteral("No saved templates found in Takeoff Types."));
        return;
    }
    // The table's edits reach their object before the library is read.
    _flush_active_sublayer_edits(win, false, true);
    TemplateSublayerDialog dialog(&win, win.price_section().construction_types);
    const int result = win.prompts.run_dialog(dialog);
    // Any other result, including Cancel or closing the window, ends here before a template is
    // looked up.
    if (result != TEMPLATE_DIALOG_REPLACE && result != TEMPLATE_DIALOG_APPEND)
        return;
    const int index = dialog.chosen();
    // Both buttons work even when the filter shows no template, so chosen() can be -1 here.
    if (!valid_index(index, win.price_section().construction_types.size()))
        return;
    const Json& subs =
        member(win.price_section().construction_types[static_cast<std::size_t>(index)], "subcomponents");
    if (!subs.is_array() || subs.empty()) {
        info(win, title, QStringLiteral("Selected template has no sublayers."));
        return;
    }
    // Copied out of the library before applying, because in template mode storing the table writes
    // to a record of that same library.
    const std::vector<Json> rows(subs.begin(), subs.end());
    _apply_sublayer_payloads_to_table(win, rows, result == TEMPLATE_DIALOG_REPLACE);
}

// ---- Restructuring --------------------------------------------------------------------------------

void construction_duplicate_sublayers(KelvoranQt& win)
{
    if (win.construction_sublayer_table == nullptr)
        return;
    const std::vector<int> selected = _selected_sublayer_rows(win);
    if (selected.empty()) {
        info(win, QStringLiteral("Duplicate sublayers"),
             QStringLiteral("Select at least one sublayer to duplicate."));
        return;
    }
    // The edit carries the new rows together with the row numbers to select afterwards, so both
    // must come from the same call.
    const RowEdit edit = duplicate_sublayer_rows(table_payloads(win), selected);
    _replace_sublayer_table_payloads(win, edit.rows, edit.selected);
    store_table(win);
}

// Collects rows from single cells too, so one selected cell is enough to delete its row, unlike
// the commands that need whole rows.
void construction_delete_sublayers(KelvoranQt& win)
{
    QTableWidget* table = win.construction_sublayer_table;
    if (table == nullptr)
        return;
    std::vector<int> rows;
    for (const QTableWidgetItem* cell : table->selectedItems())
        rows.push_back(cell->row());
    if (table->selectionModel() != nullptr) {
        // Adds cells that hold no item, which selectedItems() leaves out. A row turns up once for
        // each of its selected cells, so the list passed on contains repeats.
        for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
            rows.push_back(index.row());
    }
    const RowEdit edit = delete_sublayer_rows(table_payloads(win), rows);
    // The empty list leaves nothing selected, so a repeated delete does not take the next row by
    // accident.
    _replace_sublayer_table_payloads(win, edit.rows, {});
    store_table(win);
}

void construction_move_sublayers(KelvoranQt& win, int direction)
{
    if (win.construction_sublayer_table == nullptr)
        return;
    const std::vector<int> selected = _selected_sublayer_rows(win);
    if (selected.empty()) {
        info(win, QStringLiteral("Move sublayers"), QStringLiteral("Select at least one sublayer to move."));
        return;
    }
    const std::optional<RowEdit> edit = move_sublayer_rows(table_payloads(win), selected, direction);
    // No edit means nothing to move, and returning here avoids rewriting and storing an unchanged
    // table.
    if (!edit)
        return;
    _replace_sublayer_table_payloads(win, edit->rows, edit->selected);
    store_table(win);
}

void construction_move_sublayers_to_edge(KelvoranQt& win, const QString& edge)
{
    if (win.construction_sublayer_table == nullptr)
        return;
    const std::vector<int> selected = _selected_sublayer_rows(win);
    if (selected.empty()) {
        info(win, QStringLiteral("Move sublayers"), QStringLiteral("Select at least one sublayer to move."));
        return;
    }
    // Only the exact text "top" moves the rows up to the start; any other value is passed on as
    // the opposite edge.
    const std::optional<RowEdit> edit =
        move_sublayer_rows_to_edge(table_payloads(win), selected, edge == QLatin1String("top"));
    if (!edit)
        return;
    _replace_sublayer_table_payloads(win, edit->rows, edit->selected);
    store_table(win);
}

void construction_join_sublayers(KelvoranQt& win)
{
    if (win.construction_sublayer_table == nullptr)
        return;
    const QString title = QStringLiteral("Join sublayers");
    const std::vector<int> selected = _selected_sublayer_rows(win);
    // Counts whole selected rows, so two cells in different rows are not enough.
    if (selected.size() < 2) {
        info(win, title, QStringLiteral("Select at least two sublayers to join."));
        return;
    }
    const std::vector<Json> rows = table_payloads(win);
    const QString preset = default_join_name(rows, selected);
    const std::optional<QString> answer =
        win.prompts.text(&win, title, QStringLiteral("Budget name for joined layer:"), preset);
    // Only cancelling stops here. An answer left empty still goes on to the join, with the empty
    // name.
    if (!answer)
        return;
    const std::vector<Json> joined = join_sublayer_rows(rows, selected, *answer);
    _replace_sublayer_table_payloads(win, joined, selected);
    store_table(win);
    // Comes after storing, so the table is refilled once the object already holds the joined rows.
    // The selection is then set again, because refilling may have dropped it.
    _populate_sublayers(win);
    select_rows(win, selected);
}

void construction_explode_sublayers(KelvoranQt& win)
{
    if (win.construction_sublayer_table == nullptr)
        return;
    const QString title = QStringLiteral("Explode sublayers");
    const std::vector<int> selected = _selected_sublayer_rows(win);
    if (selected.empty()) {
        info(win, title, QStringLiteral("Select a joined sublayer first."));
        return;
    }
    // No value means that none of the selected rows belongs to a joined layer; the user is told
    // and the table is neither rewritten nor stored.
    const std::optional<std::vector<Json>> exploded = explode_sublayer_rows(table_payloads(win), selected);
    if (!exploded) {
        info(win, title, QStringLiteral("No joined sublayers found."));
        return;
    }
    _replace_sublayer_table_payloads(win, *exploded, selected);
    store_table(win);
    _populate_sublayers(win);
}

} // namespace kelvoran::ui::construction_controller
