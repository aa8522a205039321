/*
 * Keeps named snapshots of the budget in the project's version list and compares two of them line
 * by line in a table. Save, import and delete change that list, refresh the two choosers and the
 * comparison, and then try to write the project file, so the screen is up to date even when
 * writing fails. The comparison reads the chooser selections, takes stored versions from the list
 * and builds the live budget on demand. It leaves unrounded figures in the table cells, which the
 * Excel export later reads back to place numbers and formulas over the plain copy of the table.
 */
#include "kelvoran/ui/budget/budget_versions_view.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_display.h"
#include "kelvoran/budget/budget_refresh.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/budget_versions.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_import_view.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/widgets/qtable_sheet.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTableWidgetItem>

namespace kelvoran::ui::budget_controller {

namespace {

// Set on chooser A only: the id and label list both choosers were last filled from, which a
// refresh compares with the present list to decide whether to refill them.
const char* const kSignatureProperty = "_budget_version_combo_signature";
const QString kTitle = QStringLiteral("Budget versions");
// The stored figure behind a number cell's text.
constexpr int kValueRole = Qt::UserRole + 1;

// Gives the project's own list, not a copy, so a push or erase through it changes the project.
// Either one can also invalidate references to versions held from before.
JsonList& versions_of(KelvoranQt& win)
{
    return win.budget_section().budget_versions;
}

// The rows of the budget as last shown; an empty budget is rebuilt first, whatever the mode. A
// quantity or price typed into the table is summed in place until the next rebuild, so where a
// number cell no longer shows its row's figure, the typed figure is taken: the version is the
// budget on screen. Cells still showing their figure keep it unrounded.
JsonList snapshot_rows(KelvoranQt& win)
{
    // Called for its effect on the section's stored rows; the result is dropped. It has to come
    // before those rows are copied.
    current_budget(win);
    // A copy, so the typed figures merged in below go into the version and leave the section's
    // rows as they were.
    std::vector<BudgetRow> rows = win.budget_section()._last_budget_evs_rows;
    const QTableWidget* table = win.table_budget;
    // Table row r is paired with budget row r by position alone. When the counts differ the
    // pairing means nothing, and the stored rows are used without looking at the cells.
    if (table != nullptr && table->rowCount() == static_cast<int>(rows.size())) {
        for (int r = 0; r < table->rowCount(); ++r) {
            BudgetRow& row = rows[static_cast<std::size_t>(r)];
            for (int c : {BUDGET_QUANTITY_COL, BUDGET_MATERIAL_UNIT_COL, BUDGET_LABOR_UNIT_COL,
                          BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL}) {
                const QTableWidgetItem* item = table->item(r, c);
                if (item == nullptr)
                    continue;
                const QString shown = item->text();
                // Compared as text, because the display may round: were 10.004 shown as 10.00, an
                // untouched cell would still read 10.00 and the row would keep 10.004.
                if (shown == budget_row_display_text(row, c))
                    continue;
                // A row may hold fewer cells than the budget has columns; without this the write
                // at index c could fall outside it.
                if (row.size() < static_cast<std::size_t>(BUDGET_COLUMN_COUNT))
                    row.resize(BUDGET_COLUMN_COUNT);
                // A readable number replaces the figure and a blanked cell becomes an empty
                // string. Other text that cannot be read as a number leaves the row's own figure
                // in place.
                if (const auto typed = read_grouped_decimal_number(shown))
                    row[static_cast<std::size_t>(c)] = BudgetCell(*typed);
                else if (shown.trimmed().isEmpty())
                    row[static_cast<std::size_t>(c)] = BudgetCell(QString());
            }
        }
    }
    return budget_snapshot_rows(rows);
}

// Flattens the list to id, label, id, label, so an added, removed, reordered or relabelled version
// gives a different result. Entries that are not objects are skipped here just as in the choosers.
QStringList signature_of(const JsonList& versions)
{
    QStringList signature;
    for (const Json& version : versions) {
        if (!version.is_object())
            continue;
        signature << json_string(version, "id") << budget_version_label(version);
    }
    return signature;
}

void refill_chooser(QComboBox& combo, const JsonList& versions, const QString& wanted)
{
    // Clearing and adding items moves the current index several times; blocked signals keep a
    // half-filled chooser from starting a comparison. The caller therefore has to refresh the
    // comparison itself.
    const QSignalBlocker blocker(&combo);
    combo.clear();
    combo.addItem(QStringLiteral("Current budget"), current_budget_version_id());
    for (const Json& version : versions) {
        if (version.is_object())
            combo.addItem(budget_version_label(version), json_string(version, "id"));
    }
    // The lookup goes by the stored id, not the label. An id no longer in the list gives -1 and
    // falls back to entry 0, the current budget.
    const int at = combo.findData(wanted);
    combo.setCurrentIndex(at >= 0 ? at : 0);
}

// A missing chooser and one with nothing selected both give an empty id, which the callers treat
// as the current budget.
QString current_id(const QComboBox* combo)
{
    return combo != nullptr ? combo->currentData().toString() : QString();
}

// After save, import or delete: the project file is written when it has one. The text of a failure,
// so the user learns the change lives only in memory; empty when written or when there is no file.
QString persist(KelvoranQt& win)
{
    // Runs before the path check, so the autosave is attempted even for a project that has no file
    // yet.
    guarded_step(win, "budget_version_autosave", [&win] { win.autosave_project(); });
    if (!win.session_section().project_save_path || win.session_section().project_save_path->isEmpty())
        return {};
    try {
        const ManualSaveResult result = project_actions::save_project_without_failure_box(
            win, save_project_target(*win.session_section().project_save_path));
        // Callers read an empty result as success, so a failure that brings no text of its own
        // must be given one here.
        if (!result.saved)
            return result.failure_text.isEmpty() ? QStringLiteral("The project was not saved.")
                                                 : result.failure_text;
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    }
    return {};
}

QString unsaved_note(const QString& failure)
{
    return QStringLiteral("\n\nThe project file could not be written, so this change lasts only until the "
                          "program ends:\n") +
           failure;
}

// The flags leave out editing, so the comparison can be selected and copied from but not typed
// into.
QTableWidgetItem* make_item(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// An absent figure becomes blank text, which keeps it apart from a real zero.
QString fmt(const std::optional<double>& value, int decimals)
{
    return value ? _budget_version_fmt(*value, decimals) : QString();
}

QString diff_fmt(const std::optional<double>& value, int decimals)
{
    return value ? _budget_version_diff_fmt(*value, decimals) : QString();
}

} // namespace

// Returns a copy of the stored version. An empty id, the current budget's id and an id not found
// in the list all yield a fresh version made from the live budget.
Json _version_by_id(KelvoranQt& win, const QString& id)
{
    if (!id.isEmpty() && id != current_budget_version_id()) {
        for (const Json& version : versions_of(win)) {
            if (version.is_object() && json_string(version, "id") == id)
                return version;
        }
    }
    return current_budget_version(snapshot_rows(win));
}

// Puts both choosers on the current budget and empties the table and summary without running a
// comparison. The signature is stored as well, so a later refresh over an unchanged list need not
// refill.
void reset_budget_version_controls(KelvoranQt& win)
{
    if (win.cbo_budget_version_a == nullptr || win.cbo_budget_version_b == nullptr)
        return;
    const JsonList& versions = versions_of(win);
    refill_chooser(*win.cbo_budget_version_a, versions, current_budget_version_id());
    refill_chooser(*win.cbo_budget_version_b, versions, current_budget_version_id());
    win.cbo_budget_version_a->setProperty(kSignatureProperty, signature_of(versions));
    if (win.table_budget_versions != nullptr) {
        const QSignalBlocker blocker(win.table_budget_versions);
        win.table_budget_versions->setRowCount(0);
    }
    if (win.lbl_budget_version_summary != nullptr)
        win.lbl_budget_version_summary->clear();
}

// A given id is selected in its chooser, while nullopt keeps what that chooser shows. Save and
// import pass nullopt and the new id, so side A stays put and side B turns to the new version.
void refresh_budget_version_controls(KelvoranQt& win, const std::optional<QString>& select_a,
                                     const std::optional<QString>& select_b)
{
    QComboBox* a = win.cbo_budget_version_a;
    QComboBox* b = win.cbo_budget_version_b;
    if (a == nullptr || b == nullptr)
        return;
    auto wanted = [](const std::optional<QString>& select, const QComboBox* combo) {
        if (select)
            return *select;
        const QString id = current_id(combo);
        return id.isEmpty() ? current_budget_version_id() : id;
    };
    // Both selections are read before any refill, because clearing a chooser loses its selection.
    const QString want_a = wanted(select_a, a);
    const QString want_b = wanted(select_b, b);
    const JsonList& versions = versions_of(win);
    const QStringList signature = signature_of(versions);
    // An unchanged list with no requested selection skips the refill. An explicit id forces it,
    // since the selection is set as part of refilling.
    if (select_a || select_b || a->property(kSignatureProperty).toStringList() != signature ||
        a->count() == 0) {
        refill_chooser(*a, versions, want_a);
        refill_chooser(*b, versions, want_b);
    }
    a->setProperty(kSignatureProperty, signature);
    // Needed even when nothing was refilled: the live budget may have changed, and a refill sends
    // no signal that would start the comparison.
    refresh_budget_version_compare(win);
}

void refresh_budget_version_compare(KelvoranQt& win)
{
    QTableWidget* table = win.table_budget_versions;
    if (table == nullptr || win.cbo_budget_version_a == nullptr || win.cbo_budget_version_b == nullptr)
        return;
    // Stored versions are compared where they are; only the live budget is made for the purpose.
    std::optional<Json> current;
    // Returns a reference into the version list or to the optional declared outside, so neither
    // large version is copied. The optional is filled at most once; with the current budget on
    // both sides, both references point at the same snapshot.
    auto version_of = [&win, &current](const QString& id) -> const Json& {
        if (!id.isEmpty() && id != current_budget_version_id()) {
            for (const Json& version : versions_of(win)) {
                if (version.is_object() && json_string(version, "id") == id)
                    return version;
            }
        }
        if (!current)
            current = current_budget_version(snapshot_rows(win));
        return *current;
    };
    const Json& version_a = version_of(current_id(win.cbo_budget_version_a));
    const Json& version_b = version_of(current_id(win.cbo_budget_version_b));
    const QString filter = win.cbo_budget_version_filter != nullptr
                               ? win.cbo_budget_version_filter->currentData().toString()
                               : QString();
    const VersionComparison comparison = compare_budget_versions(version_a, version_b, filter);

    // Held to the end of the function, so filling the table sends no change signals cell by cell.
    const QSignalBlocker blocker(table);
    // Dropping to zero first discards the old rows together with their heights and hidden state;
    // otherwise a reused row would carry those over to a different line.
    table->setRowCount(0);
    table->setRowCount(static_cast<int>(comparison.lines.size()));
    const QColor text_dark(QStringLiteral("#2b2f38"));
    const QColor red(QStringLiteral("#ffd6d6"));
    const QColor green(QStringLiteral("#d8f2df"));
    QFont bold = table->font();
    bold.setBold(true);
    for (int r = 0; r < static_cast<int>(comparison.lines.size()); ++r) {
        const VersionCompareLine& line = comparison.lines[static_cast<std::size_t>(r)];
        // Runs parallel to the texts below, and both must follow the order of the vc_ column
        // constants because both are indexed by column. The first three columns are text and have
        // no figure.
        const std::array<std::optional<double>, vc_count> values = {
            std::nullopt, std::nullopt, std::nullopt,   line.qty_a,   line.qty_b,   line.qty_diff,
            line.unit_a,  line.unit_b,  line.unit_diff, line.total_a, line.total_b, line.total_diff};
        // A side that lacks the line gets blank cells whatever its figures hold. The difference
        // cells depend only on whether a difference is present.
        const QStringList texts = {
            line.code,
            line.description,
            line.unit,
            line.has_a ? fmt(line.qty_a, 1) : QString(),
            line.has_b ? fmt(line.qty_b, 1) : QString(),
            diff_fmt(line.qty_diff, 1),
            line.has_a ? fmt(line.unit_a, 2) : QString(),
            line.has_b ? fmt(line.unit_b, 2) : QString(),
            diff_fmt(line.unit_diff, 2),
            line.has_a ? fmt(line.total_a, 2) : QString(),
            line.has_b ? fmt(line.total_b, 2) : QString(),
            diff_fmt(line.total_diff, 2),
        };
        QColor background(QStringLiteral("#ffffff"));
        QColor foreground = text_dark;
        // Sets the colours for the whole row. Lines found on both sides keep white here, and
        // single difference cells may be recoloured further down.
        switch (line.kind) {
        case VersionPairKind::total:
            background = QColor(QStringLiteral("#4a515b"));
            foreground = QColor(QStringLiteral("#ffffff"));
            break;
        case VersionPairKind::parent:
            background = QColor(QStringLiteral("#2b2f38"));
            foreground = QColor(QStringLiteral("#e8ecf1"));
            break;
        case VersionPairKind::a_only:
            background = red;
            break;
        case VersionPairKind::b_only:
            background = green;
            break;
        case VersionPairKind::both:
            break;
        }
        for (int c = 0; c < vc_count; ++c) {
            QTableWidgetItem* item = make_item(texts[c]);
            item->setTextAlignment(c >= vc_qty_a ? (Qt::AlignRight | Qt::AlignVCenter)
                                                 : (Qt::AlignLeft | Qt::AlignVCenter));
            if (c == vc_description)
                item->setToolTip(line.description);
            // Keeps the full figure behind the rounded text for the export: 1234.567 is shown with
            // two decimals but still exported as 1234.567. A cell left blank stores nothing, so
            // the export sees it as blank too.
            if (const auto& value = values[static_cast<std::size_t>(c)]; value && !texts[c].isEmpty())
                item->setData(kValueRole, *value);
            QColor cell_background = background;
            const bool diff_cell = c == vc_qty_diff || c == vc_unit_diff || c == vc_total_diff;
            // Paired lines colour all three difference cells, parent lines only the total
            // difference. Total rows and one-sided lines keep their row colour throughout.
            const bool colour_diff = (line.kind == VersionPairKind::both && diff_cell) ||
                                     (line.kind == VersionPairKind::parent && c == vc_total_diff);
            if (colour_diff) {
                const auto& d = values[static_cast<std::size_t>(c)];
                // The small band around zero absorbs floating-point noise: 0.00005 stays
                // uncoloured, 0.02 turns red and -0.02 turns green. A missing difference is left
                // alone.
                if (d && *d > 0.0001)
                    cell_background = red;
                else if (d && *d < -0.0001)
                    cell_background = green;
                // Parent rows use light text on a dark background, which would be unreadable on
                // the pale red or green, so a recoloured cell switches to dark text.
                if (line.kind == VersionPairKind::parent && cell_background != background)
                    item->setForeground(text_dark);
            }
            item->setBackground(cell_background);
            // The same condition negated, so the row's foreground does not overwrite the dark text
            // just set on a recoloured parent cell.
            if (!(colour_diff && line.kind == VersionPairKind::parent && cell_background != background))
                item->setForeground(foreground);
            if (line.kind == VersionPairKind::total)
                item->setFont(bold);
            table->setItem(r, c, item);
        }
    }
    guarded_step(win, nullptr, [table] {
        // Pixel widths in the order of the vc_ constants. The loop stops at the table's own column
        // count if that is smaller.
        static const int widths[vc_count] = {70, 480, 56, 72, 72, 78, 78, 78, 82, 90, 90, 96};
        for (int c = 0; c < vc_count && c < table->columnCount(); ++c)
            table->setColumnWidth(c, widths[c]);
        // Only a text with a blank can wrap, and only one wider than its column does: those rows
        // are sized to their contents, the others keep the one-line height. Measuring every row of
        // a long comparison would take most of the refresh.
        const QFontMetrics metrics(table->font());
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c : {int(vc_description), int(vc_unit)}) {
                const QTableWidgetItem* item = table->item(r, c);
                if (item == nullptr || !item->text().contains(QLatin1Char(' ')))
                    continue;
                // The 8 pixels allow for cell padding: at a description width of 480, a text wider
                // than 472 counts as wrapping.
                if (metrics.horizontalAdvance(item->text()) > table->columnWidth(c) - 8) {
                    table->resizeRowToContents(r);
                    // Resizing measures the whole row, so one hit in either column is enough.
                    break;
                }
            }
        }
    });
    if (win.lbl_budget_version_summary != nullptr)
        win.lbl_budget_version_summary->setText(budget_version_summary_text(
            table->rowCount(), comparison.pair_count, comparison.total_a, comparison.total_b));
    // The rows are new, so the search text still in the box has to be applied to them again.
    if (win.budget_versions_search != nullptr)
        _apply_budget_table_search(table, win.budget_versions_search->text());
}

