/*
 * Turns a loosely typed JSON prefill into the fields of an item form, the fields into the set of
 * rows to show, and the fields into a result map. A form starts from initial_fields;
 * apply_mode_defaults has to run before a prefill is applied, since in mode "new" it would wipe
 * prices, heights and sub-components the prefill brought. Prefilled numbers are read by
 * prefill_number and then fitted to the range table, except opacity, which has its own integer
 * clamp; coded texts are matched against the choice lists. item_setup_data settles units, kind and
 * colour at the end, and data_json writes them under keys that apply_prefill can read back. The
 * functions share no state beyond constant tables built on first use.
 */
#include "kelvoran/items/item_setup.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/project/record_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran::item_setup {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A prefill value as a number: no value when it counts as absent (missing, null, false, zero,
// empty, not finite), the number otherwise; text that is no number and non-empty lists or maps
// are failures.
std::optional<double> prefill_number(const Json& prefill, const char* key)
{
    const auto it = prefill.find(key);
    if (it == prefill.end() || it->is_null())
        return std::nullopt;
    double value = 0.0;
    if (it->is_boolean()) {
        // false becomes 0 here and so ends up as absent in the last test, while true is the number
        // 1.
        value = it->get<bool>() ? 1.0 : 0.0;
    } else if (it->is_number()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        const QString text = json_to_qstring(*it).trimmed();
        // Blank text is absent, not an error, so a field holding only spaces does not fail the
        // whole prefill.
        if (text.isEmpty())
            return std::nullopt;
        const auto parsed = parse_number(text);
        if (!parsed)
            throw PrefillError(key, "not a number: " + it->get<std::string>());
        value = *parsed;
    } else if (it->empty()) {
        return std::nullopt;
    } else {
        throw PrefillError(key, "not a number: " + it->dump());
    }
    // Zero and absent are one case for the callers: a field filled through number_or gets 0 either
    // way, while one guarded by an if keeps its present value even when the prefill says 0.
    if (!std::isfinite(value) || value == 0.0)
        return std::nullopt;
    return value;
}

// Still throws PrefillError for unreadable input; the fallback covers absent values only.
double number_or(const Json& prefill, const char* key, double fallback)
{
    return prefill_number(prefill, key).value_or(fallback);
}

// A missing key and an explicit null both give empty text, which the choice lookups then turn into
// their fallback.
QString prefill_text(const Json& prefill, const char* key)
{
    const auto it = prefill.find(key);
    if (it == prefill.end() || it->is_null())
        return {};
    return json_to_qstring(*it);
}

// Never throws, unlike prefill_number: text it does not recognise is simply false.
bool prefill_flag(const Json& prefill, const char* key)
{
    const auto it = prefill.find(key);
    if (it == prefill.end() || it->is_null())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number()) {
        const double v = it->get<double>();
        // NaN compares unequal to 0, so without the second test it would count as true.
        return v != 0.0 && !std::isnan(v);
    }
    if (it->is_string()) {
        const QString t = json_to_qstring(*it).trimmed().toLower();
        // Only these three words mean true, after trimming and ignoring case. The text "2" is
        // therefore false although the number 2 is true.
        return t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes");
    }
    // What is left is a list or a map, which is true as soon as it has an entry.
    return !it->empty();
}

// A colour written as exactly three integers, each clamped to 0..255.
std::optional<Rgb> prefill_color(const Json& prefill)
{
    const auto it = prefill.find("color");
    if (it == prefill.end() || !it->is_array() || it->size() != 3)
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const Json& v = (*it)[static_cast<std::size_t>(i)];
        // One part that is no integer rejects the whole colour, so [80, 160.0, 255] gives none and
        // the earlier colour stays.
        if (!v.is_number_integer())
            return std::nullopt;
        // An unsigned value is capped before the cast: one above the signed range would otherwise
        // turn negative and clamp to 0 instead of 255.
        const long long raw =
            v.is_number_unsigned()
                ? static_cast<long long>(std::min<std::uint64_t>(v.get<std::uint64_t>(), 255))
                : v.get<long long>();
        // [300, -5, 16] becomes 255, 0, 16.
        parts[i] = static_cast<int>(std::clamp<long long>(raw, 0, 255));
    }
    return Rgb{parts[0], parts[1], parts[2]};
}

