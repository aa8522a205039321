/*
 * Checks how a saved template payload turns into the starting values of a new item. prefill_of
 * takes the path under test: the raw type and the payload give a display tool name, and
 * template_prefill_from_payload maps that name to the item's type, copies the stored values and
 * fills the rest with defaults. A lookup passed in as a function supplies the unit when the
 * payload has none. The result has a fixed set of keys in a fixed order, where only the name can
 * be left out.
 */
#include "kelvoran/items/template_prefill.h"
#include "kelvoran/templates/construction_vocabulary.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

// The unit lookup handed to the prefill; a type it does not know gives no value. "Opening" is not
// among its types, so the "pcs" expected for an opening shows that the mapped type "Count" is
// looked up, not the display tool.
std::optional<QString> units(const QString& type)
{
    if (type == QLatin1String("Count"))
        return QStringLiteral("pcs");
    if (type == QLatin1String("Wall") || type == QLatin1String("Area"))
        return QStringLiteral("m²");
    return std::nullopt;
}

// A payload without "type", such as the one that only has "tool", passes an empty raw type on. A
// type that is present must be text, because value() throws on other kinds.
Json prefill_of(const Json& payload, bool keep_name = false)
{
    const QString raw = QString::fromStdString(payload.value("type", std::string()));
    return template_prefill_from_payload(payload, _tool_display_name(raw, payload), units, keep_name);
}

TEST(TemplatePrefill, EmptyTemplateGivesEveryKeyWithItsDefault)
{
    // Neither payload nor tool name gives a type here, so "Area" is used, and the unit "m²"
    // follows from it through the lookup.
    const Json prefill = template_prefill_from_payload(Json::object(), {}, units, false);
    const std::vector<std::string> keys = {"type",
                                           "unit",
                                           "evs_class",
                                           "evs_code",
                                           "standard_code",
                                           "subcomponents",
                                           "wall_kind",
                                           "height",
                                           "height_source",
                                           "floor_height_offset",
                                           "footprint_thickness",
                                           "depth",
                                           "pitch",
                                           "line_width",
                                           "count_marker_size",
                                           "count_marker_icon",
                                           "label_size",
                                           "wall_use_net",
                                           "wall_include_paled",
                                           "wall_draw_mode",
                                           "finish_area_basis",
                                           "finish_height_mode",
                                           "finish_custom_height",
                                           "finish_offset_mode",
                                           "finish_custom_offset",
                                           "facade_area_mode",
                                           "area_kind",
                                           "tool_kind",
                                           "use_fixed_quantity",
                                           "fixed_quantity",
                                           "fixed_unit",
                                           "fixed_source",
                                           "opening_default_kind",
                                           "opening_default_width",
                                           "opening_default_height",
                                           "opening_default_mode",
                                           "opening_default_include_sill",
                                           "opening_default_evs_class",
                                           "name"};
    // The keys are compared as a sequence, so their order counts as well as their presence. A key
    // added to the prefill has to be added to the list above at the same place.
    std::vector<std::string> got;
    for (auto it = prefill.begin(); it != prefill.end(); ++it)
        got.push_back(it.key());
    EXPECT_EQ(got, keys);
    EXPECT_EQ(prefill["type"], "Area");
    EXPECT_EQ(prefill["unit"], "m²");
    EXPECT_EQ(prefill["name"], "Item");
    EXPECT_EQ(prefill["line_width"], 0.5);
    EXPECT_EQ(prefill["label_size"], 9);
    EXPECT_EQ(prefill["opening_default_include_sill"], true);
    EXPECT_EQ(prefill["facade_area_mode"], "net_both");
    EXPECT_TRUE(prefill["subcomponents"].is_array());
    // When the name is to be kept, the key is left out altogether instead of being sent empty or
    // as "Item".
    EXPECT_FALSE(template_prefill_from_payload(Json::object(), {}, units, true).contains("name"));
    // Not a map: an empty template.
    EXPECT_EQ(template_prefill_from_payload(Json::array(), {}, units, false)["type"], "Area");
}

TEST(TemplatePrefill, DisplayToolsMapToTheirTypes)
{
    // expected lists only the keys a case is about; differences in other keys do not fail it.
    struct Case
    {
        Json payload;
        std::vector<std::pair<std::string, Json>> expected;
    };
    // Display tools become plain types with a marker: Room is an Area of kind "room", and Opening
    // a Count with opening defaults. An opening's kind falls back to "window", and its sill is on
    // unless stored as false. In the "tool" case thickness fills footprint_thickness, pitch_deg
    // fills pitch, " 312 " is trimmed and fills the other code keys, and a stored height of 0 is
    // kept. In the last case standard_code "A1" wins over "B2" for evs_class, and the text "12"
    // becomes a number.
    const std::vector<Case> cases = {
        {Json{{"type", "Room"}, {"name", " Bedroom "}},
         {{"type", "Area"}, {"area_kind", "room"}, {"tool_kind", "room"}, {"name", "Bedroom"}}},
        {Json{{"type", "Opening"}, {"kind", "door"}},
         {{"type", "Count"},
          {"opening_default_kind", "door"},
          {"opening_default_mode", "count"},
          {"opening_default_include_sill", true},
          {"unit", "pcs"}}},
        {Json{{"type", "Opening"}, {"opening_default_include_sill", false}},
         {{"opening_default_kind", "window"}, {"opening_default_include_sill", false}}},
        {Json{{"type", "Count"},
              {"tool_kind", "budget_quantity"},
              {"use_fixed_quantity", true},
              {"unit", "h"}},
         {{"type", "Count"},
          {"tool_kind", "budget_quantity"},
          {"use_fixed_quantity", true},
          {"fixed_unit", "h"}}},
        {Json{{"type", "Wall"}, {"wall_draw_mode", "finish_layer"}},
         {{"type", "Wall"}, {"wall_draw_mode", "finish_layer"}}},
        {Json{{"tool", "Wall"}, {"thickness", 0.2}, {"pitch_deg", 30}, {"evs_class", " 312 "}, {"height", 0}},
         {{"type", "Wall"},
          {"footprint_thickness", 0.2},
          {"pitch", 30.0},
          {"standard_code", "312"},
          {"evs_code", "312"},
          {"height", 0.0}}},
        {Json{{"type", "Area"},
              {"standard_code", "A1"},
              {"evs_code", "B2"},
              {"unit", "m2"},
              {"label_size", "12"}},
         {{"standard_code", "A1"}, {"evs_class", "A1"}, {"unit", "m2"}, {"label_size", 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.dump());
        const Json prefill = prefill_of(c.payload);
        // prefill is const, so operator[] needs each key to exist. That holds for "name" as well,
        // because keep_name is false here.
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(prefill[key], value) << key;
    }
    // A Finish Layer template never gives an item of the type "Finish Layer".
    EXPECT_EQ(template_prefill_from_payload(Json{{"type", "Finish Layer"}}, QStringLiteral("Finish Layer"),
                                            units, false)["type"],
              "Wall");
}

TEST(TemplatePrefill, RowsAreADeepCopy)
{
    // Changing a nested row is the real check: if the prefill shared its rows with the payload,
    // editing the new item would alter the template.
    Json payload{{"type", "Wall"}, {"subcomponents", Json::array({Json{{"name", "Board"}}})}};
    Json prefill = prefill_of(payload);
    prefill["subcomponents"][0]["name"] = "Changed";
    EXPECT_EQ(payload["subcomponents"][0]["name"], "Board");
}

} // namespace
} // namespace kelvoran
