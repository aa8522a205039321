/*
 * Checks how sub-component quantities are gathered into priced totals, project summaries, phase
 * summaries and an interior package. A fake quantity source reads the numbers straight from the
 * item rows, so no geometry takes part and each expected sum can be worked out by hand. The
 * fixture fills the same items, measurements and prices before each test. Measurements point to
 * items by position in the vector, and phase ratios point to measurements by id, so reordering the
 * items or renumbering the measurements changes the expected references.
 */
#include "kelvoran/prices/price_collections.h"

#include "../items/item_fixtures.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

using testing::make_item;
using testing::make_measurement;

Json sub(const char* name, const char* unit, double qty, bool package = false)
{
    // The package key is added only when wanted, so the other rows lack it instead of holding
    // false.
    Json s{{"name", name}, {"unit", unit}, {"qty", qty}};
    if (package)
        s["include_in_package"] = true;
    return s;
}

// Each sub-component's quantity is its "qty" (a row without one cannot be computed); a measurement
// gives its item's quantities times its share.
QuantitySource fake_quantities(const std::vector<Item>& items)
{
    QuantitySource source;
    // The items are captured by reference, so the vector must outlive the returned source. A row
    // without a quantity gives an empty value instead of being left out, which keeps each value at
    // the same index as its sub-component.
    const auto of_item = [&items](int index) {
        SubcomponentQuantityList values;
        for (const Json& s : items[static_cast<std::size_t>(index)].subcomponents)
            values.push_back(s.contains("qty") ? std::optional<double>(s["qty"].get<double>())
                                               : std::nullopt);
        return values;
    };
    source.item_quantities = [of_item](int index) -> std::optional<SubcomponentQuantityList> {
        return of_item(index);
    };
    // The measurement itself is ignored; only the item index and share count. A share of 0.5 turns
    // the Area rows 5, 4 and 3 into 2.5, 2 and 1.5, and empty values stay empty.
    source.measurement_quantities = [of_item](const Measurement&, int index, double share) {
        SubcomponentQuantityList values = of_item(index);
        for (auto& v : values)
            if (v)
                *v *= share;
        return values;
    };
    return source;
}

class Collections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Item wall = make_item("Wall B", "Wall");
        // Brick with quantity zero and the row without a quantity must both vanish from the
        // results below.
        wall.subcomponents = {sub("Plaster", "m2", 10.0), sub("plaster", "m3", 2.0), sub("Brick", "m2", 0.0),
                              Json{{"name", "broken"}}};
        Item area = make_item("Area A", "Area");
        area.subcomponents = {sub("Plaster", "m2", 5.0, true), sub("Tile", "m2", 4.0, true),
                              sub("Glue", "kg", 3.0)};
        // A Linear item is left out of the totals but does appear in project and phase entries.
        Item linear = make_item("Skirting", "Linear");
        linear.subcomponents = {sub("Skirting board", "m", 7.0)};
        // The positions matter: measurements and expected references use 0 for the wall, 1 for the
        // area and 2 for the skirting.
        items = {wall, area, linear, make_item("Empty", "Wall")};
        // Ids 11 and 14 both belong to the wall, so one summary entry has to collect several
        // measurements.
        measurements = {make_measurement(11, 0, 1.0), make_measurement(12, 1, 1.0),
                        make_measurement(13, 2, 1.0), make_measurement(14, 0, 1.0)};
        // The rules are spelled in another case than the rows, so these prices apply only if
        // matching ignores case.
        materials = {Json{{"match", "plaster"}, {"price", 2.0}}};
        labor = {Json{{"match", "PLASTER"}, {"price", 1.0}}};
    }

    std::vector<Item> items;
    std::vector<Measurement> measurements;
    PriceRules materials;
    PriceRules labor;
};

// Plaster in m2 sums 10 from the wall and 5 from the area to 15, which costs 30 at the material
// price 2 and 15 at the labour price 1.
TEST_F(Collections, TotalsGroupByNameAndUnitAndPriceEachGroup)
{
    const PriceLookup prices(materials, labor);
    const auto totals = collect_subcomponent_totals(items, fake_quantities(items), prices);
    ASSERT_EQ(totals.size(), 4u);
    // Sorted by the lower-cased name; "Plaster" (first seen) stays before "plaster".
    EXPECT_EQ(totals[0].name, "Glue");
    EXPECT_EQ(totals[1].name, "Plaster");
    EXPECT_EQ(totals[1].unit, "m2");
    EXPECT_DOUBLE_EQ(totals[1].quantity, 15.0);
    // Item names are listed alphabetically, although the wall comes first in the vector.
    EXPECT_EQ(totals[1].items, "Area A, Wall B");
    EXPECT_DOUBLE_EQ(totals[1].material_cost, 30.0);
    EXPECT_DOUBLE_EQ(totals[1].labor_cost, 15.0);
    EXPECT_EQ(totals[2].name, "plaster");
    EXPECT_EQ(totals[2].unit, "m3");
    EXPECT_EQ(totals[2].items, "Wall B");
    EXPECT_EQ(totals[3].name, "Tile");
    // A group without a matching rule stays in the list at cost 0.
    EXPECT_DOUBLE_EQ(totals[3].material_cost, 0.0);
    for (const auto& t : totals)
        EXPECT_NE(t.name, "Skirting board") << "Linear items are not in the totals";
}