// The wall type of a prefill value: a code, or one of the list's texts standing for its code.
std::optional<QString> wall_kind_code(const QString& value)
{
    // The codes are lower case, so lowering the value is enough to match them in any case:
    // "MASONRY" gives "masonry". Nothing is trimmed, so a leading space prevents a match.
    const QString lowered = value.toLower();
    for (const Choice& c : choices(ChoiceList::WallKind)) {
        if (c.code == lowered)
            return c.code;
    }
    // The second pass accepts the shown text: "Concrete wall" gives "concrete". Changing a text in
    // the list also changes which prefills are understood.
    for (const Choice& c : choices(ChoiceList::WallKind)) {
        if (c.code != QLatin1String("auto") && c.text.toLower() == lowered)
            return c.code;
    }
    return std::nullopt;
}

// Drops the fraction instead of rounding: 79.9 gives 79. The value must not be NaN, which clamp
// would pass through to the cast; prefill_number has already filtered that out.
int integer_field(double value, int minimum, int maximum)
{
    // Clamped before the conversion, so a huge number never overflows the integer.
    return static_cast<int>(std::trunc(std::clamp(value, double(minimum), double(maximum))));
}

} // namespace

// The message reads like "prefill price: not a number: abc"; the key is also kept by itself so a
// caller can find the field without parsing the text.
PrefillError::PrefillError(const std::string& key, const std::string& problem)
    : std::runtime_error("prefill " + key + ": " + problem)
    , key_(key)
{
}

const QStringList& item_types()
{
    static const QStringList types = {s("Linear"), s("Area"),   s("Facade"), s("Wall"),
                                      s("Roof"),   s("Volume"), s("Count"),  s("Cutout")};
    return types;
}

// The match is exact and case-sensitive: "Wall" is a type, "wall" is not.
bool is_item_type(const QString& type)
{
    return item_types().contains(type);
}

// The first entry of each list is what choice_index and choice_code_or_first fall back to, so
// reordering entries changes the result for unknown codes. The lists are static, so the returned
// reference stays valid.
const std::vector<Choice>& choices(ChoiceList list)
{
    static const std::vector<Choice> height_source = {{s("Fixed item height"), s("fixed")},
                                                      {s("Floor height +/- offset"), s("floor")}};
    static const std::vector<Choice> wall_draw_mode = {
        {s("Wall measurement"), s("normal")}, {s("Finish layer from source wall"), s("finish_layer")}};
    static const std::vector<Choice> finish_area_basis = {
        {s("Gross quantities"), s("gross")},
        {s("Net quantities (auto-refresh opening snapshot)"), s("net_snapshot")}};
    static const std::vector<Choice> finish_offset_mode = {
        {s("1/2 clicked wall footprint"), s("source_half_footprint")}, {s("Custom offset"), s("custom")}};
    static const std::vector<Choice> finish_height_mode = {{s("Same as clicked source wall"), s("source")},
                                                           {s("Custom height"), s("custom")}};
    static const std::vector<Choice> wall_kind = {{s("Auto"), s("auto")},
                                                  {s("Masonry / block wall"), s("masonry")},
                                                  {s("Concrete wall"), s("concrete")},
                                                  {s("Light wall"), s("light")}};
    static const std::vector<Choice> facade_area = {{s("Gross (no deductions)"), s("gross")},
                                                    {s("Net (minus cut-outs)"), s("net_cutouts")},
                                                    {s("Net (minus openings)"), s("net_openings")},
                                                    {s("Net (minus cut-outs and openings)"), s("net_both")}};
    static const std::vector<Choice> count_icon = {{s("Circle"), s("circle")},
                                                   {s("Square"), s("square")},
                                                   {s("Diamond"), s("diamond")},
                                                   {s("Triangle"), s("triangle")},
                                                   {s("Cross"), s("cross")}};
    // CountIcon leaves the switch and takes the final return. A new enumerator without a case of
    // its own would get the icon list as well.
    switch (list) {
    case ChoiceList::HeightSource:
        return height_source;
    case ChoiceList::WallDrawMode:
        return wall_draw_mode;
    case ChoiceList::FinishAreaBasis:
        return finish_area_basis;
    case ChoiceList::FinishOffsetMode:
        return finish_offset_mode;
    case ChoiceList::FinishHeightMode:
        return finish_height_mode;
    case ChoiceList::WallKind:
        return wall_kind;
    case ChoiceList::FacadeArea:
        return facade_area;
    case ChoiceList::CountIcon:
        break;
    }
    return count_icon;
}

