// Switching between the metric and the imperial unit system: labels, price conversions, round trip,
// and the unit helpers of the item dialog and of earthworks.
#include "kelvoran/codes/unit_switch.h"

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace kelvoran {
namespace {

// The case tables below bind references to these two strings, so they sit at namespace scope and
// outlive each table.
const QString metric = QStringLiteral("metric");
const QString imperial = QStringLiteral("imperial");

// Decodes UTF-8, which lets the tables write labels such as m² and ft³ as plain char literals.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Only the type, the unit and the rows below the item vary here; the name is fixed and the other
// fields keep their defaults.
Item item(const char* typ, const char* unit, std::vector<Json> subcomponents = {})
{
    Item it;
    it.name = QStringLiteral("Item");
    it.typ = u(typ);
    it.unit = u(unit);
    it.subcomponents = std::move(subcomponents);
    return it;
}

// The kind decides which unit a switch gives the earthwork. The unit passed here is what it held
// before, and it may disagree with the kind on purpose.
EarthworkMeasurement earthwork(const char* kind, const char* unit, std::vector<Json> rows = {})
{
    EarthworkMeasurement e;
    e.kind = u(kind);
    e.unit = u(unit);
    e.subcomponents = std::move(rows);
    return e;
}

TEST(UnitSwitch, NormalFormOfLabels)
{
    // Letter case, outer and inner spaces, dots, carets and superscripts all fold away, and some
    // spelled-out names map to the short form. The fold is a single pass: "squarefeet" gives ft2,
    // but "square feet" only loses its space and gives squarefeet. Feeding a normal form back in
    // can therefore change it again.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"m²", "m2"},     {" M2 ", "m2"},        {"sq m", "m2"},
        {"sqm", "m2"},    {"sq.m", "m2"},        {"SquareMeters", "m2"},
        {"m^2", "m2"},    {"m³", "m3"},          {"m^3", "m3"},
        {"ft²", "ft2"},   {"sq ft", "ft2"},      {"sqft", "ft2"},
        {"Sq.Ft", "ft2"}, {"squarefeet", "ft2"}, {"square feet", "squarefeet"},
        {"f t", "ft"},    {"pcs", "pcs"},        {"", ""},
    };
    for (const auto& [text, normal] : cases)
        EXPECT_EQ(unit_label_normal_form(u(text)), u(normal)) << text;
    // Labels are equal when their normal forms meet: ft² and SQFT both give ft2, while m² and m³
    // stay apart as m2 and m3.
    EXPECT_TRUE(same_unit_label(u("m²"), u("sq m")));
    EXPECT_TRUE(same_unit_label(u("ft²"), u("SQFT")));
    EXPECT_FALSE(same_unit_label(u("m²"), u("m³")));
}

TEST(UnitSwitch, RelabellingOneUnit)
{
    // The members from and to are references, so a row must name a QString that outlives the
    // table. A temporary would dangle once the vector has copied the row.
    struct Case
    {
        const char* unit;
        const char* hint;
        const QString& from;
        const QString& to;
        const char* result;
    };
    // Only a label of the system being left is rewritten, whatever the hint says: M3 with an empty
    // hint still becomes ft³. Text that is no such label comes back unchanged, which covers jm, h,
    // an empty unit and a ft that already belongs to the new system. "square feet" also stays,
    // because its normal form is squarefeet and not ft2.
    const std::vector<Case> cases{
        {"m²", "Wall", metric, imperial, "ft²"},
        // Not the Wall default, but the length label of the old system.
        {"m", "Wall", metric, imperial, "ft"},
        {"pcs", "Wall", metric, imperial, "pcs"},
        {"jm", "Linear", metric, imperial, "jm"},
        {"", "Area", metric, imperial, ""},
        {"sq m", "Area", metric, imperial, "ft²"},
        {"M3", "", metric, imperial, "ft³"},
        {"m²", "Level", metric, imperial, "ft²"},
        {"pcs", "Count", metric, imperial, "pcs"},
        {"ft", "Linear", metric, imperial, "ft"},
        {"ft³", "", imperial, metric, "m³"},
        {"sq ft", "Roof", imperial, metric, "m²"},
        {"square feet", "Area", imperial, metric, "square feet"},
        {"h", "Area", imperial, metric, "h"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relabel_unit(u(c.unit), u(c.hint), c.from, c.to), u(c.result)) << c.unit << " " << c.hint;
}

TEST(UnitSwitch, PriceConversionByCategory)
{
    struct Case
    {
        const char* hint;
        double metric_price;
        double imperial_price;
    };
    // A price is per unit, so it falls when the unit gets smaller. One m² is about 10.764 ft²,
    // hence 100 per m² is 100 / 10.764 = 9.2903 per ft². A price per piece has no unit to convert.
    const std::vector<Case> cases{
        {"Area", 100.0, 9.290304000000003},
        {"Volume", 100.0, 100.0 / 35.31466672148858},
        {"Linear", 100.0, 100.0 / 3.280839895013123},
        {"Count", 100.0, 100.0},
    };
    // Each row runs in both directions. The tolerance scales with the price, 1e-10 for a price of
    // 100, since the factors are not exact in binary.
    for (const Case& c : cases) {
        EXPECT_NEAR(convert_display_price(c.metric_price, u(c.hint), metric, imperial), c.imperial_price,
                    1e-12 * c.metric_price)
            << c.hint;
        EXPECT_NEAR(convert_display_price(c.imperial_price, u(c.hint), imperial, metric), c.metric_price,
                    1e-12 * c.metric_price)
            << c.hint;
    }

    // Both the key and the value decide what converts. The text "50" is read as a number and
    // written back as one, while "abc" stays text. The key "6" holds a plain number and still
    // keeps its 100, so a number alone is not enough.
    Json prices{{"material_unit", 100}, {"labor_unit", "50"},   {"4", 10.0}, {"5", "abc"},
                {"comment", "kept"},    {"manual_price", true}, {"6", 100.0}};
    convert_price_map(prices, u("Area"), metric, imperial);
    EXPECT_DOUBLE_EQ(prices["material_unit"].get<double>(), 9.290304000000003);
    EXPECT_DOUBLE_EQ(prices["labor_unit"].get<double>(), 4.645152000000001);
    EXPECT_DOUBLE_EQ(prices["4"].get<double>(), 0.9290304000000003);
    EXPECT_EQ(prices["5"], "abc");
    EXPECT_EQ(prices["6"], 100.0);
    EXPECT_EQ(prices["manual_price"], true);

    // An empty text, a null and the text "nan" must not turn into numbers. A NaN written into the
    // map would also fail the comparison below, because NaN never equals itself.
    Json odd{{"material_unit", ""}, {"labor_unit", nullptr}, {"4", "nan"}};
    const Json before = odd;
    convert_price_map(odd, u("Area"), metric, imperial);
    EXPECT_EQ(odd, before);
}

// A project holding every kind of unit text the switch rewrites.
class UnitSwitchProject : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts from this metric
    // data and may change it freely.
    void SetUp() override
    {
        // The rows under the Wall cover a length label, a piece count, an area label whose own typ
        // says Linear, an empty typ, a missing unit and an entry that is no map. The last item
        // spells its unit "sq m" to show that loose spellings switch too.
        items = {
            item("Wall", "m²",
                 {Json{{"name", "Plaster"}, {"unit", "m"}}, Json{{"name", "Anchors"}, {"unit", "pcs"}},
                  Json{{"name", "Edge"}, {"unit", "m²"}, {"typ", "Linear"}},
                  Json{{"name", "Board"}, {"unit", "m²"}, {"typ", ""}}, Json{{"name", "No unit"}},
                  Json("not a map")}),
            item("Linear", "jm"),
            item("Volume", "m3"),
            item("Count", "pcs"),
            item("Area", "sq m"),
        };
        // The first code is padded with spaces to test the lookup in by_code. The price
        // 353.1466672148858 is text and ten times the ft³ in a m³, so it should come out as 10.
        // The remaining rows have a unit without a counterpart, no unit at all, or are not a map.
        rows = {
            Json{{"code", " B2010 "},
                 {"unit", "m²"},
                 {"material_unit", 100},
                 {"labor_unit", 50},
                 {"quantity", 12}},
            Json{{"code", "C1"}, {"unit", "m³"}, {"material_unit", "353.1466672148858"}, {"labor_unit", ""}},
            Json{{"code", "D1"}, {"unit", "pcs"}, {"material_unit", 7}},
            Json{{"code", "E1"}, {"unit", "h"}, {"material_unit", 30}},
            Json{{"code", "F1"}, {"material_unit", 30}},
            Json(42),
        };
        // These entries hold prices but no unit, so the unit has to come from the budget row with
        // the same code. B2010 is present in two spellings, and both must be converted.
        by_code = Json{{"B2010", {{"material_unit", 100}}},
                       {"b2010", {{"material_unit", 100}, {"labor_unit", 50}}},
                       {"d1", {{"material_unit", 7}}},
                       {"e1", {{"material_unit", 30}}}};
        // Several units here do not fit their kind, such as an excavation in m² or a road in m.
        // That tells apart taking the default of the kind from merely translating the old label.
        earthworks = {
            earthwork("excavation", "m²", {Json{{"name", "Haul"}, {"unit", "m³"}}}),
            earthwork("pipe", "m3", {Json{{"name", "Bedding"}, {"unit", "m"}}}),
            earthwork("road", "m"),
            earthwork("planned_level", ""),
            earthwork("existing_level", "m3"),
            earthwork("cable", "m"),
        };
    }

    // The tests read the fixture's own members after this call, so the switch has to write through
    // to them. That includes unit_system, which is the old system on entry and the new one on
    // return.
    UnitSwitchResult switch_to(const QString& system)
    {
        return switch_unit_system(unit_system, system, UnitSwitchStores{items, rows, by_code, earthworks});
    }

    QString unit_system = metric;
    std::vector<Item> items;
    std::vector<Json> rows;
    Json by_code;
    std::vector<EarthworkMeasurement> earthworks;
};

TEST_F(UnitSwitchProject, MetricToImperialRelabelsAndConverts)
{
    const UnitSwitchResult result = switch_to(imperial);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.previous_system, metric);
    EXPECT_EQ(result.system, imperial);
    EXPECT_EQ(unit_system, imperial);

    EXPECT_EQ(items[0].unit, u("ft²"));
    const std::vector<Json>& subs = items[0].subcomponents;
    EXPECT_EQ(subs[0]["unit"], "ft");
    EXPECT_EQ(subs[1]["unit"], "pcs");
    // This row says typ Linear but holds m². The label wins over the typ, so it becomes ft² and
    // not ft.
    EXPECT_EQ(subs[2]["unit"], "ft²");
    EXPECT_EQ(subs[3]["unit"], "ft²");
    // A row without a unit must not gain the key, not even with an empty text.
    EXPECT_FALSE(subs[4].contains("unit"));
    EXPECT_EQ(subs[5], "not a map");
    EXPECT_EQ(items[1].unit, u("jm"));
    EXPECT_EQ(items[2].unit, u("ft³"));
    EXPECT_EQ(items[3].unit, u("pcs"));
    EXPECT_EQ(items[4].unit, u("ft²"));

    EXPECT_EQ(rows[0]["unit"], "ft²");
    EXPECT_DOUBLE_EQ(rows[0]["material_unit"].get<double>(), 9.290304000000003);
    EXPECT_DOUBLE_EQ(rows[0]["labor_unit"].get<double>(), 4.645152000000001);
    // The quantity converts the other way, so the row's money stays: 12 m² at 100 is 1,200.
    EXPECT_NEAR(rows[0]["quantity"].get<double>(), 129.16692500051664, 1e-9);
    EXPECT_NEAR(rows[0]["quantity"].get<double>() * rows[0]["material_unit"].get<double>(), 1200.0, 1e-9);
    EXPECT_EQ(rows[1]["unit"], "ft³");
    // 353.1466672148858 / 35.31466672148858 is 10, and the text price has become a number. The
    // empty labor price next to it stays an empty text rather than turning into 0.
    EXPECT_NEAR(rows[1]["material_unit"].get<double>(), 10.0, 1e-12);
    EXPECT_EQ(rows[1]["labor_unit"], "");
    EXPECT_EQ(rows[2]["unit"], "pcs");
    EXPECT_EQ(rows[2]["material_unit"], 7);
    // An hour belongs to neither system, so label and price both stay. A row with no unit is
    // treated the same way: its price of 30 may not be scaled on a guess.
    EXPECT_EQ(rows[3]["unit"], "h");
    EXPECT_EQ(rows[3]["material_unit"], 30);
    EXPECT_FALSE(rows[4].contains("unit"));
    EXPECT_EQ(rows[4]["material_unit"], 30);
    EXPECT_EQ(rows[5], 42);

    // Both copies under the code follow the row's unit; prices per piece and per hour stay.
    EXPECT_DOUBLE_EQ(by_code["b2010"]["material_unit"].get<double>(), 9.290304000000003);
    EXPECT_DOUBLE_EQ(by_code["b2010"]["labor_unit"].get<double>(), 4.645152000000001);
    // The row's code is " B2010 ", so matching has to ignore the padding for this key and also the
    // letter case for b2010. Each entry is divided by 10.764 just once; a second pass would leave
    // 0.863.
    EXPECT_DOUBLE_EQ(by_code["B2010"]["material_unit"].get<double>(), 9.290304000000003);
    EXPECT_EQ(by_code["d1"]["material_unit"], 7);
    EXPECT_EQ(by_code["e1"]["material_unit"], 30);

    // Listed in the order of SetUp, one entry per earthwork, because the loop indexes this list by
    // the size of the other.
    const std::vector<const char*> earthwork_units{"ft³", "ft", "ft²", "ft", "ft", "ft"};
    for (std::size_t i = 0; i < earthworks.size(); ++i)
        EXPECT_EQ(earthworks[i].unit, u(earthwork_units[i])) << i;
    // Rows under an earthwork carry unit texts of their own and switch along with it: Haul from m³
    // to ft³, Bedding from m to ft.
    EXPECT_EQ(earthworks[0].subcomponents[0]["unit"], "ft³");
    EXPECT_EQ(earthworks[1].subcomponents[0]["unit"], "ft");
}

