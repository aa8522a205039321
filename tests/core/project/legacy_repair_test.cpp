// The repairs that opening a project applies: older layouts, colours, saved PDF keys in page maps,
// item entries, openings, net walls, item repairs, budget overrides, procurement code overrides and
// quantity set ids.

#include "kelvoran/codes/units.h"
#include "kelvoran/project/legacy_repair.h"
#include "kelvoran/project/project_reader.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

Json parse(const char* text)
{
    return parse_json(text);
}

Item make_item(const QString& name, const QString& typ, const QString& unit = QStringLiteral("m²"))
{
    Item item;
    item.name = name;
    item.typ = typ;
    item.unit = unit;
    return item;
}

// Builds a measurement on the first page of a fixed embedded PDF. The braces fill the members by
// position, so a change in the order of Measurement's fields has to be followed here.
Measurement make_measurement(int id, int item_idx, const QString& typ, PointList points, double value = 0.0)
{
    Measurement m{id,   item_idx, QStringLiteral("embedded://a.pdf#0123456789ab"), 0, typ, std::move(points),
                  value};
    return m;
}

TEST(LegacyRepairColour, ReadsHexTextAndListsElseFallsBack)
{
    struct Case
    {
        const char* json;
        Rgb expected;
    };
    // Blanks around the text are trimmed and hex digits may be in either case. List parts are cut
    // to whole numbers, so 2.9 gives 2, and number text such as "3" is read. One bad part, a short
    // list or a wrong length rejects the whole colour instead of filling in the rest.
    const std::vector<Case> cases{
        {R"("#ff8000")", {255, 128, 0}},         {R"("  #0A0b0C  ")", {10, 11, 12}},
        {R"([1, 2.9, "3"])", {1, 2, 3}},         {R"("#ff80")", LEGACY_FALLBACK_COLOUR},
        {R"("orange")", LEGACY_FALLBACK_COLOUR}, {R"("#gg0000")", LEGACY_FALLBACK_COLOUR},
        {R"([1, 2])", LEGACY_FALLBACK_COLOUR},   {R"([1, "x", 3])", LEGACY_FALLBACK_COLOUR},
        {"null", LEGACY_FALLBACK_COLOUR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_colour(parse(c.json)), c.expected) << c.json;
}

TEST(LegacyRepairLayouts, OlderItemListBecomesItems)
{
    // Of the five older entries two survive: the second "Outer wall" is a duplicate, one has an
    // empty name and 42 is no item. Entries come as name and type pairs or as objects, and their
    // settings are looked up under the key "name::type".
    const Json payload = parse(R"({
        "used_items": [["Outer wall", "Wall"], {"name": " Floor ", "type": "Area"}, ["Outer wall", "Wall"],
                       ["", "Area"], 42],
        "item_defaults": {"Outer wall::Wall": {"wall_height": 2.8, "wall_width": "0.3"}},
        "item_colors": {"Floor::Area": "#102030"},
        "item_opacity": {"Floor::Area": 55.7}
    })");
    const LegacyLists lists = convert_legacy_layouts(payload, QStringLiteral("metric"));
    ASSERT_TRUE(lists.items);
    ASSERT_EQ(lists.items->size(), 2u);
    const Json& wall = (*lists.items)[0];
    EXPECT_EQ(wall["name"], "Outer wall");
    EXPECT_EQ(wall["typ"], "Wall");
    EXPECT_EQ(from_utf8(wall["unit"].get<std::string>()), default_unit_label_for_system("metric", "Wall"));
    EXPECT_DOUBLE_EQ(wall["height"].get<double>(), 2.8);
    EXPECT_DOUBLE_EQ(wall["thickness"].get<double>(), 0.3);
    // The wall has no entry in item_opacity or item_colors, so the converter's own defaults apply,
    // an opacity of 80 and this blue. They differ from LEGACY_FALLBACK_COLOUR's role of replacing
    // unreadable colours.
    EXPECT_EQ(wall["opacity"], 80);
    EXPECT_EQ(wall["color"], parse("[80, 160, 255]"));
    // The name was saved as " Floor ". It has to be trimmed before the lookup, or the keys
    // "Floor::Area" would not be found and the defaults would be used.
    const Json& floor = (*lists.items)[1];
    EXPECT_EQ(floor["name"], "Floor");
    EXPECT_EQ(floor["color"], parse("[16, 32, 48]"));
    // The fraction is cut off, not rounded: 55.7 gives 55.
    EXPECT_EQ(floor["opacity"], 55);

    // A current item list is never replaced by the older one.
    const Json current = parse(R"({"items": [{"name": "A", "typ": "Area", "unit": "m2"}],
                                   "used_items": [["B", "Area"]]})");
    EXPECT_FALSE(convert_legacy_layouts(current, QStringLiteral("metric")).items);
}

TEST(LegacyRepairLayouts, OlderMeasurementsFindOrCreateTheirItemsAndPages)
{
    // Mixes one current entry with three older ones and two that have to be dropped, the one
    // without a name and the plain text. An older entry names its item by name and type instead of
    // item_idx, and its page comes either as page or as page_index.
    const Json payload = parse(R"({
        "items": [{"name": "Slab", "typ": "Area", "unit": "m²"}],
        "measurements": [
            {"id": 5, "item_idx": 0, "typ": "Area", "pdf_path": "k", "page_index": 1, "points": []},
            {"name": "Slab", "type": "Area", "page": 3, "pdf": "old.pdf", "points": [[0, 0]], "value": "2.5"},
            {"name": "Door", "typ": "Count", "page": 0, "points": [[1, 1]]},
            {"name": "Door", "typ": "Count", "page_index": 4, "units": "pcs", "id": 9},
            {"name": "", "typ": "Count"},
            "junk"
        ]
    })");
    const LegacyLists lists = convert_legacy_layouts(payload, QStringLiteral("metric"));
    ASSERT_TRUE(lists.measurements);
    ASSERT_TRUE(lists.items);
    ASSERT_EQ(lists.items->size(), 2u) << "the door item is created once for both of its measurements";
    EXPECT_EQ((*lists.items)[1]["name"], "Door");
    EXPECT_EQ((*lists.items)[1]["unit"], "pcs");

    const Json& m = *lists.measurements;
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0]["id"], 5) << "a current entry is kept as it is";
    // The name and type match the existing Slab, so the measurement links to index 0 and no item
    // is added.
    EXPECT_EQ(m[1]["item_idx"], 0);
    // The saved page 3 becomes index 2, as current measurements count pages from 0.
    EXPECT_EQ(m[1]["page_index"], 2) << "page counts from 1";
    EXPECT_EQ(m[1]["pdf_path"], "old.pdf");
    EXPECT_DOUBLE_EQ(m[1]["value"].get<double>(), 2.5);
    EXPECT_EQ(m[1]["id"], 1) << "the running legacy number";
    // The new Door item was appended after Slab, so it has index 1, and the second Door entry
    // below finds the same one.
    EXPECT_EQ(m[2]["item_idx"], 1);
    EXPECT_EQ(m[2]["page_index"], 0) << "page 0 stays on the first page";
    // The running number advances to 2 for the second older entry without an id. The last entry
    // has its own id, 9, and keeps it.
    EXPECT_EQ(m[2]["id"], 2);
    EXPECT_EQ(m[3]["item_idx"], 1);
    EXPECT_EQ(m[3]["page_index"], 4) << "a page index is taken as it is";
    EXPECT_EQ(m[3]["id"], 9);
}

