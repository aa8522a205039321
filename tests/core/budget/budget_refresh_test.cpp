// One budget build from code-tree rows, manual rows, stores and a price book: the rows every
// reader gets, and the cells the table shows of them.

#include "kelvoran/budget/budget_refresh.h"

#include "kelvoran/budget/budget_resums.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/codes/evs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>

namespace kelvoran {
namespace {

// Feeds hand-made code-tree rows, manual rows, stored overrides and book prices to
// build_budget_row_set and checks the row set, then the table cells that budget_table_view makes
// of it. Budget gathers the input, its build runs a refresh over it, and its view turns a finished
// set into cells with the stores as they are at that moment. codes_of, row_of and cell read a set,
// and expect_consistent checks that its maps stay parallel to its rows. The cases go from
// placement, merging, prices and formulas to malformed and very large input, and end with the
// shown cells.
Json obj(const char* text)
{
    return Json::parse(text);
}

// Input for one refresh. rows, items and sources are parallel, one entry per code-tree row, so a
// row has to be added to all three; group and leaf do that. Manual rows live in the budget
// section, not in rows.
struct Budget
{
    BudgetSection budget;
    CodeMap lookup;
    std::vector<BudgetRow> rows;
    std::vector<std::optional<int>> items;
    std::vector<std::vector<int>> sources;
    PriceRules materials;
    PriceRules labor;
    JsonList packages;
    int item_count = 0;

    // The few standard codes the cases use.
    void standard()
    {
        code("2", "Building");
        code("21", "Frame");
        code("211", "Walls");
        code("3", "Finishes");
        code("31", "Floors");
    }

    void code(const QString& code, const QString& name)
    {
        auto node = std::make_shared<CodeTreeNode>();
        node->code = code;
        node->name = name;
        lookup.assign(code, node);
    }

    // A group row of the code tree: no quantity, no unit prices, the branch's totals.
    void group(const QString& code, const QString& name, double material = 0.0, double labor_total = 0.0)
    {
        // The cells go in column order: code, description, quantity, unit, two unit prices, three
        // totals and the gross and net note. The user comment and the price origin are columns 10
        // and 11 and are left to the build, which gives rows of full width.
        rows.push_back({code, name, QString(), QString(), QString(), QString(), material, labor_total,
                        material + labor_total, QString()});
        items.push_back(std::nullopt);
        sources.push_back({});
    }

    // Works out the totals from quantity and unit prices, so a leaf starts consistent: 4 at 50 and
    // 0 gives 200, 0 and 200. Without an item it has no sources, and an override reaches it by its
    // code, name and unit instead of an index.
    void leaf(const QString& code, const QString& name, double quantity, const QString& unit,
              double material_unit, double labor_unit, std::optional<int> item, const QString& note = {})
    {
        rows.push_back({code, name, quantity, unit, material_unit, labor_unit, quantity * material_unit,
                        quantity * labor_unit, quantity * (material_unit + labor_unit), note});
        items.push_back(item);
        sources.push_back(item ? std::vector<int>{*item} : std::vector<int>{});
        // Grows to one past the highest item index, whatever the order of the leaves: items 1 and
        // 2 alone give 3.
        if (item)
            item_count = std::max(item_count, *item + 1);
    }

    void manual(const char* json) { budget._manual_budget_rows.edit().push_back(obj(json)); }

    void material_price(const char* name, double price)
    {
        materials.push_back(Json{{"match", name}, {"price", price}});
    }

    // Copies the rows but points at the stores, the code map, the price rules and the packages, so
    // this Budget must outlive the input, and later changes to those show through it.
    BudgetRefreshInput input() const
    {
        BudgetRefreshInput in;
        in.evs_rows = rows;
        in.evs_row_items = items;
        in.evs_row_sources = sources;
        in.budget = &budget;
        in.lookup = &lookup;
        in.chain_codes = [this](const QString& c) { return evs_chain_codes(c, lookup); };
        in.books.materials = &materials;
        in.books.labor = &labor;
        in.books.active_book_name = QStringLiteral("Main");
        in.procurement_packages = &packages;
        in.item_count = item_count;
        return in;
    }

    BudgetRowSet build() const { return build_budget_row_set(input()); }

