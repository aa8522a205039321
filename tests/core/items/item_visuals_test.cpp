// The look of items: type colours and the palette of new items, the clamped drawing sizes, the
// drawing order of measurement graphics, the footprint width, the remembered look in its file and
// the same-item prefill.

#include "kelvoran/items/item_visuals.h"

#include "kelvoran/items/item_setup.h"

#include "test_support.h"

#include <QColor>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran::item_visuals {
namespace {

using kelvoran::testing::TempHome;

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// The hex text goes through QColor so that expectations can be written as in the palette and
// compared with the stored integer channels.
Rgb rgb(const char* hex)
{
    const QColor c{u(hex)};
    return Rgb{c.red(), c.green(), c.blue()};
}

Item item_of(const char* name, const char* typ, Rgb color = {80, 160, 255})
{
    Item item;
    item.name = u(name);
    item.typ = u(typ);
    item.color = color;
    return item;
}

// Follows the choice of colour for a new item as colours are used up: the type's own colour first,
// then the first unused palette entry, and the type's colour again once the whole palette is
// taken.
TEST(ItemColors, TypeColoursAndThePalette)
{
    EXPECT_EQ(item_type_color_hex(u("Wall")), u("#fb8c00"));
    // The lookup is case-sensitive, and an unknown type gets white.
    EXPECT_EQ(item_type_color_hex(u("wall")), u("#ffffff"));
    EXPECT_EQ(item_distinct_color_hex().size(), 30);

    std::vector<Item> items;
    EXPECT_EQ(next_item_color(items, u("Wall")), rgb("#fb8c00"));
    items.push_back(item_of("w", "Wall", rgb("#fb8c00")));
    // The wall orange is now taken, so the palette is tried from its start and yields its first
    // free colour.
    EXPECT_EQ(next_item_color(items, u("Wall")), rgb("#39a9ff"));
    // A hand-set palette colour counts as used.
    items.push_back(item_of("x", "Area", rgb("#39a9ff")));
    EXPECT_EQ(next_item_color(items, u("Wall")), rgb("#4bd36b"));
    EXPECT_EQ(next_item_color(items, u("")), rgb("#ffffff"));
    // Gives every palette colour to some item, so that no free one is left for the next call.
    for (const QString& hex : item_distinct_color_hex()) {
        Item i = item_of("p", "Linear");
        const QColor c(hex);
        i.color = Rgb{c.red(), c.green(), c.blue()};
        items.push_back(i);
    }
    EXPECT_EQ(next_item_color(items, u("Wall")), rgb("#fb8c00"));
    // White is the answer for an empty type even when an item already uses it; the palette is not
    // consulted in that case.
    items.push_back(item_of("white", "Linear", Rgb{255, 255, 255}));
    EXPECT_EQ(next_item_color(items, u("")), rgb("#ffffff"));
}

TEST(ItemSizes, ClampedWithDefaults)
{
    struct Case
    {
        double value;
        double line;
        int label;
        double count;
    };
    const double nan = std::nan("");
    // Zero and NaN count as unset for the label and marker, giving 9 and 7, while a negative
    // number is a real value raised to the minimum: -3 gives 5 and 2. The label works on whole
    // numbers, so 0.2 becomes 0 and then 9. The upper limits are 20, 32 and 40, and 1e300 must
    // reach them without overflowing the integer label.
    const Case cases[] = {
        {0.0, 0.5, 9, 7.0}, {35.0, 20.0, 32, 35.0}, {0.2, 0.5, 9, 2.0},
        {4.9, 4.9, 5, 4.9}, {40.0, 20.0, 32, 40.0}, {55.0, 20.0, 32, 40.0},
        {nan, 0.5, 9, 7.0}, {-3.0, 0.5, 5, 2.0},    {1e300, 20.0, 32, 40.0},
    };
    for (const Case& c : cases) {
        Item item;
        item.line_width = c.value;
        item.count_marker_size = c.value;
        EXPECT_DOUBLE_EQ(item_line_width(item), c.line) << c.value;
        EXPECT_DOUBLE_EQ(item_count_size(item), c.count) << c.value;
        EXPECT_EQ(clamp_label_size(c.value), c.label) << c.value;
    }
    Item item;
    item.label_size = 4;
    EXPECT_EQ(item_label_size(item), 5);
    // The second argument is a fallback for an unset size. A new Item has its own size, so 1.2 is
    // ignored and 7 comes back. With the size set to 0 the fallback applies, and it is raised to
    // the minimum of 2.
    EXPECT_DOUBLE_EQ(item_count_size(Item{}, 1.2), 7.0);
    item.count_marker_size = 0.0;
    EXPECT_DOUBLE_EQ(item_count_size(item, 1.2), 2.0);
}

// The ring is left open, without repeating the first corner, so the area code has to close it
// itself. The area is the side squared.
PointList square(double side)
{
    return {{0, 0}, {side, 0}, {side, side}, {0, side}};
}

TEST(ItemLayers, ZValuesByTypeWithTheSmallShapeBonus)
{
    // The bonus is 8 - log10(area + 1), held at zero or above: area 9 gives 8 - 1 = 7, area 9999
    // gives 4 and 99999999 gives 0. Smaller shapes thus lie higher and stay reachable above large
    // ones. A NaN area is treated as zero and gets the full 8.
    EXPECT_DOUBLE_EQ(small_shape_z_bonus(9.0), 7.0);
    EXPECT_DOUBLE_EQ(small_shape_z_bonus(99.0), 6.0);
    EXPECT_DOUBLE_EQ(small_shape_z_bonus(9999.0), 4.0);
    EXPECT_DOUBLE_EQ(small_shape_z_bonus(99999999.0), 0.0);
    EXPECT_DOUBLE_EQ(small_shape_z_bonus(1e300), 0.0);
    EXPECT_DOUBLE_EQ(small_shape_z_bonus(0.0), 8.0);
    EXPECT_DOUBLE_EQ(small_shape_z_bonus(std::nan("")), 8.0);

    struct Case
    {
        const char* item_type;
        const char* measurement_type;
        const char* opening_kind;
        PointList points;
        double z;
    };
    // Opening, count, cut-out, wall, linear and phase values are fixed, whereas area, roof, volume
    // and facade add the bonus to bases of 2, 4, 6 and 8. The 9 by 11 rectangle has area 99, so 2
    // + 6 = 8. Two points enclose nothing, so an Area made of them gets 2 + 8 = 10. An opening
    // kind lifts a wall measurement from 48 to 70.
    const Case cases[] = {
        {"Wall", "Wall", "door", square(10), 70.0},
        {"Count", "Count", "", square(1), 70.0},
        {"Cutout", "Cutout", "", {{0, 0}, {5, 5}}, 68.0},
        {"Wall", "Wall", "", square(10), 48.0},
        {"Linear", "Linear", "", square(10), 44.0},
        {"Area", "Area", "", {{0, 0}, {1, 1}}, 10.0},
        {"Area", "Area", "", {{0, 0}, {9, 0}, {9, 11}, {0, 11}}, 8.0},
        {"Roof", "Roof", "", square(99.995), 4.0 + 8.0 - std::log10(99.995 * 99.995 + 1)},
        {"Volume", "Volume", "", square(3), 6.0 + 7.0},
        {"", "Facade", "", square(std::sqrt(1e7)), 8.0 + 8.0 - std::log10(1e7 + 1)},
        {"Phase", "Phase", "", square(3), 20.0},
    };
    for (const Case& c : cases) {
        Measurement m;
        m.typ = u(c.measurement_type);
        m.opening_kind = u(c.opening_kind);
        m.points = c.points;
        const Item item = item_of("i", c.item_type);
        // An empty item type stands for a measurement without an item, so the null pointer makes
        // the measurement's own type decide.
        const Item* with = std::string_view(c.item_type).empty() ? nullptr : &item;
        EXPECT_NEAR(measurement_layer_z(m, with), c.z, 1e-9) << c.item_type << " " << c.measurement_type;
    }
    // The item's type decides over the measurement's.
    Measurement m;
    m.typ = u("Count");
    const Item wall = item_of("w", "Wall");
    EXPECT_DOUBLE_EQ(measurement_layer_z(m, &wall), 48.0);
}

TEST(ItemLayers, FootprintWidth)
{
    struct Case
    {
        double footprint;
        double thickness;
        double width;
    };
    const double nan = std::nan("");
    // An unset or NaN footprint falls back to the wall thickness, but a negative one does not:
    // -0.3 with 0.2 gives 0, not 0.2. The result is not negative in any of these cases.
    const Case cases[] = {{0.3, 0.2, 0.3},  {0.0, 0.2, 0.2},   {0.0, 0.0, 0.0}, {-0.3, 0.2, 0.0},
                          {0.0, -1.0, 0.0}, {nan, 0.25, 0.25}, {nan, nan, 0.0}};
    for (const Case& c : cases) {
        Item item;
        item.footprint_thickness = c.footprint;
        item.thickness = c.thickness;
        EXPECT_DOUBLE_EQ(wall_footprint_thickness_m(item), c.width) << c.footprint << " " << c.thickness;
    }
}

TEST(ItemVisualDefaultsFile, NormalisedWrittenAtomicallyAndReadBack)
{
    TempHome home;
    const QString path = item_visual_defaults_path();
    EXPECT_TRUE(path.endsWith(u("Documents/Morvalen/item_visual_defaults.json")));
    // Nothing has been saved yet, and a missing file reads as an empty object instead of raising
    // an error.
    EXPECT_EQ(load_item_visual_defaults(path), Json::object());

    // Covers the normalising rules in one record: "name" is not part of the look and is dropped,
    // zero opacity and marker size become 80 and 7, an empty icon becomes "circle", and 11.7 is
    // cut to 11.
    const Json result = {{"name", "x"},       {"color", Json::array({1, 2, 3})}, {"opacity", 0},
                         {"line_width", 2.5}, {"count_marker_size", 0},          {"count_marker_icon", ""},
                         {"label_size", 11.7}};
    const Json saved = save_item_visual_defaults(result, path);
    // Comparing the text, not the parsed object, also pins the key order and keeps 7.0 a
    // floating-point number.
    EXPECT_EQ(
        dump_json(saved, -1),
        R"({"color":[1,2,3],"opacity":80,"line_width":2.5,"count_marker_size":7.0,"count_marker_icon":"circle","label_size":11})");
    EXPECT_EQ(load_item_visual_defaults(path), saved);
    // A leftover temporary file would mean that the write was not finished by replacing the
    // target.
    EXPECT_FALSE(QFile::exists(path + u(".tmp")));

    // Saving is strict where reading is lenient: text for the opacity throws here, but becomes 80
    // when read from a file.
    EXPECT_THROW(save_item_visual_defaults(Json{{"opacity", "abc"}}, path), VisualDefaultsError);
    // The failed write left the earlier file.
    EXPECT_EQ(load_item_visual_defaults(path), saved);
}

TEST(ItemVisualDefaultsFile, BadFilesGiveNoLookOrTheNormalisedOne)
{
    TempHome home;
    const QString path = item_visual_defaults_path();
    struct Case
    {
        const char* text;
        const char* read;
    };
    // Text that does not parse, or whose root is not an object, gives no look at all. An object
    // gives the complete look, with each bad value replaced on its own: opacity 40 survives beside
    // a NaN marker size. A label of 1e300 takes the default 9 instead of the limit 32, and a
    // fourth colour number is cut off.
    const Case cases[] = {
        {"", "{}"},
        {"not json", "{}"},
        {"[1, 2, 3]", "{}"},
        {R"({"opacity": "abc", "line_width": [1], "label_size": 1e300, "color": "#ff0000", "count_marker_icon": 5})",
         R"({"color":[80,160,255],"opacity":80,"line_width":0.5,"count_marker_size":7.0,"count_marker_icon":"circle","label_size":9})"},
        {R"({"opacity": 40, "color": [10, 20, 30, 40], "count_marker_size": NaN})",
         R"({"color":[10,20,30],"opacity":40,"line_width":0.5,"count_marker_size":7.0,"count_marker_icon":"circle","label_size":9})"},
    };
    for (const Case& c : cases) {
        TempHome::write_text(path, c.text);
        EXPECT_EQ(dump_json(read_item_visual_defaults(path), -1), c.read) << c.text;
    }
}

TEST(ItemVisualDefaultsFile, AHandEditedWrongKindNoLongerBreaksTheForm)
{
    TempHome home;
    const QString path = item_visual_defaults_path();
    TempHome::write_text(path, R"({"opacity": "abc", "label_size": 14})");
    Json prefill = Json::object();
    apply_item_visual_defaults_to_prefill(prefill, read_item_visual_defaults(path));
    EXPECT_EQ(prefill["opacity"], 80);
    EXPECT_EQ(prefill["label_size"], 14);
    item_setup::ItemSetupFields fields;
    EXPECT_NO_THROW(item_setup::apply_prefill(fields, prefill));
    EXPECT_EQ(fields.label_size, 14);
    // Read raw, the same file fails the form.
    Json raw = Json::object();
    // This load hands back the stored values unchecked, so "abc" reaches the form, which refuses
    // it.
    apply_item_visual_defaults_to_prefill(raw, load_item_visual_defaults(path));
    item_setup::ItemSetupFields other;
    EXPECT_THROW(item_setup::apply_prefill(other, raw), item_setup::PrefillError);
}

TEST(ItemVisualDefaultsFile, PrefillTakesOnlyMissingKeys)
{
    Json prefill = {{"opacity", 30}};
    // The opacity already present stays at 30, the colour is cut to three numbers and the unknown
    // key "other" is not copied.
    apply_item_visual_defaults_to_prefill(
        prefill,
        Json{{"opacity", 90}, {"color", Json::array({1, 2, 3, 4})}, {"label_size", 12}, {"other", 1}});
    EXPECT_EQ(dump_json(prefill, -1), R"({"opacity":30,"color":[1,2,3],"label_size":12})");
    Json untouched = {{"a", 1}};
    apply_item_visual_defaults_to_prefill(untouched, Json::object());
    EXPECT_EQ(untouched, (Json{{"a", 1}}));
}

TEST(SameItemPrefill, LastMatchingItemInDisplayUnits)
{
    std::vector<Item> items;
    Item first = item_of("Exterior wall", "Wall", Rgb{1, 1, 1});
    first.height = 1.0;
    Item last = item_of("exterior   Wall", "Wall", Rgb{2, 2, 2});
    // 3.048 m is exactly 10 ft, which makes the converted height easy to check. The zero and null
    // fields below test the defaults the prefill puts in.
    last.height = 3.048;
    last.unit_price = 10.0;
    last.unit = QString();
    last.opacity = 0;
    last.label_size = 0;
    last.wall_kind = QString();
    last.evs_code = u("X-1");
    last.subcomponents = {Json{{"name", "Brick"}}};
    Item area = item_of("Exterior wall", "Area");
    items = {first, last, area};

    // Names match without regard to case or runs of spaces, and the type must match too, which
    // rules out the Area item. Of the two walls the later one wins, as the colour {2, 2, 2} shows.
    const auto p = new_item_prefill_from_existing(items, u("  Exterior   WALL "), u("Wall"), u("imperial"));
    ASSERT_TRUE(p.has_value());
    // The name is the one typed in, trimmed at the ends but with its inner spaces kept, not the
    // name of the matched item.
    EXPECT_EQ((*p)["name"], "Exterior   WALL");
    EXPECT_EQ((*p)["color"], Json::array({2, 2, 2}));
    EXPECT_NEAR((*p)["height"].get<double>(), 10.0, 1e-9);
    EXPECT_EQ((*p)["unit"], "ft²");
    // The price is stored per square metre, and a square foot is 0.09290304 m², so 10 becomes
    // about 0.93 per ft².
    EXPECT_NEAR((*p)["price"].get<double>(), 10.0 * 0.09290304, 1e-9);
    EXPECT_EQ((*p)["opacity"], 80);
    EXPECT_EQ((*p)["label_size"], 9);
    EXPECT_EQ((*p)["wall_kind"], "auto");
    EXPECT_EQ((*p)["subcomponents"], Json::array({Json{{"name", "Brick"}}}));
    // The code belongs to the existing item, so it is not carried over to the new one.
    EXPECT_FALSE(p->contains("evs_code"));
    EXPECT_FALSE(p->contains("height_source"));
    EXPECT_FALSE(p->contains("thickness"));

    // No prefill is given when the type has no item of that name, or when the name or the type is
    // blank.
    EXPECT_FALSE(new_item_prefill_from_existing(items, u("Exterior wall"), u("Roof"), u("metric")));
    EXPECT_FALSE(new_item_prefill_from_existing(items, u("  "), u("Wall"), u("metric")));
    EXPECT_FALSE(new_item_prefill_from_existing(items, u("Exterior wall"), u(" "), u("metric")));
}

} // namespace
} // namespace kelvoran::item_visuals
