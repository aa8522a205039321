#include "kelvoran/codes/unit_switch.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/unit_labels.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/prices/price_lookup.h"
#include "kelvoran/project/project_state.h"

#include <QHash>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace kelvoran {

namespace {

// A stored price or length: a JSON number, or numeric text as older files and typed cells hold it.
// Booleans are not numbers here, and neither are infinity and NaN.
std::optional<double> read_number(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const auto number = parse_number(std::string_view(value.get_ref<const std::string&>()));
        if (number && std::isfinite(*number))
            return number;
    }
    return std::nullopt;
}

std::optional<QString> text_of(const Json& map, const char* key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return json_to_qstring(*it);
}

QString label_of_kind(int kind, const QString& system)
{
    switch (kind) {
    case 0:
        return length_unit_label(system);
    case 1:
        return area_unit_label(system);
    default:
        return volume_unit_label(system);
    }
}

// Rewrites the "unit" text of a map, when it has one.
void relabel_unit_field(Json& map, const QString& type_hint, const QString& from, const QString& to)
{
    if (const auto unit = text_of(map, "unit"))
        map["unit"] = to_json(relabel_unit(*unit, type_hint, from, to));
}

// Converts stored budget data by the unit of the row it belongs to, from one system to the other:
// its unit prices, its typed quantity (a quantity goes the other way round, so that quantity times
// price stays the same money), and the unit label in its keys. Data of a unit the switch does not
// relabel (pieces, hours, no unit) stays as it is.
class BudgetDataConversion
{
public:
    BudgetDataConversion(QString from, QString to)
        : from_(std::move(from))
        , to_(std::move(to))
    {
    }

    // The pre-switch unit of the rows under a code, the first one given per code winning.
    void note_code_unit(const QString& code, const QString& unit)
    {
        const QString key = unicode_lower(code.trimmed());
        if (!key.isEmpty() && !unit.trimmed().isEmpty())
            unit_by_code_.emplace(key, unit);
    }

    // The unit stored data names for its own row: `_key`'s unit, else its "unit", else column 3.
    static QString own_unit(const Json& data)
    {
        if (const auto it = data.find("_key");
            it != data.end() && it->is_array() && it->size() >= 3 && (*it)[2].is_string())
            return json_to_qstring((*it)[2]);
        if (const auto unit = text_of(data, "unit"))
            return *unit;
        return text_of(data, "3").value_or(QString());
    }

    QString unit_of_code(const QString& code) const
    {
        const auto it = unit_by_code_.find(unicode_lower(code.trimmed()));
        return it != unit_by_code_.end() ? it->second : QString();
    }

    // The new label of a unit, or none when the switch keeps it.
    std::optional<QString> relabelled(const QString& unit) const
    {
        if (unit.trimmed().isEmpty())
            return std::nullopt;
        const QString next = relabel_unit(unit, hint(unit), from_, to_);
        if (same_unit_label(next, unit))
            return std::nullopt;
        return next;
    }

    // A unit key in the stores' normal form stays in that form.
    std::optional<QString> relabelled_key(const QString& unit) const
    {
        const auto next = relabelled(unit);
        if (!next)
            return std::nullopt;
        return unit == unit_label_normal_form(unit) ? unit_label_normal_form(*next) : *next;
    }

    bool convert(Json& data, const QString& unit) const
    {
        if (!data.is_object())
            return false;
        const auto next = relabelled(unit);
        if (!next)
            return false;
        const QString type = hint(unit);
        convert_price_map(data, type, from_, to_);
        const double to_display = convert_value_for_display(type, 1.0, to_);
        const double from_display = convert_value_for_display(type, 1.0, from_);
        for (const char* key : {"quantity", "2"}) {
            const auto it = data.find(key);
            if (it == data.end())
                continue;
            const auto quantity = read_number(*it);
            if (!quantity || !(from_display > 0.0))
                continue;
            const double converted = *quantity / from_display * to_display;
            if (std::isfinite(converted))
                *it = converted;
        }
        for (const char* key : {"unit", "3"}) {
            if (const auto label = text_of(data, key); label && same_unit_label(*label, unit))
                data[key] = to_json(*next);
        }
        for (const char* key : {"_key", "_key_norm"}) {
            const auto it = data.find(key);
            if (it == data.end() || !it->is_array() || it->size() < 3 || !(*it)[2].is_string())
                continue;
            if (const auto label = relabelled_key(json_to_qstring((*it)[2])))
                (*it)[2] = to_json(*label);
        }
        return true;
    }

private:
    static QString hint(const QString& unit) { return unit_measurement_type(unit, QStringLiteral("Area")); }