void save_budget_version(KelvoranQt& win)
{
    // Taken before the name is asked for, so the version holds the budget as it stood when the
    // command was given, and an empty budget ends without a prompt.
    JsonList rows = snapshot_rows(win);
    if (rows.empty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("Budget has no rows to save."));
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString fallback = default_budget_version_name(now);
    const std::optional<QString> answer = win.prompts.text(&win, QStringLiteral("Save budget version"),
                                                           QStringLiteral("Version name:"), fallback);
    if (!answer)
        return;
    // Cancelling has already returned above; a name left blank is accepted and replaced by the
    // suggested one.
    const QString name = answer->trimmed().isEmpty() ? fallback : answer->trimmed();
    Json version = make_saved_budget_version(name, std::move(rows), now);
    // Read before the version is moved into the list, as its contents cannot be relied on
    // afterwards.
    const QString id = json_string(version, "id");
    versions_of(win).push_back(std::move(version));
    refresh_budget_version_controls(win, std::nullopt, id);
    // A failed write does not take the version back out. It stays in the list, and the message
    // becomes a warning that says so.
    const QString failure = persist(win);
    QString text = QStringLiteral("Saved budget version:\n") + name;
    if (!failure.isEmpty())
        text += unsaved_note(failure);
    (failure.isEmpty() ? win.prompts.information : win.prompts.warning)(&win, kTitle, text);
}

