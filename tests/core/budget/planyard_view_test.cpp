// The Planyard layout of the budget: group codes and levels from the code tree, the level shift of
// the top category row, the price blocks and their number texts, and the view rows with stored
// level edits.

#include "kelvoran/budget/planyard_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvoran {
namespace {

// A 12-cell budget row: code, description, quantity, unit, material unit, labour unit, total, comment.
BudgetRow row(const QString& code, const QString& description, const BudgetCell& quantity,
              const QString& unit, const BudgetCell& material = BudgetCell(QString()),
              const BudgetCell& labor = BudgetCell(QString()),
              const BudgetCell& total = BudgetCell(QString()), const QString& comment = {})
{
    return {BudgetCell(code),
            BudgetCell(description),
            quantity,
            BudgetCell(unit),
            material,
            labor,
            BudgetCell(QString()),
            BudgetCell(QString()),
            total,
            BudgetCell(QString()),
            BudgetCell(comment),
            BudgetCell(QString())};
}

// 1 (group) > 11 (group) > 1101 (item), 11 > 1102 (item); 2 (group) > 21 (item); 3 is a lone empty row.
std::vector<BudgetRow> tree()
{
    return {
        row("1", "Structure", BudgetCell(QString()), ""),
        row("11", "Walls", BudgetCell(0.0), ""),
        row("1101", "Plaster", BudgetCell(QStringLiteral("12,5")), "m2", BudgetCell(4.0), BudgetCell(6.0)),
        row("1102", "Paint", BudgetCell(3.0), "m2", BudgetCell(QStringLiteral("2,5"))),
        row("2", "Site", BudgetCell(QString()), ""),
        row("21", "Fence", BudgetCell(10.0), "m", BudgetCell(QString()), BudgetCell(QString()),
            BudgetCell(250.0)),
        row("3", "Lone", BudgetCell(QString()), ""),
        row("", "Project total", BudgetCell(QString()), "", BudgetCell(QString()), BudgetCell(QString()),
            BudgetCell(1500.0)),
    };
}

TEST(PlanyardCodes, GroupsNeedNoUnitNoQuantityAndADirectChild)
{
    std::vector<BudgetRow> rows = tree();
    // A row with a unit or a quantity is no group even when codes hang under it.
    rows.push_back(row("4", "Priced parent", BudgetCell(2.0), ""));
    rows.push_back(row("41", "Child", BudgetCell(1.0), "tk"));
    rows.push_back(row("5", "Unit parent", BudgetCell(QString()), "m2"));
    rows.push_back(row("51", "Child", BudgetCell(1.0), "tk"));
    const QSet<QString> groups = _planyard_group_codes_from_rows(rows, planyard_codes_of(rows));
    EXPECT_EQ(groups, (QSet<QString>{"1", "11", "2"}));
}

TEST(PlanyardCodes, ParentIsTheLongestCodeAbove)
{
    // 1101 hangs under 11, not under 1, because 11 stands between them; 12 has only 1 above it.
    const PlanyardCodeIndex index(QSet<QString>{"1", "11", "1101", "12", " 2 "});
    EXPECT_EQ(index.parent_of("1101"), "11");
    EXPECT_EQ(index.parent_of("12"), "1");
    EXPECT_EQ(index.parent_of("11"), "1");
    EXPECT_EQ(index.parent_of("2"), "");
    EXPECT_EQ(index.parent_of("1"), "");
    EXPECT_TRUE(index.has_children("11"));
    EXPECT_FALSE(index.has_children("1101"));
}

TEST(PlanyardCodes, LevelsFollowTheGroupChain)
{
    const std::vector<BudgetRow> rows = tree();
    const QSet<QString> all = planyard_codes_of(rows);
    const QSet<QString> groups = _planyard_group_codes_from_rows(rows, all);
    struct Case
    {
        const char* code;
        int level;
    };
    for (const Case& c : std::vector<Case>{
             {"1", 1}, {"11", 2}, {"1101", 3}, {"2", 1}, {"21", 2}, {"3", 1}, {"", 1}, {"99", 1}}) {
        EXPECT_EQ(_planyard_category_level(c.code, groups, all), c.level) << c.code;
    }
    // A parent that is no group (it has a unit) restarts the numbering.
    EXPECT_EQ(_planyard_category_level("1101", QSet<QString>{"1"}, all), 1);
}

TEST(PlanyardLevels, ShiftAndUnshift)
{
    struct Case
    {
        const char* text;
        bool root_on;
        const char* shown;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"1", true, "2", "1"},  {"3", true, "4", "2"},    {" 2,0 ", true, "3", "1"},
        {"A", true, "A", "A"},  {"", true, "", ""},       {"2.5", true, "2.5", "2.5"},
        {"3", false, "3", "3"}, {" 7 ", false, "7", "7"}, {"0", true, "1", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_shift_planyard_category_level(c.text, c.root_on), c.shown) << c.text;
        EXPECT_EQ(_unshift_planyard_category_level(c.text, c.root_on), c.stored) << c.text;
    }
}

