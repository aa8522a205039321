// The code tree of the project budget: merging equal leaves, group totals along a code's chain, the
// walk in natural code order, generated leaf codes in every child-code format, and codes that no walk
// from the roots reaches.

#include "kelvoran/budget/evs_summary.h"

#include "kelvoran/budget/budget_notes.h"

#include "kelvoran/codes/code_tree.h"
#include "kelvoran/codes/evs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace kelvoran;

namespace {

// A standard under the EVS digit rules over a code list text such as "5 Building\n51 Walls".
struct EvsStandard
{
    explicit EvsStandard(const QString& text, const QString& format = QStringLiteral("zeros7"))
        : pair(build_evs_tree_from_text(text))
    {
        // The services point into this object: lookup holds the address of pair.lookup and the
        // chain function captures this. An EvsStandard must therefore outlive every call made with
        // its services.
        services.lookup = &pair.lookup;
        services.chain_codes = [this](const QString& code) { return evs_chain_codes(code, pair.lookup); };
        services.parent_code = [](const QString& code) { return evs_parent_code(code); };
        services.code_format = format;
    }
    // A copy's services would still point at the first object's lookup. Deleting the copy
    // constructor also keeps the compiler from adding a move, which would go wrong in the same
    // way.
    EvsStandard(const EvsStandard&) = delete;

    // Declared before services, so it is built first and destroyed last.
    CodeTreePair pair;
    EvsCodeServices services;
};

// A standard whose parents come from code rows (custom standards).
struct RowStandard
{
    explicit RowStandard(const std::vector<CodeRow>& rows)
        : pair(build_tree_from_rows(rows))
    {
        // Here the parent function needs the lookup too, because custom parents are stored in the
        // rows and cannot be read off the digits. The code format keeps its default.
        services.lookup = &pair.lookup;
        services.chain_codes = [this](const QString& code) { return custom_chain_codes(code, pair.lookup); };
        services.parent_code = [this](const QString& code) { return custom_parent_code(code, pair.lookup); };
    }
    RowStandard(const RowStandard&) = delete;