// A blank text is an empty value as much as a missing one: the older key behind it is read.
TEST(LegacyRepairLayouts, BlankTypeFallsBackToTheOlderKey)
{
    // With the blank "typ" taken at face value, the lookup would search for a Slab without a type,
    // miss the existing area item and leave the measurement unlinked or on a duplicate.
    const Json payload = parse(R"({
        "items": [{"name": "Slab", "typ": "Area", "unit": "m²"}],
        "measurements": [{"name": "Slab", "typ": "", "type": "Area", "page": 1, "points": [[0, 0]]}]
    })");
    const LegacyLists lists = convert_legacy_layouts(payload, QStringLiteral("metric"));
    ASSERT_TRUE(lists.measurements);
    ASSERT_EQ(lists.measurements->size(), 1u);
    EXPECT_EQ((*lists.measurements)[0]["item_idx"], 0) << "found by the type of the older key";
    EXPECT_FALSE(lists.items) << "no second Slab item is created";
}

TEST(LegacyRepairIds, QuantitySetIdIsTheDigestOfTheSortedAsciiText)
{
    // The keys are given out of order and the values sit on the borders between number formats.
    // Since the id is a digest of the text, a change in key order, spacing, escapes or number
    // format would give saved sets a different id.
    const Json set =
        parse(R"({"name": "Façade", "rows": [1, 2.0, 1e16, 0.0001, 1e-05, true, null], "id": " "})");
    const std::string text = sorted_ascii_json_text(set);
    // Keys are sorted, separators are followed by a space and non-ASCII characters are escaped.
    // The integer 1 and the real 2.0 stay distinct, and the blank id is part of the text that is
    // hashed.
    EXPECT_EQ(text,
              R"({"id": " ", "name": "Fa\u00e7ade", "rows": [1, 2.0, 1e+16, 0.0001, 1e-05, true, null]})");
    // SHA-1 gives 40 hex digits, of which the first 16 make the id.
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1).toHex().left(16));
    EXPECT_EQ(quantity_set_id(set), expected);

    struct RealCase
    {
        double value;
        const char* text;
    };
    // Together with the list above, these fix where the exponent form starts: 1e15 is written out
    // with a trailing ".0" but 1e16 is not, and 0.0001 is written out but 1e-05 is not. Exponents
    // have at least two digits, so 1.5e-7 becomes "1.5e-07". NaN and infinity are written as
    // words, which standard JSON does not allow.
    const std::vector<RealCase> reals{{1e15, "1000000000000000.0"},
                                      {123.25, "123.25"},
                                      {-0.5, "-0.5"},
                                      {1.5e-7, "1.5e-07"},
                                      {2.5e300, "2.5e+300"},
                                      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                      {-std::numeric_limits<double>::infinity(), "-Infinity"}};
    for (const RealCase& c : reals)
        EXPECT_EQ(sorted_ascii_json_text(Json(c.value)), c.text) << c.text;
    EXPECT_EQ(sorted_ascii_json_text(Json("\xF0\x9F\x98\x80\n")), R"("\ud83d\ude00\n")");

    // Only a set without an id gets one, and the same set always the same one.
    const Json a = parse(R"({"name": "A"})");
    const Json b = parse(R"({"name": "B", "id": "keep"})");
    const std::vector<Json> first = with_quantity_set_ids({&a, &b});
    const std::vector<Json> second = with_quantity_set_ids({&a, &b});
    EXPECT_EQ(first[0]["id"], second[0]["id"]);
    EXPECT_EQ(first[0]["id"].get<std::string>().size(), 16u);
    EXPECT_EQ(first[1]["id"], "keep");
}

