// The item form's rules on plain values: rows by type and mode, the mode defaults, a prefill
// turned into fields, and fields turned into the result map.

#include "kelvoran/items/item_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran::item_setup {
namespace {

using R = ItemRow;

// Decodes a plain literal as UTF-8, so the checks below compare QString with QString.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Goes through the two steps of a new item: the initial fields, then the defaults of mode "new".
// The name is "Wall A" and the unit "m" whatever the type, so a test that depends on either has to
// set it. Two calls with the same type give equal fields, which the check on untouched fields
// relies on.
ItemSetupFields new_fields(const char* type = "Linear")
{
    ItemSetupFields f = initial_fields(u(type), u("Wall A"), u("m"));
    apply_mode_defaults(f, u("new"));
    return f;
}

TEST(ItemSetupRows, VisibilityByTypeAndMode)
{
    // One form state and the rows it adds to the common set. The settings are given even for types
    // that ignore them, so that a setting leaking into the wrong type shows up as an extra row.
    struct Case
    {
        const char* type;
        const char* draw_mode;
        const char* height_source;
        const char* offset_mode;
        const char* height_mode;
        RowSet extra;
    };
    // The draw mode counts for walls: a wall drawn as "finish_layer" loses its height, footprint
    // and kind rows, while a facade with the same setting keeps HeightSource and Height.
    // FloorHeightOffset needs the source "floor" on a normal wall or a facade; a Volume with
    // "floor" still shows Depth alone. The two custom finish rows appear when their own modes are
    // "custom".
    const Case cases[] = {
        {"Linear", "normal", "fixed", "source_half_footprint", "source", {R::Pitch, R::PitchPercent}},
        {"Area", "normal", "fixed", "source_half_footprint", "source", {R::Pitch, R::PitchPercent}},
        {"Roof", "normal", "floor", "custom", "custom", {R::Pitch, R::PitchPercent}},
        {"Wall",
         "normal",
         "fixed",
         "custom",
         "custom",
         {R::WallDrawMode, R::HeightSource, R::Height, R::FootprintThickness, R::WallKind, R::WallNet,
          R::WallPaled}},
        {"Wall",
         "normal",
         "floor",
         "source_half_footprint",
         "source",
         {R::WallDrawMode, R::HeightSource, R::Height, R::FloorHeightOffset, R::FootprintThickness,
          R::WallKind, R::WallNet, R::WallPaled}},
        {"Wall",
         "finish_layer",
         "floor",
         "source_half_footprint",
         "source",
         {R::WallDrawMode, R::FinishAreaBasis, R::FinishOffsetMode, R::FinishHeightMode}},
        {"Wall",
         "finish_layer",
         "fixed",
         "custom",
         "custom",
         {R::WallDrawMode, R::FinishAreaBasis, R::FinishOffsetMode, R::FinishCustomOffset,
          R::FinishHeightMode, R::FinishCustomHeight}},
        {"Facade", "finish_layer", "fixed", "custom", "custom", {R::HeightSource, R::Height, R::FacadeArea}},
        {"Facade",
         "normal",
         "floor",
         "source_half_footprint",
         "source",
         {R::HeightSource, R::Height, R::FloorHeightOffset, R::FacadeArea}},
        {"Volume", "normal", "floor", "source_half_footprint", "source", {R::Depth}},
        {"Count",
         "normal",
         "fixed",
         "source_half_footprint",
         "source",
         {R::CountSize, R::CountIcon, R::UseFixedQuantity, R::FixedQuantity, R::FixedUnit, R::FixedSource}},
        {"Cutout", "finish_layer", "floor", "custom", "custom", {}},
    };
    // These thirteen rows are expected for every type in the table. Cutout adds none, so it checks
    // this set by itself.
    const RowSet always = {R::Name,         R::Type,      R::Unit,        R::Price,       R::CodeGroup,
                           R::CodeSubGroup, R::Code,      R::CodeSubCode, R::CodePreview, R::Color,
                           R::Opacity,      R::LineWidth, R::LabelSize};
    for (const Case& c : cases) {
        // The mode defaults have already run inside new_fields, so the settings written after it
        // stay as the case gives them.
        ItemSetupFields f = new_fields(c.type);
        f.wall_draw_mode = u(c.draw_mode);
        f.height_source = u(c.height_source);
        f.finish_offset_mode = u(c.offset_mode);
        f.finish_height_mode = u(c.height_mode);
        RowSet expected = always;
        expected.insert(c.extra.begin(), c.extra.end());
        // Compares the whole set, so a row shown by mistake fails just as a missing one does.
        EXPECT_EQ(visible_rows(f), expected) << c.type << " " << c.draw_mode << " " << c.height_source;
    }
}

// Applies "edit" and "new" to equal fields, to show that the first leaves a loaded state alone and
// the second clears what an earlier item left behind.
TEST(ItemSetupDefaults, ModeNewResetsAndEditKeepsFacadeAtFirstEntry)
{
    // "Window" is not accepted as a type here and becomes "Linear", but the unit given with it is
    // kept.
    ItemSetupFields f = initial_fields(u("Window"), u("x"), u("pcs"));
    EXPECT_EQ(f.type, u("Linear"));
    EXPECT_EQ(f.unit, u("pcs"));
    f.subcomponents.push_back(Json{{"name", "a"}});
    f.height = 3.0;
    // The copy is taken before either mode is applied, so both modes start from the same height
    // and sub-component.
    ItemSetupFields edit = f;
    apply_mode_defaults(edit, u("edit"));
    EXPECT_EQ(edit, f);
    // "gross" comes from initial_fields, since "edit" changes nothing. Mode "new" turns the same
    // field into "net_both" below, so the starting value depends on whether the defaults have run.
    EXPECT_EQ(edit.facade_area_mode, u("gross"));
    apply_mode_defaults(f, u("new"));
    EXPECT_EQ(f.facade_area_mode, u("net_both"));
    // The sub-component and the height of 3.0 are dropped, while the unit "pcs" passed to
    // initial_fields survives the reset.
    EXPECT_TRUE(f.subcomponents.empty());
    EXPECT_EQ(f.height, 0.0);
    EXPECT_EQ(f.unit, u("pcs"));
}

TEST(ItemSetupPrefill, AbsentZeroAndEmptyValues)
{
    ItemSetupFields f = new_fields("Count");
    // Values other than zero, so that a kept value can be told from a zero written by the prefill.
    f.opacity = 55;
    f.line_width = 3.0;
    f.label_size = 12;
    f.count_marker_size = 9.0;
    // Zero, empty text and null leave the four sizes set above as they are. Type "Window" leaves
    // "Count" in place, the unknown facade mode and icon end as "net_both" and "circle", and a
    // height or depth that is not finite ends as 0.0.
    const Json prefill = {{"type", "Window"},
                          {"opacity", 0},
                          {"line_width", ""},
                          {"label_size", nullptr},
                          {"count_marker_size", 0.0},
                          {"height_source", ""},
                          {"facade_area_mode", "odd"},
                          {"count_marker_icon", "star"},
                          {"unit", "pcs"},
                          {"height", std::nan("")},
                          {"depth", std::numeric_limits<double>::infinity()}};
    // A prefill with content returns a code request even when it names no codes; that request then
    // equals a default-made one.
    const auto codes = apply_prefill(f, prefill);
    ASSERT_TRUE(codes.has_value());
    EXPECT_EQ(*codes, CodeRequest{});
    EXPECT_EQ(f.type, u("Count"));
    EXPECT_EQ(f.opacity, 55);
    EXPECT_EQ(f.line_width, 3.0);
    EXPECT_EQ(f.label_size, 12);
    EXPECT_EQ(f.count_marker_size, 9.0);
    EXPECT_EQ(f.height_source, u("fixed"));
    EXPECT_EQ(f.facade_area_mode, u("net_both"));
    EXPECT_EQ(f.count_marker_icon, u("circle"));
    EXPECT_EQ(f.height, 0.0);
    EXPECT_EQ(f.depth, 0.0);
    // The prefill has no name, and "Wall A" is cleared rather than kept, unlike the opacity and
    // the sizes.
    EXPECT_EQ(f.name, QString());
    // No unit in the prefill puts the unit into the budget unit field.
    EXPECT_EQ(f.fixed_unit, u("pcs"));

    // An empty object and a value that is not an object return no code request and change nothing.
    // The early return matters: a prefill with some other key but no name or unit would clear both
    // fields.
    ItemSetupFields untouched = new_fields();
    EXPECT_FALSE(apply_prefill(untouched, Json::object()).has_value());
    EXPECT_FALSE(apply_prefill(untouched, Json::array({1})).has_value());
    EXPECT_EQ(untouched, new_fields());
}

TEST(ItemSetupPrefill, UnitIsAlwaysReplacedAndNumbersClamp)
{
    // Apart from the height, which is a number given as text, the numbers below lie outside their
    // field's range or have too many decimals.
    ItemSetupFields f = new_fields("Wall");
    apply_prefill(f, Json{{"name", "W"},
                          {"height", "2.7"},
                          {"price", 1e12},
                          {"floor_height_offset", -1e6},
                          {"opacity", 150.9},
                          {"line_width", 0.1},
                          {"label_size", 40.0},
                          {"pitch", 95},
                          {"fixed_quantity", 1.23456}});
    // The prefill names no unit, so the "m" from new_fields is replaced by an empty text. A caller
    // that wants to keep the unit has to pass it along.
    EXPECT_EQ(f.unit, QString());
    EXPECT_DOUBLE_EQ(f.height, 2.7);
    EXPECT_DOUBLE_EQ(f.price, 9999999.0);
    EXPECT_DOUBLE_EQ(f.floor_height_offset, -9999.0);
    // 150.9 is cut to the maximum of 100, just as a line width of 0.1 is raised to 0.5, a label
    // size of 40 drops to 32 and a pitch of 95 to 89.999.
    EXPECT_EQ(f.opacity, 100);
    EXPECT_DOUBLE_EQ(f.line_width, 0.5);
    EXPECT_EQ(f.label_size, 32);
    EXPECT_DOUBLE_EQ(f.pitch, 89.999);
    // Rounded to three decimals: 1.23456 becomes 1.235.
    EXPECT_DOUBLE_EQ(f.fixed_quantity, 1.235);
}

// Unreadable text raises PrefillError instead of counting as absent, so a caller of apply_prefill
// must be ready for the exception.
TEST(ItemSetupPrefill, TextWhereANumberBelongsFails)
{
    for (const char* key : {"height", "opacity", "price"}) {
        // Fresh fields for each key, so nothing a failed call may have written reaches the next
        // one.
        ItemSetupFields f = new_fields();
        EXPECT_THROW(apply_prefill(f, Json{{key, "abc"}}), PrefillError) << key;
    }
    ItemSetupFields f = new_fields();
    EXPECT_THROW(apply_prefill(f, Json{{"depth", Json::array({1, 2})}}), PrefillError);
    // An empty array and the text "nan" are let through, unlike the filled array and "abc". The
    // check covers the missing exception, not the values that result.
    EXPECT_NO_THROW(apply_prefill(f, Json{{"depth", Json::array()}, {"height", "nan"}}));
}

TEST(ItemSetupPrefill, WallKindCodesAndShownTexts)
{
    struct Case
    {
        Json value;
        const char* expected;
    };
    // A code matches in any letter case, and a shown text such as "Concrete wall" is turned back
    // into its code. "brick", an empty text and null match nothing and end as "masonry", the kind
    // set before the call.
    const Case cases[] = {
        {"CONCRETE", "concrete"}, {"Concrete wall", "concrete"}, {"masonry / block wall", "masonry"},
        {"light", "light"},       {"brick", "masonry"},          {"", "masonry"},
        {Json(), "masonry"}};
    for (const Case& c : cases) {
        ItemSetupFields f = new_fields("Wall");
        f.wall_kind = u("masonry");
        apply_prefill(f, Json{{"wall_kind", c.value}});
        EXPECT_EQ(f.wall_kind, u(c.expected)) << c.value.dump();
    }
    // A missing key differs from an unusable value: without "wall_kind" the earlier "light" is
    // reset to "auto".
    ItemSetupFields f = new_fields("Wall");
    f.wall_kind = u("light");
    apply_prefill(f, Json{{"name", "no kind"}});
    EXPECT_EQ(f.wall_kind, u("auto"));
}

TEST(ItemSetupPrefill, ColourForms)
{
    struct Case
    {
        Json color;
        // No value means that the prefill chose no colour, which leaves the choice to
        // item_setup_data.
        std::optional<Rgb> expected;
    };
    // A colour is taken from an array of exactly three whole numbers, with each part held to
    // 0..255: 300 becomes 255 and -5 becomes 0. Hex text, a fourth part, a fraction or a missing
    // part leaves the colour unchosen instead of raising an error.
    const Case cases[] = {
        {Json::array({255, 0, 0}), Rgb{255, 0, 0}},
        {Json::array({300, -5, 7}), Rgb{255, 0, 7}},
        {"#ff0000", std::nullopt},
        {Json::array({255, 0, 0, 255}), std::nullopt},
        {Json::array({255.5, 0, 0}), std::nullopt},
        {Json::array({255, 0}), std::nullopt},
    };
    for (const Case& c : cases) {
        ItemSetupFields f = new_fields();
        apply_prefill(f, Json{{"color", c.color}});
        EXPECT_EQ(f.chosen_color, c.expected) << c.color.dump();
        // The third argument is the fallback: {1, 2, 3} comes out where the prefill chose nothing,
        // and a chosen colour wins over it.
        const ItemSetupData d = item_setup_data(f, {}, Rgb{1, 2, 3});
        EXPECT_EQ(d.color, c.expected.value_or(Rgb{1, 2, 3})) << c.color.dump();
    }
    // With neither a chosen colour nor a fallback, the result still carries a colour, the built-in
    // {80, 160, 255}.
    EXPECT_EQ(item_setup_data(new_fields(), {}, std::nullopt).color, (Rgb{80, 160, 255}));
    // Each part takes two hex digits, so 10 is written as "0a" and 0 as "00"; without the padding
    // the style would not hold a six-digit colour.
    EXPECT_EQ(color_button_style(Rgb{255, 0, 10}), u("background:#ff000a;"));
}

TEST(ItemSetupPrefill, ThicknessOnlyAsFallbackAndAlwaysReportedAsZero)
{
    ItemSetupFields a = new_fields("Wall");
    // No "footprint_thickness" is given, so 0.3 from "thickness" fills that field.
    apply_prefill(a, Json{{"thickness", 0.3}});
    EXPECT_DOUBLE_EQ(a.footprint_thickness, 0.3);
    ItemSetupFields b = new_fields("Wall");
    // Here the key is present, and its zero stands: the fallback goes by whether the key is there,
    // not by its value. An opacity of zero, by contrast, is treated as absent.
    apply_prefill(b, Json{{"thickness", 0.3}, {"footprint_thickness", 0}});
    EXPECT_DOUBLE_EQ(b.footprint_thickness, 0.0);
    // Even a thickness set directly in the fields is reported as 0.0; the wall's real value
    // travels as footprint_thickness.
    b.thickness = 5.0;
    EXPECT_EQ(item_setup_data(b, {}, std::nullopt).thickness, 0.0);
    EXPECT_EQ(item_setup_data(a, {}, std::nullopt).footprint_thickness, 0.3);
}

TEST(ItemSetupPrefill, TemplatePrefillKeepsATypedName)
{
    ItemSetupFields f = new_fields();
    f.name = u("  Typed  ");
    // A blank template name does not replace the typed one, though the typed one comes back
    // trimmed. A plain apply_prefill would clear the name when the key is missing.
    apply_template_prefill(f, Json{{"name", " "}, {"type", "Area"}});
    EXPECT_EQ(f.name, u("Typed"));
    apply_template_prefill(f, Json{{"name", "Template"}});
    EXPECT_EQ(f.name, u("Template"));
}

TEST(ItemSetupResult, FixedQuantityUnitAndToolKind)
{
    struct Case
    {
        const char* type;
        bool use_fixed;
        const char* unit;
        const char* fixed_unit;
        const char* want_unit;
        const char* want_fixed_unit;
        const char* want_tool_kind;
    };
    // With the fixed quantity on, a Count takes its unit from the trimmed fixed unit, so "pcs"
    // with " kg " gives "kg" twice. An empty fixed unit is filled from the unit instead. With the
    // flag off, "pcs" and "kg" stay apart. The flag on a Linear item yields no tool kind.
    const Case cases[] = {
        {"Count", true, " pcs ", "", "pcs", "pcs", "budget_quantity"},
        {"Count", true, "pcs", " kg ", "kg", "kg", "budget_quantity"},
        {"Count", false, "pcs", "kg", "pcs", "kg", ""},
        {"Linear", true, "m", "", "m", "m", ""},
    };
    for (const Case& c : cases) {
        ItemSetupFields f = new_fields(c.type);
        f.use_fixed_quantity = c.use_fixed;
        f.unit = u(c.unit);
        f.fixed_unit = u(c.fixed_unit);
        const ItemSetupData d = item_setup_data(f, {}, std::nullopt);
        EXPECT_EQ(d.unit, u(c.want_unit)) << c.type << c.use_fixed;
        EXPECT_EQ(d.fixed_unit, u(c.want_fixed_unit));
        EXPECT_EQ(d.tool_kind, u(c.want_tool_kind));
    }
}

// Pins the result map for its readers: names, order and the handling of the facade mode.
TEST(ItemSetupResult, KeysInOrderFacadeModeOnlyForFacades)
{
    ItemSetupFields f = new_fields("Facade");
    f.name = u("  F  ");
    f.subcomponents.push_back(Json{{"name", "a"}});
    // The three codes go out in the order primary, secondary, class, so "111" ends up under
    // "evs_class".
    const Json facade = data_json(item_setup_data(f, {u("1"), u("11"), u("111")}, std::nullopt));
    std::vector<std::string> keys;
    for (auto it = facade.begin(); it != facade.end(); ++it)
        keys.push_back(it.key());
    // The JSON map keeps insertion order and the vectors compare by position, so a key added to or
    // moved in data_json has to change here at the same place.
    const std::vector<std::string> expected = {"name",
                                               "type",
                                               "unit",
                                               "tool_kind",
                                               "price",
                                               "height",
                                               "height_source",
                                               "floor_height_offset",
                                               "thickness",
                                               "footprint_thickness",
                                               "wall_kind",
                                               "wall_draw_mode",
                                               "finish_area_basis",
                                               "finish_height_mode",
                                               "finish_custom_height",
                                               "finish_offset_mode",
                                               "finish_custom_offset",
                                               "depth",
                                               "wall_use_net",
                                               "wall_include_paled",
                                               "facade_area_mode",
                                               "pitch",
                                               "color",
                                               "opacity",
                                               "line_width",
                                               "count_marker_size",
                                               "count_marker_icon",
                                               "use_fixed_quantity",
                                               "fixed_quantity",
                                               "fixed_unit",
                                               "fixed_source",
                                               "label_size",
                                               "evs_primary",
                                               "evs_secondary",
                                               "evs_class",
                                               "subcomponents"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(facade["name"], "F");
    EXPECT_EQ(facade["facade_area_mode"], "net_both");
    EXPECT_EQ(facade["evs_class"], "111");
    EXPECT_EQ(facade["color"], Json::array({80, 160, 255}));
    EXPECT_EQ(facade["subcomponents"].size(), 1u);
    // For another type the key stays in the map with an empty text, so the set of keys does not
    // depend on the type.
    f.type = u("Wall");
    EXPECT_EQ(data_json(item_setup_data(f, {}, std::nullopt))["facade_area_mode"], "");
}

TEST(ItemSetupPitch, PercentTextAndTheMaximumStaysBelowVertical)
{
    struct Case
    {
        double deg;
        const char* text;
    };
    // The percentage is 100 times the tangent: 30 degrees gives 57.735, shown as "57.7 %", and 45
    // gives exactly 100. Near vertical it grows without bound, which is why 89.999 already gives
    // more than five million.
    const Case cases[] = {{0.0, "0.0 %"}, {30.0, "57.7 %"}, {45.0, "100.0 %"}, {89.999, "5729578.0 %"}};
    for (const Case& c : cases)
        EXPECT_EQ(pitch_percent_text(c.deg), u(c.text)) << c.deg;
    // The field keeps three decimals, so its maximum never rounds up to 90 degrees.
    const NumberFieldSpec& pitch = number_field(NumberField::Pitch);
    // With two decimals, 89.999 would round to 90.00, where the tangent has no finite value.
    EXPECT_EQ(pitch.decimals, 3);
    EXPECT_DOUBLE_EQ(fit_number_field(NumberField::Pitch, 90.0, 0.0), 89.999);
    EXPECT_EQ(pitch_percent_text(fit_number_field(NumberField::Pitch, 1e9, 0.0)), u("5729578.0 %"));
}

} // namespace
} // namespace kelvoran::item_setup
