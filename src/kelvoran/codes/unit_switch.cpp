#include "kelvoran/codes/unit_switch.h"

#include "kelvoran/base/config.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"

#include <cmath>
#include <optional>
#include <string>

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

} // namespace

QString unit_label_normal_form(const QString& unit)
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

QString earthwork_default_unit_for_kind(const QString& kind, const QString& unit_system)
{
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
        const QString hint = unit_measurement_type(*old_unit, QStringLiteral("Area"));
        const QString new_unit = relabel_unit(*old_unit, hint, previous, system);
        if (!same_unit_label(new_unit, *old_unit)) {
            convert_price_map(row, hint, previous, system);
            // Only the lower-case copy of the code's manual prices follows the row; the copy under
            // the code as written is another store's business.
            const QString code = unicode_lower(text_of(row, "code").value_or(QString()).trimmed());
            if (stores.manual_units_by_code.is_object() && !code.isEmpty()) {
                const auto it = stores.manual_units_by_code.find(to_utf8(code));
                if (it != stores.manual_units_by_code.end())
                    convert_price_map(*it, hint, previous, system);
            }
        }
        row["unit"] = to_json(new_unit);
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
    return switch_unit_system(
        state.unit_system, requested,
        UnitSwitchStores{state.items, state._manual_budget_rows, manual_units_by_code, state.earthworks});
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
