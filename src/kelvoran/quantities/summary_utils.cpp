/*
 * Sums measurement amounts into one total per item while keeping the order in which items first
 * get an entry. The entries carry that order and a map from item index to position makes lookups
 * direct, so a new entry has to reach both. The aggregation collects the fixed quantities first,
 * because these replace the sum of the item's measurements.
 */
#include "kelvoran/quantities/summary_utils.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <cmath>
#include <map>

namespace kelvoran {

bool ItemTotals::contains(int item_idx) const
{
    return positions_.count(item_idx) != 0;
}

double ItemTotals::total(int item_idx) const
{
    const auto found = positions_.find(item_idx);
    return found == positions_.end() ? 0.0 : entries_[found->second].second;
}

bool ItemTotals::add(int item_idx, double amount)
{
    const auto found = positions_.find(item_idx);
    if (found != positions_.end())
        return add_finite(entries_[found->second].second, amount);
    // Tried on a local zero first, so a refused amount leaves no empty entry behind.
    double total = 0.0;
    if (!add_finite(total, amount))
        return false;
    positions_.emplace(item_idx, entries_.size());
    entries_.emplace_back(item_idx, total);
    return true;
}

void ItemTotals::set(int item_idx, double amount)
{
    // size() is the position a new entry will take; emplace ignores it when the item already has
    // one.
    const auto [found, inserted] = positions_.emplace(item_idx, entries_.size());
    if (inserted)
        entries_.emplace_back(item_idx, amount);
    else
        entries_[found->second].second = amount;
}

ItemTotals aggregate_totals_by_item(const std::vector<Item>& items,
                                    const std::vector<Measurement>& measurements,
                                    const MeasurementValueFn& effective_value,
                                    const MeasurementMultiplierFn& typical_multiplier)
{
    std::map<int, double> fixed;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.use_fixed_quantity && std::isfinite(item.fixed_quantity) && item.fixed_quantity > 0.0)
            fixed.emplace(static_cast<int>(i), item.fixed_quantity);
    }
    ItemTotals totals;
    for (const Measurement& measurement : measurements) {
        const auto fixed_item = fixed.find(measurement.item_idx);
        if (fixed_item != fixed.end()) {
            // Repeated for each measurement of the item without adding up; the first one fixes the
            // item's place in the order.
            totals.set(measurement.item_idx, fixed_item->second);
            continue;
        }
        double amount = 0.0;
        try {
            const double value = effective_value ? effective_value(measurement).value_or(0.0) : 0.0;
            double multiplier = typical_multiplier ? typical_multiplier(measurement).value_or(1.0) : 1.0;
            // A value of 12 with multiplier 3 counts 36; with multiplier 0 it counts 12.
            if (multiplier == 0.0)
                multiplier = 1.0;
            amount = value * multiplier;
        } catch (...) {
            continue;
        }
        totals.add(measurement.item_idx, amount);
    }
    // The map is sorted, so these follow in rising item index.
    for (const auto& [item_idx, quantity] : fixed) {
        if (!totals.contains(item_idx))
            totals.set(item_idx, quantity);
    }
    return totals;
}

} // namespace kelvoran