TEST_F(UnitSwitchProject, SameSystemChangesNothing)
{
    // Full copies, so that any write shows up. When the system stays the same, even units that do
    // not fit their earthwork kind are left alone.
    const std::vector<Item> items_before = items;
    const std::vector<Json> rows_before = rows;
    const Json by_code_before = by_code;
    const std::vector<EarthworkMeasurement> earthworks_before = earthworks;

    const UnitSwitchResult result = switch_to(metric);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(unit_system, metric);
    EXPECT_EQ(items, items_before);
    EXPECT_EQ(rows, rows_before);
    EXPECT_EQ(by_code, by_code_before);
    EXPECT_EQ(earthworks, earthworks_before);

    // An unknown system is metric, so it is no change either.
    EXPECT_FALSE(switch_to(u("furlongs")).changed);
    EXPECT_EQ(items, items_before);
}

TEST_F(UnitSwitchProject, RoundTripRestoresLabelsAndPrices)
{
    // The way back means nothing if the first switch did not happen, so a failure here ends the
    // test.
    ASSERT_TRUE(switch_to(imperial).changed);
    // An unknown name counts as metric. Coming from imperial that is a real change, and the result
    // reports metric rather than the name passed in.
    const UnitSwitchResult back = switch_to(u("nonsense"));
    EXPECT_TRUE(back.changed);
    EXPECT_EQ(back.system, metric);
    EXPECT_EQ(unit_system, metric);

    EXPECT_EQ(items[0].unit, u("m²"));
    EXPECT_EQ(items[0].subcomponents[0]["unit"], "m");
    EXPECT_EQ(items[0].subcomponents[2]["unit"], "m²");
    // The label returns in its standard spelling and not as it was typed: this item began as m3,
    // and the next one as "sq m".
    EXPECT_EQ(items[2].unit, u("m³"));
    EXPECT_EQ(items[4].unit, u("m²"));
    EXPECT_EQ(rows[0]["unit"], "m²");
    // Dividing by the factor and multiplying again can differ in the last bits, so the prices are
    // compared with a tolerance.
    EXPECT_NEAR(rows[0]["material_unit"].get<double>(), 100.0, 1e-12);
    EXPECT_NEAR(rows[0]["labor_unit"].get<double>(), 50.0, 1e-12);
    EXPECT_NEAR(rows[1]["material_unit"].get<double>(), 353.1466672148858, 1e-9);
    EXPECT_NEAR(rows[0]["quantity"].get<double>(), 12.0, 1e-12);
    EXPECT_NEAR(by_code["b2010"]["material_unit"].get<double>(), 100.0, 1e-12);
    EXPECT_NEAR(by_code["B2010"]["material_unit"].get<double>(), 100.0, 1e-12);
    // Earthworks take their kind's default whatever they held before.
    EXPECT_EQ(earthworks[0].unit, u("m³"));
    EXPECT_EQ(earthworks[2].unit, u("m²"));
    EXPECT_EQ(earthworks[3].unit, u("m"));
}

