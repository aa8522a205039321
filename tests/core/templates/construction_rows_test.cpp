/*
 * Checks the conversions between a stored sublayer, which is JSON, and the text cells in which it
 * is edited, along with the texts, search and code rules around them. Filling turns a payload into
 * cells; reading back lays the cells over the old payload, so keys without a cell survive. The
 * code tests share a fixture that builds the code trees and makes one standard active before each
 * test. The last tests cover how a project item's code is shown and how its class levels are
 * filled.
 */
#include "kelvoran/templates/construction_rows.h"

#include "kelvoran/project/project_state.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

Json parse(const char* text)
{
    return parse_json(text);
}

// Gives a row with a usable method and footprint, so a test sets only the cells it is about. Cells
// not assigned here keep their own defaults.
SublayerCells cells_of(const char* code, const char* name, const char* unit = "m2", const char* calc = "area")
{
    SublayerCells cells;
    cells.code = code;
    cells.name = name;
    cells.unit = unit;
    cells.calc = calc;
    cells.footprint = "all";
    return cells;
}

TEST(SublayerCells, FillShowsTheStoredValues)
{
    // Offset, formula and group come from the nested parameters, while code, name and unit come
    // from the top level. The missing footprint is shown as "all".
    const SublayerCells cells =
        sublayer_fill_cells(parse(R"({"evs_code": "152", "name": "Board", "unit": "m2",
        "calculation_method": "item quantity", "parameters": {"offset": 0.25, "formula": "area * 2",
        "bundle_name": "Walls"}, "include_in_package": true})"));
    EXPECT_EQ(cells.code, "152");
    EXPECT_EQ(cells.calc, "item quantity");
    EXPECT_EQ(cells.formula, "area * 2");
    EXPECT_EQ(cells.offset, "0.25");
    EXPECT_EQ(cells.group, "Walls");
    EXPECT_EQ(cells.package, "yes");
    EXPECT_EQ(cells.footprint, "all");
    // A zero offset is shown as an empty cell, which matches reading back, where "0" and empty
    // text both store no offset.
    const SublayerCells empty = sublayer_fill_cells(parse(R"({"parameters": {"offset": 0}})"));
    EXPECT_EQ(empty.offset, "");
    EXPECT_EQ(empty.calc, "area");
}

TEST(SublayerCells, TypedCellsAreReadBack)
{
    struct Case
    {
        const char* offset;
        std::optional<double> stored;
    };
    // A comma works as the decimal sign, so "0,25" is 0.25. "1,000.5" has both signs and is not
    // read as a number.
    const Case offsets[] = {{"0,25", 0.25},           {"0.25", 0.25},      {" -1,5 ", -1.5},
                            {"abc", std::nullopt},    {"0", std::nullopt}, {"", std::nullopt},
                            {"1,000.5", std::nullopt}};
    // The base starts with an offset of 9, which shows that text that is no number removes the old
    // value and does not leave 9 in place. Width and role have no cell changed here and must come
    // through.
    const Json base =
        parse(R"({"name": "x", "parameters": {"offset": 9, "width": 0.6}, "role": "main_item"})");
    for (const Case& c : offsets) {
        SublayerCells cells = cells_of("", "x");
        cells.offset = c.offset;
        const Json row = sublayer_payload_from_cells(base, cells);
        EXPECT_EQ(row["parameters"]["width"], 0.6);
        EXPECT_EQ(row["role"], "main_item");
        if (c.stored)
            EXPECT_DOUBLE_EQ(row["parameters"]["offset"].get<double>(), *c.stored) << c.offset;
        else
            EXPECT_FALSE(row["parameters"].contains("offset")) << c.offset;
    }
    // Case and surrounding blanks do not matter, and anything outside the accepted words, such as
    // "2", means no.
    for (const char* yes : {"Jah", "X", "1", " yes ", "TRUE", "y"})
        EXPECT_TRUE(package_text_is_yes(yes)) << yes;
    for (const char* no : {"no", "", "ei", "2"})
        EXPECT_FALSE(package_text_is_yes(no)) << no;
    EXPECT_EQ(_parse_float_text("1,5"), 1.5);
    // The second argument is returned for text that is empty or no number.
    EXPECT_EQ(_parse_float_text("abc", 7.0), 7.0);
    EXPECT_EQ(_parse_float_text("", 7.0), 7.0);
}