// 0 means either the first entry or an unknown code; a caller that must tell them apart has to
// compare the codes itself, as the facade mode in apply_prefill does.
int choice_index(ChoiceList list, const QString& code)
{
    const auto& entries = choices(list);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].code == code)
            return static_cast<int>(i);
    }
    return 0;
}

QString choice_code_or_first(ChoiceList list, const QString& code)
{
    // Indexing without a check relies on no list being empty, because position 0 is also the
    // answer for an unknown code.
    return choices(list)[static_cast<std::size_t>(choice_index(list, code))].code;
}

// The table is indexed by the enumerator's value, so its rows must stay in the order of
// NumberField. A row added or moved in one place only would give fields the wrong range, or read
// past the end of the table.
const NumberFieldSpec& number_field(NumberField field)
{
    static const NumberFieldSpec specs[] = {
        {"spin_price", 0.0, 9999999.0, 2, 1.0, ""},
        {"spin_height", 0.0, 9999.0, 2, 1.0, " m"},
        {"spin_floor_height_offset", -9999.0, 9999.0, 3, 1.0, " m"},
        {"spin_finish_custom_offset", 0.0, 9999.0, 2, 1.0, " m"},
        {"spin_finish_custom_height", 0.0, 9999.0, 2, 1.0, " m"},
        {"spin_fp_thickness", 0.0, 9999.0, 2, 1.0, " m"},
        {"spin_thickness", 0.0, 9999.0, 2, 1.0, " m"},
        {"spin_depth", 0.0, 9999.0, 2, 1.0, " m"},
        // Three decimals: with two, the maximum would round up to a vertical 90 degrees.
        {"spin_pitch_deg", 0.0, 89.999, 3, 1.0, " \u00b0"},
        {"spin_line_width", 0.5, 20.0, 1, 0.5, ""},
        {"spin_count_marker_size", 2.0, 40.0, 1, 1.0, ""},
        {"spin_fixed_quantity", 0.0, 999999999.0, 3, 1.0, ""},
        {"spin_label_size", 5.0, 32.0, 0, 1.0, ""},
    };
    return specs[static_cast<int>(field)];
}

double fit_number_field(NumberField field, double value, double current)
{
    if (!std::isfinite(value))
        return current;
    const NumberFieldSpec& spec = number_field(field);
    const double scale = std::pow(10.0, spec.decimals);
    // The first clamp keeps the multiplication from overflowing to infinity for huge input.
    // Example with three decimals: 12.3456 becomes 12345.6, rounds to 12346 and comes back as
    // 12.346.
    const double rounded = std::round(std::clamp(value, -1e15, 1e15) * scale) / scale;
    // The range is applied after rounding because rounding can step over it: a pitch of 89.9996
    // rounds to 90 and is brought back to 89.999.
    return std::clamp(rounded, spec.minimum, spec.maximum);
}

// A preset that is not a known type is ignored and the form stays on "Linear". Name and unit are
// taken as given; trimming waits until item_setup_data.
ItemSetupFields initial_fields(const QString& preset_type, const QString& name, const QString& initial_unit)
{
    ItemSetupFields fields;
    fields.name = name;
    if (is_item_type(preset_type))
        fields.type = preset_type;
    fields.unit = initial_unit;
    return fields;
}

