#pragma once
// The budget offer's prices written into the budget's stores, scaled by each row's budget
// percentage and linked back to the package, the offer and the row they came from. The entries are
// built before anything is removed: an apply that prices nothing leaves the budget as it was. A
// supplier-added row whose code the budget already shows gets its prices only; rows that belong to
// the user or to another package are never taken over.

#include "kelvoran/procurement/bid_rows.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kelvoran {
struct BudgetSection;
}

namespace kelvoran::procurement {

// (code, description, unit) lower-cased with the unit by _norm_unit_key, and the same without code.
QStringList budget_full_key(const QString& code, const QString& description, const QString& unit);
QStringList budget_loose_key(const QString& description, const QString& unit);
// "Procurement: {supplier} x {percent with two decimals}%".
QString procurement_price_origin(const QString& supplier, double percent);

struct BudgetApplyResult
{
    int applied = 0;
    int added = 0;
    // Supplier-added rows left out of the manual rows because their code has a budget row already.
    int kept_existing = 0;
    QString supplier;
};

// Removes the package's earlier entries from the four stores and writes the new ones, when at least
// one row is priced. `computed_row_has_code` tells whether a budget row not made from a manual row
// shows the code.
BudgetApplyResult sync_package_offer_to_budget(BudgetSection& budget, Json& package,
                                               const std::function<bool(const QString&)>& computed_row_has_code);
// How many store entries and manual rows name the package.
int budget_entries_of_package(const BudgetSection& budget, const QString& package_id);

} // namespace kelvoran::procurement
