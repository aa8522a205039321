
/*
 * Pins how project records are stored as JSON and read back: the order of their fields, the
 * defaults, the round trip through text and the leniency towards odd values. The field tables
 * drive several of the checks, while the expected names and values are written out by hand, so a
 * change to a table shows up as a difference. The populated samples first have to prove that they
 * differ from a fresh record, and only then say something about the round trip. The remaining
 * tests cover item identity, contact names, the area of an opening and finding a measurement by
 * its id. No test touches the disk or depends on another one.
 */
#include "kelvoran/base/json_io.h"
#include "kelvoran/project/model_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvoran {
namespace {

// --- Field order ---------------------------------------------------------------------------------
// The stored layout depends on these orders; they are written out here independently of the
// tables so that reordering a table is caught.

TEST(ModelsFieldOrder, EveryRecordListsItsFieldsInDeclaredOrder)
{
    // The whole list is compared, so a field that is missing, added or moved fails the test. A new
    // item field has to be entered here at the same position as in its table.
    const std::vector<std::string> item = {"name",
                                           "typ",
                                           "unit",
                                           "unit_price",
                                           "color",
                                           "opacity",
                                           "line_width",
                                           "count_marker_size",
                                           "count_marker_icon",
                                           "label_size",
                                           "height",
                                           "height_source",
                                           "floor_height_offset",
                                           "thickness",
                                           "footprint_thickness",
                                           "depth",
                                           "pitch_deg",
                                           "subcomponents",
                                           "evs_primary",
                                           "evs_secondary",
                                           "evs_class",
                                           "evs_code",
                                           "wall_use_net",
                                           "wall_include_paled",
                                           "wall_kind",
                                           "wall_draw_mode",
                                           "finish_area_basis",
                                           "finish_height_mode",
                                           "finish_custom_height",
                                           "finish_offset_mode",
                                           "finish_custom_offset",
                                           "opening_default_width",
                                           "opening_default_height",
                                           "opening_default_shape",
                                           "opening_default_straight_height",
                                           "opening_default_arch_height",
                                           "opening_default_diameter",
                                           "opening_default_mode",
                                           "opening_default_kind",
                                           "opening_default_include_sill",
                                           "opening_default_evs_class",
                                           "opening_default_door_group",
                                           "opening_spec_code",
                                           "opening_spec_qty",
                                           "opening_spec_description",
                                           "opening_spec_source",
                                           "facade_area_mode",
                                           "area_kind",
                                           "tool_kind",
                                           "fixed_quantity",
                                           "fixed_unit",
                                           "fixed_source",
                                           "use_fixed_quantity",
                                           "cutout_area_link_id"};
    // The first seven are the required ones, in the same order in which the tests below pass them
    // when building a measurement by position.
    const std::vector<std::string> measurement = {"id",
                                                  "item_idx",
                                                  "pdf_path",
                                                  "page_index",
                                                  "typ",
                                                  "points",
                                                  "value",
                                                  "holes",
                                                  "opening_kind",
                                                  "opening_width",
                                                  "opening_height",
                                                  "opening_shape",
                                                  "opening_straight_height",
                                                  "opening_arch_height",
                                                  "opening_diameter",
                                                  "opening_mode",
                                                  "opening_include_sill",
                                                  "opening_name",
                                                  "opening_evs_class",
                                                  "opening_link_mid",
                                                  "exclude_opening_links",
                                                  "offset_source_mid",
                                                  "manual_wall_net_area",
                                                  "manual_wall_gross_area",
                                                  "manual_wall_opening_deduction",
                                                  "manual_wall_net_note",
                                                  "cutout_parent_mid",
                                                  "cutout_hole_index",
                                                  "display_name",
                                                  "reference_object_id",
                                                  "reference_object_name",
                                                  "reference_base_area",
                                                  "reference_target_area"};
    const std::vector<std::string> earthwork = {"id",
                                                "kind",
                                                "name",
                                                "pdf_path",
                                                "page_index",
                                                "points",
                                                "existing_level",
                                                "planned_level",
                                                "depth_mode",
                                                "depth",
                                                "depth_from_levels",
                                                "bottom_level",
                                                "below_planned",
                                                "bottom_offset",
                                                "slope_angle",
                                                "slope_segments",
                                                "slope_backfill",
                                                "slope_backfill_value",
                                                "net",
                                                "value",
                                                "deducted",
                                                "unit",
                                                "color",
                                                "notes",
                                                "evs_class",
                                                "evs_code",
                                                "subcomponents"};
    const std::vector<std::string> phase = {"id",     "name",  "pdf_path", "page_index",
                                            "points", "color", "opacity"};
    const std::vector<std::string> contact = {"company", "first_name", "last_name",
                                              "email",   "phone",      "notes"};
    const std::vector<std::string> group = {"name", "contacts"};

    EXPECT_EQ(field_names<Item>(), item);
    EXPECT_EQ(field_names<Measurement>(), measurement);
    EXPECT_EQ(field_names<EarthworkMeasurement>(), earthwork);
    EXPECT_EQ(field_names<Phase>(), phase);
    EXPECT_EQ(field_names<ContactEntry>(), contact);
    EXPECT_EQ(field_names<ContactGroup>(), group);

    // The writer follows the same order, and writes nothing else (the identity stays in memory).
    Item sample{.name = "Wall", .typ = "Wall", .unit = "m2"};
    // Collecting the keys as they are iterated shows the stored order only because this Json type
    // keeps keys in the order of insertion.
    std::vector<std::string> written;
    const Json stored = to_json(sample);
    for (const auto& [key, value] : stored.items())
        written.push_back(key);
    EXPECT_EQ(written, item);
}

TEST(ModelsFieldOrder, RequiredFieldsAreTheLeadingOnes)
{
    // Works for every record's table, since it uses just the name and the required flag. Names are
    // gathered in table order, so the comparisons check the order too.
    auto required = [](const auto& fields) {
        std::vector<std::string> names;
        for (const auto& field : fields) {
            if (field.required)
                names.emplace_back(field.name);
        }
        return names;
    };
    EXPECT_EQ(required(item_fields()), (std::vector<std::string>{"name", "typ", "unit"}));
    EXPECT_EQ(
        required(measurement_fields()),
        (std::vector<std::string>{"id", "item_idx", "pdf_path", "page_index", "typ", "points", "value"}));
    EXPECT_EQ(required(earthwork_fields()),
              (std::vector<std::string>{"id", "kind", "name", "pdf_path", "page_index", "points"}));
    EXPECT_EQ(required(phase_fields()),
              (std::vector<std::string>{"id", "name", "pdf_path", "page_index", "points", "color"}));
    // Only the number is checked here: five of the six contact fields are required, and the list
    // above has "notes" as the sixth.
    EXPECT_EQ(required(contact_entry_fields()).size(), 5u);
    // A group without a contact list is acceptable, a group without a name is not.
    EXPECT_EQ(required(contact_group_fields()), (std::vector<std::string>{"name"}));
}

// --- Defaults ------------------------------------------------------------------------------------

TEST(ModelsDefaults, SignificantDefaultsAsWritten)
{
    const Json item = to_json(Item{.name = "A", .typ = "Area", .unit = "m2"});
    const Json measurement = to_json(Measurement{1, 0, "embedded://a.pdf#0", 0, "Area", {}, 0.0});
    const Json earthwork = to_json(EarthworkMeasurement{.id = 1, .kind = "fill", .name = "F"});
    const Json phase = to_json(Phase{.id = 1, .name = "P"});

    struct Case
    {
        // Points at one of the four constants above, which live until the end of the test, so the
        // table can mix records without copying them.
        const Json* record;
        const char* field;
        Json expected;
    };
    // A null stands for an optional value that is not set, which differs from 0 or an empty text.
    // The same idea can have different defaults in two records: the sill is included for an item's
    // openings but not for a measurement.
    const std::vector<Case> cases = {
        {&item, "unit_price", 0.0},
        {&item, "color", Json::array({80, 160, 255})},
        {&item, "opacity", 80},
        {&item, "line_width", 0.5},
        {&item, "count_marker_size", 7.0},
        {&item, "count_marker_icon", "circle"},
        {&item, "label_size", 9},
        {&item, "height_source", "fixed"},
        {&item, "subcomponents", Json::array()},
        {&item, "wall_kind", "auto"},
        {&item, "wall_draw_mode", "normal"},
        {&item, "finish_area_basis", "gross"},
        {&item, "finish_height_mode", "source"},
        {&item, "finish_offset_mode", "source_half_footprint"},
        {&item, "opening_default_shape", "rectangle"},
        {&item, "opening_default_include_sill", true},
        {&item, "opening_default_mode", ""},
        {&item, "facade_area_mode", "net_both"},
        {&item, "area_kind", "normal"},
        {&item, "use_fixed_quantity", false},
        {&measurement, "holes", nullptr},
        {&measurement, "opening_shape", "rectangle"},
        {&measurement, "opening_include_sill", false},
        {&measurement, "opening_link_mid", nullptr},
        {&measurement, "offset_source_mid", nullptr},
        {&measurement, "cutout_parent_mid", nullptr},
        {&measurement, "cutout_hole_index", nullptr},
        {&earthwork, "depth_mode", "manual"},
        {&earthwork, "unit", "m3"},
        {&earthwork, "color", Json::array({210, 130, 50})},
        {&earthwork, "slope_segments", Json::array()},
        {&phase, "opacity", 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const Json& actual = c.record->at(c.field);
        // Json regards 80 and 80.0 as equal, so this comparison alone would accept an integer
        // where a real belongs. The type check after it tells them apart.
        EXPECT_EQ(actual, c.expected);
        // Integers stay integers and reals stay reals in the file.
        EXPECT_EQ(actual.type(), c.expected.type());
    }
}

TEST(ModelsDefaults, ReaderFillsEveryMissingFieldWithTheRecordDefault)
{
    // Gives nothing but the three required fields. Comparing whole records then covers all the
    // others, without naming them.
    const Item read = item_from_json(Json{{"name", "Wall"}, {"typ", "Wall"}, {"unit", "m2"}});
    EXPECT_EQ(read, (Item{.name = "Wall", .typ = "Wall", .unit = "m2"}));

    const Measurement m = measurement_from_json(Json{{"id", 3},
                                                     {"item_idx", 1},
                                                     {"pdf_path", "k"},
                                                     {"page_index", 2},
                                                     {"typ", "Linear"},
                                                     {"points", Json::array({Json::array({1, 2})})},
                                                     {"value", 4.5}});
    // The stored vertex has the integers 1 and 2, which are read as real coordinates.
    EXPECT_EQ(m, (Measurement{3, 1, "k", 2, "Linear", {{1.0, 2.0}}, 4.5}));

    const EarthworkMeasurement e = earthwork_from_json(Json{{"id", 1},
                                                            {"kind", "fill"},
                                                            {"name", "F"},
                                                            {"pdf_path", "k"},
                                                            {"page_index", 0},
                                                            {"points", Json::array()}});
    // The page index 0 and the empty point list are left out of the expected record, because they
    // equal its defaults.
    EXPECT_EQ(e, (EarthworkMeasurement{.id = 1, .kind = "fill", .name = "F", .pdf_path = "k"}));
}

TEST(ModelsDefaults, ItemsDoNotShareTheirSubcomponentLists)
{
    Item first{.name = "A", .typ = "Wall", .unit = "m2"};
    Item second{.name = "B", .typ = "Wall", .unit = "m2"};
    // Changes one item after both exist. A list shared between items would show the entry in the
    // second one as well.
    first.subcomponents.push_back(Json{{"name", "Plaster"}});
    EXPECT_TRUE(second.subcomponents.empty());

    // Nor do items read from files, or copies made for a snapshot.
    Item read_a = item_from_json(Json{{"name", "A"}, {"typ", "Wall"}, {"unit", "m2"}});
    Item read_b = item_from_json(Json{{"name", "B"}, {"typ", "Wall"}, {"unit", "m2"}});
    read_a.subcomponents.push_back(Json::object());
    EXPECT_TRUE(read_b.subcomponents.empty());

    // The copy has to be deep: the next step changes a value inside an entry, which a copy sharing
    // its entries would pass on to the original.
    Item copy = first;
    copy.subcomponents[0]["name"] = "Paint";
    EXPECT_EQ(first.subcomponents[0]["name"], "Plaster");

    // Earthworks have two lists of their own, so both are changed and both are checked.
    EarthworkMeasurement e1{.id = 1};
    EarthworkMeasurement e2{.id = 2};
    e1.slope_segments.push_back(0);
    e1.subcomponents.push_back(Json::object());
    EXPECT_TRUE(e2.slope_segments.empty());
    EXPECT_TRUE(e2.subcomponents.empty());
}

// --- Round trip ----------------------------------------------------------------------------------

Item populated_item()
{
    // The letters outside ASCII in the name and the unit show that text survives being written and
    // parsed.
    Item item{.name = "Außenwand 24", .typ = "Wall", .unit = "m³"};
    // A whole number on purpose: written as "42" instead of "42.0" it would come back as an
    // integer, which the round trip test looks for.
    item.unit_price = 42.0;
    item.color = {1, 2, 3};
    item.opacity = 55;
    item.line_width = 2.25;
    item.count_marker_size = 12.0;
    item.count_marker_icon = "diamond";
    item.label_size = 14;
    item.height = 2.7;
    item.height_source = "floor";
    item.floor_height_offset = -0.2;
    item.thickness = 0.3;
    item.footprint_thickness = 0.24;
    item.depth = 1.5;
    item.pitch_deg = 30.0;
    // The key "custom_key" is no field of a record, so it shows that entries of this list are kept
    // as they are, nested values included.
    item.subcomponents = {Json{{"name", "Brick"}, {"unit", "m2"}, {"custom_key", Json::array({1, 2})}}};
    item.evs_primary = "2";
    item.evs_secondary = "21";
    item.evs_class = "211";
    item.evs_code = "211001";
    item.wall_use_net = true;
    item.wall_include_paled = true;
    item.wall_kind = "masonry";
    item.wall_draw_mode = "finish_layer";
    item.finish_area_basis = "net_snapshot";
    item.finish_height_mode = "custom";
    item.finish_custom_height = 2.4;
    item.finish_offset_mode = "custom";
    item.finish_custom_offset = 0.05;
    item.opening_default_width = 0.9;
    item.opening_default_height = 2.1;
    item.opening_default_shape = "arch_top";
    item.opening_default_straight_height = 1.8;
    item.opening_default_arch_height = 0.3;
    item.opening_default_diameter = 0.6;
    item.opening_default_mode = "m2";
    item.opening_default_kind = "door";
    // False, since the default is true. In the measurement sample the same flag is the other way
    // round.
    item.opening_default_include_sill = false;
    item.opening_default_evs_class = "33";
    item.opening_default_door_group = "interior";
    item.opening_spec_code = "D01";
    item.opening_spec_qty = 4;
    item.opening_spec_description = "Door 9x21";
    item.opening_spec_source = "schedule.pdf";
    item.facade_area_mode = "gross";
    item.area_kind = "room";
    item.tool_kind = "budget_quantity";
    item.fixed_quantity = 12.5;
    item.fixed_unit = "kg";
    item.fixed_source = "by hand";
    item.use_fixed_quantity = true;
    item.cutout_area_link_id = "cutout-area-1700000000000-0042";
    return item;
}

// Counterpart of the item sample, with the seven required values given by position and the rest by
// name.
Measurement populated_measurement()
{
    Measurement m{7, 3, "embedded://plan.pdf#0123456789ab", 2, "Wall", {{0.0, 0.0}, {150.5, -20.25}}, 12.0};
    m.holes = std::vector<PointList>{{{1, 1}, {2, 1}, {2, 2}}};
    m.opening_kind = "window";
    m.opening_width = 1.2;
    m.opening_height = 1.5;
    m.opening_shape = "round";
    m.opening_straight_height = 1.1;
    m.opening_arch_height = 0.4;
    m.opening_diameter = 0.8;
    m.opening_mode = "m2";
    m.opening_include_sill = true;
    m.opening_name = "W1";
    m.opening_evs_class = "34";
    // 0 is a real id here and not a sign for "no link", so code that tests the number instead of
    // whether it is set would lose it. The hole index further down is 0 for the same reason.
    m.opening_link_mid = 0;
    m.exclude_opening_links = true;
    m.offset_source_mid = 5;
    m.manual_wall_net_area = 10.5;
    m.manual_wall_gross_area = 12.0;
    m.manual_wall_opening_deduction = 1.5;
    m.manual_wall_net_note = "snapshot";
    m.cutout_parent_mid = 9;
    m.cutout_hole_index = 0;
    m.display_name = "Kitchen";
    m.reference_object_id = "ref-1";
    m.reference_object_name = "Flat A";
    m.reference_base_area = 80.0;
    m.reference_target_area = 95.5;
    return m;
}

// Guards the samples themselves: a field still at its default would make the round trip test pass
// without proving anything. The fields come from the table, so a newly added one is checked
// without a change here.
template <typename Record>
void expect_every_field_differs_from_default(const Record& populated, const Record& fresh)
{
    const Json a = to_json(populated);
    const Json b = to_json(fresh);
    for (const auto& name : field_names<Record>()) {
        // These fields are left out of the comparison, so a sample that keeps one of them at its
        // default is not reported.
        if (name == "name" || name == "typ" || name == "unit" || name == "id" || name == "pdf_path")
            continue;
        // Looking the name up also fails with an exception if the writer left the field out.
        EXPECT_NE(a.at(name), b.at(name)) << "populated sample leaves " << name << " at its default";
    }
}

TEST(ModelsRoundTrip, FullyPopulatedItemSurvivesTheFileText)
{
    const Item item = populated_item();
    // Must hold first, as the comparison after the round trip is only as good as the sample.
    expect_every_field_differs_from_default(item, Item{});
    // Goes through the text as well as the Json value, since the difference between 42 and 42.0
    // can get lost only in the text.
    const Item back = item_from_json(parse_json(dump_json(to_json(item))));
    EXPECT_EQ(back, item);
    // A whole real stays a real in the text, an integer stays an integer.
    const Json text_form = parse_json(dump_json(to_json(item)));
    EXPECT_TRUE(text_form.at("unit_price").is_number_float());
    EXPECT_TRUE(text_form.at("opacity").is_number_integer());
    EXPECT_EQ(text_form.at("subcomponents")[0].at("custom_key"), Json::array({1, 2}));
}

TEST(ModelsRoundTrip, FullyPopulatedMeasurementSurvivesTheFileText)
{
    const Measurement m = populated_measurement();
    expect_every_field_differs_from_default(m, Measurement{});
    const Json stored = to_json(m);
    // The points are stored as plain pairs of reals, without names for the coordinates.
    EXPECT_EQ(stored.at("points"), Json::parse("[[0.0, 0.0], [150.5, -20.25]]"));
    // The link to id 0 has to be stored as a number and not as null.
    EXPECT_EQ(stored.at("opening_link_mid"), 0);
    EXPECT_EQ(measurement_from_json(parse_json(dump_json(stored))), m);
}

TEST(ModelsRoundTrip, EarthworkPhaseAndContactsSurvive)
{
    EarthworkMeasurement e{.id = 4, .kind = "excavation", .name = "Pit", .pdf_path = "k", .page_index = 1};
    e.points = {{0, 0}, {10, 0}, {10, 10}};
    e.depth_mode = "bottom_level";
    // The segments are deliberately not in ascending order, so sorting them on the way would be
    // noticed.
    e.slope_segments = {2, 0};
    e.slope_backfill = true;
    e.net = true;
    e.color = {9, 8, 7};
    e.subcomponents = {Json{{"name", "Haul"}, {"segments", Json::array({1})}}};
    EXPECT_EQ(earthwork_from_json(parse_json(dump_json(to_json(e)))), e);

    const Phase p{.id = 2,
                  .name = "Stage 1",
                  .pdf_path = "k",
                  .page_index = 0,
                  .points = {{0, 0}, {1, 0}, {1, 1}},
                  .color = {120, 160, 200}};
    // The phase skips the text and checks just the conversion to Json and back.
    EXPECT_EQ(phase_from_json(to_json(p)), p);

    ContactGroup g{.name = "Roofers"};
    // The values stand in declared order: company, first name, last name, email, phone, notes.
    g.contacts.push_back({"Acme", "Ann", "Lee", "ann@acme.test", "+372 5555", "call first"});
    EXPECT_EQ(contact_group_from_json(parse_json(dump_json(to_json(g)))), g);
}

TEST(ModelsRoundTrip, NoHolesAndAnEmptyHoleListStayApart)
{
    Measurement none{1, 0, "k", 0, "Area", {{0, 0}, {1, 0}, {1, 1}}, 0.5};
    Measurement empty = none;
    // The list is now set but holds nothing, while the record it was copied from has no list at
    // all.
    empty.holes = std::vector<PointList>{};

    const Json none_json = to_json(none);
    const Json empty_json = to_json(empty);
    // The two states need different stored forms, null and [], or reading could not tell them
    // apart again.
    EXPECT_TRUE(none_json.at("holes").is_null());
    EXPECT_EQ(empty_json.at("holes"), Json::array());

    const Measurement none_back = measurement_from_json(parse_json(dump_json(none_json)));
    const Measurement empty_back = measurement_from_json(parse_json(dump_json(empty_json)));
    EXPECT_FALSE(none_back.holes.has_value());
    // Stops the test if the list is not set, because the next check dereferences it.
    ASSERT_TRUE(empty_back.holes.has_value());
    EXPECT_TRUE(empty_back.holes->empty());
}

TEST(ModelsRoundTrip, UnknownKeysInsideSubcomponentsPassThroughInOrder)
{
    // Of the three entries only the first is an object, so the number 5 and the text "junk" are
    // dropped. Its keys are not in alphabetical order, to show that nothing sorts them.
    const Json stored = Json::parse(R"({"name": "W", "typ": "Wall", "unit": "m2",
        "subcomponents": [{"zeta": 1, "name": "Plaster", "alpha": {"nested": [1.5, "x"]}}, 5, "junk"]})");
    const Item item = item_from_json(stored);
    ASSERT_EQ(item.subcomponents.size(), 1u) << "entries that are no map are no sub-components";
    const Json row = to_json(item).at("subcomponents")[0];
    // Comparing the text instead of the values pins the order of the keys too.
    EXPECT_EQ(row.dump(), R"({"zeta":1,"name":"Plaster","alpha":{"nested":[1.5,"x"]}})");
}

// --- Reader leniency -------------------------------------------------------------------------

TEST(ModelsReader, ReadsValuesTheWayOlderFilesHoldThem)
{
    struct Case
    {
        const char* field;
        Json stored;
        Json expected; // as written back
    };
    // A value that can be converted is converted, and one that cannot gives the default: "12.5"
    // becomes 12.5, while "large" gives the label size 9. Whole-number fields cut off the
    // fraction, so "40.7" becomes 40. Colours take three components and limit them to 255, so
    // [10.0, "20", 300, 99] becomes [10, 20, 255]. With fewer than three, or with a hex text that
    // is too short, the default colour is used.
    const std::vector<Case> cases = {
        {"unit_price", 3, 3.0},
        {"unit_price", "12.5", 12.5},
        {"unit_price", " 7 ", 7.0},
        {"unit_price", "abc", 0.0},
        {"unit_price", nullptr, 0.0},
        {"opacity", 55.0, 55},
        {"opacity", "40", 40},
        {"opacity", "40.7", 40},
        {"label_size", "large", 9},
        {"wall_use_net", 1, true},
        {"opening_default_include_sill", 0, false},
        {"use_fixed_quantity", "true", true},
        {"use_fixed_quantity", "maybe", false},
        {"color", "#ff8000", Json::array({255, 128, 0})},
        {"color", "#ff80", Json::array({80, 160, 255})},
        {"color", Json::array({10.0, "20", 300, 99}), Json::array({10, 20, 255})},
        {"color", Json::array({1, 2}), Json::array({80, 160, 255})},
        {"color", nullptr, Json::array({80, 160, 255})},
        {"evs_code", 211001, "211001"},
        {"subcomponents", "none", Json::array()},
        {"opening_spec_qty", 3.0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.stored.dump());
        // A valid item to start from, so the field under test is the only unusual one.
        Json stored{{"name", "I"}, {"typ", "Count"}, {"unit", "pcs"}};
        stored[c.field] = c.stored;
        // Reading and writing again shows what the next save would put in the file.
        const Json written = to_json(item_from_json(stored));
        EXPECT_EQ(written.at(c.field), c.expected);
        // Needed for rows such as 55.0 for the opacity, which equals 55 but has to be written as
        // an integer.
        EXPECT_EQ(written.at(c.field).type(), c.expected.type());
    }
}

TEST(ModelsReader, MissingColourAndUnknownKeysAreHandled)
{
    // Has no colour, and three keys that are no fields of an item.
    const Json stored = Json::parse(R"({"name": "I", "typ": "Count", "unit": "pcs",
        "use_model_quantity": true, "model_quantity": 12, "type": "Count"})");
    const Item item = item_from_json(stored);
    EXPECT_EQ(item.color, (Rgb{80, 160, 255}));
    const Json written = to_json(item);
    // Equal sizes mean that the writer puts out as many keys as the table has fields, so nothing
    // unknown is carried along.
    EXPECT_EQ(written.size(), item_fields().size());
    EXPECT_FALSE(written.contains("use_model_quantity"));
    EXPECT_FALSE(written.contains("type"));
}