// Leaves name, type, unit, colour, opacity, line width, marker, label size and the fixed quantity
// alone in either mode.
void apply_mode_defaults(ItemSetupFields& fields, const QString& mode)
{
    if (mode != QLatin1String("new"))
        return;
    fields.price = 0.0;
    fields.height = 0.0;
    fields.height_source = s("fixed");
    fields.floor_height_offset = 0.0;
    fields.thickness = 0.0;
    fields.footprint_thickness = 0.0;
    fields.wall_kind = s("auto");
    fields.wall_draw_mode = s("normal");
    fields.finish_area_basis = s("gross");
    fields.finish_height_mode = s("source");
    fields.finish_custom_height = 0.0;
    fields.finish_offset_mode = s("source_half_footprint");
    fields.finish_custom_offset = 0.0;
    fields.depth = 0.0;
    fields.wall_use_net = false;
    fields.wall_include_paled = false;
    // Differs from the "gross" a fresh ItemSetupFields starts with, so a new facade item deducts
    // cut-outs and openings unless the prefill chooses otherwise.
    fields.facade_area_mode = s("net_both");
    fields.pitch = 0.0;
    fields.subcomponents.clear();
}

// Absent keys are treated in two ways. Most fields are overwritten, with empty text, 0, false or
// the list's default; the type, opacity, line width, marker size, label size and colour keep what
// they held. A partial prefill is therefore not a patch on the existing fields.
std::optional<CodeRequest> apply_prefill(ItemSetupFields& f, const Json& prefill)
{
    if (!prefill.is_object() || prefill.empty())
        return std::nullopt;
    // An absent number is passed on as 0, not as current: a price of 12.5 becomes 0 when the
    // prefill has no price.
    const auto number = [&prefill](NumberField field, const char* key, double current) {
        return fit_number_field(field, number_or(prefill, key, 0.0), current);
    };

    // Clears the name when the prefill has none; apply_template_prefill exists to undo that for a
    // typed name.
    f.name = prefill_text(prefill, "name");
    const QString type = prefill_text(prefill, "type");
    if (is_item_type(type))
        f.type = type;
    f.unit = prefill_text(prefill, "unit");
    f.price = number(NumberField::Price, "price", f.price);
    f.height = number(NumberField::Height, "height", f.height);
    f.height_source = choice_code_or_first(ChoiceList::HeightSource, prefill_text(prefill, "height_source"));
    f.floor_height_offset =
        number(NumberField::FloorHeightOffset, "floor_height_offset", f.floor_height_offset);
    // The plain thickness is not filled from the prefill; its value serves only as the stand-by
    // for the footprint thickness below.
    f.thickness = 0.0;
    // The choice depends on the key being there, not on its value. {"thickness": 0.2} gives 0.2,
    // but adding "footprint_thickness": null gives 0, because the present key wins and null reads
    // as 0.
    f.footprint_thickness =
        prefill.contains("footprint_thickness")
            ? number(NumberField::FootprintThickness, "footprint_thickness", f.footprint_thickness)
            : number(NumberField::FootprintThickness, "thickness", f.footprint_thickness);
    // A missing key resets to "auto", while a key that is present but null or unknown keeps the
    // current wall kind.
    if (!prefill.contains("wall_kind")) {
        f.wall_kind = s("auto");
    } else if (const auto kind = wall_kind_code(prefill_text(prefill, "wall_kind"))) {
        f.wall_kind = *kind;
    }
    f.wall_draw_mode =
        choice_code_or_first(ChoiceList::WallDrawMode, prefill_text(prefill, "wall_draw_mode"));
    f.finish_area_basis =
        choice_code_or_first(ChoiceList::FinishAreaBasis, prefill_text(prefill, "finish_area_basis"));
    f.finish_height_mode =
        choice_code_or_first(ChoiceList::FinishHeightMode, prefill_text(prefill, "finish_height_mode"));
    f.finish_custom_height =
        number(NumberField::FinishCustomHeight, "finish_custom_height", f.finish_custom_height);
    f.finish_offset_mode =
        choice_code_or_first(ChoiceList::FinishOffsetMode, prefill_text(prefill, "finish_offset_mode"));
    f.finish_custom_offset =
        number(NumberField::FinishCustomOffset, "finish_custom_offset", f.finish_custom_offset);
    f.depth = number(NumberField::Depth, "depth", f.depth);
    f.wall_use_net = prefill_flag(prefill, "wall_use_net");
    f.wall_include_paled = prefill_flag(prefill, "wall_include_paled");
    {
        const QString facade = prefill_text(prefill, "facade_area_mode");
        const auto& entries = choices(ChoiceList::FacadeArea);
        // The list is searched directly because the fallback here is "net_both", whereas
        // choice_code_or_first would fall back to the first entry, "gross".
        const bool known = std::any_of(entries.begin(), entries.end(),
                                       [&facade](const Choice& c) { return c.code == facade; });
        f.facade_area_mode = known ? facade : s("net_both");
    }
    f.pitch = number(NumberField::Pitch, "pitch", f.pitch);
    // Opacity 150 becomes 100 and -5 becomes 0, but a given 0 counts as absent and leaves the
    // current value.
    if (const auto opacity = prefill_number(prefill, "opacity"))
        f.opacity = integer_field(*opacity, 0, 100);
    if (const auto width = prefill_number(prefill, "line_width"))
        f.line_width = fit_number_field(NumberField::LineWidth, *width, f.line_width);
    if (const auto size = prefill_number(prefill, "count_marker_size"))
        f.count_marker_size = fit_number_field(NumberField::CountMarkerSize, *size, f.count_marker_size);
    f.count_marker_icon =
        choice_code_or_first(ChoiceList::CountIcon, prefill_text(prefill, "count_marker_icon"));
    f.use_fixed_quantity = prefill_flag(prefill, "use_fixed_quantity");
    f.fixed_quantity = number(NumberField::FixedQuantity, "fixed_quantity", f.fixed_quantity);
    {
        QString fixed_unit = prefill_text(prefill, "fixed_unit");
        // Tests for empty without trimming, so a fixed unit of spaces is kept here;
        // item_setup_data trims it later and then falls back to the unit.
        f.fixed_unit = fixed_unit.isEmpty() ? prefill_text(prefill, "unit") : fixed_unit;
    }
    f.fixed_source = prefill_text(prefill, "fixed_source");
    // The label size has no decimals, so the value is already whole before the cast: 9.6 is
    // rounded to 10, not cut to 9.
    if (const auto size = prefill_number(prefill, "label_size"))
        f.label_size = static_cast<int>(fit_number_field(NumberField::LabelSize, *size, f.label_size));
    if (const auto color = prefill_color(prefill))
        f.chosen_color = *color;

    // The codes are handed back instead of stored, because ItemSetupFields leaves out the code
    // lists; the caller has to select them.
    CodeRequest codes{prefill_text(prefill, "evs_primary"), prefill_text(prefill, "evs_secondary"),
                      prefill_text(prefill, "evs_class")};

    // The old rows go even when the prefill brings no list, so the sub-components are replaced and
    // never merged. Entries that are not maps are skipped silently.
    f.subcomponents.clear();
    const auto rows = prefill.find("subcomponents");
    if (rows != prefill.end() && rows->is_array()) {
        for (const Json& row : *rows) {
            if (row.is_object())
                f.subcomponents.push_back(row);
        }
    }
    return codes;
}