TEST(LegacyRepairPageMaps, SavedKeysResolveThroughRemapAndNameVariants)
{
    const QString floor1 = QStringLiteral("embedded://Floor #1.pdf#111111111111");
    const QString floor2 = QStringLiteral("embedded://Floor #2.pdf#222222222222");
    const QString plan = QStringLiteral("embedded://Plan.pdf#333333333333");
    // The two floors differ only after the "#" inside their file names, so a key has to be split
    // at its last "#" to tell them apart.
    const QStringList order{floor1, floor2, plan};
    const PdfDisplayNames names{{floor1, QStringLiteral("Floor #1.pdf")},
                                {floor2, QStringLiteral("Floor #2.pdf")},
                                {plan, QStringLiteral("Site plan.pdf")}};
    // Maps a key as it was saved to the key that the PDF has in the opened project.
    const std::map<QString, QString> remap{{QStringLiteral("C:/old/Plan.pdf"), plan}};
    struct Case
    {
        QString saved;
        QString expected;
    };
    // The first key is found in the remap. The others have no entry there and go by file name,
    // where a digest that differs or a folder path does not matter. "Site plan.pdf" matches only
    // the display name, as the key of that PDF says "Plan.pdf". The last key matches nothing and
    // comes back unchanged, so its saved data is not moved to another PDF.
    const std::vector<Case> cases{
        {QStringLiteral("C:/old/Plan.pdf"), plan},
        // Cut at the last "#": the second floor is not taken for the first.
        {QStringLiteral("embedded://Floor #2.pdf#999999999999"), floor2},
        {QStringLiteral("D:/drawings/Floor #1.pdf"), floor1},
        {QStringLiteral("D:/drawings/Site plan.pdf"), plan},
        {QStringLiteral("embedded://Gone.pdf#444444444444"),
         QStringLiteral("embedded://Gone.pdf#444444444444")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_saved_pdf_key(c.saved, remap, order, names), c.expected) << c.saved.toStdString();
}

TEST(LegacyRepairItems, EntriesMigrateReadAndSkip)
{
    // Combines an older model quantity with blank and text values in fields that hold numbers or
    // flags. Unknown keys are ignored, and the sub-component list keeps just its objects.
    const auto counted = item_from_entry(parse(R"({
        "name": "Anchors", "typ": "Count", "unit": "pcs", "model_quantity": 12, "model_unit": "kg",
        "color": "#ff8000", "height": "", "wall_use_net": "yes", "facade_area_mode": "",
        "subcomponents": [{"name": "Bolt", "quantity": "3"}, "junk", 5], "unknown_key": 1
    })"));
    ASSERT_TRUE(counted);
    // The older model_quantity and model_unit move into the fixed quantity fields. As the item is
    // a count, its tool kind also becomes budget_quantity.
    EXPECT_TRUE(counted->use_fixed_quantity);
    EXPECT_DOUBLE_EQ(counted->fixed_quantity, 12.0);
    EXPECT_EQ(counted->fixed_unit, QStringLiteral("kg"));
    EXPECT_EQ(counted->tool_kind, QStringLiteral("budget_quantity"));
    EXPECT_EQ(counted->color, (Rgb{255, 128, 0}));
    // A blank text reads as 0 in a number field, while a blank facade_area_mode below falls back
    // to "net_both".
    EXPECT_DOUBLE_EQ(counted->height, 0.0);
    EXPECT_TRUE(counted->wall_use_net);
    EXPECT_EQ(counted->facade_area_mode, QStringLiteral("net_both"));
    ASSERT_EQ(counted->subcomponents.size(), 1u);
    EXPECT_DOUBLE_EQ(counted->subcomponents[0]["quantity"].get<double>(), 3.0);

    const auto area =
        item_from_entry(parse(R"({"name": "Roof", "typ": "Area", "unit": "m²", "model_quantity": 5})"));
    ASSERT_TRUE(area);
    EXPECT_TRUE(area->use_fixed_quantity);
    EXPECT_TRUE(area->tool_kind.isEmpty()) << "only a count becomes a budget quantity";
    // A missing colour key gives the fallback colour. A key that is present with null or a plain
    // number is an error instead, as the last two checks show.
    EXPECT_EQ(area->color, LEGACY_FALLBACK_COLOUR);

    // An entry without a name, or one that is no object, is skipped by returning nothing. A caller
    // must therefore check the result before using it, and handle ProjectRestoreError separately.
    EXPECT_FALSE(item_from_entry(parse(R"({"typ": "Area", "unit": "m²"})"))) << "no name";
    EXPECT_FALSE(item_from_entry(parse("7")));
    EXPECT_THROW(item_from_entry(parse(R"({"name": "A", "typ": "Area", "unit": "m2", "color": null})")),
                 ProjectRestoreError);
    EXPECT_THROW(item_from_entry(parse(R"({"name": "A", "typ": "Area", "unit": "m2", "color": 3})")),
                 ProjectRestoreError);
}

TEST(LegacyRepairPriceRules, MapRulesOnlyWithNumbersRead)
{
    // Entries that are no objects are dropped. Number text is read and blank text becomes 0, but a
    // key the rule lacks, such as thickness, is not added.
    const Json cleaned =
        clean_price_rules(parse(R"([{"match": "a", "price": "12.5", "depth_mm": ""}, "x", 3])"));
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_DOUBLE_EQ(cleaned[0]["price"].get<double>(), 12.5);
    EXPECT_DOUBLE_EQ(cleaned[0]["depth_mm"].get<double>(), 0.0);
    EXPECT_FALSE(cleaned[0].contains("thickness"));
    // A rule store that is an object instead of a list gives no rules at all.
    EXPECT_TRUE(clean_price_rules(parse(R"({"a": 1})")).empty());
}

TEST(LegacyRepairOpenings, OnlyOnePointCountsOfOpeningLikeItemsBecomeOpenings)
{
    // The cases below refer to these items by position. Several names start with "A1" or "A" on
    // purpose, to show that the name alone does not turn an area or a wall into an opening.
    std::vector<Item> items{
        make_item("A1 apartment", "Area"),        make_item("A wall", "Wall"),
        make_item("A1 window", "Count", "pcs"),   make_item("Entrance", "Count", "pcs"),
        make_item("Plain count", "Count", "pcs"), make_item("opening cluster", "Count", "pcs")};
    // "Entrance" becomes an opening through this code, which the door case relies on.
    items[3].evs_class = QStringLiteral("4310");
    struct Case
    {
        const char* what;
        Measurement measurement;
        QString expected_kind;
    };
    const PointList square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Every condition is broken in turn: the type, the number of points, the kind of item and the
    // item index. Index 9 lies past the six items and must be passed over without reading the
    // list.
    std::vector<Case> cases{
        {"an area named like an apartment keeps its outline", make_measurement(1, 0, "Area", square, 4.0),
         ""},
        {"a wall named A wall keeps its line", make_measurement(2, 1, "Wall", {{0, 0}, {50, 0}}, 3.0), ""},
        {"a one-point count of A1 window becomes a window", make_measurement(3, 2, "Count", {{5, 5}}, 1.0),
         "window"},
        {"a one-point count of a 43 code becomes a door", make_measurement(4, 3, "Count", {{6, 6}}, 1.0),
         "door"},
        {"a count of another item stays a count", make_measurement(5, 4, "Count", {{7, 7}}, 1.0), ""},
        {"a multi-point count is not collapsed", make_measurement(6, 5, "Count", {{1, 1}, {3, 3}}, 2.0), ""},
        {"an invalid item is left alone", make_measurement(7, 9, "Count", {{1, 1}}, 1.0), ""},
    };
    std::vector<Measurement> measurements;
    for (const Case& c : cases)
        measurements.push_back(c.measurement);
    std::vector<QString> asked;
    // The callback stands in for the search for a wall near the point. It records each call and
    // answers with measurement 2, so the test can count how often a link is looked up.
    const int converted =
        convert_count_openings(items, measurements, [&](const QString&, int, const Point& p) {
            asked.push_back(QString::number(p.x));
            return std::optional<int>(2);
        });
    EXPECT_EQ(converted, 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Measurement& m = measurements[i];
        EXPECT_EQ(m.opening_kind, cases[i].expected_kind) << cases[i].what;
        // Conversion sets the opening kind and the link, while the type and points stay as they
        // were. The opening is still a "Count" measurement afterwards.
        EXPECT_EQ(m.typ, cases[i].measurement.typ) << cases[i].what;
        EXPECT_EQ(m.points, cases[i].measurement.points) << cases[i].what;
        EXPECT_EQ(m.opening_link_mid.has_value(), !cases[i].expected_kind.isEmpty()) << cases[i].what;
    }
    EXPECT_EQ(asked.size(), 2u);

    // An opening already is one: nothing is asked or changed a second time.
    asked.clear();
    // Runs the conversion again on its own output. The callback now finds no wall, so a repeated
    // lookup would show up in the list and could also clear the links set before.
    EXPECT_EQ(convert_count_openings(items, measurements,
                                     [&](const QString&, int, const Point&) {
                                         asked.push_back({});
                                         return std::optional<int>();
                                     }),
              0);
    EXPECT_TRUE(asked.empty());
}

TEST(LegacyRepairOpenings, DefaultsModesAndValues)
{
    // The item starts with an empty default shape and without a sill, so that the values filled in
    // from its measurements can be told from those it already had.
    std::vector<Item> items{make_item("Window", "Count", "pcs")};
    items[0].opening_default_shape.clear();
    items[0].opening_default_include_sill = false;
    items[0].evs_class = QStringLiteral("42");
    std::vector<Measurement> measurements;
    // This is the only one of the three given a width and a height, so the item's default sizes
    // can come from nowhere else.
    Measurement sized = make_measurement(1, 0, "Count", {{1, 1}});
    sized.opening_kind = QStringLiteral("window");
    sized.opening_width = 1.0;
    sized.opening_height = 1.2;
    sized.opening_mode = QStringLiteral("m2");
    sized.opening_include_sill = true;
    Measurement counted = make_measurement(2, 0, "Count", {{2, 2}});
    counted.opening_kind = QStringLiteral("window");
    counted.opening_mode = QStringLiteral("tk");
    // Has no size and is given no mode, just a saved value. It has to be treated as counted, since
    // an area worked out from its missing size would lose the 4.0.
    Measurement unsized = make_measurement(3, 0, "Count", {{3, 3}}, 4.0);
    unsized.opening_kind = QStringLiteral("door");
    measurements = {sized, counted, unsized};

    fill_opening_defaults_and_values(items, measurements);
    // The value starts at 0 and is worked out from the size: 1.0 times 1.2 gives 1.2 in mode "m2".
    // Mode "tk" counts pieces instead.
    EXPECT_NEAR(measurements[0].value, 1.2, 1e-12) << "the rectangle's area";
    EXPECT_DOUBLE_EQ(measurements[1].value, 1.0) << "a counted opening without value counts one";
    EXPECT_EQ(measurements[2].opening_mode, QStringLiteral("tk"));
    EXPECT_DOUBLE_EQ(measurements[2].value, 4.0);
    const Item& item = items[0];
    // The item takes its defaults from its openings: sizes, kind, mode and sill match the sized
    // window, not the door. The empty shape becomes "rectangle", and the class is the item's own.
    EXPECT_DOUBLE_EQ(item.opening_default_width, 1.0);
    EXPECT_DOUBLE_EQ(item.opening_default_height, 1.2);
    EXPECT_EQ(item.opening_default_shape, QStringLiteral("rectangle"));
    EXPECT_EQ(item.opening_default_kind, QStringLiteral("window"));
    EXPECT_EQ(item.opening_default_mode, QStringLiteral("m2"));
    EXPECT_TRUE(item.opening_default_include_sill);
    EXPECT_EQ(item.opening_default_evs_class, QStringLiteral("42"));
}

TEST(LegacyRepairOpenings, NetWallsLoseTheirLinkedOpenings)
{
    std::vector<Item> items{make_item("Wall", "Wall"), make_item("Window", "Count", "pcs")};
    items[0].wall_use_net = true;
    // Both walls belong to the same net item and start at 10.0, so the exclude flag is what
    // separates their results.
    Measurement wall = make_measurement(1, 0, "Wall", {{0, 0}, {100, 0}}, 10.0);
    Measurement excluded = make_measurement(2, 0, "Wall", {{0, 10}, {100, 10}}, 10.0);
    excluded.exclude_opening_links = true;
    std::vector<Measurement> measurements{wall, excluded};
    // Links two openings to wall 1 and one to the excluded wall 2. The first two even share the id
    // 11, and still both must be deducted.
    for (int target : {1, 1, 2}) {
        Measurement opening = make_measurement(10 + target, 1, "Count", {{5, 0}}, 2.0);
        opening.opening_kind = QStringLiteral("window");
        opening.opening_width = 1.0;
        opening.opening_height = 2.0;
        opening.opening_mode = QStringLiteral("m2");
        opening.opening_link_mid = target;
        measurements.push_back(opening);
    }
    // The walls take positions 0 and 1, so 2 and 3 are the openings linked to wall 1. Their areas
    // come from opening_area_val, which keeps the expected value in step with that function's
    // rules.
    const double linked = opening_area_val(measurements[2]) + opening_area_val(measurements[3]);
    deduct_linked_openings(items, measurements);
    EXPECT_NEAR(measurements[0].value, 10.0 - linked, 1e-12);
    // The wall keeps its full value although an opening links to it and its item uses net areas.
    EXPECT_DOUBLE_EQ(measurements[1].value, 10.0);
}

TEST(LegacyRepairItems, FixedQuantitiesAndItemQuantityUnits)
{
    std::vector<Item> items{make_item("Fixtures", "Count", " kpl "), make_item("Plaster", "Area")};
    items[0].fixed_quantity = 4.0;
    // Method and source are matched without regard to case or outer blanks, so "Item Qty" with "
    // Main_Item " counts as taking the item's quantity. The second sub-component has the same
    // source but the method "area", and so keeps its own unit.
    items[0].subcomponents = {parse(R"({"name": "a", "calculation_method": "Item Qty",
                                         "parameters": {"source": " Main_Item "}, "quantity": "2"})"),
                              parse(R"({"name": "b", "calculation_method": "area", "unit": "m2",
                                         "parameters": {"source": "main_item"}})")};
    // The older tool kind is set on an area item here, which must not switch its fixed quantity
    // on.
    items[1].tool_kind = QStringLiteral("fixed_quantity");
    repair_items(items);
    EXPECT_TRUE(items[0].use_fixed_quantity);
    EXPECT_EQ(items[0].tool_kind, QStringLiteral("budget_quantity"));
    EXPECT_EQ(items[0].fixed_unit, QStringLiteral("kpl"));
    // A sub-component that follows the item's quantity takes the item's unit, with the blanks of "
    // kpl " trimmed.
    EXPECT_EQ(items[0].subcomponents[0]["unit"], "kpl");
    EXPECT_DOUBLE_EQ(items[0].subcomponents[0]["quantity"].get<double>(), 2.0);
    EXPECT_EQ(items[0].subcomponents[1]["unit"], "m2");
    EXPECT_FALSE(items[1].use_fixed_quantity) << "only counts become budget quantities";
}