    // The packages and stores are handed over again and not taken from the set, so a test may
    // change them after the build and view the same set once more.
    BudgetTableView view(const BudgetRowSet& set) const
    {
        return budget_table_view(set, budget, packages, lookup, item_count);
    }
};

QStringList codes_of(const std::vector<BudgetRow>& rows)
{
    QStringList out;
    for (const BudgetRow& row : rows)
        out.append(budget_cell_text(row, BUDGET_CODE_COL));
    return out;
}

// Gives the first row with this description or -1. cell does no check of its own, so a -1 must not
// be passed on to it.
int row_of(const BudgetRowSet& set, const QString& description)
{
    for (std::size_t i = 0; i < set.rows.size(); ++i) {
        if (budget_cell_text(set.rows[i], BUDGET_DESCRIPTION_COL) == description)
            return static_cast<int>(i);
    }
    return -1;
}

double cell(const BudgetRowSet& set, int row, int column)
{
    return _num(budget_cell(set.rows[static_cast<std::size_t>(row)], column));
}

// Every map of a row set has one entry per shown row, and the last row is the project total.
void expect_consistent(const BudgetRowSet& set)
{
    // The last row is read below, which needs a set that is not empty. A failed ASSERT leaves only
    // this helper, and the test that called it goes on.
    ASSERT_FALSE(set.rows.empty());
    EXPECT_EQ(set.row_to_item.size(), set.rows.size());
    EXPECT_EQ(set.row_sources.size(), set.rows.size());
    EXPECT_EQ(set.manual_row_map.size(), set.rows.size());
    EXPECT_EQ(set.row_flags.size(), set.rows.size());
    EXPECT_TRUE(_is_project_total_row(set.rows.back()));
    for (const BudgetRow& row : set.rows)
        EXPECT_EQ(row.size(), static_cast<std::size_t>(BUDGET_COLUMN_COUNT));
}

// ---- The rows ----------------------------------------------------------------------------------

TEST(BudgetRefreshBuild, NothingGivesOnlyAZeroProjectTotalShownDarkBoldAndReadOnly)
{
    const Budget b;
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    ASSERT_EQ(set.rows.size(), 1u);
    EXPECT_EQ(budget_cell_text(set.rows[0], BUDGET_DESCRIPTION_COL), "Project total");
    EXPECT_FALSE(set.email_cache_built);

    const BudgetTableView view = b.view(set);
    ASSERT_EQ(view.rows.size(), 1u);
    for (int column = 0; column < BUDGET_COLUMN_COUNT; ++column) {
        const BudgetCellView& c = view.rows[0][static_cast<std::size_t>(column)];
        EXPECT_TRUE(c.bold);
        EXPECT_FALSE(c.editable) << column;
        EXPECT_EQ(c.background, qRgb(0x2b, 0x2f, 0x38));
        EXPECT_EQ(c.foreground, qRgb(0xe8, 0xec, 0xf1));
    }
    for (const int column : {BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL})
        EXPECT_EQ(view.rows[0][static_cast<std::size_t>(column)].text, "0,00");
}

struct PlacementCase
{
    const char* name;
    // Code-tree rows: code and, for a leaf, a quantity (0 makes a group row).
    std::vector<std::pair<QString, double>> tree;
    std::vector<QString> manual_codes;
    QStringList expected;
    // Imported rows listed before the manual rows.
    std::vector<QString> imported_codes = {};
};

class ManualPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P(ManualPlacement, ManualRowsGoUnderTheirParentInNumberOrderWithMissingParentsAdded)
{
    const PlacementCase& c = GetParam();
    Budget b;
    b.standard();
    int item = 0;
    for (const auto& [code, quantity] : c.tree) {
        if (quantity == 0.0)
            b.group(code, "G " + code);
        else
            b.leaf(code, "L " + code, quantity, "m2", 1.0, 0.0, item++);
    }
    for (const QString& code : c.imported_codes)
        b.budget._manual_budget_rows.edit().push_back(Json{{"code", code.toStdString()},
                                                           {"name", "Imported"},
                                                           {"quantity", 1},
                                                           {"unit", "m2"},
                                                           {"external_budget_import", true}});
    for (const QString& code : c.manual_codes)
        b.budget._manual_budget_rows.edit().push_back(Json{{"code", code.toStdString()},
                                                           {"name", ("M " + code).toStdString()},
                                                           {"quantity", 1},
                                                           {"unit", "m2"}});
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    // The project total has an empty code as well, so it is taken off here; an empty text left in
    // the list is then a real row without a code.
    QStringList shown = codes_of(set.rows);
    shown.removeLast();
    EXPECT_EQ(shown, c.expected) << c.name;
}

// In the first case 211-1 needs 2, 21 and 211, which the tree lacks, and they go in before 3. A
// numbered leaf and a manual row under one parent compare by their numbers, so 211-2 falls between
// 2110000001 and 2110000003. In the last case 21-1 gets only 21 as a new group row, because the
// imported row already has the code 2, and that row still stays at the end. The cases get number
// names, since a test name cannot hold spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualPlacement,
    ::testing::Values(PlacementCase{"missing parents get group rows in code order",
                                    {{"3", 0}, {"31", 0}, {"3100000001", 2}},
                                    {"211-1"},
                                    {"2", "21", "211", "211-1", "3", "31", "3100000001"}},
                      PlacementCase{
                          "after the lower-numbered children, before the higher",
                          {{"2", 0},
                           {"21", 0},
                           {"211", 0},
                           {"2110000001", 1},
                           {"2110000003", 1},
                           {"3", 0},
                           {"31", 0},
                           {"3100000001", 1}},
                          {"211-2"},
                          {"2", "21", "211", "2110000001", "211-2", "2110000003", "3", "31", "3100000001"}},
                      PlacementCase{"numbers, not texts: 211-10 after 211-9",
                                    {{"2", 0}, {"21", 0}, {"211", 0}, {"2110000001", 1}},
                                    {"211-10", "211-9"},
                                    {"2", "21", "211", "2110000001", "211-9", "211-10"}},
                      PlacementCase{"a row without a code goes last",
                                    {{"3", 0}, {"31", 0}, {"3100000001", 1}},
                                    {"", "211-1"},
                                    {"2", "21", "211", "211-1", "3", "31", "3100000001", ""}},
                      PlacementCase{"an imported row's code needs no group row",
                                    {{"3", 0}, {"31", 0}, {"3100000001", 1}},
                                    {"21-1"},
                                    {"21", "21-1", "3", "31", "3100000001", "2"},
                                    {"2"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(BudgetRefreshBuild, ManyManualRowsAreOrderedAsOneByOnePlacementOrdersThem)
{
    // Far more rows than one block of the placement holds, in falling order, all under one parent.
    Budget b;
    b.standard();
    b.group("2", "Building");
    b.group("21", "Frame");
    b.group("211", "Walls");
    b.leaf("2110000001", "Wall", 1.0, "m2", 1.0, 0.0, 0);
    b.group("3", "Finishes");
    b.leaf("3100000001", "Floor", 1.0, "m2", 1.0, 0.0, 1);
    const int count = 1500;
    // Counts down, so each new row belongs above all those added before it. It stops at 2, because
    // 2110000001 already stands for number 1 and has to stay first.
    for (int n = count; n >= 2; --n)
        b.budget._manual_budget_rows.edit().push_back(
            Json{{"code", QStringLiteral("211-%1").arg(n).toStdString()},
                 {"name", "Extra"},
                 {"quantity", 1},
                 {"unit", "m2"}});
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    QStringList expected{"2", "21", "211", "2110000001"};
    for (int n = 2; n <= count; ++n)
        expected.append(QStringLiteral("211-%1").arg(n));
    expected << "3"
             << "3100000001"
             << "";
    EXPECT_EQ(codes_of(set.rows), expected);
}

struct ManualPriceCase
{
    const char* name;
    const char* row;
    // Shown and stored prices are kept apart because they can differ: the table may show the
    // book's price while the record keeps its own.
    double shown_material_unit;
    double stored_material_unit;
    QString stored_origin;
};

class ManualRowPrices : public ::testing::TestWithParam<ManualPriceCase>
{
};

TEST_P(ManualRowPrices, EmptyPricesComeFromTheBookAndTypedPricesStay)
{
    const ManualPriceCase& c = GetParam();
    Budget b;
    b.material_price("Plaster", 7.5);
    b.budget._manual_budget_rows.edit().push_back(obj(c.row));
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    const int row = row_of(set, "Plaster");
    ASSERT_GE(row, 0);
    EXPECT_DOUBLE_EQ(cell(set, row, BUDGET_MATERIAL_UNIT_COL), c.shown_material_unit) << c.name;
    EXPECT_DOUBLE_EQ(cell(set, row, BUDGET_MATERIAL_TOTAL_COL), 4.0 * c.shown_material_unit) << c.name;
    const Json& stored = set.manual_rows[0];
    EXPECT_DOUBLE_EQ(manual_row_number(stored, "material_unit"), c.stored_material_unit) << c.name;
    EXPECT_EQ(manual_row_text(stored, "price_origin"), c.stored_origin) << c.name;
    EXPECT_DOUBLE_EQ(manual_row_number(stored, "material"), 4.0 * c.stored_material_unit) << c.name;
    // The input is never changed.
    EXPECT_EQ(b.budget._manual_budget_rows[0], obj(c.row));
}

// The price decides which path a row takes. With none, the book's 7.5 is shown and written into
// the record with an origin, unless one is set. With manual_price the typed 3 wins over the book.
// A 3 without that mark is kept in the record, whose material is 4 at 3, or 12, while the row
// shows 7.5 and a total of 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualRowPrices,
    ::testing::Values(
        ManualPriceCase{"zero price takes the book's",
                        R"({"code":"","name":"Plaster","quantity":4,"unit":"m2"})", 7.5, 7.5,
                        "Pricebook: Main"},
        ManualPriceCase{"a set origin is kept",
                        R"({"code":"","name":"Plaster","quantity":"4","unit":"m2","price_origin":"Mine"})",
                        7.5, 7.5, "Mine"},
        ManualPriceCase{
            "a typed price stays on screen and in the row",
            R"({"code":"","name":"Plaster","quantity":4,"unit":"m2","material_unit":3,"manual_price":true})",
            3.0, 3.0, ""},
        ManualPriceCase{"a price not typed follows the book",
                        R"({"code":"","name":"Plaster","quantity":"4,0","unit":"m2","material_unit":"3"})",
                        7.5, 3.0, ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(BudgetRefreshBuild, DuplicateTakeoffLeavesMergeButManualRowsNeverDo)
{
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    // The first two leaves agree in name, unit and both prices, so they merge to 2 + 3 = 5 at 11,
    // or 55. The third has a material price of 12 and stays alone with 5 at 13, or 65. The manual
    // rows agree with the first two and with each other, but each has its own record to map to, so
    // they stay two rows.
    b.leaf("2100000001", "Brick wall", 2.0, "m2", 10.0, 1.0, 0, "gross 2.00 m2");
    b.leaf("2100000002", "Brick wall", 3.0, "m2", 10.0, 1.0, 1, "gross 3.00 m2");
    b.leaf("2100000003", "Brick wall", 5.0, "m2", 12.0, 1.0, 2);
    b.manual(
        R"({"code":"2100000009","name":"Brick wall","quantity":4,"unit":"m2","material_unit":10,"labor_unit":1})");
    b.manual(
        R"({"code":"2100000010","name":"Brick wall","quantity":6,"unit":"m2","material_unit":10,"labor_unit":1})");
    const BudgetRowSet set = b.build();
    expect_consistent(set);

    ASSERT_EQ(set.rows.size(), 6u);
    // The two leaves of the same price became one row of both items.
    EXPECT_DOUBLE_EQ(cell(set, 1, BUDGET_QUANTITY_COL), 5.0);
    EXPECT_DOUBLE_EQ(cell(set, 1, BUDGET_TOTAL_COL), 55.0);
    EXPECT_EQ(budget_cell_text(set.rows[1], BUDGET_GROSS_NET_COL), "gross 2.00 m2 | gross 3.00 m2");
    // A merged row belongs to no single item, so the item is empty and both items are found in the
    // sources instead.
    EXPECT_EQ(set.row_to_item[1], std::nullopt);
    EXPECT_EQ(set.row_sources[1], (std::vector<int>{0, 1}));
    // The leaf of another price stays apart.
    EXPECT_DOUBLE_EQ(cell(set, 2, BUDGET_QUANTITY_COL), 5.0);
    EXPECT_EQ(set.row_to_item[2], std::optional<int>(2));
    // Each manual row keeps its own quantity and its own map entry.
    for (int m = 0; m < 2; ++m) {
        const std::size_t row = 3 + static_cast<std::size_t>(m);
        EXPECT_EQ(set.manual_row_map[row], std::optional<int>(m));
        // A manual row stands in the item map as a marker made from its index, so a reader must
        // tell markers from item indexes before it looks up an item.
        EXPECT_EQ(set.row_to_item[row], std::optional<int>(manual_marker(m)));
        EXPECT_EQ(set.row_sources[row], (std::vector<int>{manual_marker(m)}));
        EXPECT_DOUBLE_EQ(cell(set, static_cast<int>(row), BUDGET_QUANTITY_COL), m == 0 ? 4.0 : 6.0);
    }
    // The group was added with zero totals; its sum of 230 comes from the rows below it, manual
    // rows included, and equals the project total.
    EXPECT_DOUBLE_EQ(cell(set, 0, BUDGET_TOTAL_COL), 55.0 + 65.0 + 44.0 + 66.0);
    EXPECT_DOUBLE_EQ(cell(set, 5, BUDGET_TOTAL_COL), 55.0 + 65.0 + 44.0 + 66.0);
}

TEST(BudgetRefreshBuild, ALeafUnderItsOwnCodeMergesOnlyWhileItsBranchIsUnbroken)
{
    // A leaf coded as its group merges under that group only when nothing of another branch
    // stands between them; otherwise it belongs to the group above.
    for (const bool broken : {false, true}) {
        Budget b;
        b.standard();
        b.group("2", "Building");
        b.group("21", "Frame");
        b.leaf("2100000001", "Post", 1.0, "m", 1.0, 0.0, 0);
        // Both Beam leaves have the code of the group itself. Unbroken they become one row of 1 +
        // 2 = 3; with the Roof branch between them each keeps its own quantity.
        b.leaf("21", "Beam", 1.0, "m", 5.0, 0.0, 1);
        if (broken) {
            b.group("22", "Roof");
            b.leaf("2200000001", "Rafter", 1.0, "m", 1.0, 0.0, 2);
        }
        b.leaf("21", "Beam", 2.0, "m", 5.0, 0.0, 3);
        const BudgetRowSet set = b.build();
        expect_consistent(set);
        std::vector<double> beams;
        for (const BudgetRow& row : set.rows) {
            if (budget_cell_text(row, BUDGET_DESCRIPTION_COL) == "Beam")
                beams.push_back(_num(budget_cell(row, BUDGET_QUANTITY_COL)));
        }
        const std::vector<double> expected =
            broken ? std::vector<double>{1.0, 2.0} : std::vector<double>{3.0};
        EXPECT_EQ(beams, expected) << broken;
    }
}

// A typed unit price on a take-off row of an item, stored as the cell editor stores it.
Json typed_override(double material_unit, const QString& name, const QString& unit,
                    const char* stale_total = "999")
{
    Json o = Json::object();
    o["material_unit"] = material_unit;
    o["manual_price"] = true;
    o["price_origin"] = "Typed";
    // Totals stored beside a typed price are out of date as soon as the quantity changes. These
    // are wrong on purpose, so a row that shows 999 has taken them instead of working out its own.
    o["6"] = std::stod(stale_total);
    o["8"] = std::stod(stale_total);
    // The code part is empty, which leaves name and unit to match the row by; the name is in lower
    // case as the normalised key has it.
    o["_key_norm"] = Json::array({"", name.toLower().toStdString(), unit.toStdString()});
    return o;
}

TEST(BudgetRefreshBuild, TypedPriceStaysInTheRowSetAndTotalsFollowTheQuantity)
{
    Budget b;
    b.code("2", "Building");
    b.material_price("Brick wall", 50.0);
    // The group starts with a wrong 999, which the build has to replace by the sum of its leaves.
    b.group("2", "Building", 999.0, 0.0);
    b.leaf("2100000001", "Brick wall", 4.0, "m2", 50.0, 0.0, 0);
    b.leaf("2100000002", "Tile", 2.0, "m2", 5.0, 0.0, 1);
    // The typed 20 has to beat the leaf's and the book's 50: 4 at 20 gives 80, and with Tile's 2
    // at 5 the group and the project come to 90.
    b.budget._budget_overrides.edit()[0] = typed_override(20.0, "Brick wall", "m2");
    const BudgetRowSet set = b.build();
    expect_consistent(set);

    const int brick = row_of(set, "Brick wall");
    ASSERT_GE(brick, 0);
    EXPECT_DOUBLE_EQ(cell(set, brick, BUDGET_MATERIAL_UNIT_COL), 20.0);
    EXPECT_DOUBLE_EQ(cell(set, brick, BUDGET_MATERIAL_TOTAL_COL), 80.0);
    EXPECT_DOUBLE_EQ(cell(set, brick, BUDGET_TOTAL_COL), 80.0);
    EXPECT_EQ(budget_cell_text(set.rows[static_cast<std::size_t>(brick)], BUDGET_PRICE_ORIGIN_COL), "Typed");
    EXPECT_DOUBLE_EQ(cell(set, 0, BUDGET_TOTAL_COL), 90.0);
    EXPECT_DOUBLE_EQ(cell(set, static_cast<int>(set.rows.size()) - 1, BUDGET_TOTAL_COL), 90.0);
    EXPECT_TRUE(set.row_flags[static_cast<std::size_t>(brick)].typed_price);

    // The table shows these very figures; summing its texts again changes nothing.
    const BudgetTableView view = b.view(set);
    EXPECT_EQ(view.rows[static_cast<std::size_t>(brick)][BUDGET_MATERIAL_UNIT_COL].text, "20,00");
    EXPECT_EQ(view.rows[static_cast<std::size_t>(brick)][BUDGET_TOTAL_COL].text, "80,00");
    BudgetTableRows texts;
    for (const BudgetRowView& row : view.rows) {
        QStringList line;
        for (const BudgetCellView& c : row)
            line.append(c.text);
        texts.push_back(line);
    }
    // The re-sum changes the texts in place, so this copy is what the result is compared with.
    const BudgetTableRows before = texts;
    BudgetSection mapped;
    mapped._budget_row_to_item = set.row_to_item;
    mapped._budget_row_sources = set.row_sources;
    _recompute_parents_by_prefix(texts, mapped);
    EXPECT_EQ(texts, before);
}

// The prices "Use prices in budget" stores are the user's own act, later than the price book: the
// book's price of the same name never replaces them, and their origin names the offer.
TEST(BudgetRefreshBuild, AnAppliedOfferPriceWinsOverTheBookAndNamesItsOrigin)
{
    Budget b;
    b.code("2", "Building");
    b.material_price("Paint", 7.0);
    b.packages.push_back(obj(R"({"id":"p1","name":"Finishes"})"));
    b.group("2", "Building");
    b.leaf("2100000001", "Paint", 10.0, "m2", 7.0, 0.0, 0);
    b.leaf("2100000002", "Primer", 4.0, "m2", 0.0, 0.0, 1);
    // Stores one entry under two keys, one of code, name and unit and one of name and unit alone.
    // The second does not depend on the number a build gives the leaf.
    const auto offer = [&b](const char* code, const char* name, double material) {
        Json entry = obj(R"({"labor_unit":0,"manual_price":true,"price_origin":"Procurement: Alpha x 100.00%",
                             "procurement_package_id":"p1","procurement_offer_id":"o1",
                             "procurement_supplier":"Alpha","procurement_percent":100})");
        entry["material_unit"] = material;
        const QString key = QString::fromLatin1(name).toLower();
        b.budget._budget_manual_values.edit()[{QString::fromLatin1(code), key, "m2"}] = entry;
        b.budget._budget_manual_values.edit()[{key, "m2"}] = entry;
    };
    offer("2100000001", "Paint", 9.0);
    // Paint has an offer over a book price and Primer an offer where the book has none: 10 at 9 is
    // 90 and 4 at 3 is 12, together 102.
    offer("2100000002", "Primer", 3.0);
    const BudgetRowSet set = b.build();
    expect_consistent(set);

    for (const auto& [name, unit_price, total] :
         {std::tuple{"Paint", 9.0, 90.0}, std::tuple{"Primer", 3.0, 12.0}}) {
        const int row = row_of(set, name);
        ASSERT_GE(row, 0) << name;
        EXPECT_DOUBLE_EQ(cell(set, row, BUDGET_MATERIAL_UNIT_COL), unit_price) << name;
        EXPECT_DOUBLE_EQ(cell(set, row, BUDGET_TOTAL_COL), total) << name;
        EXPECT_EQ(budget_cell_text(set.rows[static_cast<std::size_t>(row)], BUDGET_PRICE_ORIGIN_COL),
                  "Procurement: Alpha x 100.00%")
            << name;
    }
    EXPECT_DOUBLE_EQ(cell(set, static_cast<int>(set.rows.size()) - 1, BUDGET_TOTAL_COL), 102.0);
}

TEST(BudgetRefreshBuild, AnEntryByCodeForAnotherNameStaysOffTheRowThatNowHasItsCode)
{
    // Leaf codes are numbered per build: after a deletion another row carries the code an entry
    // was typed under.
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    // The items are 1 and 2, as if item 0, the brick wall, had been deleted and its code passed on
    // to Tile.
    b.leaf("2100000001", "Tile", 2.0, "m2", 5.0, 0.0, 1);
    b.leaf("2100000002", "Slab", 1.0, "m3", 80.0, 0.0, 2);
    // The entry agrees with Tile in code and unit and differs only in name, which is enough to
    // keep the typed 30 off the row.
    Json by_code = typed_override(30.0, "Brick wall", "m2");
    by_code["code"] = "2100000001";
    b.budget._budget_code_overrides.edit()["2100000001"] = by_code;
    // An old entry without a recorded name still applies by code alone.
    Json old = Json::object({{"material_unit", 70.0}, {"manual_price", true}});
    b.budget._budget_code_overrides.edit()["2100000002"] = old;
    // The item's own override wins over an entry by code.
    Json own = typed_override(90.0, "Slab", "m3");
    b.budget._budget_overrides.edit()[2] = own;
    const BudgetRowSet set = b.build();

    const int tile = row_of(set, "Tile");
    const int slab = row_of(set, "Slab");
    EXPECT_DOUBLE_EQ(cell(set, tile, BUDGET_MATERIAL_UNIT_COL), 5.0);
    EXPECT_DOUBLE_EQ(cell(set, slab, BUDGET_MATERIAL_UNIT_COL), 90.0);
    EXPECT_DOUBLE_EQ(cell(set, slab, BUDGET_TOTAL_COL), 90.0);

    // With its own override gone, Slab falls back to the entry by code: 70, not the 80 it came
    // with.
    b.budget._budget_overrides.edit().erase(2);
    const BudgetRowSet without_own = b.build();
    EXPECT_DOUBLE_EQ(cell(without_own, row_of(without_own, "Slab"), BUDGET_MATERIAL_UNIT_COL), 70.0);
}

TEST(BudgetRefreshBuild, StoredTextCellsOfTheRowsOwnOverrideShowOnce)
{
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    b.leaf("2100000001", "Brick wall", 4.0, "m2", 10.0, 0.0, 0);
    // This leaf has no item, so its override is kept under code, name and unit, with the code
    // empty as on the row.
    b.leaf("", "Loose", 2.0, "pcs", 3.0, 0.0, std::nullopt);
    // The numbers are columns: 0 code, 1 description, 10 user comment, 11 price origin. None of
    // them is a figure, so 4 at 10 still gives 40.
    b.budget._budget_overrides.edit()[0] =
        obj(R"({"0":"2100000077","1":"Brick wall, red","10":"check","11":"From offer"})");
    // Column 2 is the quantity, so this one does change the sums: 5 at 3 gives 15 instead of 6.
    b.budget._budget_unmapped_overrides.edit()[{"", "Loose", "pcs"}] = obj(R"({"10":"mine","2":5})");
    b.item_count = 1;
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    const int brick = row_of(set, "Brick wall, red");
    ASSERT_GE(brick, 0);
    const BudgetRow& row = set.rows[static_cast<std::size_t>(brick)];
    EXPECT_EQ(budget_cell_text(row, BUDGET_CODE_COL), "2100000077");
    EXPECT_EQ(budget_cell_text(row, BUDGET_USER_COMMENT_COL), "check");
    EXPECT_EQ(budget_cell_text(row, BUDGET_PRICE_ORIGIN_COL), "From offer");
    EXPECT_DOUBLE_EQ(cell(set, brick, BUDGET_TOTAL_COL), 40.0);
    const int loose = row_of(set, "Loose");
    ASSERT_GE(loose, 0);
    EXPECT_EQ(budget_cell_text(set.rows[static_cast<std::size_t>(loose)], BUDGET_USER_COMMENT_COL), "mine");
    EXPECT_DOUBLE_EQ(cell(set, loose, BUDGET_QUANTITY_COL), 5.0);
    EXPECT_DOUBLE_EQ(cell(set, loose, BUDGET_TOTAL_COL), 15.0);
}

// Formulas run top to bottom after prices: one above is seen with its new quantity, one below with
// the quantity the last refresh stored; an error keeps the stored quantity and totals, and shows.
TEST(BudgetRefreshBuild, QuantityFormulasRunInTableOrderAfterPrices)
{
    Budget b;
    b.standard();
    b.group("211", "Walls");
    b.material_price("Plaster", 3.0);
    b.manual(R"j({"code": "211-1", "name": "Base", "quantity": 4, "unit": "m2", "material_unit": 2.5,
                 "labor_unit": 1.5})j");
    // 211-1 is above with 4, so the quantity is 8, and the book's 3 for Plaster makes 24.
    b.manual(R"j({"code": "211-2", "name": "Plaster", "quantity": 1, "unit": "m2",
                 "quantity_formula": "=qty('211-1')*2"})j");
    // 211-4 stands below, so its stored 5 counts; unit gives both unit prices together, 2.5 + 1.5
    // = 4. The quantity becomes 9.
    b.manual(R"j({"code": "211-3", "name": "Below", "quantity": 0, "unit": "m2", "material_unit": 1,
                 "quantity_formula": "= qty(\"211-4\") + unit('211-1')"})j");
    // The divisor is 4 - 4, so the formula fails. The quantity stays 5, and the total is worked
    // out as 5 at 2, or 10, not read from the stored 99.
    b.manual(R"j({"code": "211-4", "name": "Broken", "quantity": 5, "unit": "m2", "material_unit": 2,
                 "quantity_formula": "=1/(qty('211-1')-4)", "total": 99})j");
    // A row that names itself counts as zero there: 0 + 24 gives 24, while its stored 7 would give
    // 31.
    b.manual(R"j({"code": "211-5", "name": "Itself", "quantity": 7, "unit": "m2",
                 "quantity_formula": "=qty('211-5')+total('211-2')"})j");
    const BudgetRowSet set = b.build();
    expect_consistent(set);