TEST(SublayerCells, FormulaMakesCustomAndBundleFillsParts)
{
    // The method cell says "area", but a typed formula overrides it and the row becomes "custom".
    // The formula is stored both at the top level and in the parameters, and a group without parts
    // gets the row's own name as its part.
    SublayerCells cells = cells_of("152", "Frame");
    cells.formula = "length / 0.6";
    cells.group = "Walls";
    Json row = sublayer_payload_from_cells(parse(R"({"parameters": {}})"), cells);
    EXPECT_EQ(row["calculation_method"], "custom");
    EXPECT_EQ(row["custom_formula"], "length / 0.6");
    EXPECT_EQ(row["parameters"]["formula"], "length / 0.6");
    EXPECT_EQ(row["bundle_parts"], Json::array({"Frame"}));
    EXPECT_EQ(row["parameters"]["bundle_parts"], Json::array({"Frame"}));

    cells.formula.clear();
    cells.group.clear();
    // The first result is the base this time, so clearing the cells has to remove both stored
    // copies. The method cell still says "area", and without a formula it counts again.
    row = sublayer_payload_from_cells(row, cells);
    EXPECT_EQ(row["calculation_method"], "area");
    EXPECT_FALSE(row.contains("custom_formula"));
    EXPECT_FALSE(row["parameters"].contains("formula"));
    EXPECT_FALSE(row.contains("bundle_name"));
    EXPECT_FALSE(row["parameters"].contains("bundle_parts"));
}

TEST(SublayerCells, CollectDropsEmptyRowsAndFillsUnits)
{
    const Json base =
        parse(R"({"use_net_area": true, "facade_area_mode": "gross", "parameters": {"percent": 50,
        "source_sublayer_row": 0}, "role": "x"})");
    // Four of five rows stay: the second has neither code nor name, and its preset unit and method
    // do not save it. An empty unit is filled from the method, "m2" for item quantity and "tk" for
    // count, while a typed unit such as "bags" is kept. A null base is accepted for new rows.
    const auto rows = collect_sublayer_rows({{base, cells_of("", "Main", "", "item quantity")},
                                             {Json(), cells_of("", "")},
                                             {Json(), cells_of("", "Pieces", "", "count")},
                                             {Json(), cells_of("21", "", "kg")},
                                             {Json(), cells_of("", "Free", "bags")}});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]["unit"], "m2");
    EXPECT_EQ(rows[0]["calculation_method"], "item quantity");
    EXPECT_EQ(rows[0]["use_net_area"], true);
    EXPECT_EQ(rows[0]["facade_area_mode"], "gross");
    EXPECT_EQ(rows[0]["parameters"]["percent"], 50);
    EXPECT_EQ(rows[0]["role"], "x");
    EXPECT_EQ(rows[1]["unit"], "tk");
    // This row has a code but no name, and the code alone is enough to keep it.
    EXPECT_EQ(rows[2]["evs_class"], "21");
    EXPECT_EQ(rows[3]["unit"], "bags");
}

