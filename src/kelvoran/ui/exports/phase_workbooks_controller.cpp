/*
 * Turns the window's budget into two kinds of one-sheet workbook, one with a column group per
 * phase group and one in the Planyard layout. Each action first calls current_budget, then asks a
 * plan function for the sheet, and passes a planned sheet to finish_workbook_export with its file
 * name prefix and messages. The plan functions return no sheet when there is nothing to write,
 * which the actions turn into a notice instead of a file. An exception while planning or finishing
 * is logged and shown under the export's error title.
 */
#include "kelvoran/ui/exports/phase_workbooks_controller.h"

#include "kelvoran/exports/export_files.h"
#include "kelvoran/exports/phase_columns.h"
#include "kelvoran/exports/planyard_workbook.h"
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/planyard_budget_view.h"
#include "kelvoran/ui/exports/budget_workbook_controller.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QPushButton>

#include <exception>
#include <set>

namespace kelvoran::ui::phase_workbooks_controller {

namespace {

// The currency setting is trimmed and upper-cased, so " chf " gives "CHF"; a blank setting falls
// back to "EUR".
QString currency_code_of(const KelvoranQt& win)
{
    const QString code = win.standard_section().currency.trimmed().toUpper();
    return code.isEmpty() ? QStringLiteral("EUR") : code;
}

// The result starts empty and is assigned only once the computation has returned, so a computation
// that fails part way cannot leave half-filled ratios here.
PhaseRatios all_phase_ratios(KelvoranQt& win)
{
    PhaseRatios ratios;
    guarded_step(win, "export_phase_ratios",
                 [&win, &ratios] { ratios = phase_controller::_compute_phase_ratios(win); });
    return ratios;
}

std::vector<int> ids_of(const std::vector<Phase>& phases)
{
    std::vector<int> ids;
    for (const Phase& phase : phases)
        ids.push_back(phase.id);
    return ids;
}

// The label of one phase in the scope list. A phase "North" with key "plans/ground.pdf" and
// page_index 1 gives "North (ground.pdf p.2)", since the stored page index counts from 0.
QString scope_entry_text(const Phase& phase)
{
    const QString name = phase.name.trimmed().isEmpty() ? QStringLiteral("Phase") : phase.name;
    const QString key = phase.pdf_path;
    // The later of the two separators wins, so keys with forward slashes, backslashes or a mix are
    // all cut to their last segment. With neither present both searches give -1 and the whole key
    // is kept.
    const qsizetype cut = std::max(key.lastIndexOf(u'/'), key.lastIndexOf(u'\\'));
    // A key that is empty or ends in a separator leaves nothing here, hence the fallback below.
    QString segment = cut >= 0 ? key.mid(cut + 1) : key;
    if (segment.isEmpty())
        segment = QStringLiteral("phase");
    return QStringLiteral("%1 (%2 p.%3)").arg(name, segment).arg(phase.page_index + 1);
}

} // namespace

// Works through lists that run in parallel: entry g of the combined maps, the normalised maps, the
// shares and the builds all belong to phase_groups[g]. A step that dropped or reordered a group
// would put one group's rows under another's name.
std::vector<PhaseColumnGroup> phase_column_groups(KelvoranQt& win)
{
    const auto phase_groups = _ordered_phase_groups(win.phase_section().phases);
    const PhaseRatios ratios = all_phase_ratios(win);
    // One map is pushed for each group, even for a group without shares, to keep the index in
    // step.
    std::vector<MeasurementShareMap> combined;
    for (const auto& [name, phases] : phase_groups)
        combined.push_back(_combined_phase_measurement_ratios(ratios, ids_of(phases)));
    // Normalising needs the maps of all groups at once, so it can only run after the loop above
    // has combined each group's phases.
    const std::vector<MeasurementShareMap> normalized = _normalized_phase_group_ratio_maps(combined);
    std::vector<budget_controller::PhaseGroupShares> shares;
    for (std::size_t g = 0; g < phase_groups.size(); ++g) {
        // Earthworks are not part of the measurement maps; their ratios are worked out separately
        // from the set of phase ids in the group.
        std::set<int> ids;
        for (const Phase& phase : phase_groups[g].second)
            ids.insert(phase.id);
        shares.push_back(
            {normalized[g], _earthwork_ratios_for_phase_ids(win.phase_section().phases,
                                                            win.takeoff_section().earthworks, ids)});
    }
    // One call builds all groups, and the result is read back by position, so it has to hold one
    // build per entry of shares in the same order.
    std::vector<budget_controller::PhaseBudgetBuild> builds =
        budget_controller::build_phase_group_budget_rows(win, shares);
    std::vector<PhaseColumnGroup> groups;
    // The rows and their sources are moved out together; builds is not read again after this loop.
    for (std::size_t g = 0; g < phase_groups.size(); ++g)
        groups.push_back(
            {phase_groups[g].first, std::move(builds[g].rows), std::move(builds[g].row_sources)});
    return groups;
}

// The notice is written only when no sheet is returned, with a different text for each of the two
// reasons.
std::optional<PlannedSheet> plan_phase_columns_sheet(KelvoranQt& win, QString& notice)
{
    // The project rows are checked before anything else, so an empty budget costs no phase shares
    // or group builds.
    const ExportBudgetRows project = budget_workbook_controller::project_rows_for_export(win);
    if (project.rows.empty()) {
        notice = QStringLiteral("No budget rows to export.");
        return std::nullopt;
    }
    std::optional<PlannedSheet> sheet =
        phase_columns_sheet(project.rows, project.sources, phase_column_groups(win), currency_code_of(win));
    if (!sheet)
        notice = QStringLiteral("No phase column data to export.");
    return sheet;
}

// A phase id that is no longer in the window's list leaves rows empty and so ends like a budget
// without rows: no sheet, and no exception.
std::optional<PlannedSheet> plan_planyard_sheet(KelvoranQt& win, std::optional<int> phase_id)
{
    std::vector<BudgetRow> rows;
    if (!phase_id) {
        rows = budget_workbook_controller::project_rows_for_export(win).rows;
    } else {
        const auto found = std::find_if(win.phase_section().phases.begin(), win.phase_section().phases.end(),
                                        [&phase_id](const Phase& phase) { return phase.id == *phase_id; });
        if (found != win.phase_section().phases.end()) {
            // As the Phase budget tab shows the phase, its cents carried from the phases before it.
            rows = budget_controller::build_listed_phase_budget_rows(
                       win, budget_controller::listed_phase_shares(win, found->id))
                       .rows;
        }
    }
    if (!_has_exportable_budget_rows(rows))
        return std::nullopt;
    // The same root settings go into both the entries and the sheet, so the two agree on them.
    const PlanyardRoot root = budget_controller::_planyard_root_settings(win);
    const PlanyardPercents percents = budget_controller::_planyard_percent_values(win);
    return planyard_sheet(planyard_export_entries(rows, win.budget_section()._planyard_budget_mapping, root),
                          root, percents);
}

void action_export_phase_columns_excel(KelvoranQt& win)
{
    const QString title = QStringLiteral("Phase budget");
    const QString error_title = QStringLiteral("Phase budget export error");
    // Asked before the budget is touched, so a project without phases gets its own advice rather
    // than the general notice about missing data.
    if (win.phase_section().phases.empty()) {
        win.prompts.information(&win, title,
                                QStringLiteral("Create at least one phase before exporting phase columns."));
        return;
    }
    budget_controller::current_budget(win);
    try {
        QString notice;
        const std::optional<PlannedSheet> sheet = plan_phase_columns_sheet(win, notice);
        if (!sheet) {
            win.prompts.information(&win, title, notice);
            return;
        }
        // The empty string is the scope part: this workbook always covers the whole project,
        // whereas the Planyard export names its scope here.
        budget_workbook_controller::finish_workbook_export(
            win, {*sheet}, {sheet->title}, QStringLiteral("phase_budget_"), QString(),
            {title, QStringLiteral("Phase budget exported to:\n%1"), error_title});
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_export_phase_columns_excel"), failure);
        win.prompts.critical(&win, error_title, QString::fromUtf8(failure.what()));
    }
}

void action_export_planyard_excel(KelvoranQt& win)
{
    const QString title = QStringLiteral("Planyard export");
    const QString error_title = QStringLiteral("Planyard export error");
    QStringList entries{QStringLiteral("Whole project")};
    // A copy taken before the prompt, so the picked row is matched against the same list the
    // entries were made from.
    const std::vector<Phase> phases = win.phase_section().phases;
    for (const Phase& phase : phases)
        entries.append(scope_entry_text(phase));
    const std::optional<int> picked = win.prompts.list_entry(&win, QStringLiteral("Export Planyard budget"),
                                                             QStringLiteral("Export scope:"), entries, 0);
    // No choice and an index outside the entries both end the action silently.
    if (!picked || *picked < 0 || *picked >= entries.size())
        return;
    // Row 0 is the whole project, so phase rows are shifted by one: row 3 stands for phases[2].
    // The phase's id is passed on, not its position, and plan_planyard_sheet looks it up again in
    // the window's list.
    const std::optional<int> phase_id =
        *picked == 0 ? std::nullopt : std::optional<int>(phases[static_cast<std::size_t>(*picked - 1)].id);
    budget_controller::current_budget(win);
    try {
        const std::optional<PlannedSheet> sheet = plan_planyard_sheet(win, phase_id);
        if (!sheet) {
            win.prompts.information(&win, title, QStringLiteral("No budget rows to export."));
            return;
        }
        // Uses the id and not the phase's name: phase id 7 gives "phase_7".
        const QString scope =
            phase_id ? QStringLiteral("phase_%1").arg(*phase_id) : QStringLiteral("project");
        budget_workbook_controller::finish_workbook_export(
            win, {*sheet}, {sheet->title}, QStringLiteral("planyard_budget_"), scope,
            {title, QStringLiteral("Planyard budget exported to:\n%1"), error_title});
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_export_planyard_excel"), failure);
        win.prompts.critical(&win, error_title, QString::fromUtf8(failure.what()));
    }
}

// The Planyard export is reached from a button and a menu action; both are bound under the same
// name to the same function, so a change to one should be made to the other.
void connect_controls(KelvoranQt& win)
{
    bind(win, win.btn_export_phase_columns, "action_export_phase_columns_excel",
         [&win] { action_export_phase_columns_excel(win); });
    bind(win, win.btn_export_planyard_budget, "action_export_planyard_excel",
         [&win] { action_export_planyard_excel(win); });
    bind(win, win.act_export_planyard_excel, "action_export_planyard_excel",
         [&win] { action_export_planyard_excel(win); });
}

} // namespace kelvoran::ui::phase_workbooks_controller