    struct Expected
    {
        const char* name;
        double quantity;
        double material;
        double total;
        const char* error;
    };
    const Expected expected[] = {
        {"Base", 4.0, 10.0, 16.0, ""},
        {"Plaster", 8.0, 24.0, 24.0, ""},
        {"Below", 9.0, 9.0, 9.0, ""},
        {"Broken", 5.0, 10.0, 10.0, "Division by zero"},
        {"Itself", 24.0, 0.0, 0.0, ""},
    };
    double sum = 0.0;
    for (std::size_t m = 0; m < std::size(expected); ++m) {
        const Expected& e = expected[m];
        const int row = row_of(set, QString::fromUtf8(e.name));
        ASSERT_GE(row, 0) << e.name;
        EXPECT_DOUBLE_EQ(cell(set, row, BUDGET_QUANTITY_COL), e.quantity) << e.name;
        EXPECT_DOUBLE_EQ(cell(set, row, BUDGET_MATERIAL_TOTAL_COL), e.material) << e.name;
        EXPECT_DOUBLE_EQ(cell(set, row, BUDGET_TOTAL_COL), e.total) << e.name;
        const Json& record = set.manual_rows[m];
        EXPECT_DOUBLE_EQ(manual_row_number(record, "quantity"), e.quantity) << e.name;
        EXPECT_DOUBLE_EQ(manual_row_number(record, "total"), e.total) << e.name;
        EXPECT_EQ(manual_row_text(record, "quantity_formula_error"),
                  record.contains("quantity_formula") ? QString::fromUtf8(e.error) : QString())
            << e.name;
        EXPECT_EQ(set.row_flags[static_cast<std::size_t>(row)].quantity_formula_error, QString::fromUtf8(e.error));
        sum += e.total;
    }
    EXPECT_DOUBLE_EQ(_num(budget_cell(set.rows.back(), BUDGET_TOTAL_COL)), sum);

