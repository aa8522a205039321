#pragma once
// The "Unit Prices" tab: a book selector with its buttons above the two tables "Materials" and
// "Labor / Work", each row one rule of the active book. The tables are views of the window's rule
// lists; an edit collects its table and writes the book at once. Also the window's side of the
// active book: reading it into the lists, and the price lookup over them.
//
// The row texts, their collection into rules and the lookup are the core's (price_table.h,
// price_lookup.h); this module moves them between the widgets and the window's lists.

#include "kelvoran/base/json_io.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/prices/price_lookup.h"
#include "kelvoran/ui/window/change_notices.h"

#include <QString>

#include <cstdint>
#include <optional>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
QT_END_NAMESPACE

namespace kelvoran {
struct SubComponent;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace pricebook_controller {

// ---- The tab ----------------------------------------------------------------------------------

// Builds the tab into the Unit Prices page's layout, then refreshes the selector and the tables.
void setup_pricebook_tab(KelvoranQt& win, QVBoxLayout* layout);
// Rebuilds both tables from the rule lists; writes nothing. Nothing before the tab exists.
void refresh_pricebook_tab(KelvoranQt& win);
// Refills the book selector with the books of the current key, the active one selected.
void refresh_pricebook_selector(KelvoranQt& win);
// The price columns' headers follow the currency; prices are not converted.
void refresh_pricebook_currency_headers(KelvoranQt& win);
// Collects both tables into the rule lists and writes the active book; a failed write ends it
// silently (no autosave request).
void pricebook_sync_rules_from_tables(KelvoranQt& win);

// A budget row's "Add unit price…": a material and a labour row named after it, unpriced.
void pricebook_add_prefilled(KelvoranQt& win, const QString& code, const QString& name, const QString& unit);
// "Add price…" of a sub-component: both rows with its method, parameters and formula.
void pricebook_add_sublayer_prefilled(KelvoranQt& win, const Json& rule);

// Used inside the tab; table_key is "materials" or "labor".
void pricebook_select(KelvoranQt& win);
void pricebook_new(KelvoranQt& win);
void pricebook_rename(KelvoranQt& win);
void pricebook_save(KelvoranQt& win);
void pricebook_reload(KelvoranQt& win);
// Adds a row (empty without a rule); a rule whose name a row has already asks to replace that
// row. The row is written once, after all its cells are set.
void pricebook_add_row(KelvoranQt& win, const QString& table_key,
                       const std::optional<Json>& rule = std::nullopt);
// Removes the selected rows, then collects that table and writes the book.
void pricebook_delete_rows(KelvoranQt& win, const QString& table_key);
void pricebook_refresh_categories(KelvoranQt& win, const QString& table_key);
void pricebook_apply_filters(KelvoranQt& win, const QString& table_key);
void pricebook_apply_all_filters(KelvoranQt& win);
void pricebook_sync_and_apply_filters(KelvoranQt& win, QComboBox* source_combo = nullptr,
                                      QLineEdit* source_search = nullptr);
// A table's rows as rules; rows that are not rules are left out, and a price that is no price is
// marked on its cell ("Not a price: {text}"). Returns the number of such marked cells.
PriceRules pricebook_collect_rules(QTableWidget* table, const QString& currency, int* bad_prices = nullptr);
// A table changed: collect that table into its list and write the book.
void pricebook_on_changed(KelvoranQt& win, const QString& table_key);
// A cell of a table changed: the same, collecting its row alone into its place in the list once
// the table's rows have been collected (a category cell collects the table). The book is written
// off the GUI thread.
void pricebook_on_cell_changed(KelvoranQt& win, const QString& table_key, QTableWidgetItem* cell);

// ---- The active book ----------------------------------------------------------------------------

QString _pricebook_standard_key(const KelvoranQt& win);
QString _price_config_path_for_current_standard(const KelvoranQt& win);
// Points price_config_path at the active book of the current key (a unit switch alone does not).
void _update_price_config_path(KelvoranQt& win);
// Reads the active book into the two lists (a file that cannot be read shows empty and is left as
// it is), then refreshes the selector and the tab. Throws PriceBookError for a file whose top level
// is no object, as the start-up fallback expects.
void _load_price_book(KelvoranQt& win);
// Writes the active book (its name, both lists) to price_config_path, after the writes of cell
// edits still under way: a file that could not be read is kept aside first. Throws on failure.
void write_active_book(KelvoranQt& win);
// Waits until the writes of cell edits are on disk: before the book file is read, replaced or
// written otherwise, and when the window closes.
void finish_book_writes(KelvoranQt& win);
// The book a project brought, written over path on the writer's worker after the writes before
// it, the file it replaces kept aside (write_price_book_with_backup); a failure goes to the error
// log. The book's refresh after the open reads the file once it is written.
void write_opened_book(KelvoranQt& win, const QString& path, const Json& content);

// The start-up fallback adopted a snapshot's book (already written): the lists are the file's now.
void adopt_snapshot_book(KelvoranQt& win);

// The window's subscriber: a replaced project brings its book along.
void on_change(KelvoranQt& win, Change changes);

// ---- The price lookup over the active book ------------------------------------------------------

// The lookup over the window's lists, rebuilt when they changed.
const PriceLookup& price_lookup(KelvoranQt& win);
// The rule lists changed, replaced or in place: the lookup is built again at its next use, and
// the copy workers read is taken again (price_rules_for_worker). Every change of the lists made
// outside this controller calls it; a change announced to the window counts as well.
void drop_price_lookup(KelvoranQt& win);
// Moves with every drop_price_lookup: the same number means the lists are as they were.
std::uint64_t price_rules_generation(const KelvoranQt& win);
// What the active book's file held when it was last read; a caller that makes another file the
// active book's sets it (and restores it when it gives that up).
PriceBookFileState active_book_file_state(const KelvoranQt& win);
void set_active_book_file_state(KelvoranQt& win, PriceBookFileState file_state);
SubcomponentPrices _price_for_subcomponent_with_rules(KelvoranQt& win, const QString& name);
SubcomponentPrices _price_for_subcomponent_with_rules(KelvoranQt& win, const SubComponent& comp);
SubcomponentPrices _price_for_subcomponent_with_rules(KelvoranQt& win, const Json& comp);
// (material unit price, labour unit price); 0.0 for what is not found.
std::pair<double, double> _price_for_subcomponent(KelvoranQt& win, const SubComponent& comp);
std::pair<double, double> _price_for_subcomponent(KelvoranQt& win, const Json& comp);
double _labor_price_from_material_link(KelvoranQt& win, const QString& name, const Json& material_rule);

} // namespace pricebook_controller

} // namespace kelvoran::ui
