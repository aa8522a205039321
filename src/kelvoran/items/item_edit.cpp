/*
 * Turns the values reported by the item and opening dialogs into stored items and measurements,
 * and stored ones back into dialog input. Creation goes from tool_prefill through new_item_form to
 * new_item_from_result; editing goes from edit_prefill to apply_edit_result, which needs that
 * prefill again to tell untouched fields from changed ones. Openings have their own pair,
 * opening_dialog_input and apply_opening_edit, which works on the project state. Lengths and
 * prices are stored in base units and converted at this boundary, while the JSON readers at the
 * top turn missing or mistyped values into fallbacks.
 */
#include "kelvoran/items/item_edit.h"

#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_setup.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/project_state.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::item_edit {

namespace {

// A map that is no object and a missing key both give the shared null value, so the typed readers
// below need no checks of their own. The reference points into the map or at that null, so it must
// not outlive the map.
const Json& member(const Json& map, std::string_view key)
{
    static const Json null_value;
    if (!map.is_object())
        return null_value;
    const auto found = map.find(std::string(key));
    return found == map.end() ? null_value : *found;
}

// Tells a key that was left out from one that is present with an empty or null value, which the
// value readers cannot do.
bool has_key(const Json& map, std::string_view key)
{
    return map.is_object() && map.contains(std::string(key));
}

// Missing, null and non-text values all come back as an empty string.
QString text(const Json& map, std::string_view key)
{
    const Json& value = member(map, key);
    return value.is_string() ? json_to_qstring(value) : QString();
}

// An empty text counts as not given, so a field read this way cannot be cleared by the form; it
// returns to the fallback.
QString text_or(const Json& map, std::string_view key, const QString& fallback)
{
    const QString value = text(map, key);
    return value.isEmpty() ? fallback : value;
}

// A finite number; booleans and text are no numbers.
std::optional<double> number(const Json& map, std::string_view key)
{
    const Json& value = member(map, key);
    if (!value.is_number())
        return std::nullopt;
    const double v = value.get<double>();
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

// A given zero is kept and does not turn into the fallback; callers that treat zero as "use the
// default" test for it themselves.
double number_or(const Json& map, std::string_view key, double fallback)
{
    return number(map, key).value_or(fallback);
}

// Numbers count as true unless they are zero; text, even "true", gives the fallback.
bool flag(const Json& map, std::string_view key, bool fallback = false)
{
    const Json& value = member(map, key);
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    return fallback;
}

// The value is clamped before rounding so that the result fits an int, and a value that is not
// finite gives the low end. Halves round away from zero: 34.5 becomes 35.
int clamp_int(double value, int low, int high)
{
    if (!std::isfinite(value))
        return low;
    return static_cast<int>(
        std::lround(std::clamp(value, static_cast<double>(low), static_cast<double>(high))));
}

// One channel that is no number rejects the whole colour, so callers keep the colour they had
// instead of mixing two. Entries after the third are ignored. For example [300, -5, 12.6] gives
// 255, 0, 13.
std::optional<Rgb> color_of(const Json& value)
{
    if (!value.is_array() || value.size() < 3)
        return std::nullopt;
    Rgb rgb;
    int* parts[3] = {&rgb.r, &rgb.g, &rgb.b};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!value[i].is_number())
            return std::nullopt;
        *parts[i] = clamp_int(value[i].get<double>(), 0, 255);
    }
    return rgb;
}

// The drawing sizes of the form: zero or empty gives the default.
void write_look_sizes(Item& item, const Json& result)
{
    const double line_width = number_or(result, "line_width", 0.0);
    item.line_width = line_width != 0.0 ? line_width : 0.5;
    const double marker = number_or(result, "count_marker_size", 0.0);
    item.count_marker_size = marker != 0.0 ? marker : 7.0;
    item.count_marker_icon = text_or(result, "count_marker_icon", QStringLiteral("circle"));
    // Zero is tested after rounding, so a label size of 0.4 becomes 0 and then the default 9.
    // Negative sizes are kept down to -1000.
    const int label = clamp_int(number_or(result, "label_size", 0.0), -1000, 1000);
    item.label_size = label != 0 ? label : 9;
}

