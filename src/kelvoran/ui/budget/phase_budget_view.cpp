/*
 * Keeps the phase list and the read-only table of one phase's budget in step with the project. A
 * refresh first refills the list, which settles the active phase, and then either empties the
 * table, waits for the project budget, hands the pricing to the worker or prices at once. Both
 * pricing paths end in show_phase_budget_build, which fills the table and clears the phase
 * budget's out-of-date mark. The active phase id lives in the window and is written by the list's
 * selection and search handlers as well as by the refill. The share calculation takes only a
 * project state, so the worker can run it over a snapshot.
 */
#include "kelvoran/ui/budget/phase_budget_view.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/budget/budget_build.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/phase_budget_worker.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/widgets/row_heights.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui::budget_controller {

namespace {

// The environment is read on each call, and only the exact value "1" turns the debug lines on.
bool debug_on()
{
    return qgetenv("MORVALEN_DEBUG") == "1";
}

// Appends to budget_debug.log in the process's current directory. The file is opened and closed
// for each line, and a line is dropped silently when the file cannot be opened.
void debug_line(const QString& line)
{
    QFile file(QDir::current().filePath(QStringLiteral("budget_debug.log")));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

// A cell may hold its figure as text or as a number. Text that reads as a grouped decimal is
// formatted like a number, blank text gives an empty string, and other text is shown as stored, so
// a note in an amount column is not lost.
QString money_text(const BudgetCell& cell)
{
    if (cell.is_text()) {
        const QString text = cell.text();
        if (text.trimmed().isEmpty())
            return {};
        const auto value = read_grouped_decimal_number(text);
        if (!value)
            return text;
        return format_money_shown(*value);
    }
    return format_money_shown(cell.number());
}

// Rebuilds the table from zero rows, so no item or colour of the phase shown before survives. May
// throw; show_phase_budget_build catches that and leaves the out-of-date mark alone.
void fill_phase_table(KelvoranQt& win, const std::vector<BudgetRow>& rows)
{
    QTableWidget& table = *win.table_phase_budget;
    const QSignalBlocker blocker(&table);
    table.setRowCount(0);
    table.setRowCount(static_cast<int>(rows.size()));
    QFont font = table.font();
    // A font sized in pixels reports a point size of -1 and is left as it is. Otherwise the size
    // is cut to a whole number after scaling: 10 pt gives 9.5 and so 9, and it does not go below
    // 1.
    if (font.pointSizeF() > 0)
        font.setPointSize(std::max(1, static_cast<int>(font.pointSizeF() * 0.95)));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const BudgetRow row = _normalize_budget_display_row(rows[static_cast<std::size_t>(r)]);
        // A row with a quantity, negative ones included, is drawn as a white line; a row whose
        // quantity is zero gets the tinted background of a heading.
        const bool leaf = std::abs(_row_qty_value(row)) > 0.0;
        const QColor background(leaf ? QStringLiteral("#ffffff") : QStringLiteral("#e6f0ff"));
        const QColor foreground(leaf ? QStringLiteral("#2b2f38") : QStringLiteral("#000000"));
        for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c) {
            const BudgetCell cell = budget_cell(row, c);
            QString text;
            switch (c) {
            // The quantity takes the same path as the amounts, so figures stored as text and as
            // numbers come out in one format.
            case BUDGET_QUANTITY_COL:
            case BUDGET_MATERIAL_UNIT_COL:
            case BUDGET_LABOR_UNIT_COL:
            case BUDGET_MATERIAL_TOTAL_COL:
            case BUDGET_LABOR_TOTAL_COL:
            case BUDGET_TOTAL_COL:
                text = money_text(cell);
                break;
            case BUDGET_UNIT_COL:
                text = shown_unit_text(cell.text());
                break;
            case BUDGET_GROSS_NET_COL:
                text = shown_decimal_marks_in_text(cell.text());
                break;
            default:
                text = cell.text();
            }
            auto* item = new QTableWidgetItem(text);
            // Without Qt::ItemIsEditable the cells can be selected and copied from but not
            // changed.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setFont(font);
            item->setBackground(background);
            item->setForeground(foreground);
            table.setItem(r, c, item);
        }
    }
    // Sizing happens on the first fill only, remembered as a property of the table itself, so
    // column widths the user sets later survive the next phase. The fixed widths come after
    // resizeColumnsToContents, which would otherwise overwrite them.
    if (!table.property("_phase_budget_columns_sized").toBool()) {
        table.resizeColumnsToContents();
        size_rows_to_contents(table);
        for (const auto& [column, width] : {std::pair{1, 420}, {8, 100}, {9, 220}, {10, 180}, {11, 180}})
            table.setColumnWidth(column, width);
        table.setProperty("_phase_budget_columns_sized", true);
    }
}

} // namespace