TEST(PlanyardBlocks, PercentOfTheUnitPrice)
{
    const PlanyardBlock at110 = _planyard_block_values(4.0, 10.0, 110.0);
    EXPECT_DOUBLE_EQ(at110.quantity, 4.0);
    EXPECT_DOUBLE_EQ(at110.unit_price, 11.0);
    EXPECT_DOUBLE_EQ(at110.total, 44.0);
    for (const std::optional<double> none : {std::optional<double>(), std::optional<double>(-5.0)}) {
        const PlanyardBlock zero = _planyard_block_values(4.0, 10.0, none);
        EXPECT_DOUBLE_EQ(zero.quantity, 4.0);
        EXPECT_DOUBLE_EQ(zero.unit_price, 0.0);
        EXPECT_DOUBLE_EQ(zero.total, 0.0);
    }
}

// Material and labour are each rounded to the cent in the budget, so a row's total can be a cent
// off its quantity times the summed unit prices (12.37 x 61.90 = 765.70, the budget 565.93 +
// 199.78 = 765.71): the budgeted cost is the budget's total, and the other blocks scale it.
TEST(PlanyardBlocks, BudgetedCostIsTheBudgetRowToTheCent)
{
    const std::vector<BudgetRow> rows = {row("22", "Board", BudgetCell(12.37), "m2", BudgetCell(45.75),
                                             BudgetCell(16.15), BudgetCell(765.71))};
    const std::vector<PlanyardViewRow> view =
        plan_planyard_view(rows, Json::object(), PlanyardRoot{}, PlanyardPercents{100.0, 110.0, 0.0});
    ASSERT_EQ(view.size(), 1u);
    EXPECT_EQ(view[0].cells[6], "765.71");
    EXPECT_EQ(view[0].cells[9], "842.28");
    EXPECT_EQ(view[0].cells[12], "");
}

TEST(PlanyardBlocks, NumberTexts)
{
    struct Case
    {
        double value;
        const char* amount;
        const char* total;
    };
    const std::vector<Case> cases = {
        {12.5, "12.5", "12.50"},
        {3.0, "3", "3.00"},
        {1.0 / 3.0, "0.3333", "0.33"},
        {7.0, "7", "7.00"},
        {0.0, "", ""},
        {-0.0, "", ""},
        {0.00001, "", ""},
        {-2.25, "-2.25", "-2.25"},
        {1234567.891, "1234567.891", "1234567.89"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planyard_amount_text(c.value), c.amount) << c.value;
        EXPECT_EQ(planyard_total_text(c.value), c.total) << c.value;
    }
}

const PlanyardViewRow* find_row(const std::vector<PlanyardViewRow>& view, const QString& code)
{
    for (const PlanyardViewRow& r : view) {
        if (!r.root && r.cells.value(1) == code)
            return &r;
    }
    return nullptr;
}

TEST(PlanyardView, RowsBlocksAndTotalsLeftOut)
{
    const std::vector<PlanyardViewRow> view =
        plan_planyard_view(tree(), Json::object(), PlanyardRoot{}, PlanyardPercents{110.0, 0.0, 50.0});
    ASSERT_EQ(view.size(), 7u) << "the project total row is never shown";
    for (const PlanyardViewRow& r : view)
        ASSERT_EQ(r.cells.size(), PLANYARD_COLUMN_COUNT);

    const PlanyardViewRow* plaster = find_row(view, "1101");
    ASSERT_NE(plaster, nullptr);
    EXPECT_FALSE(plaster->category);
    EXPECT_EQ(plaster->key, "1101||Plaster||m2");
    EXPECT_EQ(plaster->cells[0], "") << "an item row has no level of its own";
    EXPECT_EQ(plaster->cells.mid(4, 9),
              (QStringList{"12.5", "11", "137.50", "12.5", "", "", "12.5", "5", "62.50"}));

    // Only a total: the unit price is total / quantity.
    const PlanyardViewRow* fence = find_row(view, "21");
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(fence->cells.mid(4, 3), (QStringList{"10", "27.5", "275.00"}));

    const PlanyardViewRow* walls = find_row(view, "11");
    ASSERT_NE(walls, nullptr);
    EXPECT_TRUE(walls->category);
    EXPECT_EQ(walls->cells[0], "2");
    EXPECT_EQ(walls->cells.mid(4, 9), QStringList(9, QString()))
        << "a group with no quantity shows empty blocks";
}