TEST_F(Collections, ProjectEntriesCarryLabelsMeasurementsAndSortedRefs)
{
    const auto entries = collect_subcomponent_summary_entries(items, measurements, fake_quantities(items));
    QStringList labels;
    for (const auto& e : entries)
        labels << e.label;
    EXPECT_EQ(labels, QStringList({QString::fromUtf8("Glue \u2013 3.00 kg"),
                                   QString::fromUtf8("Plaster \u2013 15.00 m2"),
                                   QString::fromUtf8("plaster \u2013 2.00 m3"),
                                   QString::fromUtf8("Skirting board \u2013 7.00 m"),
                                   QString::fromUtf8("Tile \u2013 4.00 m2")}));
    const auto& plaster = entries[1];
    // Each reference holds the item index and then the row index within that item.
    EXPECT_EQ(plaster.sub_refs, (std::vector<SubRef>{{0, 0}, {1, 0}}));
    // Sorted here because the order of the ids is not part of what is checked.
    std::vector<int> ids = plaster.measurement_ids;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{11, 12, 14}));
}

TEST_F(Collections, PhaseEntriesAndInteriorPackage)
{
    std::vector<Phase> phases(2);
    phases[0].id = 5;
    phases[0].name = "Flat 1";
    phases[1].id = 6;
    phases[1].name = "Flat 2";
    // Phase id maps to measurement id and share. Measurement 99 does not exist and 11 has share 0,
    // so neither adds an entry. In phase 6 the share 0.25 makes the area's 5 m2 of plaster 1.25.
    const PhaseRatios ratios = {{5, {{12, 0.5}, {13, 1.0}, {99, 1.0}, {11, 0.0}}}, {6, {{12, 0.25}}}};
    const QuantitySource source = fake_quantities(items);

    // An empty last argument takes every phase, while an id limits the result to one. Within a
    // phase the entries follow item and row order, so Tile comes before Glue, unlike the sorted
    // project entries.
    const auto all =
        collect_phase_subcomponent_summary_entries(phases, ratios, measurements, items, source, {});
    QStringList labels;
    for (const auto& e : all)
        labels << e.label;
    EXPECT_EQ(labels, QStringList({QString::fromUtf8("Flat 1: Plaster \u2014 2.50 m2"),
                                   QString::fromUtf8("Flat 1: Tile \u2014 2.00 m2"),
                                   QString::fromUtf8("Flat 1: Glue \u2014 1.50 kg"),
                                   QString::fromUtf8("Flat 1: Skirting board \u2014 7.00 m"),
                                   QString::fromUtf8("Flat 2: Plaster \u2014 1.25 m2"),
                                   QString::fromUtf8("Flat 2: Tile \u2014 1.00 m2"),
                                   QString::fromUtf8("Flat 2: Glue \u2014 0.75 kg")}));
    EXPECT_EQ(all[0].measurement_ids, std::vector<int>{12});
    EXPECT_EQ(all[0].sub_refs, (std::vector<SubRef>{{1, 0}}));
    EXPECT_EQ(
        collect_phase_subcomponent_summary_entries(phases, ratios, measurements, items, source, 6).size(),
        3u);
    // Without phases the ratios alone give nothing.
    EXPECT_TRUE(
        collect_phase_subcomponent_summary_entries({}, ratios, measurements, items, source, {}).empty());

    // Only rows flagged for the package count, so Glue and the skirting board drop out even though
    // phase 5 covers them.
    const auto package = collect_interior_package_entries(5, ratios, measurements, items, source);
    ASSERT_EQ(package.size(), 2u);
    EXPECT_EQ(package[0].name, "Plaster");
    EXPECT_DOUBLE_EQ(package[0].qty, 2.5);
    EXPECT_EQ(package[1].name, "Tile");
    // No chosen phase and a phase without ratios both give an empty package instead of an error.
    EXPECT_TRUE(collect_interior_package_entries(std::nullopt, ratios, measurements, items, source).empty());
    EXPECT_TRUE(collect_interior_package_entries(42, ratios, measurements, items, source).empty());
}

} // namespace
} // namespace kelvoran
