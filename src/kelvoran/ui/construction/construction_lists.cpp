// The construction tab's refresh, its four lists and filters, the edit target switches, and the
// template library file of the window.

#include "kelvoran/ui/construction/construction_controller.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_layout_file.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/sublayer_payload.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <functional>

namespace kelvoran::ui::construction_controller {

namespace {

bool valid_index(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

QString current_page_title(const KelvoranQt& win)
{
    if (win.construction_left_tabs == nullptr)
        return {};
    return win.construction_left_tabs->tabText(win.construction_left_tabs->currentIndex()).toLower();
}

bool is_level_mark(const EarthworkMeasurement& earthwork)
{
    return earthwork.kind == QLatin1String("planned_level") ||
           earthwork.kind == QLatin1String("existing_level");
}

// Items in display order with their display tools.
std::vector<int> item_display_order(const KelvoranQt& win, std::vector<QString>& tools)
{
    std::vector<int> indices;
    std::vector<QString> names;
    tools.clear();
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        indices.push_back(static_cast<int>(i));
        tools.push_back(item_display_tool(win.takeoff_section().items[i]));
        names.push_back(win.takeoff_section().items[i].name);
    }
    const std::vector<int> order = _sort_indices_by_tool_then_name(indices, tools, names);
    return order;
}

QTableWidgetItem* data_cell(const QString& text, int source)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setData(TAKEOFF_ROW_KIND_ROLE, QStringLiteral("item"));
    cell->setData(TAKEOFF_ROW_SOURCE_ROLE, source);
    return cell;
}

void append_data_row(QTableWidget* table, const QStringList& values, int source, bool editable)
{
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < values.size() && column < table->columnCount(); ++column) {
        QTableWidgetItem* cell = data_cell(values[column], source);
        if (!editable)
            cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, column, cell);
    }
}

// Whether the table shows these rows in their places (the same entries and headings, not edited
// since), so that only the texts of changed entries need writing.
bool same_row_layout(const std::vector<ListedRow>& shown, const std::vector<ListedRow>& rows,
                     const QTableWidget* table)
{
    if (shown.size() != rows.size() || static_cast<std::size_t>(table->rowCount()) != rows.size())
        return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (shown[i].source != rows[i].source || shown[i].values.size() != rows[i].values.size())
            return false;
        if (rows[i].source < 0 && shown[i].values != rows[i].values)
            return false;
    }
    return true;
}

// Fills a list table with its rows, unless it shows them already: filled with the same rows and
// not edited since. When only some entries' texts changed (a sub-component count after an apply),
// those cells are written in place. decorate completes an entry's row in the table.
void fill_list_table(KelvoranQt& win, QTableWidget* table, std::vector<ListedRow> rows, bool editable,
                     const std::function<void(int, const ListedRow&)>& decorate = {})
{
    std::map<const QTableWidget*, std::vector<ListedRow>>& listed = win._construction->listed_rows;
    const auto shown = listed.find(table);
    if (shown != listed.end() && same_row_layout(shown->second, rows, table)) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (shown->second[i] == rows[i])
                continue;
            const int at = static_cast<int>(i);
            for (int column = 0; column < rows[i].values.size() && column < table->columnCount(); ++column) {
                QTableWidgetItem* cell = table->item(at, column);
                if (cell == nullptr) {
                    cell = data_cell(rows[i].values[column], rows[i].source);
                    if (!editable)
                        cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
                    table->setItem(at, column, cell);
                } else if (cell->text() != rows[i].values[column]) {
                    cell->setText(rows[i].values[column]);
                }
            }
            if (decorate)
                decorate(at, rows[i]);
        }
        shown->second = std::move(rows);
        return;
    }
    table->clearSpans();
    table->setRowCount(0);
    for (const ListedRow& row : rows) {
        if (row.source < 0) {
            _insert_takeoff_group_row(table, row.values.value(0));
            continue;
        }
        append_data_row(table, row.values, row.source, editable);
        if (decorate)
            decorate(table->rowCount() - 1, row);
    }
    listed[table] = std::move(rows);
}

// Adds an entry under a heading of its tool, the heading whenever the tool changes.
void add_listed_row(std::vector<ListedRow>& rows, QString& previous_tool, const QString& tool,
                    QStringList values, int source)
{
    if (rows.empty() || tool != previous_tool)
        rows.push_back({-1, {tool}});
    previous_tool = tool;
    rows.push_back({source, std::move(values)});
}

void select_first_data_row(QTableWidget* table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!_is_takeoff_group_row(table, row)) {
            table->selectRow(row);
            return;
        }
    }
}