    const BudgetTableView view = b.view(set);
    const auto& broken = view.rows[static_cast<std::size_t>(row_of(set, "Broken"))][BUDGET_QUANTITY_COL];
    EXPECT_EQ(broken.background, qRgb(0xf8, 0xca, 0xca));
    EXPECT_EQ(broken.tooltip, "Quantity formula: =1/(qty('211-1')-4)\nError: Division by zero");
}

TEST(BudgetRefreshBuild, AnImportedTotalRowCountsOnceAndShowsTheProjectTotal)
{
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    b.leaf("2100000001", "Wall", 1.0, "m2", 100.0, 0.0, 0);
    // The two rows of offer.xlsx add up to 60, but the kokku row of the same source states 50, and
    // the stated total counts in their place. other.xlsx has no such row, so its 7 is added as it
    // is: 100 + 50 + 7 = 157.
    b.manual(R"({"code":"X1","name":"Imported","quantity":1,"unit":"pcs","material":40,"labor":0,
                "external_budget_import":true,"external_budget_source":"offer.xlsx"})");
    b.manual(R"({"code":"X2","name":"Imported 2","quantity":1,"unit":"pcs","material":20,
                "external_budget_import":true,"external_budget_source":"offer.xlsx"})");
    b.manual(R"({"code":"","name":"kokku","quantity":0,"unit":"","total":50,
                "external_budget_import":true,"external_budget_source":"offer.xlsx"})");
    b.manual(R"({"code":"Y1","name":"Other","quantity":1,"unit":"pcs","total":7,
                "external_budget_import":true,"external_budget_source":"other.xlsx"})");
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    const int total = static_cast<int>(set.rows.size()) - 1;
    EXPECT_DOUBLE_EQ(cell(set, total, BUDGET_TOTAL_COL), 100.0 + 50.0 + 7.0);
    const int stated = row_of(set, "kokku");
    ASSERT_GE(stated, 0);
    EXPECT_DOUBLE_EQ(cell(set, stated, BUDGET_TOTAL_COL), 157.0);
    EXPECT_EQ(budget_cell_text(set.rows[static_cast<std::size_t>(stated)], BUDGET_PRICE_ORIGIN_COL),
              "Calculated project total");
    // An imported row with only a total takes it as its material.
    EXPECT_DOUBLE_EQ(manual_row_number(set.manual_rows[3], "material"), 7.0);
    // Imported rows keep their own order at the end.
    EXPECT_EQ(codes_of(set.rows), (QStringList{"2", "2100000001", "X1", "X2", "", "Y1", ""}));
}