// Works in two passes: the first creates the entries and picks an active phase if there is none,
// the second finds the entry to make current. The caller's id is read at the start and written
// back at the end.
void refill_phase_list(KelvoranQt& win, QListWidget& list, const QLineEdit* search,
                       std::optional<int>& active_id)
{
    // clear() and setCurrentItem() would otherwise report a selection change, and its slot
    // refreshes the view, which comes back here.
    const QSignalBlocker blocker(&list);
    std::optional<int> active = active_id;
    // The id of a phase that has since been deleted is dropped here, so that the loop below can
    // choose the first entry the search leaves visible.
    if (active && std::none_of(win.phase_section().phases.begin(), win.phase_section().phases.end(),
                               [&](const Phase& p) { return p.id == *active; }))
        active.reset();
    const QString needle = search != nullptr ? search->text().trimmed().toLower() : QString();
    list.clear();
    for (const Phase& phase : win.phase_section().phases) {
        auto* entry =
            new QListWidgetItem(phase_list_entry_text(phase.name, phase.pdf_path, phase.page_index), &list);
        // The id under Qt::UserRole is the only link from an entry back to its phase; the
        // selection slot, the filter and the worker's reselection read it.
        entry->setData(Qt::UserRole, phase.id);
        entry->setData(Qt::UserRole + 1, QVariantList{phase.id});
        const bool hidden = !needle.isEmpty() && !entry->text().toLower().contains(needle);
        entry->setHidden(hidden);
        if (!active && !hidden)
            active = phase.id;
    }
    QListWidgetItem* current = nullptr;
    for (int i = 0; i < list.count(); ++i) {
        QListWidgetItem* entry = list.item(i);
        if (active && entry->data(Qt::UserRole).toInt() == *active && !entry->isHidden())
            current = entry;
    }
    // The active phase exists but the search hides it: the first visible entry takes its place,
    // and its id becomes the active one.
    if (current == nullptr) {
        for (int i = 0; i < list.count() && current == nullptr; ++i) {
            if (!list.item(i)->isHidden()) {
                current = list.item(i);
                active = current->data(Qt::UserRole).toInt();
            }
        }
    }
    if (current != nullptr)
        list.setCurrentItem(current);
    active_id = active;
}

namespace {

// Turns one phase's entry into a map from measurement id to share; a phase without an entry gives
// an empty map.
MeasurementRatios shares_of(const PhaseRatios& ratios, int phase_id)
{
    MeasurementRatios shares;
    if (const PhaseShares* entry = phase_shares(ratios, phase_id)) {
        // Several shares of one measurement add up, negative ones count as 0 and the sum stops at
        // 1. Shares of 0.7 and 0.5 give 1.0; shares of -0.2 and 0.4 give 0.4.
        for (const MeasurementShare& s : entry->shares)
            shares[s.measurement_id] = std::min(1.0, shares[s.measurement_id] + std::max(0.0, s.share));
    }
    return shares;
}

// A failure leaves the phases without shares, as the tab shows them then.
PhaseRatios ratios_of(const ProjectState& state, const std::vector<Phase>& phases)
{
    try {
        return compute_phase_ratios(phases, state.measurements, state.items, [&state](const QString& key) {
            return scale_for(state._pdf_state, key);
        });
    } catch (...) {
        return {};
    }
}

} // namespace

