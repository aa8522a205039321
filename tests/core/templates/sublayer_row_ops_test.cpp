// Row operations of the construction tab on plain row lists: duplicate, delete, the moves and the
// budget groups over tables of rows, with percent rows following their sources; and the rows built
// from a main item, a percent source and a price-book rule.

#include "kelvoran/templates/sublayer_row_ops.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/templates/construction_rows.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

namespace kelvoran {
namespace {

// Checks the functions that rearrange, group and build construction rows. The row operations take
// a list of JSON rows with selected indexes and return a new list, in some cases with the new
// selection or as an optional that is empty when nothing can be done. Percent rows tie the
// operations together: they hold the index and name of another row, which must be rewritten when
// the order changes. The builders turn a source row, a main item, a template or a price rule into
// rows. This helper fills in m2 and area unless the extra JSON sets them.
Json row(const char* name, const char* extra = "{}")
{
    Json r = parse_json(extra);
    r["name"] = name;
    if (!r.contains("unit"))
        r["unit"] = "m2";
    if (!r.contains("calculation_method"))
        r["calculation_method"] = "area";
    return r;
}

// The source row index is zero-based and goes in as given, with no list to check it against. The
// percent row takes the name of its source, so a list holding both has two rows of the same name.
Json percent_of(const char* source, int source_row, double percent)
{
    return percent_sublayer_payload(row(source), source_row, percent);
}

// Each call builds a fresh list, and the distinct one-letter names let a test read the new order
// straight from the names.
std::vector<Json> five()
{
    return {row("A"), row("B"), row("C"), row("D"), row("E")};
}

QStringList names(const std::vector<Json>& rows)
{
    QStringList out;
    for (const Json& r : rows)
        out << json_to_qstring(r["name"]);
    return out;
}

QStringList split(const char* text)
{
    // Skipping empty parts makes an empty text an empty list instead of a list with one empty
    // name.
    return QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// One move and its outcome. A null order means that no edit is expected at all, which is different
// from an edit that leaves the order as it was.
struct MoveCase
{
    const char* what;
    std::vector<int> selected;
    int direction; // -1, 1, or 0 for the top edge, 2 for the bottom edge
    const char* order;
    std::vector<int> selected_after;
};

class MoveRows : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(MoveRows, GiveTheOrderAndSelection)
{
    const MoveCase& c = GetParam();
    // Only 0 and 2 choose the move to an edge, with 0 passed on as true for the top. Any other
    // number goes to the stepwise move unchanged, so the case with 7 reaches it as 7.
    const std::optional<RowEdit> edit = c.direction == 0 || c.direction == 2
                                            ? move_sublayer_rows_to_edge(five(), c.selected, c.direction == 0)
                                            : move_sublayer_rows(five(), c.selected, c.direction);
    if (c.order == nullptr) {
        EXPECT_FALSE(edit.has_value()) << c.what;
        return;
    }
    // The optional is dereferenced below, so the test has to stop here when it is empty.
    ASSERT_TRUE(edit.has_value()) << c.what;
    EXPECT_EQ(names(edit->rows), split(c.order)) << c.what;
    EXPECT_EQ(edit->selected, c.selected_after) << c.what;
}

// A stepwise move is all or nothing: with rows 0 and 2 selected, row 0 cannot go up, so row 2
// stays too. Separate rows each pass one neighbour, so moving A and C down gives B,A,D,C,E and
// selection 1, 3. A move to an edge keeps table order, not selection order: {3, 1} puts B before
// D. A repeated index counts once, and of {9, -1, 4} only row 4 moves.
INSTANTIATE_TEST_SUITE_P(
    Table, MoveRows,
    ::testing::Values(MoveCase{"rows 2 and 3 up", {1, 2}, -1, "B,C,A,D,E", {0, 1}},
                      MoveCase{"row 1 up does nothing", {0, 2}, -1, nullptr, {}},
                      MoveCase{"last row down does nothing", {4}, 1, nullptr, {}},
                      MoveCase{"separate rows down", {0, 2}, 1, "B,A,D,C,E", {1, 3}},
                      MoveCase{"a large direction counts as one", {3}, 7, "A,B,C,E,D", {4}},
                      MoveCase{"nothing selected", {}, -1, nullptr, {}},
                      MoveCase{"rows 2 and 4 to the top", {3, 1}, 0, "B,D,A,C,E", {0, 1}},
                      MoveCase{"rows 1 and 3 to the bottom", {0, 2, 2}, 2, "B,D,E,A,C", {3, 4}},
                      MoveCase{"out of range rows are ignored", {9, -1, 4}, 0, "E,A,B,C,D", {0}}));

TEST(SublayerRowOps, DuplicateInsertsCopiesAfterTheLastSelectedRow)
{
    std::vector<Json> rows = five();
    rows[2]["name"] = "  ";
    // The selection order does not matter: the copies of rows 0 and 2 follow row 2 in table order
    // and land at 3 and 4, which become the selection. A blank name gets no " copy" suffix, so it
    // stays two spaces.
    const RowEdit edit = duplicate_sublayer_rows(rows, {2, 0});
    EXPECT_EQ(names(edit.rows), (QStringList{"A", "B", "  ", "A copy", "  ", "D", "E"}));
    EXPECT_EQ(edit.selected, (std::vector<int>{3, 4}));
    // The copy keeps every other key.
    EXPECT_EQ(edit.rows[3]["unit"], "m2");

    // Unlike the moves, duplication has no empty optional for an empty selection; it hands back
    // the same rows with nothing selected.
    const RowEdit none = duplicate_sublayer_rows(rows, {});
    EXPECT_EQ(none.rows, rows);
    EXPECT_TRUE(none.selected.empty());
}

TEST(SublayerRowOps, DeleteRemovesSelectedRowsAndEverythingMayGo)
{
    // The indexes refer to the list before the edit, so removing 4 and 1 takes E and B whatever
    // order they are given in.
    EXPECT_EQ(names(delete_sublayer_rows(five(), {4, 1}).rows), split("A,C,D"));
    EXPECT_TRUE(delete_sublayer_rows(five(), {0, 1, 2, 3, 4}).rows.empty());
    EXPECT_EQ(names(delete_sublayer_rows(five(), {}).rows), split("A,B,C,D,E"));
}

// A percent row must keep the source it was made from, whatever happens to the order of rows.
TEST(SublayerRowOps, PercentRowsFollowTheirSourcesThroughEveryOperation)
{
    // Row 3 (index 2) is 10 % of "D" (index 3).
    std::vector<Json> rows = {row("A"), row("B"), percent_of("D", 3, 10.0), row("D"), row("E")};
    // Reads the stored source of the first percent row with the given name. The percent check is
    // needed because the source has the same name. A number of -1 means that the percent row has
    // lost its source index, while -2 means that no such percent row was found.
    const auto source_of = [](const std::vector<Json>& list,
                              const char* percent_name) -> std::pair<int, QString> {
        for (const Json& r : list) {
            if (is_percent_sublayer_row(r) && json_to_qstring(r["name"]) == QLatin1String(percent_name)) {
                // The reference is const, so each key is looked for with contains before it is
                // read.
                const Json& p = r["parameters"];
                return {p.contains("source_sublayer_row") ? p["source_sublayer_row"].get<int>() : -1,
                        p.contains("source_sublayer_name") ? json_to_qstring(p["source_sublayer_name"])
                                                           : QStringLiteral("<none>")};
            }
        }
        return {-2, QString()};
    };
    const auto source_name_at = [](const std::vector<Json>& list, int at) {
        return json_to_qstring(list[static_cast<std::size_t>(at)]["name"]);
    };

    // Moving the source to the top: the percent row points at row 0.
    auto top = move_sublayer_rows_to_edge(rows, {3}, true);
    ASSERT_TRUE(top);
    // D moves from 3 to 0 and the order becomes D, A, B, percent row, E, so the stored index has
    // to change from 3 to 0.
    EXPECT_EQ(source_of(top->rows, "D"), (std::pair<int, QString>{0, "D"}));
    EXPECT_EQ(source_name_at(top->rows, 0), "D");

    // Moving rows above the source down past it.
    auto down = move_sublayer_rows(rows, {0, 1}, 1);
    // A and B step down as a block, giving percent row, A, B, D, E. The percent row itself moves
    // from 2 to 0 while its source is still at 3, so the index must not be shifted along with the
    // row that holds it.
    ASSERT_TRUE(down);
    EXPECT_EQ(source_of(down->rows, "D"), (std::pair<int, QString>{3, "D"}));

    // Deleting a row above the source.
    const RowEdit deleted = delete_sublayer_rows(rows, {0});
    // With A gone the list is B, percent row, D, E, and the source index drops from 3 to 2.
    EXPECT_EQ(source_of(deleted.rows, "D"), (std::pair<int, QString>{2, "D"}));

    // Duplicating the percent row and its source: both percent rows stay on the original source.
    const RowEdit dup = duplicate_sublayer_rows(rows, {2, 3});
    // The result is A, B, percent row, D, two copies, E. The copies go in after row 3, so the
    // original D keeps its index. Counting the percent rows shows that the loop has met both.
    int percent_rows = 0;
    for (const Json& r : dup.rows) {
        if (!is_percent_sublayer_row(r))
            continue;
        ++percent_rows;
        EXPECT_EQ(r["parameters"]["source_sublayer_row"], 3);
        EXPECT_EQ(r["parameters"]["source_sublayer_name"], "D");
    }
    EXPECT_EQ(percent_rows, 2);

    // Deleting the source removes both keys.
    const RowEdit orphan = delete_sublayer_rows(rows, {3});
    // The row remains a percent row, as -1 rather than -2 shows, but it no longer points at
    // whatever row slides into index 3.
    EXPECT_EQ(source_of(orphan.rows, "D"), (std::pair<int, QString>{-1, "<none>"}));
}

TEST(SublayerRowOps, PercentSourceIsFoundByNumberThenByName)
{
    // The percent row at index 2 is also called Rebar, so the search by name has to arrive at row
    // 1 and not at the percent row itself.
    std::vector<Json> rows = {row("Concrete"), row("Rebar"), percent_of("Rebar", 0, 5.0)};
    // The stored number points at another name: the name wins.
    EXPECT_EQ(percent_source_index(rows, 2), 1);
    rows[2]["parameters"]["source_sublayer_row"] = 1;
    EXPECT_EQ(percent_source_index(rows, 2), 1);
    // Number 1 is a valid row, but its name is Rebar and not Missing. A stored name that fits no
    // row gives no source instead of falling back on the number.
    rows[2]["parameters"]["source_sublayer_name"] = "Missing";
    EXPECT_EQ(percent_source_index(rows, 2), std::nullopt);
    // Without a stored name there is nothing to contradict the number, so row 1 is accepted on the
    // number alone.
    rows[2]["parameters"].erase("source_sublayer_name");
    EXPECT_EQ(percent_source_index(rows, 2), 1);
    // A row cannot be a percentage of itself, so its own index gives no source.
    rows[2]["parameters"]["source_sublayer_row"] = 2; // itself
    EXPECT_EQ(percent_source_index(rows, 2), std::nullopt);
}

TEST(SublayerRowOps, GroupJoinsSelectedRowsAndRowsAlreadyInTheGroup)
{
    // Row 4 already carries the name of the group to be made, without being selected. Rows 0 and 1
    // share a name, and rows 0 and 2 bring different codes under different keys.
    std::vector<Json> rows = {row("Gypsum board", R"({"evs_class": "421"})"), row("Gypsum board"),
                              row("Insulation", R"({"evs_code": "430"})"), row("Paint"),
                              row("Studs", R"({"bundle_name": "Wall lining"})")};
    EXPECT_EQ(default_join_name(rows, {0, 1, 2}), "Gypsum board");
    // The blanks around the name are trimmed before it is compared and stored; otherwise row 4
    // would not be found as a member.
    const std::vector<Json> joined = join_sublayer_rows(rows, {0, 1, 2}, QStringLiteral(" Wall lining "));
    // The parts list holds each name once, in table order, and includes the unselected member:
    // four rows in the group give three parts. The same list and name are stored on the row and
    // inside its parameters, so both places have to agree.
    const Json parts = text_list({"Gypsum board", "Insulation", "Studs"});
    for (int i : {0, 1, 2, 4}) {
        EXPECT_EQ(joined[i]["bundle_name"], "Wall lining") << i;
        EXPECT_EQ(joined[i]["bundle_flag"], true) << i;
        EXPECT_EQ(joined[i]["bundle_parts"], parts) << i;
        EXPECT_EQ(joined[i]["parameters"]["bundle_parts"], parts) << i;
        EXPECT_EQ(joined[i]["parameters"]["bundle_name"], "Wall lining") << i;
    }
    // The first selected code, 421, is written to both code keys of the selected rows and replaces
    // the 430 of row 2. Row 4 joins by name only, so it gets no code.
    for (int i : {0, 1, 2}) {
        EXPECT_EQ(joined[i]["evs_class"], "421") << i;
        EXPECT_EQ(joined[i]["evs_code"], "421") << i;
    }
    EXPECT_FALSE(joined[3].contains("bundle_name"));
    EXPECT_FALSE(joined[4].contains("evs_class"));
    // An empty answer takes the default name.
    EXPECT_EQ(join_sublayer_rows(rows, {2, 3}, QStringLiteral("  "))[2]["bundle_name"], "Insulation");
}

TEST(SublayerRowOps, UngroupTakesTheWholeGroupApartAndKeepsCodes)
{
    // Joining spreads the code 111 from A to B and C. Row D stays outside the group, so the loop
    // below also covers a row that had no group keys to lose.
    std::vector<Json> rows = join_sublayer_rows(
        {row("A", R"({"evs_class": "111"})"), row("B"), row("C"), row("D")}, {0, 1, 2}, QStringLiteral("G"));
    // Selecting one member is enough: B alone takes A and C apart as well.
    const auto exploded = explode_sublayer_rows(rows, {1});
    ASSERT_TRUE(exploded);
    for (const Json& r : *exploded) {
        for (const char* key : {"bundle_flag", "bundle_name", "bundle_parts"})
            EXPECT_FALSE(r.contains(key)) << key;
        // A const lookup of an absent key is undefined, so the row's parameters are looked for first.
        EXPECT_FALSE(r.contains("parameters") && r["parameters"].contains("bundle_name"));
    }
    // C had no code before joining. The code it received then is not undone with the group.
    EXPECT_EQ((*exploded)[2]["evs_class"], "111");
    // Once no selected row belongs to a group, the result is an empty optional, and the same holds
    // for an empty selection.
    EXPECT_FALSE(explode_sublayer_rows(*exploded, {0, 1}).has_value());
    EXPECT_FALSE(explode_sublayer_rows(rows, {}).has_value());
}

TEST(SublayerRowOps, MainItemRowsAreRecognisedByRoleSourceOrNameAndMethod)
{
    struct Case
    {
        const char* row;
        bool main;
    };
    // A source or role of the right kind is enough by itself, with case and outer blanks ignored.
    // A name counts only together with the method item quantity, so a "Main item" measured by area
    // is an ordinary row. The role "main" is not among the accepted words.
    const Case cases[] = {
        {R"({"name": "X", "parameters": {"source": " Main_Item "}})", true},
        {R"({"name": "X", "role": "Parent_Item"})", true},
        {R"({"name": "X", "role": "mainitem"})", true},
        {R"({"name": "Main item", "calculation_method": "item quantity"})", true},
        {R"({"layer": "parent item", "calculation_method": "Item Quantity"})", true},
        {R"({"name": "Main item", "calculation_method": "area"})", false},
        {R"({"name": "Boards", "calculation_method": "item quantity"})", false},
        {R"({"name": "X", "role": "main"})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_is_main_item_quantity_row(parse_json(c.row)), c.main) << c.row;
    // A value that is no map is answered with false, so a caller can ask about any JSON value.
    EXPECT_FALSE(_is_main_item_quantity_row(Json(3)));
}

TEST(SublayerRowOps, PercentAndMainItemRowsAreBuiltFromTheirSources)
{
    const Json source =
        row("Concrete", R"({"evs_code": "211", "footprint_mode": "inside", "use_net_area": true})");
    // The source has only evs_code, and its 211 becomes the class of the percent row. The net area
    // flag and footprint mode come along, while facade_area_mode is given as item although the
    // source has none.
    const Json percent = percent_sublayer_payload(source, 2, 12.5);
    EXPECT_EQ(percent["name"], "Concrete");
    EXPECT_EQ(percent["calculation_method"], "sublayer percent");
    EXPECT_EQ(percent["parameters"]["source_sublayer_row"], 2);
    EXPECT_EQ(percent["parameters"]["source_sublayer_name"], "Concrete");
    EXPECT_DOUBLE_EQ(percent["parameters"]["percent"].get<double>(), 12.5);
    EXPECT_EQ(percent["evs_class"], "211");
    EXPECT_EQ(percent["footprint_mode"], "inside");
    EXPECT_EQ(percent["use_net_area"], true);
    EXPECT_EQ(percent["facade_area_mode"], "item");
    EXPECT_EQ(percent["include_in_package"], false);
    EXPECT_EQ(percent_added_status(source, 12.5), "Added 12.5% sublayer from: Concrete");
    EXPECT_EQ(percent_added_status(row(""), 100.0), "Added 100% sublayer from: source sublayer");
    // The percentage is written with few significant digits: 12.5 and 100 appear in full, but
    // minus one million turns into exponent form.
    EXPECT_EQ(percent_added_status(source, -1000000.0), "Added -1e+06% sublayer from: Concrete");
    // The entry shows a one-based number, so index 2 reads "3.". The code and unit drop out
    // together with their brackets when absent, and a row without a name reads "Unnamed".
    EXPECT_EQ(percent_source_entry(source, 2), "3. Concrete [211] (m2)");
    EXPECT_EQ(percent_source_entry(Json::object(), 0), "1. Unnamed");

    const Json main = main_item_sublayer_payload({"Living room", "Room", "m2", "321"});
    EXPECT_EQ(main["name"], "Living room");
    EXPECT_EQ(main["calculation_method"], "item quantity");
    EXPECT_EQ(main["role"], "main_item");
    EXPECT_EQ(main["footprint_mode"], "none");
    EXPECT_EQ(main["parameters"], parse_json(R"({"source": "main_item", "source_tool": "Room"})"));
    EXPECT_EQ(main["evs_class"], "321");
    // The built row has to satisfy the recogniser, or later steps would treat it as an ordinary
    // row.
    EXPECT_TRUE(_is_main_item_quantity_row(main));
}

TEST(SublayerRowOps, TemplateRowsAreMadeFitForTheirTarget)
{
    // The rows cover a main item with unusable parameters, a row with untidy text, a nearly empty
    // row with an older method key, and a value that is no row and must be dropped.
    const std::vector<Json> rows = {
        parse_json(R"({"name": "Main item", "calculation_method": "item quantity", "parameters": 5})"),
        parse_json(R"({"name": " Boards ", "calculation_method": "Count", "evs_class": "152"})"),
        parse_json(R"({"name": "", "calc_method": "length*width"})"),
        Json("not a row"),
    };
    const TargetMainItem item{"Outer wall", "Wall", "m2", "152"};
    // The code 321 is for rows that bring none, as the third does. The main item row takes its
    // name, unit, tool and code 152 from the item instead.
    const std::vector<Json> for_item =
        _normalize_template_sublayers_for_target(rows, QStringLiteral("321"), item);
    ASSERT_EQ(for_item.size(), 3u);
    EXPECT_EQ(for_item[0]["name"], "Outer wall");
    EXPECT_EQ(for_item[0]["unit"], "m2");
    EXPECT_EQ(for_item[0]["role"], "main_item");
    EXPECT_EQ(for_item[0]["footprint_mode"], "none");
    EXPECT_EQ(for_item[0]["parameters"]["source_tool"], "Wall");
    EXPECT_EQ(for_item[0]["evs_class"], "152");
    EXPECT_EQ(for_item[1]["name"], "Boards");
    // The method is lowered from "Count" to "count" here, and the missing unit follows from it as
    // tk.
    EXPECT_EQ(for_item[1]["calculation_method"], "count");
    EXPECT_EQ(for_item[1]["unit"], "tk");
    EXPECT_EQ(for_item[2]["name"], "Sublayer");
    EXPECT_EQ(for_item[2]["calculation_method"], "length*width");
    EXPECT_EQ(for_item[2]["evs_class"], "321");
    EXPECT_EQ(for_item[2]["footprint_mode"], "all");
    EXPECT_EQ(for_item[2]["include_in_package"], false);
    // The given rows are unchanged.
    EXPECT_EQ(rows[1]["name"], " Boards ");

    // Into a template the main item row stays "Main item".
    const std::vector<Json> for_template =
        _normalize_template_sublayers_for_target(rows, QString(), std::nullopt);
    EXPECT_EQ(for_template[0]["name"], "Main item");
    // With an empty code the key is left out altogether, not stored as an empty text.
    EXPECT_FALSE(for_template[2].contains("evs_class"));
}

struct RuleCase
{
    const char* rule;
    const char* method;
    const char* name;
    const char* code;
};

TEST(SublayerRowOps, PriceRulesBecomeRowsWithTheirOwnMethods)
{
    // A method in the rule is kept unless a formula is present, which turns even count into
    // custom. Without a method, the parameters decide: step gives length / step, thickness gives
    // area*thickness, layers gives area * layers, and otherwise it is area. The spacing in these
    // texts is part of the value. For the name, match comes before name; for the code, code comes
    // before category, and the number 123 becomes text.
    const RuleCase cases[] = {
        {R"({"match": "Tiles", "calculation_method": "count", "unit": "tk"})", "count", "Tiles", ""},
        {R"({"match": "Slab", "calculation_method": "item quantity"})", "item quantity", "Slab", ""},
        {R"({"match": "Plank", "calculation_method": "length*width"})", "length*width", "Plank", ""},
        {R"({"match": "Battens", "parameters": {"step": 0.6}})", "length / step", "Battens", ""},
        {R"({"match": "Screed", "parameters": {"thickness": 0.05}})", "area*thickness", "Screed", ""},
        {R"({"match": "Paint", "parameters": {"layers": 2}})", "area * layers", "Paint", ""},
        {R"({"name": "Old", "category": "K1"})", "area", "Old", "K1"},
        {R"({"match": "", "code": 123, "category": "K1"})", "area", "Sublayer", "123"},
        {R"({"match": "F", "calculation_method": "count", "formula": "L*2"})", "custom", "F", ""},
        {R"({"match": "P", "parameters": "not a map", "thickness": "abc"})", "area", "P", ""},
    };
    for (const RuleCase& c : cases) {
        const Json made = sublayer_from_price_rule(parse_json(c.rule));
        EXPECT_EQ(made["calculation_method"], c.method) << c.rule;
        EXPECT_EQ(made["name"], c.name) << c.rule;
        EXPECT_EQ(made["evs_class"], c.code) << c.rule;
        EXPECT_EQ(made["footprint_mode"], "all") << c.rule;
        EXPECT_TRUE(made["parameters"].is_object()) << c.rule;
        // Only a readable thickness at the top of the rule reaches the top of the row. The 0.05
        // inside the parameters of Screed is not lifted out, and "abc" leaves no key.
        EXPECT_FALSE(made.contains("thickness")) << c.rule;
    }
    const Json thick = sublayer_from_price_rule(parse_json(R"({"match": "EPS", "thickness": 20})"));
    // A thickness at the top of the rule is divided by 1000, so 20 gives 0.02, and it is stored
    // both on the row and in its parameters. Text goes the same way: "150" gives 0.15.
    EXPECT_DOUBLE_EQ(thick["thickness"].get<double>(), 0.02);
    EXPECT_DOUBLE_EQ(thick["parameters"]["thickness"].get<double>(), 0.02);
    // A rule without a unit gives an empty unit; m2 is not filled in here.
    EXPECT_EQ(thick["unit"], "");
    EXPECT_EQ(sublayer_from_price_rule(parse_json(R"({"match": "EPS", "thickness": "150"})"))["thickness"],
              0.15);
}

struct DecimalTextCase
{
    const char16_t* text;
    std::optional<double> value;
};

// The layer table's cells and a price rule's thickness text are read the way a number on a drawing
// is: a decimal comma counts as a point, blanks around it are allowed, and anything that is not one
// finite number is no number.
TEST(SublayerRowOps, EveryTemplateReaderReadsADecimalTextAlike)
{
    // Mixed separators are refused, because "1,234.5" would have two points once the comma is
    // turned into one. A blank inside the number is refused as well, while a no-break space in
    // front is skipped. The value 1e400 is too large for a double and so is not finite.
    const DecimalTextCase cases[] = {
        {u"1,5", 1.5},
        {u" 2.5 ", 2.5},
        {u"\t-0,25\n", -0.25},
        {u"\u00a0150", 150.0},
        {u"+3", 3.0},
        {u",5", 0.5},
        {u"5.", 5.0},
        {u"1e3", 1000.0},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"abc", std::nullopt},
        {u"12mm", std::nullopt},
        {u"1,234.5", std::nullopt},
        {u"1.234,5", std::nullopt},
        {u"1 000", std::nullopt},
        {u"nan", std::nullopt},
        {u"inf", std::nullopt},
        {u"1e400", std::nullopt},
    };
    for (const DecimalTextCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const std::string shown = text.toStdString();
        EXPECT_EQ(read_decimal_number(text), c.value) << shown;
        // The fallback -7.0 is none of the expected values, so a returned fallback cannot be
        // mistaken for a number that was read.
        EXPECT_EQ(_parse_float_text(text, -7.0), c.value.value_or(-7.0)) << shown;
        Json rule = parse_json(R"({"match": "EPS"})");
        rule["thickness"] = shown;
        const Json made = sublayer_from_price_rule(rule);
        if (c.value) {
            ASSERT_TRUE(made.contains("thickness")) << shown;
            // The rule divides what was read by 1000: "1,5" becomes 0.0015, and the negative
            // "\t-0,25\n" is accepted too and becomes -0.00025.
            EXPECT_DOUBLE_EQ(made["thickness"].get<double>(), *c.value / 1000.0) << shown;
            EXPECT_DOUBLE_EQ(made["parameters"]["thickness"].get<double>(), *c.value / 1000.0) << shown;
        } else {
            // Text that is no number leaves the key out, so an unreadable thickness cannot pass
            // for a thickness of zero.
            EXPECT_FALSE(made.contains("thickness")) << shown;
        }
    }
}

TEST(SublayerRowOps, RowsSentToThePriceBookComeBackWithTheirMethod)
{
    // Each row uses another method, since the trip through a rule must not let the method be
    // guessed anew from the unit or parameters.
    const char* rows[] = {
        R"({"name": "Anchors", "unit": "tk", "calculation_method": "count", "evs_class": "152"})",
        R"({"name": "Slab", "unit": "m3", "calculation_method": "item quantity"})",
        R"({"name": "Board", "unit": "m2", "calculation_method": "length*width", "use_net_area": true})",
        R"({"name": "Trim", "unit": "m", "calculation_method": "custom", "custom_formula": "L*2"})",
    };
    for (const char* text : rows) {
        const Json original = parse_json(text);
        const Json rule = price_rule_from_sublayer(original);
        EXPECT_EQ(rule["match"], original["name"]) << text;
        EXPECT_EQ(rule["unit"], original["unit"]) << text;
        const Json back = sublayer_from_price_rule(rule);
        EXPECT_EQ(back["calculation_method"], original["calculation_method"]) << text;
        EXPECT_EQ(back["name"], original["name"]) << text;
        EXPECT_EQ(back["unit"], original["unit"]) << text;
        // Only the Board row carries the flag; the others have to come back with false.
        EXPECT_EQ(back["use_net_area"], original.value("use_net_area", false)) << text;
    }
    const Json formula_rule = price_rule_from_sublayer(parse_json(rows[3]));
    // The formula is written under both keys, so a reader of either one finds it.
    EXPECT_EQ(formula_rule["custom_formula"], "L*2");
    EXPECT_EQ(formula_rule["formula"], "L*2");
    EXPECT_EQ(price_rule_from_sublayer(parse_json(rows[0]))["category"], "152");
    // A formula that exists only inside the parameters is lifted to the top of the rule.
    EXPECT_EQ(
        price_rule_from_sublayer(parse_json(R"({"name": "X", "parameters": {"formula": "A"}})"))["formula"],
        "A");
}

} // namespace
} // namespace kelvoran