// Shared by creation and editing. A mode missing from the result goes back to its default rather
// than keeping the item's value; wall_kind is the exception and keeps what the item holds. The
// code that chooses tool_kind reads use_fixed_quantity afterwards, so this has to run first.
void write_modes(Item& item, const Json& result)
{
    item.height_source = text_or(result, "height_source", QStringLiteral("fixed"));
    item.wall_draw_mode = text_or(result, "wall_draw_mode", QStringLiteral("normal"));
    item.finish_area_basis = text_or(result, "finish_area_basis", QStringLiteral("gross"));
    item.finish_height_mode = text_or(result, "finish_height_mode", QStringLiteral("source"));
    item.finish_offset_mode = text_or(result, "finish_offset_mode", QStringLiteral("source_half_footprint"));
    item.wall_kind = text_or(result, "wall_kind", item.wall_kind);
    item.wall_use_net = flag(result, "wall_use_net");
    item.wall_include_paled = flag(result, "wall_include_paled");
    item.facade_area_mode = text_or(result, "facade_area_mode", QStringLiteral("net_both"));
    item.use_fixed_quantity = flag(result, "use_fixed_quantity");
    item.fixed_quantity = number_or(result, "fixed_quantity", 0.0);
    item.fixed_unit = text(result, "fixed_unit");
    item.fixed_source = text(result, "fixed_source");
}

// Anything but an array gives no rows, so a result without the key empties the item's
// sub-components.
std::vector<Json> rows_of(const Json& value)
{
    std::vector<Json> rows;
    if (value.is_array()) {
        rows.reserve(value.size());
        for (const Json& row : value)
            rows.push_back(row);
    }
    return rows;
}

// Pairs a form key with the item member it fills, so that creation and editing convert the same
// set of lengths.
struct LengthField
{
    const char* key;
    double Item::*field;
};

// A length added here is read and converted in both paths; edit_prefill has to write the same key
// in metres, or the edit cannot recognise an untouched field. The item's thickness is left out
// because both paths set it to zero in favour of footprint_thickness.
constexpr LengthField kLengthFields[] = {
    {"height", &Item::height},
    {"floor_height_offset", &Item::floor_height_offset},
    {"footprint_thickness", &Item::footprint_thickness},
    {"depth", &Item::depth},
    {"finish_custom_height", &Item::finish_custom_height},
    {"finish_custom_offset", &Item::finish_custom_offset},
};

// An opening is recognised by its non-empty opening_kind, not by its measurement type.
bool is_opening_of(const Measurement& measurement, int item_index)
{
    return measurement.item_idx == item_index && !measurement.opening_kind.isEmpty();
}

} // namespace

// The tool's label and the stored type differ for cut-outs alone; other tool names serve as the
// type unchanged.
QString type_key_for_tool(const QString& tool_name)
{
    if (tool_name == QLatin1String("Cut-out"))
        return QStringLiteral("Cutout");
    return tool_name;
}

// Gives a null value for tools without a preset, which new_item_form treats as no prefill. The
// area_kind set here reaches the item through the caller's prefill in new_item_from_result, not
// through the form's result.
Json tool_prefill(const QString& tool_name, const QString& unit_system)
{
    const bool rooms = tool_name == QLatin1String("Rooms");
    if (!rooms && tool_name != QLatin1String("Gross Area"))
        return nullptr;
    Json prefill = Json::object();
    prefill["type"] = "Area";
    prefill["name"] = rooms ? "Rooms" : "Gross Area";
    prefill["unit"] = to_json(default_unit_label_for_system(unit_system, QStringLiteral("Area")));
    prefill["area_kind"] = rooms ? "room" : "gross";
    prefill["color"] = rooms ? Json::array({70, 190, 130}) : Json::array({90, 170, 245});
    prefill["opacity"] = rooms ? 35 : 28;
    return prefill;
}

