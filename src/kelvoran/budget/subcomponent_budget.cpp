/*
 * Rolls measurements up into priced lines, one for each pair of case-folded name and unit. Each
 * measurement gets a factor from its phase share and its page's typical factor; an item without
 * subcomponents then adds its own quantity, while one with subcomponents adds a quantity for each
 * of them, computed from a measurement context. The contributions meet in Entries, which sums
 * quantity and money. After the last measurement the entries are sorted, unit prices are derived
 * from the sums, manual prices replace them where stored, and rounding comes last so that it does
 * not build up.
 */
#include "kelvoran/budget/subcomponent_budget.h"

#include "kelvoran/budget/budget_leaves.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/budget_row_lookups.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace kelvoran {

namespace {

double fin(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

double round_to(double value, int decimals)
{
    // Halves go to the even neighbour: 0.125 at 2 decimals becomes 12.5, then 12, so 0.12, while
    // 0.375 becomes 0.38. A value that is not finite gives 0.
    const double scale = std::pow(10.0, decimals);
    // nearbyint rounds halves to even in the default rounding mode.
    return std::nearbyint(fin(value) * scale) / scale;
}

// The running sums of one line. Material and labor hold money, not unit prices; dividing them by
// the quantity at the end gives the weighted average price.
struct Entry
{
    double quantity = 0.0;
    double material = 0.0;
    double labor = 0.0;
    QString code;
    QString category;
    QString name;
    QString unit;
    QString formula;
};

// Entries in order of creation, found by (folded name, unit).
class Entries
{
public:
    // Finds or creates the entry. An existing entry keeps its first spelling, code and category,
    // and the arguments for these are ignored, so the caller fills gaps itself. The unit must
    // match exactly. The returned reference holds until the next call, since a new entry can move
    // the list; the index stores positions for the same reason.
    Entry& at(const QString& name, const QString& unit, const QString& code, const QString& category)
    {
        const auto key = std::make_pair(name.trimmed().toCaseFolded(), unit);
        const auto it = index_.find(key);
        if (it != index_.end())
            return list_[it->second];
        index_.emplace(key, list_.size());
        Entry entry;
        entry.code = code;
        entry.category = category;
        entry.name = name.trimmed();
        entry.unit = unit;
        list_.push_back(std::move(entry));
        return list_.back();
    }
    // Sorting this list makes the positions in the index wrong, so at() must not be called
    // afterwards.
    std::vector<Entry>& list() { return list_; }

private:
    std::map<std::pair<QString, QString>, std::size_t> index_;
    std::vector<Entry> list_;
};

QString rule_category(const PriceRule* rule)
{
    if (rule == nullptr || !rule->is_object())
        return {};
    return json_string(*rule, "category").trimmed();
}

} // namespace

QString _sublayer_unit_for_method(const QString& method, const QString& unit_system, const QString& item_unit)
{
    static constexpr const char* kLinearParts[] = {"length", "linear",   "sill",     "reveal",
                                                   "lintel", "flashing", "perimeter"};
    // Lower case without spaces lets "Length * Width" match "length*width".
    QString m = method.toLower();
    m.remove(QLatin1Char(' '));
    const auto is_one_of = [&m](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&m](const char* n) { return m == QLatin1String(n); });
    };
    // The order of the tests decides. "length*width" contains "length", so the area test has to
    // stand before the search for linear parts, and the volume test catches "length*width*height"
    // the same way. Plain area names are compared whole, so a longer text that merely contains
    // "area" ends with the item's unit.
    QString type;
    if (is_one_of(
            {"volume", "areathickness", "lengthwidthheight", "area*thickness", "length*width*height"}) ||
        m.contains(QLatin1String("volume")))
        type = QStringLiteral("Volume");
    else if (is_one_of({"lengthwidth", "length*width"}))
        type = QStringLiteral("Area");
    else if (is_one_of({"leaf", "count", "doorleaf", "openingleaf", "openingcount"}) ||
             m.contains(QLatin1String("count")))
        type = QStringLiteral("Count");
    else if (std::any_of(std::begin(kLinearParts), std::end(kLinearParts),
                         [&m](const char* part) { return m.contains(QLatin1String(part)); }))
        type = QStringLiteral("Linear");
    else if (is_one_of({"area", "arealayers", "area*layer", "area*layers", "area*layer(s)"}))
        type = QStringLiteral("Area");
    if (type.isEmpty())
        return item_unit;
    return default_unit_label_for_system(unit_system, type);
}