// An id that matches no phase gives an empty map.
MeasurementRatios phase_measurement_shares(KelvoranQt& win, int phase_id)
{
    // Only the shown phase's shares are needed; the other phases' outlines are not measured.
    std::vector<Phase> shown;
    for (const Phase& phase : win.phase_section().phases) {
        if (phase.id == phase_id)
            shown.push_back(phase);
    }
    return shares_of(ratios_of(win, shown), phase_id);
}

std::vector<PhaseGroupShares> listed_phase_shares(KelvoranQt& win, int phase_id)
{
    return listed_phase_shares_of(win, phase_id);
}

// Gives one entry for each phase from the first up to and including the one asked for, in project
// order, because the phases before it carry into its pricing. With phases 4, 7 and 9, asking for 7
// gives the entries of 4 and 7. The result is never empty and the asked phase is last, which
// refresh_phase_budget_view relies on when it reads back().
std::vector<PhaseGroupShares> listed_phase_shares_of(const ProjectState& state, int phase_id)
{
    std::vector<Phase> listed;
    for (const Phase& phase : state.phases) {
        listed.push_back(phase);
        if (phase.id == phase_id)
            break;
    }
    // When the id was not found the loop has collected the whole project. The list is emptied
    // then, so that the last phase's shares are not taken for those of the phase asked for.
    if (listed.empty() || listed.back().id != phase_id)
        listed.clear();
    const PhaseRatios ratios = ratios_of(state, listed);
    std::vector<PhaseGroupShares> out;
    for (const Phase& phase : listed) {
        PhaseGroupShares entry{shares_of(ratios, phase.id), {}};
        try {
            // The ratios are asked for one phase at a time, though over the full phase list. A
            // failure costs only this phase its earthwork shares; its measurement shares stay.
            entry.earthwork_shares =
                _earthwork_ratios_for_phase_ids(state.phases, state.earthworks, {phase.id});
        } catch (...) {
            entry.earthwork_shares.clear();
        }
        out.push_back(std::move(entry));
    }
    // A phase that is not listed (any more) has no shares, as before.
    if (out.empty())
        out.emplace_back();
    return out;
}

// Only the comparison ignores case and outer spaces: " M² " becomes "m2", while an unmatched unit
// comes back exactly as stored, spaces included.
QString shown_unit_text(const QString& unit)
{
    const QString u = unit.trimmed().toLower();
    if (u == QLatin1String("m2") || u == QString::fromUtf8("m²") || u == QLatin1String("m^2"))
        return QStringLiteral("m2");
    if (u == QLatin1String("m3") || u == QString::fromUtf8("m³") || u == QLatin1String("m^3"))
        return QStringLiteral("m3");
    return unit;
}

QString phase_list_entry_text(const QString& name, const QString& pdf_path, int page_index)
{
    QString base = QFileInfo(pdf_path).fileName();
    // Embedded PDFs are keyed "embedded://name.pdf#digest": the user knows the name.
    if (const qsizetype hash = base.lastIndexOf(QLatin1Char('#')); hash > 0)
        base = base.left(hash);
    if (base.isEmpty())
        base = QStringLiteral("phase");
    const QString shown = name.trimmed().isEmpty() ? QStringLiteral("Phase") : name;
    return QStringLiteral("%1 (%2 p.%3)").arg(shown, base).arg(page_index + 1);
}

// The order of the steps matters: the refill settles the active phase, the project budget must be
// current before a phase is priced from its rows, and only then is it decided where the pricing
// runs. When it waits or goes to the worker this returns with the old figures still in the table.
void refresh_phase_budget_view(KelvoranQt& win, bool force)
{
    if (!force && win._budget_refresh_mode() != QLatin1String("auto")) {
        win.session_section()._budget_dirty = true;
        update_performance_toggle_buttons(win);
        return;
    }
    if (win.phase_budget_list == nullptr || win.table_phase_budget == nullptr)
        return;
    refill_phase_list(win, *win.phase_budget_list, win.phase_budget_search, win._phase_budget_active_id);
    // Passing no phase records that the table shows none and drops a pricing still running, whose
    // result would otherwise land in the emptied table.
    if (!win._phase_budget_active_id) {
        phase_budget_shown_at_once(win, std::nullopt);
        const QSignalBlocker blocker(win.table_phase_budget);
        win.table_phase_budget->setRowCount(0);
        return;
    }
    // The project budget out of date: built on a worker first, and the tab refreshed once it lands.
    if (phase_budget_waits_for_budget(win))
        return;
    const int phase_id = *win._phase_budget_active_id;
    // Many phases before it over a large take-off: priced on a worker, the table filled once done.
    if (phase_pricing_goes_to_worker(win, phase_id)) {
        start_phase_budget_pricing(win, phase_id);
        return;
    }
    // Called before pricing here, so that an older pricing still on the worker counts as
    // superseded and cannot replace these figures when it ends.
    phase_budget_shown_at_once(win, phase_id);
    const std::vector<PhaseGroupShares> listed = listed_phase_shares(win, phase_id);
    show_phase_budget_build(win, phase_id, listed.back().shares, build_listed_phase_budget_rows(win, listed));
}