int first_selected_row(const QTableWidget* table)
{
    if (table == nullptr)
        return -1;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    int best = -1;
    for (const QTableWidgetItem* cell : selected)
        best = best < 0 ? cell->row() : std::min(best, cell->row());
    return best;
}

void populate_code_combo(QComboBox* combo, const std::vector<std::pair<QString, QString>>& options,
                         const QString& current, const QString& label)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(label, QString());
    int selected = 0;
    for (const auto& [code, text] : options) {
        combo->addItem(text, code);
        if (code == current)
            selected = combo->count() - 1;
    }
    combo->setCurrentIndex(selected);
}

QStringList user_group_values(const KelvoranQt& win)
{
    QStringList values;
    QSet<QString> seen;
    for (const Json& row : win.price_section().construction_types) {
        const QString group = _text(member(row, "user_group"));
        if (!group.isEmpty() && !seen.contains(group)) {
            seen.insert(group);
            values << group;
        }
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return values;
}

QString row_text(const Json& row, const char* key)
{
    return _text(member(row, key));
}

void set_status_line(KelvoranQt& win, const QString& text)
{
    set_status(win, text);
}

} // namespace

// ---- Library ----------------------------------------------------------------------------------------

void _load_construction_book(KelvoranQt& win)
{
    finish_library_writes(win);
    win.price_section().construction_types = normalize_construction_types(load_construction_book_synced(
        win.price_section().construction_config_path, win._construction->book_sync));
    if (win._construction->book_sync.file_unreadable)
        set_status_line(win,
                        QStringLiteral("The template library construction_types.json could not be read; the "
                                       "built-in templates are shown and the file is kept."));
    forget_table_target(win);
    announce(win, Change::LibraryChanged);
}

void write_library_after_autosave(KelvoranQt& win)
{
    // Only a library still to be written is written here, and not over a write on its way.
    if (win._construction->book_sync.changed)
        finish_library_writes(win);
    try {
        const LibraryWriteOutcome outcome = persist_construction_book(
            win.price_section().construction_config_path, win.price_section().construction_types,
            win._construction->book_sync, LibraryWriteReason::Autosave);
        if (!outcome.status.isEmpty())
            set_status_line(win, outcome.status);
        if (outcome.written)
            follow_edit_target(win);
    } catch (...) {
        // The autosave itself is written; the library file stays as it was.
        win._log_exception(QStringLiteral("autosave_construction_book"));
    }
}

namespace {

const QString kSaveFailed = QStringLiteral("Failed to save templates:");

BackgroundFileWriter& library_writer(KelvoranQt& win)
{
    std::unique_ptr<BackgroundFileWriter>& writer = win._construction->library_writer;
    if (!writer)
        writer = std::make_unique<BackgroundFileWriter>();
    return *writer;
}

void report_library_write_failure(KelvoranQt& win, const QString& reason)
{
    log_exception(win._err_log_path, QStringLiteral("construction_book_write"), reason);
    set_status_line(win, kSaveFailed + QLatin1Char(' ') + reason);
}

void library_write_done(KelvoranQt& win, const QString& path, const QSet<QString>& keys,
                        const QString& failure)
{
    ConstructionBookSync& sync = win._construction->book_sync;
    if (!failure.isEmpty()) {
        construction_book_write_failed(sync);
        report_library_write_failure(win, failure);
        return;
    }
    const BackgroundFileWriter& writer = library_writer(win);
    construction_book_write_landed(path, sync, keys, !writer.writing(path));
}

} // namespace

void queue_library_write(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    const QString path = win.price_section().construction_config_path;
    try {
        BackgroundFileWriter& writer = library_writer(win);
        // A write done but not yet told would leave the file's stamp unknown and cost a read of
        // the file: what is done is told first. Asked before the telling, so that a write ending
        // in between is told too.
        const bool own_write_waiting = writer.writing(path);
        writer.deliver();
        state.book_sync.changed = true;
        const LibraryWritePlan plan =
            plan_construction_book_write(path, win.price_section().construction_types, state.book_sync,
                                         LibraryWriteReason::UserEdit, own_write_waiting);
        follow_edit_target(win);
        if (!plan.write)
            return;
        // The planned rows are a copy of their own, never changed: the window goes on editing its
        // list meanwhile.
        writer.submit(
            path, [path, rows = plan.rows] { write_construction_book_rows(path, *rows); },
            [&win, path, keys = state.book_sync.file_keys](const QString& failure) {
                library_write_done(win, path, keys, failure);
            });
    } catch (const std::exception& failure) {
        report_library_write_failure(win, QString::fromUtf8(failure.what()));
    }
}

void finish_library_writes(KelvoranQt& win)
{
    if (BackgroundFileWriter* writer = win._construction->library_writer.get()) {
        writer->finish();
        writer->deliver();
    }
}

