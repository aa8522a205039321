#pragma once
// The Budget tab's three price-book buttons: "Save as pricebook" writes the priced budget rows as a
// new book and makes it the active one; "Refresh from Unit Prices" drops the stored prices the
// active book supplies; "Refresh from all Unit Prices" does the same against every book of the
// current key, the newest winning, and keeps that overlay as the budget's price source.
//
// The overlay belongs to one project and one price-book key: opening or starting a project clears
// it, and a key changed since it was built (another standard, unit system or currency) makes it
// stand down, so no build prices the budget from books that no longer apply.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_pricebooks.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/ui/window/change_notices.h"

#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace budget_controller {

// The budget rows without total rows after a forced build (prices typed in place reach the last
// rows only through a build), else the shown table's first 12 columns without blank and total rows.
std::vector<BudgetRow> _budget_rows_for_pricebook(KelvoranQt& win);
void _save_budget_as_pricebook(KelvoranQt& win);

// Every book of the current key (at least "Default"), the active one from memory, ordered by the
// dates in their names or their file times and laid over each other.
PricebookOverlay _build_all_pricebook_overlay(KelvoranQt& win);
// Drops the stored prices the current price source supplies (the stores by the core's refresh)
// and asks for a rebuild without flags.
void _apply_budget_pricebook_refresh(KelvoranQt& win);
void _reset_budget_overrides(KelvoranQt& win);
void _reset_budget_overrides_from_all_pricebooks(KelvoranQt& win);

// The overlay the budget is priced from; null while none is set or when the price-book key has
// changed since it was built.
const Json* _budget_pricebook_overlay(KelvoranQt& win);
void _clear_budget_pricebook_overlay(KelvoranQt& win);
// The overlay and its index into the price sources of a build (none while no overlay applies).
void _use_budget_pricebook_overlay(KelvoranQt& win, BudgetPriceBooks& books);

// The window's price sources as a build looks prices up in them: both rule lists with their indexes
// (without them every budget name reads every rule of both lists), the active book and the
// overlay. The indexes live as long as this.
struct WindowPriceBooks
{
    explicit WindowPriceBooks(KelvoranQt& win);
    WindowPriceBooks(const WindowPriceBooks&) = delete;
    WindowPriceBooks& operator=(const WindowPriceBooks&) = delete;

    PriceRuleIndex material_index;
    PriceRuleIndex labor_index;
    BudgetPriceBooks books;
};

// A replaced project clears the overlay.
void on_pricebook_change(KelvoranQt& win, Change changes);

void connect_pricebook_controls(KelvoranQt& win);

} // namespace budget_controller

} // namespace kelvoran::ui
