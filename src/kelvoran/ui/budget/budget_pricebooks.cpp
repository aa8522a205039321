/*
 * Keeps an optional price overlay on the window and feeds it, together with the active book's rule
 * lists, into the price lookups of the budget. A refresh first writes back the edited price
 * tables, then sets or clears the overlay, and only then applies the prices, because the apply
 * step picks up whatever overlay the window holds at that moment. Saving the budget as a book
 * swaps the new rules into the price section before writing them, and puts the old state back if
 * the user declines or a step throws. The cached price lookup is dropped wherever the rule lists
 * are replaced or cleaned in place.
 */
#include "kelvoran/ui/budget/budget_pricebooks.h"

#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/prices/price_lookup.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <optional>

namespace kelvoran::ui::budget_controller {

namespace {

// The overlay lives with the window, as a child object, so that it goes with the window and the
// window's header stays as it is. It records the price-book key it was built for.
class BudgetPricebookOverlayHolder : public QObject
{
public:
    // The class has no Q_OBJECT, so a search by its type accepts any QObject. The object name is
    // what identifies the holder, and it has to stay unique among the window's direct children.
    explicit BudgetPricebookOverlayHolder(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("_budget_pricebook_overlay"));
    }
    // Empty both before the first refresh from all books and after a clear. The holder itself
    // stays on the window once created, so a found holder does not mean that an overlay is set.
    std::optional<Json> overlay;
    // Over *overlay.
    BudgetOverlayIndex index;
    QString standard_key;
};

// With create false this returns null until an overlay has been stored for the first time. With
// create true the window becomes the parent and owns the new holder.
BudgetPricebookOverlayHolder* overlay_holder(KelvoranQt& win, bool create)
{
    auto* holder = win.findChild<BudgetPricebookOverlayHolder*>(QStringLiteral("_budget_pricebook_overlay"),
                                                                Qt::FindDirectChildrenOnly);
    if (holder == nullptr && create)
        holder = new BudgetPricebookOverlayHolder(&win);
    return holder;
}

// Stores the overlay, its index and the current key together. The index is built from the holder's
// own copy after the move, since it refers to that object and not to the argument.
void set_overlay(KelvoranQt& win, Json overlay)
{
    BudgetPricebookOverlayHolder* holder = overlay_holder(win, true);
    holder->overlay = std::move(overlay);
    holder->index = budget_overlay_index(*holder->overlay);
    holder->standard_key = pricebook_controller::_pricebook_standard_key(win);
}

const QString kSaveTitle = QStringLiteral("Save as pricebook");
const QString kAllTitle = QStringLiteral("Refresh from all pricebooks");

// The tables of the "Unit Prices" tab into the active book, and the book written; failures ignored.
void sync_price_tables(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] { pricebook_controller::pricebook_sync_rules_from_tables(win); });
}

// The links to bid packages that are gone leave the budget stores and the rules (in place).
void clear_stale_links(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] { _clear_stale_procurement_price_data(win); });
    pricebook_controller::drop_price_lookup(win);
}

void drop_stale_links_and_refresh(KelvoranQt& win)
{
    _join_budget_edits_step(win);
    clear_stale_links(win);
    win._refresh_budget_views();
}

// Fills each row up to BUDGET_COLUMN_COUNT entries, so a narrower table or a missing cell gives
// empty text instead of a shorter row. A row holding nothing but spaces counts as blank.
std::vector<BudgetRow> rows_of_table(const QTableWidget& table)
{
    std::vector<BudgetRow> rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        BudgetRow row;
        bool blank = true;
        for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c) {
            const QTableWidgetItem* cell = c < table.columnCount() ? table.item(r, c) : nullptr;
            const QString text = cell != nullptr ? cell->text() : QString();
            blank = blank && text.trimmed().isEmpty();
            row.emplace_back(text);
        }
        if (!blank && !_is_total_budget_row(row))
            rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// Compares the stored key with the current one on every call, so a stale overlay is dropped at the
// first request after the change. The returned pointer leads into the holder and is valid until
// the overlay is next cleared or replaced.
const Json* _budget_pricebook_overlay(KelvoranQt& win)
{
    BudgetPricebookOverlayHolder* holder = overlay_holder(win, false);
    if (holder == nullptr || !holder->overlay)
        return nullptr;
    if (holder->standard_key != pricebook_controller::_pricebook_standard_key(win)) {
        // Built from the books of another standard, unit system or currency: they no longer apply.
        holder->index = {};
        holder->overlay.reset();
        return nullptr;
    }
    return &*holder->overlay;
}