bool write_library_for_user(KelvoranQt& win, bool show_errors)
{
    // Edits handed to the writer land first, in their order.
    finish_library_writes(win);
    try {
        win._construction->book_sync.changed = true;
        const LibraryWriteOutcome outcome = persist_construction_book(
            win.price_section().construction_config_path, win.price_section().construction_types,
            win._construction->book_sync, LibraryWriteReason::UserEdit);
        follow_edit_target(win);
        return outcome.written;
    } catch (const std::exception& failure) {
        if (show_errors)
            win.prompts.critical(&win, QStringLiteral("Templates"),
                                 kSaveFailed + QLatin1Char('\n') + QString::fromUtf8(failure.what()));
        return false;
    }
}

void construction_save(KelvoranQt& win)
{
    _sync_type_row(win, _selected_type_row(win));
    _flush_active_sublayer_edits(win, true, true);
    if (write_library_for_user(win, true)) {
        set_status_line(win, QStringLiteral("Templates saved."));
        win.autosave_project();
    }
}

// ---- Small readers ----------------------------------------------------------------------------------

QString _construction_search_text(const KelvoranQt& win)
{
    if (win.construction_list_search == nullptr)
        return {};
    return win.construction_list_search->text().trimmed().toLower();
}

std::optional<QString> _construction_tool_filter(const KelvoranQt& win)
{
    if (win.construction_tool_filter_combo == nullptr)
        return std::nullopt;
    const QString value = win.construction_tool_filter_combo->currentData().toString().trimmed().toLower();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

bool _matches_construction_tool_filter(const KelvoranQt& win, const QString& tool, const Json& payload)
{
    const std::optional<QString> filter = _construction_tool_filter(win);
    return !filter || _tool_display_name(tool, payload).toLower() == *filter;
}

QString _current_filter_value(const QComboBox* combo)
{
    if (combo == nullptr)
        return {};
    const QString data = combo->currentData().toString();
    if (!data.isEmpty())
        return data;
    return combo->isEditable() ? combo->currentText().trimmed() : QString();
}

QString _current_standard(const KelvoranQt& win)
{
    const QString key = win.standard_section().classification.toUpper();
    if (key == QLatin1String("CUSTOM"))
        return QStringLiteral("CUSTOM:") + win.standard_section().custom_standard_name;
    return key;
}

void _set_active_project_item_index(KelvoranQt& win, int item_index)
{
    win._construction->_construction_active_item_index = item_index;
}

int _active_project_item_index(const KelvoranQt& win)
{
    if (win.construction_project_item_combo != nullptr) {
        bool ok = false;
        const int data = win.construction_project_item_combo->currentData().toInt(&ok);
        if (ok && valid_index(data, win.takeoff_section().items.size()))
            return data;
    }
    const int stored = win._construction->_construction_active_item_index;
    return valid_index(stored, win.takeoff_section().items.size()) ? stored : -1;
}

int _active_earthwork_index(const KelvoranQt& win)
{
    const int stored = win._construction->_construction_active_earthwork_index;
    return valid_index(stored, win.takeoff_section().earthworks.size()) ? stored : -1;
}

int _selected_project_item_table_index(const KelvoranQt& win)
{
    const int source = _table_source_row(win.construction_project_item_table,
                                         first_selected_row(win.construction_project_item_table));
    return valid_index(source, win.takeoff_section().items.size()) ? source : -1;
}

int _selected_earthwork_table_index(const KelvoranQt& win)
{
    const int source = _table_source_row(win.construction_earthwork_table,
                                         first_selected_row(win.construction_earthwork_table));
    return valid_index(source, win.takeoff_section().earthworks.size()) ? source : -1;
}

void _select_project_item_table_row(KelvoranQt& win, int item_index)
{
    if (item_index < 0 || win.construction_project_item_table == nullptr)
        return;
    const QSignalBlocker blocker(win.construction_project_item_table);
    _select_table_source_row(win.construction_project_item_table, item_index);
}

void _select_earthwork_table_row(KelvoranQt& win, int earthwork_index)
{
    if (earthwork_index < 0 || win.construction_earthwork_table == nullptr)
        return;
    const QSignalBlocker blocker(win.construction_earthwork_table);
    _select_table_source_row(win.construction_earthwork_table, earthwork_index);
}

QTableWidget* _current_type_table(const KelvoranQt& win)
{
    if (win.construction_type_table == nullptr)
        return nullptr;
    if (current_page_title(win).contains(QLatin1String("auto")))
        return win.construction_auto_table;
    return win.construction_type_table;
}

int _selected_type_row(const KelvoranQt& win)
{
    QTableWidget* table = _current_type_table(win);
    if (table == nullptr)
        return -1;
    const int row = first_selected_row(table);
    if (row < 0)
        return win._construction->_construction_active_row;
    return _table_source_row(table, row);
}

std::pair<QString, QString> _active_target_label_and_tool(const KelvoranQt& win)
{
    const ConstructionTabState& state = *win._construction;
    if (state._construction_edit_mode == QLatin1String("item")) {
        const int index = _active_project_item_index(win);
        if (index >= 0) {
            const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
            return {item.name.isEmpty() ? QStringLiteral("Item") : item.name, item.typ};
        }
    } else if (state._construction_edit_mode == QLatin1String("earthwork")) {
        const int index = _active_earthwork_index(win);
        if (index >= 0) {
            const EarthworkMeasurement& earthwork =
                win.takeoff_section().earthworks[static_cast<std::size_t>(index)];
            return {earthwork.name.isEmpty() ? QStringLiteral("Earthwork") : earthwork.name,
                    _earthwork_tool_for_kind(earthwork.kind)};
        }
    }
    if (valid_index(state._construction_active_row, win.price_section().construction_types.size())) {
        const Json& row =
            win.price_section().construction_types[static_cast<std::size_t>(state._construction_active_row)];
        const QString name = row_text(row, "name");
        QString tool = row_text(row, "type");
        if (tool.isEmpty())
            tool = row_text(row, "tool");
        return {name.isEmpty() ? QStringLiteral("Template") : name, tool};
    }
    return {QStringLiteral("Target"), QString()};
}

// ---- Combo cells ------------------------------------------------------------------------------------

void _set_combo_text(QComboBox* combo, const QString& value)
{
    if (combo == nullptr)
        return;
    const int index = combo->findText(value);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    } else if (combo->isEditable()) {
        combo->setEditText(value);
    } else if (combo->count() > 0) {
        combo->setCurrentIndex(0);
    }
}