// Reached from the direct path and from the worker's landing, always on the GUI thread. The
// out-of-date mark is cleared only after the table was filled; when the fill throws a
// std::exception the mark keeps its value, and the failure is written only in debug mode. The
// shares serve the debug lines alone.
void show_phase_budget_build(KelvoranQt& win, int phase_id, const MeasurementRatios& shares,
                             const PhaseBudgetBuild& build)
{
    if (win.table_phase_budget == nullptr)
        return;
    try {
        fill_phase_table(win, build.rows);
    } catch (const std::exception& failure) {
        if (debug_on())
            debug_line(QStringLiteral("[phase_budget_fill_error] pid=%1 %2")
                           .arg(phase_id)
                           .arg(QString::fromUtf8(failure.what())));
        return;
    }
    // The fill made new rows, so the text still in the search field has to be applied to them
    // again.
    if (win.phase_budget_table_search != nullptr)
        _apply_budget_table_search(win.table_phase_budget, win.phase_budget_table_search->text());
    win.session_section()._phase_budget_dirty = false;
    if (debug_on()) {
        // The start values are the opposite ends of the 0 to 1 range, so the first share replaces
        // them: 0.25 and 0.8 give min 0.25 and max 0.8. Without shares both are written as 0
        // instead of the start values.
        double low = 1.0, high = 0.0;
        for (const auto& [id, share] : shares) {
            low = std::min(low, share);
            high = std::max(high, share);
        }
        debug_line(QStringLiteral(
                       "[phase_budget] pid=%1 rows=%2 item_totals=%3 shares=%4 measurements=%5 min=%6 max=%7")
                       .arg(phase_id)
                       .arg(build.rows.size())
                       .arg(build.item_totals)
                       .arg(shares.size())
                       .arg(build.measurements)
                       .arg(format_fixed(shares.empty() ? 0.0 : low, 3),
                            format_fixed(shares.empty() ? 0.0 : high, 3)));
        for (const PhaseBudgetContribution& c : build.contributions)
            debug_line(QStringLiteral("[phase_ratio] mid=%1 item=%2 qty=%3 share=%4 contribution=%5")
                           .arg(c.measurement_id)
                           .arg(c.item_idx)
                           .arg(format_fixed(c.quantity, 4), format_fixed(c.share, 4),
                                format_fixed(c.contribution, 4)));
        debug_line(QStringLiteral("[phase_budget_fill] pid=%1 rows=%2 cells=%3")
                       .arg(phase_id)
                       .arg(build.rows.size())
                       .arg(build.rows.size() * BUDGET_COLUMN_COUNT));
    }
}

// The refresh is forced, so a chosen phase is shown in the manual refresh modes too. It refills
// the very list that sent the signal; the refill blocks that list's signals, so this slot is not
// entered again.
void _on_phase_budget_selected(KelvoranQt& win)
{
    const QListWidgetItem* current =
        win.phase_budget_list != nullptr ? win.phase_budget_list->currentItem() : nullptr;
    win._phase_budget_active_id =
        current != nullptr ? std::optional<int>(current->data(Qt::UserRole).toInt()) : std::nullopt;
    refresh_phase_budget_view(win, true);
}

