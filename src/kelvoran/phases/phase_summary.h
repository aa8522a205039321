#pragma once
// What each phase holds, per item and per measurement, from the phase shares: the rows of the
// "Phases" and "Phase Subcomponents" sheets of the full workbook. The values come from the caller's
// effective value of a measurement (the one per-item totals use) and the cost from the caller's
// prices, so that these rows add up to what the budget shows.

#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/phase_record.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kelvoran {

struct PhaseItemValue
{
    double value = 0.0;
    double material_cost = 0.0;
    double labor_cost = 0.0;
};

// Phase id to item index to what the phase holds of that item; items in the order of their first
// measurement in the measurement list.
struct PhaseItemValues
{
    int phase_id = 0;
    std::vector<std::pair<int, PhaseItemValue>> items;
};

using PhaseValueFn = std::function<double(const Measurement&)>;
// The material and labour cost of what the phase holds (in metric units) of the item at item_index.
struct PhaseItemCost
{
    double material = 0.0;
    double labor = 0.0;
};
using PhaseCostFn = std::function<PhaseItemCost(int phase_id, int item_index, double metric_value)>;

// Sums effective value × share per item; ids that name no measurement are skipped. Without a cost
// function the costs stay 0.
std::vector<PhaseItemValues> _phase_item_values_from_ratios(const PhaseRatios& ratios,
                                                            const std::vector<Measurement>& measurements,
                                                            const PhaseValueFn& effective_value,
                                                            const PhaseCostFn& cost = {});

struct PhaseSheetRow
{
    QString phase;
    QString item;
    QString type;
    double value = 0.0;
    QString unit;
    // The summary rows' cost, rounded to 2 decimals; none in the measurement rows (an empty cell).
    std::optional<double> cost;
};

// One row per phase and item: the value converted for display by the item type's quantity kind in
// unit_system and rounded to 3 decimals, the cost (material + labour) rounded to 2. An item with
// measurements on the page but none inside the phase gets a row with value 0.
std::vector<PhaseSheetRow> phase_summary_rows(const std::vector<Phase>& phases, const PhaseRatios& ratios,
                                              const std::vector<Measurement>& measurements,
                                              const std::vector<Item>& items,
                                              const PhaseValueFn& effective_value, const PhaseCostFn& cost,
                                              const QString& unit_system);

// One row per (phase, measurement) of the ratios, zero shares included: effective value × share in
// metric units rounded to 3 decimals, no cost.
std::vector<PhaseSheetRow> phase_subcomponent_rows(const std::vector<Phase>& phases,
                                                   const PhaseRatios& ratios,
                                                   const std::vector<Measurement>& measurements,
                                                   const std::vector<Item>& items,
                                                   const PhaseValueFn& effective_value);

} // namespace kelvoran
