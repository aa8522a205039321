#pragma once
// Budget rows are matched by text: the name key and the unit key a description and a unit are
// compared under, and the unit prices a description finds in the price books.

#include "kelvoran/base/json_io.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/prices/price_lookup.h"

#include <QHash>
#include <QString>

#include <optional>

namespace kelvoran {

// The budget name key is the price book's match key: one rule for every comparison by name.
QString _norm_budget_name(const QString& value);

// Square and cubic units in any spelling become "m2", "m3", "ft2" or "ft3"; any other unit keeps
// its lower-cased, trimmed form (so "tk" and "pcs" stay apart).
QString _norm_budget_unit(const QString& value);

// Where a budget description looks for prices: the all-books overlay while one is set (a map with
// "materials" and "labor", each from a name key to {"price", "origin"}), else the active book's rule
// lists. The indexes are used when they were built over these very lists.
// The overlay's entries by name key, made once over one overlay: a large overlay is a long ordered
// map, and every budget row looks into it.
struct BudgetOverlayIndex
{
    QHash<QString, const Json*> materials;
    QHash<QString, const Json*> labor;
};
BudgetOverlayIndex budget_overlay_index(const Json& overlay);

struct BudgetPriceBooks
{
    const Json* overlay = nullptr;
    const PriceRules* materials = nullptr;
    const PriceRules* labor = nullptr;
    const PriceRuleIndex* material_index = nullptr;
    const PriceRuleIndex* labor_index = nullptr;
    QString active_book_name;
    // Built over *overlay, when given.
    const BudgetOverlayIndex* overlay_index = nullptr;
};

struct BudgetBookPrices
{
    std::optional<double> material;
    std::optional<double> labor;
    // "" when neither price was found.
    QString origin;
};

// Only a price above 0 counts; a rule of the same name priced 0 is passed over.
BudgetBookPrices _pricebook_units_for_budget_name(const BudgetPriceBooks& books, const QString& description);

} // namespace kelvoran