// ---- Lists ------------------------------------------------------------------------------------------

void _refresh_project_item_combo(KelvoranQt& win)
{
    QComboBox* combo = win.construction_project_item_combo;
    if (combo == nullptr)
        return;
    const QSignalBlocker blocker(combo);
    const QVariant previous = combo->currentData();
    std::vector<std::pair<QString, int>> entries{{QStringLiteral("Project items..."), -1}};
    std::vector<QString> tools;
    for (int index : item_display_order(win, tools)) {
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        entries.emplace_back(QStringLiteral("%1. %2 [%3] (%4 sub)")
                                 .arg(index + 1)
                                 .arg(item.name, tools[static_cast<std::size_t>(index)])
                                 .arg(item.subcomponents.size()),
                             index);
    }
    // A list that holds these entries already is left as it is.
    bool same = static_cast<std::size_t>(combo->count()) == entries.size();
    for (int i = 0; same && i < combo->count(); ++i) {
        const QVariant data = combo->itemData(i);
        same = combo->itemText(i) == entries[static_cast<std::size_t>(i)].first &&
               data.typeId() == QMetaType::Int && data.toInt() == entries[static_cast<std::size_t>(i)].second;
    }
    if (!same) {
        combo->clear();
        for (const auto& [text, index] : entries)
            combo->addItem(text, index);
    }
    const int found = previous.isValid() ? combo->findData(previous) : -1;
    combo->setCurrentIndex(found >= 0 ? found : 0);
}

void _populate_project_item_table(KelvoranQt& win)
{
    QTableWidget* table = win.construction_project_item_table;
    if (table == nullptr)
        return;
    const QSignalBlocker blocker(table);
    table->setUpdatesEnabled(false);
    const QStringList search = construction_search_words(_construction_search_text(win));
    const int active = _active_project_item_index(win);
    const std::optional<QString> filter = _construction_tool_filter(win);
    std::vector<QString> tools;
    std::vector<ListedRow> rows;
    QString previous_tool;
    for (int index : item_display_order(win, tools)) {
        const Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        const QString& tool = tools[static_cast<std::size_t>(index)];
        if (filter && tool.toLower() != *filter)
            continue;
        QStringList values{_project_item_display_code(item), item.name, tool, item.unit,
                           QString::number(item.subcomponents.size())};
        if (!_matches_construction_search(values, search))
            continue;
        add_listed_row(rows, previous_tool, tool, std::move(values), index);
    }
    fill_list_table(win, table, std::move(rows), false);
    if (!_select_table_source_row(table, active))
        select_first_data_row(table);
    table->setUpdatesEnabled(true);
}