TEST(UnitSwitch, OnAProjectState)
{
    ProjectState state;
    state.items.push_back(item("Area", "m²"));
    // One metre is 3.280839895013123 ft, so this price per metre becomes 1 per foot. The by_code
    // entry under x uses the same number and is found from the row's code X.
    state._manual_budget_rows.edit().push_back(
        Json{{"code", "X"}, {"unit", "m"}, {"material_unit", 3.280839895013123}});
    state.earthworks.push_back(earthwork("fill", "m3"));
    Json by_code{{"x", {{"labor_unit", 3.280839895013123}}}};

    const UnitSwitchResult result = switch_unit_system(state, imperial, by_code);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(state.unit_system, imperial);
    EXPECT_EQ(state.items[0].unit, u("ft²"));
    EXPECT_EQ(state._manual_budget_rows[0]["unit"], "ft");
    EXPECT_NEAR(state._manual_budget_rows[0]["material_unit"].get<double>(), 1.0, 1e-12);
    EXPECT_NEAR(by_code["x"]["labor_unit"].get<double>(), 1.0, 1e-12);
    EXPECT_EQ(state.earthworks[0].unit, u("ft³"));

    // A manual-price store that is not a map is left alone rather than rebuilt.
    Json not_a_map = Json::array({1, 2});
    // The state is imperial by now, so going back to metric is a change and the store really is
    // reached.
    EXPECT_TRUE(switch_unit_system(state, metric, not_a_map).changed);
    EXPECT_EQ(not_a_map, Json::array({1, 2}));
}