    QString from_;
    QString to_;
    std::map<QString, QString> unit_by_code_;
};

} // namespace

namespace {

QString normal_form_of(const QString& unit)
{
    QString s = unicode_lower(unit.trimmed());
    s.replace(QChar(0x00B2), QLatin1Char('2'));
    s.replace(QChar(0x00B3), QLatin1Char('3'));
    s.replace(QLatin1String("^2"), QLatin1String("2"));
    s.replace(QLatin1String("^3"), QLatin1String("3"));
    s.replace(QLatin1String("sqft"), QLatin1String("ft2"));
    s.replace(QLatin1String("sq ft"), QLatin1String("ft2"));
    s.replace(QLatin1String("sq.ft"), QLatin1String("ft2"));
    s.replace(QLatin1String("squarefeet"), QLatin1String("ft2"));
    s.replace(QLatin1String("sqm"), QLatin1String("m2"));
    s.replace(QLatin1String("sq m"), QLatin1String("m2"));
    s.replace(QLatin1String("sq.m"), QLatin1String("m2"));
    s.replace(QLatin1String("squaremeters"), QLatin1String("m2"));
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

} // namespace

QString unit_label_normal_form(const QString& unit)
{
    // A budget build asks this of every leaf's unit, and the units are few: most are plain ("m2",
    // "pcs") and need nothing, the others are remembered per thread.
    bool plain = !unit.isEmpty();
    for (const QChar c : unit) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))) {
            plain = false;
            break;
        }
    }
    if (plain && !unit.contains(QLatin1String("sq")))
        return unit;
    thread_local QHash<QString, QString> known;
    if (const auto it = known.constFind(unit); it != known.constEnd())
        return *it;
    if (known.size() > 4096)
        known.clear();
    QString normal = normal_form_of(unit);
    known.insert(unit, normal);
    return normal;
}

bool same_unit_label(const QString& a, const QString& b)
{
    return unit_label_normal_form(a) == unit_label_normal_form(b);
}

QString relabel_unit(const QString& unit, const QString& type_hint, const QString& from_system,
                     const QString& to_system)
{
    if (unit.isEmpty())
        return unit;
    const QString normal = unit_label_normal_form(unit);
    if (!type_hint.isEmpty() &&
        normal == unit_label_normal_form(default_unit_label_for_system(from_system, type_hint)))
        return default_unit_label_for_system(to_system, type_hint);
    for (int kind = 0; kind < 3; ++kind) {
        if (normal == unit_label_normal_form(label_of_kind(kind, from_system)))
            return label_of_kind(kind, to_system);
    }
    return unit;
}

QString unit_label_for_system(const QString& unit, const QString& unit_system)
{
    const bool imperial = unit_system == QLatin1String("imperial");
    return relabel_unit(unit, QString(), imperial ? QStringLiteral("metric") : QStringLiteral("imperial"),
                        imperial ? QStringLiteral("imperial") : QStringLiteral("metric"));
}

double convert_display_price(double price, const QString& type_hint, const QString& from_system,
                             const QString& to_system)
{
    return price_to_display(price_to_base(price, type_hint, from_system), type_hint, to_system);
}

void convert_price_map(Json& prices, const QString& type_hint, const QString& from_system,
                       const QString& to_system)
{
    if (!prices.is_object())
        return;
    for (const char* key : {"material_unit", "labor_unit", "4", "5"}) {
        const auto it = prices.find(key);
        if (it == prices.end())
            continue;
        const auto price = read_number(*it);
        if (!price)
            continue;
        const double converted = convert_display_price(*price, type_hint, from_system, to_system);
        if (std::isfinite(converted))
            *it = converted;
    }
}

