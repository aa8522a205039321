#include "kelvoran/ui/earthworks/earthwork_controller.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/earthworks/level_model.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/change_ids.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <cmath>
#include <unordered_set>

namespace kelvoran::ui::earthwork_controller {

namespace {

constexpr const char* kRefreshOperation = "refresh_earthwork_net_volumes";
constexpr std::size_t kMaxRemovedRuns = 32;

QString two(double value)
{
    return QString::number(earthwork_finite(value), 'f', 2);
}

// A row's cells are only text: a cell that shows the same text already stays, so that a refill
// after an edit of a few earthworks among thousands makes no new cells.
void set_cell(QTableWidget& table, int row, int column, const QString& text)
{
    if (QTableWidgetItem* cell = table.item(row, column)) {
        if (cell->text() != text)
            cell->setText(text);
        return;
    }
    table.setItem(row, column, new QTableWidgetItem(text));
}

// What the full pass writes into an earthwork besides its own inputs, as its row last showed them:
// an edit of one earthwork moves the results of those that deduct or read it (and a live move
// preview may have moved them before the edit's notice), which then show anew as well. Of the sub-rows
// only their number: the pass rewrites the slope backfill row from the results compared here, and
// migrates older deduction modes once, at the first pass over a project's list.
struct ShownResults
{
    EarthworkResults results;
    std::size_t subcomponents = 0;

    explicit ShownResults(const EarthworkMeasurement& e)
        : results(EarthworkResults::of(e))
        , subcomponents(e.subcomponents.size())
    {
    }