TEST(PlanyardView, GroupWithATotalButNoQuantityShowsEmptyBlocks)
{
    std::vector<BudgetRow> rows = {
        row("1", "Group", BudgetCell(0.0), "", BudgetCell(QString()), BudgetCell(QString()),
            BudgetCell(1500.0)),
        row("11", "Item", BudgetCell(10.0), "m2", BudgetCell(QString()), BudgetCell(QString()),
            BudgetCell(250.0)),
    };
    const auto view = plan_planyard_view(rows, Json::object(), PlanyardRoot{}, PlanyardPercents{});
    ASSERT_EQ(view.size(), 2u);
    EXPECT_EQ(view[0].cells.mid(4, 9), QStringList(9, QString()));
    EXPECT_EQ(view[1].cells.mid(4, 3), (QStringList{"10", "25", "250.00"}));
}

TEST(PlanyardView, TopRowShiftsLevelsAndStoredEditsComeBack)
{
    Json mapping = Json::object();
    const PlanyardRoot root{true, QStringLiteral("  "), QStringLiteral("House")};

    auto view = plan_planyard_view(tree(), mapping, root, PlanyardPercents{});
    ASSERT_EQ(view.size(), 8u);
    EXPECT_TRUE(view[0].root);
    EXPECT_TRUE(view[0].key.isEmpty());
    EXPECT_EQ(view[0].cells.mid(0, 3), (QStringList{"1", "1", "House"})) << "an empty root code shows as 1";
    EXPECT_EQ(find_row(view, "1")->cells[0], "2");
    EXPECT_EQ(find_row(view, "11")->cells[0], "3");

    // Typing 3 with the top row on stores 2 and shows 3 again; typing 1 stores 1 and shows 2.
    store_planyard_level(mapping, find_row(view, "1")->key, " 3 ", true);
    store_planyard_level(mapping, find_row(view, "2")->key, "1", true);
    store_planyard_level(mapping, find_row(view, "1101")->key, "A", true);
    EXPECT_EQ(mapping["1||Structure||"]["category_level"], "2");
    EXPECT_EQ(mapping["2||Site||"]["category_level"], "1");
    view = plan_planyard_view(tree(), mapping, root, PlanyardPercents{});
    EXPECT_EQ(find_row(view, "1")->cells[0], "3");
    EXPECT_EQ(find_row(view, "2")->cells[0], "2");
    EXPECT_EQ(find_row(view, "1101")->cells[0], "A");

    // Without the top row the stored values show as they are.
    view = plan_planyard_view(tree(), mapping, PlanyardRoot{}, PlanyardPercents{});
    EXPECT_EQ(find_row(view, "1")->cells[0], "2");
    EXPECT_EQ(find_row(view, "1101")->cells[0], "A");

    // Clearing a level brings back the computed one (empty for an item row).
    store_planyard_level(mapping, find_row(view, "1")->key, "", false);
    store_planyard_level(mapping, find_row(view, "1101")->key, "  ", false);
    view = plan_planyard_view(tree(), mapping, PlanyardRoot{}, PlanyardPercents{});
    EXPECT_EQ(find_row(view, "1")->cells[0], "1");
    EXPECT_EQ(find_row(view, "1101")->cells[0], "");
}

TEST(PlanyardView, StoringRepairsMappingsAndIgnoresRowsWithoutKey)
{
    Json mapping = Json::array();
    store_planyard_level(mapping, "  ", "3", false);
    EXPECT_TRUE(mapping.is_array()) << "a cell without a key stores nothing";
    store_planyard_level(mapping, "1||A||", "3", false);
    ASSERT_TRUE(mapping.is_object());
    mapping["2||B||"] = 5;
    store_planyard_level(mapping, "2||B||", "4", false);
    EXPECT_EQ(mapping["1||A||"]["category_level"], "3");
    EXPECT_EQ(mapping["2||B||"]["category_level"], "4");
    // An entry holding a number reads as that number.
    mapping["1||A||"]["category_level"] = 6;
    const auto view =
        plan_planyard_view({row("1", "A", BudgetCell(1.0), "")}, mapping, PlanyardRoot{}, PlanyardPercents{});
    EXPECT_EQ(view[0].cells[0], "6");
}

} // namespace
} // namespace kelvoran
