/*
 * Decides how take-off items and their drawn measurements look, and remembers that look for the
 * next item form. An item's type leads to a colour and a drawing layer, and its stored sizes pass
 * through clamps before they are drawn. The remembered look is a JSON object: saving normalises it
 * strictly before writing, reading normalises it leniently, and the result fills the keys that a
 * form's prefill still lacks. The other way to fill a form copies the last item of the same name
 * and type. Apart from constant tables nothing is kept between calls.
 */
#include "kelvoran/items/item_visuals.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/record_values.h"

#include <QColor>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran::item_visuals {

namespace {

// QColor reads "#fb8c00" as 251, 140, 0. Text it cannot parse would come out as 0, 0, 0 without an
// error, so table entries must be well formed.
Rgb rgb_of_hex(const QString& hex)
{
    const QColor c(hex);
    return Rgb{c.red(), c.green(), c.blue()};
}

// A value read as a number the loose way older files and the form's result write it: a number, a
// flag, or numeric text. No value for anything else; `absent` tells missing, null and empty text.
std::optional<double> loose_number(const Json& value, bool& absent)
{
    // Callers read the flag together with the result: no value with the flag set means nothing was
    // stored, which gives the default even in strict mode, while no value with the flag clear
    // means something unreadable was stored.
    absent = false;
    if (value.is_null()) {
        absent = true;
        return std::nullopt;
    }
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        // Trimming comes before the empty test, so text of blanks alone counts as absent and not
        // as a bad number.
        const QString text = json_to_qstring(value).trimmed();
        if (text.isEmpty()) {
            absent = true;
            return std::nullopt;
        }
        return parse_number(text);
    }
    return std::nullopt;
}

std::optional<int> to_int(double value)
{
    // Truncates toward zero, so 7.9 gives 7 and -7.9 gives -7. The finite and range tests must
    // come before the cast, because casting a double that does not fit into an int is undefined
    // behaviour.
    if (!std::isfinite(value))
        return std::nullopt;
    const double t = std::trunc(value);
    if (t < double(std::numeric_limits<int>::min()) || t > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return static_cast<int>(t);
}

// Normalises the six keys; `lenient` replaces a value that cannot be converted by its default
// instead of failing.
Json normalize(const Json& data, bool lenient)
{
    // A named object, because the reference below needs something that outlives the line when the
    // data is not an object; every key then reads as missing.
    const Json empty = Json::object();
    const Json& in = data.is_object() ? data : empty;
    // A missing key reads as null, so that both take the absent path.
    const auto value_of = [&in](const char* key) { return in.contains(key) ? in.at(key) : Json(); };
    const auto fail = [](const char* key) -> void {
        throw VisualDefaultsError(std::string("item visual default ") + key + " cannot be converted");
    };

    Json out = Json::object();
    {
        // This default stays in place unless three parts convert. A value that is no list, or a
        // list shorter than three, gives it in strict mode too; parts after the third are dropped.
        Json color = Json::array({80, 160, 255});
        const Json v = value_of("color");
        if (v.is_array() && v.size() >= 3) {
            Json parts = Json::array();
            for (std::size_t i = 0; i < 3; ++i) {
                bool absent = false;
                const auto n = loose_number(v[i], absent);
                const auto as_int = n ? to_int(*n) : std::nullopt;
                // The absent flag is not looked at here: a null or empty part inside the list is
                // as bad as an unreadable one, since a colour cannot be made from two parts.
                if (!as_int) {
                    if (!lenient)
                        fail("color");
                    // Null marks the whole colour as failed, so the array test below keeps the
                    // default instead of mixing good parts with default ones.
                    parts = Json();
                    break;
                }
                parts.push_back(*as_int);
            }
            if (parts.is_array())
                color = parts;
        }
        out["color"] = color;
    }
    const auto integer = [&](const char* key, int fallback) {
        bool absent = false;
        const auto n = loose_number(value_of(key), absent);
        // Must come before the conversion test: an absent value also has no number, and strict
        // mode would throw for a key that was simply never stored.
        if (absent)
            return fallback;
        const auto as_int = n ? to_int(*n) : std::nullopt;
        if (!as_int) {
            if (!lenient)
                fail(key);
            return fallback;
        }
        // Zero means unset, and the test runs after truncation: an opacity of 0.4 becomes 0 and so
        // gives 80, while 55.8 gives 55.
        return *as_int == 0 ? fallback : *as_int;
    };
    const auto real = [&](const char* key, double fallback) {
        bool absent = false;
        const auto n = loose_number(value_of(key), absent);
        if (absent)
            return fallback;
        // An infinite or not-a-number value is refused here, as the integer keys refuse it in
        // to_int, so neither reaches the file.
        if (!n || !std::isfinite(*n)) {
            if (!lenient)
                fail(key);
            return fallback;
        }
        return *n == 0.0 ? fallback : *n;
    };
    out["opacity"] = integer("opacity", 80);
    out["line_width"] = real("line_width", 0.5);
    out["count_marker_size"] = real("count_marker_size", 7.0);
    {
        const Json v = value_of("count_marker_icon");
        QString icon;
        // Strict mode turns a value of another kind, such as a number, into its text; lenient mode
        // drops it. Null and empty text give "circle" in both modes.
        if (v.is_string() || (!lenient && !v.is_null()))
            icon = json_to_qstring(v);
        out["count_marker_icon"] = icon.isEmpty() ? "circle" : to_json(icon);
    }
    out["label_size"] = integer("label_size", 9);
    return out;
}

} // namespace