    bool same_as(const EarthworkMeasurement& e) const
    {
        return results.same_as(e) && subcomponents == e.subcomponents.size();
    }
};

// The earthwork each table row stands for, in row order, as the last fill left them: an edit of a
// few earthworks puts right their rows alone.
class TableRowsHolder : public QObject
{
public:
    explicit TableRowsHolder(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("earthwork_table_rows"));
    }
    std::vector<int> ids;
    // Whether the row's earthwork was a height mark, which the level ranges count.
    std::vector<bool> marks;
    std::vector<ShownResults> results;
};

TableRowsHolder& table_rows(KelvoranQt& win)
{
    auto* holder =
        win.findChild<TableRowsHolder*>(QStringLiteral("earthwork_table_rows"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new TableRowsHolder(&win);
    return *holder;
}

bool is_mark(const EarthworkMeasurement& e)
{
    return earthwork_is_level_mark_kind(e.kind);
}

void fill_row(const KelvoranQt& win, QTableWidget& table, int row, const EarthworkMeasurement& e)
{
    const QString& system = win.standard_section().unit_system;
    const double pxpm = scale(win, e);
    const QString kind = e.kind.toLower();
    const QString tool = earthwork_display_tool(kind);
    const bool plain_value =
        kind == QLatin1String("pipe") || kind == QLatin1String("cable") || kind == QLatin1String("road");
    const double gross = plain_value ? e.value : e.value + e.deducted;
    const QString code = (e.evs_class.isEmpty() ? e.evs_code : e.evs_class).trimmed();
    const QString value_tool = tool == QLatin1String("Level") ? QStringLiteral("Linear") : tool;
    const QStringList cells{
        code,
        e.name,
        earthwork_kind_label(e.kind),
        two(earthwork_area_m2(e, pxpm) * area_factor(system)),
        two(earthwork_length_m(e, pxpm) * length_factor(system)),
        QString::number(earthwork_finite(e.depth) * length_factor(system), 'f', 3),
        two(convert_value_for_display(value_tool, gross, system)),
        two(convert_value_for_display(value_tool, e.deducted, system)),
        two(convert_value_for_display(value_tool, e.value, system)),
    };
    for (int column = 0; column < cells.size(); ++column)
        set_cell(table, row, column, cells[column]);
}

void fill_table(KelvoranQt& win)
{
    QTableWidget* table = win.earth_table;
    if (table == nullptr)
        return;
    const QSignalBlocker blocker(table);
    TableRowsHolder& rows = table_rows(win);
    rows.ids.clear();
    rows.marks.clear();
    rows.results.clear();
    table->setRowCount(static_cast<int>(win.takeoff_section().earthworks.size()));
    int row = 0;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        fill_row(win, *table, row, e);
        rows.ids.push_back(e.id);
        rows.marks.push_back(is_mark(e));
        rows.results.emplace_back(e);
        ++row;
    }
}

// A cell range of the table's selection, by row and column.
struct CellRange
{
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};

// The table after an edit of the earthworks with the ids: rows of removed earthworks go, new ones at
// the end of the list get rows, and the rows of the edited ones and of those whose results differ
// from what their row showed are filled again, their ids added to changed; the selection stays on
// the row numbers it had, as after a full fill. False, with the table untouched, when the list
// changed otherwise (an earthwork put between others, a new order): then only a full fill shows it.
// marks_touched tells whether a height mark came, went or changed.
bool update_table_rows(KelvoranQt& win, std::set<int>& changed, bool& marks_touched)
{
    QTableWidget* table = win.earth_table;
    TableRowsHolder& rows = table_rows(win);
    const std::size_t count = win.takeoff_section().earthworks.size();
    if (table == nullptr || static_cast<std::size_t>(table->rowCount()) != rows.ids.size() ||
        rows.marks.size() != rows.ids.size() || rows.results.size() != rows.ids.size())
        return false;
    // The common edit changes rows in place: the same earthworks in the same order.
    bool same_rows = rows.ids.size() == count;
    for (std::size_t i = 0; same_rows && i < count; ++i)
        same_rows = rows.ids[i] == win.takeoff_section().earthworks[i].id;
    if (same_rows) {
        const QSignalBlocker blocker(table);
        for (std::size_t i = 0; i < count; ++i) {
            const EarthworkMeasurement& e = win.takeoff_section().earthworks[i];
            if (changed.count(e.id) == 0) {
                if (rows.results[i].same_as(e))
                    continue;
                changed.insert(e.id);
            }
            marks_touched = marks_touched || rows.marks[i] || is_mark(e);
            rows.marks[i] = is_mark(e);
            rows.results[i] = ShownResults(e);
            fill_row(win, *table, static_cast<int>(i), e);
        }
        return true;
    }
    std::unordered_set<int> shown(rows.ids.begin(), rows.ids.end());
    std::unordered_set<int> listed;
    listed.reserve(count);
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        listed.insert(e.id);
    if (shown.size() != rows.ids.size() || listed.size() != count)
        return false;
    // The rows that stay must stand in the list's order before every new earthwork.
    std::size_t kept = 0;
    while (kept < count && shown.count(win.takeoff_section().earthworks[kept].id) > 0)
        ++kept;
    for (std::size_t i = kept; i < count; ++i) {
        if (shown.count(win.takeoff_section().earthworks[i].id) > 0)
            return false;
    }
    std::vector<int> gone;
    std::size_t next = 0;
    for (std::size_t row = 0; row < rows.ids.size(); ++row) {
        if (listed.count(rows.ids[row]) == 0) {
            gone.push_back(static_cast<int>(row));
            continue;
        }
        if (next >= kept || win.takeoff_section().earthworks[next].id != rows.ids[row])
            return false;
        ++next;
    }
    if (next != kept)
        return false;
    // Each run of neighbouring rows taken out moves every row below it: past a few runs the cells
    // of the rows that stay are moved up in one walk instead, as they show, and the table cut.
    std::size_t runs = 0;
    for (std::size_t i = 0; i < gone.size(); ++i)
        runs += i == 0 || gone[i] != gone[i - 1] + 1;

    const QSignalBlocker blocker(table);
    for (const int row : gone)
        marks_touched = marks_touched || rows.marks[static_cast<std::size_t>(row)];
    if (!gone.empty()) {
        // The removal would carry the selection along with its rows; a fill leaves it on the row
        // numbers, so it is put back there.
        std::vector<CellRange> selection;
        for (const QTableWidgetSelectionRange& range : table->selectedRanges())
            selection.push_back({range.topRow(), range.leftColumn(), range.bottomRow(), range.rightColumn()});
        const int current_row = table->currentRow();
        const int current_column = table->currentColumn();
        if (runs > kMaxRemovedRuns) {
            const int all_rows = table->rowCount();
            const int columns = table->columnCount();
            int to = gone.front();
            {
                // A notice per cell moved would cost more than the move: the view hears of
                // them all at once below.
                const QSignalBlocker quiet(table->model());
                std::size_t next_gone = 0;
                for (int from = gone.front(); from < all_rows; ++from) {
                    if (next_gone < gone.size() && gone[next_gone] == from) {
                        ++next_gone;
                        continue;
                    }
                    for (int column = 0; column < columns; ++column)
                        table->setItem(to, column, table->takeItem(from, column));
                    ++to;
                }
            }
            if (to > gone.front() && columns > 0)
                Q_EMIT table->model()->dataChanged(table->model()->index(gone.front(), 0),
                                                   table->model()->index(to - 1, columns - 1));
            table->setRowCount(to);
        } else {
            // From the bottom, a run of neighbouring rows at a time.
            for (std::size_t end = gone.size(); end > 0;) {
                std::size_t start = end - 1;
                while (start > 0 && gone[start - 1] == gone[start] - 1)
                    --start;
                table->model()->removeRows(gone[start], static_cast<int>(end - start));
                end = start;
            }
        }
        QItemSelectionModel* model = table->selectionModel();
        if (model != nullptr) {
            model->clearSelection();
            if (current_row >= 0 && current_row < table->rowCount())
                model->setCurrentIndex(table->model()->index(current_row, std::max(0, current_column)),
                                       QItemSelectionModel::NoUpdate);
            else
                model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        for (const CellRange& range : selection) {
            if (range.top < static_cast<int>(count))
                table->setRangeSelected(QTableWidgetSelectionRange(
                                            range.top, range.left,
                                            std::min(range.bottom, static_cast<int>(count) - 1), range.right),
                                        true);
        }
    }
    // Whether each staying row showed a height mark, and the results it showed, in its new place.
    std::vector<bool> were_marks;
    std::vector<ShownResults> were_shown;
    were_marks.reserve(kept);
    were_shown.reserve(kept);
    for (std::size_t row = 0; row < rows.ids.size(); ++row) {
        if (listed.count(rows.ids[row]) > 0) {
            were_marks.push_back(rows.marks[row]);
            were_shown.push_back(std::move(rows.results[row]));
        }
    }
    rows.ids.clear();
    rows.marks.clear();
    rows.results.clear();
    table->setRowCount(static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const EarthworkMeasurement& e = win.takeoff_section().earthworks[i];
        rows.ids.push_back(e.id);
        rows.marks.push_back(is_mark(e));
        rows.results.emplace_back(e);
        if (i < kept && changed.count(e.id) == 0) {
            if (were_shown[i].same_as(e))
                continue;
            changed.insert(e.id);
        }
        marks_touched = marks_touched || rows.marks.back() || (i < kept && were_marks[i]);
        fill_row(win, *table, static_cast<int>(i), e);
    }
    return true;
}

void bind_refresh(KelvoranQt& win)
{
    for (QPushButton* button : win.findChildren<QPushButton*>()) {
        if (button->property(panels::PENDING_OPERATION_PROPERTY).toString() ==
            QLatin1String(kRefreshOperation)) {
            bind(win, button, kRefreshOperation, [&win] { refresh_net_volumes(win); });
            mark_bound(button);
        }
    }
    for (QAction* action : win.findChildren<QAction*>()) {
        if (action->property(panels::PENDING_OPERATION_PROPERTY).toString() ==
            QLatin1String(kRefreshOperation)) {
            bind(win, action, kRefreshOperation, [&win] { refresh_net_volumes(win); });
            mark_bound(action);
        }
    }
}

} // namespace

double scale(const KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    const double value = scale_for(win.pdf_section()._pdf_state, earthwork.pdf_path);
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

EarthworkLevelModelStore& level_models(KelvoranQt& win)
{
    // The one-off calculators (a drag step, the redraw) take the models of the full passes: after
    // an edit of marks the pass models the page once and the redraw that follows reads it.
    return pass_cache(win).level_models();
}

EarthworkCalculator calculator(KelvoranQt& win)
{
    EarthworkCalculator result(
        win.takeoff_section().earthworks,
        [&win](const QString& path) { return scale_for(win.pdf_section()._pdf_state, path); },
        win.standard_section().unit_system);
    result.share_level_models(&level_models(win));
    result.share_shapes(&pass_cache(win).shapes());
    return result;
}

void recalculate(KelvoranQt& win, EarthworkMeasurement& earthwork)
{
    calculator(win).recalculate_earthwork(earthwork);
}

namespace {

// The window's results of the last full pass; a pass computes again only what an edit touched.
class PassCacheHolder : public QObject
{
public:
    explicit PassCacheHolder(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("earthwork_pass_cache"));
    }
    EarthworkPassCache cache;
};

} // namespace

EarthworkPassCache& pass_cache(KelvoranQt& win)
{
    auto* holder =
        win.findChild<PassCacheHolder*>(QStringLiteral("earthwork_pass_cache"), Qt::FindDirectChildrenOnly);
    if (holder == nullptr)
        holder = new PassCacheHolder(&win);
    return holder->cache;
}

void full_pass(KelvoranQt& win)
{
    earthwork_full_pass(
        win.takeoff_section().earthworks,
        [&win](const QString& path) { return scale_for(win.pdf_section()._pdf_state, path); },
        win.standard_section().unit_system, &pass_cache(win));
}

void refresh_table(KelvoranQt& win)
{
    if (win.earth_table == nullptr)
        return;
    full_pass(win);
    fill_table(win);
    earthwork_tree::rebuild_items_list(win);
    refresh_level_ranges(win);
}

void refill_shown(KelvoranQt& win)
{
    if (win.earth_table != nullptr) {
        fill_table(win);
        earthwork_tree::rebuild_items_list(win);
        refresh_level_ranges(win);
    }
    earthwork_graphics::rebuild_graphics(win);
}

void refresh_level_ranges(KelvoranQt& win)
{
    QTableWidget* table = win.earth_level_table;
    if (table == nullptr)
        return;
    const QSignalBlocker blocker(table);
    const std::vector<LevelRange> ranges = earthwork_level_ranges(win.takeoff_section().earthworks);
    table->setRowCount(static_cast<int>(ranges.size()));
    int row = 0;
    for (const LevelRange& range : ranges) {
        const QString text =
            QStringLiteral("%1 - %2")
                .arg(length_to_display(range.start, win.standard_section().unit_system), 0, 'f', 2)
                .arg(length_to_display(range.end, win.standard_section().unit_system), 0, 'f', 2);
        const QStringList cells{text, QString::number(range.existing), QString::number(range.planned)};
        for (int column = 0; column < cells.size(); ++column) {
            auto* cell = new QTableWidgetItem(cells[column]);
            cell->setData(Qt::UserRole, QVariantList{range.start, range.end});
            table->setItem(row, column, cell);
        }
        ++row;
    }
}

void refresh_net_volumes(KelvoranQt& win)
{
    int nets = 0;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (e.net && e.kind.toLower() == QLatin1String("excavation"))
            ++nets;
    }
    // The notice recalculates, lists and draws them.
    announce(win, Change::EarthworksChanged);
    win.autosave_project();
    set_status(win, QStringLiteral("Earthworks refreshed. Recalculated %1 net excavation(s).").arg(nets));
}

double typical_factor(KelvoranQt& win, const EarthworkMeasurement& earthwork)
{
    return quantity_controller::_page_typical_factor(win, earthwork.pdf_path, earthwork.page_index);
}

void apply_field_ranges(KelvoranQt& win)
{
    const double limit = kMaxLevelMetres * length_factor(win.standard_section().unit_system);
    for (QDoubleSpinBox* spin : {win.earth_existing_spin, win.earth_planned_spin}) {
        if (spin != nullptr)
            spin->setRange(-limit, limit);
    }
    if (win.earth_bottom_offset_spin != nullptr)
        win.earth_bottom_offset_spin->setRange(0.0, limit);
    if (win.earth_depth_spin != nullptr) {
        // The one depth field holds a bottom level in that mode, which may lie below 0.
        const bool level =
            win.earth_depth_mode_combo != nullptr &&
            win.earth_depth_mode_combo->currentData().toString() == QLatin1String("bottom_level");
        win.earth_depth_spin->setRange(level ? -limit : 0.0, limit);
    }
}

namespace {

// The notice of an edit of the earthworks with the ids: the pass over every earthwork, then only
// the table rows, tree rows and graphics of what it changed.
void refresh_after_edit(KelvoranQt& win, const std::set<int>& edited)
{
    full_pass(win);
    std::set<int> changed = edited;
    bool marks_touched = false;
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (changed.count(e.id) > 0 && is_mark(e)) {
            marks_touched = true;
            break;
        }
    }
    if (!update_table_rows(win, changed, marks_touched)) {
        refill_shown(win);
        return;
    }
    earthwork_tree::update_items_list(win, &changed);
    if (marks_touched)
        refresh_level_ranges(win);
    // A net excavation in focus (in edit, highlighted, isolated or selected) draws its overlaps with
    // its neighbours, which an edit of those may move without changing its own results.
    std::set<int> focus = earthwork_graphics::live_ids(win);
    if (win._earthwork_edit_id)
        focus.insert(*win._earthwork_edit_id);
    focus.insert(win._highlight_earthwork_ids.begin(), win._highlight_earthwork_ids.end());
    focus.insert(win._isolate_earthwork_ids.begin(), win._isolate_earthwork_ids.end());
    // The height marks are read by the level labels of the excavations dug to a level: after an edit
    // of marks each one is compared with what it shows. The others' drawings read the marks only
    // through their own results, whose change put them among the changed already.
    std::set<int> only = changed;
    if (!focus.empty() || marks_touched) {
        for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
            if ((e.net && focus.count(e.id) > 0) ||
                (marks_touched && earthwork_key(e.kind) == QLatin1String("excavation") &&
                 earthwork_has_level_summary(e)))
                only.insert(e.id);
        }
    }
    earthwork_graphics::rebuild_graphics(win, false, &only);
}

} // namespace