TEST(ModelsReader, MeasurementNumbersAndLinks)
{
    // Mixes forms that are still readable, such as a text for the id and 2.0 for the index, with
    // optional values that are not.
    const Json stored = Json::parse(R"({"id": "12", "item_idx": 2.0, "pdf_path": "k", "page_index": 0,
        "typ": "Count", "points": [["10", 20], [3.5, 4, 99]], "value": "1",
        "opening_link_mid": "4", "cutout_hole_index": "x", "holes": "broken"})");
    const Measurement m = measurement_from_json(stored);
    EXPECT_EQ(m.id, 12);
    EXPECT_EQ(m.item_idx, 2);
    // The text "10" counts as a coordinate, and the third number of the second vertex is ignored.
    EXPECT_EQ(m.points, (PointList{{10, 20}, {3.5, 4}}));
    EXPECT_DOUBLE_EQ(m.value, 1.0);
    EXPECT_EQ(m.opening_link_mid, 4);
    // An unreadable optional index becomes unset. It must not turn into 0, which would refer to
    // the first hole.
    EXPECT_FALSE(m.cutout_hole_index.has_value());
    EXPECT_FALSE(m.holes.has_value());
}

TEST(ModelsReader, MissingOrUnreadableRequiredFieldThrows)
{
    // A complete record, from which each measurement case departs in a single way, so the error
    // can come from that field alone.
    const Json measurement = Json::parse(R"({"id": 1, "item_idx": 0, "pdf_path": "k", "page_index": 0,
        "typ": "Linear", "points": [[0, 0], [1, 1]], "value": 1.0})");
    struct Case
    {
        const char* what;
        bool is_measurement;
        Json stored;
        const char* field;
    };
    // Takes the record by value, so the shared original stays complete for the following cases.
    // The same goes for the other helper.
    auto without = [](Json value, const char* key) {
        value.erase(key);
        return value;
    };
    auto with = [](Json value, const char* key, Json v) {
        value[key] = std::move(v);
        return value;
    };
    const Json item{{"name", "I"}, {"typ", "Wall"}, {"unit", "m2"}};
    // In a required field, null and unreadable text count as errors just like a missing key. A
    // single bad vertex spoils the whole point list, and the error then names "points". This is
    // stricter than for optional fields, where a bad value quietly gives the default.
    const std::vector<Case> cases = {
        {"item without unit", false, without(item, "unit"), "unit"},
        {"item with null name", false, with(item, "name", nullptr), "name"},
        {"measurement without points", true, without(measurement, "points"), "points"},
        {"measurement with an unreadable vertex", true,
         with(measurement, "points", Json::parse(R"([[0, 0], [1]])")), "points"},
        {"measurement with text id", true, with(measurement, "id", "seven"), "id"},
        {"measurement without value", true, without(measurement, "value"), "value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            if (c.is_measurement)
                (void)measurement_from_json(c.stored);
            else
                (void)item_from_json(c.stored);
            // Reached only if the reader accepted the record. It marks the test as failed and lets
            // the loop go on with the next case.
            ADD_FAILURE() << "no error";
        } catch (const RecordError& error) {
            // The error has to name the field at fault, not merely be thrown.
            EXPECT_EQ(error.field(), c.field);
        }
    }
    // The phase lacks its colour. For an item that gives a default, but in a phase the colour is
    // required.
    EXPECT_THROW((void)phase_from_json(Json::parse(
                     R"({"id": 1, "name": "P", "pdf_path": "k", "page_index": 0, "points": []})")),
                 RecordError);
    // An array has no fields, so it is refused with the same type of error.
    EXPECT_THROW((void)item_from_json(Json::array()), RecordError);
    // Read on its own, an incomplete contact is an error. Inside a group it is handled
    // differently, as the next test shows.
    EXPECT_THROW((void)contact_entry_from_json(Json{{"company", "A"}}), RecordError);
}