// A non-empty caller prefill replaces the remembered look completely; the two are not merged. With
// neither, the prefill stays empty except for cut-outs, and the unit comes from the default for
// the type.
NewItemForm new_item_form(const QString& tool_name, const Json& caller_prefill, const Json& remembered_look,
                          const QString& unit_system)
{
    NewItemForm form;
    const QString type_key = type_key_for_tool(tool_name);
    Json prefill = Json::object();
    if (caller_prefill.is_object() && !caller_prefill.empty()) {
        prefill = caller_prefill;
    } else if (remembered_look.is_object()) {
        for (auto it = remembered_look.begin(); it != remembered_look.end(); ++it)
            prefill[it.key()] = it.value();
    }
    // A new item takes the next free colour, never a given or remembered one.
    prefill.erase("color");
    // Cut-outs get their type and unit filled in even without a prefill, so the steps below find
    // them there. Values already given are left alone.
    if (type_key == QLatin1String("Cutout")) {
        if (!prefill.contains("type"))
            prefill["type"] = "Cutout";
        if (!prefill.contains("unit"))
            prefill["unit"] = to_json(default_unit_label_for_system(unit_system, QStringLiteral("Cutout")));
    }
    // The order matters: the type decides how the prefill's units are prepared, and the initial
    // unit is read after that preparation so that it agrees with the prefill handed to the form.
    form.effective_type = text_or(prefill, "type", type_key);
    if (!prefill.empty())
        prepare_prefill_units(prefill, form.effective_type, unit_system);
    form.initial_unit =
        text_or(prefill, "unit", default_unit_label_for_system(unit_system, form.effective_type));
    form.prefill = std::move(prefill);
    return form;
}

// Takes the first code that is not blank, in the order class, secondary, primary. A class of
// spaces is skipped, and the returned code is trimmed.
QString code_for_usage(const Json& result)
{
    for (const char* key : {"evs_class", "evs_secondary", "evs_primary"}) {
        const QString code = text(result, key).trimmed();
        if (!code.isEmpty())
            return code;
    }
    return {};
}

// Builds the item from the form's result; caller_prefill is consulted for area_kind alone. Lengths
// and the price arrive in display units and are stored in base units.
Item new_item_from_result(const Json& result, const QString& tool_name, const QString& initial_unit,
                          const Json& caller_prefill, const QString& unit_system)
{
    Item item;
    item.name = text(result, "name").trimmed();
    if (item.name.isEmpty())
        item.name = tool_name;
    // The type has to be settled before the price below, because the price conversion depends on
    // it.
    item.typ = text_or(result, "type", type_key_for_tool(tool_name));
    item.unit = text_or(result, "unit", initial_unit);
    item.unit_price = price_to_base(number_or(result, "price", 0.0), item.typ, unit_system);
    if (const std::optional<Rgb> color = color_of(member(result, "color")))
        item.color = *color;
    item.opacity = clamp_int(number_or(result, "opacity", item.opacity), 0, 100);
    write_look_sizes(item, result);
    for (const LengthField& field : kLengthFields)
        item.*field.field = length_from_display(number_or(result, field.key, 0.0), unit_system);
    item.thickness = 0.0;
    write_modes(item, result);
    item.pitch_deg = number_or(result, "pitch", 0.0);
    item.evs_primary = text(result, "evs_primary");
    item.evs_secondary = text(result, "evs_secondary");
    item.evs_class = text(result, "evs_class");
    // Types other than Area are always "normal", whatever the prefill says.
    item.area_kind = QStringLiteral("normal");
    if (item.typ == QLatin1String("Area"))
        item.area_kind = text_or(caller_prefill, "area_kind", QStringLiteral("normal"));
    // A Count item with a fixed quantity is marked by its tool kind, which overrides what the form
    // reports. apply_edit_result keeps the same rule.
    if (item.typ == QLatin1String("Count") && item.use_fixed_quantity)
        item.tool_kind = QStringLiteral("budget_quantity");
    else
        item.tool_kind = text(result, "tool_kind");
    item.subcomponents = rows_of(member(result, "subcomponents"));
    return item;
}