    CodeTreePair pair;
    EvsCodeServices services;
};

// The class code decides where the leaf hangs; code is the leaf's own requested code and may be
// empty. The unit is fixed at m2, so no case in these tests separates leaves by unit, and unit
// prices are left for the test to set.
BudgetLeaf leaf(const QString& class_code, const QString& name, double quantity, double material,
                double labor = 0.0, const QString& code = {}, std::optional<int> source = std::nullopt)
{
    BudgetLeaf l;
    l.class_code = class_code;
    l.evs_code = code;
    l.name = name;
    l.unit = QStringLiteral("m2");
    l.display_value = quantity;
    l.material_cost = material;
    l.labor_cost = labor;
    l.source_idx = source;
    return l;
}

QString code_of(const BudgetRow& row)
{
    return budget_cell_text(row, BUDGET_CODE_COL);
}

// Group rows are recognised by having neither unit nor quantity. Leaves made by leaf() carry m2,
// so even one whose quantity is not finite still counts as a leaf row.
bool is_group(const BudgetRow& row)
{
    return budget_cell_text(row, BUDGET_UNIT_COL).isEmpty() &&
           budget_cell_text(row, BUDGET_QUANTITY_COL).isEmpty();
}

QStringList codes_of(const std::vector<BudgetRow>& rows)
{
    QStringList codes;
    for (const BudgetRow& row : rows)
        codes.append(code_of(row));
    return codes;
}

// Returns the first match as a pointer into rows, or null when there is none. It stays valid only
// while the caller keeps the vector alive and unchanged.
const BudgetRow* row_with_code(const std::vector<BudgetRow>& rows, const QString& code)
{
    for (const BudgetRow& row : rows) {
        if (code_of(row) == code)
            return &row;
    }
    return nullptr;
}

double total_of(const BudgetRow& row)
{
    return _num(budget_cell(row, BUDGET_TOTAL_COL));
}

// Every row has its own code, and the leaf rows together carry exactly the money that went in.
void expect_sound(const std::vector<BudgetRow>& rows, double money_in)
{
    const QStringList codes = codes_of(rows);
    // The set drops repeats, so the sizes agree only when no two rows share a code.
    EXPECT_EQ(QSet<QString>(codes.begin(), codes.end()).size(), codes.size())
        << codes.join(u' ').toStdString();
    double leaf_money = 0.0;
    for (const BudgetRow& row : rows) {
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_EQ(row.size(), 10u);
        for (int col : {BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL})
            EXPECT_TRUE(std::isfinite(_num(budget_cell(row, col))));
        // Groups repeat the money of the leaves below them, so adding them in would count it
        // twice.
        if (!is_group(row))
            leaf_money += total_of(row);
    }
    // Each row's money is rounded to two decimals, so the allowance grows with the number of rows:
    // ten rows may be off by 0.11 in all.
    EXPECT_NEAR(leaf_money, money_in, 0.011 * static_cast<double>(rows.size()));
}

TEST(EvsSummaryRows, EmptyInputLeavesTheMapsAlone)
{
    EvsStandard evs(QStringLiteral("5 Walls"));
    // The maps start with a value in them, so a build that cleared them on empty input would show.
    std::vector<std::optional<int>> items{7};
    std::vector<std::vector<int>> sources{{7}};
    EXPECT_TRUE(build_evs_summary_rows(evs.services, {}, {&items, &sources}).empty());
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(sources.size(), 1u);
    // Leaves worth nothing give no row either.
    EXPECT_TRUE(build_evs_summary_rows(evs.services, {leaf("5", "Nothing", 0.0, 0.0, 1e-12)}).empty());
}

struct MergeCase
{
    const char* label;
    std::vector<BudgetLeaf> leaves;
    // Leaf rows under class 117: quantity and material total each.
    std::vector<std::pair<double, double>> rows;
};

class EvsSummaryMerge : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(EvsSummaryMerge, EqualLeavesBecomeOneRow)
{
    // 117 is listed without a name; it still gets a group row, which the test looks up below.
    EvsStandard evs(QStringLiteral("1 One\n11 Eleven\n117"));
    const auto rows = build_evs_summary_rows(evs.services, GetParam().leaves);
    std::vector<std::pair<double, double>> got;
    for (const BudgetRow& row : rows) {
        if (!is_group(row))
            got.emplace_back(_num(budget_cell(row, BUDGET_QUANTITY_COL)),
                             _num(budget_cell(row, BUDGET_MATERIAL_TOTAL_COL)));
    }
    // An ASSERT, because the loop below indexes both lists by the same position.
    ASSERT_EQ(got.size(), GetParam().rows.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, GetParam().rows[i].first, 1e-9);
        EXPECT_NEAR(got[i].second, GetParam().rows[i].second, 1e-9);
    }
    // The group must show the sum of its rows' material, whether the leaves merged or stayed
    // apart.
    const BudgetRow* group = row_with_code(rows, QStringLiteral("117"));
    ASSERT_NE(group, nullptr);
    double material = 0.0;
    for (const auto& [q, m] : GetParam().rows)
        material += m;
    EXPECT_NEAR(_num(budget_cell(*group, BUDGET_MATERIAL_TOTAL_COL)), material, 1e-9);
}