TEST(BudgetRefreshBuild, EmptyBranchesAreHiddenButAManualRowKeepsItsParentShown)
{
    Budget b;
    b.standard();
    b.group("2", "Building");
    b.group("21", "Frame");
    // The leaf has a price but no quantity, which empties the whole branch: 2, 21 and the leaf
    // itself are left out of the shown rows.
    b.leaf("2100000001", "Priced but none", 0.0, "m2", 10.0, 0.0, 0);
    b.group("3", "Finishes");
    b.group("UN", "");
    b.leaf("UN0000001", "Loose", 1.0, "pcs", 1.0, 0.0, 1);
    // This quantity is zero too, yet the manual row is shown, and with it the group 3 that has
    // nothing else below it.
    b.manual(R"({"code":"3-1","name":"Manual","quantity":0,"unit":"pcs"})");
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    EXPECT_EQ(codes_of(set.rows), (QStringList{"3", "3-1", "UN", "UN0000001", ""}));
    // all_rows still has what is hidden: the 5 shown rows and the 3 of the empty branch.
    EXPECT_EQ(codes_of(set.all_rows).size(), 8);
    EXPECT_EQ(set.manual_row_map[1], std::optional<int>(0));
    EXPECT_EQ(set.manual_row_map[0], std::nullopt);
}

