/*
 * Combines the phase shares with the measurement list into table rows. The per-item path sums
 * value times share for each phase and item and lets the cost function price each sum;
 * phase_summary_rows then adds names, converts units and rounds. The per-measurement path
 * multiplies and rounds directly, in metric units. Measurements are looked up by id and items by
 * index, and values and shares that are not finite become 0 before they are summed, so one of them
 * cannot spoil a whole total.
 */
#include "kelvoran/phases/phase_summary.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/phase_record.h"

#include <cmath>
#include <unordered_map>

namespace kelvoran {

namespace {

// Rounds halves away from zero: 2.34567 at 3 decimals becomes 2345.67, then 2346, then 2.346. NaN
// and infinity give 0.
double rounded(double value, int decimals)
{
    if (!std::isfinite(value))
        return 0.0;
    const double factor = std::pow(10.0, decimals);
    return std::round(value * factor) / factor;
}

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

const Item* item_at(const std::vector<Item>& items, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return nullptr;
    return &items[static_cast<std::size_t>(index)];
}

// Holds pointers into the caller's vector, which must stay unchanged while the map is in use.
// emplace leaves an existing key alone, so of two measurements with the same id the first is
// found.
std::unordered_map<int, const Measurement*> by_id(const std::vector<Measurement>& measurements)
{
    std::unordered_map<int, const Measurement*> found;
    found.reserve(measurements.size());
    for (const Measurement& m : measurements)
        found.emplace(m.id, &m);
    return found;
}

QString phase_name(const std::vector<Phase>& phases, int id)
{
    for (const Phase& phase : phases) {
        if (phase.id == id)
            return phase.name;
    }
    return QString();
}

} // namespace

std::vector<PhaseItemValues> _phase_item_values_from_ratios(const PhaseRatios& ratios,
                                                            const std::vector<Measurement>& measurements,
                                                            const PhaseValueFn& effective_value,
                                                            const PhaseCostFn& cost)
{
    const auto measurement_of = by_id(measurements);
    // The order of the items' first measurements in the whole list.
    std::unordered_map<int, std::size_t> first_seen;
    // emplace ignores later sightings: measurements of items 4, 2, 4 give item 4 position 0 and
    // item 2 position 1, so item 4 is listed first.
    for (std::size_t i = 0; i < measurements.size(); ++i)
        first_seen.emplace(measurements[i].item_idx, i);

    std::vector<PhaseItemValues> result;
    for (const PhaseShares& entry : ratios) {
        // Keyed by the item's first position in the whole list, not on the phase's page, so
        // walking the map gives items the same relative order in each phase.
        std::map<std::size_t, std::pair<int, PhaseItemValue>> ordered;
        for (const MeasurementShare& share : entry.shares) {
            const auto found = measurement_of.find(share.measurement_id);
            if (found == measurement_of.end())
                continue;
            const Measurement& m = *found->second;
            const double value =
                effective_value ? finite_or_zero(effective_value(m)) : finite_or_zero(m.value);
            // Looking up the slot creates it, even for a share of 0, so an item with nothing
            // inside the phase still appears with value 0. A value of 12 at share 0.25 and one of
            // 8 at share 1 add up to 11.
            auto& slot = ordered[first_seen[m.item_idx]];
            slot.first = m.item_idx;
            slot.second.value += value * finite_or_zero(share.share);
        }
        PhaseItemValues values{entry.phase_id, {}};
        for (auto& [order, pair] : ordered) {
            if (cost) {
                // Priced once on the full sum, still in metric units, so a price that depends on
                // the amount sees the phase's whole quantity of the item.
                const PhaseItemCost priced = cost(entry.phase_id, pair.first, pair.second.value);
                pair.second.material_cost = finite_or_zero(priced.material);
                pair.second.labor_cost = finite_or_zero(priced.labor);
            }
            values.items.push_back(pair);
        }
        result.push_back(std::move(values));
    }
    return result;
}

std::vector<PhaseSheetRow> phase_summary_rows(const std::vector<Phase>& phases, const PhaseRatios& ratios,
                                              const std::vector<Measurement>& measurements,
                                              const std::vector<Item>& items,
                                              const PhaseValueFn& effective_value, const PhaseCostFn& cost,
                                              const QString& unit_system)
{
    std::vector<PhaseSheetRow> rows;
    for (const PhaseItemValues& phase :
         _phase_item_values_from_ratios(ratios, measurements, effective_value, cost)) {
        const QString name = phase_name(phases, phase.phase_id);
        for (const auto& [item_index, value] : phase.items) {
            // An index outside the list gives no row here, while phase_subcomponent_rows keeps
            // such a measurement with an empty item and unit.
            const Item* item = item_at(items, item_index);
            if (item == nullptr)
                continue;
            PhaseSheetRow row;
            row.phase = name;
            row.item = item->name;
            row.type = item->typ;
            row.value = rounded(convert_value_for_display(item->typ, value.value, unit_system), 3);
            row.unit = item->unit;
            // The parts are added before rounding: 1.004 and 1.004 give 2.01, where rounding each
            // first would give 2.00. Without a cost function this is 0, not an empty cell.
            row.cost = rounded(value.material_cost + value.labor_cost, 2);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::vector<PhaseSheetRow> phase_subcomponent_rows(const std::vector<Phase>& phases,
                                                   const PhaseRatios& ratios,
                                                   const std::vector<Measurement>& measurements,
                                                   const std::vector<Item>& items,
                                                   const PhaseValueFn& effective_value)
{
    const auto measurement_of = by_id(measurements);
    std::vector<PhaseSheetRow> rows;
    for (const PhaseShares& entry : ratios) {
        const QString name = phase_name(phases, entry.phase_id);
        for (const MeasurementShare& share : entry.shares) {
            const auto found = measurement_of.find(share.measurement_id);
            if (found == measurement_of.end())
                continue;
            const Measurement& m = *found->second;
            const Item* item = item_at(items, m.item_idx);
            const double value =
                effective_value ? finite_or_zero(effective_value(m)) : finite_or_zero(m.value);
            PhaseSheetRow row;
            row.phase = name;
            row.item = item != nullptr ? item->name : QString();
            // Without an item the measurement's own type fills the column.
            row.type = item != nullptr ? item->typ : m.typ;
            row.value = rounded(value * finite_or_zero(share.share), 3);
            row.unit = item != nullptr ? item->unit : QString();
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

} // namespace kelvoran
