#pragma once
// One build of the project budget from plain values: the code-tree rows of the take-off, the
// manual rows laid into the code tree, the user's stored prices and overrides applied once, the
// price book's prices, duplicate leaves merged, the totals, and the empty branches hidden. The
// result is one row set that the table, the exports, quotes, e-mail and the price check all read,
// so what the screen shows is what every other reader gets.
//
// The build never changes its input. A failure throws BudgetBuildError and returns nothing: a
// half-built budget is never handed out, so the caller keeps the last complete one.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/project/budget_cell.h"
#include "kelvoran/project/budget_section.h"

#include <QRgb>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kelvoran {

struct ProjectState;

// Everything a build reads. Pointers that are null count as empty.
struct BudgetRefreshInput
{
    // The code-tree rows with their item map and source lists, as collect_evs_summary_rows gave
    // them; the two maps may be shorter than the rows (missing entries count as none / no sources).
    std::vector<BudgetRow> evs_rows;
    std::vector<std::optional<int>> evs_row_items;
    std::vector<std::vector<int>> evs_row_sources;

    // The five override stores and the manual rows.
    const BudgetSection* budget = nullptr;
    // The active standard's code lookup, and its chain of a code (root first; empty when none).
    const CodeMap* lookup = nullptr;
    std::function<QStringList(const QString&)> chain_codes;
    // The price books asked by description.
    BudgetPriceBooks books;
    // Procurement packages, for the price origins of procurement links.
    const JsonList* procurement_packages = nullptr;
    // The number of items: item map entries outside 0 .. item_count - 1 count as not mapped.
    int item_count = 0;
};

// What the table needs to know of a shown row beyond its cells.
struct BudgetRowFlags
{
    // The manual index of a manual row.
    std::optional<int> manual_index;
    bool external = false;
    bool external_group = false;
    // The row's own override (its item's for a row of one item, else the unmapped one under its
    // code, description and unit) has manual_price set: its unit prices were typed. A manual row
    // keeps that flag in its own record.
    bool typed_price = false;
    // The gross/net note that override stores (its column cell 9), else empty.
    QString typed_price_note;
    // A manual row's stored quantity formula and its last error text.
    QString quantity_formula;
    QString quantity_formula_error;

    friend bool operator==(const BudgetRowFlags&, const BudgetRowFlags&) = default;
};

// One complete build.
struct BudgetRowSet
{
    // Every row before empty branches were hidden, project total last.
    std::vector<BudgetRow> all_rows;
    // The shown rows with their maps, one entry per row each: the item index or manual marker, the
    // sources, the manual index of a manual row, and the flags.
    std::vector<BudgetRow> rows;
    std::vector<std::optional<int>> row_to_item;
    std::vector<std::vector<int>> row_sources;
    std::vector<std::optional<int>> manual_row_map;
    std::vector<BudgetRowFlags> row_flags;
    // The rows an e-mail may name; email_cache_built is false when no row resulted, and then the
    // caller keeps its previous cache.
    EmailBudgetCache email_cache;
    bool email_cache_built = false;
    // The manual rows as the build rewrote them: unit prices taken from the price book, their price
    // origin and the three totals. Same length and order as the input's manual rows.
    JsonList manual_rows;
    // Whether those differ from the input's, which were at this count of changes: a store still at
    // that count keeps its rows, and its count with them, when the build changed none.
    bool manual_rows_changed = true;
    std::uint64_t manual_rows_generation = 0;
};

class BudgetBuildError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Steps 7 to 18 of a refresh, on plain values. Throws BudgetBuildError on a failure.
BudgetRowSet build_budget_row_set(const BudgetRefreshInput& input);

// The rows, item map and source lists that stay shown once empty branches are hidden: the project
// total, manual rows and rows with a quantity, then every coded group row (with a description or
// the code "UN") that has a shown descendant.
struct BudgetDisplayRows
{
    std::vector<BudgetRow> rows;
    std::vector<std::optional<int>> row_to_item;
    std::vector<std::vector<int>> row_sources;
    // The input position of every kept row.
    std::vector<int> kept;
};
BudgetDisplayRows _filter_budget_display_rows(const std::vector<BudgetRow>& rows,
                                              const std::vector<std::optional<int>>& row_to_item,
                                              const std::vector<std::vector<int>>& row_sources);

// Replaces the last rows, the row map, the manual rows and (when built) the e-mail cache of the
// stores by those of a complete build, all together.
void store_budget_row_set(BudgetSection& budget, const BudgetRowSet& set);
// The same, the set's rows moved in rather than copied.
void store_budget_row_set(BudgetSection& budget, BudgetRowSet&& set);

// One cell as the table shows it.
struct BudgetCellView
{
    QString text;
    bool right_aligned = false;
    QString tooltip;
    bool editable = false;
    // The user data of an editable cell of a mapped row.
    std::optional<int> item_index;
    QRgb background = 0;
    QRgb foreground = 0;
    bool bold = false;

    friend bool operator==(const BudgetCellView&, const BudgetCellView&) = default;
};

using BudgetRowView = std::array<BudgetCellView, BUDGET_COLUMN_COUNT>;

struct BudgetTableView
{
    std::vector<BudgetRowView> rows;
    // Trimmed code to the last row of that code.
    std::map<QString, int> code_to_row;
};

// The cells of the shown rows exactly as the row set holds them, formatted (quantity one decimal,
// money two, decimal comma, unit labels), aligned, with tooltips, edit rights and colours; the last
// row is the bold read-only project total.
BudgetTableView budget_table_view(const BudgetRowSet& set, const BudgetSection& budget,
                                  const JsonList& procurement_packages, const CodeMap& lookup,
                                  int item_count);

// The text of a cell of a column: quantity with one decimal, money with two, decimal comma; units
// as "m²", "m³", "ft²", "ft³"; text that is not a number unchanged; never "nan".
QString budget_cell_display_text(const BudgetCell& cell, int column);

} // namespace kelvoran