// Values go out as stored, without unit conversion, because apply_edit_result takes them as its
// reference for what was there before. The tool kind is not included; an edit takes it from the
// item itself.
Json edit_prefill(const Item& item, double display_height_m)
{
    Json p = Json::object();
    p["name"] = to_json(item.name);
    p["type"] = to_json(item.typ);
    p["unit"] = to_json(item.unit);
    p["price"] = item.unit_price;
    // The caller's display height stands in for item.height. When this prefill comes back to
    // apply_edit_result and the height field is untouched, this is the value stored in the item.
    p["height"] = display_height_m;
    p["thickness"] = item.thickness;
    // Carries an older thickness over into the footprint: an item with thickness 0.2 and footprint
    // 0 is shown as 0.2, and an unchanged edit then stores footprint 0.2 and thickness 0.
    p["footprint_thickness"] = item.footprint_thickness != 0.0 ? item.footprint_thickness : item.thickness;
    p["height_source"] = to_json(item.height_source);
    p["floor_height_offset"] = item.floor_height_offset;
    p["wall_kind"] = to_json(item.wall_kind);
    p["wall_draw_mode"] = to_json(item.wall_draw_mode);
    p["finish_area_basis"] = to_json(item.finish_area_basis);
    p["finish_height_mode"] = to_json(item.finish_height_mode);
    p["finish_custom_height"] = item.finish_custom_height;
    p["finish_offset_mode"] = to_json(item.finish_offset_mode);
    p["finish_custom_offset"] = item.finish_custom_offset;
    p["facade_area_mode"] = to_json(item.facade_area_mode);
    p["area_kind"] = to_json(item.area_kind);
    p["depth"] = item.depth;
    p["pitch"] = item.pitch_deg;
    p["color"] = Json::array({item.color.r, item.color.g, item.color.b});
    p["opacity"] = item.opacity;
    p["line_width"] = item.line_width;
    p["count_marker_size"] = item.count_marker_size;
    p["count_marker_icon"] = to_json(item.count_marker_icon);
    p["label_size"] = item.label_size;
    p["evs_primary"] = to_json(item.evs_primary);
    p["evs_secondary"] = to_json(item.evs_secondary);
    p["evs_class"] = to_json(item.evs_class);
    p["subcomponents"] = Json(item.subcomponents);
    p["wall_use_net"] = item.wall_use_net;
    p["wall_include_paled"] = item.wall_include_paled;
    p["fixed_quantity"] = item.fixed_quantity;
    p["fixed_unit"] = to_json(item.fixed_unit);
    p["fixed_source"] = to_json(item.fixed_source);
    p["use_fixed_quantity"] = item.use_fixed_quantity;
    return p;
}

// Puts a display value through the fitting of its number field, so that apply_edit_result compares
// the reported number with what the field could show rather than with the full-precision value.
// Keys without an entry are compared as they are.
double shown_as_field(std::string_view key, double value)
{
    using item_setup::NumberField;
    struct Entry
    {
        std::string_view key;
        NumberField field;
    };
    static constexpr Entry fields[] = {
        {"price", NumberField::Price},
        {"height", NumberField::Height},
        {"floor_height_offset", NumberField::FloorHeightOffset},
        {"footprint_thickness", NumberField::FootprintThickness},
        {"depth", NumberField::Depth},
        {"finish_custom_height", NumberField::FinishCustomHeight},
        {"finish_custom_offset", NumberField::FinishCustomOffset},
        {"pitch", NumberField::Pitch},
        {"line_width", NumberField::LineWidth},
        {"count_marker_size", NumberField::CountMarkerSize},
        {"fixed_quantity", NumberField::FixedQuantity},
    };
    for (const Entry& entry : fields) {
        if (entry.key == key)
            return item_setup::fit_number_field(entry.field, value, value);
    }
    return value;
}

