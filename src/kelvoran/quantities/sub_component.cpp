/*
 * Turns a loosely typed stored row into the form quantities are computed from, writes it back, and
 * looks up its numeric parameters. Text goes through text_field and parameter values through
 * engine_real, so a parameter that is no usable number is left out and a missing text takes its
 * default. The order inside _dict_to_subcomponent matters: the parameters come before the
 * thickness that may replace one of them, and the name comes before the thickness and class that
 * may be derived from it.
 */
#include "kelvoran/quantities/sub_component.h"

#include "kelvoran/auto/construction_import.h"
#include "kelvoran/base/held_text.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/models.h"

#include <array>
#include <cmath>

namespace kelvoran {

std::optional<double> SubComponent::parameter(const QString& key) const
{
    const auto it = parameters.find(key);
    if (it == parameters.end())
        return std::nullopt;
    return it->second;
}

double SubComponent::parameter_or(const QString& key, double fallback) const
{
    // 0 counts as unset here: a stored 0 with a fallback of 0.2 gives 0.2. A caller that must tell
    // 0 from absent uses parameter().
    const auto it = parameters.find(key);
    if (it == parameters.end() || it->second == 0.0)
        return fallback;
    return it->second;
}

namespace {

// Rows hold a few parameters; past this many the map's own search is the cheaper one.
constexpr std::size_t kScannedParameters = 12;

// Compares the keys in place, so no QString is built for a short row. A miss returns the map's own
// end(), which both callers test against.
SubComponentParameters::const_iterator find_parameter(const SubComponentParameters& parameters,
                                                      QLatin1StringView key)
{
    if (parameters.size() > kScannedParameters)
        return parameters.find(QString(key));
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (same_characters(it->first, key))
            return it;
    }
    return parameters.end();
}

} // namespace

std::optional<double> SubComponent::parameter(QLatin1StringView key) const
{
    const auto it = find_parameter(parameters, key);
    if (it == parameters.end())
        return std::nullopt;
    return it->second;
}

double SubComponent::parameter_or(QLatin1StringView key, double fallback) const
{
    const auto it = find_parameter(parameters, key);
    if (it == parameters.end() || it->second == 0.0)
        return fallback;
    return it->second;
}

Json SubComponent::to_dict() const
{
    // use_net_area and facade_area_mode are not written, so a row read back from this one has them
    // at their defaults.
    Json row = Json::object();
    row["name"] = to_json(name);
    row["unit"] = to_json(unit);
    row["calculation_method"] = to_json(calculation_method);
    Json params = Json::object();
    for (const auto& [key, value] : parameters)
        params[to_utf8(key)] = value;
    row["parameters"] = std::move(params);
    row["evs_class"] = to_json(evs_class);
    row["evs_code"] = to_json(evs_code);
    row["footprint_mode"] = to_json(footprint_mode);
    row["custom_formula"] = to_json(custom_formula);
    return row;
}

// Compares exact text, so the caller trims and lowers it first; "Masonry" would not match.
bool is_known_footprint_mode(const QString& lowered_mode)
{
    static const std::array<QString, 9> modes = {
        QStringLiteral("none"),
        QStringLiteral("masonry"),
        QStringLiteral("all"),
        QStringLiteral("deduct stripping"),
        QStringLiteral("deduct excavation"),
        QStringLiteral("deduct fill"),
        QStringLiteral("deduct stripping + excavation"),
        QStringLiteral("deduct excavation + fill"),
        QStringLiteral("deduct all earthworks"),
    };
    for (const QString& mode : modes) {
        if (mode == lowered_mode)
            return true;
    }
    return false;
}

std::optional<double> engine_real(const Json& value)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        return number;
    }
    if (value.is_boolean() || value.is_string())
        return read_real(value);
    return std::nullopt;
}

namespace {

// A text field: its text when the key is present and not null, else the default.
QString text_field(const Json& payload, const char* key, const QString& fallback)
{
    const Json* value = find_member(payload, key);
    if (!value)
        return fallback;
    // A stored null is an answer of its own: a null unit gives empty text, not m2.
    if (value->is_null())
        return {};
    return json_to_qstring(*value);
}

} // namespace

SubComponent _dict_to_subcomponent(const Json& payload)
{
    SubComponent sub;
    // row may refer to this object for the rest of the function, so it is a named local rather
    // than a temporary.
    const Json empty = Json::object();
    const Json& row = payload.is_object() ? payload : empty;

    const Json& params = member(row, "parameters");
    if (params.is_object()) {
        for (auto it = params.begin(); it != params.end(); ++it) {
            if (const auto number = engine_real(it.value()))
                sub.parameters[from_utf8(it.key())] = *number;
        }
    }
    // Runs after the loop, so a readable top-level thickness replaces the one from the parameters;
    // an unreadable one leaves that in place.
    if (const Json* thickness = find_member(row, "thickness"); thickness && !thickness->is_null()) {
        if (const auto number = engine_real(*thickness))
            sub.parameters[QStringLiteral("thickness")] = *number;
    }

    sub.name = text_field(row, "name", QString());
    sub.unit = text_field(row, "unit", QStringLiteral("m2"));
    sub.calculation_method = text_field(row, "calculation_method", QStringLiteral("area"));
    sub.evs_code = text_field(row, "evs_code", QString());

    // "Plaster 15 mm" gives 15 / 1000 = 0.015 m. A stored thickness of 0 counts as present, so the
    // name is not consulted then.
    if (!sub.parameters.contains(QStringLiteral("thickness"))) {
        if (const auto millimetres = extract_thickness_from_name(sub.name))
            sub.parameters[QStringLiteral("thickness")] = *millimetres / 1000.0;
    }

    sub.evs_class = text_field(row, "evs_class", QString()).trimmed();
    if (sub.evs_class.isEmpty())
        sub.evs_class = evs_keyword_class(sub.name);

    // Trimmed and lowered before the comparisons, since these and is_known_footprint_mode match
    // exact text: " Earth Fill" ends as "deduct fill".
    QString footprint = text_field(row, "footprint_mode", QString()).trimmed().toLower();
    // Rows written before the deduction modes were named after what they deduct.
    if (footprint == QLatin1String("earth excavation"))
        footprint = QStringLiteral("deduct excavation");
    else if (footprint == QLatin1String("earth fill"))
        footprint = QStringLiteral("deduct fill");
    else if (footprint == QLatin1String("earth excavation+fill") ||
             footprint == QLatin1String("earth excavation + fill"))
        footprint = QStringLiteral("deduct excavation + fill");
    sub.footprint_mode = is_known_footprint_mode(footprint) ? footprint : QStringLiteral("all");

    // The key's presence decides, not its content: a null custom_formula gives an empty formula
    // without a look at the formula key.
    if (const Json* formula = find_member(row, "custom_formula"))
        sub.custom_formula = formula->is_null() ? QString() : json_to_qstring(*formula);
    else
        sub.custom_formula = text_field(row, "formula", QString());

    // Older rows hold the flag as use_net.
    const Json* net = find_member(row, "use_net_area");
    // A stored use_net_area wins even when it is false; use_net counts only when that key is
    // missing.
    sub.use_net_area = truthy(net ? *net : member(row, "use_net"));
    sub.facade_area_mode = text_field(row, "facade_area_mode", QString()).trimmed();
    if (sub.facade_area_mode.isEmpty())
        sub.facade_area_mode = QStringLiteral("item");
    return sub;
}

} // namespace kelvoran