TEST(ModelsReader, BrokenContactIsLeftOutOfItsGroup)
{
    // The second contact lacks required fields and the third is no object, while the first is
    // complete because empty texts are allowed and the notes are optional.
    const Json stored = Json::parse(R"({"name": "G", "contacts": [
        {"company": "A", "first_name": "", "last_name": "", "email": "a@x", "phone": ""},
        {"company": "B"},
        "junk"]})");
    const ContactGroup group = contact_group_from_json(stored);
    // Stops here if the size is wrong, because the next check reads the first entry.
    ASSERT_EQ(group.contacts.size(), 1u);
    EXPECT_EQ(group.contacts[0].company, "A");
}

// --- Construction and identity -----------------------------------------------------------------

TEST(ModelsConstruction, MeasurementByPositionAndItemIdentity)
{
    // Building by position relies on the declared order of the first seven fields. Swapping two of
    // the same type would still compile, so each value here is checked one by one.
    const Measurement m{5, 1, "k", 3, "Linear", {{0, 0}, {300, 0}}, 2.0};
    EXPECT_EQ(m.id, 5);
    EXPECT_EQ(m.item_idx, 1);
    EXPECT_EQ(m.pdf_path, "k");
    EXPECT_EQ(m.page_index, 3);
    EXPECT_EQ(m.typ, "Linear");
    EXPECT_EQ(m.points.size(), 2u);
    EXPECT_DOUBLE_EQ(m.value, 2.0);

    const Item a{.name = "A", .typ = "Area", .unit = "m2"};
    const Item b{.name = "A", .typ = "Area", .unit = "m2"};
    // Each newly built item gets an identity of its own, even when all its fields are the same.
    EXPECT_NE(a.uid(), b.uid());
    EXPECT_EQ(a, b) << "identity takes no part in comparing fields";

    // A copy keeps the identity, so an item can be recognised in a snapshot of the project.
    const Item snapshot = a;
    EXPECT_EQ(snapshot.uid(), a.uid());
    std::vector<Item> items{b, a};
    // The identity moves with the item and does not belong to a position in the list: after the
    // swap, the first place holds the copy of the first item.
    std::swap(items[0], items[1]);
    EXPECT_EQ(items[0].uid(), a.uid());

    // The way to get a real second item: the fields are taken over, the identity is not.
    const Item duplicate = a.with_new_identity();
    EXPECT_NE(duplicate.uid(), a.uid());
    EXPECT_EQ(duplicate, a);

    // The identity is not stored, so an item read from a file is a new one, even with the same
    // contents.
    const Item reread = item_from_json(to_json(a));
    EXPECT_NE(reread.uid(), a.uid());
}