// Follows the same course as saving, but the rows come from a workbook. Nothing is added to the
// list until the file has been read and the name confirmed.
void import_budget_version_comparison(KelvoranQt& win)
{
    const std::optional<OpenedBudgetWorkbook> opened =
        _open_budget_workbook(win, QStringLiteral("Import comparison budget"), kTitle);
    if (!opened)
        return;
    const QString& path = opened->path;
    // Two different failures: no value means the budget columns were not recognised, while an
    // empty list means they were but held no rows.
    std::optional<JsonList> rows = read_budget_version_workbook(opened->workbook);
    if (!rows) {
        win.prompts.warning(
            &win, kTitle,
            QStringLiteral("Could not find budget columns. Import supports Morvalen budget Excel "
                           "exports with Description and Quantity/Total columns."));
        return;
    }
    if (rows->empty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("No budget rows found in the selected file."));
        return;
    }
    const QFileInfo info(path);
    const QString fallback = QStringLiteral("Imported: ") + info.completeBaseName();
    const std::optional<QString> answer = win.prompts.text(&win, QStringLiteral("Import comparison budget"),
                                                           QStringLiteral("Version name:"), fallback);
    if (!answer)
        return;
    const QString name = answer->trimmed().isEmpty() ? fallback : answer->trimmed();
    // Counted now because the rows are moved into the version on the next line, and the closing
    // message still needs the number.
    const std::size_t count = rows->size();
    Json version = make_imported_budget_version(name, std::move(*rows), QDateTime::currentDateTime(), path);
    const QString id = json_string(version, "id");
    versions_of(win).push_back(std::move(version));
    refresh_budget_version_controls(win, std::nullopt, id);
    const QString failure = persist(win);
    QString text = QStringLiteral("Imported comparison version:\n%1\n\nRows: %2").arg(name).arg(count);
    if (!failure.isEmpty())
        text += unsaved_note(failure);
    (failure.isEmpty() ? win.prompts.information : win.prompts.warning)(&win, kTitle, text);
}