// Hides and shows the existing entries instead of recreating them. If phase 7 is active and the
// text leaves only 4 and 9 visible, 4 becomes active; if nothing is visible the active id is
// cleared, which the search slot takes as the sign to empty the table.
void filter_phase_list(QListWidget& list, const QString& text, std::optional<int>& active_id)
{
    const QSignalBlocker blocker(&list);
    const QString needle = text.trimmed().toLower();
    QListWidgetItem* current = nullptr;
    QListWidgetItem* first = nullptr;
    for (int i = 0; i < list.count(); ++i) {
        QListWidgetItem* entry = list.item(i);
        entry->setHidden(!needle.isEmpty() && !entry->text().toLower().contains(needle));
        if (entry->isHidden())
            continue;
        if (first == nullptr)
            first = entry;
        if (active_id && entry->data(Qt::UserRole).toInt() == *active_id)
            current = entry;
    }
    if (current == nullptr)
        current = first;
    if (current != nullptr)
        list.setCurrentItem(current);
    active_id = current != nullptr ? std::optional<int>(current->data(Qt::UserRole).toInt()) : std::nullopt;
}

// The filter runs first because it decides the active phase; the forced refresh then prices that
// one.
void _on_phase_budget_search(KelvoranQt& win, const QString& text)
{
    if (win.phase_budget_list != nullptr)
        filter_phase_list(*win.phase_budget_list, text, win._phase_budget_active_id);
    if (!win._phase_budget_active_id) {
        // Nothing matches: the table is emptied.
        phase_budget_shown_at_once(win, std::nullopt);
        if (win.table_phase_budget != nullptr) {
            const QSignalBlocker blocker(win.table_phase_budget);
            win.table_phase_budget->setRowCount(0);
        }
        return;
    }
    refresh_phase_budget_view(win, true);
}

// The project budget goes first because the phase is priced from its rows. The mark set here stays
// until figures are really in the table, even if they arrive later from a worker. The status text
// comes last: whether it is said now or kept for later depends on the wait or pricing that the
// refresh has just started.
void _refresh_phase_budget_from_project(KelvoranQt& win)
{
    win.session_section()._phase_budget_dirty = true;
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(true); });
    guarded_step(win, nullptr, [&win] { refresh_phase_budget_view(win, true); });
    // On a large take-off the figures come from a worker: the line says so once they are shown.
    say_when_phase_budget_shown(win, QStringLiteral("Phase budget refreshed from project budget."));
}

// The window is the context object of the connections, so they end with it and the captured
// reference is not used after that.
void connect_phase_budget_controls(KelvoranQt& win)
{
    bind(win, win.btn_refresh_phase_budget, "_refresh_phase_budget_from_project",
         [&win] { _refresh_phase_budget_from_project(win); });
    // Refilling and filtering block the list's signals, so the phase they make current does not
    // arrive here as a choice of the user.
    if (win.phase_budget_list != nullptr)
        QObject::connect(win.phase_budget_list, &QListWidget::itemSelectionChanged, &win,
                         safe_slot(
                             QStringLiteral("_on_phase_budget_selected"),
                             [&win] { _on_phase_budget_selected(win); }, &win, true));
    if (win.phase_budget_search != nullptr) {
        QObject::connect(win.phase_budget_search, &QLineEdit::textChanged, &win,
                         safe_slot(
                             QStringLiteral("_on_phase_budget_search"),
                             [&win](const QString& text) { _on_phase_budget_search(win, text); }, &win,
                             true));
        mark_bound(win.phase_budget_search);
    }
    if (win.phase_budget_table_search != nullptr) {
        // This search works on the rows already in the table; no phase is priced again.
        QObject::connect(
            win.phase_budget_table_search, &QLineEdit::textChanged, &win,
            safe_slot(
                QStringLiteral("_on_phase_budget_table_search"),
                [&win](const QString& text) { _apply_budget_table_search(win.table_phase_budget, text); },
                &win, true));
        mark_bound(win.phase_budget_table_search);
    }
    // The item flow reaches the refresh through this hook. The lambda captures nothing and acts on
    // the window it is given.
    item_flow_seams(win)._refresh_phase_budget_view = [](KelvoranQt& w, bool force) {
        refresh_phase_budget_view(w, force);
    };
}

} // namespace kelvoran::ui::budget_controller