QString item_type_color_hex(const QString& typ)
{
    static const QHash<QString, QString> colors = {
        {QStringLiteral("Linear"), QStringLiteral("#39a9ff")},
        {QStringLiteral("Area"), QStringLiteral("#4bd36b")},
        {QStringLiteral("Wall"), QStringLiteral("#fb8c00")},
        {QStringLiteral("Facade"), QStringLiteral("#9c27b0")},
        {QStringLiteral("Roof"), QStringLiteral("#26a69a")},
        {QStringLiteral("Volume"), QStringLiteral("#ff5252")},
        {QStringLiteral("Count"), QStringLiteral("#f6d32d")},
        {QStringLiteral("Cutout"), QStringLiteral("#9e9e9e")},
    };
    return colors.value(typ, QStringLiteral("#ffffff"));
}

const QStringList& item_distinct_color_hex()
{
    // The order is part of the behaviour: next_item_color takes the first free entry, so moving
    // entries changes the colours that new items get.
    static const QStringList palette = {
        QStringLiteral("#39a9ff"), QStringLiteral("#4bd36b"), QStringLiteral("#fb8c00"),
        QStringLiteral("#9c27b0"), QStringLiteral("#26a69a"), QStringLiteral("#ff5252"),
        QStringLiteral("#f6d32d"), QStringLiteral("#2f6bff"), QStringLiteral("#e91e63"),
        QStringLiteral("#00bcd4"), QStringLiteral("#8bc34a"), QStringLiteral("#ff9800"),
        QStringLiteral("#7e57c2"), QStringLiteral("#00a67d"), QStringLiteral("#ef5350"),
        QStringLiteral("#5c6bc0"), QStringLiteral("#c0ca33"), QStringLiteral("#ec407a"),
        QStringLiteral("#29b6f6"), QStringLiteral("#ab47bc"), QStringLiteral("#66bb6a"),
        QStringLiteral("#ffa726"), QStringLiteral("#26c6da"), QStringLiteral("#d4e157"),
        QStringLiteral("#8d6e63"), QStringLiteral("#78909c"), QStringLiteral("#ff7043"),
        QStringLiteral("#42a5f5"), QStringLiteral("#9ccc65"), QStringLiteral("#ba68c8"),
    };
    return palette;
}