void on_change(KelvoranQt& win, Change changes)
{
    // Without the table the edit's notice is a full one: nothing shown tells what differs.
    if (const std::set<int>* ids = changed_earthwork_ids(win);
        ids != nullptr && changes == Change::EarthworksChanged && win.earth_table != nullptr) {
        refresh_after_edit(win, *ids);
        return;
    }
    if (any_of(changes, Change::EarthworksChanged | Change::ScaleChanged | Change::UnitsChanged |
                            Change::HistoryRestored | Change::ProjectReplaced | Change::PdfRemoved)) {
        // Without the table the quantities are still brought up to date.
        if (win.earth_table == nullptr)
            full_pass(win);
        refresh_table(win);
    }
    earthwork_graphics::rebuild_graphics(win);
}

void on_workspace_changed(KelvoranQt& win, int index)
{
    if (win.measure_workspace_tabs == nullptr)
        return;
    if (win.measure_workspace_tabs->widget(index) == win.tab_earthworks && win.tab_earthworks != nullptr) {
        guarded_step(win, "_rebuild_earthwork_graphics",
                     [&win] { earthwork_graphics::rebuild_graphics(win); });
        // The table refresh brings the level ranges with it.
        guarded_step(win, "refresh_earthworks_table", [&win] { refresh_table(win); });
        return;
    }
    // Back on the measurements: their focus and look, a failure ending the step silently.
    try {
        if (const auto& clear = item_flow_seams(win)._clear_earthwork_active_focus)
            clear(win);
        if (const auto& redraw = item_flow_seams(win)._rebuild_measurement_graphics)
            redraw(win);
    } catch (...) {
        // The workspace is shown as it is.
    }
}

void connect_controls(KelvoranQt& win)
{
    bind_refresh(win);
    if (win.measure_workspace_tabs != nullptr)
        QObject::connect(win.measure_workspace_tabs, &QTabWidget::currentChanged, &win,
                         [&win](int index) { on_workspace_changed(win, index); });
    apply_field_ranges(win);
    if (win.earth_depth_mode_combo != nullptr)
        QObject::connect(win.earth_depth_mode_combo, &QComboBox::currentIndexChanged, &win,
                         [&win](int) { apply_field_ranges(win); });
}

} // namespace kelvoran::ui::earthwork_controller