std::optional<CodeRequest> apply_template_prefill(ItemSetupFields& fields, const Json& prefill)
{
    const QString typed = fields.name.trimmed();
    // Has to be worked out before apply_prefill, which overwrites the name. A name in the prefill
    // wins over the typed one; one that is missing or blank does not.
    const bool keep_typed =
        !typed.isEmpty() && prefill.is_object() && prefill_text(prefill, "name").trimmed().isEmpty();
    auto codes = apply_prefill(fields, prefill);
    // The name comes back trimmed, so "  Slab " returns as "Slab".
    if (keep_typed)
        fields.name = typed;
    return codes;
}

// Depends on the type, the wall draw mode, the height source and the two finish modes, so the rows
// must be worked out again when one of these changes. A Cutout item, having no branch below, shows
// just the common rows.
RowSet visible_rows(const ItemSetupFields& f)
{
    RowSet rows = {ItemRow::Name,        ItemRow::Type,         ItemRow::Unit,    ItemRow::Price,
                   ItemRow::CodeGroup,   ItemRow::CodeSubGroup, ItemRow::Code,    ItemRow::CodeSubCode,
                   ItemRow::CodePreview, ItemRow::Color,        ItemRow::Opacity, ItemRow::LineWidth,
                   ItemRow::LabelSize};
    const QString& t = f.type;
    if (t == QLatin1String("Linear") || t == QLatin1String("Area") || t == QLatin1String("Roof")) {
        rows.insert({ItemRow::Pitch, ItemRow::PitchPercent});
    } else if (t == QLatin1String("Wall")) {
        rows.insert(ItemRow::WallDrawMode);
        // A finish layer has its own height and offset settings, so the ordinary height rows stay
        // hidden, and the floor offset with them even if the height source is "floor".
        if (f.wall_draw_mode == QLatin1String("finish_layer")) {
            rows.insert({ItemRow::FinishAreaBasis, ItemRow::FinishOffsetMode, ItemRow::FinishHeightMode});
            if (f.finish_offset_mode == QLatin1String("custom"))
                rows.insert(ItemRow::FinishCustomOffset);
            if (f.finish_height_mode == QLatin1String("custom"))
                rows.insert(ItemRow::FinishCustomHeight);
        } else {
            rows.insert({ItemRow::HeightSource, ItemRow::Height, ItemRow::FootprintThickness,
                         ItemRow::WallKind, ItemRow::WallNet, ItemRow::WallPaled});
            if (f.height_source == QLatin1String("floor"))
                rows.insert(ItemRow::FloorHeightOffset);
        }
    } else if (t == QLatin1String("Facade")) {
        rows.insert({ItemRow::HeightSource, ItemRow::Height, ItemRow::FacadeArea});
        if (f.height_source == QLatin1String("floor"))
            rows.insert(ItemRow::FloorHeightOffset);
    } else if (t == QLatin1String("Volume")) {
        rows.insert(ItemRow::Depth);
    } else if (t == QLatin1String("Count")) {
        // The fixed-quantity rows show whether or not the flag is set; the flag affects the
        // result, not the layout.
        rows.insert({ItemRow::CountSize, ItemRow::CountIcon, ItemRow::UseFixedQuantity,
                     ItemRow::FixedQuantity, ItemRow::FixedUnit, ItemRow::FixedSource});
    }
    return rows;
}