void _populate_earthwork_item_table(KelvoranQt& win)
{
    QTableWidget* table = win.construction_earthwork_table;
    if (table == nullptr)
        return;
    const QSignalBlocker blocker(table);
    table->setUpdatesEnabled(false);
    const QStringList search = construction_search_words(_construction_search_text(win));
    const std::optional<QString> filter = _construction_tool_filter(win);
    struct Row
    {
        int index;
        QString tool;
        QString tool_key;
        QString name_key;
    };
    std::vector<Row> rows;
    for (std::size_t i = 0; i < win.takeoff_section().earthworks.size(); ++i) {
        const EarthworkMeasurement& earthwork = win.takeoff_section().earthworks[i];
        if (is_level_mark(earthwork))
            continue;
        const QString tool = _earthwork_tool_for_kind(earthwork.kind);
        rows.push_back({static_cast<int>(i), tool, casefold(tool), casefold(earthwork.name)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return std::tie(a.tool_key, a.name_key) < std::tie(b.tool_key, b.name_key);
    });
    std::vector<ListedRow> listed;
    QString previous_tool;
    for (const Row& row : rows) {
        const EarthworkMeasurement& earthwork =
            win.takeoff_section().earthworks[static_cast<std::size_t>(row.index)];
        if (filter && row.tool.toLower() != *filter)
            continue;
        const QString code = earthwork.evs_class.isEmpty() ? earthwork.evs_code : earthwork.evs_class;
        QStringList values{code, earthwork.name, row.tool,
                           earthwork.unit.isEmpty() ? QStringLiteral("m3") : earthwork.unit,
                           QString::number(earthwork.subcomponents.size())};
        if (!_matches_construction_search(values, search))
            continue;
        add_listed_row(listed, previous_tool, row.tool, std::move(values), row.index);
    }
    fill_list_table(win, table, std::move(listed), false);
    if (!_select_table_source_row(table, _active_earthwork_index(win)))
        select_first_data_row(table);
    table->setUpdatesEnabled(true);
}

void _populate_filter_combos(KelvoranQt& win)
{
    QComboBox* levels[] = {win.construction_category_combo, win.construction_group_combo,
                           win.construction_family_combo, win.construction_code_combo};
    for (QComboBox* combo : levels) {
        if (combo == nullptr)
            return;
    }
    const QString labels[] = {QStringLiteral("All primary"), QStringLiteral("All secondary"),
                              QStringLiteral("All codes"), QStringLiteral("All sub-codes")};
    QString parent;
    bool cleared = false;
    for (int level = 0; level < 4; ++level) {
        QString current = cleared ? QString() : _current_filter_value(levels[level]);
        std::vector<std::pair<QString, QString>> options;
        if (level == 0 || !parent.isEmpty())
            options = _child_options(win, parent);
        const bool listed = std::any_of(options.begin(), options.end(),
                                        [&current](const auto& option) { return option.first == current; });
        if (!current.isEmpty() && !listed) {
            current.clear();
            cleared = true;
        }
        populate_code_combo(levels[level], options, current, labels[level]);
        parent = current;
    }
    if (QComboBox* groups = win.construction_user_group_filter) {
        const QString current = _current_filter_value(groups);
        const QSignalBlocker blocker(groups);
        groups->clear();
        groups->addItem(QStringLiteral("All groups"), QString());
        int selected = 0;
        for (const QString& group : user_group_values(win)) {
            groups->addItem(group, group);
            if (group == current)
                selected = groups->count() - 1;
        }
        groups->setCurrentIndex(selected);
    }
}

std::vector<int> _filtered_type_indices(KelvoranQt& win, bool auto_rows)
{
    const QString levels[] = {_current_filter_value(win.construction_category_combo),
                              _current_filter_value(win.construction_group_combo),
                              _current_filter_value(win.construction_family_combo),
                              _current_filter_value(win.construction_code_combo)};
    const QString user_group = _current_filter_value(win.construction_user_group_filter);
    const QStringList search = construction_search_words(_construction_search_text(win));
    const std::optional<QString> filter = _construction_tool_filter(win);
    std::vector<int> indices;
    std::vector<QString> tools;
    std::vector<QString> names;
    for (std::size_t i = 0; i < win.price_section().construction_types.size(); ++i) {
        const Json& row = win.price_section().construction_types[i];
        if (_is_auto_generated_type(row) != auto_rows)
            continue;
        if (!user_group.isEmpty() && user_group != row_text(row, "user_group"))
            continue;
        const QString tool = _tool_display_name(row_text(row, "type"), row);
        if (filter && tool.toLower() != *filter)
            continue;
        bool matches = true;
        for (int level = 0; level < 4 && matches; ++level)
            matches = levels[level].isEmpty() || _construction_matches_code(win, row, levels[level], level);
        if (!matches)
            continue;
        // Without search words every row matches: its texts are not needed.
        if (!search.isEmpty()) {
            const QStringList values{
                row_text(row, "category"),   row_text(row, "group"),       row_text(row, "family"),
                row_text(row, "user_group"), row_text(row, "name"),        tool,
                row_text(row, "unit"),       row_text(row, "description"), row_text(row, "standard_code"),
                row_text(row, "evs_class"),  row_text(row, "evs_code")};
            if (!_matches_construction_search(values, search))
                continue;
        }
        indices.push_back(static_cast<int>(i));
        tools.push_back(tool);
        names.push_back(row_text(row, "name"));
    }
    return _sort_indices_by_tool_then_name(indices, tools, names);
}

void _populate_type_list_table(KelvoranQt& win, QTableWidget* table, const std::vector<int>& filtered,
                               int current)
{
    if (table == nullptr)
        return;
    const QSignalBlocker blocker(table);
    table->setUpdatesEnabled(false);
    std::vector<ListedRow> rows;
    QString previous_tool;
    for (int index : filtered) {
        if (!valid_index(index, win.price_section().construction_types.size()))
            continue;
        const Json& row = win.price_section().construction_types[static_cast<std::size_t>(index)];
        QString type = row_text(row, "type");
        const QString tool = _tool_display_name(type.isEmpty() ? QStringLiteral("Other") : type, row);
        QString code = row_text(row, "standard_code");
        if (code.isEmpty())
            code = row_text(row, "evs_class");
        if (code.isEmpty())
            code = row_text(row, "evs_code");
        const Json& subs = member(row, "subcomponents");
        add_listed_row(rows, previous_tool, tool,
                       {code, row_text(row, "name"), tool, row_text(row, "unit"),
                        QString::number(subs.is_array() ? subs.size() : 0)},
                       index);
    }
    fill_list_table(win, table, std::move(rows), true, [&win, table](int at, const ListedRow& listed) {
        _set_combo_cell(win, table, at, 2, TOOL_OPTIONS(), listed.values.value(2));
    });
    if (!_select_table_source_row(table, current))
        select_first_data_row(table);
    table->setUpdatesEnabled(true);
}

void _sync_type_row(KelvoranQt& win, int row)
{
    QTableWidget* table = _current_type_table(win);
    if (table == nullptr || !valid_index(row, win.price_section().construction_types.size()))
        return;
    int visible = -1;
    for (int r = 0; r < table->rowCount() && visible < 0; ++r) {
        if (_table_source_row(table, r) == row)
            visible = r;
    }
    if (visible < 0)
        return;
    Json& target = win.price_section().construction_types[static_cast<std::size_t>(row)];
    const QString code = _cell(table, visible, 0);
    const QString name = _cell(table, visible, 1);
    const QString tool_cell = _cell(table, visible, 2);
    const QString unit = _cell(table, visible, 3);
    Json values = Json::object();
    if (!code.isEmpty()) {
        const CodeMeta meta = _code_meta_for_code(win, code);
        values["category"] = to_json(meta.category);
        values["group"] = to_json(meta.group);
        values["family"] = to_json(meta.family);
        values["category_code"] = to_json(meta.category_code);
        values["group_code"] = to_json(meta.group_code);
        values["family_code"] = to_json(meta.family_code);
    } else {
        for (const char* key : {"category", "group", "family"}) {
            const QString own = row_text(target, key);
            values[key] = to_json(own.isEmpty() ? QStringLiteral("General") : own);
        }
        for (const char* key : {"category_code", "group_code", "family_code"})
            values[key] = to_json(row_text(target, key));
    }
    for (const char* key : {"standard_code", "evs_class", "evs_code"})
        values[key] = to_json(code);
    values["name"] = to_json(name.isEmpty() ? QStringLiteral("Construction") : name);
    const QString type = _tool_display_name(tool_cell.isEmpty() ? QStringLiteral("Wall") : tool_cell, target);
    values["type"] = to_json(type);
    values["unit"] = to_json(unit.isEmpty() ? QStringLiteral("m2") : unit);
    const QString standard = row_text(target, "standard");
    values["standard"] = to_json(standard.isEmpty() ? _current_standard(win) : standard);
    if (type != QLatin1String("Budget Quantity")) {
        values["use_fixed_quantity"] = false;
        values["tool_kind"] = type == QLatin1String("Room") ? "room" : "";
        values["fixed_quantity"] = 0.0;
        values["fixed_unit"] = "";
        values["fixed_source"] = "";
    }
    _enrich_payload_for_display_tool(values, type, json_to_qstring(values["unit"]));
    const Json before = target;
    for (auto it = values.begin(); it != values.end(); ++it)
        target[it.key()] = it.value();
    if (target != before)
        win._construction->book_sync.changed = true;
    // The table's template keeps its identity under its new name or code.
    if (win._construction->table_kind == ConstructionTargetKind::Template &&
        win._construction->table_template_index == row)
        win._construction->table_template_key = construction_type_key_text(target);
}

// ---- Refresh ----------------------------------------------------------------------------------------

void refresh_construction_tab(KelvoranQt& win, TableRefill table)
{
    if (win.construction_type_table == nullptr)
        return;
    ConstructionTabState& state = *win._construction;
    _flush_active_sublayer_edits(win, false, true);
    // Only a table that had nothing to flush can keep its rows.
    const bool rows_kept = table != TableRefill::Refill && table_shows_edit_target(win);
    state._construction_tab_block = true;
    try {
        state._construction_saved_calc_methods_cache = _saved_calc_methods(state.layout_path);
        const int current = state._construction_active_row;
        _refresh_project_item_combo(win);
        _populate_project_item_table(win);
        _populate_earthwork_item_table(win);
        _populate_filter_combos(win);
        state._construction_filtered_rows = _filtered_type_indices(win, false);
        state._construction_auto_filtered_rows = _filtered_type_indices(win, true);
        _populate_type_list_table(win, win.construction_type_table, state._construction_filtered_rows,
                                  current);
        _populate_type_list_table(win, win.construction_auto_table, state._construction_auto_filtered_rows,
                                  current);

        QTableWidget* type_table = _current_type_table(win);
        const std::vector<int>& shown = type_table == win.construction_auto_table
                                            ? state._construction_auto_filtered_rows
                                            : state._construction_filtered_rows;
        if (shown.empty()) {
            state._construction_active_row = -1;
        } else if (std::find(shown.begin(), shown.end(), current) == shown.end() ||
                   !_select_table_source_row(type_table, current)) {
            select_first_data_row(type_table);
            state._construction_active_row = _table_source_row(type_table, first_selected_row(type_table));
        }

        const QString title = current_page_title(win);
        if (title.contains(QLatin1String("project"))) {
            state._construction_edit_mode = QStringLiteral("item");
            state._construction_active_item_index = _selected_project_item_table_index(win);
        } else if (title.contains(QLatin1String("earth"))) {
            state._construction_edit_mode = QStringLiteral("earthwork");
            state._construction_active_earthwork_index = _selected_earthwork_table_index(win);
        } else {
            state._construction_edit_mode = QStringLiteral("construction");
        }
        if (rows_kept && table_shows_edit_target(win))
            keep_sublayer_rows(win, table == TableRefill::Recolour);
        else
            _populate_sublayers(win);
        _populate_takeoff_builder(win);
        _update_takeoff_list_count(win);
    } catch (...) {
        state._construction_saved_calc_methods_cache.reset();
        state._construction_tab_block = false;
        throw;
    }
    state._construction_saved_calc_methods_cache.reset();
    state._construction_tab_block = false;
}

// ---- Handlers ---------------------------------------------------------------------------------------

void construction_edit_selected_project_item(KelvoranQt& win)
{
    const int index = _active_project_item_index(win);
    if (index < 0)
        return;
    ConstructionTabState& state = *win._construction;
    state._construction_edit_mode = QStringLiteral("item");
    state._construction_active_item_index = index;
    _populate_sublayers(win);
    _populate_takeoff_builder(win);
    set_status_line(win, QStringLiteral("Editing project item sublayers: ") +
                             win.takeoff_section().items[static_cast<std::size_t>(index)].name);
}

void _set_project_item_combo(KelvoranQt& win, int index)
{
    QComboBox* combo = win.construction_project_item_combo;
    if (combo == nullptr)
        return;
    const QSignalBlocker blocker(combo);
    const int found = combo->findData(index);
    combo->setCurrentIndex(found >= 0 ? found : 0);
}

namespace {

void edit_earthwork(KelvoranQt& win, int index)
{
    ConstructionTabState& state = *win._construction;
    state._construction_edit_mode = QStringLiteral("earthwork");
    state._construction_active_earthwork_index = index;
    _populate_sublayers(win);
    _populate_takeoff_builder(win);
    const QString name = win.takeoff_section().earthworks[static_cast<std::size_t>(index)].name;
    set_status_line(win, QStringLiteral("Editing earthwork sublayers: ") +
                             (name.isEmpty() ? QStringLiteral("Earthwork") : name));
}

} // namespace

void construction_on_project_item_selected(KelvoranQt& win)
{
    if (win._construction->_construction_tab_block)
        return;
    _flush_active_sublayer_edits(win, false, true);
    _select_project_item_table_row(win, _active_project_item_index(win));
    construction_edit_selected_project_item(win);
}

void construction_on_project_item_table_selected(KelvoranQt& win)
{
    if (win._construction->_construction_tab_block)
        return;
    _flush_active_sublayer_edits(win, false, true);
    const int index = _selected_project_item_table_index(win);
    if (index < 0)
        return;
    _set_project_item_combo(win, index);
    construction_edit_selected_project_item(win);
}

void construction_on_earthwork_table_selected(KelvoranQt& win)
{
    if (win._construction->_construction_tab_block)
        return;
    _flush_active_sublayer_edits(win, false, true);
    const int index = _selected_earthwork_table_index(win);
    if (index < 0)
        return;
    edit_earthwork(win, index);
}

void construction_on_left_tab_changed(KelvoranQt& win, int)
{
    if (win._construction->_construction_tab_block)
        return;
    _update_takeoff_list_count(win);
    _flush_active_sublayer_edits(win, false, true);
    const QString title = current_page_title(win);
    ConstructionTabState& state = *win._construction;
    if (title.contains(QLatin1String("project"))) {
        int index = _selected_project_item_table_index(win);
        if (index < 0 && win.construction_project_item_table->rowCount() > 0) {
            const QSignalBlocker blocker(win.construction_project_item_table);
            select_first_data_row(win.construction_project_item_table);
            index = _selected_project_item_table_index(win);
        }
        if (index >= 0) {
            _set_project_item_combo(win, index);
            construction_edit_selected_project_item(win);
        } else {
            // An empty page edits no template or earthwork that the page shown before edited.
            state._construction_edit_mode = QStringLiteral("item");
            state._construction_active_item_index = -1;
            _populate_sublayers(win);
            _populate_takeoff_builder(win);
        }
    } else if (title.contains(QLatin1String("earth"))) {
        int index = _selected_earthwork_table_index(win);
        if (index < 0 && win.construction_earthwork_table->rowCount() > 0) {
            const QSignalBlocker blocker(win.construction_earthwork_table);
            select_first_data_row(win.construction_earthwork_table);
            index = _selected_earthwork_table_index(win);
        }
        if (index >= 0) {
            edit_earthwork(win, index);
        } else {
            state._construction_edit_mode = QStringLiteral("earthwork");
            state._construction_active_earthwork_index = -1;
            _populate_sublayers(win);
            _populate_takeoff_builder(win);
        }
    } else {
        state._construction_edit_mode = QStringLiteral("construction");
        state._construction_active_row = _selected_type_row(win);
        _populate_sublayers(win);
        _populate_takeoff_builder(win);
    }
}

void construction_on_type_selected(KelvoranQt& win)
{
    ConstructionTabState& state = *win._construction;
    if (state._construction_tab_block)
        return;
    _flush_active_sublayer_edits(win, false, true);
    _sync_type_row(win, state._construction_active_row);
    state._construction_edit_mode = QStringLiteral("construction");
    state._construction_active_row = _selected_type_row(win);
    _populate_sublayers(win);
    _populate_takeoff_builder(win);
}

void construction_on_type_changed(KelvoranQt& win)
{
    if (win._construction->_construction_tab_block)
        return;
    _sync_type_row(win, _selected_type_row(win));
    _persist(win);
}

void _on_filter_changed(KelvoranQt& win, int level)
{
    if (win._construction->_construction_tab_block)
        return;
    _sync_type_row(win, win._construction->_construction_active_row);
    const bool unchanged = table_shows_edit_target(win);
    _flush_active_sublayer_edits(win, false, true);
    QComboBox* levels[] = {win.construction_category_combo, win.construction_group_combo,
                           win.construction_family_combo, win.construction_code_combo};
    for (int lower = level + 1; lower < 4; ++lower) {
        if (levels[lower] != nullptr) {
            const QSignalBlocker blocker(levels[lower]);
            levels[lower]->setCurrentIndex(0);
        }
    }
    refresh_construction_tab(win, unchanged ? TableRefill::KeepRows : TableRefill::Refill);
}

void _on_user_group_filter_changed(KelvoranQt& win)
{
    if (win._construction->_construction_tab_block)
        return;
    _sync_type_row(win, win._construction->_construction_active_row);
    // The lists follow the search and the filters; the target's rows change only with the target.
    const bool unchanged = table_shows_edit_target(win);
    _flush_active_sublayer_edits(win, false, true);
    refresh_construction_tab(win, unchanged ? TableRefill::KeepRows : TableRefill::Refill);
}

void _on_construction_search_changed(KelvoranQt& win)
{
    _on_user_group_filter_changed(win);
}

} // namespace kelvoran::ui::construction_controller