TEST(BudgetRefreshBuild, TheEmailCacheNamesRowsWithAQuantityAndIsKeptWhenNoneResults)
{
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    b.leaf("2100000001", "Wall", 2.5, "m2", 1.0, 0.0, 0);
    const BudgetRowSet set = b.build();
    ASSERT_TRUE(set.email_cache_built);
    // Of group, leaf and project total only the leaf has a quantity of its own, and its cache row
    // holds just code, description, quantity and unit.
    ASSERT_EQ(set.email_cache.rows.size(), 1u);
    EXPECT_EQ(set.email_cache.rows[0],
              (BudgetRow{BudgetCell("2100000001"), BudgetCell("Wall"), BudgetCell(2.5), BudgetCell("m2")}));
    EXPECT_EQ(set.email_cache.row_to_item[0], std::optional<int>(0));

    BudgetSection stores;
    stores._email_budget_cache = set.email_cache;
    // An empty budget builds no cache, so storing it keeps the cache there is, while the last rows
    // are replaced by the lone project total.
    const BudgetRowSet empty = Budget{}.build();
    store_budget_row_set(stores, empty);
    EXPECT_EQ(stores._email_budget_cache.rows, set.email_cache.rows);
    EXPECT_EQ(stores._last_budget_evs_rows.size(), 1u);
}

TEST(BudgetRefreshBuild, StoringTheSetReplacesRowsMapsAndManualRowsTogether)
{
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    b.leaf("2100000001", "Wall", 2.0, "m2", 1.0, 0.0, 0);
    b.manual(R"({"code":"2-1","name":"Extra","quantity":2,"unit":"m2","material_unit":3})");
    const BudgetRowSet set = b.build();
    // The set is stored back into the section it was built from, so the manual rows with their new
    // results take the place of the old ones.
    BudgetSection& stores = b.budget;
    store_budget_row_set(stores, set);
    EXPECT_EQ(stores._last_budget_evs_rows, set.rows);
    EXPECT_EQ(stores._last_budget_all_evs_rows, set.all_rows);
    EXPECT_EQ(stores._budget_row_to_item, set.row_to_item);
    EXPECT_EQ(stores._budget_row_sources, set.row_sources);
    EXPECT_EQ(stores._budget_manual_row_map, set.manual_row_map);
    EXPECT_DOUBLE_EQ(manual_row_number(stores._manual_budget_rows[0], "total"), 6.0);
    const int manual = row_of(set, "Extra");
    EXPECT_EQ(_budget_manual_idx_for_table_row(stores, manual), 0);
    // Storing the row map also fills the lookups by marker and by code, which have to agree on the
    // same table row.
    EXPECT_EQ(stores._budget_code_to_row.at("2-1"), manual);
}

TEST(BudgetRefreshBuild, AFailureThrowsAndGivesNoRows)
{
    Budget b;
    b.leaf("2100000001", "Wall", 2.0, "m2", 1.0, 0.0, 0);
    BudgetRefreshInput in = b.input();
    // Two item entries for one row: the lists are no longer parallel, and the build refuses them
    // instead of guessing which entry belongs where.
    in.evs_row_items.push_back(3);
    EXPECT_THROW(build_budget_row_set(in), BudgetBuildError);
    // A standard whose chain fails gives the manual row no group rows, and no failure.
    b.manual(R"({"code":"211-1","name":"Extra","quantity":1,"unit":"m2"})");
    in = b.input();
    // The return type is written out because a body that only throws would otherwise return void
    // and not fit the function. 211-1 then stands without 2, 21 and 211 above it.
    in.chain_codes = [](const QString&) -> QStringList { throw std::runtime_error("no chain"); };
    EXPECT_EQ(codes_of(build_budget_row_set(in).rows), (QStringList{"2100000001", "211-1", ""}));
}

// ---- Bad input ----------------------------------------------------------------------------------