void _clear_budget_pricebook_overlay(KelvoranQt& win)
{
    if (BudgetPricebookOverlayHolder* holder = overlay_holder(win, false)) {
        holder->index = {};
        holder->overlay.reset();
    }
}

void _use_budget_pricebook_overlay(KelvoranQt& win, BudgetPriceBooks& books)
{
    books.overlay = _budget_pricebook_overlay(win);
    // A non-null overlay proves that the holder exists, so the second lookup can be dereferenced
    // without a check. The index is left null together with the overlay, which keeps the two from
    // disagreeing.
    books.overlay_index = books.overlay != nullptr ? &overlay_holder(win, false)->index : nullptr;
}

// The sources point at the window's live rule lists and at the two indexes stored in this object.
// A copy would still point at the indexes of the first object, which is why copying is deleted.
// The indexes are built once here, so create a new object after the lists have changed.
WindowPriceBooks::WindowPriceBooks(KelvoranQt& win)
    : material_index(win.price_section().material_price_rules)
    , labor_index(win.price_section().labor_price_rules)
{
    books.materials = &win.price_section().material_price_rules;
    books.labor = &win.price_section().labor_price_rules;
    books.material_index = &material_index;
    books.labor_index = &labor_index;
    books.active_book_name = win.price_section()._active_pricebook_name;
    _use_budget_pricebook_overlay(win, books);
}

void on_pricebook_change(KelvoranQt& win, Change changes)
{
    // Clearing on the notice also covers a key that changes and changes back before anyone asks
    // for the overlay. The key comparison alone would then find a match and keep the old prices.
    if (any_of(changes, Change::ProjectReplaced | Change::StandardChanged | Change::UnitsChanged))
        _clear_budget_pricebook_overlay(win);
}

std::vector<BudgetRow> _budget_rows_for_pricebook(KelvoranQt& win)
{
    current_budget(win);
    std::vector<BudgetRow> rows;
    // Total rows are tested after normalization, so the check sees the same column layout whatever
    // width the stored row had.
    for (const BudgetRow& row : win.budget_section()._last_budget_evs_rows) {
        BudgetRow wide = _normalize_budget_display_row(row);
        if (!_is_total_budget_row(wide))
            rows.push_back(std::move(wide));
    }
    // The fallback also runs when the build left nothing but total rows, since those were filtered
    // out above.
    if (rows.empty() && win.table_budget != nullptr)
        rows = rows_of_table(*win.table_budget);
    return rows;
}