// Codes that only number a child, such as 1170000001 and 117-2, do not keep equal leaves apart: 2
// + 3 gives quantity 5 and 10 + 15 gives material 25. A code like 117x is no such number and keeps
// its leaf separate, and so do different negative source markers. A leaf with NaN quantity and
// infinite cost counts as zero throughout, so it is skipped like the zero leaf. The labels become
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvsSummaryMerge,
    ::testing::Values(
        MergeCase{
            "numbered_codes_merge",
            {leaf("117", "Plaster", 2, 10, 0, "1170000001", 1), leaf("117", "Plaster", 3, 15, 0, "117-2", 2)},
            {{5, 25}}},
        MergeCase{"names_differ",
                  {leaf("117", "Plaster", 2, 10, 0, "1170000001"), leaf("117", "Paint", 3, 15, 0, "117-2")},
                  {{2, 10}, {3, 15}}},
        MergeCase{"overriding_code_stays_apart",
                  {leaf("117", "Plaster", 2, 10, 0, "117x"), leaf("117", "Plaster", 3, 15, 0, "117-2")},
                  {{2, 10}, {3, 15}}},
        MergeCase{"manual_markers_stay_apart",
                  {leaf("117", "Plaster", 2, 10, 0, {}, -1), leaf("117", "Plaster", 3, 15, 0, {}, -2)},
                  {{2, 10}, {3, 15}}},
        MergeCase{
            "zero_leaf_skipped", {leaf("117", "Plaster", 0, 0), leaf("117", "Plaster", 4, 8)}, {{4, 8}}},
        MergeCase{"not_finite_counts_as_zero",
                  {leaf("117", "Plaster", NAN, INFINITY), leaf("117", "Plaster", 4, 8)},
                  {{4, 8}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EvsSummaryRows, MergedUnitPricesAndMapsFollowTheLeaves)
{
    EvsStandard evs(QStringLiteral("1 One\n11 Eleven\n117"));
    // Leaf a is 2 at 5 material and 2 labour, leaf b 3 at 6 and 2. They differ in price, comment
    // and source but share class, name and unit, so they merge; c differs by name.
    BudgetLeaf a = leaf("117", "Plaster", 2, 10, 4, {}, 3);
    a.material_unit = 5.0;
    a.labor_unit = 2.0;
    a.comment = QStringLiteral("gross");
    BudgetLeaf b = leaf("117", "Plaster", 3, 18, 6, {}, 5);
    b.material_unit = 6.0;
    b.labor_unit = 2.0;
    b.comment = QStringLiteral(" net ");
    BudgetLeaf c = leaf("117", "Paint", 1, 1, 0, {}, 4);
    std::vector<std::optional<int>> items;
    std::vector<std::vector<int>> sources;
    const auto rows = build_evs_summary_rows(evs.services, {a, b, c}, {&items, &sources});
    ASSERT_EQ(codes_of(rows), QStringList({"1", "11", "117", "1170000001", "1170000002"}));
    // Both maps run parallel to the rows, group rows included, so index 3 is the first leaf row.
    ASSERT_EQ(items.size(), rows.size());
    ASSERT_EQ(sources.size(), rows.size());
    const BudgetRow& merged = rows[3];
    // The material prices differ, so the row's is total / quantity; the labour price is kept.
    EXPECT_DOUBLE_EQ(_num(merged[BUDGET_MATERIAL_UNIT_COL]), 5.6);
    EXPECT_DOUBLE_EQ(_num(merged[BUDGET_LABOR_UNIT_COL]), 2.0);
    EXPECT_DOUBLE_EQ(_num(merged[BUDGET_TOTAL_COL]), 38.0);
    EXPECT_EQ(budget_cell_text(merged, BUDGET_GROSS_NET_COL), _join_comment_parts({"gross", "net"}));
    // Two different sources leave no single item to point at, so the item is empty while the
    // source list keeps both. A row from one leaf has its item set.
    EXPECT_EQ(items[3], std::nullopt);
    // Compared as a set, so the order of the merged sources is not fixed by this test.
    EXPECT_EQ(std::set<int>(sources[3].begin(), sources[3].end()), (std::set<int>{3, 5}));
    EXPECT_EQ(items[4], 4);
    EXPECT_EQ(sources[4], std::vector<int>{4});
    for (int group : {0, 1, 2}) {
        EXPECT_EQ(items[group], std::nullopt);
        EXPECT_TRUE(sources[group].empty());
    }
    // The merged row's 38 and the 1 for Paint, carried up the chain from 117 to the top group.
    EXPECT_DOUBLE_EQ(total_of(rows[0]), 39.0);
    EXPECT_EQ(budget_cell_text(rows[0], BUDGET_DESCRIPTION_COL), QStringLiteral("One"));
    expect_sound(rows, 39.0);
}

// Thousands of leaves, as a large take-off gives, are keyed and their notes joined side by side:
// each row still holds its leaves' notes in leaf order and the groups the sums of their leaves.
TEST(EvsSummaryRows, ManyLeavesMergeAsFewDo)
{
    EvsStandard evs(QStringLiteral("1 One\n11 Eleven\n117\n118"));
    std::vector<BudgetLeaf> leaves;
    std::map<QString, QStringList> notes;
    double money = 0.0;
    // Class follows i % 2 and name i % 3, which makes six different rows of a thousand leaves
    // each. The other remainders vary quantity, cost, source and note without splitting a row.
    for (int i = 0; i < 6000; ++i) {
        const QString cls = i % 2 == 0 ? QStringLiteral("117") : QStringLiteral("118");
        const QString name = QStringLiteral("Row %1").arg(i % 3);
        // Every fifth name starts with a space. It must still merge with the plain name and be
        // shown trimmed, or the key built from the description below would not find its notes.
        BudgetLeaf l = leaf(cls, i % 5 == 0 ? QStringLiteral(" ") + name : name, 1.0 + i % 7, 2.5 * (i % 11),
                            1.0, {}, i % 4);
        // i % 6 == 5 holds exactly for the leaves of class 118 named Row 2, so that row has no
        // notes at all and the others have one from each leaf.
        l.comment = i % 6 == 5 ? QString()
                               : QStringLiteral(" Gross: %1.00 m2; Net: %2.00 m2 ").arg(i % 13).arg(i % 9);
        // Collected in leaf order and trimmed, as the rows are expected to join them.
        if (!l.comment.isEmpty())
            notes[cls + QLatin1Char('|') + name].append(l.comment.trimmed());
        money += l.material_cost + l.labor_cost;
        leaves.push_back(std::move(l));
    }
    const auto rows = build_evs_summary_rows(evs.services, leaves);
    // Each class numbers its three rows from 1, in the order their first leaves came.
    ASSERT_EQ(codes_of(rows), QStringList({"1", "11", "117", "1170000001", "1170000002", "1170000003", "118",
                                           "1180000001", "1180000002", "1180000003"}));
    for (const BudgetRow& row : rows) {
        if (is_group(row))
            continue;
        const QString key =
            code_of(row).left(3) + QLatin1Char('|') + budget_cell_text(row, BUDGET_DESCRIPTION_COL);
        // For the row without notes the lookup adds an empty list, so its expected text is the
        // join of nothing.
        EXPECT_EQ(budget_cell_text(row, BUDGET_GROSS_NET_COL), _join_comment_parts(notes[key]))
            << key.toStdString();
    }
    expect_sound(rows, money);
}

// So many leaves that they are merged in parts: the rows still stand in the order of their first
// leaves, and each sums its leaves in leaf order.
TEST(EvsSummaryRows, ManyKeysKeepTheOrderOfTheirFirstLeaves)
{
    EvsStandard evs(QStringLiteral("1 One\n11 Eleven\n117"));
    std::vector<BudgetLeaf> leaves;
    QStringList first_seen;
    QSet<QString> seen;
    std::map<QString, double> quantities;
    for (int i = 0; i < 8000; ++i) {
        // 7919 and 1500 share no factor, so the first 1500 leaves hit each name once in scattered
        // order (0, 419, 838 and so on) and later ones repeat it. Sorted names would therefore not
        // pass for first-leaf order.
        const QString name = QStringLiteral("Layer %1").arg((i * 7919) % 1500);
        if (!seen.contains(name)) {
            seen.insert(name);
            first_seen.append(name);
        }
        const double quantity = 1.0 + 0.1 * (i % 13);
        // Summed in leaf order on purpose, for the exact comparison below.
        quantities[name] += quantity;
        leaves.push_back(leaf(QStringLiteral("117"), name, quantity, 1.0));
    }
    const auto rows = build_evs_summary_rows(evs.services, leaves);
    QStringList names;
    for (const BudgetRow& row : rows) {
        if (is_group(row))
            continue;
        const QString name = budget_cell_text(row, BUDGET_DESCRIPTION_COL);
        names.append(name);
        // Exact equality, not a tolerance: steps of 0.1 are not exact in binary, so adding the
        // same quantities in another order can change the last bits. A merge in parts has to keep
        // the leaf order within each key to pass.
        EXPECT_EQ(_num(budget_cell(row, BUDGET_QUANTITY_COL)), quantities[name]) << name.toStdString();
    }
    EXPECT_EQ(names, first_seen);
}

TEST(EvsSummaryRows, MoneyRoundsToTwoDecimalsHalvesAwayFromZero)
{
    EvsStandard evs(QStringLiteral("1 One"));
    // 0.125 and 0.375 are exact in binary: true ties, both rounded up by the one rule for money.
    const auto rows = build_evs_summary_rows(evs.services, {leaf("1", "A", 1, 0.125, 0.375)});
    ASSERT_EQ(rows.size(), 2u);
    // Rounding halves to even would give 0.12 here, so this line is what tells the two rules
    // apart.
    EXPECT_DOUBLE_EQ(_num(rows[1][BUDGET_MATERIAL_TOTAL_COL]), 0.13);
    EXPECT_DOUBLE_EQ(_num(rows[1][BUDGET_LABOR_TOTAL_COL]), 0.38);
    // The total is rounded from the unrounded sum 0.125 + 0.375 = 0.5. Adding the two rounded
    // cells would give 0.51.
    EXPECT_DOUBLE_EQ(_num(rows[1][BUDGET_TOTAL_COL]), 0.5);
    // The quantity stays unrounded so that quantity times price is still the total.
    const auto fine = build_evs_summary_rows(evs.services, {leaf("1", "A", 1.26, 1)});
    // The quantity must stay a number in the cell, not formatted text.
    EXPECT_TRUE(fine[1][BUDGET_QUANTITY_COL].is_number());
    EXPECT_DOUBLE_EQ(_num(fine[1][BUDGET_QUANTITY_COL]), 1.26);
}

struct WalkCase
{
    const char* label;
    const char* standard;
    std::vector<BudgetLeaf> leaves;
    // The rows' codes in order, and the totals of the group rows named.
    QStringList codes;
    // Only the groups listed are checked, so a case can leave out totals that do not matter to it.
    std::map<QString, double> group_totals;
    // May name leaf rows as well as groups, which is how the cases fix the order of leaves.
    std::map<QString, QString> descriptions;
};

class EvsSummaryWalk : public ::testing::TestWithParam<WalkCase>
{
};

TEST_P(EvsSummaryWalk, RowsFollowTheTree)
{
    const WalkCase& c = GetParam();
    EvsStandard evs(QString::fromUtf8(c.standard));
    const auto rows = build_evs_summary_rows(evs.services, c.leaves);
    EXPECT_EQ(codes_of(rows), c.codes) << codes_of(rows).join(u' ').toStdString();
    for (const auto& [code, total] : c.group_totals) {
        const BudgetRow* row = row_with_code(rows, code);
        // Stops before the pointer is used when the code has no row.
        ASSERT_NE(row, nullptr) << code.toStdString();
        EXPECT_NEAR(total_of(*row), total, 1e-9) << code.toStdString();
    }
    for (const auto& [code, description] : c.descriptions) {
        const BudgetRow* row = row_with_code(rows, code);
        ASSERT_NE(row, nullptr) << code.toStdString();
        EXPECT_EQ(budget_cell_text(*row, BUDGET_DESCRIPTION_COL), description) << code.toStdString();
    }
    double money = 0.0;
    for (const BudgetLeaf& l : c.leaves)
        money += l.material_cost + l.labor_cost;
    expect_sound(rows, money);
}

// In the natural order case 510 hangs under 51, so its rows come before 52, and 5 sums both leaves
// to 3. Where a leaf asks for the code 211-1, that code already belongs to its group row, so the
// leaf is numbered below it as 211-10000001. The UN, M, 516a and 211-1 group rows show zero
// although they have leaves, while AB shows its 9; expect_sound still finds all the money because
// it adds leaf rows only.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvsSummaryWalk,
    ::testing::Values(
        // A class the tree does not list hangs under its digit prefixes.
        WalkCase{"unlisted_class_under_its_prefixes",
                 "5 Walls\n51 Outer walls\n6 Roofs",
                 {leaf("516", "Brick", 2, 40, 10)},
                 {"5", "51", "516", "5160000001"},
                 {{"5", 50}, {"51", 50}, {"516", 50}},
                 {{"5", "Walls"}, {"51", "Outer walls"}, {"516", ""}}},
        // A code with letters after a tree code: its own group row carries no totals, its chain does.
        WalkCase{"lettered_code_below_tree_code",
                 "5 Walls\n51 Outer walls\n516 Brick walls",
                 {leaf("516a", "Brick", 2, 40)},
                 {"5", "51", "516", "516a", "516a0000001"},
                 {{"5", 40}, {"516", 40}, {"516a", 0}},
                 {{"516", "Brick walls"}, {"516a", ""}}},
        // Natural order of siblings (52 before 510), tree codes without costs give no row.
        WalkCase{"natural_order_and_empty_branches",
                 "5 Walls\n51 Outer\n52 Inner\n510 Odd\n6 Roofs\n61 Flat",
                 {leaf("510", "B", 1, 1), leaf("52", "A", 1, 2)},
                 {"5", "51", "510", "5100000001", "52", "520000001"},
                 {{"5", 3}, {"51", 1}},
                 {}},
        // Leaves of one code keep their first order, the installation of doors last.
        WalkCase{
            "door_installation_last",
            "4 Doors\n42 Inner doors",
            {leaf("42", "Uste paigaldus", 1, 5), leaf("42", "Zinc door", 1, 7), leaf("42", "Ash door", 1, 3)},
            {"4", "42", "420000001", "420000002", "420000003"},
            {{"42", 15}},
            {{"420000001", "Zinc door"}, {"420000002", "Ash door"}, {"420000003", "Uste paigaldus"}}},
        // Unclassified leaves sort by name, doors last; manual leaves keep their codes.
        WalkCase{"unclassified_and_manual_close_the_list",
                 "1 One",
                 {leaf("", "Uste paigaldus", 1, 1), leaf("", "beta", 1, 2), leaf("", "Alpha", 1, 3),
                  leaf("MANUAL", "Typed", 1, 4, 0, "M0000003", -1), leaf("1", "One", 1, 5)},
                 {"1", "10000001", "UN", "UN0000001", "UN0000002", "UN0000003", "M", "M0000003"},
                 {{"1", 5}, {"UN", 0}, {"M", 0}},
                 {{"UN", "Unclassified"},
                  {"M", "Manual entries"},
                  {"UN0000001", "Alpha"},
                  {"UN0000003", "Uste paigaldus"}}},
        // A numbered child code whose parents the tree lacks still finds its group, sub-group and class,
        // and its own bucket keeps its leaf.
        WalkCase{"numbered_code_with_missing_parents",
                 "1 One",
                 {leaf("", "Tiles", 2, 30, 0, "211-1")},
                 {"2", "21", "211", "211-1", "211-10000001"},
                 {{"2", 30}, {"21", 30}, {"211", 30}, {"211-1", 0}},
                 {{"2", ""}, {"211-10000001", "Tiles"}}},
        // Two letters under the EVS rules: no parent path from any root, yet its row and costs stay.
        WalkCase{"letters_outside_the_walk",
                 "1 One",
                 {leaf("1", "One", 1, 1), leaf("AB", "Letters", 1, 9)},
                 {"1", "10000001", "AB", "AB0000001"},
                 {{"AB", 9}},
                 {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EvsSummaryRows, ParentsInACycleEndAndKeepTheirLeaves)
{
    // The third field is the parent: A names B and B names A, so neither can be reached from a
    // root, while R.1 hangs under R.
    RowStandard custom(
        {{"A", "Alpha", "B", ""}, {"B", "Beta", "A", ""}, {"R", "Root", "", ""}, {"R.1", "", "R", ""}});
    const auto rows =
        build_evs_summary_rows(custom.services, {leaf("A", "In the cycle", 1, 4), leaf("R.1", "Rooted", 1, 6),
                                                 leaf("", "Loose", 1, 1)});
    const QStringList codes = codes_of(rows);
    // Groups reachable from a root come first, then the cycle's A with its leaf, and the
    // unclassified leaves close the list. B has no leaf of its own and gets no row. The assert
    // also makes the lookups below safe from a null pointer.
    ASSERT_EQ(codes, QStringList({"R", "R.1", "R.10000001", "A", "A0000001", "UN", "UN0000001"}));
    // The cost is counted once, however often the chain would lead back to A.
    EXPECT_DOUBLE_EQ(total_of(*row_with_code(rows, "A")), 4.0);
    EXPECT_DOUBLE_EQ(total_of(*row_with_code(rows, "R")), 6.0);
    expect_sound(rows, 11.0);
}

struct FormatCase
{
    const char* format;
    QStringList leaf_codes;
};

class EvsSummaryFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(EvsSummaryFormats, LeafCodesFollowTheProjectFormat)
{
    EvsStandard evs(QStringLiteral("1 One\n11 Eleven\n117 Class"), QString::fromLatin1(GetParam().format));
    // The first leaf asks for 1170000009, but a code that is only a number under its class is not
    // kept: the rows are numbered afresh from 1 in the project's format.
    const auto rows = build_evs_summary_rows(
        evs.services, {leaf("117", "First", 1, 1, 0, "1170000009"), leaf("117", "Second", 1, 1)});
    EXPECT_EQ(codes_of(rows), QStringList({"1", "11", "117"}) + GetParam().leaf_codes);
}

// A format name that is not known behaves as zeros7.
INSTANTIATE_TEST_SUITE_P(Cases, EvsSummaryFormats,
                         ::testing::Values(FormatCase{"zeros7", {"1170000001", "1170000002"}},
                                           FormatCase{"append", {"1171", "1172"}},
                                           FormatCase{"hyphen", {"117-1", "117-2"}},
                                           FormatCase{"dot", {"117.1", "117.2"}},
                                           FormatCase{"slash", {"117/1", "117/2"}},
                                           FormatCase{"hyphen3", {"117-001", "117-002"}},
                                           FormatCase{"unknown", {"1170000001", "1170000002"}}),
                         [](const auto& info) { return std::string(info.param.format); });

TEST(EvsSummaryRows, AppendedLeafCodesNeverTakeAGroupCode)
{
    // Under "append" the first child of 5 is written 51, which is a group of the tree.
    EvsStandard evs(QStringLiteral("5 Walls\n51 Outer\n52 Inner"), QStringLiteral("append"));
    const auto rows =
        build_evs_summary_rows(evs.services, {leaf("5", "Plain wall", 1, 2), leaf("51", "Outer wall", 1, 3)});
    // 51 and 52 are both groups of the tree, so the leaf of 5 gets 53, although 52 has no costs
    // and no row. Under 51 nothing is in the way and its leaf is 511. A group's own leaf stands
    // before its subgroups.
    EXPECT_EQ(codes_of(rows), QStringList({"5", "53", "51", "511"}));
    expect_sound(rows, 5.0);
}

TEST(EvsLeafCodes, RequestedCodesAreKeptOnceAndRaiseTheCounter)
{
    // The set holds codes already in use, here UN, which no leaf may take.
    EvsLeafCodes codes(QStringLiteral("zeros7"), {QStringLiteral("UN")});
    // The first request is granted and moves the counter of M to 4, so the repeated request gets 5
    // and the empty one 6.
    EXPECT_EQ(codes.reserve("M", "M0000004"), QStringLiteral("M0000004"));
    EXPECT_EQ(codes.reserve("M", "M0000004"), QStringLiteral("M0000005"));
    EXPECT_EQ(codes.reserve("M", ""), QStringLiteral("M0000006"));
    // MANUAL does not have the form of a numbered child of M, so it is kept as it is.
    EXPECT_EQ(codes.reserve("M", "MANUAL"), QStringLiteral("MANUAL"));
    // UN is taken from the start, so the leaf gets the first number under it.
    EXPECT_EQ(codes.reserve("UN", "UN"), QStringLiteral("UN0000001"));
    // A number beyond any count keeps its code but leaves the counter where it was.
    EXPECT_EQ(codes.reserve("7", "79999999999999999999"), QStringLiteral("79999999999999999999"));
    EXPECT_EQ(codes.next("7"), QStringLiteral("70000001"));
    // This is the largest signed 64-bit value. The code is kept, but a counter raised to it could
    // not count on, so the next code is still number 2.
    EXPECT_EQ(codes.reserve("7", "7-9223372036854775807"), QStringLiteral("7-9223372036854775807"));
    EXPECT_EQ(codes.next("7"), QStringLiteral("70000002"));
}

TEST(EvsSummaryRows, HostileCodesEndWithEveryLeafShown)
{
    // The length is passed along with the pointer, so the source text needs no terminating zero.
    EvsStandard evs(QString::fromLatin1(EVS_HIERARCHY_SOURCE.data(),
                                        static_cast<qsizetype>(EVS_HIERARCHY_SOURCE.size())));
    // Very long codes, one all digits and one mostly dots, check that looking for parents comes to
    // an end.
    const QString long_digits(300, QLatin1Char('7'));
    const QString long_text = QStringLiteral("x") + QString(299, QLatin1Char('.'));
    // Several leaves compete for the same codes: a class named UN, a blank class that goes to UN
    // as well, and a manual leaf asking for UN0000001. The last leaf has NaN quantity and infinite
    // labour, both counted as zero, yet its material of 8 keeps it in the list.
    std::vector<BudgetLeaf> leaves{leaf(long_digits, "Long digits", 1, 1),
                                   leaf(long_text, "Long text", 1, 2),
                                   leaf("a||b", "Bars", 1, 3),
                                   leaf("UN", "Named UN", 1, 4),
                                   leaf("M", "Named M", 1, 5),
                                   leaf("  ", "Blank", 1, 6),
                                   leaf("MANUAL", "Manual", 1, 7, 0, "UN0000001", -1),
                                   leaf("5", "Wall", NAN, 8, INFINITY)};
    const auto rows = build_evs_summary_rows(evs.services, leaves);
    std::set<QString> names;
    for (const BudgetRow& row : rows) {
        if (!is_group(row))
            names.insert(budget_cell_text(row, BUDGET_DESCRIPTION_COL));
    }
    // The names all differ, so equal counts mean that no leaf was lost or merged into another.
    EXPECT_EQ(names.size(), leaves.size());
    // The finite costs run from 1 to 8 and add up to 36; this call also checks that the contested
    // codes came out unique.
    expect_sound(rows, 36.0);
}

} // namespace