// Overwrites the item with the form's result, except that an untouched number keeps its stored
// precision. prefill_metres must hold the values as they were before the edit, as edit_prefill
// writes them.
EditOutcome apply_edit_result(Item& item, const Json& result, const Json& prefill_metres,
                              const QString& unit_system)
{
    // The stored value when the form reports what it showed for it; else what the form reports,
    // converted back.
    auto kept = [&](std::string_view key, double reported, const std::function<double(double)>& to_display,
                    const std::function<double(double)>& from_display) {
        // Avoids drift from repeated edits: if a stored 3 m is shown as 9.84 ft, converting 9.84
        // back would give about 2.9992 m, but the match returns exactly 3. The tolerance is
        // relative above 1 and a flat 1e-9 below it. Without a stored number, the reported one is
        // converted.
        if (const std::optional<double> stored = number(prefill_metres, key)) {
            const double shown = shown_as_field(key, to_display(*stored));
            if (std::abs(reported - shown) <= 1e-9 * std::max(1.0, std::abs(shown)))
                return *stored;
        }
        return from_display(reported);
    };
    auto same = [](double v) { return v; };

    EditOutcome outcome;
    // A blank name leaves the old one in place, whereas a new item falls back to the tool's name.
    const QString name = text(result, "name").trimmed();
    if (!name.isEmpty())
        item.name = name;
    // The old type is read before item.typ is overwritten, since the price check needs both.
    const QString old_type = text_or(prefill_metres, "type", item.typ);
    item.typ = text_or(result, "type", item.typ);
    item.unit = text_or(result, "unit", item.unit);

    const double reported_price = number_or(result, "price", 0.0);
    const QString new_type = item.typ;
    // A stored price is only worth keeping within one measurement category. Across categories the
    // number in the form is taken as a price for the new type, even if the user left it as it was:
    // 50 stays 50 in display units and is converted by the new type.
    if (measurement_category(old_type) == measurement_category(new_type)) {
        item.unit_price = kept(
            "price", reported_price,
            [&](double base) { return price_to_display(base, old_type, unit_system); },
            [&](double shown) { return price_to_base(shown, new_type, unit_system); });
    } else {
        item.unit_price = price_to_base(reported_price, new_type, unit_system);
    }

    for (const LengthField& field : kLengthFields) {
        item.*field.field = kept(
            field.key, number_or(result, field.key, 0.0),
            [&](double metres) { return length_to_display(metres, unit_system); },
            [&](double shown) { return length_from_display(shown, unit_system); });
    }
    // Cleared because the footprint thickness written above now carries the value.
    item.thickness = 0.0;

    const QString old_tool_kind = item.tool_kind;
    write_modes(item, result);
    // write_modes has already stored the reported quantity; this puts the stored one back when the
    // field was untouched. No conversion is involved, only the digits the field could not show.
    item.fixed_quantity = kept("fixed_quantity", item.fixed_quantity, same, same);
    item.pitch_deg = kept("pitch", number_or(result, "pitch", 0.0), same, same);

    // The kind comes from the prefill, so an Area item stays a room or gross area through an edit,
    // and changing to another type resets it to "normal".
    item.area_kind = QStringLiteral("normal");
    if (item.typ == QLatin1String("Area"))
        item.area_kind = text_or(prefill_metres, "area_kind", QStringLiteral("normal"));

    if (const std::optional<Rgb> color = color_of(member(result, "color")))
        item.color = *color;
    item.opacity = clamp_int(number_or(result, "opacity", item.opacity), 0, 100);
    // This replaces missing or zero sizes with defaults. The two checks that follow restore stored
    // precision only for sizes the form reported, so a missing key ends at the default.
    write_look_sizes(item, result);
    if (has_key(result, "line_width"))
        item.line_width = kept("line_width", item.line_width, same, same);
    if (has_key(result, "count_marker_size"))
        item.count_marker_size = kept("count_marker_size", item.count_marker_size, same, same);

    // The old tool kind survives the edit unless it marked a fixed quantity that no longer
    // applies. That marker is matched without regard to case or surrounding spaces, and then
    // cleared.
    if (item.typ == QLatin1String("Count") && item.use_fixed_quantity) {
        item.tool_kind = QStringLiteral("budget_quantity");
    } else {
        item.tool_kind = old_tool_kind;
        const QString lowered = old_tool_kind.trimmed().toLower();
        if (lowered == QLatin1String("fixed_quantity") || lowered == QLatin1String("budget_quantity"))
            item.tool_kind.clear();
    }

    item.evs_primary = text(result, "evs_primary");
    item.evs_secondary = text(result, "evs_secondary");
    // Compared before it is stored so that the caller learns of a change. A result without the key
    // reads as empty, which counts as a change for an item that had a class.
    const QString evs_class = text(result, "evs_class");
    if (evs_class != item.evs_class) {
        item.evs_class = evs_class;
        outcome.class_changed = true;
    }
    item.subcomponents = rows_of(member(result, "subcomponents"));
    return outcome;
}

// Copies the item's fixed quantity into its measurement, which is possible only when exactly one
// non-opening measurement belongs to it; with none or several, nothing is written. True means the
// value was written, even if it was already the same.
bool sync_single_fixed_count_measurement(const std::vector<Item>& items,
                                         std::vector<Measurement>& measurements, int item_index)
{
    if (item_index < 0 || static_cast<std::size_t>(item_index) >= items.size())
        return false;
    const Item& item = items[static_cast<std::size_t>(item_index)];
    if (item.typ != QLatin1String("Count") || !item.use_fixed_quantity)
        return false;
    Measurement* single = nullptr;
    for (Measurement& measurement : measurements) {
        if (measurement.item_idx != item_index || !measurement.opening_kind.isEmpty())
            continue;
        if (single != nullptr)
            return false;
        single = &measurement;
    }
    if (single == nullptr)
        return false;
    // A quantity that is zero, negative or not finite counts as one piece: 12.5 gives 12.5, while
    // 0 and -3 give 1.
    single->value =
        item.fixed_quantity > 0.0 && std::isfinite(item.fixed_quantity) ? item.fixed_quantity : 1.0;
    return true;
}