ItemSetupData item_setup_data(const ItemSetupFields& f, const ReportedCodes& codes,
                              const std::optional<Rgb>& default_color)
{
    ItemSetupData d;
    d.name = f.name.trimmed();
    d.type = f.type;
    const QString unit = f.unit.trimmed();
    const QString fixed_unit_field = f.fixed_unit.trimmed();
    // Resolved before the unit, because a budget quantity takes its unit from here.
    d.fixed_unit = fixed_unit_field.isEmpty() ? unit : fixed_unit_field;
    // The flag counts for Count items alone. With unit "pcs", fixed unit "h" and the flag set, a
    // Count item reports unit "h" and kind "budget_quantity"; with the flag off it reports "pcs"
    // and no kind, and still carries "h" as its fixed unit.
    const bool budget_quantity = f.type == QLatin1String("Count") && f.use_fixed_quantity;
    d.unit = budget_quantity ? d.fixed_unit : unit;
    d.tool_kind = budget_quantity ? s("budget_quantity") : QString();
    d.price = f.price;
    d.height = f.height;
    d.height_source = f.height_source;
    d.floor_height_offset = f.floor_height_offset;
    // Written as 0 whatever the field holds; the footprint thickness carries the value.
    d.thickness = 0.0;
    d.footprint_thickness = f.footprint_thickness;
    d.wall_kind = f.wall_kind;
    d.wall_draw_mode = f.wall_draw_mode;
    d.finish_area_basis = f.finish_area_basis;
    d.finish_height_mode = f.finish_height_mode;
    d.finish_custom_height = f.finish_custom_height;
    d.finish_offset_mode = f.finish_offset_mode;
    d.finish_custom_offset = f.finish_custom_offset;
    d.depth = f.depth;
    d.wall_use_net = f.wall_use_net;
    d.wall_include_paled = f.wall_include_paled;
    // Blank for other types, unlike the wall and finish settings, which are passed on for any
    // type.
    d.facade_area_mode = f.type == QLatin1String("Facade") ? f.facade_area_mode : QString();
    d.pitch = f.pitch;
    d.color = f.chosen_color ? *f.chosen_color : default_color.value_or(DEFAULT_COLOR);
    d.opacity = f.opacity;
    d.line_width = f.line_width;
    d.count_marker_size = f.count_marker_size;
    d.count_marker_icon = f.count_marker_icon.isEmpty() ? s("circle") : f.count_marker_icon;
    d.use_fixed_quantity = f.use_fixed_quantity;
    d.fixed_quantity = f.fixed_quantity;
    d.fixed_source = f.fixed_source.trimmed();
    d.label_size = f.label_size;
    d.codes = codes;
    d.subcomponents = f.subcomponents;
    return d;
}

