#pragma once
// Quote rows from budget rows: one budget row to one quote row, several phase budgets merged into
// one list of budget rows, the user's markups and ticks kept across a rebuild, and quantities and
// prices brought up to date from the budget. Budget rows come as the budget builds them (numbers in
// cells) or as a table shows them (texts); both read the same.

#include "kelvoran/project/budget_cell.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvoran::quotes {

// Table texts as budget rows of text cells.
std::vector<BudgetRow> budget_rows_from_texts(const std::vector<QStringList>& rows);

// The codes that have a code below them among the rows' codes (each such code has a direct child:
// the shortest code below it).
QSet<QString> parent_codes(const std::vector<BudgetRow>& rows);

// A row that never enters a quote: without code and name, or the budget's total row under any of
// its names.
bool is_skipped_budget_row(const BudgetRow& raw);

// A heading: neither quantity nor total, or a group row (no quantity, no unit, a code with codes
// below it) that carries the sum of its children.
bool _is_budget_heading_raw(const BudgetRow& raw, const QSet<QString>& parents = {});

// One budget row to a quote row; nothing for a skipped row. A leaf with a total but no quantity
// is one piece priced at its total.
std::optional<Json> _make_quote_row(const BudgetRow& raw, const QSet<QString>& parents = {});
// Every row of a budget, skipped rows dropped.
Json make_quote_rows(const std::vector<BudgetRow>& raw_rows);

// Several budgets merged: one row per (code, name, unit), quantities and totals summed, unit prices
// the summed totals over the summed quantity, headings once; in the order keys were first seen.
std::vector<BudgetRow> _aggregate_budget_rows(const std::vector<std::vector<BudgetRow>>& row_sets);

// The markups and ticks of the old item rows copied onto the new ones with the same key, else the
// same code; headings are never matched.
void _preserve_row_settings(const Json& old_rows, Json& new_rows);

// Quantity and prices of every quote item row copied from the made row with exactly the same code,
// description and unit; everything else stays. Returns the number of rows updated.
int refresh_prices_from_rows(Json& rows, const Json& made_rows);

} // namespace kelvoran::quotes
