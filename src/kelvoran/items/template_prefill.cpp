/*
 * Turns a template's loosely typed JSON into one flat object for the item forms, filling gaps with
 * defaults. Small readers pick the first usable value from a list of alternative keys and convert
 * it to text, a number or a flag. The main function settles type, unit and code, writes the
 * general fields, and then overwrites some of them for particular display tools. The order
 * matters: the unit lookup needs the final type, and the budget quantity branch needs the final
 * unit.
 */
#include "kelvoran/items/template_prefill.h"

#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <cmath>

namespace kelvoran {

namespace {

const Json& null_json()
{
    static const Json null_value;
    return null_value;
}

// The result refers into payload or to the shared static null, so it must not outlive payload; a
// payload that is not an object gives null for each key.
const Json& value_of(const Json& payload, const char* key)
{
    const Json& null_value = null_json();
    if (!payload.is_object())
        return null_value;
    const auto it = payload.find(key);
    return it == payload.end() ? null_value : *it;
}

// Missing, empty, false and zero values count as absent, as the template files mean them.
bool present(const Json& value)
{
    if (value.is_null())
        return false;
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string())
        return !value.get<std::string>().empty();
    return !value.empty();
}

// Takes the first key whose value counts as present, so a pitch of 0 beside a pitch_deg of 30
// gives 30.
const Json& first_present(const Json& payload, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const Json& value = value_of(payload, key);
        if (present(value))
            return value;
    }
    return null_json();
}

// The fallback also applies when the chosen value gives an empty text; the remaining keys are not
// tried then.
QString text_or(const Json& payload, std::initializer_list<const char*> keys, const QString& fallback)
{
    const QString text = _text(first_present(payload, keys));
    return text.isEmpty() ? fallback : text;
}

// Zero counts as missing, so a stored line_width of 0 comes out as its fallback 0.5. A present
// value that gives no number also ends in the fallback, not in the next key.
double number_or(const Json& payload, std::initializer_list<const char*> keys, double fallback)
{
    const auto number = engine_real(first_present(payload, keys));
    return number && *number != 0.0 ? *number : fallback;
}

// Text needs its own rule, because present() would take the string "false" as true for not being
// empty. Only true, yes and 1, in any letter case, are true; other kinds follow present(), so the
// number 2 is true.
bool flag_of(const Json& payload, const char* key)
{
    const Json& value = value_of(payload, key);
    if (value.is_string()) {
        const QString text = _text(value).toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1");
    }
    return present(value);
}

} // namespace

QString template_code(const Json& payload)
{
    return text_or(payload, {"standard_code", "evs_code", "evs_class"}, QString());
}