Rgb next_item_color(const std::vector<Item>& existing_items, const QString& preferred_type)
{
    // Hands the rule to the overload below. The lambda holds a reference to the items, which is
    // sound because the predicate is used only during this call.
    return next_item_color(
        [&existing_items](const Rgb& c) {
            return std::any_of(existing_items.begin(), existing_items.end(),
                               [&c](const Item& item) { return item.color == c; });
        },
        preferred_type);
}

Rgb next_item_color(const std::function<bool(const Rgb&)>& used, const QString& preferred_type)
{
    const Rgb type_color = rgb_of_hex(item_type_color_hex(preferred_type));
    if (!used(type_color))
        return type_color;
    // The type colour may itself stand in the palette, where it is refused a second time. With one
    // Linear item in #39a9ff, the next Linear item finds its type colour and the first palette
    // entry used and gets #4bd36b.
    for (const QString& hex : item_distinct_color_hex()) {
        const Rgb c = rgb_of_hex(hex);
        if (!used(c))
            return c;
    }
    return type_color;
}

double clamp_line_width(double value, double fallback)
{
    // Tested first because std::clamp lets a value that is not a number through unchanged.
    // Infinity needs no test: it clamps to 20.
    if (std::isnan(value))
        return fallback;
    // The fallback replaces zero before the clamp, so a fallback of 0.2 would still come out as
    // 0.5. A negative width is not unset and also gives 0.5.
    if (value == 0.0)
        value = fallback;
    return std::clamp(value, 0.5, 20.0);
}

int clamp_label_size(double value, int fallback)
{
    if (std::isnan(value))
        return fallback;
    // The wide clamp keeps the cast to int within range even for infinity, and leaves any size
    // that matters untouched. 0.7 truncates to 0 and gives the fallback; 40.9 truncates to 40 and
    // then clamps to 32.
    const double t = std::trunc(std::clamp(value, -1e9, 1e9));
    const int size = t == 0.0 ? fallback : static_cast<int>(t);
    return std::clamp(size, 5, 32);
}

double clamp_count_size(double value, double fallback)
{
    if (std::isnan(value))
        return fallback;
    // As for line widths, zero turns into the fallback before clamping, so the result lies within
    // 2 to 40 except when the fallback is returned for a value that is not a number.
    if (value == 0.0)
        value = fallback;
    return std::clamp(value, 2.0, 40.0);
}

double item_line_width(const Item& item, double fallback)
{
    return clamp_line_width(item.line_width, fallback);
}

int item_label_size(const Item& item, int fallback)
{
    return clamp_label_size(item.label_size, fallback);
}

double item_count_size(const Item& item, double fallback)
{
    return clamp_count_size(item.count_marker_size, fallback);
}

double small_shape_z_bonus(double area_px)
{
    // Written as a negated comparison so that an area that is not a number lands here too.
    if (!(area_px > 0.0))
        return 8.0;
    // An area of 99 gives 8 - log10(100) = 6 and one of 9999 gives 4. The bonus reaches 0 near an
    // area of 100 million, and the clamp keeps it there for larger shapes.
    return std::clamp(8.0 - std::log10(area_px + 1.0), 0.0, 8.0);
}