void delete_selected_budget_version(KelvoranQt& win)
{
    JsonList& versions = versions_of(win);
    QStringList labels;
    // Maps a position in the label list to an index in the version list, which differ once an
    // entry is not an object. With an object, a null and an object, this holds 0 and 2, so
    // choosing the second label erases index 2.
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (versions[i].is_object()) {
            labels << budget_version_label(versions[i]);
            at.push_back(i);
        }
    }
    if (labels.isEmpty()) {
        win.prompts.information(&win, kTitle, QStringLiteral("No saved budget versions."));
        return;
    }
    const std::optional<int> chosen = win.prompts.list_entry(&win, QStringLiteral("Delete budget version"),
                                                             QStringLiteral("Version:"), labels, 0);
    if (!chosen || *chosen < 0 || *chosen >= labels.size())
        return;
    // The first version carrying the chosen label.
    const QString label = labels[*chosen];
    const std::size_t index = at[static_cast<std::size_t>(labels.indexOf(label))];
    const QMessageBox::StandardButton answer =
        win.prompts.question(&win, QStringLiteral("Delete budget version"),
                             QStringLiteral("Delete saved version '%1'?").arg(label),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    versions.erase(versions.begin() + static_cast<std::ptrdiff_t>(index));
    // The list has changed, so the signature differs and both choosers are refilled. One that was
    // showing the deleted version falls back to the current budget.
    refresh_budget_version_controls(win);
    // A successful delete ends silently; only a failed write is reported.
    const QString failure = persist(win);
    if (!failure.isEmpty())
        win.prompts.warning(&win, kTitle,
                            QStringLiteral("Deleted budget version:\n") + label + unsaved_note(failure));
}