std::vector<SublayerLine> _collect_sublayer_rows(const SublayerSources& src, const std::set<int>* ids,
                                                 const MeasurementRatios* shares)
{
    // A null id set means all measurements, and null shares mean the whole project without phases.
    // The shares are dereferenced below just where phase_mode is true.
    const ProjectState& state = src.state;
    const QuantityEngine& engine = src.phases.engine();
    const bool phase_mode = shares != nullptr;
    const auto group = [&src](const QString& code) {
        return code.isEmpty() ? QString() : src.group_code(code);
    };
    // A measurement missing from the shares counts whole here, unlike in share_in, which reads a
    // missing one as 0. A share that is not finite becomes 0, and the factor test below then skips
    // the measurement.
    const auto share_of = [shares](const Measurement& m) {
        if (shares == nullptr)
            return 1.0;
        const auto it = shares->find(m.id);
        if (it == shares->end())
            return 1.0;
        return std::isfinite(it->second) ? it->second : 0.0;
    };

    Entries entries;
    std::vector<char> count_done(state.items.size(), 0);
    for (const Measurement& m : state.measurements) {
        if (ids != nullptr && ids->count(m.id) == 0)
            continue;
        if (m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= state.items.size())
            continue;
        const int idx = m.item_idx;
        const Item& item = state.items[static_cast<std::size_t>(idx)];
        const double share = share_of(m);
        double page = 1.0;
        try {
            page = fin(engine._measurement_typical_factor(m));
        } catch (const std::exception&) {
            page = 1.0;
        }
        // Half of a measurement on a page with a typical factor of 4 gives 2. The negated
        // comparison also drops NaN, along with zero and negative factors.
        const double factor = share * page;
        if (!(factor > 0.0))
            continue;
        const bool opening = !m.opening_kind.isEmpty();
        // A count item with subcomponents is worked out once for the whole item, at its first
        // measurement that passes the filters. Openings are left out of this and are handled one
        // by one, because their parameters differ.
        const bool plain_count = item.typ == QLatin1String("Count") && !opening;
        if (plain_count && count_done[static_cast<std::size_t>(idx)])
            continue;

        if (item.subcomponents.empty()) {
            double quantity = 0.0;
            // Without subcomponents each count measurement adds its own factor, so three marks on
            // a page with factor 2 give 6; count_done stays unset on this path.
            if (item.typ == QLatin1String("Count"))
                quantity = factor;
            else if (phase_mode)
                quantity =
                    src.phases._phase_effective_measurement_value(m, std::clamp(share, 0.0, 1.0), *shares) *
                    page;
            else
                quantity = engine._effective_measurement_value(m) * factor;
            quantity = fin(quantity);
            if (!(quantity > 0.0))
                continue;
            // The item's group stands in for its class code when it has no class.
            const QString code = group(!item.evs_class.isEmpty()       ? item.evs_class
                                       : !item.evs_secondary.isEmpty() ? item.evs_secondary
                                                                       : item.evs_code);
            // The secondary code names the category, then the code found above, then
            // "Uncategorized", so a category is not left empty.
            QString category = group(!item.evs_secondary.isEmpty() ? item.evs_secondary : code);
            if (category.isEmpty())
                category = code.isEmpty() ? QStringLiteral("Uncategorized") : code;
            Entry& entry = entries.at(item.name, item.unit, code, category);
            entry.quantity += quantity;
            // The item's single unit price goes into material. Labour gets nothing on this path,
            // so the line's labour price stays unset unless a manual one is stored.
            entry.material += quantity * fin(item.unit_price);
            continue;
        }

        MeasurementContext context = engine._measurement_context_single(m);
        // In a phase the wall's context is replaced by one made for its share, with the
        // measurement's own context as the starting point. It has to happen before the count step
        // and the quantities, which read the context.
        if (phase_mode && item.typ == QLatin1String("Wall"))
            context = src.subs._phase_wall_context(m, item, context, std::clamp(share, 0.0, 1.0), shares,
                                                   SublayerQtyRules::sublayer_lists());
        src.subs._apply_count_item_qty_context(context, idx, item.typ, ids,
                                               shares != nullptr && !shares->empty() ? shares : nullptr);
        // The context already covers part of the scaling in two cases. A plain count is built from
        // the item index, the id filter and the shares, so its factor is 1. A phase wall has its
        // share in the context, so the page factor remains: with share 0.5 and page 3 the factor
        // is 3, not 1.5. Everything else uses the full 1.5.
        double qty_factor = factor;
        if (plain_count) {
            qty_factor = 1.0;
            count_done[static_cast<std::size_t>(idx)] = 1;
        } else if (phase_mode && item.typ == QLatin1String("Wall")) {
            qty_factor = page;
        }

        const auto override_it = state._budget_overrides.find(idx);
        const Json* override_data =
            override_it != state._budget_overrides.end() && override_it->second.is_object()
                ? &override_it->second
                : nullptr;
        // Overrides belong to the item and apply to all its subcomponents. The named member is
        // preferred over the cell stored by column, and material and labour are decided
        // separately, so one can be overridden while the other keeps its looked-up price.
        std::optional<double> override_material;
        std::optional<double> override_labor;
        if (override_data != nullptr) {
            const Json* material = find_member(*override_data, "material_unit");
            override_material = stored_override_number(
                material ? material : override_cell(*override_data, BUDGET_MATERIAL_UNIT_COL));
            const Json* labor = find_member(*override_data, "labor_unit");
            override_labor =
                stored_override_number(labor ? labor : override_cell(*override_data, BUDGET_LABOR_UNIT_COL));
        }

        for (const Json& stored : item.subcomponents) {
            if (!stored.is_object())
                continue;
            // Works on a copy, so the opening's parameters do not get into the project's stored
            // subcomponent. They must be in place before the record and the reference are made,
            // since both are built from this row.
            Json row = stored;
            if (opening) {
                if (!_opening_subcomponent_allowed(engine, state.measurements, m, stored))
                    continue;
                const Json* params = find_member(stored, "parameters");
                row["parameters"] = opening_formula_parameters(
                    m, params != nullptr && params->is_object() ? *params : Json::object());
            }
            SubComponent record;
            try {
                record = _dict_to_subcomponent(row);
            } catch (const std::exception&) {
                // A subcomponent that cannot be read is left out, and the item's others still
                // count.
                continue;
            }
            const SublayerRef ref(row, record);
            const double quantity =
                fin(src.subs._compute_qty_for_comp(ref, context, item.height, item) * qty_factor);
            // Contributions of zero or less create no entry, so each entry that exists has a
            // quantity above 0 to divide by.
            if (!(quantity > 0.0))
                continue;

            SubcomponentPrices prices;
            if (src.price_for)
                prices = src.price_for(record);
            std::optional<double> material_unit = prices.material;
            std::optional<double> labor_unit = prices.labor;
            if (override_material)
                material_unit = override_material;
            if (override_labor)
                labor_unit = override_labor;

            const QString code = group(!record.evs_class.isEmpty() ? record.evs_class : record.evs_code);
            QString category;
            // The first rule with a category wins: material, then labour, then the linked labour
            // rule. With none, the code serves as the category, or "Uncategorized" if that is
            // empty too.
            for (const PriceRule* rule : {prices.material_rule, prices.labor_rule, prices.labor_link_rule}) {
                category = rule_category(rule);
                if (!category.isEmpty())
                    break;
            }
            category = group(category);
            if (category.isEmpty())
                category = code.isEmpty() ? QStringLiteral("Uncategorized") : code;
            const QString unit =
                record.unit.isEmpty()
                    ? _sublayer_unit_for_method(record.calculation_method, state.unit_system, item.unit)
                    : record.unit;
            const QString formula = !record.custom_formula.trimmed().isEmpty() ? record.custom_formula
                                                                               : record.calculation_method;

            Entry& entry = entries.at(record.name, unit, code, category);
            // The entry may come from an earlier contribution that lacked a code or category. The
            // first real value fills the gap and later ones do not replace it.
            if (entry.code.isEmpty() && !code.isEmpty())
                entry.code = code;
            if ((entry.category.isEmpty() || entry.category == QLatin1String("Uncategorized")) &&
                !category.isEmpty())
                entry.category = category;
            entry.quantity += quantity;
            // Summing money keeps mixed prices right: 10 at 2.00 and 30 at 4.00 make 140, which
            // over 40 gives a unit price of 3.50. A missing price adds quantity but no money and
            // so lowers the average.
            entry.material += quantity * fin(material_unit.value_or(0.0));
            entry.labor += quantity * fin(labor_unit.value_or(0.0));
            if (entry.formula.isEmpty())
                entry.formula = formula;
        }
    }

    std::vector<Entry>& list = entries.list();
    // Sorts by category, then name, ignoring case. Being stable, it leaves entries with the same
    // name but different units in order of creation.
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        const QString ca = a.category.toLower(), cb = b.category.toLower();
        if (ca != cb)
            return ca < cb;
        return a.name.toLower() < b.name.toLower();
    });

    std::vector<SublayerLine> lines;
    lines.reserve(list.size());
    for (const Entry& entry : list) {
        double material_unit = entry.quantity > 0.0 ? entry.material / entry.quantity : 0.0;
        double labor_unit = entry.quantity > 0.0 ? entry.labor / entry.quantity : 0.0;
        double material_total = entry.material;
        double labor_total = entry.labor;
        // The lookup of manual prices takes a budget row, so the entry is laid out as one, with
        // unrounded values and the averaged prices.
        BudgetRow ask(BUDGET_COLUMN_COUNT);
        ask[BUDGET_CODE_COL] = BudgetCell(entry.code);
        ask[BUDGET_DESCRIPTION_COL] = BudgetCell(entry.name);
        ask[BUDGET_QUANTITY_COL] = BudgetCell(entry.quantity);
        ask[BUDGET_UNIT_COL] = BudgetCell(entry.unit);
        ask[BUDGET_MATERIAL_UNIT_COL] = BudgetCell(material_unit);
        ask[BUDGET_LABOR_UNIT_COL] = BudgetCell(labor_unit);
        ask[BUDGET_MATERIAL_TOTAL_COL] = BudgetCell(material_total);
        ask[BUDGET_LABOR_TOTAL_COL] = BudgetCell(labor_total);
        const BudgetRowUnitPrices stored = _manual_units_for_budget_row(state, src.books, ask);
        // A manual price replaces the average for the whole line, and the total is worked out
        // again from the unrounded quantity, so that price and total agree. Material and labour
        // are replaced independently.
        if (stored.material) {
            material_unit = fin(*stored.material);
            material_total = entry.quantity * material_unit;
        }
        if (stored.labor) {
            labor_unit = fin(*stored.labor);
            labor_total = entry.quantity * labor_unit;
        }
        SublayerLine line;
        line.code = entry.code;
        line.name = entry.name;
        line.quantity = round_to(entry.quantity, 3);
        line.unit = entry.unit;
        // A price of 0 is set just when it was stored by hand; otherwise the field stays
        // untouched, which tells a line without a price from one priced at 0.
        if (material_unit != 0.0 || stored.material)
            line.material_unit = material_unit;
        if (labor_unit != 0.0 || stored.labor)
            line.labor_unit = labor_unit;
        line.material_total = round_to(material_total, 2);
        line.labor_total = round_to(labor_total, 2);
        // Rounded from the exact sum, not from the two rounded parts: 1.004 and 1.004 show as 1.00
        // each and give a total of 2.01.
        line.total = round_to(material_total + labor_total, 2);
        line.category = entry.category;
        line.formula = entry.formula;
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace kelvoran