// The keys must keep the spelling apply_prefill looks up, or a stored result would lose that field
// when it is loaded again. tool_kind is the exception: apply_prefill does not read it, since it
// follows from the type and the fixed-quantity flag.
Json data_json(const ItemSetupData& d)
{
    Json out = Json::object();
    out["name"] = to_json(d.name);
    out["type"] = to_json(d.type);
    out["unit"] = to_json(d.unit);
    out["tool_kind"] = to_json(d.tool_kind);
    out["price"] = d.price;
    out["height"] = d.height;
    out["height_source"] = to_json(d.height_source);
    out["floor_height_offset"] = d.floor_height_offset;
    out["thickness"] = d.thickness;
    // Always written, even when 0, so on reading back this key decides and the zero thickness is
    // not consulted.
    out["footprint_thickness"] = d.footprint_thickness;
    out["wall_kind"] = to_json(d.wall_kind);
    out["wall_draw_mode"] = to_json(d.wall_draw_mode);
    out["finish_area_basis"] = to_json(d.finish_area_basis);
    out["finish_height_mode"] = to_json(d.finish_height_mode);
    out["finish_custom_height"] = d.finish_custom_height;
    out["finish_offset_mode"] = to_json(d.finish_offset_mode);
    out["finish_custom_offset"] = d.finish_custom_offset;
    out["depth"] = d.depth;
    out["wall_use_net"] = d.wall_use_net;
    out["wall_include_paled"] = d.wall_include_paled;
    out["facade_area_mode"] = to_json(d.facade_area_mode);
    out["pitch"] = d.pitch;
    // Three integers in a list is the one shape prefill_color accepts.
    out["color"] = Json::array({d.color.r, d.color.g, d.color.b});
    out["opacity"] = d.opacity;
    out["line_width"] = d.line_width;
    out["count_marker_size"] = d.count_marker_size;
    out["count_marker_icon"] = to_json(d.count_marker_icon);
    out["use_fixed_quantity"] = d.use_fixed_quantity;
    out["fixed_quantity"] = d.fixed_quantity;
    out["fixed_unit"] = to_json(d.fixed_unit);
    out["fixed_source"] = to_json(d.fixed_source);
    out["label_size"] = d.label_size;
    out["evs_primary"] = to_json(d.codes.evs_primary);
    out["evs_secondary"] = to_json(d.codes.evs_secondary);
    out["evs_class"] = to_json(d.codes.evs_class);
    out["subcomponents"] = Json(d.subcomponents);
    return out;
}

QString pitch_percent_text(double pitch_deg)
{
    // The angle is in degrees and tan needs radians. 45 degrees give 100.0 %; the pitch field
    // stops at 89.999, which keeps the result finite, at roughly 5.7 million percent.
    const double pct = std::tan(pitch_deg * M_PI / 180.0) * 100.0;
    return format_fixed(pct, 1) + QStringLiteral(" %");
}

// Each part is padded to two hex digits, so 5 becomes "05" and {80, 160, 255} gives "#50a0ff".
// Parts must lie in 0..255: a larger one would take three digits and spoil the colour.
QString color_button_style(const Rgb& color)
{
    return QStringLiteral("background:#%1%2%3;")
        .arg(color.r, 2, 16, QLatin1Char('0'))
        .arg(color.g, 2, 16, QLatin1Char('0'))
        .arg(color.b, 2, 16, QLatin1Char('0'));
}

} // namespace kelvoran::item_setup