TEST(SublayerTexts, BasisParametersAndResultUnit)
{
    struct Case
    {
        const char* payload;
        const char* basis;
        const char* params;
        const char* unit;
    };
    // The source row is stored from zero and shown from one, so 1 reads "row 2". A missing percent
    // counts as 100, and a source that cannot be resolved reads "source". Parameters that are zero
    // or empty are left out, and a blank unit is treated as missing, so count gives "tk".
    const Case cases[] = {
        {"{}", "Gross / all", "", "m2"},
        {R"({"use_net_area": true, "footprint_mode": "none"})", "Net", "", "m2"},
        {R"({"facade_area_mode": "gross", "footprint_mode": "masonry"})", "Facade Gross / masonry", "", "m2"},
        {R"({"bundle_name": "Walls", "footprint_mode": "all"})", "Joined: Walls | Gross / all", "joined",
         "m2"},
        {R"({"parameters": {"width": 0.6, "thickness": 0.05, "formula": "x"}, "calculation_method": "custom"})",
         "Gross / all", "w=0.6, t=0.05, formula", "m2"},
        {R"({"calculation_method": "sublayer percent", "parameters": {"source_sublayer_row": 1}})",
         "Gross / all", "100% of row 2", ""},
        {R"({"calculation_method": "sublayer percent", "parameters": {"percent": 12.5, "source_sublayer_name": " A "}})",
         "Gross / all", "12.5% of A", ""},
        {R"({"calculation_method": "sublayer percent", "parameters": {"source_sublayer_row": "x"}})",
         "Gross / all", "100% of source", ""},
        {R"({"calculation_method": "length / step", "parameters": {"step": 0.6, "layers": 0, "height": ""}})",
         "Gross / all", "step=0.6", "tk"},
        {R"({"calculation_method": "count", "unit": " "})", "Gross / all", "", "tk"},
        {R"({"calculation_method": "item quantity"})", "Gross / all", "", ""},
        {R"({"calculation_method": "saved:Studs", "unit": "pcs"})", "Gross / all", "", "pcs"},
        {R"({"bundle_name": "B", "bundle_parts": ["a", " ", "b"]})", "Joined: B | Gross / all",
         "joined parts: a, b", "m2"},
        {R"({"facade_area_mode": "odd"})", "Facade odd / all", "", "m2"},
    };
    for (const Case& c : cases) {
        const Json payload = parse(c.payload);
        EXPECT_EQ(_sublayer_basis_text(payload), c.basis) << c.payload;
        EXPECT_EQ(_sublayer_params_text(payload), c.params) << c.payload;
        EXPECT_EQ(_sublayer_result_unit(payload), c.unit) << c.payload;
    }
    // Numbers are rounded to at most three decimals and lose trailing zeros, so 1.99995 reads "2"
    // and 0.1 + 0.2 reads "0.3".
    EXPECT_EQ(_fmt_param_value(Json(1.99995)), "2");
    EXPECT_EQ(_fmt_param_value(Json(0.1 + 0.2)), "0.3");
    EXPECT_EQ(_fmt_param_value(Json(1.0 / 3.0)), "0.333");
    EXPECT_EQ(_fmt_param_value(Json("abc")), "abc");
    EXPECT_EQ(_fmt_param_value(Json()), "");
}

TEST(ConstructionSearch, EveryWordSomewhere)
{
    // Words may come in any order and from different texts, but each has to be found: "wall 300"
    // fails on its second word. Case is ignored for letters outside ASCII too.
    EXPECT_TRUE(_matches_construction_search({"200", "Exterior wall"}, "wall 200"));
    EXPECT_FALSE(_matches_construction_search({"200", "Exterior wall"}, "wall 300"));
    EXPECT_TRUE(_matches_construction_search({"x"}, ""));
    EXPECT_TRUE(_matches_construction_search({"Õue SEIN"}, "õue"));
}

class ConstructionCodes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trees are built before a standard is made active. The project state is only needed
        // for that call and ends here, while the codes live on for the test.
        build_code_trees(codes);
        ProjectState state;
        set_active_code_system(state, codes, "EVS");
    }
    CodeSystemState codes;
};

TEST_F(ConstructionCodes, MetadataChainsAndOptions)
{
    const CodeMeta none = _code_meta_for_code(codes, "");
    EXPECT_EQ(none.category_code, "");
    EXPECT_EQ(none.category, "General");
    EXPECT_EQ(none.family, "General");

    // The chain runs from the top level down to the code itself, so its first entry is the
    // category and its last is the code asked for.
    const QStringList chain = construction_code_chain(codes, "152");
    ASSERT_FALSE(chain.isEmpty());
    EXPECT_EQ(chain.last(), "152");
    const CodeMeta meta = _code_meta_for_code(codes, "152");
    EXPECT_EQ(meta.category_code, chain.first());
    EXPECT_EQ(meta.standard_code, "152");
    EXPECT_TRUE(meta.category.startsWith(chain.first() + " - ")) << meta.category.toStdString();

    // A top-level code has no level below it in its chain, so the family repeats the category.
    const CodeMeta one = _code_meta_for_code(codes, chain.first());
    EXPECT_EQ(one.family_code, one.category_code);

    // An empty parent asks for the top level. Each option pairs a code with a label that begins
    // with that code.
    const auto top = _child_options(codes, "");
    ASSERT_FALSE(top.empty());
    EXPECT_TRUE(top.front().second.startsWith(top.front().first));
    EXPECT_FALSE(_child_options(codes, chain.first()).empty());
    EXPECT_TRUE(_child_options(codes, "no such code").empty());

    const Json row = parse(R"({"standard_code": "152"})");
    // A row matches when the filter is an ancestor of its code, not only on equality. An empty
    // filter matches whatever level is given.
    EXPECT_TRUE(_construction_matches_code(codes, row, chain.first(), 0));
    EXPECT_FALSE(_construction_matches_code(codes, row, "9", 0));
    EXPECT_TRUE(_construction_matches_code(codes, row, "", 2));
    // An empty standard code is passed over and the group code is used.
    EXPECT_EQ(_construction_code(parse(R"({"standard_code": "", "group_code": "15"})")), "15");
}