QString earthwork_default_unit_for_kind(const QString& given_kind, const QString& unit_system)
{
    const QString kind = given_kind.trimmed().toLower();
    if (kind == QLatin1String("pipe") || kind == QLatin1String("cable") ||
        kind == QLatin1String("planned_level") || kind == QLatin1String("existing_level"))
        return length_unit_label(unit_system);
    if (kind == QLatin1String("road"))
        return area_unit_label(unit_system);
    return volume_unit_label(unit_system);
}

QString earthwork_display_type(const QString& kind)
{
    if (kind == QLatin1String("pipe") || kind == QLatin1String("cable"))
        return QStringLiteral("Linear");
    if (kind == QLatin1String("road"))
        return QStringLiteral("Area");
    if (kind == QLatin1String("planned_level") || kind == QLatin1String("existing_level"))
        return QStringLiteral("Level");
    return QStringLiteral("Volume");
}

UnitSwitchResult switch_unit_system(QString& unit_system, const QString& requested, UnitSwitchStores stores)
{
    const QString system = find_unit_system(requested) != nullptr ? requested : QStringLiteral("metric");
    const QString previous = unit_system;
    UnitSwitchResult result{previous, system, false};
    if (system == previous)
        return result;
    unit_system = system;
    result.changed = true;

    // Stored prices by code follow the unit of their row, read before anything is relabelled.
    BudgetDataConversion conversion(previous, system);
    for (const Json& row : stores.manual_budget_rows) {
        if (row.is_object())
            conversion.note_code_unit(text_of(row, "code").value_or(QString()),
                                      text_of(row, "unit").value_or(QString()));
    }
    for (const Item& item : stores.items)
        conversion.note_code_unit(item.evs_code, item.unit);

    for (Item& item : stores.items) {
        if (same_unit_label(item.unit, default_unit_label_for_system(previous, item.typ)))
            item.unit = default_unit_label_for_system(system, item.typ);
        for (Json& sub : item.subcomponents) {
            QString hint = text_of(sub, "typ").value_or(QString());
            if (hint.isEmpty())
                hint = item.typ;
            relabel_unit_field(sub, hint, previous, system);
        }
    }

    for (Json& row : stores.manual_budget_rows) {
        const auto old_unit = text_of(row, "unit");
        if (!old_unit)
            continue;
        conversion.convert(row, *old_unit);
        row["unit"] = to_json(relabel_unit(
            *old_unit, unit_measurement_type(*old_unit, QStringLiteral("Area")), previous, system));
    }
    if (stores.manual_units_by_code.is_object()) {
        for (auto it = stores.manual_units_by_code.begin(); it != stores.manual_units_by_code.end(); ++it) {
            if (!it.value().is_object())
                continue;
            QString unit = BudgetDataConversion::own_unit(it.value());
            if (unit.isEmpty())
                unit = conversion.unit_of_code(from_utf8(it.key()));
            conversion.convert(it.value(), unit);
        }
    }

    if (stores.budget != nullptr) {
        BudgetSection& budget = *stores.budget;
        for (auto& [index, data] : budget._budget_overrides.edit()) {
            QString unit = data.is_object() ? BudgetDataConversion::own_unit(data) : QString();
            if (unit.isEmpty() && index >= 0 && static_cast<std::size_t>(index) < stores.items_before.size())
                unit = stores.items_before[static_cast<std::size_t>(index)];
            conversion.convert(data, unit);
        }
        for (auto& [uid, data] : budget._budget_overrides_of_absent_items) {
            if (data.is_object())
                conversion.convert(data, BudgetDataConversion::own_unit(data));
        }
        for (auto& [code, data] : budget._budget_code_overrides.edit()) {
            QString unit = data.is_object() ? BudgetDataConversion::own_unit(data) : QString();
            if (unit.isEmpty())
                unit = conversion.unit_of_code(code);
            conversion.convert(data, unit);
        }
        std::map<std::tuple<QString, QString, QString>, Json> unmapped;
        for (auto& [key, data] : budget._budget_unmapped_overrides.edit()) {
            const auto& [code, name, unit] = key;
            conversion.convert(data, unit);
            const QString next = conversion.relabelled(unit).value_or(unit);
            unmapped[{code, name, next}] = std::move(data);
        }
        budget._budget_unmapped_overrides = std::move(unmapped);
        std::map<QStringList, Json> values;
        for (auto& [key, data] : budget._budget_manual_values.edit()) {
            QStringList next_key = key;
            if (key.size() >= 2) {
                conversion.convert(data, key.back());
                next_key.back() = conversion.relabelled_key(key.back()).value_or(key.back());
            }
            values[next_key] = std::move(data);
        }
        budget._budget_manual_values = std::move(values);
    }

    for (EarthworkMeasurement& earthwork : stores.earthworks) {
        earthwork.unit = earthwork_default_unit_for_kind(earthwork.kind, system);
        const QString hint = earthwork_display_type(earthwork.kind);
        for (Json& sub : earthwork.subcomponents)
            relabel_unit_field(sub, hint, previous, system);
    }
    return result;
}