// Second pass of the export, writing numbers and formulas over cells of the sheet already filled
// from the table. Hidden rows and columns are left out of the numbering, so the positions agree
// only if the first pass left them out too.
void _apply_budget_version_excel_formulas(const QTableWidget* table, WorkbookWriter& writer, int sheet)
{
    if (table == nullptr)
        return;
    // Sheet column for each table column, or -1 when it is hidden or absent. With column 1 hidden,
    // table columns 0, 1, 2 and 3 map to 0, -1, 1 and 2.
    std::array<int, vc_count> sheet_col{};
    int next = 0;
    for (int c = 0; c < vc_count; ++c)
        sheet_col[static_cast<std::size_t>(c)] =
            c < table->columnCount() && !table->isColumnHidden(c) ? next++ : -1;
    // Table row behind each exported row. Sheet rows are counted from 1, below the heading: if
    // table row 1 is hidden, sheet row 2 looks up entry 1 and finds table row 2.
    std::vector<int> table_rows;
    std::vector<VersionSheetRow> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->isRowHidden(r))
            continue;
        VersionSheetRow row;
        auto text = [&](int c) {
            const QTableWidgetItem* item = table->item(r, c);
            return item != nullptr ? item->text() : QString();
        };
        row.code = text(vc_code).trimmed();
        row.description = text(vc_description);
        for (int c = vc_qty_a; c < vc_count; ++c) {
            const QTableWidgetItem* item = table->item(r, c);
            // Leaves the value unset, so a blank cell is not turned into a zero for the planner.
            if (item == nullptr || item->text().trimmed().isEmpty())
                continue;
            const QVariant stored = item->data(kValueRole);
            // The unrounded figure stored by the comparison is preferred. The text is parsed only
            // without one, after its spaces are removed, so that 1 234.50 is read as 1234.50.
            if (stored.isValid()) {
                row.values[static_cast<std::size_t>(c)] = stored.toDouble();
            } else {
                QString cleaned = item->text();
                cleaned.remove(QLatin1Char(' '));
                row.values[static_cast<std::size_t>(c)] = read_decimal_number(cleaned);
            }
        }
        table_rows.push_back(r);
        rows.push_back(std::move(row));
    }
    // The inverse of the map above, used to find the table cell whose look a sheet cell takes
    // over. With column 1 hidden, sheet column 1 leads back to table column 2.
    std::vector<int> table_col_of_sheet(vc_count, -1);
    for (int c = 0; c < vc_count; ++c) {
        if (sheet_col[static_cast<std::size_t>(c)] >= 0)
            table_col_of_sheet[static_cast<std::size_t>(sheet_col[static_cast<std::size_t>(c)])] = c;
    }
    for (const VersionSheetCell& cell : plan_budget_version_sheet(rows, sheet_col)) {
        const int table_row = table_rows[static_cast<std::size_t>(cell.row - 1)];
        CellFormat format = table_cell_sheet_format(*table, table_row,
                                                    table_col_of_sheet[static_cast<std::size_t>(cell.col)]);
        // Colours and other styling come from the table cell, but the number format is the
        // planner's, since the cell now holds a number or formula instead of display text.
        format.number_format = cell.number_format;
        switch (cell.kind) {
        case VersionSheetCell::Kind::empty:
            writer.write_string(sheet, cell.row, cell.col, QString(), format);
            break;
        case VersionSheetCell::Kind::number:
            writer.write_number(sheet, cell.row, cell.col, cell.number, format);
            break;
        case VersionSheetCell::Kind::formula:
            // A result known beforehand is stored along with the formula; otherwise the formula is
            // written with an empty text as its result.
            if (cell.result)
                writer.write_formula(sheet, cell.row, cell.col, cell.formula, format, *cell.result);
            else
                writer.write_formula_text(sheet, cell.row, cell.col, cell.formula, QString(), format);
            break;
        }
    }
}

