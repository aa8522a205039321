/*
 * Sums sub-component quantities into grouped rows: cost totals, summary entries for the whole
 * project or by phase, and the interior package list. Two walkers share the filtering, one going
 * over items and the other over the measurements of a phase, and hand each positive quantity to a
 * visitor. The visitor finds its group by name and unit through Groups and adds to it; the
 * collector then turns the groups into result rows. Quantities come from the callbacks in
 * QuantitySource, and a collector whose callback is unset returns an empty list. The working state
 * is local to each call.
 */
#include "kelvoran/prices/price_collections.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/phase_record.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace kelvoran {

namespace {

// Name and unit together, compared exactly: "Paint" in m2 and "Paint" in m are two groups, because
// their quantities cannot be added up.
struct GroupKey
{
    QString name;
    QString unit;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

size_t qHash(const GroupKey& key, size_t seed = 0)
{
    // The factor keeps the two hashes from cancelling out: without it, a key whose name equals its
    // unit would always hash to 0, and swapping name and unit would give the same hash.
    return ::qHash(key.name, seed) ^ (::qHash(key.unit, seed) * 31u);
}

// Groups in the order they were first seen, found by key.
template <class Group> class Groups
{
public:
    // Calls make only when the key is new. The reference points into a vector that may reallocate,
    // so it must not be used after the next call of at.
    Group& at(const GroupKey& key, const std::function<Group()>& make)
    {
        const auto it = index_.constFind(key);
        if (it != index_.constEnd())
            return groups_[*it];
        // The size before the push is the position the new group is about to take.
        index_.insert(key, groups_.size());
        groups_.push_back(make());
        return groups_.back();
    }
    std::vector<Group>& list() { return groups_; }

private:
    QHash<GroupKey, std::size_t> index_;
    std::vector<Group> groups_;
};

GroupKey key_of(const Json& stored)
{
    const SublayerPayload payload(stored);
    return {payload.name(), payload.unit()};
}

bool is_totals_type(const QString& typ)
{
    return typ == QLatin1String("Wall") || typ == QLatin1String("Facade") || typ == QLatin1String("Area");
}

template <class T, class Text> void sort_by_lowered(std::vector<T>& list, Text text)
{
    // The stable sort keeps entries whose texts differ only in case, or not at all, in the order
    // they were first seen, so the result does not change from run to run.
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return unicode_lower(text(a)) < unicode_lower(text(b)); });
}

QString quantity_label(double quantity, const QString& unit)
{
    return format_fixed(quantity, 2) + QLatin1Char(' ') + unit;
}

const Measurement* find_measurement(const std::vector<Measurement>& measurements,
                                    const std::unordered_map<int, std::size_t>& by_id, int id)
{
    const auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &measurements[it->second];
}

std::unordered_map<int, std::size_t> measurements_by_id(const std::vector<Measurement>& measurements)
{
    std::unordered_map<int, std::size_t> by_id;
    by_id.reserve(measurements.size());
    // emplace leaves an existing entry alone, so when an id occurs twice the first measurement is
    // the one found.
    for (std::size_t i = 0; i < measurements.size(); ++i)
        by_id.emplace(measurements[i].id, i);
    return by_id;
}

struct SummaryGroup
{
    GroupKey key;
    double quantity = 0.0;
    std::vector<int> measurement_ids;
    // Serves only as a quick test for repeats; measurement_ids holds the same ids in the order
    // they were added, which a QSet would lose.
    QSet<int> seen_ids;
    std::vector<SubRef> sub_refs;

    void add_measurement(int id)
    {
        if (!seen_ids.contains(id)) {
            seen_ids.insert(id);
            measurement_ids.push_back(id);
        }
    }
};

// Moves the id and reference lists out of the group, so it can be called just once per group. The
// key and quantity stay intact. Sorting comes first because std::unique removes only neighbouring
// repeats: two measurements of item 3 in one phase add (3, 0) twice, and one is left.
SubcomponentSummaryEntry entry_of(SummaryGroup& group, const QString& label)
{
    std::sort(group.sub_refs.begin(), group.sub_refs.end());
    group.sub_refs.erase(std::unique(group.sub_refs.begin(), group.sub_refs.end()), group.sub_refs.end());
    return {label, std::move(group.measurement_ids), std::move(group.sub_refs)};
}

double usable(const std::optional<double>& quantity)
{
    // A missing, NaN or infinite quantity becomes 0, which the walkers then skip with their test
    // for values above zero.
    return quantity && std::isfinite(*quantity) ? *quantity : 0.0;
}