TEST(BudgetRefreshBuild, MalformedStoresGiveFiniteCellsAndNoNan)
{
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    b.leaf("2100000001", "Wall", 2.0, "m2", 1.0, 0.0, 0);
    // Text stands in the quantity and total columns here, a NaN and an inf in the unit prices, and
    // a number beyond the range of double in a total.
    b.rows.push_back({QString("X"), QString("Text cells"), QString("abc"), QString("m2"), std::nan(""),
                      QString("inf"), QString("1e999"), QString(), QString(), QString()});
    b.items.push_back(std::nullopt);
    b.sources.push_back({});
    // The infinity stands in the note column, where it would reach a reader through the cell's
    // text and not through a sum.
    b.rows.push_back({QString("Y"), QString("Odd numbers"), 1.0, QString("m2"), 1.0, std::nan(""), 1.0, 0.0,
                      1.0, std::numeric_limits<double>::infinity()});
    b.items.push_back(std::nullopt);
    b.sources.push_back({});
    const QString long_code(300, QLatin1Char('7'));
    // The rows cover a list or an object where a number or a name belongs, a product that
    // overflows, a code with the key separator in it and a row that is a bare string.
    const char* rows[] = {
        R"({"code":"","name":"n","quantity":"x","unit":"m2","material_unit":"1,2,3","labor_unit":[1,2]})",
        R"({"code":"UN","name":"","quantity":1e308,"unit":"m2","material_unit":1e308})",
        R"({"code":"a||b||c","name":"pipes","quantity":"NaN","unit":"m","material_unit":"inf"})",
        R"({"code":2,"name":{"x":1},"quantity":true,"unit":null})",
        R"("not a row")",
        R"({"code":"211-1","name":"ok","quantity":1,"unit":"m2","total":"abc","external_budget_import":true})",
    };
    for (const char* row : rows)
        b.manual(row);
    b.budget._manual_budget_rows.edit().push_back(
        Json{{"code", long_code.toStdString()}, {"name", "long"}, {"quantity", 2}});
    b.budget._budget_overrides.edit()[0] =
        obj(R"({"2":[1,2],"4":{"a":1},"material_unit":"x","_key_norm":[1]})");
    b.budget._budget_code_overrides.edit()[""] = obj(R"({"material_unit":[3]})");
    b.budget._budget_code_overrides.edit()["UN"] = obj(R"([1,2])");
    // 1e400 is past the largest double, about 1.8e308, and would read as infinity if taken as it
    // is.
    b.budget._budget_unmapped_overrides.edit()[{"X", "Text cells", "m2"}] =
        obj(R"({"0":null,"2":"1e400","6":"nan"})");
    b.budget._budget_manual_units_by_code.edit()["un"] = obj(R"({"material_unit":"nan","labor_unit":null})");
    b.budget._budget_manual_values.edit()[{"n", "m2"}] = obj(R"({"material_unit":"inf"})");
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    const BudgetTableView view = b.view(set);
    // Each column is searched, names too, so a row added above must not have a name such as
    // Infill, which would fail the test although the numbers are right.
    for (const BudgetRowView& row : view.rows) {
        for (const BudgetCellView& c : row) {
            EXPECT_FALSE(c.text.contains(QLatin1String("nan"), Qt::CaseInsensitive)) << c.text.toStdString();
            EXPECT_FALSE(c.text.contains(QLatin1String("inf"), Qt::CaseInsensitive)) << c.text.toStdString();
        }
    }
    // Exports and e-mail read the cells' own texts.
    for (const BudgetRow& row : set.all_rows) {
        // Only number cells are looked at here, since a text cell may hold these letters as its
        // own text.
        for (const BudgetCell& c : row) {
            if (c.is_number()) {
                EXPECT_FALSE(c.text().contains(QLatin1String("nan"), Qt::CaseInsensitive));
                EXPECT_FALSE(c.text().contains(QLatin1String("inf"), Qt::CaseInsensitive));
            }
        }
    }
    EXPECT_TRUE(std::isfinite(cell(set, static_cast<int>(set.rows.size()) - 1, BUDGET_TOTAL_COL)));
}

TEST(BudgetRefreshBuild, CustomParentsInACycleGiveEachManualRowOnceAndEachGroupOnce)
{
    Budget b;
    // A and B name each other as parent and C names itself, so a walk up the parents has no
    // natural end.
    for (const auto& [code, parent] : {std::pair{"A", "B"}, {"B", "A"}, {"C", "C"}}) {
        auto node = std::make_shared<CodeTreeNode>();
        node->code = QString::fromLatin1(code);
        node->name = QStringLiteral("Node ") + code;
        node->parent = QString::fromLatin1(parent);
        b.lookup.assign(node->code, node);
    }
    // C and A are manual rows with the codes of groups, so adding parents for A-1 must not produce
    // a second A.
    for (const char* code : {"A-1", "C", "A", "B-2"})
        b.budget._manual_budget_rows.edit().push_back(
            Json{{"code", code}, {"name", "Row"}, {"quantity", 1}, {"unit", "m2"}});
    BudgetRefreshInput in = b.input();
    in.chain_codes = [&b](const QString& c) { return custom_chain_codes(c, b.lookup); };
    const BudgetRowSet set = build_budget_row_set(in);
    expect_consistent(set);
    QStringList codes = codes_of(set.rows);
    codes.removeLast();
    QStringList manual;
    for (std::size_t i = 0; i < set.rows.size(); ++i) {
        if (set.manual_row_map[i])
            manual.append(budget_cell_text(set.rows[i], BUDGET_CODE_COL));
    }
    manual.sort();
    EXPECT_EQ(manual, (QStringList{"A", "A-1", "B-2", "C"}));
    // removeDuplicates gives the number of texts it took out, so 0 means that each code, group or
    // manual, stands in the table once.
    EXPECT_EQ(codes.removeDuplicates(), 0) << codes.join(QLatin1Char(' ')).toStdString();
}

TEST(BudgetRefreshBuild, AHundredThousandManualRowsOfTextAndHugeNumbersBuild)
{
    Budget b;
    b.standard();
    b.group("2", "Building");
    b.leaf("2100000001", "Wall", 2.0, "m2", 1.0, 0.0, 0);
    // The shapes take turns: a text as quantity under a known parent, a product past the range of
    // double without a code, a changing top-level code with a decimal comma, and an imported row.
    const char* shapes[] = {
        R"({"code":"21-%1","name":"a","quantity":"x","unit":"m2"})",
        R"({"code":"","name":"b","quantity":1e308,"unit":"m2","material_unit":1e308})",
        R"({"code":"%1","name":"c","quantity":"1,5","unit":"pcs","material_unit":"-0"})",
        R"({"code":"UN","name":"d","quantity":1,"unit":"m2","external_budget_import":true})",
    };
    const int count = 100000;
    b.budget._manual_budget_rows.edit().reserve(count);
    for (int i = 0; i < count; ++i)
        b.budget._manual_budget_rows.edit().push_back(Json::parse(
            QString::fromLatin1(shapes[i % 4]).replace("%1", QString::number(count - i)).toStdString()));
    const BudgetRowSet set = b.build();
    expect_consistent(set);
    EXPECT_EQ(set.manual_rows.size(), static_cast<std::size_t>(count));
    // One row alone, 1e308 at 1e308, is beyond double, so a plain sum would be infinite.
    EXPECT_TRUE(std::isfinite(cell(set, static_cast<int>(set.rows.size()) - 1, BUDGET_TOTAL_COL)));
}

// ---- The shown cells ------------------------------------------------------------------------------

struct DisplayCase
{
    BudgetCell value;
    int column;
    QString text;
};

class BudgetCellText : public ::testing::TestWithParam<DisplayCase>
{
};

TEST_P(BudgetCellText, FormatsQuantitiesMoneyAndUnits)
{
    const DisplayCase& c = GetParam();
    EXPECT_EQ(budget_cell_display_text(c.value, c.column), c.text);
}

