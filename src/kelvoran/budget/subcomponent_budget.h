#pragma once
// The flat sub-component lists of the Budget tab: every material and work of the project (or of one
// phase's shares of the measurements) summed by name and unit, with its quantity, prices, totals,
// category and formula. Items without sub-components give a line of their own. The quantities follow
// the budget leaves' rules; the prices come from the price book, the item's override and the stored
// manual prices. Reads the project and changes nothing in it.

#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/phase_quantities.h"
#include "kelvoran/budget/subcomponent_quantities.h"
#include "kelvoran/prices/price_lookup.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

struct SublayerLine
{
    QString code;
    QString name;
    double quantity = 0.0; // rounded to 3 decimals
    QString unit;
    std::optional<double> material_unit;
    std::optional<double> labor_unit;
    double material_total = 0.0; // totals rounded to 2 decimals, halves to even
    double labor_total = 0.0;
    double total = 0.0;
    QString category;
    QString formula;
};

struct SublayerSources
{
    const ProjectState& state;
    const PhaseQuantities& phases;
    const SubcomponentQuantities& subs;
    // Prices of a sub-component with the rules they came from.
    std::function<SubcomponentPrices(const SubComponent&)> price_for;
    // The group code a code is listed under (empty in, empty out).
    std::function<QString(const QString&)> group_code;
    BudgetPriceBooks books;
};

// The lines; phase mode when shares are given (also empty ones). Sorted by category, then name.
std::vector<SublayerLine> _collect_sublayer_rows(const SublayerSources& sources,
                                                 const std::set<int>* measurement_ids = nullptr,
                                                 const MeasurementRatios* shares = nullptr);

// The unit of a sub-component that has none: the default unit of the type its method implies in
// the unit system, or the item's unit when the method implies none.
QString _sublayer_unit_for_method(const QString& method, const QString& unit_system,
                                  const QString& item_unit);

} // namespace kelvoran