TEST(LegacyRepairBudget, OverrideUnitsNormalise)
{
    struct Case
    {
        QString unit;
        QString expected;
    };
    // Case, outer blanks, dots and inner spaces do not matter. The second unit is "m²" whose UTF-8
    // bytes were read as Latin-1, which leaves an extra character before the "²".
    const std::vector<Case> cases{
        {QStringLiteral(" M² "), QStringLiteral("m2")},
        {QStringLiteral("m\u00c2\u00b2"), QStringLiteral("m2")},
        {QStringLiteral("sq.m."), QStringLiteral("m2")},
        {QStringLiteral("CU.M"), QStringLiteral("m3")},
        {QStringLiteral("m^3"), QStringLiteral("m3")},
        {QStringLiteral("Tk"), QStringLiteral("pcs")},
        {QStringLiteral("count"), QStringLiteral("pcs")},
        {QStringLiteral("l m"), QStringLiteral("lm")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalize_override_unit(c.unit), c.expected) << c.unit.toStdString();
}

TEST(LegacyRepairBudget, OverridesFollowTheirItem)
{
    // An override's saved key holds the item's name and unit as its second and third parts. Saved
    // indexes can be out of date, so the key decides where an override belongs.
    std::vector<Item> items{make_item("Slab", "Area", "m3"), make_item("Brick wall", "Wall", "m2"),
                            make_item("Roof", "Area", "m2")};
    items[2].subcomponents = {parse(R"({"name": "Membrane", "unit": "M²"})")};
    // A list of pairs keeps the order in which the overrides were read, which matters when two end
    // at one index. The entry saved at 4 moves to 1 while the one saved at 1 moves to 2, so moving
    // them in place could overwrite one with the other.
    const std::vector<std::pair<int, Json>> overrides{
        {4, parse(R"({"_key_norm": ["1", "brick wall", "M²"], "price": 1})")},
        {0, parse(R"({"_key": ["1", "Slab", "m3"], "price": 2})")},
        {7, parse(R"({"_key_norm": ["1", "nothing like it", ""], "price": 3})")},
        {1, parse(R"({"_key_norm": ["1", "membrane", "sq.m"], "price": 4})")},
        {9, parse(R"({"price": 5})")},
    };
    const std::map<int, Json> remapped = remap_budget_overrides(overrides, items);
    ASSERT_EQ(remapped.size(), 5u);
    // The item is found as "brick wall" with "M²" although it is named "Brick wall" with "m2":
    // names compare without case, and units after normalising.
    EXPECT_EQ(remapped.at(1)["price"], 1) << "moved from 4 to the wall at 1";
    EXPECT_EQ(remapped.at(0)["price"], 2);
    EXPECT_EQ(remapped.at(7)["price"], 3) << "no match keeps the saved index";
    EXPECT_EQ(remapped.at(2)["price"], 4) << "a sub-component's name and unit find its item";
    EXPECT_EQ(remapped.at(9)["price"], 5);

    // Two overrides that end at one index: the one read later wins.
    const auto both = remap_budget_overrides(
        {{3, parse(R"({"_key_norm": ["1", "slab", ""], "price": 6})")}, {0, parse(R"({"price": 7})")}},
        items);
    // The first override moves from 3 to 0, as the name "slab" matches even with an empty unit.
    // The second has no key and stays at 0, so it replaces the first and the price is 7.
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both.at(0)["price"], 7);
}