UnitSwitchResult switch_unit_system(ProjectState& state, const QString& requested, Json& manual_units_by_code)
{
    return switch_unit_system(state.unit_system, requested,
                              UnitSwitchStores{state.items, state._manual_budget_rows.edit(),
                                               manual_units_by_code, state.earthworks});
}

namespace {

std::vector<QString> item_units(const std::vector<Item>& items)
{
    std::vector<QString> units;
    units.reserve(items.size());
    for (const Item& item : items)
        units.push_back(item.unit);
    return units;
}

} // namespace

namespace {

// The type a priced quantity is converted by, as the budget converts it: its unit's type, else the
// type of the item it belongs to.
struct PricedUnit
{
    QString unit;
    QString type;
};

// The rules that price one name, as the price lookup finds them: material, labour by name or by
// labor_match, and the labour rule that follows the material.
std::vector<const PriceRule*> rules_pricing(const PriceLookup& lookup, const PriceRuleIndex& labor_index,
                                            const PriceRules& labor, const QString& name)
{
    const SubcomponentPrices prices = lookup.price_for(name);
    std::vector<const PriceRule*> found{prices.material_rule, prices.labor_rule};
    if (prices.labor_link_rule != nullptr) {
        QStringList targets = split_price_match_tokens(json_string(*prices.labor_link_rule, "match"));
        targets.append(split_price_match_tokens(name.trimmed()));
        if (const std::optional<std::size_t> linked = labor_index.first_linked(targets))
            found.push_back(&labor[*linked]);
    }
    return found;
}

void convert_rule(PriceRule& rule, const std::optional<PricedUnit>& priced, const QString& from,
                  const QString& to)
{
    if (!rule.is_object())
        return;
    const QString own = json_string(rule, "unit");
    PricedUnit by = priced.value_or(PricedUnit{own, QStringLiteral("Area")});
    if (!priced) {
        // A rule that prices nothing converts only by a unit label of the old system.
        if (same_unit_label(relabel_unit(own, QString(), from, to), own))
            return;
    }
    const QString type = unit_measurement_type(by.unit, by.type.isEmpty() ? QStringLiteral("Area") : by.type);
    if (const auto it = rule.find("price"); it != rule.end()) {
        if (const auto price = read_number(*it)) {
            const double converted = convert_display_price(*price, type, from, to);
            if (std::isfinite(converted))
                *it = converted;
        }
    }
    if (const auto unit = text_of(rule, "unit"))
        rule["unit"] = to_json(relabel_unit(*unit, QString(), from, to));
}

} // namespace

