/*
 * Builds the rows of two sheets on sub-components from budget leaves. Both functions trace a leaf
 * back to its item by index and keep it only if it matches an unbundled entry of that item by
 * name. subcomponent_total_rows then adds leaves up across items, while subcomponent_detail_rows
 * first adds them up per item and name and afterwards walks the entries themselves, so an entry
 * without leaves still gets a row. The leaves must have been made from the same item list in the
 * same order, or the indexes point at other items.
 */
#include "kelvoran/exports/subcomponent_sheets.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/codes/unit_labels.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/quantities/sub_component.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace kelvoran {

namespace {

// Keeps one infinite or NaN value from spoiling the whole sum it is added to.
double finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Null for a leaf without an index or with one outside the list. The pointer leads into the
// caller's vector and holds as long as that is not changed.
const Item* item_of_leaf(const std::vector<Item>& items, const BudgetLeaf& leaf)
{
    if (!leaf.source_idx || *leaf.source_idx < 0 ||
        static_cast<std::size_t>(*leaf.source_idx) >= items.size())
        return nullptr;
    return &items[static_cast<std::size_t>(*leaf.source_idx)];
}

// Whether a leaf is one of its item's sub-component rows: the item has an entry of that name that
// is not gathered into a bundle.
bool is_subcomponent_leaf(const Item& item, const BudgetLeaf& leaf)
{
    for (const Json& entry : item.subcomponents) {
        if (!entry.is_object() || !json_string(entry, "bundle_name").trimmed().isEmpty())
            continue;
        // An entry without a name goes by its item's name. The comparison is exact, with case, and
        // the leaf's name is not trimmed.
        QString name = json_string(entry, "name").trimmed();
        if (name.isEmpty())
            name = item.name.trimmed();
        if (name == leaf.name)
            return true;
    }
    return false;
}

// True only for a JSON true; a missing key, the number 1 or the text "true" gives false.
bool flag_of(const Json& entry, const char* key)
{
    if (!entry.is_object())
        return false;
    const auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

std::vector<PlannedRow> subcomponent_total_rows(const std::vector<Item>& items,
                                                const std::vector<BudgetLeaf>& leaves)
{
    struct Group
    {
        QString name;
        QString unit;
        double quantity = 0.0;
        double material = 0.0;
        double labor = 0.0;
        std::set<QString> items;
    };
    // Groups stand in order of first appearance and the map holds their positions, which stay
    // valid while the vector grows but not after the sort below.
    std::vector<Group> groups;
    std::map<std::pair<QString, QString>, std::size_t> at;
    for (const BudgetLeaf& leaf : leaves) {
        const Item* item = item_of_leaf(items, leaf);
        if (item == nullptr || item->subcomponents.empty() || !is_subcomponent_leaf(*item, leaf))
            continue;
        // Units are compared in normal form, so two spellings with the same form share a group,
        // which shows the spelling of its first leaf. Names are not folded: "Primer" and "primer"
        // remain two groups.
        const auto key = std::make_pair(leaf.name, unit_label_normal_form(leaf.unit));
        auto found = at.find(key);
        if (found == at.end()) {
            found = at.emplace(key, groups.size()).first;
            groups.push_back({leaf.name, leaf.unit, 0.0, 0.0, 0.0, {}});
        }
        // Taken after the possible push_back, which could leave an earlier reference dangling.
        Group& group = groups[found->second];
        group.quantity += finite(leaf.display_value);
        group.material += finite(leaf.material_cost);
        group.labor += finite(leaf.labor_cost);
        // A set, so items of the same name are listed once and come out sorted.
        group.items.insert(item->name);
    }
    // Being stable, the sort leaves groups whose names differ only in case, or only in unit, in
    // their order of appearance.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return unicode_lower(a.name) < unicode_lower(b.name);
    });
    std::vector<PlannedRow> rows;
    rows.reserve(groups.size());
    for (const Group& group : groups) {
        const QStringList names(group.items.begin(), group.items.end());
        // Each part is rounded before the two are added, so the row adds up as shown: 10.004 and
        // 5.004 give 10.00, 5.00 and 15.00, where rounding the raw sum would give 15.01.
        const double material = round_money(group.material);
        const double labor = round_money(group.labor);
        rows.push_back({PlannedCell::of_text(group.name), PlannedCell::of_text(group.unit),
                        PlannedCell::of_number(round_to_decimals(group.quantity, 3)),
                        PlannedCell::of_text(names.join(QStringLiteral(", "))),
                        PlannedCell::of_number(material), PlannedCell::of_number(labor),
                        PlannedCell::of_number(round_money(material + labor))});
    }
    return rows;
}

std::vector<PlannedRow> subcomponent_detail_rows(const std::vector<Item>& items,
                                                 const std::vector<BudgetLeaf>& leaves,
                                                 const QString& unit_system)
{
    // Each item's quantity and unit per sub-component name, over all its measurements.
    std::map<std::pair<int, QString>, std::pair<double, QString>> by_name;
    for (const BudgetLeaf& leaf : leaves) {
        const Item* item = item_of_leaf(items, leaf);
        if (item == nullptr || item->subcomponents.empty() || !is_subcomponent_leaf(*item, leaf))
            continue;
        // The first access creates the pair with quantity 0. The unit is overwritten by each leaf,
        // so the last one's is shown.
        auto& [quantity, unit] = by_name[{*leaf.source_idx, leaf.name}];
        quantity += finite(leaf.display_value);
        unit = leaf.unit;
    }
    std::vector<PlannedRow> rows;
    for (int index = 0; index < static_cast<int>(items.size()); ++index) {
        const Item& item = items[static_cast<std::size_t>(index)];
        // A name listed twice in one item has its quantity on its first entry.
        std::set<QString> given;
        for (const Json& entry : item.subcomponents) {
            if (!entry.is_object())
                continue;
            SubComponent sub;
            // An entry that fails to convert is passed over before its name is marked as given, so
            // a later entry of the same name can still receive the quantity.
            try {
                sub = _dict_to_subcomponent(entry);
            } catch (const std::exception&) {
                continue;
            }
            // Must follow the same naming rule as is_subcomponent_leaf, or the lookup would miss
            // the leaves. The fallback serves the lookup alone; the row shows the entry's name as
            // it is.
            QString name = sub.name.trimmed();
            if (name.isEmpty())
                name = item.name.trimmed();
            double quantity = 0.0;
            QString unit = unit_label_for_system(sub.unit.isEmpty() ? item.unit : sub.unit, unit_system);
            // The name is marked only when leaves were found. With 12.5 under "Primer" and two
            // such entries, the first row gets 12.5 and the second keeps 0 and its own unit.
            if (const auto it = by_name.find({index, name});
                it != by_name.end() && given.insert(name).second) {
                quantity = it->second.first;
                unit = it->second.second;
            }
            rows.push_back({PlannedCell::of_text(item.evs_code), PlannedCell::of_text(item.name),
                            PlannedCell::of_text(sub.name), PlannedCell::of_text(unit),
                            PlannedCell::of_number(quantity), PlannedCell::of_text(sub.footprint_mode),
                            PlannedCell::of_boolean(sub.use_net_area),
                            PlannedCell::of_boolean(flag_of(entry, "include_in_package")),
                            PlannedCell::of_text(json_string(entry, "bundle_name")),
                            PlannedCell::of_text(sub.evs_class), PlannedCell::of_text(sub.evs_code)});
        }
    }
    return rows;
}

} // namespace kelvoran