Json template_prefill_from_payload(const Json& payload, const QString& display_tool,
                                   const DefaultUnitForType& default_unit_for_type, bool keep_name)
{
    const QString raw_tool = text_or(payload, {"type", "tool"}, QStringLiteral("Area"));
    const QString display = display_tool.trimmed().isEmpty() ? raw_tool : display_tool.trimmed();
    // The display tool can override the stored type: a template of type Area shown as a Finish
    // Layer becomes Wall. Display tools not listed here leave the raw type as it is.
    QString type = raw_tool;
    if (display == QLatin1String("Opening") || display == QLatin1String("Budget Quantity"))
        type = QStringLiteral("Count");
    else if (display == QLatin1String("Room"))
        type = QStringLiteral("Area");
    else if (display == QLatin1String("Finish Layer"))
        type = QStringLiteral("Wall");

    // The template's own unit wins. The lookup gets the mapped type, Count for an Opening, and is
    // tested first because calling an empty std::function throws.
    QString unit = text_or(payload, {"unit"}, QString());
    if (unit.isEmpty() && default_unit_for_type)
        unit = default_unit_for_type(type).value_or(QString());
    const QString code = template_code(payload);
    const Json& rows = value_of(payload, "subcomponents");

    Json prefill = Json::object();
    prefill["type"] = type.toStdString();
    prefill["unit"] = unit.toStdString();
    // One code fills all three keys: with evs_class 31, evs_code 31.2 and no standard_code, each
    // of them becomes 31.2.
    prefill["evs_class"] = code.toStdString();
    prefill["evs_code"] = code.toStdString();
    prefill["standard_code"] = code.toStdString();
    prefill["subcomponents"] = rows.is_array() ? rows : Json::array();
    auto put_text = [&](const char* key, std::initializer_list<const char*> keys, const char* fallback) {
        prefill[key] = text_or(payload, keys, QString::fromUtf8(fallback)).toStdString();
    };
    auto put_number = [&](const char* key, std::initializer_list<const char*> keys, double fallback) {
        prefill[key] = number_or(payload, keys, fallback);
    };
    put_text("wall_kind", {"wall_kind"}, "auto");
    put_number("height", {"height"}, 0.0);
    put_text("height_source", {"height_source"}, "fixed");
    put_number("floor_height_offset", {"floor_height_offset"}, 0.0);
    put_number("footprint_thickness", {"footprint_thickness", "thickness"}, 0.0);
    put_number("depth", {"depth"}, 0.0);
    put_number("pitch", {"pitch", "pitch_deg"}, 0.0);
    put_number("line_width", {"line_width"}, 0.5);
    put_number("count_marker_size", {"count_marker_size"}, 7.0);
    put_text("count_marker_icon", {"count_marker_icon"}, "circle");
    prefill["label_size"] = static_cast<int>(std::lround(number_or(payload, {"label_size"}, 9.0)));
    prefill["wall_use_net"] = flag_of(payload, "wall_use_net");
    prefill["wall_include_paled"] = flag_of(payload, "wall_include_paled");
    put_text("wall_draw_mode", {"wall_draw_mode"}, "normal");
    put_text("finish_area_basis", {"finish_area_basis"}, "gross");
    put_text("finish_height_mode", {"finish_height_mode"}, "source");
    put_number("finish_custom_height", {"finish_custom_height"}, 0.0);
    put_text("finish_offset_mode", {"finish_offset_mode"}, "source_half_footprint");
    put_number("finish_custom_offset", {"finish_custom_offset"}, 0.0);
    put_text("facade_area_mode", {"facade_area_mode"}, "net_both");
    put_text("area_kind", {"area_kind", "tool_kind"}, "");
    put_text("tool_kind", {"tool_kind", "area_kind"}, "");
    prefill["use_fixed_quantity"] = flag_of(payload, "use_fixed_quantity");
    put_number("fixed_quantity", {"fixed_quantity"}, 0.0);
    put_text("fixed_unit", {"fixed_unit", "unit"}, "");
    put_text("fixed_source", {"fixed_source"}, "");
    put_text("opening_default_kind", {"opening_default_kind", "kind"}, "");
    put_number("opening_default_width", {"opening_default_width"}, 0.0);
    put_number("opening_default_height", {"opening_default_height"}, 0.0);
    put_text("opening_default_mode", {"opening_default_mode"}, "");
    // This flag defaults to true, so a missing or null key has to be told apart from a stored
    // false or 0, which stay false.
    const Json& sill = value_of(payload, "opening_default_include_sill");
    prefill["opening_default_include_sill"] =
        sill.is_null() ? true : flag_of(payload, "opening_default_include_sill");
    put_text("opening_default_evs_class", {"opening_default_evs_class"}, "");

    // These writes must come after the general ones, which would otherwise replace them. The
    // window and count defaults still yield to values in the template, while area_kind,
    // use_fixed_quantity and wall_draw_mode are set whatever it holds.
    if (display == QLatin1String("Opening")) {
        put_text("opening_default_kind", {"opening_default_kind", "kind"}, "window");
        put_text("opening_default_mode", {"opening_default_mode"}, "count");
    } else if (display == QLatin1String("Room")) {
        prefill["area_kind"] = "room";
        prefill["tool_kind"] = "room";
    } else if (display == QLatin1String("Budget Quantity")) {
        prefill["tool_kind"] = "budget_quantity";
        prefill["use_fixed_quantity"] = true;
        // The general write could only fall back to an empty text; here the resolved unit fills
        // in, so a unit from the lookup reaches fixed_unit too.
        prefill["fixed_unit"] = text_or(payload, {"fixed_unit", "unit"}, unit).toStdString();
    } else if (display == QLatin1String("Finish Layer")) {
        prefill["wall_draw_mode"] = "finish_layer";
    }
    if (!keep_name)
        put_text("name", {"name"}, "Item");
    return prefill;
}

} // namespace kelvoran