// Chooses the height shown for an item. Outside finish-layer mode it is the item's own height, not
// below zero; a custom finish height applies when it is positive; otherwise the heights of the
// item's walls decide.
double finish_layer_item_display_height_m(int item_index, const Item& item,
                                          const std::vector<Measurement>& measurements,
                                          const WallHeightFn& wall_height)
{
    const double own = std::isfinite(item.height) ? std::max(0.0, item.height) : 0.0;
    if (item.wall_draw_mode != QLatin1String("finish_layer"))
        return own;
    if (item.finish_height_mode == QLatin1String("custom"))
        return item.finish_custom_height > 0.0 ? item.finish_custom_height : item.height;
    std::vector<double> heights;
    for (const Measurement& measurement : measurements) {
        if (measurement.item_idx != item_index || measurement.typ != QLatin1String("Wall"))
            continue;
        // Without a height function the item's own height stands in for each wall. Heights that
        // are zero, negative or not finite are left out so that they cannot pull the median down.
        const double h = wall_height ? wall_height(measurement, item) : item.height;
        if (std::isfinite(h) && h > 0.0)
            heights.push_back(h);
    }
    if (heights.empty())
        return item.height;
    // Takes the middle height, or the upper of the two middle ones for an even count, so the
    // result is a height some wall really has: 2.4, 2.6, 3.0 and 3.2 give 3.0.
    std::sort(heights.begin(), heights.end());
    return heights[heights.size() / 2];
}

bool has_opening_measurements(const std::vector<Measurement>& measurements, int item_index)
{
    return std::any_of(measurements.begin(), measurements.end(),
                       [item_index](const Measurement& m) { return is_opening_of(m, item_index); });
}

// The item's first opening stands for all of them in the dialog. apply_opening_edit writes the
// answer to every opening of the item, so sizes that differed before become equal where the result
// gives them.
Json opening_dialog_input(const Item& item, const std::vector<Measurement>& measurements, int item_index)
{
    const Measurement* first = nullptr;
    for (const Measurement& measurement : measurements) {
        if (is_opening_of(measurement, item_index)) {
            first = &measurement;
            break;
        }
    }
    // Declared at function level because m may refer to it until the end; it supplies the values
    // when the item has no openings.
    const Measurement none;
    const Measurement& m = first != nullptr ? *first : none;
    auto or_text = [](const QString& value, const char* fallback) {
        return value.isEmpty() ? QString::fromLatin1(fallback) : value;
    };
    Json input = Json::object();
    input["name"] = to_json(item.name);
    input["kind"] = to_json(or_text(m.opening_kind, "window"));
    input["width"] = m.opening_width != 0.0 ? m.opening_width : 1.0;
    input["height"] = m.opening_height != 0.0 ? m.opening_height : 1.0;
    input["shape"] = to_json(or_text(m.opening_shape, "rectangle"));
    input["straight_height"] = m.opening_straight_height;
    input["arch_height"] = m.opening_arch_height;
    input["diameter"] = m.opening_diameter;
    input["main_mode"] = to_json(or_text(m.opening_mode, "m2"));
    input["include_sill"] = m.opening_include_sill;
    // The opening's own code comes first, then the item's default for openings, then the item's
    // class.
    QString code = m.opening_evs_class;
    if (code.isEmpty())
        code = item.opening_default_evs_class;
    if (code.isEmpty())
        code = item.evs_class;
    input["evs_class"] = to_json(code);
    input["door_group"] = to_json(or_text(item.opening_default_door_group, "exterior"));
    input["sublayers"] = Json(item.subcomponents);
    input["count_marker_size"] = item.count_marker_size != 0.0 ? item.count_marker_size : 7.0;
    input["count_marker_icon"] = to_json(or_text(item.count_marker_icon, "circle"));
    input["label_size"] = item.label_size != 0 ? item.label_size : 9;
    return input;
}