// Each positive quantity of every item with sub-components and a context, in item order; only
// the items that accept takes.
template <class Accept, class Visit>
void for_each_item_quantity(const std::vector<Item>& items, const QuantitySource& quantities, Accept accept,
                            Visit visit)
{
    if (!quantities.item_quantities)
        return;
    for (int index = 0; index < static_cast<int>(items.size()); ++index) {
        const Item& item = items[static_cast<std::size_t>(index)];
        if (item.subcomponents.empty() || !accept(item))
            continue;
        const std::optional<SubcomponentQuantityList> values = quantities.item_quantities(index);
        if (!values)
            continue;
        // Sub-components and values are paired by position, so the loop stops at the shorter list.
        // The position passed on is the index in the item's own list, with skipped entries
        // counted.
        for (std::size_t s = 0; s < item.subcomponents.size() && s < values->size(); ++s) {
            const double quantity = usable((*values)[s]);
            if (quantity > 0.0)
                visit(item, index, static_cast<int>(s), key_of(item.subcomponents[s]), quantity);
        }
    }
}

// Each positive quantity of the sub-components of the measurements inside one phase, their
// contexts scaled by their shares, in the phase's measurement order.
template <class Visit>
void for_each_phase_quantity(const PhaseShares& shares, const std::vector<Measurement>& measurements,
                             const std::unordered_map<int, std::size_t>& by_id,
                             const std::vector<Item>& items, const QuantitySource& quantities, Visit visit)
{
    for (const MeasurementShare& share : shares.shares) {
        const Measurement* m = find_measurement(measurements, by_id, share.measurement_id);
        if (m == nullptr)
            continue;
        const Item* item = item_for_measurement(*m, items);
        if (item == nullptr || item->subcomponents.empty())
            continue;
        // Calls the callback without testing it; the collectors that use this walker return early
        // when it is unset.
        const SubcomponentQuantityList values =
            quantities.measurement_quantities(*m, m->item_idx, share.share);
        for (std::size_t s = 0; s < item->subcomponents.size() && s < values.size(); ++s) {
            const double quantity = usable(values[s]);
            if (quantity > 0.0)
                visit(*m, item->subcomponents[s], static_cast<int>(s), quantity);
        }
    }
}

} // namespace

std::vector<SubcomponentTotal> collect_subcomponent_totals(const std::vector<Item>& items,
                                                           const QuantitySource& quantities,
                                                           const PriceLookup& prices,
                                                           const QString& unit_system)
{
    struct Total
    {
        SubcomponentTotal total;
        QSet<QString> item_names;
    };
    Groups<Total> groups;
    for_each_item_quantity(
        items, quantities, [](const Item& item) { return is_totals_type(item.typ); },
        [&](const Item& item, int, int, const GroupKey& key, double quantity) {
            Total& group = groups.at(key, [&] { return Total{{key.name, key.unit, 0.0, {}, 0.0, 0.0}, {}}; });
            // Prices are looked up by name alone, so groups that differ only in their unit get the
            // same unit prices.
            const SubcomponentPrices unit_prices = prices.price_for(key.name);
            // The conversion comes before the costs because the unit prices apply to the displayed
            // quantity. A shown quantity of 10 at a material price of 2.5 and a labour price of 4
            // adds 25 and 40.
            const double shown =
                convert_value_for_display(unit_measurement_type(key.unit), quantity, unit_system);
            add_finite(group.total.quantity, shown);
            add_finite(group.total.material_cost, shown * unit_prices.material);
            add_finite(group.total.labor_cost, shown * unit_prices.labor);
            group.item_names.insert(item.name);
        });
    std::vector<SubcomponentTotal> result;
    result.reserve(groups.list().size());
    for (Total& group : groups.list()) {
        QStringList names(group.item_names.begin(), group.item_names.end());
        // A QSet has no fixed order, so the names are sorted to give the same text each time. An
        // item that feeds the group through several sub-components is named once.
        names.sort();
        group.total.items = names.join(QStringLiteral(", "));
        result.push_back(std::move(group.total));
    }
    sort_by_lowered(result, [](const SubcomponentTotal& t) { return t.name; });
    return result;
}