TEST(UnitSwitch, EarthworkUnitsByKind)
{
    struct Case
    {
        const char* kind;
        const char* type;
        const char* metric_unit;
        const char* imperial_unit;
    };
    // Pipes and cables are lengths, levels are heights in m or ft, roads are areas, and the other
    // kinds shown, the empty one included, are volumes. The item types' default for Level is m²,
    // so a level's unit cannot be looked up through that default.
    const std::vector<Case> cases{
        {"pipe", "Linear", "m", "ft"},         {"cable", "Linear", "m", "ft"},
        {"planned_level", "Level", "m", "ft"}, {"existing_level", "Level", "m", "ft"},
        {"road", "Area", "m²", "ft²"},         {"excavation", "Volume", "m³", "ft³"},
        {"stripping", "Volume", "m³", "ft³"},  {"", "Volume", "m³", "ft³"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(earthwork_display_type(u(c.kind)), u(c.type)) << c.kind;
        EXPECT_EQ(earthwork_default_unit_for_kind(u(c.kind), metric), u(c.metric_unit)) << c.kind;
        EXPECT_EQ(earthwork_default_unit_for_kind(u(c.kind), imperial), u(c.imperial_unit)) << c.kind;
    }
}

TEST(UnitSwitch, ItemDialogPrefillAndSuffixes)
{
    // Stored values are metric, and the dialog shows the chosen system. Prices are divided by the
    // factor, lengths multiplied by it: 10.7639 per m² becomes 1 per ft², and 0.3048 m becomes 1
    // ft even when given as text. The text "abc" and the flag true are not numbers and stay, so
    // true is not taken for 1 m.
    Json prefill{{"type", "Wall"},   {"price", 10.763910416709722},
                 {"height", 3.0},    {"thickness", "0.3048"},
                 {"depth", "abc"},   {"floor_height_offset", true},
                 {"name", "Wall 1"}, {"finish_custom_offset", 0.6096}};
    prepare_prefill_units(prefill, u("Area"), imperial);
    EXPECT_NEAR(prefill["price"].get<double>(), 1.0, 1e-12);
    EXPECT_NEAR(prefill["height"].get<double>(), 9.842519685039369, 1e-12);
    EXPECT_NEAR(prefill["thickness"].get<double>(), 1.0, 1e-12);
    EXPECT_NEAR(prefill["finish_custom_offset"].get<double>(), 2.0, 1e-12);
    EXPECT_EQ(prefill["depth"], "abc");
    EXPECT_EQ(prefill["floor_height_offset"], true);
    EXPECT_EQ(prefill["name"], "Wall 1");

    // Without a type the fallback decides the price's category.
    Json linear{{"price", 3.280839895013123}};
    prepare_prefill_units(linear, u("Linear"), imperial);
    EXPECT_NEAR(linear["price"].get<double>(), 1.0, 1e-12);
    Json metric_prefill{{"price", 12.5}, {"height", 2.5}};
    prepare_prefill_units(metric_prefill, u("Area"), metric);
    EXPECT_EQ(metric_prefill, (Json{{"price", 12.5}, {"height", 2.5}}));

    // Each suffix begins with a space because it is set right after the number. The currency code
    // may be in any case, and an empty one gives €.
    EXPECT_EQ(item_dialog_length_suffix(metric), " m");
    EXPECT_EQ(item_dialog_length_suffix(imperial), " ft");
    EXPECT_EQ(item_dialog_price_suffix(u("Wall"), imperial, u("EUR")), u(" €/ft²"));
    EXPECT_EQ(item_dialog_price_suffix(u("Count"), metric, u("usd")), u(" $/pcs"));
    EXPECT_EQ(item_dialog_price_suffix(u("Volume"), metric, u("")), u(" €/m³"));
}

} // namespace
} // namespace kelvoran