// Quantities have one decimal and money two, with a comma and no thousands mark. 2.675 gives 2,68
// although the double nearest to it lies just below, so rounding cannot rest on the binary value.
// NaN as a number shows 0,00 under a money column and nothing under the code, while the text nan
// is blank and a text such as n/a stays. Units are recognised in several spellings, as M^3 or
// cu.ft; an unknown one such as tk is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, BudgetCellText,
    ::testing::Values(
        DisplayCase{12.34, BUDGET_QUANTITY_COL, "12,3"}, DisplayCase{2.675, BUDGET_TOTAL_COL, "2,68"},
        DisplayCase{1234.5, BUDGET_MATERIAL_UNIT_COL, "1234,50"},
        DisplayCase{QString("7,5"), BUDGET_LABOR_TOTAL_COL, "7,50"},
        DisplayCase{QString(), BUDGET_QUANTITY_COL, ""}, DisplayCase{QString("n/a"), BUDGET_TOTAL_COL, "n/a"},
        DisplayCase{QString("nan"), BUDGET_TOTAL_COL, ""},
        DisplayCase{std::nan(""), BUDGET_TOTAL_COL, "0,00"}, DisplayCase{std::nan(""), BUDGET_CODE_COL, ""},
        DisplayCase{QString("m2"), BUDGET_UNIT_COL, QString::fromUtf8("m²")},
        DisplayCase{QString(" M^3 "), BUDGET_UNIT_COL, QString::fromUtf8("m³")},
        DisplayCase{QString("sq ft"), BUDGET_UNIT_COL, QString::fromUtf8("ft²")},
        DisplayCase{QString("cu.ft"), BUDGET_UNIT_COL, QString::fromUtf8("ft³")},
        DisplayCase{QString("tk"), BUDGET_UNIT_COL, "tk"},
        DisplayCase{QString("12.5"), BUDGET_DESCRIPTION_COL, "12.5"}));

TEST(BudgetTableView, EditRightsColoursAlignmentAndItemData)
{
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    b.leaf("2100000001", "Wall", 2.0, "m2", 1.0, 0.0, 0);
    b.manual(R"({"code":"2-1","name":"Extra","quantity":1,"unit":"m2"})");
    b.manual(R"({"code":"2-2","name":"Formula","quantity":3,"unit":"m2","quantity_formula":"=qty('9')/0",
                "quantity_formula_error":"Division by zero"})");
    const BudgetRowSet set = b.build();
    const BudgetTableView view = b.view(set);
    ASSERT_EQ(view.rows.size(), 5u);
    // Manual rows numbered under 2 sort before the take-off's numbered leaves.
    const auto& group = view.rows[0];
    const auto& manual = view.rows[1];
    const auto& formula = view.rows[2];
    const auto& leaf = view.rows[3];

    // One flag per column: code, description, both unit prices, user comment and price origin may
    // be edited on a take-off row. Its quantity and unit come from the take-off, so only a manual
    // row adds columns 2 and 3.
    const std::array<bool, BUDGET_COLUMN_COUNT> takeoff_edit{true,  true,  false, false, true, true,
                                                             false, false, false, false, true, true};
    for (int column = 0; column < BUDGET_COLUMN_COUNT; ++column) {
        const auto at = static_cast<std::size_t>(column);
        EXPECT_EQ(leaf[at].editable, takeoff_edit[at]) << column;
        EXPECT_EQ(manual[at].editable, takeoff_edit[at] || column == 2 || column == 3) << column;
        // On a take-off row only the cells that can be edited name the item, which tells an edit
        // whose override it changes; a manual row has no item to name.
        EXPECT_EQ(leaf[at].item_index, takeoff_edit[at] ? std::optional<int>(0) : std::nullopt) << column;
        EXPECT_EQ(manual[at].item_index, std::nullopt);
        EXPECT_EQ(leaf[at].right_aligned, column == 2 || (column >= 4 && column <= 8)) << column;
        EXPECT_EQ(leaf[at].background, qRgb(0xff, 0xff, 0xff));
        EXPECT_EQ(group[at].background, qRgb(0x2b, 0x2f, 0x38));
        EXPECT_FALSE(leaf[at].bold);
    }
    EXPECT_EQ(formula[BUDGET_QUANTITY_COL].background, qRgb(0xf8, 0xca, 0xca));
    EXPECT_EQ(formula[BUDGET_QUANTITY_COL].foreground, qRgb(0x5c, 0x1e, 0x1e));
    EXPECT_EQ(formula[BUDGET_QUANTITY_COL].tooltip, "Quantity formula: =qty('9')/0\nError: Division by zero");
    EXPECT_EQ(formula[BUDGET_QUANTITY_COL].text, "3,0");
    EXPECT_EQ(leaf[BUDGET_UNIT_COL].text, QString::fromUtf8("m²"));
    // The lookup gives table rows with groups and manual rows counted in: 2-2 is the third row and
    // the leaf the fourth.
    EXPECT_EQ(view.code_to_row.at("2-2"), 2);
    EXPECT_EQ(view.code_to_row.at("2100000001"), 3);
}

TEST(BudgetTableView, PriceAndProcurementTooltips)
{
    Budget b;
    b.code("2", "Building");
    b.group("2", "Building");
    b.leaf("2100000001", "Wall", 2.0, "m2", 1.0, 0.0, 0, "net 2.00 m2");
    b.leaf("2100000002", "Door", 1.0, "pcs", 1.0, 0.0, 1);
    b.leaf("2100000003", "Roof", 1.0, "m2", 1.0, 0.0, 2);
    // Used for a typed price that has no note of its own. Door gets this text; Roof's override has
    // a note under column 9, which goes first; Wall has no override on its item, so its price cell
    // shows the note from the take-off.
    b.budget._budget_auto_comment = "Typed in";
    b.budget._budget_overrides.edit()[1] = obj(R"({"material_unit":4,"manual_price":true})");
    b.budget._budget_overrides.edit()[2] = obj(R"({"material_unit":4,"manual_price":true,"9":"Offer note"})");
    // The offer is found by code here. Its tooltip needs p1 to be among the packages, and it sits
    // on the description and the note cell, not on the code.
    b.budget._budget_code_overrides.edit()["2100000001"] = obj(
        R"({"procurement_package_id":"p1","procurement_supplier":"Supplier A","procurement_percent":95})");
    b.packages.push_back(obj(R"({"id":"p1"})"));
    const BudgetRowSet set = b.build();
    const BudgetTableView view = b.view(set);
    const auto& wall = view.rows[static_cast<std::size_t>(row_of(set, "Wall"))];
    const auto& door = view.rows[static_cast<std::size_t>(row_of(set, "Door"))];
    const auto& roof = view.rows[static_cast<std::size_t>(row_of(set, "Roof"))];
    EXPECT_EQ(wall[BUDGET_MATERIAL_UNIT_COL].tooltip, "net 2.00 m2");
    EXPECT_EQ(door[BUDGET_MATERIAL_UNIT_COL].tooltip, "Typed in");
    EXPECT_EQ(roof[BUDGET_LABOR_UNIT_COL].tooltip, "Offer note");
    const QString procurement =
        "Price source: procurement offer Supplier A at 95.00%. Double-click this comment "
        "cell to open the package.";
    EXPECT_EQ(wall[BUDGET_DESCRIPTION_COL].tooltip, procurement);
    EXPECT_EQ(wall[BUDGET_GROSS_NET_COL].tooltip, procurement);
    EXPECT_EQ(wall[BUDGET_CODE_COL].tooltip, "");
    EXPECT_EQ(door[BUDGET_DESCRIPTION_COL].tooltip, "");
    // The set is not built again: the view looks for the package each time, so the tooltip goes as
    // soon as the package does.
    b.packages.clear();
    EXPECT_EQ(b.view(set).rows[static_cast<std::size_t>(row_of(set, "Wall"))][BUDGET_DESCRIPTION_COL].tooltip,
              "");
}

} // namespace
} // namespace kelvoran
