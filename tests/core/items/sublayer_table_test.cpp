// The rules of the active item's sub-component table: row records, block moves and the order they
// give, budget groups, the "Edit sublayer" fields and the formula builder.

#include "kelvoran/items/sublayer_table.h"
#include "kelvoran/project/item_record.h"

#include <gtest/gtest.h>

namespace kelvoran::sublayer_table {
namespace {

// evs_code is present but empty, so a class passed here shows up as the row's code only if an
// empty code is passed over, as in "Plokk [324]" further down.
Json named(const char* name, const char* cls = "")
{
    return Json{{"name", name}, {"evs_class", cls}, {"evs_code", ""}};
}

// Each row must be a JSON object, since value() throws on other kinds; a missing name becomes an
// empty string.
std::vector<std::string> names_of(const std::vector<Json>& rows)
{
    std::vector<std::string> names;
    for (const Json& row : rows)
        names.push_back(row.value("name", std::string()));
    return names;
}

TEST(SublayerTableRecords, CellsOfARow)
{
    Json custom = {{"name", "Plaster"},
                   {"calculation_method", "Custom"},
                   {"parameters", {{"formula", " wall_area * 2 "}, {"bundle_name", "Walls"}}},
                   {"evs_code", "544-1"},
                   {"footprint_mode", "masonry"}};
    // For a custom method the trimmed formula is shown in place of the method's name, and the
    // group name is found although only the parameters hold it. The last two arguments come back
    // as item_uid and comp_idx.
    const SublayerTableMeta meta = meta_for_row(custom, 3, 77, 1);
    EXPECT_EQ(meta.code, "544-1");
    EXPECT_EQ(meta.calc, "wall_area * 2");
    EXPECT_EQ(meta.footprint_mode, "masonry");
    EXPECT_EQ(meta.bundle_name, "Walls");
    EXPECT_EQ(meta.item_uid, 77u);
    EXPECT_EQ(meta.comp_idx, 1);

    // The method alone without a formula; the older key; the category as the last code.
    EXPECT_EQ(row_calc(Json{{"calculation_method", "custom"}}), "custom");
    EXPECT_EQ(row_calc(Json{{"calc_method", "volume"}}), "volume");
    EXPECT_EQ(row_code(Json{{"category", "231"}}), "231");
    EXPECT_EQ(code_cell_text(QString()), "-");
    // A row that stores no footprint mode counts as "all".
    EXPECT_EQ(meta_for_row(Json::object(), 0, 0, 0).footprint_mode, "all");
    // Rows of a project file that are no records show empty cells.
    for (const Json& odd : {Json(5), Json("text"), Json::array({1}), Json()}) {
        const SublayerTableMeta blank = meta_for_row(odd, 0, 0, 0);
        EXPECT_TRUE(blank.code.isEmpty() && blank.name.isEmpty() && blank.calc.isEmpty()) << odd.dump();
        EXPECT_EQ(footprint_mode_of(odd), "all");
    }

    // The index is the entry's place in the choice list: none 0, masonry 1, all 2. Case is
    // ignored, and an empty or unknown mode falls back to 2.
    struct ModeCase
    {
        const char* stored;
        int index;
    };
    for (const ModeCase& c : {ModeCase{"none", 0}, ModeCase{"MASONRY", 1}, ModeCase{"all", 2},
                              ModeCase{"", 2}, ModeCase{"sideways", 2}})
        EXPECT_EQ(footprint_choice_index(QString::fromLatin1(c.stored)), c.index) << c.stored;

    // Equal codes, equal hues; within range.
    EXPECT_EQ(code_tint_hue(QStringLiteral("324")), code_tint_hue(QStringLiteral("324")));
    // The empty code and one with a non-ASCII letter are included because the hue must stay within
    // 0 to 359 for them as well.
    for (const char* code : {"", "1", "324", "Ss_20_10", "ülikool"}) {
        const int hue = code_tint_hue(QString::fromUtf8(code));
        EXPECT_GE(hue, 0);
        EXPECT_LT(hue, 360);
    }
}

TEST(SublayerTableRecords, CutoutItemsGiveNoRecords)
{
    // The type alone decides: the cutout has a row of its own and still gives no record.
    Item cutout;
    cutout.typ = QStringLiteral("Cutout");
    cutout.subcomponents = {named("a")};
    EXPECT_TRUE(meta_for_item(cutout, 0).empty());
    Item area;
    area.typ = QStringLiteral("Area");
    area.subcomponents = {named("a"), named("b")};
    const auto records = meta_for_item(area, 4);
    ASSERT_EQ(records.size(), 2u);
    // A record carries the row's position in the item, the item's position in the list and the
    // item's uid.
    EXPECT_EQ(records[1].comp_idx, 1);
    EXPECT_EQ(records[1].item_idx, 4);
    EXPECT_EQ(records[1].item_uid, area.uid());
}

TEST(SublayerTableMove, BlocksEdgesAndOrder)
{
    // In order, each place holds the old index of the row that moves there. first and last are the
    // block's bounds after the move.
    struct Case
    {
        int count;
        std::vector<int> selected;
        int direction;
        std::vector<int> order; // empty: no move
        int first;
        int last;
    };
    // A selection with gaps moves as one block from its lowest to its highest row. Selecting 1 and
    // 4 of six and moving down takes rows 1 to 4: row 5 jumps ahead of them, and the block lands
    // on 2 to 5. In the last case 7 is beyond the list and ignored, so row 1 moves up alone.
    const std::vector<Case> cases = {
        {6, {1, 4}, +1, {0, 5, 1, 2, 3, 4}, 2, 5},
        {6, {1, 4}, -1, {1, 2, 3, 4, 0, 5}, 0, 3},
        {3, {0}, -1, {}, 0, 0},
        {3, {2}, +1, {}, 0, 0},
        {3, {}, +1, {}, 0, 0},
        {3, {1}, +1, {0, 2, 1}, 2, 2},
        {3, {7, 1}, -1, {1, 0, 2}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto move = move_block(c.count, c.selected, c.direction);
        // A block already at the edge, or an empty selection, gives no move at all; first and last
        // of those cases are not read.
        if (c.order.empty()) {
            EXPECT_FALSE(move.has_value());
            continue;
        }
        ASSERT_TRUE(move.has_value());
        EXPECT_EQ(move->order, c.order);
        EXPECT_EQ(move->first, c.first);
        EXPECT_EQ(move->last, c.last);
    }

    // Two identical rows stay two; a position named twice or beyond the list loses nothing.
    const std::vector<Json> subs = {named("a"), named(""), named("")};
    EXPECT_EQ(reorder_subcomponents(subs, {0, 2, 1}).size(), 3u);
    // The first 2 takes "c", the repeated 2 and the 9 are skipped, and the rows not named, "a" and
    // "b", follow in their old order.
    EXPECT_EQ(names_of(reorder_subcomponents({named("a"), named("b"), named("c")}, {2, 2, 9})),
              (std::vector<std::string>{"c", "a", "b"}));
}

TEST(SublayerTableGroups, JoinMergeAndSeparate)
{
    // The blanks around " Krohv " are there to show that part names are trimmed. The empty group
    // name in the join makes it use DEFAULT_JOINED_NAME.
    std::vector<Json> subs = {named("Plokk"), named(" Krohv "), named("Värv"), named("Plokk")};
    join_rows(subs, {0, 1}, QStringLiteral("324"), QString());
    EXPECT_EQ(subs[0]["bundle_name"], DEFAULT_JOINED_NAME);
    EXPECT_EQ(subs[1]["evs_code"], "324");
    EXPECT_EQ(subs[0]["bundle_parts"], Json({"Plokk", "Krohv"}));
    // The parts are kept twice, on the row and in its parameters, and both copies must agree.
    EXPECT_EQ(subs[0]["parameters"]["bundle_parts"], Json({"Plokk", "Krohv"}));
    EXPECT_FALSE(subs[2].contains("bundle_name"));

    // Joining into a name others carry merges the groups; every member lists all parts.
    join_rows(subs, {2, 3}, QStringLiteral("541"), QString::fromLatin1(DEFAULT_JOINED_NAME));
    // Four rows give three parts: "Plokk" names both the first and the last row but is listed
    // once, in order of first appearance.
    for (const Json& row : subs)
        EXPECT_EQ(row["bundle_parts"], Json({"Plokk", "Krohv", "Värv"})) << row.dump();

    // A group name kept only in the parameters counts too.
    std::vector<Json> older = {named("a"), named("b")};
    older[0]["parameters"] = {{"bundle_name", "G"}};
    // Lifts the group name from the parameters to the row itself and flags the row; rows without a
    // group get no flag.
    normalize_bundles(older);
    EXPECT_EQ(older[0]["bundle_name"], "G");
    EXPECT_EQ(older[0]["bundle_flag"], true);
    EXPECT_FALSE(older[1].contains("bundle_flag"));

    // The result tells whether anything changed, so a second call returns false. The parameters
    // have to be cleared too, because a group name left there would count as a group again.
    EXPECT_TRUE(separate_bundles(subs));
    for (const Json& row : subs) {
        EXPECT_FALSE(row.contains("bundle_name"));
        EXPECT_FALSE(row["parameters"].contains("bundle_parts"));
    }
    EXPECT_FALSE(separate_bundles(subs));
}

TEST(SublayerTableEdit, FieldsOkAndUnlistedMethods)
{
    // The row has no thickness or height, so the fields take them from the wall. Its step of 0
    // counts as not set and becomes 0.6, and layers start at 1.
    Item wall;
    wall.typ = QStringLiteral("Wall");
    wall.thickness = 0.25;
    wall.height = 2.8;
    Json row = {{"name", "Block"},
                {"calculation_method", "length*2"},
                {"parameters", {{"step", 0}, {"keep", 5}}},
                {"extra", "stays"}};
    EditSublayerFields fields = edit_fields_for(row, wall);
    EXPECT_EQ(fields.unit, "m2");
    EXPECT_DOUBLE_EQ(fields.thickness, 0.25);
    EXPECT_DOUBLE_EQ(fields.height, 2.8);
    EXPECT_DOUBLE_EQ(fields.step, 0.6);
    EXPECT_DOUBLE_EQ(fields.layers, 1.0);
    // A method the list does not offer is shown as its own entry and kept on OK.
    EXPECT_EQ(fields.method, "length*2");
    // The list offers 17 methods. An unlisted one is added as the 18th, while "VOLUME" matches a
    // listed entry regardless of case and adds nothing.
    EXPECT_EQ(edit_method_entries(QStringLiteral("length*2")).size(), 18);
    EXPECT_EQ(edit_method_entries(QStringLiteral("VOLUME")).size(), 17);
    EXPECT_EQ(edit_method_selected(QStringLiteral("VOLUME")), "volume");
    EXPECT_EQ(edit_method_selected(QString()), "area");
    // The blanks check the clean-up on OK: the name is trimmed before it goes to both name and
    // display_name, and a blank unit turns into "m2".
    fields.name = QStringLiteral("  Block 2 ");
    fields.unit = QStringLiteral(" ");
    // The row is changed in place, key by key. Keys the fields do not cover, such as "extra" and
    // the parameter "keep", must survive.
    apply_edit_fields(row, fields);
    EXPECT_EQ(row["calculation_method"], "length*2");
    EXPECT_EQ(row["name"], "Block 2");
    EXPECT_EQ(row["display_name"], "Block 2");
    EXPECT_EQ(row["unit"], "m2");
    EXPECT_EQ(row["extra"], "stays");
    EXPECT_EQ(row["parameters"]["keep"], 5);
    EXPECT_FALSE(row.contains("custom_formula"));

    // The formula is written only for "custom".
    fields.method = QStringLiteral("custom");
    fields.formula = QStringLiteral(" wall_area * 2 ");
    apply_edit_fields(row, fields);
    // The trimmed formula is written to two places, the row and its parameters, so both have to
    // follow a change.
    EXPECT_EQ(row["custom_formula"], "wall_area * 2");
    EXPECT_EQ(row["parameters"]["formula"], "wall_area * 2");

    // Thickness falls back to the footprint thickness; values stay within the spin ranges.
    Item light;
    light.footprint_thickness = 0.1;
    // One parameter for each way out of range: 1e9 is cut to 1000, -4 is raised to 0 and not
    // replaced by the default of 1, and text counts as missing, which gives the step 0.6.
    const Json wild = {{"parameters", {{"height", 1e9}, {"layers", -4}, {"step", "x"}}}};
    const EditSublayerFields clamped = edit_fields_for(wild, light);
    EXPECT_DOUBLE_EQ(clamped.thickness, 0.1);
    EXPECT_DOUBLE_EQ(clamped.height, 1000.0);
    EXPECT_DOUBLE_EQ(clamped.layers, 0.0);
    EXPECT_DOUBLE_EQ(clamped.step, 0.6);
}

TEST(SublayerTableEdit, FormulaInsertAndNetAreaGroup)
{
    struct Case
    {
        const char* formula;
        const char* variable;
        const char* op;
        const char* number;
        const char* expected;
    };
    // Variable, operator and number are trimmed and joined to the formula with single blanks; no
    // operator is put in when none was chosen, hence "volume height * 2". With nothing to add the
    // formula comes back untouched, including the trailing blank of "keep me ".
    const Case cases[] = {
        {"", "wall_area", "", "", "wall_area"},
        {"volume", "", "*", "2", "volume * 2"},
        {"volume  ", "height", "*", " 2 ", "volume height * 2"},
        {"keep me ", "", "", " ", "keep me "},
        {"", "", "", "3", "3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formula_insert(QString::fromLatin1(c.formula), QString::fromLatin1(c.variable),
                                 QString::fromLatin1(c.op), QString::fromLatin1(c.number)),
                  QString::fromLatin1(c.expected))
            << c.formula;

    std::vector<Json> subs = {named("a"), named("b"), named("c")};
    subs[0]["bundle_name"] = "G";
    subs[1]["bundle_name"] = "G";
    subs[0]["use_net_area"] = true;
    // Row 0 is the source: its setting is copied to the rows with the same group name. The row
    // without a group does not even get the key.
    sync_group_net_area(subs, 0);
    EXPECT_EQ(subs[1]["use_net_area"], true);
    EXPECT_FALSE(subs[2].contains("use_net_area"));
    EXPECT_EQ(perimeter_text(12.345), "12.35 m");
    EXPECT_EQ(perimeter_text(std::nullopt), "0.00 m");
}

TEST(SublayerTableCopy, EntriesAndTemplateRows)
{
    Item donor;
    donor.name = QStringLiteral("Wall A");
    donor.typ = QStringLiteral("Wall");
    EXPECT_EQ(donor_entry(donor), "Wall A (Wall)");
    // The code follows in brackets only when there is one, and a row without a name still gets a
    // readable entry.
    EXPECT_EQ(import_row_entry(named("Plokk", "324")), "Plokk [324]");
    EXPECT_EQ(import_row_entry(named("Plokk")), "Plokk");
    EXPECT_EQ(import_row_entry(named("")), "<unnamed>");
    const std::vector<Json> own = {named("a"), named("b"), named("c")};
    const std::vector<Json> tmpl = {named("x"), named("y")};
    // With true the template's rows are added after the item's own; with false they replace them.
    EXPECT_EQ(names_of(template_rows_for(own, tmpl, true)),
              (std::vector<std::string>{"a", "b", "c", "x", "y"}));
    EXPECT_EQ(names_of(template_rows_for(own, tmpl, false)), (std::vector<std::string>{"x", "y"}));

    // The tool type picks the starting method, "count" for Count and "area" for Wall, while the
    // unit is taken as passed.
    const Json fresh = new_table_row(QStringLiteral("Count"), QStringLiteral("tk"));
    EXPECT_EQ(fresh["calculation_method"], "count");
    EXPECT_EQ(fresh["unit"], "tk");
    EXPECT_EQ(new_table_row(QStringLiteral("Wall"), QStringLiteral("m2"))["calculation_method"], "area");
    EXPECT_EQ(fresh["include_in_package"], false);
}

} // namespace
} // namespace kelvoran::sublayer_table