TEST_F(ConstructionCodes, StorageCodeUnderEvsAndOtherStandards)
{
    // Under this standard a longer numeric code is trimmed and cut to three digits, so " 15210 "
    // is stored as "152". The standard's name is compared without case, and a shorter code stays
    // as it is.
    EXPECT_EQ(_sublayer_storage_code("EVS", codes, " 15210 "), "152");
    EXPECT_EQ(_sublayer_storage_code("evs", codes, "152"), "152");
    EXPECT_EQ(_sublayer_storage_code("EVS", codes, "15"), "15");
    EXPECT_EQ(_sublayer_storage_code("EVS", codes, ""), "");
    // Codes with letters pass through the rule unharmed.
    EXPECT_EQ(_sublayer_storage_code("EVS", codes, "AB"), "AB");
    EXPECT_EQ(_sublayer_storage_code("EVS", codes, "X-LONG-CODE"), "X-LONG-CODE");
    // Under another standard only the surrounding blanks go; the length rule does not apply.
    EXPECT_EQ(_sublayer_storage_code("UNICLASS", codes, " Ss_25_10 "), "Ss_25_10");
    // The cut does not need a loaded tree: with empty code state "99999" still becomes "999".
    CodeSystemState empty;
    EXPECT_EQ(_sublayer_storage_code("EVS", empty, "99999"), "999");
}

TEST(ItemCodes, DisplayCodeAndPolicy)
{
    struct Case
    {
        const char* klass;
        const char* code;
        const char* shown;
    };
    // The class wins whenever it is set, even if the code differs, as with "1521" and "152-3".
    // Without a class the code is shown up to its separator, so "A/7" gives "A", but "x-" has
    // nothing after the separator and stays whole.
    const Case cases[] = {{"152", "152-3", "152"},
                          {"152", "152.12", "152"},
                          {"", "A/7", "A"},
                          {"1521", "152-3", "1521"},
                          {"", "", ""},
                          {"", "x-", "x-"}};
    for (const Case& c : cases) {
        Item item;
        item.evs_class = c.klass;
        item.evs_code = c.code;
        EXPECT_EQ(_project_item_display_code(item), c.shown) << c.code;
    }
    Item item;
    // With class and code both empty, the secondary level is shown.
    item.evs_secondary = "15";
    EXPECT_EQ(_project_item_display_code(item), "15");

    // The chain fills primary, secondary and class in that order, and the trimmed code is stored
    // as the item's code.
    _apply_project_item_code_policy(item, " 152 ", {"1", "15", "152"});
    EXPECT_EQ(item.evs_primary, "1");
    EXPECT_EQ(item.evs_secondary, "15");
    EXPECT_EQ(item.evs_class, "152");
    EXPECT_EQ(item.evs_code, "152");

    item.evs_code = "152-3";
    item.evs_primary.clear();
    // Unlike the call above, this one fills only the levels: the item's own code "152-3" keeps its
    // suffix.
    apply_item_class_chain(item, {"1", "15", "152"});
    EXPECT_EQ(item.evs_code, "152-3");
    EXPECT_EQ(item.evs_class, "152");
    EXPECT_EQ(item.evs_primary, "1");
}

} // namespace
} // namespace kelvoran