TEST(ModelsContacts, DisplayName)
{
    struct Case
    {
        ContactEntry contact;
        const char* expected;
    };
    // The name is sought in steps: first and last name, whichever are there, then the company,
    // then the email address, and finally an empty text. Each part is trimmed first, so a company
    // made of blanks counts as missing and the address is shown. With just one of the two names,
    // no blank is left next to it.
    const std::vector<Case> cases = {
        {{"Acme", "Ann", "Lee", "ann@acme.test", ""}, "Ann Lee"},
        {{"Acme", "Ann", "", "ann@acme.test", ""}, "Ann"},
        {{"Acme", "", "Lee", "", ""}, "Lee"},
        {{"Acme", "  Ann ", "", "", ""}, "Ann"},
        {{"Acme", "", "", "ann@acme.test", ""}, "Acme"},
        {{"", "", "", "ann@acme.test", ""}, "ann@acme.test"},
        {{"  ", "", "", "ann@acme.test", ""}, "ann@acme.test"},
        {{"", "", "", "", ""}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.contact.display_name(), QString::fromUtf8(c.expected)) << c.expected;
}

// --- Opening area ------------------------------------------------------------------------------

TEST(ModelsOpeningArea, OpeningAreaValue)
{
    struct Case
    {
        const char* what;
        const char* shape;
        const char* mode;
        double width;
        double height;
        double value;
        double diameter;
        double expected;
    };
    // In "m2" mode, in either case, the area from shape and size comes first: 1.0 by 2.0 gives 2.0
    // although 5.0 is stored. Without a size the stored value is used, but never below 0. The
    // other modes listed use the size alone, so a stored 4.0 without a size gives 0. The round
    // opening of diameter 1 has an area of pi / 4, about 0.785. The half arch, 1 wide and 2 high,
    // is a rectangle of 1 by 1.5 under a half circle of radius 0.5: 1.5 + 0.3927 = 1.8927.
    const std::vector<Case> cases = {
        {"m2 in capitals, nothing stored", "rectangle", "M2", 1.2, 2.1, 0.0, 0.0, 2.52},
        {"m2 keeps the stored value without a size", "rectangle", "m2", 0.0, 0.0, 3.0, 0.0, 3.0},
        {"m2 never negative", "rectangle", "m2", 0.0, 0.0, -1.0, 0.0, 0.0},
        {"m2 prefers the shape area", "rectangle", "m2", 1.0, 2.0, 5.0, 0.0, 2.0},
        {"m2 round from its diameter", "round", "m2", 0.0, 0.0, 0.0, 1.0, 0.7853981633974483},
        {"piece mode, no width", "rectangle", "pcs", 0.0, 2.1, 1.0, 0.0, 0.0},
        {"piece mode", "rectangle", "", 0.9, 2.1, 1.0, 0.0, 1.89},
        {"piece mode ignores the stored value", "rectangle", "count", 0.0, 0.0, 4.0, 0.0, 0.0},
        {"negative sizes", "rectangle", "pcs", -1.0, 2.0, 0.0, 0.0, 0.0},
        {"half arch", "half_arch_top", "tk", 1.0, 2.0, 1.0, 0.0, 1.8926990816987241},
    };
    for (const auto& c : cases) {
        // The straight and arch heights are not set, so the half arch has to take the rise of its
        // arch from the width.
        Measurement m{1, 0, "k", 0, "Count", {{0, 0}}, c.value};
        m.opening_shape = c.shape;
        m.opening_mode = c.mode;
        m.opening_width = c.width;
        m.opening_height = c.height;
        m.opening_diameter = c.diameter;
        // Products such as 1.2 * 2.1 are not exact in binary, so a tiny difference is allowed.
        EXPECT_NEAR(opening_area_val(m), c.expected, 1e-12) << c.what;
    }
}

} // namespace
} // namespace kelvoran

TEST(ModelsLookup, AMeasurementIsFoundByItsIdWhereverItStands)
{
    // The ids are neither sorted nor equal to the positions: id 2 stands at index 1, while index 2
    // holds id 40. A search that took the id for an index, or relied on sorted ids, would fail.
    std::vector<kelvoran::Measurement> measurements(3);
    measurements[0].id = 7;
    measurements[1].id = 2;
    measurements[2].id = 40;
    EXPECT_EQ(kelvoran::measurement_index_of_id(measurements, 40), std::optional<std::size_t>(2));
    // Comparing addresses shows that the result points into the vector itself and is no copy, so
    // it is valid only as long as the vector keeps its elements in place.
    EXPECT_EQ(kelvoran::measurement_with_id(measurements, 2), &measurements[1]);
    // An unknown id is an ordinary result: no index here, and a null pointer from the other
    // function. Callers have to check before they use either.
    EXPECT_EQ(kelvoran::measurement_index_of_id(measurements, 3), std::nullopt);
    EXPECT_EQ(kelvoran::measurement_with_id(measurements, 3), nullptr);
    // An empty list gives the same answer as an unknown id.
    EXPECT_EQ(kelvoran::measurement_with_id({}, 7), nullptr);
}
