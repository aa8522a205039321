#pragma once
// The four collections that turn the sub-components of a project into summed quantities: the
// totals with their costs (the workbook export), the e-mail composer's entries for the whole
// project and per phase, and a phase's interior package. Quantities come from the quantity engine
// through QuantitySource, prices from the active book's PriceLookup; grouping, labels and order
// are decided here.
//
// Item contexts sum an item's measurements without page multipliers, so the project-wide lists
// count each drawn measurement once; the phase lists use each measurement's share of the phase.

#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/prices/price_lookup.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/phase_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

// One quantity per stored sub-component of an item, in the item's order; none for a row that cannot
// be turned into a sub-component (it is skipped).
using SubcomponentQuantityList = std::vector<std::optional<double>>;

struct QuantitySource
{
    // The quantities over the item's whole context; none when that context is empty.
    std::function<std::optional<SubcomponentQuantityList>(int item_index)> item_quantities;
    // The quantities over one measurement's own context scaled by its share of a phase.
    std::function<SubcomponentQuantityList(const Measurement& measurement, int item_index, double share)>
        measurement_quantities;
};

struct SubcomponentTotal
{
    QString name;
    QString unit;
    double quantity = 0.0;
    // The contributing items' names, sorted, joined with ", ".
    QString items;
    double material_cost = 0.0;
    double labor_cost = 0.0;
};

// [item index, sub-component position]
using SubRef = std::pair<int, int>;

struct SubcomponentSummaryEntry
{
    QString label;
    std::vector<int> measurement_ids;
    // Sorted.
    std::vector<SubRef> sub_refs;
};

struct InteriorPackageEntry
{
    QString name;
    double qty = 0.0;
    QString unit;
};

// Wall, Facade and Area items with sub-components, grouped by (name, unit) as written, sorted by
// the lower-cased name (equal names keep their first-seen order). The quantities come in metric
// units; each total is given in the units of unit_system, the system its unit label and the
// prices are in (a square foot priced per square foot).
std::vector<SubcomponentTotal>
collect_subcomponent_totals(const std::vector<Item>& items, const QuantitySource& quantities,
                            const PriceLookup& prices, const QString& unit_system = QStringLiteral("metric"));

// Every item with sub-components: "{name} – {quantity} {unit}" (two decimals), each with all the
// measurements of the contributing items; sorted by the lower-cased label.
std::vector<SubcomponentSummaryEntry>
collect_subcomponent_summary_entries(const std::vector<Item>& items,
                                     const std::vector<Measurement>& measurements,
                                     const QuantitySource& quantities);

// Per phase in list order (only phase_id when given), groups in first-seen order:
// "{phase name}: {name} — {quantity} {unit}".
std::vector<SubcomponentSummaryEntry> collect_phase_subcomponent_summary_entries(
    const std::vector<Phase>& phases, const PhaseRatios& ratios, const std::vector<Measurement>& measurements,
    const std::vector<Item>& items, const QuantitySource& quantities, std::optional<int> phase_id);

// The sub-components marked include_in_package of the measurements inside one phase, summed by
// (name, unit) and sorted by the lower-cased name; empty without a phase id.
std::vector<InteriorPackageEntry>
collect_interior_package_entries(std::optional<int> phase_id, const PhaseRatios& ratios,
                                 const std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                 const QuantitySource& quantities);

} // namespace kelvoran