// Applies one dialog result to all openings of the item and to the defaults it keeps for openings.
// An index outside the list changes nothing and returns an empty outcome.
OpeningEditOutcome apply_opening_edit(ProjectState& state, int item_index, const Json& result,
                                      const WallFinder& find_wall)
{
    OpeningEditOutcome outcome;
    if (item_index < 0 || static_cast<std::size_t>(item_index) >= state.items.size())
        return outcome;
    Item& item = state.items[static_cast<std::size_t>(item_index)];
    outcome.code = text(result, "evs_class").trimmed();

    // Collects the old parent walls before the loop below replaces the links. An opening that
    // moves from wall 4 to wall 7 thus reports both, the one that lost it and the one that gained
    // it. A missing link and a link of 0 both mean no parent.
    for (const Measurement& m : state.measurements) {
        if (is_opening_of(m, item_index) && m.opening_link_mid && *m.opening_link_mid != 0)
            outcome.linked_parents.insert(*m.opening_link_mid);
    }
    // A number missing from the result leaves the opening's value as it is, unlike the readers
    // with a fallback.
    auto set_number = [&](double& field, std::string_view key) {
        if (const std::optional<double> value = number(result, key))
            field = *value;
    };
    // Text that is present is written even when empty; a missing key or a value that is no text
    // changes nothing.
    auto set_text = [&](QString& field, std::string_view key) {
        if (has_key(result, key) && member(result, key).is_string())
            field = text(result, key);
    };

    for (Measurement& m : state.measurements) {
        if (!is_opening_of(m, item_index))
            continue;
        set_text(m.opening_kind, "kind");
        set_number(m.opening_width, "width");
        set_number(m.opening_height, "height");
        set_text(m.opening_shape, "shape");
        set_number(m.opening_straight_height, "straight_height");
        set_number(m.opening_arch_height, "arch_height");
        set_number(m.opening_diameter, "diameter");
        set_text(m.opening_mode, "main_mode");
        if (has_key(result, "include_sill"))
            m.opening_include_sill = flag(result, "include_sill");
        // The code is written even when blank, so clearing it in the dialog clears it on the
        // openings too.
        m.opening_evs_class = outcome.code;
        // Has to follow the shape and size fields, since the area is computed from them. In "m2"
        // mode the value is the area; in other modes an opening counts as 1.
        m.value = m.opening_mode == QLatin1String("m2") ? opening_metrics_from_measurement(m).area : 1.0;
        // The wall is looked up again from the opening's first point. An opening without points,
        // or a call without a finder, keeps its old link.
        if (!m.points.empty() && find_wall) {
            m.opening_link_mid = find_wall(m.pdf_path, m.page_index, m.points.front());
        }
        if (m.opening_link_mid && *m.opening_link_mid != 0)
            outcome.linked_parents.insert(*m.opening_link_mid);

        // Refreshed on each pass, so the last opening in the list sets the defaults. An item
        // without openings keeps its earlier ones.
        item.opening_default_width = m.opening_width;
        item.opening_default_height = m.opening_height;
        item.opening_default_shape = m.opening_shape;
        item.opening_default_straight_height = m.opening_straight_height;
        item.opening_default_arch_height = m.opening_arch_height;
        item.opening_default_diameter = m.opening_diameter;
        item.opening_default_mode = m.opening_mode;
        item.opening_default_kind = m.opening_kind;
        item.opening_default_include_sill = m.opening_include_sill;
    }
    // From here on the item's fields are set whether or not it has openings. A missing door group
    // is stored as empty, which opening_dialog_input shows as "exterior".
    item.opening_default_evs_class = outcome.code;
    item.opening_default_door_group = text(result, "door_group");
    // The same zero-means-default rule as in write_look_sizes, but without the line width, which
    // this edit leaves alone.
    const double marker = number_or(result, "count_marker_size", 0.0);
    item.count_marker_size = marker != 0.0 ? marker : 7.0;
    item.count_marker_icon = text_or(result, "count_marker_icon", QStringLiteral("circle"));
    const int label = clamp_int(number_or(result, "label_size", 0.0), -1000, 1000);
    item.label_size = label != 0 ? label : 9;
    return outcome;
}

} // namespace kelvoran::item_edit