double measurement_layer_z(const Measurement& measurement, const Item* item)
{
    const QString& typ = item != nullptr ? item->typ : measurement.typ;
    // Tested before the type, so an opening goes to the top layer whatever type it has. 70 stays
    // above the highest cutout, 60 + 8 = 68.
    if (!measurement.opening_kind.isEmpty() || typ == QLatin1String("Count"))
        return 70.0;
    const auto bonus = [&measurement] {
        // Fewer than three points enclose nothing, so the area is 0 and the shape gets the full
        // bonus of 8.
        const double area = measurement.points.size() >= 3 ? polygon_area(measurement.points) : 0.0;
        return small_shape_z_bonus(area);
    };
    if (typ == QLatin1String("Cutout"))
        return 60.0 + bonus();
    if (typ == QLatin1String("Wall"))
        return 48.0;
    if (typ == QLatin1String("Linear"))
        return 44.0;
    // The bands of Area, Roof, Volume and Facade start 2 apart but are 8 wide, so they overlap on
    // purpose of the bonus: an Area of 9 lies at 2 + 7 = 9, above a Roof of 999999 at 4 + 2 = 6.
    // At equal size the type order decides.
    if (typ == QLatin1String("Area"))
        return 2.0 + bonus();
    if (typ == QLatin1String("Roof"))
        return 4.0 + bonus();
    if (typ == QLatin1String("Volume"))
        return 6.0 + bonus();
    if (typ == QLatin1String("Facade"))
        return 8.0 + bonus();
    // An unknown type lies above the highest Facade, 8 + 8 = 16, and below Linear at 44.
    return 20.0;
}

double wall_footprint_thickness_m(const Item& item)
{
    const auto usable = [](double v) { return std::isfinite(v) ? v : 0.0; };
    double value = usable(item.footprint_thickness);
    // Only a footprint of zero, or one that is not finite, falls back to the thickness. With a
    // thickness of 0.2, a footprint that is not a number gives 0.2, but one of -0.1 is kept and
    // ends as 0.
    if (value == 0.0)
        value = usable(item.thickness);
    return value > 0.0 ? value : 0.0;
}

const std::vector<const char*>& visual_default_keys()
{
    static const std::vector<const char*> keys = {
        "color", "opacity", "line_width", "count_marker_size", "count_marker_icon", "label_size"};
    return keys;
}

QString item_visual_defaults_path()
{
    return documents_path(QStringLiteral("item_visual_defaults.json"));
}

Json load_item_visual_defaults(const QString& path)
{
    auto value = try_read_json_file(path);
    if (!value || !value->is_object())
        return Json::object();
    return *value;
}

Json normalize_item_visual_defaults(const Json& data)
{
    return normalize(data, false);
}

Json normalize_item_visual_defaults_leniently(const Json& data)
{
    return normalize(data, true);
}

Json read_item_visual_defaults(const QString& path)
{
    const Json stored = load_item_visual_defaults(path);
    // An empty map is returned as it is, because normalising it would produce six defaults and
    // hide that nothing was remembered.
    if (stored.empty())
        return stored;
    return normalize_item_visual_defaults_leniently(stored);
}

Json save_item_visual_defaults(const Json& data, const QString& path)
{
    // Normalising comes first so that a value that cannot be converted throws before the existing
    // file is touched.
    Json normalised = normalize_item_visual_defaults(data);
    write_json_file(path, normalised, WriteMode::Atomic);
    return normalised;
}

void apply_item_visual_defaults_to_prefill(Json& prefill, const Json& defaults)
{
    if (!defaults.is_object() || defaults.empty())
        return;
    if (!prefill.is_object())
        prefill = Json::object();
    for (const char* key : visual_default_keys()) {
        // What the prefill already holds wins, even when it holds null, since only the presence of
        // the key counts.
        if (prefill.contains(key) || !defaults.contains(key))
            continue;
        const Json& value = defaults.at(key);
        // The string_view makes this a comparison of text; comparing the bare pointers would
        // compare addresses.
        if (std::string_view(key) == "color" && value.is_array() && value.size() >= 3)
            prefill[key] = Json::array({value[0], value[1], value[2]});
        else
            prefill[key] = value;
    }
}

QString normalized_item_name(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return name.trimmed().replace(blanks, QStringLiteral(" ")).toLower();
}

