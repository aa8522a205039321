// The item flows without the form: what a tool opens the form with, the item an accepted form
// makes, the prefill an item is edited from and the write-back, in metric and imperial units, the
// fixed-count sync, the finish-layer height, and the opening edit with a scripted result.

#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_edit.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvoran::item_edit {
namespace {

constexpr double kFt = 0.3048;

// What the form reports for a prefill shown as it is (every number as the field rounds it).
Json as_form_reports(Json prefill, const QString& system)
{
    // Units are converted before the rounding below, because a field rounds the number it displays
    // and not the stored metric one. The prefill is taken by value, so the caller still holds the
    // unconverted copy that apply_edit_result needs as its baseline.
    prepare_prefill_units(prefill, json_to_qstring(prefill["type"]), system);
    for (const char* key :
         {"price", "height", "floor_height_offset", "footprint_thickness", "depth", "finish_custom_height",
          "finish_custom_offset", "pitch", "line_width", "count_marker_size", "fixed_quantity"}) {
        // The contains check comes first because operator[] on a non-const Json would insert a
        // null for a missing key, and the reported result would then hold a key that the prefill
        // never had.
        if (prefill.contains(key) && prefill[key].is_number())
            prefill[key] = shown_as_field(key, prefill[key].get<double>());
    }
    // The reported thickness is 0 whatever the prefill held, which is why an item's wall thickness
    // survives an edit only through footprint_thickness.
    prefill["thickness"] = 0.0;
    return prefill;
}

// Covers two sources for a new form: the look passed in when the tool has no prefill of its own,
// and the tool's prefill. Colour must be dropped from the result in both cases.
TEST(ItemFlows, ToolPrefillsAndTheNewForm)
{
    struct Case
    {
        const char* tool;
        const char* system;
        const char* type;
        const char* unit;
    };
    // Tool name and item type are separate strings: "Cut-out" has to become "Cutout", while the
    // other three tools map to a type of the same spelling.
    const std::vector<Case> cases{
        {"Wall", "metric", "Wall", "m²"},
        {"Cut-out", "metric", "Cutout", "m²"},
        {"Count", "imperial", "Count", "pcs"},
        {"Linear", "imperial", "Linear", "ft"},
    };
    const Json look = Json({{"color", {1, 2, 3}}, {"opacity", 40}, {"line_width", 2.0}});
    for (const Case& c : cases) {
        // With nullptr as the tool prefill, the opacity of 40 checked below can only come from the
        // look.
        const NewItemForm form = new_item_form(c.tool, nullptr, look, c.system);
        EXPECT_EQ(form.effective_type, QString::fromLatin1(c.type)) << c.tool;
        EXPECT_EQ(form.initial_unit, default_unit_label_for_system(c.system, c.type)) << c.tool;
        EXPECT_FALSE(form.prefill.contains("color")) << "a new item takes the next free colour";
        EXPECT_EQ(form.prefill["opacity"], 40);
    }

    const Json rooms = tool_prefill("Rooms", "imperial");
    EXPECT_EQ(rooms["name"], "Rooms");
    EXPECT_EQ(rooms["area_kind"], "room");
    EXPECT_EQ(rooms["opacity"], 35);
    EXPECT_EQ(json_to_qstring(rooms["unit"]), area_unit_label("imperial"));
    EXPECT_EQ(tool_prefill("Gross Area", "metric")["opacity"], 28);
    // A plain tool yields null rather than an empty object, so callers can tell "no prefill" from
    // a prefill with fields.
    EXPECT_TRUE(tool_prefill("Area", "metric").is_null());
    // The look is empty here, so the name can only come from the rooms prefill. The tool is
    // "Area", which shows that the prefill's name is not replaced by the tool's.
    const NewItemForm rooms_form = new_item_form("Area", rooms, Json::object(), "metric");
    EXPECT_FALSE(rooms_form.prefill.contains("color"));
    EXPECT_EQ(rooms_form.prefill["name"], "Rooms");
}

// Lengths go in as metres times the system's factor, so one set of expected metres serves both
// systems: 2.7 * lf must come back as 2.7 whichever factor applies.
TEST(ItemFlows, NewItemFromTheResultInBothUnitSystems)
{
    for (const char* system : {"metric", "imperial"}) {
        const double lf = length_factor(system);
        Json result = Json::object();
        // The blank or zero fields in this result each probe a fallback: name and unit fall back
        // to the arguments of new_item_from_result, the height source to "fixed", the facade mode
        // to "net_both", the line width to 0.5 and the label size to 9.
        result["name"] = "  ";
        result["type"] = "Wall";
        result["unit"] = "";
        result["price"] = 10.0;
        result["height"] = 2.7 * lf;
        result["footprint_thickness"] = 0.25 * lf;
        result["thickness"] = 0.0;
        result["height_source"] = "";
        // Channels outside 0 to 255 are clamped one by one: 300 becomes 255, -4 becomes 0 and 17
        // passes through.
        result["color"] = {300, -4, 17};
        result["opacity"] = 55;
        result["line_width"] = 0.0;
        result["label_size"] = 0;
        result["facade_area_mode"] = "";
        result["evs_class"] = "117";
        result["subcomponents"] = Json::array({Json({{"name", "Brick"}})});
        const Item item = new_item_from_result(result, "Wall", "m²", nullptr, system);
        EXPECT_EQ(item.name, "Wall") << "an empty name gives the tool name";
        EXPECT_EQ(item.unit, "m²");
        EXPECT_NEAR(item.height, 2.7, 1e-12) << system;
        EXPECT_NEAR(item.footprint_thickness, 0.25, 1e-12) << system;
        EXPECT_NEAR(item.unit_price, price_to_base(10.0, "Wall", system), 1e-12);
        EXPECT_EQ(item.height_source, "fixed");
        EXPECT_EQ(item.color, (Rgb{255, 0, 17}));
        EXPECT_EQ(item.line_width, 0.5);
        EXPECT_EQ(item.label_size, 9);
        EXPECT_EQ(item.facade_area_mode, "net_both");
        EXPECT_EQ(item.area_kind, "normal");
        EXPECT_EQ(item.subcomponents.size(), 1u);
        EXPECT_TRUE(item.evs_code.isEmpty()) << "the flow numbers it";
    }
    // The price check in the loop computes its expected value with price_to_base itself, so it
    // would also hold if that function returned its input. This guard makes sure that the imperial
    // conversion really changes a price.
    if (std::abs(price_to_base(1.0, "Wall", "imperial") - 1.0) < 1e-9)
        ADD_FAILURE() << "imperial prices must convert for the table above to mean anything";
}

TEST(ItemFlows, AreaKindAndToolKindOfNewItems)
{
    const Json rooms = tool_prefill("Rooms", "metric");
    // The result carries no area_kind, so the "room" expected next has to come from the tool
    // prefill, and only as long as the type is still Area.
    Json result = Json({{"name", "Rooms"}, {"type", "Area"}});
    EXPECT_EQ(new_item_from_result(result, "Area", "m²", rooms, "metric").area_kind, "room");
    result["type"] = "Linear";
    EXPECT_EQ(new_item_from_result(result, "Area", "m²", rooms, "metric").area_kind, "normal")
        << "retyped, the room kind does not follow";

    // The form reports an empty tool kind, and the ticked fixed quantity alone turns it into
    // "budget_quantity". The unit "lump" also has to win over the "pcs" passed as fallback.
    Json count = Json({{"name", "Lump"},
                       {"type", "Count"},
                       {"use_fixed_quantity", true},
                       {"fixed_quantity", 3.0},
                       {"unit", "lump"},
                       {"tool_kind", ""}});
    const Item fixed = new_item_from_result(count, "Count", "pcs", nullptr, "metric");
    EXPECT_EQ(fixed.tool_kind, "budget_quantity");
    EXPECT_EQ(fixed.unit, "lump");
    EXPECT_TRUE(fixed.use_fixed_quantity);
    EXPECT_EQ(fixed.fixed_quantity, 3.0);

    // With an empty class the secondary code is taken ahead of the primary one, so "11" is
    // returned and not "1". An object without any of the keys gives an empty code.
    EXPECT_EQ(code_for_usage(Json({{"evs_primary", "1"}, {"evs_secondary", "11"}, {"evs_class", ""}})), "11");
    EXPECT_EQ(code_for_usage(Json::object()), "");
}

TEST(ItemFlows, EditPrefillTakesTheThicknessWhenTheFootprintIsZero)
{
    Item wall;
    wall.name = "Brick";
    wall.typ = "Wall";
    wall.thickness = 0.25;
    wall.footprint_thickness = 0.0;
    for (const char* system : {"metric", "imperial"}) {
        // Each system starts from a fresh copy, since apply_edit_result moves the 0.25 from
        // thickness to footprint_thickness and a second pass on the same item would no longer test
        // the fallback.
        Item item = wall;
        const Json prefill = edit_prefill(item, item.height);
        EXPECT_EQ(prefill["footprint_thickness"], 0.25);
        Json shown = prefill;
        prepare_prefill_units(shown, "Wall", system);
        EXPECT_NEAR(shown["footprint_thickness"].get<double>(), 0.25 * length_factor(system), 1e-12);
        // The two Json arguments are in different units: the result is in display units, the
        // prefill is still in metres as edit_prefill made it. Passing the converted copy as
        // prefill would break the comparison.
        apply_edit_result(item, as_form_reports(prefill, system), prefill, system);
        EXPECT_EQ(item.footprint_thickness, 0.25) << system;
        EXPECT_EQ(item.thickness, 0.0) << system;
    }
}

// The stored numbers must come back exactly, hence EXPECT_EQ and not EXPECT_NEAR. Writing the
// reported values back would replace them with rounded ones, and in imperial units with values
// converted there and back.
TEST(ItemFlows, AnEditKeepsTheNumbersItDidNotChange)
{
    Item item;
    item.name = "Partition";
    item.typ = "Wall";
    item.unit = "m²";
    item.unit_price = 1.0;
    item.height = 2.615;
    item.footprint_thickness = 0.125;
    item.floor_height_offset = 0.0125;
    item.depth = 0.3333;
    item.pitch_deg = 12.34567;
    item.tool_kind = "reference_area";
    for (const char* system : {"metric", "imperial"}) {
        Item edited = item;
        const Json prefill = edit_prefill(edited, edited.height);
        Json result = as_form_reports(prefill, system);
        result["name"] = "Partition renamed";
        apply_edit_result(edited, result, prefill, system);
        EXPECT_EQ(edited.name, "Partition renamed");
        EXPECT_EQ(edited.footprint_thickness, 0.125) << system;
        EXPECT_EQ(edited.height, 2.615) << system;
        EXPECT_EQ(edited.floor_height_offset, 0.0125) << system;
        EXPECT_EQ(edited.depth, 0.3333) << system;
        EXPECT_EQ(edited.unit_price, 1.0) << system;
        EXPECT_EQ(edited.pitch_deg, 12.34567) << system;
        EXPECT_EQ(edited.tool_kind, "reference_area") << "an edit keeps other tool kinds";

        // A changed field is taken as typed.
        result["height"] = 3.0;
        // The same prefill stays the baseline for this second write-back, so only the height
        // counts as changed. A tolerance is used because the typed 3.0 really goes through the
        // unit conversion.
        apply_edit_result(edited, result, prefill, system);
        EXPECT_NEAR(edited.height, length_from_display(3.0, system), 1e-12) << system;
    }
}

// Follows what depends on a changed field: the tool kind on the fixed-quantity tick, class_changed
// on the class code, and the area kind on the type.
TEST(ItemFlows, EditCodesTypesAndKinds)
{
    Item count;
    count.name = "Lump";
    count.typ = "Count";
    count.tool_kind = "budget_quantity";
    count.use_fixed_quantity = true;
    count.evs_class = "117";
    count.evs_code = "1170000001";
    Json prefill = edit_prefill(count, 0.0);
    Json result = as_form_reports(prefill, "metric");
    result["use_fixed_quantity"] = false;
    EditOutcome outcome = apply_edit_result(count, result, prefill, "metric");
    EXPECT_EQ(count.tool_kind, "") << "unticking the fixed quantity empties a budget tool kind";
    EXPECT_FALSE(outcome.class_changed);

    // Prefill and item both still hold class "117" at this point, so "118" is a real change. The
    // earlier apply reported "117" back and left class_changed false.
    result["evs_class"] = "118";
    outcome = apply_edit_result(count, result, prefill, "metric");
    EXPECT_TRUE(outcome.class_changed);
    EXPECT_EQ(count.evs_class, "118");

    Item rooms;
    rooms.name = "Rooms";
    rooms.typ = "Area";
    rooms.area_kind = "room";
    prefill = edit_prefill(rooms, 0.0);
    result = as_form_reports(prefill, "imperial");
    apply_edit_result(rooms, result, prefill, "imperial");
    EXPECT_EQ(rooms.area_kind, "room");
    result["type"] = "Roof";
    apply_edit_result(rooms, result, prefill, "imperial");
    EXPECT_EQ(rooms.area_kind, "normal");
}

// The sync writes a value only if the item uses a fixed quantity and has exactly one plain
// measurement. The return value tells whether such a measurement was found.
TEST(ItemFlows, SingleFixedCountMeasurementFollowsItsItem)
{
    std::vector<Item> items(2);
    items[0].typ = "Count";
    items[0].use_fixed_quantity = true;
    items[0].fixed_quantity = 0.0;
    items[1].typ = "Count";
    std::vector<Measurement> measurements(3);
    measurements[0].item_idx = 0;
    measurements[0].value = 5.0;
    measurements[1].item_idx = 0;
    // An opening on the same item is not a plain count, so item 0 still has a single measurement
    // to sync despite owning two entries.
    measurements[1].opening_kind = "door";
    measurements[2].item_idx = 1;
    EXPECT_TRUE(sync_single_fixed_count_measurement(items, measurements, 0));
    EXPECT_EQ(measurements[0].value, 1.0) << "a fixed quantity that is not positive counts as 1";
    items[0].fixed_quantity = 4.5;
    EXPECT_TRUE(sync_single_fixed_count_measurement(items, measurements, 0));
    EXPECT_EQ(measurements[0].value, 4.5);
    // Two different refusals: item 1 does not use a fixed quantity, and index 7 lies outside the
    // two items.
    EXPECT_FALSE(sync_single_fixed_count_measurement(items, measurements, 1));
    EXPECT_FALSE(sync_single_fixed_count_measurement(items, measurements, 7));
    measurements[2].item_idx = 0;
    EXPECT_FALSE(sync_single_fixed_count_measurement(items, measurements, 0)) << "two plain counts";
}

TEST(ItemFlows, FinishLayerDisplayHeight)
{
    Item item;
    item.typ = "Wall";
    item.height = 2.0;
    std::vector<Measurement> walls(4);
    // The 0.0 is left out of the median. The remaining 1, 2.5 and 3 give 2.5, and once the last
    // wall is popped, 1 and 3 give 3.
    const std::vector<double> heights{3.0, 1.0, 0.0, 2.5};
    for (std::size_t i = 0; i < walls.size(); ++i) {
        walls[i].typ = "Wall";
        walls[i].item_idx = 0;
        walls[i].value = heights[i];
    }
    // The stub returns the measurement's value as its height, so the test sets wall heights
    // directly without any geometry.
    const WallHeightFn by_value = [](const Measurement& m, const Item&) { return m.value; };
    EXPECT_EQ(finish_layer_item_display_height_m(0, item, walls, by_value), 2.0) << "not a finish layer";
    item.wall_draw_mode = "finish_layer";
    EXPECT_EQ(finish_layer_item_display_height_m(0, item, walls, by_value), 2.5)
        << "upper median of 1, 2.5, 3";
    walls.pop_back();
    EXPECT_EQ(finish_layer_item_display_height_m(0, item, walls, by_value), 3.0)
        << "the higher middle of 1, 3";
    item.finish_height_mode = "custom";
    item.finish_custom_height = 1.2;
    EXPECT_EQ(finish_layer_item_display_height_m(0, item, walls, by_value), 1.2);
    // The custom height of 1.2 is still set but applies only to finish layers. A normal wall uses
    // its own height, and a negative one is shown as 0.
    item.height = -1.0;
    item.wall_draw_mode = "normal";
    EXPECT_EQ(finish_layer_item_display_height_m(0, item, walls, by_value), 0.0);
}

TEST(ItemFlows, OpeningEditWithAScriptedResult)
{
    ProjectState state;
    Item door;
    door.name = "D1";
    door.typ = "Count";
    door.evs_class = "42";
    state.items = {door};
    auto opening = [](int id, int link, PointList points) {
        Measurement m;
        m.id = id;
        m.item_idx = 0;
        m.typ = "Count";
        m.opening_kind = "door";
        m.opening_width = 0.9;
        m.opening_height = 2.1;
        m.opening_mode = "count";
        m.opening_evs_class = "42";
        m.opening_link_mid = link;
        m.points = std::move(points);
        return m;
    };
    // The first opening has a point and can be searched for a wall. The second has none, so its
    // link to 11 can only be kept.
    state.measurements = {opening(1, 10, {{5.0, 5.0}}), opening(2, 11, {})};

    const Json input = opening_dialog_input(state.items[0], state.measurements, 0);
    EXPECT_EQ(input["kind"], "door");
    EXPECT_EQ(input["width"], 0.9);
    EXPECT_EQ(input["main_mode"], "count");
    EXPECT_EQ(input["evs_class"], "42");
    EXPECT_EQ(input["door_group"], "exterior");
    EXPECT_EQ(input["label_size"], 9);

    // The blank class must be trimmed to an empty code, and a marker size of 0 must end as the
    // item's 7.0.
    const Json result = Json({{"name", "D2"},
                              {"kind", "door"},
                              {"width", 1.2},
                              {"height", 2.0},
                              {"main_mode", "m2"},
                              {"evs_class", "  "},
                              {"door_group", "interior"},
                              {"count_marker_size", 0.0}});
    int calls = 0;
    const WallFinder finder = [&calls](const QString&, int, const Point& p) -> std::optional<int> {
        ++calls;
        return p.x > 0 ? std::optional<int>(20) : std::nullopt;
    };
    const OpeningEditOutcome outcome = apply_opening_edit(state, 0, result, finder);
    EXPECT_EQ(outcome.code, "");
    // The set holds old and new walls alike: 10, which lost its opening, 20, which gained it, and
    // 11, whose opening changed size. A caller that refreshed only the new links would miss wall
    // 10.
    EXPECT_EQ(outcome.linked_parents, (std::set<int>{10, 11, 20}));
    EXPECT_EQ(calls, 1) << "an opening without points keeps its link";
    EXPECT_EQ(state.measurements[0].opening_link_mid, 20);
    EXPECT_EQ(state.measurements[1].opening_link_mid, 11);
    for (const Measurement& m : state.measurements) {
        EXPECT_NEAR(m.value, 1.2 * 2.0, 1e-12) << "m2 mode gives the shape's area";
        EXPECT_EQ(m.opening_evs_class, "") << "an empty code empties each opening's class";
        EXPECT_EQ(m.opening_width, 1.2);
    }
    EXPECT_EQ(state.items[0].opening_default_width, 1.2);
    EXPECT_EQ(state.items[0].opening_default_mode, "m2");
    EXPECT_EQ(state.items[0].opening_default_door_group, "interior");
    EXPECT_EQ(state.items[0].count_marker_size, 7.0);
    EXPECT_EQ(state.items[0].evs_class, "42") << "the caller decides the item's class";
}

} // namespace
} // namespace kelvoran::item_edit