std::vector<SubcomponentSummaryEntry>
collect_subcomponent_summary_entries(const std::vector<Item>& items,
                                     const std::vector<Measurement>& measurements,
                                     const QuantitySource& quantities)
{
    std::map<int, std::vector<int>> ids_by_item;
    for (const Measurement& m : measurements)
        ids_by_item[m.item_idx].push_back(m.id);

    Groups<SummaryGroup> groups;
    for_each_item_quantity(
        items, quantities, [](const Item&) { return true; },
        [&](const Item&, int index, int position, const GroupKey& key, double quantity) {
            SummaryGroup& group = groups.at(key, [&] { return SummaryGroup{key, 0.0, {}, {}, {}}; });
            add_finite(group.quantity, quantity);
            // An item without measurements gets an empty list here, so its quantity still counts
            // although it adds no ids.
            for (const int id : ids_by_item[index])
                group.add_measurement(id);
            group.sub_refs.emplace_back(index, position);
        });
    std::vector<SubcomponentSummaryEntry> result;
    for (SummaryGroup& group : groups.list()) {
        const QString label =
            group.key.name + QStringLiteral(" \u2013 ") + quantity_label(group.quantity, group.key.unit);
        result.push_back(entry_of(group, label));
    }
    // The label includes the quantity, so entries with the same name are ordered by its text and
    // not its value: "10.00" comes before "9.00".
    sort_by_lowered(result, [](const SubcomponentSummaryEntry& e) { return e.label; });
    return result;
}

std::vector<SubcomponentSummaryEntry> collect_phase_subcomponent_summary_entries(
    const std::vector<Phase>& phases, const PhaseRatios& ratios, const std::vector<Measurement>& measurements,
    const std::vector<Item>& items, const QuantitySource& quantities, std::optional<int> phase_id)
{
    std::vector<SubcomponentSummaryEntry> result;
    if (phases.empty() || !quantities.measurement_quantities)
        return result;
    const auto by_id = measurements_by_id(measurements);
    for (const Phase& phase : phases) {
        // Without a phase_id every phase is taken.
        if (phase_id && phase.id != *phase_id)
            continue;
        const PhaseShares* shares = phase_shares(ratios, phase.id);
        if (shares == nullptr)
            continue;
        // The groups start afresh for each phase, so a name used in two phases gives two entries.
        // They are not sorted afterwards: entries follow the order of the phases and, within one,
        // that of first appearance.
        Groups<SummaryGroup> groups;
        for_each_phase_quantity(
            *shares, measurements, by_id, items, quantities,
            [&](const Measurement& m, const Json& stored, int position, double quantity) {
                const GroupKey key = key_of(stored);
                SummaryGroup& group = groups.at(key, [&] { return SummaryGroup{key, 0.0, {}, {}, {}}; });
                add_finite(group.quantity, quantity);
                group.add_measurement(m.id);
                // Each measurement of an item adds the same reference again; entry_of removes the
                // repeats.
                group.sub_refs.emplace_back(m.item_idx, position);
            });
        for (SummaryGroup& group : groups.list()) {
            const QString label = phase.name + QStringLiteral(": ") + group.key.name +
                                  QStringLiteral(" \u2014 ") + quantity_label(group.quantity, group.key.unit);
            result.push_back(entry_of(group, label));
        }
    }
    return result;
}

std::vector<InteriorPackageEntry>
collect_interior_package_entries(std::optional<int> phase_id, const PhaseRatios& ratios,
                                 const std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                 const QuantitySource& quantities)
{
    std::vector<InteriorPackageEntry> result;
    if (!phase_id || !quantities.measurement_quantities)
        return result;
    const PhaseShares* shares = phase_shares(ratios, *phase_id);
    if (shares == nullptr)
        return result;
    const auto by_id = measurements_by_id(measurements);
    Groups<InteriorPackageEntry> groups;
    for_each_phase_quantity(
        *shares, measurements, by_id, items, quantities,
        [&](const Measurement&, const Json& stored, int, double quantity) {
            // The flag is tested before the group is looked up, so a name with no flagged
            // sub-component gets no row, and unflagged ones sharing a flagged name add nothing to
            // its quantity.
            if (!SublayerPayload(stored).flag("include_in_package"))
                return;
            const GroupKey key = key_of(stored);
            add_finite(groups.at(key,
                                 [&] {
                                     return InteriorPackageEntry{key.name, 0.0, key.unit};
                                 })
                           .qty,
                       quantity);
        });
    result = std::move(groups.list());
    sort_by_lowered(result, [](const InteriorPackageEntry& e) { return e.name; });
    return result;
}

} // namespace kelvoran