std::optional<Json> new_item_prefill_from_existing(const std::vector<Item>& items, const QString& name,
                                                   const QString& typ, const QString& unit_system)
{
    // Normalised once here and compared with each item's normalised name, so " Outer  WALL" finds
    // "outer wall". The type is only trimmed, and its case must match.
    const QString wanted = normalized_item_name(name);
    const QString type = typ.trimmed();
    if (wanted.isEmpty() || type.isEmpty())
        return std::nullopt;
    const Item* source = nullptr;
    // Walks from the back so that the latest of several matching items supplies the values.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->typ == type && normalized_item_name(it->name) == wanted) {
            source = &*it;
            break;
        }
    }
    if (source == nullptr)
        return std::nullopt;
    const Item& item = *source;
    // Lengths are held in metres and shown in the units of the form, so each length field must
    // pass through here; the pitch is an angle and is copied as it is.
    const auto length = [&unit_system](double metres) { return length_to_display(metres, unit_system); };
    const auto or_text = [](const QString& value, const char* fallback) {
        return value.isEmpty() ? QString::fromUtf8(fallback) : value;
    };

    Json p = Json::object();
    const QString trimmed = name.trimmed();
    // The name is taken as the user typed it, keeping its case and inner blanks, not from the item
    // found.
    p["name"] = to_json(trimmed.isEmpty() ? item.name : trimmed);
    p["type"] = to_json(item.typ);
    p["unit"] =
        to_json(item.unit.isEmpty() ? default_unit_label_for_system(unit_system, item.typ) : item.unit);
    p["price"] = price_to_display(item.unit_price, item.typ, unit_system);
    p["height"] = length(item.height);
    p["footprint_thickness"] = length(item.footprint_thickness);
    p["depth"] = length(item.depth);
    p["pitch"] = item.pitch_deg;
    p["color"] = Json::array({item.color.r, item.color.g, item.color.b});
    // Zero means unset here as in the remembered look, so these fallbacks must stay equal to the
    // defaults in normalize.
    p["opacity"] = item.opacity == 0 ? 80 : item.opacity;
    p["line_width"] = item.line_width == 0.0 ? 0.5 : item.line_width;
    p["count_marker_size"] = item.count_marker_size == 0.0 ? 7.0 : item.count_marker_size;
    p["count_marker_icon"] = to_json(or_text(item.count_marker_icon, "circle"));
    p["label_size"] = item.label_size == 0 ? 9 : item.label_size;
    // The class is copied but evs_code is not, so the prefill carries no code of the source item.
    p["evs_primary"] = to_json(item.evs_primary);
    p["evs_secondary"] = to_json(item.evs_secondary);
    p["evs_class"] = to_json(item.evs_class);
    // The rows are copied, so changing them in the prefill leaves the source item's own rows
    // alone.
    p["subcomponents"] = Json(item.subcomponents);
    p["wall_use_net"] = item.wall_use_net;
    p["wall_include_paled"] = item.wall_include_paled;
    p["wall_kind"] = to_json(or_text(item.wall_kind, "auto"));
    p["wall_draw_mode"] = to_json(or_text(item.wall_draw_mode, "normal"));
    p["finish_area_basis"] = to_json(or_text(item.finish_area_basis, "gross"));
    p["finish_height_mode"] = to_json(or_text(item.finish_height_mode, "source"));
    p["finish_custom_height"] = length(item.finish_custom_height);
    p["finish_offset_mode"] = to_json(or_text(item.finish_offset_mode, "source_half_footprint"));
    p["finish_custom_offset"] = length(item.finish_custom_offset);
    p["facade_area_mode"] = to_json(or_text(item.facade_area_mode, "net_both"));
    p["area_kind"] = to_json(or_text(item.area_kind, "normal"));
    p["fixed_quantity"] = item.fixed_quantity;
    p["fixed_unit"] = to_json(item.fixed_unit);
    p["fixed_source"] = to_json(item.fixed_source);
    p["use_fixed_quantity"] = item.use_fixed_quantity;
    return p;
}

} // namespace kelvoran::item_visuals