void export_budget_version_comparison(KelvoranQt& win)
{
    QTableWidget* table = win.table_budget_versions;
    if (table == nullptr || table->rowCount() == 0) {
        win.prompts.information(&win, kTitle, QStringLiteral("No budget version comparison to export."));
        return;
    }
    QString path = win.prompts.save_file_name(&win, QStringLiteral("Export budget version comparison"),
                                              QStringLiteral("budget_versions_comparison.xlsx"),
                                              QStringLiteral("Excel files (*.xlsx)"));
    if (path.isEmpty())
        return;
    // The file dialog can return a bare name: report becomes report.xlsx, while report.XLSX is
    // kept as typed.
    if (!path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        path += QStringLiteral(".xlsx");
    try {
        WorkbookWriter writer(path);
        const int sheet = writer.add_sheet(QStringLiteral("Budget comparison"));
        // The plain copy must come first, because the formula pass overwrites some of its cells,
        // and both have to finish before the writer is closed.
        write_qtable_to_sheet(*table, writer, sheet);
        _apply_budget_version_excel_formulas(table, writer, sheet);
        // The writer always asks spreadsheet programs for a full recalculation on load.
        writer.close();
    } catch (const WorkbookError& failure) {
        // Only a refused write is explained to the user here; other workbook errors go on to the
        // caller.
        if (failure.kind() != WorkbookError::Kind::WriteRefused)
            throw;
        win.prompts.warning(&win, kTitle,
                            QStringLiteral("Cannot overwrite ") + path +
                                QStringLiteral("\nPlease close the file if it is open and try again."));
        return;
    }
    // Done after the writer has closed and outside the try block, so trouble opening the finished
    // file is not reported as a failed overwrite.
    guarded_step(win, nullptr, [&win, &path] { win._open_file_auto(path); });
}

void connect_version_controls(KelvoranQt& win)
{
    bind(win, win.btn_save_budget_version, "_save_budget_version", [&win] { save_budget_version(win); });
    bind(win, win.btn_import_budget_version_comparison, "_import_budget_version_comparison",
         [&win] { import_budget_version_comparison(win); });
    bind(win, win.btn_export_budget_version_comparison, "_export_budget_version_comparison",
         [&win] { export_budget_version_comparison(win); });
    bind(win, win.btn_delete_budget_version, "_delete_selected_budget_version",
         [&win] { delete_selected_budget_version(win); });
    // Both version choosers and the filter share one handler, which reads all three afresh, so it
    // does not matter which of them changed.
    for (QComboBox* combo :
         {win.cbo_budget_version_a, win.cbo_budget_version_b, win.cbo_budget_version_filter})
        bind(win, combo, "_refresh_budget_version_compare", [&win] { refresh_budget_version_compare(win); });
    if (win.budget_versions_search != nullptr) {
        // Typing only applies the search to the rows already in the table; the comparison is not
        // computed again.
        QObject::connect(
            win.budget_versions_search, &QLineEdit::textChanged, &win,
            safe_slot(
                QStringLiteral("_on_budget_versions_search"),
                [&win](const QString& text) { _apply_budget_table_search(win.table_budget_versions, text); },
                &win, true));
        mark_bound(win.budget_versions_search);
    }
    // Gives the choosers their first entries. Their signals are blocked while they are filled, so
    // no comparison runs at this point even though the handlers are already connected.
    reset_budget_version_controls(win);
}

} // namespace kelvoran::ui::budget_controller