TEST(LegacyRepairBudget, ProcurementRowsGetCodeOverrides)
{
    // A row needs both a code and a package id to get an override. The third row lacks the package
    // and the fourth the code, and the second already has an override, so just one is added.
    const std::vector<Json> rows{
        parse(
            R"({"code": " 4.1 ", "procurement_package_id": "p1", "material_unit": 12.5, "procurement_supplier": "S"})"),
        parse(R"({"code": "4.2", "procurement_package_id": "p2", "comment": "Offer"})"),
        parse(R"({"code": "4.3"})"),
        parse(R"({"code": "", "procurement_package_id": "p4"})"),
    };
    std::map<QString, Json> overrides{{QStringLiteral("4.2"), parse(R"({"manual_price": false})")}};
    add_procurement_code_overrides(rows, overrides);
    ASSERT_EQ(overrides.size(), 2u);
    // The code was saved as " 4.1 " and is trimmed, so it matches the codes that overrides are
    // stored under.
    const Json& added = overrides.at(QStringLiteral("4.1"));
    EXPECT_DOUBLE_EQ(added["material_unit"].get<double>(), 12.5);
    // A price the row lacks is stored as 0, and a missing offer id as null, so the keys are
    // present either way. The override counts as a manual price.
    EXPECT_DOUBLE_EQ(added["labor_unit"].get<double>(), 0.0);
    EXPECT_EQ(added["manual_price"], true);
    EXPECT_EQ(added["9"], "Procurement");
    EXPECT_EQ(added["procurement_package_id"], "p1");
    EXPECT_EQ(added["procurement_supplier"], "S");
    EXPECT_TRUE(added["procurement_offer_id"].is_null());
    EXPECT_EQ(overrides.at(QStringLiteral("4.2"))["manual_price"], false) << "an existing override stays";
}

} // namespace
} // namespace kelvoran
