#pragma once
// The budget's stores on a project state: manual rows and their markers and identities, the
// column cells and named fields of overrides, the row map's lookups from a shown row to its manual
// row and back, the price origin of stored price data, marking typed prices, the typed unit prices
// by code, the clean-up of procurement links to packages that are gone, and moving store entries
// when codes are renumbered. The window's budget controller calls these with its own state.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/project/budget_section.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kelvoran {

struct ProjectState;

// The four procurement link fields.
inline constexpr std::array<const char*, 4> _PROCUREMENT_PRICE_KEYS = {
    "procurement_percent", "procurement_offer_id", "procurement_supplier", "procurement_package_id"};

// ---- Manual rows -------------------------------------------------------------------------------

// The marker -(index + 1) that stands for a manual row where item indexes are listed, and back
// (none for an item index, 0 or above).
constexpr int manual_marker(int manual_index) noexcept
{
    return -(manual_index + 1);
}
std::optional<int> manual_index_of_marker(int entry) noexcept;

// A manual row's field as text (numbers in their shortest form), as a number by the _num rule, as
// a flag; unknown fields stay in the map untouched.
QString manual_row_text(const Json& row, const char* key);
double manual_row_number(const Json& row, const char* key);
bool manual_row_flag(const Json& row, const char* key);
// The 12 cells a manual row shows: code, name, quantity, unit, both unit prices, the three totals,
// gross/net, comment and price origin.
BudgetRow manual_row_cells(const Json& row);

// The identity of the manual row at an index, given to it on first use and kept by copies (undo
// snapshots); 0 for an index outside the list or a row that is no map.
std::uint64_t manual_row_identity(BudgetSection& budget, int manual_index);
// The current index of the manual row of that identity, or -1 once it is gone.
int manual_index_of_identity(const BudgetSection& budget, std::uint64_t identity, int hint = -1);

// ---- Overrides ---------------------------------------------------------------------------------

// A stored value that reads as a finite number, a comma counting as the point; none when absent,
// an empty text, a text that is no number, or any other kind of value.
std::optional<double> stored_override_number(const Json* value);

// Column cells of an override, addressed by column number (held under its decimal text).
const Json* override_cell(const Json& override_map, int column);
void set_override_cell(Json& override_map, int column, Json value);
bool erase_override_cell(Json& override_map, int column);

// ---- Row map -----------------------------------------------------------------------------------

// Empties the row map and the last rows.
void clear_budget_row_map(BudgetSection& budget);
// Appends the map entry of the next shown row: its item index or manual marker, its sources and its
// code. A manual marker also records the manual index and the identity of that manual row.
void append_budget_row_map_entry(BudgetSection& budget, std::optional<int> row_to_item,
                                 std::vector<int> sources, const QString& code);

// The manual index behind a shown row, or -1. A row recorded with a manual row's identity gives
// that row's current index, or -1 once it was deleted; otherwise the first source, then the row's
// entry, when it is a manual marker of a row inside the list.
int _budget_manual_idx_for_table_row(const BudgetSection& budget, int row);
// The first shown row whose manual index by the rule above is manual_idx, or -1.
int _budget_table_row_for_manual_idx(BudgetSection& budget, int manual_idx);

// The unmapped override an edit of an unmapped row works on, taken out of the store (the edit
// stores it again under the row's key): the entry of exactly (code, description, unit) first, else
// one of the same description and unit whose code is empty or the row's own, else a new empty
// override. An entry of the same name and unit under another code belongs to that other row.
Json _take_unmapped_budget_override(BudgetSection& budget, const QString& code, const QString& description,
                                    const QString& unit);

// ---- Price origins ------------------------------------------------------------------------------

bool _procurement_package_exists(const JsonList& packages, const QString& package_id);
// The "Auto price origin" text, else the "Auto comment" text (both trimmed); empty without a state.
QString _manual_price_origin_text(const BudgetSection* budget);
// Where the prices of stored data come from: typed prices by their origin or the manual origin
// text; other data by its origin (procurement origins only while their package exists), else
// "Procurement: <supplier> x <percent>%" for a link to an existing package, else empty. Without a
// state no package is checked.
QString _budget_price_origin_from_data(const Json& data, const QString& fallback = {},
                                       const ProjectState* state = nullptr);
// The same over a budget's stores and a list of packages (null: no package is checked).
QString _budget_price_origin_from_data(const Json& data, const QString& fallback, const BudgetSection* budget,
                                       const JsonList* packages);
// Marks price data as typed: drops the procurement link fields and column cell 10, sets
// manual_price and the manual origin text (removed when empty); returns that text. Non-maps: "".
QString _mark_manual_price_source(const BudgetSection* budget, Json& data);
// A deep copy of the data under the trimmed code and another under its lower-case form.
void _store_budget_manual_units_by_code(BudgetSection& budget, const QString& code, const Json& data);
// Drops procurement links to packages that no longer exist from every store, manual row and price
// rule, keeping the prices. Returns how many maps were cleaned.
int _clear_stale_procurement_price_data(ProjectState& state);

// ---- Renumbered codes ---------------------------------------------------------------------------

// Moves every store entry of a renamed code to its new code in one pass, so that codes that trade
// places trade their entries: code overrides, the typed unit prices by code (as written and lower
// case), the code part of unmapped keys, and the `code`, `_key` and `_key_norm` codes inside every
// override. A code renamed twice takes its first new code.
void move_budget_codes(BudgetSection& budget, const CodeRenames& renamed);

// The manual rows' codes renumbered before a build, against the codes the last build showed, and
// every store entry of a renamed code moved with its row in one pass. A row that gave its code away
// while another row keeps it (two rows of one code) takes a copy of the by-code entries instead, so
// both rows keep the prices they showed. Returns the renames, in list order.
CodeRenames renumber_manual_budget_codes(BudgetSection& budget, const CodeMap& lookup,
                                         const QString& code_format);

// The next free child code under the parent for a row added now: against the codes the last build
// showed (the table's rows) and every manual row's code.
QString _next_manual_budget_child_code(const BudgetSection& budget, const QString& parent_code,
                                       const QString& code_format);

// Before the manual row at the index is deleted: the entries kept under its code (code overrides,
// typed unit prices by code in both forms, unmapped overrides of that code) are dropped, unless
// another manual row or a shown row of the take-off has the same code. Otherwise the next row
// renumbered onto that code would show the deleted row's prices. Returns whether anything went.
bool drop_deleted_manual_row_code_entries(BudgetSection& budget, int manual_index);

} // namespace kelvoran