void convert_price_rules(PriceRules& materials, PriceRules& labor, const std::vector<Item>& items,
                         const std::vector<Json>& manual_rows, const QString& from_system,
                         const QString& to_system)
{
    if (from_system == to_system || (materials.empty() && labor.empty()))
        return;
    std::map<const PriceRule*, PricedUnit> priced;
    {
        const PriceLookup lookup(materials, labor);
        const PriceRuleIndex labor_index(labor);
        const auto note = [&](const QString& name, const QString& unit, const QString& type) {
            if (name.trimmed().isEmpty())
                return;
            for (const PriceRule* rule : rules_pricing(lookup, labor_index, labor, name)) {
                if (rule != nullptr)
                    priced.emplace(rule, PricedUnit{unit, type});
            }
        };
        for (const Item& item : items) {
            for (const Json& sub : item.subcomponents) {
                QString unit = json_string(sub, "unit");
                if (unit.trimmed().isEmpty())
                    unit = item.unit;
                note(json_string(sub, "name"), unit, item.typ);
            }
        }
        for (const Item& item : items) {
            if (item.subcomponents.empty())
                note(item.name, item.unit, item.typ);
        }
        for (const Json& row : manual_rows) {
            // A manual row's prices convert only when its unit is relabelled (as the switch treats
            // the row itself); anything else keeps its money by keeping its price.
            const QString unit = json_string(row, "unit");
            if (!same_unit_label(relabel_unit(unit, QString(), from_system, to_system), unit))
                note(json_string(row, "name"), unit, QStringLiteral("Area"));
        }
    }
    const auto convert_all = [&](PriceRules& rules) {
        for (PriceRule& rule : rules) {
            const auto it = priced.find(&rule);
            convert_rule(rule, it != priced.end() ? std::optional<PricedUnit>(it->second) : std::nullopt,
                         from_system, to_system);
        }
    };
    convert_all(materials);
    convert_all(labor);
}

UnitSwitchResult switch_project_unit_system(ProjectState& state, const QString& requested)
{
    // The rules are matched by the units as they stand, before any is relabelled.
    const QString target = find_unit_system(requested) != nullptr ? requested : QStringLiteral("metric");
    convert_price_rules(state.material_price_rules, state.labor_price_rules, state.items,
                        state._manual_budget_rows, state.unit_system, target);
    Json by_code = json_object_of(state._budget_manual_units_by_code.get());
    UnitSwitchStores stores{state.items, state._manual_budget_rows.edit(), by_code, state.earthworks};
    stores.budget = &state;
    stores.items_before = item_units(state.items);
    const UnitSwitchResult result = switch_unit_system(state.unit_system, requested, stores);
    if (result.changed) {
        for (auto& [code, prices] : state._budget_manual_units_by_code.edit()) {
            if (const auto it = by_code.find(to_utf8(code)); it != by_code.end())
                prices = *it;
        }
    }
    return result;
}

QString budget_data_unit(const Json& data)
{
    return data.is_object() ? BudgetDataConversion::own_unit(data) : QString();
}

bool convert_budget_data(Json& data, const QString& row_unit, const QString& from_system,
                         const QString& to_system)
{
    if (from_system == to_system)
        return false;
    return BudgetDataConversion(from_system, to_system).convert(data, row_unit);
}

void prepare_prefill_units(Json& prefill, const QString& fallback_type, const QString& unit_system)
{
    if (!prefill.is_object() || prefill.empty())
        return;
    QString typ = text_of(prefill, "type").value_or(QString());
    if (typ.isEmpty())
        typ = fallback_type;
    if (const auto it = prefill.find("price"); it != prefill.end()) {
        if (const auto price = read_number(*it))
            *it = price_to_display(*price, typ, unit_system);
    }
    for (const char* key : {"height", "floor_height_offset", "thickness", "footprint_thickness", "depth",
                            "finish_custom_height", "finish_custom_offset"}) {
        const auto it = prefill.find(key);
        if (it == prefill.end())
            continue;
        if (const auto length = read_number(*it))
            *it = length_to_display(*length, unit_system);
    }
}

QString item_dialog_length_suffix(const QString& unit_system)
{
    return QLatin1Char(' ') + length_unit_label(unit_system);
}

QString item_dialog_price_suffix(const QString& typ, const QString& unit_system, const QString& currency)
{
    return QLatin1Char(' ') + currency_display(currency) + QLatin1Char('/') +
           default_unit_label_for_system(unit_system, typ);
}

} // namespace kelvoran
