/*
 * Writes a reduced copy of the project for a viewer, reads review notes back from such a file, and
 * lists the notes held by the project. The export collects the project data once, lets the user
 * choose a scope from it, gathers budget figures from the window, and has the payload built from
 * data, scope and budget before it is saved. The import reads and checks the file completely
 * before it records an undo step and merges, so a refused file changes nothing. Export and import
 * report failures in a message box, while the notes list stays silent.
 */
#include "kelvoran/ui/exports/viewer_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/exports/review_notes.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/exports/page_exchange_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace kelvoran::ui::viewer_controller {

namespace {

// kScopeTitle heads the scope dialog and also the export's warnings, result and failure messages;
// kSaveTitle is only for the file prompt.
const QString kScopeTitle = QStringLiteral("Export viewer project");
const QString kSaveTitle = QStringLiteral("Export Viewer Project");
const QString kImportTitle = QStringLiteral("Import Review Notes");
const QString kNotesTitle = QStringLiteral("Review Notes");

using page_exchange_controller::_checked_data_set;
using page_exchange_controller::_make_check_item;
using page_exchange_controller::_set_all_checked;

// Callers treat an empty result as a missing value and go on to their next fallback.
QString text(const Json& object, std::string_view key)
{
    return restore_value::member_text(object, key);
}

// One titled column: the list and its "All" and "None" buttons.
QListWidget* add_column(QHBoxLayout& row, QDialog& dialog, const QString& title, const char* object_name)
{
    auto* column = new QVBoxLayout;
    column->addWidget(new QLabel(title, &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QString::fromLatin1(object_name));
    column->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("All"), &dialog);
    auto* none = new QPushButton(QStringLiteral("None"), &dialog);
    // The list is the context object of both connections, so Qt drops them when the list is
    // destroyed and the captured pointer is not used after that.
    QObject::connect(all, &QPushButton::clicked, list, [list] { _set_all_checked(*list, true); });
    QObject::connect(none, &QPushButton::clicked, list, [list] { _set_all_checked(*list, false); });
    buttons->addWidget(all);
    buttons->addWidget(none);
    column->addLayout(buttons);
    row.addLayout(column, 1);
    return list;
}

// "plans/ground.pdf" gives "ground.pdf"; a key ending in a slash has no file name and is returned
// whole, so the row still has a caption.
QString base_name(const QString& key)
{
    const QString name = QFileInfo(key).fileName();
    return name.isEmpty() ? key : name;
}

// Sets every row, so it also unticks rows that are not wanted and replaces whatever the user had
// ticked. Row data is compared as text for a set of QString and as a whole number for other sets.
void check_only(QListWidget& list, const auto& wanted)
{
    for (int i = 0; i < list.count(); ++i) {
        QListWidgetItem* row = list.item(i);
        const QVariant data = row->data(Qt::UserRole);
        bool on = false;
        // The parameter is a const reference; decay strips both before the comparison, which would
        // otherwise never match std::set<QString>.
        if constexpr (std::is_same_v<std::decay_t<decltype(wanted)>, std::set<QString>>)
            on = wanted.contains(data.toString());
        else
            on = wanted.contains(data.toInt());
        row->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

// The window's phase shares (the phase controller's, over the window's lists).
PhaseRatios window_phase_ratios(KelvoranQt& win)
{
    // The scale is looked up for each PDF key from the window's current state, so the shares
    // follow the scales in force at the time of this call.
    return compute_phase_ratios(
        win.phase_section().phases, win.takeoff_section().measurements, win.takeoff_section().items,
        [&win](const QString& key) { return scale_for(win.pdf_section()._pdf_state, key); });
}

QString failure_text(const std::exception& failure)
{
    return QString::fromUtf8(failure.what());
}

} // namespace

// Collects what the payload builder needs to know about the budget. The measurement quantities are
// worked out here, but build_rows and lookup still refer to the window, so the source must not
// outlive it.
ViewerBudgetSource viewer_budget_source(KelvoranQt& win, bool always_rebuild)
{
    ViewerBudgetSource source;
    if (always_rebuild) {
        try {
            win._refresh_budget_views(true);
        } catch (const std::exception& failure) {
            // The last rows stand.
            win._log_exception(QStringLiteral("viewer_budget_refresh"), failure);
        }
    } else {
        budget_controller::current_budget(win);
    }
    // Read only after the refresh above, so rows, item links and sources come from the same state
    // of the budget section.
    source.rows = win.budget_section()._last_budget_evs_rows;
    source.row_to_item = win.budget_section()._budget_row_to_item;
    source.row_sources = win.budget_section()._budget_row_sources;
    const QuantityEngine engine = quantity_controller::engine(win);
    source.measurements.reserve(win.takeoff_section().measurements.size());
    for (const Measurement& m : win.takeoff_section().measurements) {
        // Starts from the plain value with factor 1.0, which is also what a measurement falls back
        // to when the engine fails on it.
        ViewerMeasurementQuantity quantity{m.item_idx, m.pdf_path, m.value, 1.0};
        try {
            quantity.effective = engine._effective_measurement_value(m);
            quantity.factor = engine._measurement_typical_factor(m);
        } catch (const std::exception&) {
            // Both fields are set again because the first may already hold the engine's value when
            // the second call throws; a mixed pair would not belong together.
            quantity.effective = m.value;
            quantity.factor = 1.0;
        }
        // The first measurement with a given id is kept; emplace ignores a later one with the same
        // id.
        source.measurements.emplace(m.id, std::move(quantity));
    }
    try {
        source.phase_ratios = window_phase_ratios(win);
    } catch (const std::exception&) {
        // No ratios at all, rather than an empty set of them, tells the reader that the shares
        // could not be worked out. The rest of the source is still usable.
        source.phase_ratios.reset();
    }
    // Lets the builder ask for budget rows over a part of the measurements. The scope holds
    // pointers to the caller's filter and shares, which is enough because the rows are built
    // before the call returns.
    source.build_rows = [&win](const std::vector<std::pair<int, double>>& totals, const std::set<int>& filter,
                               const MeasurementRatios* shares) {
        BudgetLeafScope scope;
        scope.totals_by_item = totals;
        scope.include_openings = true;
        scope.measurement_filter = &filter;
        scope.measurement_ratios = shares;
        // Override quantities are ignored only when shares are passed; a call without shares
        // leaves them in force.
        scope.ignore_override_qty = shares != nullptr;
        return budget_controller::_collect_evs_summary_rows(win, scope).rows;
    };
    source.lookup = &win._code_lookup;
    return source;
}

// Fills five check lists, runs the dialog and turns the ticks into a scope. Each row carries its
// key, id or index as data, and only that data is read back, so captions can change freely. Rows
// come from the collected project data except for the phases, which come from the window. Phases
// start unticked and the other lists fully ticked, so accepting at once exports without a phase
// limit.
std::optional<ViewerExportScope> _select_viewer_export_scope(KelvoranQt& win, const Json& data)
{
    QDialog dialog(&win);
    dialog.setWindowTitle(kScopeTitle);
    // Five lists side by side: at 760 px their captions and entries such as "North (ground.pdf p.2)"
    // were cut.
    dialog.resize(1120, 600);
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro =
        new QLabel(QStringLiteral("Choose what the subcontractor/viewer file should contain. Pricebook, "
                                  "quotes and internal budget settings are not exported."),
                   &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* columns = new QHBoxLayout;
    QListWidget* pdf_list = add_column(*columns, dialog, QStringLiteral("PDFs"), "viewer_pdfs");
    QListWidget* phase_list = add_column(*columns, dialog, QStringLiteral("Phases"), "viewer_phases");
    QListWidget* item_list =
        add_column(*columns, dialog, QStringLiteral("Measurement items"), "viewer_items");
    QListWidget* sub_list = add_column(*columns, dialog, QStringLiteral("Sublayers"), "viewer_sublayers");
    QListWidget* earthwork_list =
        add_column(*columns, dialog, QStringLiteral("Earthworks"), "viewer_earthworks");
    layout->addLayout(columns, 1);

    const Json& embedded = member(data, "pdf_embedded");
    // The rows follow pdf_order; if that is missing or empty they follow pdfs, and if that gives
    // nothing either, the keys of the embedded PDFs. A pointer is used because a reference could
    // not be switched to the second list.
    const Json* order = &member(data, "pdf_order");
    if (!order->is_array() || order->empty())
        order = &member(data, "pdfs");
    QStringList keys;
    if (order->is_array() && !order->empty()) {
        for (const Json& key : *order)
            keys.append(restore_value::text_or(key));
    } else if (embedded.is_object()) {
        for (const auto& [key, value] : embedded.items())
            keys.append(from_utf8(key));
    }
    for (const QString& key : keys) {
        // A key without an embedded entry gets no row and so cannot end up in the scope.
        const Json& entry = member(embedded, to_utf8(key));
        if (!entry.is_object())
            continue;
        QString label = text(entry, "name");
        if (label.isEmpty())
            label = base_name(key);
        _make_check_item(*pdf_list, label, key, true);
    }

    for (const Phase& phase : win.phase_section().phases) {
        if (phase.id < 0)
            continue;
        const QString name = phase.name.isEmpty() ? QStringLiteral("Phase") : phase.name;
        // The PDF's stored name comes first, then the file name from its path. If both are empty
        // the label is the phase name alone, without the bracketed page.
        QString pdf_name = text(member(embedded, to_utf8(phase.pdf_path)), "name");
        if (pdf_name.isEmpty())
            pdf_name = QFileInfo(phase.pdf_path).fileName();
        const QString label =
            pdf_name.isEmpty() ? name
                               : QStringLiteral("%1 (%2 p.%3)").arg(name, pdf_name).arg(phase.page_index + 1);
        _make_check_item(*phase_list, label, phase.id, false);
    }

    const Json& items = member(data, "items");
    // Counts measurements per item for the captions. An item without measurements is not in the
    // map, and reading counts[index] below then gives 0.
    std::map<int, int> counts;
    if (const Json& measurements = member(data, "measurements"); measurements.is_array()) {
        for (const Json& m : measurements) {
            if (const auto item = restore_value::whole_number_if(member(m, "item_idx")))
                ++counts[*item];
        }
    }
    if (items.is_array()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Json& item = items[i];
            if (!item.is_object())
                continue;
            // The position in the array is the item's identity, matching item_idx in the
            // measurements. Entries that are not objects are skipped but still counted, so later
            // items keep their numbers.
            const int index = static_cast<int>(i);
            _make_check_item(*item_list, _viewer_item_label(item, index, counts[index]), index, true);
            const Json& subs = member(item, "subcomponents");
            if (!subs.is_array())
                continue;
            // Unnamed items and sublayers are numbered from 1 in captions, while the row data
            // keeps the index counted from 0.
            QString item_name = text(item, "name");
            if (item_name.isEmpty())
                item_name = QStringLiteral("Item %1").arg(index + 1);
            for (std::size_t s = 0; s < subs.size(); ++s) {
                const Json& sub = subs[s];
                if (!sub.is_object())
                    continue;
                QString sub_name = text(sub, "name");
                if (sub_name.isEmpty())
                    sub_name = QStringLiteral("Sublayer %1").arg(s + 1);
                // Code, unit and calculation each have a fallback, and parts that stay empty are
                // left out. An item "Wall" with a sublayer "Plaster" that has only the unit "m2"
                // reads "Wall -> Plaster (m2)".
                QStringList meta;
                QString code = text(sub, "evs_code");
                if (code.isEmpty())
                    code = text(sub, "evs_class");
                QString unit = text(sub, "unit");
                if (unit.isEmpty())
                    unit = text(item, "unit");
                QString calculation = text(sub, "custom_formula");
                if (calculation.isEmpty())
                    calculation = text(sub, "calculation_method");
                for (const QString& part : {code, unit, calculation}) {
                    if (!part.isEmpty())
                        meta.append(part);
                }
                QString label = item_name + QStringLiteral(" -> ") + sub_name;
                if (!meta.isEmpty())
                    label += QStringLiteral(" (") + meta.join(QStringLiteral(" / ")) + QStringLiteral(")");
                // A sublayer is known only by its place within its item, so the row carries both
                // numbers: the first sublayer of the third item is {2, 0}.
                _make_check_item(*sub_list, label, QVariantList{index, static_cast<int>(s)}, true);
            }
        }
    }

    if (const Json& earthworks = member(data, "earthworks"); earthworks.is_array()) {
        for (const Json& e : earthworks) {
            if (!e.is_object() || !_is_viewer_display_earthwork(e))
                continue;
            // The id is what the scope stores, so an earthwork without a whole-number id cannot be
            // offered.
            const auto id = restore_value::whole_number_if(member(e, "id"));
            if (!id)
                continue;
            QString code = text(e, "evs_code");
            if (code.isEmpty())
                code = text(e, "evs_class");
            QString name = text(e, "name");
            if (name.isEmpty())
                name = QStringLiteral("Earthwork %1").arg(*id);
            _make_check_item(*earthwork_list, code.isEmpty() ? name : code + QStringLiteral(" - ") + name,
                             *id, true);
        }
    }

    auto* prices = new QCheckBox(QStringLiteral("Export budget with prices"), &dialog);
    prices->setObjectName(QStringLiteral("chk_viewer_prices"));
    prices->setChecked(true);
    prices->setToolTip(QStringLiteral("When disabled, viewer budget rows keep quantities and calculations "
                                      "but omit unit prices and totals."));
    // Each as wide as its caption: across the dialog, a ticked one read as a blue bar.
    layout->addWidget(prices, 0, Qt::AlignLeft);
    auto* sublayers_only =
        new QCheckBox(QStringLiteral("Export only selected sublayers instead of full items"), &dialog);
    sublayers_only->setObjectName(QStringLiteral("chk_viewer_sublayers_only"));
    sublayers_only->setToolTip(
        QStringLiteral("When enabled, only checked sublayers are included. Item measurements "
                       "are still used to calculate those sublayer quantities."));
    layout->addWidget(sublayers_only, 0, Qt::AlignLeft);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;

    // The dialog is a local object, closed but not yet destroyed, so its lists and boxes can still
    // be read here.
    ViewerExportScope scope;
    std::set<int> phase_ids;
    for (const QVariant& id : _checked_data_set(*phase_list))
        phase_ids.insert(id.toInt());
    // Ticked phases narrow the export. The PDFs and items they touch are worked out and written
    // into the check lists, and the code after this block reads those lists as if the user had
    // ticked them.
    if (!phase_ids.empty()) {
        std::set<int> window_ids;
        for (const Measurement& m : win.takeoff_section().measurements)
            window_ids.insert(m.id);
        // Holds pointers into the window's measurement list, which must not change while this
        // block runs.
        std::map<int, const Measurement*> by_id;
        for (const Measurement& m : win.takeoff_section().measurements)
            by_id.emplace(m.id, &m);
        const PhaseRatios ratios = window_phase_ratios(win);
        std::set<int> measurement_ids;
        std::set<int> phase_items;
        std::set<QString> phase_pdfs;
        for (const Phase& phase : win.phase_section().phases) {
            if (!phase_ids.contains(phase.id))
                continue;
            // Added before the shares are looked at, so a phase without measured shares still
            // brings its PDF.
            phase_pdfs.insert(phase.pdf_path);
            const PhaseShares* shares = phase_shares(ratios, phase.id);
            if (shares == nullptr)
                continue;
            for (const MeasurementShare& share : shares->shares) {
                const auto it = by_id.find(share.measurement_id);
                // Written as a negated comparison so that a share that is not a number is skipped
                // along with zero and negative ones. Shares of measurements the window no longer
                // has are skipped too.
                if (!(share.share > 0.0) || it == by_id.end())
                    continue;
                measurement_ids.insert(share.measurement_id);
                // A measurement without an item still counts as part of the phase; it just ticks
                // no item.
                if (it->second->item_idx >= 0)
                    phase_items.insert(it->second->item_idx);
            }
        }
        // Replaces the user's own ticks in these two lists. If the phases reach items 0 and 2,
        // exactly those rows are ticked. Sublayers and earthworks keep the ticks they had.
        check_only(*pdf_list, phase_pdfs);
        check_only(*item_list, phase_items);
        // Set only when a phase is ticked; the export later tests phase_ids to decide whether to
        // cut the payload down to the referenced pages.
        scope.phase_ids = phase_ids;
        scope.measurement_ids = measurement_ids;
    }
    for (const QVariant& key : _checked_data_set(*pdf_list))
        scope.pdfs.insert(key.toString());
    // In this mode the items are derived from the ticked sublayers and the item list is not read.
    // Ticks on {2, 0} and {2, 3} give item 2 with sublayers 0 and 3.
    if (sublayers_only->isChecked()) {
        std::map<int, std::set<int>> chosen;
        for (const QVariant& pair : _checked_data_set(*sub_list)) {
            const QVariantList values = pair.toList();
            // Guards the two index reads below; data of any other shape is passed over.
            if (values.size() == 2)
                chosen[values[0].toInt()].insert(values[1].toInt());
        }
        for (const auto& [item, positions] : chosen)
            scope.items.insert(item);
        // Filled only in this branch, after the loop above has finished reading chosen, since the
        // move empties it.
        scope.sublayers = std::move(chosen);
    } else {
        for (const QVariant& index : _checked_data_set(*item_list))
            scope.items.insert(index.toInt());
    }
    for (const QVariant& id : _checked_data_set(*earthwork_list))
        scope.earthworks.insert(id.toInt());
    scope.include_prices = prices->isChecked();
    return scope;
}

// Runs from collecting the data to saving inside one try block, so a failure at any step is logged
// and reported. The file is written only at the end, after every check and prompt, and leaving
// earlier writes nothing.
void action_export_viewer_project(KelvoranQt& win)
{
    try {
        ProjectPayload data = collect_project_data(win);
        const std::optional<ViewerExportScope> scope = _select_viewer_export_scope(win, data);
        if (!scope)
            return;
        // Tested on the finished scope, so it also covers the case where the ticked phases left no
        // PDF row ticked.
        if (scope->pdfs.empty()) {
            win.prompts.warning(&win, kScopeTitle, QStringLiteral("Select at least one PDF."));
            return;
        }
        // The context stores only the addresses of documents and budget, so both must stay alive
        // until the payload has been built.
        const DocumentsByKey documents = page_exchange_controller::window_documents(win);
        const ViewerBudgetSource budget = viewer_budget_source(win);
        ViewerExportContext context;
        context.documents = &documents;
        context.scene_dpi = win._render_base_dpi;
        context.budget = &budget;
        // Read now because data is moved into the builder on the next line, and the name is needed
        // later for the suggested file name.
        const QString project_name = text(data, "project_name");
        Json payload = _build_viewer_export_payload(std::move(data), *scope, context);
        // Done only for a scope limited by phases; otherwise the payload keeps its pages as built.
        if (scope->phase_ids && !scope->phase_ids->empty())
            payload = _compact_viewer_payload_to_referenced_pages(payload);
        // Checked on the built payload and not on the ticks, since ticked items may have no
        // measurements in the chosen scope. Either measurements or earthworks are enough to go on.
        if (member(payload, "measurements").empty() && member(payload, "earthworks").empty()) {
            win.prompts.warning(&win, kScopeTitle,
                                QStringLiteral("The selected scope contains no measurements or earthworks."));
            return;
        }
        const QString folder = exports_dir();
        // The folder is created before the prompt so that the suggested path lies in a directory
        // that exists.
        QDir().mkpath(folder);
        const QString start = QDir(folder).filePath(viewer_default_file_name(project_name));
        QString path = win.prompts.save_file_name(&win, kSaveTitle, start,
                                                  QStringLiteral("MORVALEN Viewer Project (*.morvview)"));
        if (path.isEmpty())
            return;
        // The extension is settled before saving, so the message and status line show the name
        // actually written.
        path = with_viewer_extension(path);
        save_project_file(path, payload);
        win.prompts.information(&win, kScopeTitle, QStringLiteral("Viewer project exported to:\n") + path);
        set_status(win, QStringLiteral("Viewer project exported: ") + path);
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_export_viewer_project"), failure);
        win.prompts.critical(&win, kScopeTitle, QStringLiteral("Export failed:\n") + failure_text(failure));
    }
}

// Cancelling, a refused file and a file without notes each return before the undo step, so none of
// them leaves an entry in the undo history or touches the project.
void action_import_review_notes(KelvoranQt& win)
{
    // The prompt starts in the folder of the saved project; for a project not yet saved the start
    // path stays empty.
    QString start;
    if (win.session_section().project_save_path && !win.session_section().project_save_path->isEmpty())
        start = QFileInfo(*win.session_section().project_save_path).absolutePath();
    const QString path = win.prompts.open_file_name(
        &win, kImportTitle, start,
        QStringLiteral(
            "MORVALEN Viewer/Review Files (*.morvview *.json);;MORVALEN Viewer Project (*.morvview);;"
            "JSON files (*.json);;All files (*.*)"));
    if (path.isEmpty())
        return;
    try {
        const Json document = read_json_file(path);
        const ReviewNotesRead read = review_notes_from_document(document);
        // A file that is not a source of review notes is told apart from one that is but holds
        // none, and each gets its own message.
        if (read.refused) {
            win.prompts.warning(&win, kImportTitle,
                                QStringLiteral("This file does not contain MORVALEN review notes."));
            return;
        }
        if (read.notes.empty()) {
            win.prompts.information(&win, kImportTitle,
                                    QStringLiteral("No review notes found in the selected file."));
            return;
        }
        // Has to come before the merge, so that the recorded state still has the old notes.
        guarded_step(win, nullptr,
                     [&win] { state_controller::push_undo(win, QStringLiteral("Import review notes")); });
        // The merge works from the present notes and the read ones and returns the full new list,
        // which then replaces the old. It also counts what it added and what it passed over.
        ReviewNotesMerge merge = merge_review_notes(win.lists_section().review_notes, read.notes);
        win.lists_section().review_notes = std::move(merge.notes);
        // With nothing but duplicates there is nothing new to save, so the project is neither
        // saved nor marked as changed.
        if (merge.added > 0) {
            try {
                win.autosave_project();
            } catch (const std::exception&) {
                // The notes are already in the project when saving fails, so the import still
                // counts as done and the project is marked as having unsaved changes.
                win.session_section()._has_unsaved_changes = true;
            }
        }
        // Five notes of which two are already known read as 3 imported and 2 skipped; the second
        // line is left out when nothing was skipped.
        QString message = QStringLiteral("Imported %1 review note(s).").arg(merge.added);
        if (merge.skipped > 0)
            message += QStringLiteral("\nSkipped %1 duplicate note(s).").arg(merge.skipped);
        win.prompts.information(&win, kImportTitle, message);
        set_status(win, QStringLiteral("Imported %1 review note(s) from viewer.").arg(merge.added));
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_import_review_notes"), failure);
        win.prompts.critical(&win, kImportTitle, QStringLiteral("Import failed:\n") + failure_text(failure));
    }
}

void action_show_review_notes(KelvoranQt& win)
{
    try {
        // Only object entries are kept, so the number in the caption and the listing are taken
        // from the same filtered list.
        JsonList notes;
        for (const Json& note : win.lists_section().review_notes) {
            if (note.is_object())
                notes.push_back(note);
        }
        if (notes.empty()) {
            win.prompts.information(&win, kNotesTitle,
                                    QStringLiteral("No review notes have been imported for this project."));
            return;
        }
        QDialog dialog(&win);
        dialog.setWindowTitle(kNotesTitle);
        dialog.resize(720, 520);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(
            QStringLiteral("%1 review note(s) imported for this project.").arg(notes.size()), &dialog));
        auto* box = new QPlainTextEdit(&dialog);
        box->setObjectName(QStringLiteral("review_notes_text"));
        box->setReadOnly(true);
        // Set as plain text, so characters in a note that look like markup are shown as typed.
        box->setPlainText(review_notes_listing(notes));
        layout->addWidget(box, 1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
        // A Close button has the reject role in Qt, so rejected is the signal that must end the
        // dialog; accepted would not be sent.
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        win.prompts.run_dialog(dialog);
    } catch (const std::exception&) {
        // The list shows nothing on error.
    }
}

// The converter takes the payload by a changeable reference and hands it to the moving conversion,
// so callers should use the returned result and not rely on the payload they passed in.
ViewerPayloadConverter viewer_converter()
{
    return [](Json& payload) { return _project_payload_from_viewer_payload_moving(payload); };
}

// The lambdas keep a reference to the window, so the window must live as long as its actions can
// fire.
void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_export_viewer_project, "action_export_viewer_project",
         [&win] { action_export_viewer_project(win); });
    bind(win, win.act_import_review_notes, "action_import_review_notes",
         [&win] { action_import_review_notes(win); });
    bind(win, win.act_show_review_notes, "action_show_review_notes",
         [&win] { action_show_review_notes(win); });
}

} // namespace kelvoran::ui::viewer_controller
