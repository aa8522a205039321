// The price check over sub-components and budget rows, its text and the templates it writes, read
// back through the price list import.

#include "kelvoran/base/workbook.h"
#include "kelvoran/prices/price_check.h"
#include "kelvoran/prices/price_list_file.h"

#include "core/quantities/quantity_fixtures.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace kelvoran {
namespace {

using testing::TempHome;

// Each component or budget row is tested once for a material price and once for a labour price, so
// one entry can land in either list or in both: Brick has a material rule and lacks only labour,
// Tiling is the reverse, and Glue lacks both.
TEST(PriceCheck, ListsWhatHasNoPriceOnceEach)
{
    const PriceRules materials =
        normalize_price_rules(Json::array({Json{{"match", "Brick"}, {"price", 10}}}));
    const PriceRules labor = normalize_price_rules(Json::array({Json{{"match", "Tiling"}, {"price", 3}}}));
    const PriceLookup lookup(materials, labor);
    // The repeated Glue in kg must shrink to one row, while Glue in m3 stays apart, because name
    // and unit together make an entry.
    const std::vector<PricedComponent> components = {{"Brick", "m2"}, {"Tiling", "m2"}, {"Glue", "kg"},
                                                     {"Glue", "kg"},  {"Glue", "m3"},   {"Glue", "kg"}};
    // The cells run code, description, quantity, unit, material price, labour price. A price of
    // "0", 0.0 or unreadable text such as "x" counts as missing, so B1 lacks material and B3 lacks
    // labour. B5 has two empty prices yet appears in neither list, because its quantity cannot be
    // read.
    const std::vector<BudgetRow> budget = {
        {"B1", "Concrete", "2", "m3", "0", "5"}, // material missing
        {"B2", "Zero", "0", "m3", "", ""},       // quantity 0: skipped
        {"B3", "  ", "-1", "pcs", "4", "x"},     // negative quantity examined; blank description -> code
        {"B4", "Short", "1", "m"},               // fewer than six cells: skipped
        {"B5", "Unreadable qty", "abc", "m", "", ""},
        {"B6", "Typed", 2.0, "m", 3.5, 0.0}, // number cells: labour missing
    };
    // Repeats are removed from each list by a separate step after collecting, and the first
    // appearance decides the order: components come before budget rows.
    MissingPrices missing = collect_missing_prices(components, budget, lookup);
    missing.materials = unique_missing_rows(missing.materials);
    missing.labor = unique_missing_rows(missing.labor);
    // Only name and unit are compared, so the first field of a row is not covered here.
    const auto names = [](const std::vector<MissingPriceRow>& rows) {
        QStringList out;
        for (const MissingPriceRow& row : rows)
            out << row.match + QLatin1Char('|') + row.unit;
        return out;
    };
    EXPECT_EQ(names(missing.materials), QStringList({"Tiling|m2", "Glue|kg", "Glue|m3", "Concrete|m3"}));
    EXPECT_EQ(names(missing.labor), QStringList({"Brick|m2", "Glue|kg", "Glue|m3", "B3|pcs", "Typed|m"}));
    // An empty side loses its whole heading, and a row without a unit is printed without
    // parentheses.
    EXPECT_EQ(missing_prices_text(MissingPrices{{}, {{"", "Glue", "kg"}, {"", "Sand", ""}}}),
              "Missing labor:\n- Glue (kg)\n- Sand");
    // With both sides filled, a blank line separates the two sections.
    EXPECT_EQ(missing_prices_text(MissingPrices{{{"", "A", "m"}}, {{"", "B", ""}}}),
              "Missing materials:\n- A (m)\n\nMissing labor:\n- B");
    EXPECT_EQ(missing_prices_text(MissingPrices{}), "No price rule found.");
}

// Floor has a measurement and Roof has none, so Felt must be absent although its row is well
// formed.
TEST(PriceCheck, OnlyItemsWithAContextAreChecked)
{
    testing::QuantityProject p;
    const int measured = p.item("Area", "Floor");
    p.add(measured, "Area", testing::rect(0, 0, 100, 100));
    // The bare string between two objects must be passed over without losing Tiles, which follows
    // it.
    p.item_at(measured).subcomponents = {Json{{"name", "Screed"}, {"unit", "m2"}}, Json("not a row"),
                                         Json{{"name", "Tiles"}, {"unit", "m2"}}};
    const int unmeasured = p.item("Area", "Roof");
    p.item_at(unmeasured).subcomponents = {Json{{"name", "Felt"}, {"unit", "m2"}}};
    QuantityCache cache;
    const QuantityEngine engine(p.state, cache);
    QStringList names;
    for (const PricedComponent& component : components_to_price(engine))
        names << component.name + QLatin1Char('|') + component.unit;
    EXPECT_EQ(names, QStringList({"Screed|m2", "Tiles|m2"}));
}

TEST(PriceCheck, TemplatesAreStyledAndImportBack)
{
    TempHome home;
    const QString folder = home.home_file("Documents/Morvalen/exports");
    // An empty material list produces no file at all. The stamp is passed in by the caller, which
    // makes the file name predictable.
    const QStringList only_labor =
        write_missing_price_templates(folder, {}, {{"", "Glue", "kg"}}, "20260101_120000");
    ASSERT_EQ(only_labor.size(), 1);
    EXPECT_EQ(QFileInfo(only_labor[0]).fileName(), "missing_prices_labor_20260101_120000.xlsx");

    // The new stamp keeps these names apart from the labour file above. The returned paths put
    // materials first.
    const QStringList both = write_missing_price_templates(folder, {{"", "=2*3", "m2"}, {"", "Tile", "m2"}},
                                                           {{"", "Glue", "kg"}}, "20260101_120001");
    ASSERT_EQ(both.size(), 2);
    EXPECT_TRUE(both[0].contains("materials"));
    const Workbook workbook = read_workbook(both[0]);
    ASSERT_EQ(workbook.sheets.size(), 1u);
    EXPECT_EQ(workbook.sheets[0].name, "Materials");
    QStringList header;
    for (int c = 0; c < 5; ++c)
        header << workbook.sheets[0].value(0, c).text;
    EXPECT_EQ(header, QStringList({"Category", "Match", "Unit", "Price", "Material match"}));
    // A name starting with an equals sign must be stored as text; as a formula it would come back
    // as a calculated value and match nothing.
    EXPECT_EQ(workbook.sheets[0].value(1, 1).kind, CellValue::Kind::Text);
    EXPECT_EQ(workbook.sheets[0].value(1, 1).text, "=2*3");

    // Filled in by the user, the template imports as a price list.
    {
        WorkbookWriter writer(home.home_file("filled.xlsx"));
        const int sheet = writer.add_sheet("Materials");
        // The headings come from the template just read, so a heading the import does not
        // recognise would fail this test.
        for (int c = 0; c < 5; ++c)
            writer.write_string(sheet, 0, c, header[c]);
        writer.write_string(sheet, 1, 1, "Tile");
        writer.write_string(sheet, 1, 2, "m2");
        // The price is typed as text with a decimal comma and must still give 12.5.
        writer.write_string(sheet, 1, 3, "12,50");
        // The workbook is closed before the parser opens the same path.
        writer.close();
    }
    const PriceListRules rules = parse_price_file(home.home_file("filled.xlsx"));
    ASSERT_EQ(rules.materials.size(), 1u);
    EXPECT_DOUBLE_EQ(rules.materials[0]["price"].get<double>(), 12.5);
}

} // namespace
} // namespace kelvoran
