/*
 * Plans the project's Excel workbook in memory, lets the user choose among its sheets and writes
 * the chosen ones to the exports folder. Planning gathers the summary, budget, detail,
 * sub-component and phase data into PlannedSheet values, and sheets without content are mostly
 * left out. The choice is made by title, so titles connect the plan, the dialog and the writer.
 * finish_workbook_export() takes any planned sheets with its own texts, names the file, writes it
 * and reports the outcome. The window supplies the project data throughout, and the budget is
 * brought up to date before its rows are read.
 */
#include "kelvoran/ui/exports/budget_workbook_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/exports/budget_workbook.h"
#include "kelvoran/exports/export_files.h"
#include "kelvoran/exports/subcomponent_sheets.h"
#include "kelvoran/phases/phase_outline.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/project_leaves.h"
#include "kelvoran/ui/exports/take_off_sheets.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/widgets/qtable_sheet.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <set>
#include <unordered_set>

namespace kelvoran::ui::budget_workbook_controller {

namespace {

// Normalizes the project's currency, so " usd " becomes USD. A blank setting gives EUR, so the
// sheets never show an empty code.
QString currency_code_of(const KelvoranQt& win)
{
    const QString code = win.standard_section().currency.trimmed().toUpper();
    return code.isEmpty() ? QStringLiteral("EUR") : code;
}

// Falls back to the plain code when the currency has no display form and the lookup throws. A
// currency that cannot be displayed therefore does not stop the export.
QString currency_symbol_of(const KelvoranQt& win)
{
    try {
        return currency_display(win.standard_section().currency);
    } catch (const std::exception&) {
        return currency_code_of(win);
    }
}

// Returns null for an index outside the item list, which callers must check for. The pointer leads
// into the project's own list and holds only as long as that list is not changed.
const Item* item_at(const KelvoranQt& win, int index)
{
    if (index < 0 || index >= static_cast<int>(win.takeoff_section().items.size()))
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(index)];
}

// Totals and cost follow the one aggregation every budget reads, so a wall on a page counted three
// times and an item fixed at 12 pcs are priced as the budget prices them.
PlannedSheet summary_sheet(KelvoranQt& win, const QuantityEngine& engine)
{
    const ItemTotals totals = engine._aggregate_totals_by_item();
    std::vector<ProjectSummaryLine> lines;
    // Remembers which items already have a line. Measurements for items 2, 0, 2 give one line for
    // item 2 and one for item 0, in the order of their first measurement. Items that were never
    // measured do not appear.
    std::unordered_set<int> seen;
    for (const Measurement& measurement : win.takeoff_section().measurements) {
        if (!seen.insert(measurement.item_idx).second)
            continue;
        const Item* item = item_at(win, measurement.item_idx);
        if (item == nullptr)
            continue;
        ProjectSummaryLine line;
        line.code = item->evs_code;
        line.group = evs_node_name(win, item->evs_primary);
        line.sub_group = evs_node_name(win, item->evs_secondary);
        line.class_name = evs_node_name(win, item->evs_class);
        line.name = item->name;
        line.type = item->typ;
        // The quantity is the item's aggregated total, not this measurement's value. It and the
        // unit price are converted for the same unit system, so the two still fit together when
        // multiplied.
        line.quantity = convert_value_for_display(item->typ, totals.total(measurement.item_idx),
                                                  win.standard_section().unit_system);
        line.unit = item->unit;
        line.unit_price = price_to_display(item->unit_price, item->typ, win.standard_section().unit_system);
        lines.push_back(std::move(line));
    }
    return project_summary_sheet(lines, currency_code_of(win));
}

// Cuts after the last slash of either kind, because a stored path may come from another system.
// "plans/a.pdf" has its slash at 5 and gives "a.pdf"; a key without any slash is returned whole.
QString pdf_display_name(const QString& key)
{
    const qsizetype cut = std::max(key.lastIndexOf(u'/'), key.lastIndexOf(u'\\'));
    return cut >= 0 ? key.mid(cut + 1) : key;
}

// Gives one row per measurement with its own value, in project order and without combining rows of
// the same item. The summary sheet does the combining.
std::vector<PlannedRow> detail_rows(KelvoranQt& win)
{
    std::vector<PlannedRow> rows;
    rows.reserve(win.takeoff_section().measurements.size());
    for (const Measurement& measurement : win.takeoff_section().measurements) {
        const Item* item = item_at(win, measurement.item_idx);
        // Stands in for an item that cannot be found. The measurement keeps its row, with the
        // file, page and value filled in and the item columns taken from a default Item.
        static const Item none;
        const Item& it = item != nullptr ? *item : none;
        // Converted first and rounded afterwards, so the three decimals apply to the displayed
        // unit: 1.23456 becomes 1.235.
        const double value = round_to_decimals(
            convert_value_for_display(it.typ, measurement.value, win.standard_section().unit_system), 3);
        // Cells stand in the order of the headings given for the Details sheet, so both lists must
        // change together. Page indexes count from 0, so the first page is written as 1.
        rows.push_back(
            {PlannedCell::of_text(it.evs_code), PlannedCell::of_text(evs_node_name(win, it.evs_primary)),
             PlannedCell::of_text(evs_node_name(win, it.evs_secondary)),
             PlannedCell::of_text(evs_node_name(win, it.evs_class)), PlannedCell::of_text(it.name),
             PlannedCell::of_text(it.typ), PlannedCell::of_text(pdf_display_name(measurement.pdf_path)),
             PlannedCell::of_number(measurement.page_index + 1), PlannedCell::of_number(value),
             PlannedCell::of_text(it.unit)});
    }
    return rows;
}

// Copies the texts of the budget table on screen. Without a table the result is empty.
std::vector<QStringList> budget_table_texts(const KelvoranQt& win)
{
    std::vector<QStringList> rows;
    const QTableWidget* table = win.table_budget;
    if (table == nullptr)
        return rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList texts;
        for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            // A cell without an item becomes an empty text, so every row has exactly
            // BUDGET_COLUMN_COUNT entries and column positions stay aligned.
            texts.append(item != nullptr ? item->text() : QString());
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

} // namespace

// Returns the project budget's rows together with their sources. The helper receives the rows kept
// from the last budget, the texts now in the table and a function that collects the rows afresh.
ExportBudgetRows project_rows_for_export(KelvoranQt& win)
{
    // Called for its effect on the window, as the result is dropped. It must come first, since the
    // stored rows, their sources and the table are read right after it.
    budget_controller::current_budget(win);
    return _project_budget_rows_and_sources_for_export(
        win.budget_section()._last_budget_evs_rows, win.budget_section()._budget_row_sources,
        budget_table_texts(win), [&win] {
            // The fresh collection counts openings and uses the aggregated totals per item. The
            // collector returns the rows and fills the sources through the pointer it is given, so
            // both parts come from one pass.
            const QuantityEngine engine = quantity_controller::engine(win);
            BudgetLeafScope scope;
            scope.include_openings = true;
            scope.totals_by_item = engine._aggregate_totals_by_item().entries();
            ExportBudgetRows fresh;
            fresh.rows =
                budget_controller::_collect_evs_summary_rows(win, scope, {nullptr, &fresh.sources}).rows;
            return fresh;
        });
}

// Tells three outcomes apart: no value when the dialog was cancelled, an empty list when nothing
// was ticked or nothing could be offered, and otherwise the ticked names. Callers must handle
// cancelling and an empty choice separately.
std::optional<QStringList> _select_excel_sheets_dialog(KelvoranQt& win, const QStringList& sheet_names)
{
    QStringList names;
    // Blank names are dropped, as they would show up as entries nobody could identify.
    for (const QString& name : sheet_names) {
        if (!name.trimmed().isEmpty())
            names.append(name);
    }
    if (names.isEmpty())
        return QStringList{};
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("excel_sheets_dialog"));
    dialog.setWindowTitle(QStringLiteral("Export Excel sheets"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Select worksheets to export:"), &dialog));
    auto* list = new QListWidget(&dialog);
    for (const QString& name : names) {
        auto* entry = new QListWidgetItem(name, list);
        // Entries can be ticked but not selected. All start ticked, so pressing OK at once exports
        // the whole workbook.
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        entry->setCheckState(Qt::Checked);
    }
    layout->addWidget(list, 1);
    auto* select_all = new QPushButton(QStringLiteral("Select all"), &dialog);
    auto* clear_all = new QPushButton(QStringLiteral("Clear all"), &dialog);
    // The list is captured as a pointer and the function is copied into both button handlers. The
    // list belongs to the dialog, which lives until this function returns.
    const auto tick_all = [list](Qt::CheckState state) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(state);
    };
    QObject::connect(select_all, &QPushButton::clicked, &dialog, [tick_all] { tick_all(Qt::Checked); });
    QObject::connect(clear_all, &QPushButton::clicked, &dialog, [tick_all] { tick_all(Qt::Unchecked); });
    auto* row = new QHBoxLayout;
    row->addWidget(select_all);
    row->addWidget(clear_all);
    row->addStretch(1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(380, 420);
    // Run through the window's prompts instead of being executed directly, like the other
    // questions asked here.
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    QStringList chosen;
    // Collected from top to bottom, so the chosen names keep the order in which the sheets were
    // planned.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            chosen.append(list->item(i)->text());
    }
    return chosen;
}

// Builds the sheets in the order they appear in the dialog: summary, budget, details,
// sub-components, phases and finally one budget per phase group. Summary and Details are always
// planned, the others only when there is something to show. No file is written here.
std::vector<PlannedSheet> plan_full_workbook_sheets(KelvoranQt& win)
{
    const QString currency_code = currency_code_of(win);
    const QString currency_symbol = currency_symbol_of(win);
    const QuantityEngine engine = quantity_controller::engine(win);

    std::vector<PlannedSheet> sheets;
    QStringList used;
    // Records the title before the sheet is moved away. The collected titles let the phase sheets
    // at the end avoid a name that is already taken.
    const auto add = [&sheets, &used](PlannedSheet sheet) {
        used.append(sheet.title);
        sheets.push_back(std::move(sheet));
    };
    add(summary_sheet(win, engine));

    const ExportBudgetRows budget = project_rows_for_export(win);
    // Without budget rows both the EVS sheet and the copy of the table are left out.
    if (!budget.rows.empty()) {
        PlannedSheet evs = _write_budget_sheet(QStringLiteral("EVS"), budget.rows, currency_code);
        // The block names the user from the project information, with role, e-mail and phone.
        add_signature_block(evs, {json_string(win.lists_section().project_info, "user_name"),
                                  json_string(win.lists_section().project_info, "user_role"),
                                  json_string(win.lists_section().project_info, "user_email"),
                                  json_string(win.lists_section().project_info, "user_phone")});
        add(std::move(evs));
        if (win.table_budget != nullptr) {
            PlannedSheet table;
            table.title = QStringLiteral("Budget");
            QTableWidget* shown = win.table_budget;
            // This sheet holds no cells of its own. The table is read when the workbook is
            // written, so the captured pointer must still be valid then, and the sheet shows the
            // table as it is at that moment.
            table.write_instead = [shown](WorkbookWriter& writer, int sheet) {
                write_qtable_to_sheet(*shown, writer, sheet);
            };
            add(std::move(table));
        }
    }

    add(plain_values_sheet(QStringLiteral("Details"),
                           {QStringLiteral("Code"), QStringLiteral("Group"), QStringLiteral("Sub-group"),
                            QStringLiteral("Class"), QStringLiteral("Item"), QStringLiteral("Type"),
                            QStringLiteral("PDF"), QStringLiteral("Page"), QStringLiteral("Value"),
                            QStringLiteral("Unit")},
                           detail_rows(win)));
    // The sub-component sheets list what the budget sheets price: the same leaves, in the same units.
    BudgetLeafCollection leaves;
    // The collection starts empty outside the step and is assigned only once the collector
    // returns. Without a result both sub-component sheets find no rows and are skipped.
    guarded_step(win, "export_subcomponent_leaves",
                 [&win, &leaves] { leaves = budget_controller::_collect_project_budget_leaves(win); });
    if (std::vector<PlannedRow> rows = subcomponent_total_rows(win.takeoff_section().items, leaves.leaves);
        !rows.empty()) {
        add(plain_values_sheet(QStringLiteral("Subcomponents"),
                               {QStringLiteral("Component"), QStringLiteral("Unit"),
                                QStringLiteral("Total Qty"), QStringLiteral("Items"),
                                QStringLiteral("Material (%1)").arg(currency_symbol),
                                QStringLiteral("Labor (%1)").arg(currency_symbol),
                                QStringLiteral("Total (%1)").arg(currency_symbol)},
                               std::move(rows)));
    }
    // Lists the components item by item, where the sheet before adds them up per component. It
    // uses the same leaves, with quantities in the project's unit system.
    if (std::vector<PlannedRow> rows = subcomponent_detail_rows(win.takeoff_section().items, leaves.leaves,
                                                                win.standard_section().unit_system);
        !rows.empty()) {
        add(plain_values_sheet(QStringLiteral("Subcomponent Details"),
                               {QStringLiteral("Item code"), QStringLiteral("Item name"),
                                QStringLiteral("Component"), QStringLiteral("Unit"),
                                QStringLiteral("Quantity"), QStringLiteral("Footprint mode"),
                                QStringLiteral("Use net area"), QStringLiteral("Include in package"),
                                QStringLiteral("Bundle"), QStringLiteral("Class"), QStringLiteral("Code")},
                               std::move(rows)));
    }
    // Filled from inside the guarded step and read after it. If it stays empty, the Phases sheet
    // is left out and the rest of the plan goes on.
    std::pair<std::vector<PhaseSheetRow>, PhaseRatios> phase_summary;
    guarded_step(win, "export_phase_summary",
                 [&win, &phase_summary] { phase_summary = phase_controller::_phase_summary_rows(win); });
    if (!phase_summary.first.empty()) {
        std::vector<PlannedRow> rows;
        for (const PhaseSheetRow& row : phase_summary.first) {
            // A missing cost gives a default cell instead of a 0, so an unpriced row does not look
            // as if it cost nothing.
            rows.push_back({PlannedCell::of_text(row.phase), PlannedCell::of_text(row.item),
                            PlannedCell::of_text(row.type), PlannedCell::of_number(row.value),
                            PlannedCell::of_text(row.unit),
                            row.cost ? PlannedCell::of_number(*row.cost) : PlannedCell{}});
        }
        add(plain_values_sheet(QStringLiteral("Phases"),
                               {QStringLiteral("Phase"), QStringLiteral("Item"), QStringLiteral("Type"),
                                QStringLiteral("Value"), QStringLiteral("Unit"),
                                QStringLiteral("Cost (%1)").arg(currency_symbol)},
                               std::move(rows)));
    }
    // Sub-components are split by phase only if the project has phases, and the sheet is added
    // only if that split gives rows.
    if (!win.phase_section().phases.empty()) {
        std::vector<PlannedRow> rows;
        guarded_step(win, "export_phase_subcomponents",
                     [&win, &rows] { rows = phase_subcomponent_rows(win); });
        if (!rows.empty()) {
            add(plain_values_sheet(QStringLiteral("Phase Subcomponents"),
                                   {QStringLiteral("Phase"), QStringLiteral("Component"),
                                    QStringLiteral("Unit"), QStringLiteral("Quantity"),
                                    QStringLiteral("Items")},
                                   std::move(rows)));
        }
    }

    if (!win.phase_section().phases.empty()) {
        PhaseRatios ratios;
        guarded_step(win, "export_phase_ratios",
                     [&win, &ratios] { ratios = phase_controller::_compute_phase_ratios(win); });
        // Phases are gathered into named groups, and each group gets one sheet of its own. The
        // vectors below are filled in the same order, so index g means the same group in groups,
        // shares and builds.
        const auto groups = _ordered_phase_groups(win.phase_section().phases);
        std::vector<budget_controller::PhaseGroupShares> shares;
        for (const auto& [name, phases] : groups) {
            // The ids are kept both as a list and as a set, because the two ratio functions take
            // different containers.
            std::vector<int> ids;
            std::set<int> id_set;
            for (const Phase& phase : phases) {
                ids.push_back(phase.id);
                id_set.insert(phase.id);
            }
            // Combines the measurement shares of the group's phases with their earthwork shares.
            // Together they tell the budget builder how much of the project belongs to this group.
            shares.push_back({_combined_phase_measurement_ratios(ratios, ids),
                              _earthwork_ratios_for_phase_ids(win.phase_section().phases,
                                                              win.takeoff_section().earthworks, id_set)});
        }
        // Priced like the phase budget view, so the sheet shows the prices typed or matched there.
        const std::vector<budget_controller::PhaseBudgetBuild> builds =
            budget_controller::build_phase_group_budget_rows(
                win, shares, {.include_openings = true, .hide_empty_branches = false});
        // A group whose budget came out empty gets no sheet. The index still moves on, so the
        // later groups stay matched with their builds.
        for (std::size_t g = 0; g < groups.size(); ++g) {
            if (builds[g].rows.empty())
                continue;
            const QString& name = groups[g].first;
            // The name is made to fit Excel's rules for sheet titles and kept apart from those
            // already used. The last entry of the list is then taken off, because add() records
            // the title itself and it would otherwise stand there twice.
            const QString sheet_title = _safe_sheet_title(QStringLiteral("Phase ") + name, used);
            used.removeLast();
            add(_write_budget_sheet(sheet_title, builds[g].rows, currency_code,
                                    name + QStringLiteral(" total")));
        }
    }
    return sheets;
}

// Runs the whole export from the menu action: plan, choose, write. Cancelling ends it silently,
// while an empty choice is answered with a message and writes nothing.
void action_export_excel(KelvoranQt& win)
{
    const QString title = QStringLiteral("Export");
    // Stands before the try block, so a failure while updating the budget is not reported as an
    // export error here.
    budget_controller::current_budget(win);
    try {
        // The sheets are planned before the dialog opens, since their titles are what it offers.
        // Unticking a sheet therefore leaves it out of the file but does not spare the work of
        // planning it.
        const std::vector<PlannedSheet> sheets = plan_full_workbook_sheets(win);
        QStringList names;
        for (const PlannedSheet& sheet : sheets)
            names.append(sheet.title);
        const std::optional<QStringList> chosen = _select_excel_sheets_dialog(win, names);
        if (!chosen)
            return;
        if (chosen->isEmpty()) {
            win.prompts.information(&win, title, QStringLiteral("Select at least one worksheet to export."));
            return;
        }
        // Reports its own failures. The handler below mainly serves errors from planning and
        // choosing.
        finish_workbook_export(
            win, sheets, *chosen, QStringLiteral("exported_"), QString(),
            {title, QStringLiteral("Excel exported to:\n%1"), QStringLiteral("Export Excel error")});
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_export_excel"), failure);
        win.prompts.critical(&win, QStringLiteral("Export Excel error"), QString::fromUtf8(failure.what()));
    }
}

// Writes the chosen sheets to a new file in the exports folder and tells the user how it went. The
// success text must contain %1, which is replaced by the file's path. Exceptions from naming and
// writing end in a message box and are not passed on.
void finish_workbook_export(KelvoranQt& win, const std::vector<PlannedSheet>& sheets,
                            const QStringList& chosen, const QString& prefix, const QString& scope,
                            const WorkbookExportTexts& texts)
{
    // Declared outside the try block so that the handler for a refused write can still name the
    // file.
    QString out_file;
    try {
        const QString folder = exports_dir();
        // mkpath() also succeeds when the folder already exists, so only a folder that cannot be
        // made ends here. The error is thrown to reach the general handler below.
        if (!QDir().mkpath(folder))
            throw std::runtime_error(
                QStringLiteral("Cannot create the exports folder %1").arg(folder).toStdString());
        // The name joins the prefix, project name, scope and current time, so exports made at
        // different times do not normally replace one another.
        out_file = QDir(folder).filePath(
            export_file_name(prefix, project_name(win.lists_section().project_info), scope,
                             export_time_stamp(QDateTime::currentDateTime()), QStringLiteral(".xlsx")));
        // Returns how many texts had to be cut. The count becomes an extra line under the success
        // message, unless the note for it is empty.
        const int cut = write_planned_workbook(out_file, sheets, chosen);
        QString text = texts.success.arg(out_file);
        if (const QString note = cut_texts_note(cut); !note.isEmpty())
            text += QStringLiteral("\n") + note;
        win.prompts.information(&win, texts.box_title, text);
        // Opened only after the success message. The guarded step keeps this apart from writing,
        // as the file is already complete by then.
        guarded_step(win, nullptr, [&win, &out_file] { win._open_file_auto(out_file); });
    } catch (const WorkbookError& failure) {
        // Handled apart from other exceptions because its kind matters. A refused write is
        // something the user can solve by closing the file, so it gives a warning with that
        // advice; other kinds are shown as errors.
        win._log_exception(QStringLiteral("finish_workbook_export"), failure);
        if (failure.kind() == WorkbookError::Kind::WriteRefused)
            win.prompts.warning(
                &win, texts.box_title,
                QStringLiteral("Cannot overwrite %1.\nPlease close the file if it is open and try again.")
                    .arg(out_file));
        else
            win.prompts.critical(&win, texts.error_title, failure.message());
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("finish_workbook_export"), failure);
        win.prompts.critical(&win, texts.error_title, QString::fromUtf8(failure.what()));
    }
}

// Ties the menu action to the export. The handler keeps a reference to the window, which must
// therefore outlive the connection.
void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_export_excel, "action_export_excel", [&win] { action_export_excel(win); });
}

} // namespace kelvoran::ui::budget_workbook_controller