// Nothing in the window's price state changes until a name was given and the rows have produced at
// least one rule. From there on, each way out other than success goes through restore.
void _save_budget_as_pricebook(KelvoranQt& win)
{
    const std::vector<BudgetRow> rows = _budget_rows_for_pricebook(win);
    if (rows.empty()) {
        win.prompts.information(&win, kSaveTitle, QStringLiteral("No budget rows found."));
        return;
    }
    const std::optional<QString> typed =
        win.prompts.text(&win, kSaveTitle, QStringLiteral("Pricebook name:"), QString());
    if (!typed)
        return;
    // The cleaned name serves as the active book's name, in the replace question and in the
    // messages, so the user may see a slightly different name from the one typed.
    const QString name = sanitize_pricebook_name(*typed);
    PriceBook book = budget_rows_to_pricebook(rows);
    if (book.empty()) {
        win.prompts.information(&win, kSaveTitle,
                                QStringLiteral("No rows with unit prices found in the budget."));
        return;
    }

    // A blank active name stands for "Default". Restoring therefore writes "Default" back, not the
    // blank.
    const QString old_name = win.price_section()._active_pricebook_name.trimmed().isEmpty()
                                 ? QStringLiteral("Default")
                                 : win.price_section()._active_pricebook_name;
    // The table edits have to reach the rule lists before the copy below is taken. Otherwise a
    // restore would bring back rules without the user's latest changes.
    sync_price_tables(win);
    const PriceBook old_book{win.price_section().material_price_rules, win.price_section().labor_price_rules};
    const QString old_path = win.price_section().price_config_path;
    const PriceBookFileState old_file_state = pricebook_controller::active_book_file_state(win);
    // Puts back the name, both lists, the path and the file state as one unit, then drops the
    // lookup that may have been built from the new rules. The sync record is reset to the old path
    // and rules as well, so that it matches the book that is active again.
    const auto restore = [&] {
        win.price_section()._active_pricebook_name = old_name;
        win.price_section().material_price_rules = old_book.materials;
        win.price_section().labor_price_rules = old_book.labor;
        win.price_section().price_config_path = old_path;
        pricebook_controller::set_active_book_file_state(win, old_file_state);
        pricebook_controller::drop_price_lookup(win);
        project_controller::autosave_env(win).price_book_sync.record(old_path, old_book.materials,
                                                                     old_book.labor);
    };

    // Counted before the lists are moved out of the book below, because a moved-from list can no
    // longer be relied on for its size.
    const int material_count = static_cast<int>(book.materials.size());
    const int labor_count = static_cast<int>(book.labor.size());
    try {
        win.price_section()._active_pricebook_name = name;
        win.price_section().material_price_rules = std::move(book.materials);
        win.price_section().labor_price_rules = std::move(book.labor);
        pricebook_controller::drop_price_lookup(win);
        // The path is worked out from the active name set above, so the name has to be assigned
        // first. The path read on the next line is then that of the new book.
        pricebook_controller::_update_price_config_path(win);
        const QString path = win.price_section().price_config_path;
        // Read before the question, so the recorded state belongs to the file the user is asked
        // about. A read that throws lands in the handler below and restores the old book.
        const PriceBookRead existing = read_price_book(path);
        if (QFileInfo::exists(path)) {
            const QMessageBox::StandardButton answer = win.prompts.question(
                &win, kSaveTitle, QStringLiteral("Pricebook '%1' already exists. Replace it?").arg(name),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            // Closing the question counts as a refusal, since "No" is the default button and
            // anything other than "Yes" restores.
            if (answer != QMessageBox::Yes) {
                restore();
                return;
            }
        }
        pricebook_controller::set_active_book_file_state(win, existing.state);
        pricebook_controller::write_active_book(win);
    } catch (const std::exception& failure) {
        restore();
        win.prompts.critical(&win, kSaveTitle,
                             QStringLiteral("Failed to create pricebook:\n") +
                                 QString::fromUtf8(failure.what()));
        return;
    }
    // The book is written by now. A failure while redrawing the selector or the tab is kept apart
    // from saving, so it does not undo the new book.
    guarded_step(win, nullptr, [&win] { pricebook_controller::refresh_pricebook_selector(win); });
    guarded_step(win, nullptr, [&win] { pricebook_controller::refresh_pricebook_tab(win); });
    win.autosave_project();
    set_status(win, QStringLiteral("Pricebook saved from budget: %1 (%2 material, %3 labor)")
                        .arg(name)
                        .arg(material_count)
                        .arg(labor_count));
    win.prompts.information(&win, kSaveTitle,
                            QStringLiteral("Pricebook '%1' created from budget.\nMaterials: %2\nLabor: %3")
                                .arg(name)
                                .arg(material_count)
                                .arg(labor_count));
}

PricebookOverlay _build_all_pricebook_overlay(KelvoranQt& win)
{
    const QString dir = win.price_section().price_config_dir;
    const QString key = pricebook_controller::_pricebook_standard_key(win);
    QStringList names;
    try {
        // A folder that cannot be listed is treated like an empty one, and the list then falls
        // back to "Default".
        names = list_price_books(dir, key);
    } catch (...) {
        names.clear();
    }
    if (names.isEmpty())
        names.append(QStringLiteral("Default"));
    const QString active = win.price_section()._active_pricebook_name.trimmed().isEmpty()
                               ? QStringLiteral("Default")
                               : win.price_section()._active_pricebook_name.trimmed();
    // Pending writes are finished before the files are read below, so that a book saved a moment
    // ago is not read in its older form.
    pricebook_controller::finish_book_writes(win);
    std::vector<NamedPriceBook> books;
    for (const QString& name : names) {
        const QString path = price_config_path(dir, key, name);
        NamedPriceBook entry;
        entry.name = name;
        // The active book comes from memory because its rules may be newer than its file. Its sort
        // time still comes from the name or the file, so being active does not move it to the end
        // of the order.
        if (name == active) {
            entry.book =
                PriceBook{win.price_section().material_price_rules, win.price_section().labor_price_rules};
        } else {
            entry.book = read_price_book(path).book;
        }
        entry.sort_time = _pricebook_sort_key(name, [&path]() -> std::int64_t {
            const QFileInfo info(path);
            // A book without a file gets time 0, which places it before any file written after
            // 1970, so newer books win over it.
            return info.exists() ? info.lastModified().toSecsSinceEpoch() : 0;
        });
        books.push_back(std::move(entry));
    }
    return build_all_pricebook_overlay(std::move(books));
}

void _apply_budget_pricebook_refresh(KelvoranQt& win)
{
    _join_budget_edits_step(win);
    // Built after the edits are joined and after the caller has set or cleared the overlay, as it
    // takes both as they are now. It has to outlive the call below, whose callback reads it by
    // reference.
    const WindowPriceBooks sources(win);
    // It clears the stale links of the rules too, in place: the lists changed even when it fails.
    try {
        apply_budget_pricebook_refresh(win, [&sources](const QString& name) {
            return _pricebook_units_for_budget_name(sources.books, name);
        });
    } catch (...) {
        pricebook_controller::drop_price_lookup(win);
        throw;
    }
    pricebook_controller::drop_price_lookup(win);
    win._refresh_budget_views();
}

void _reset_budget_overrides(KelvoranQt& win)
{
    // Runs before the question, so the edited tables are taken over even if the user then cancels.
    sync_price_tables(win);
    const QMessageBox::StandardButton answer = win.prompts.question(
        &win, QStringLiteral("Refresh from price list"),
        QStringLiteral("Update only rows that have an exact name match in the active pricebook?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Yes) {
        // Without the overlay the apply step looks prices up in the active book alone, which is
        // what the question promises. "No" clears it too, but leaves the stored prices and
        // refreshes after dropping stale links.
        _clear_budget_pricebook_overlay(win);
        _apply_budget_pricebook_refresh(win);
    } else if (answer == QMessageBox::No) {
        _clear_budget_pricebook_overlay(win);
        drop_stale_links_and_refresh(win);
    }
}

void _reset_budget_overrides_from_all_pricebooks(KelvoranQt& win)
{
    sync_price_tables(win);
    PricebookOverlay built = _build_all_pricebook_overlay(win);
    if (built.materials == 0 && built.labor == 0) {
        win.prompts.information(&win, kAllTitle,
                                QStringLiteral("No unit prices found in the available pricebooks."));
        return;
    }
    QString text = QStringLiteral(
        "Refresh matching budget rows from all pricebooks, applied oldest to newest?\n\nOrder:");
    for (const QString& name : built.names)
        text += QStringLiteral("\n- ") + name;
    const QMessageBox::StandardButton answer = win.prompts.question(
        &win, kAllTitle, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // Here "No" keeps an overlay set by an earlier refresh, unlike the refresh from the active
    // book, which clears it. "Cancel" changes neither the overlay nor the budget.
    if (answer == QMessageBox::No) {
        drop_stale_links_and_refresh(win);
        return;
    }
    if (answer != QMessageBox::Yes)
        return;
    // Has to come before the apply step, which reads the overlay from the window. Only the overlay
    // is moved out of the result; the names and the counts are still needed for the status text.
    set_overlay(win, std::move(built.overlay));
    _apply_budget_pricebook_refresh(win);
    set_status(win,
               QStringLiteral("Budget refreshed from %1 pricebooks (%2 material, %3 labor latest matches)")
                   .arg(built.names.size())
                   .arg(built.materials)
                   .arg(built.labor));
}

void connect_pricebook_controls(KelvoranQt& win)
{
    auto button = [&win](const char* name) { return win.findChild<QPushButton*>(QString::fromLatin1(name)); };
    bind(win, button("btn_reset_budget_overrides"), "_reset_budget_overrides",
         [&win] { _reset_budget_overrides(win); });
    bind(win, button("btn_reset_budget_overrides_from_all_pricebooks"),
         "_reset_budget_overrides_from_all_pricebooks",
         [&win] { _reset_budget_overrides_from_all_pricebooks(win); });
    bind(win, button("btn_save_budget_as_pricebook"), "_save_budget_as_pricebook",
         [&win] { _save_budget_as_pricebook(win); });
}

} // namespace kelvoran::ui::budget_controller
