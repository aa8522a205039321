// The sub-component editor's rules: the parameter text read back, the method an editor opens
// with, the table's cells and the row an accepted editor builds, unknown keys carried.

#include "kelvoran/items/item_subcomponents.h"

#include "kelvoran/templates/sublayer_payload.h"

#include <gtest/gtest.h>

namespace kelvoran::item_subcomponents {
namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(SubParamsText, PartsJsonAndBadNumbers)
{
    struct Case
    {
        const char* text;
        const char* parsed;
    };
    // Pairs may be split by commas, semicolons or line breaks, and a repeated key keeps its last
    // value. A bad part is dropped alone: "a=x, b=2" still gives b. The comma always splits, so
    // "e=1,5" is read as e=1 and a stray "5". Values that are not finite, or overflow like 1e999,
    // are dropped. In JSON, a number given as text is converted.
    const Case cases[] = {
        {"thickness=0.2; height=2.7", R"({"thickness":0.2,"height":2.7})"},
        {"thickness=0.2\nheight=2.7", R"({"thickness":0.2,"height":2.7})"},
        {"a=1, a=3", R"({"a":3.0})"},
        {"a=x, b=2", R"({"b":2.0})"},
        {"  ", "{}"},
        {"w = -1.5e-1 ;;, ,\r\n d=+2", R"({"w":-0.15,"d":2.0})"},
        {"k=1=2, j", "{}"},
        {"a=nan, b=inf, c=1e999, d=0x10, e=1,5", R"({"e":1.0})"},
        {R"({"width": 1.2})", R"({"width":1.2})"},
        {R"({"width": "1.5", "n": 2})", R"({"width":1.5,"n":2.0})"},
        {R"({"width": "x"})", "{}"},
        {R"({"width": NaN})", "{}"},
        {R"({"a": {"b": 1}})", "{}"},
        {R"({"a=1": 2, "b": [1]})", "{}"},
    };
    // Comparing the dumped text also checks the key order and that whole numbers are stored as
    // doubles, "2.0" and not "2".
    for (const Case& c : cases)
        EXPECT_EQ(dump_json(parse_params_text(u(c.text)), -1), c.parsed) << c.text;
}

TEST(SubParamsText, HugeAndDeepTextsStayCheap)
{
    // A pasted megabyte of pairs, and deep brackets that a recursive reader would overflow on.
    QString pairs;
    // 60,000 pairs share 100 keys, so each key is written 600 times. The last pair is i = 59999
    // with key k99, which is the value checked below.
    for (int i = 0; i < 60000; ++i)
        pairs += QStringLiteral("k%1=%2, ").arg(i % 100).arg(i);
    const QString deep = QString(500000, QLatin1Char('{')) + QString(500000, QLatin1Char('}'));
    const QString deep_list =
        u("{\"a\": ") + QString(500000, QLatin1Char('[')) + QString(500000, QLatin1Char(']')) + u("}");
    const Json many = parse_params_text(pairs);
    EXPECT_EQ(many.size(), 100u);
    EXPECT_EQ(many["k99"], 59999.0);
    // Unreadable nesting gives an empty object, not an exception.
    EXPECT_EQ(parse_params_text(deep), Json::object());
    // A reader that recursed or went quadratic here would overflow or outrun the test run's
    // time limit; the figures themselves belong to a benchmark.
    EXPECT_EQ(parse_params_text(deep_list), Json::object());
}

TEST(SubMethods, SelectionByEntryAliasOrArea)
{
    // Pins the length of the method list, so adding or removing an entry has to be matched here.
    EXPECT_EQ(calculation_methods().size(), 18);
    struct Case
    {
        const char* method;
        const char* selected;
    };
    // Names are trimmed and matched in any letter case, and an alias such as "Lintel" or "LEAF"
    // leads to its full entry. Whatever matches nothing falls back to "area". That includes "area
    // * thickness", while the similar "area * layers" is an entry of its own.
    const Case cases[] = {
        {"", "area"},
        {"  Volume ", "volume"},
        {"Lintel", "opening lintel"},
        {"stain", "opening stain"},
        {"formula", "area"},
        {"Opening Jamb", "opening reveal"},
        {"Window Sill", "opening sill"},
        {"percent of sublayer", "sublayer percent"},
        {"door leaf", "door leaf"},
        {"LEAF", "door leaf"},
        {"length/step", "area"},
        {"area * thickness", "area"},
        {"AREA * LAYERS", "area * layers"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select_calc_method(u(c.method)), u(c.selected)) << c.method;
}

TEST(SubTable, CellsAndBasisLabels)
{
    // The row carries both a net flag and a facade mode, so the same row shows which of them each
    // item type reads.
    const Json row = {
        {"name", "Brick"},
        {"unit", "m2"},
        {"calculation_method", "area"},
        {"use_net_area", true},
        {"evs_class", "1"},
        {"evs_code", "1-1"},
        {"facade_area_mode", "net_cutouts"},
        {"parameters", Json{{"thickness", 0.2}, {"layers", 1.0}, {"group", "G"}, {"on", true}}}};
    // On a Wall the basis cell follows the flag and reads "Net"; the facade mode is ignored.
    // Parameters are listed in map order, with 1.0 keeping its decimal and true written as a word.
    EXPECT_EQ(table_cells(row, u("Wall")),
              (QStringList{"Brick", "m2", "area", "Net", "thickness=0.2, layers=1.0, group=G, on=true", "1",
                           "1-1"}));
    EXPECT_EQ(basis_label(row, u("Facade")), u("Facade net cut-outs"));
    struct Case
    {
        Json mode;
        const char* label;
    };
    // An empty or unknown mode is labelled like "item", so a facade row always has a basis text in
    // these cases.
    const Case cases[] = {
        {"item", "Item default"},        {"gross", "Facade gross"}, {"net_openings", "Facade net openings"},
        {"net_both", "Facade net both"}, {"", "Item default"},      {"odd", "Item default"}};
    for (const Case& c : cases)
        EXPECT_EQ(basis_label(Json{{"facade_area_mode", c.mode}}, u("Facade")), u(c.label)) << c.mode.dump();
    // A missing net flag counts as gross, which is why an empty row still shows one filled cell
    // out of seven.
    EXPECT_EQ(basis_label(Json::object(), u("Area")), u("Gross"));
    EXPECT_EQ(table_cells(Json::object(), u("Area")), (QStringList{"", "", "", "Gross", "", "", ""}));
}

TEST(SubEditor, OkWithoutChangesKeepsEveryKey)
{
    // Mixes keys the editor handles with keys it has no field for, and gives the parameters a text
    // and a list, which the number-only parameter text cannot carry.
    const Json row = {{"name", "Brick"},
                      {"display_name", "Old"},
                      {"unit", "m2"},
                      {"calculation_method", "Lintel"},
                      {"custom_formula", "a*b"},
                      {"footprint_mode", "net"},
                      {"role", "lintel"},
                      {"bundle_flag", true},
                      {"bundle_name", "B"},
                      {"future_key", Json::array({1, 2})},
                      {"parameters", Json{{"width", 1.2}, {"bundle_name", "B"}, {"list", Json::array({1})}}}};
    // The input goes back unchanged, as when the editor is accepted at once.
    const EditorInput input = editor_input_for(row);
    EXPECT_EQ(input.method, u("opening lintel"));
    const Json edited = build_edited_row(row, input, u("Area"));
    // Accepting is not a pure copy: the alias "Lintel" is stored under its full entry name.
    EXPECT_EQ(edited["calculation_method"], "opening lintel");
    for (const char* key :
         {"custom_formula", "footprint_mode", "role", "bundle_flag", "bundle_name", "future_key"})
        EXPECT_EQ(edited[key], row[key]) << key;
    // An existing display name follows the name, so "Old" becomes "Brick".
    EXPECT_EQ(edited["display_name"], "Brick");
    EXPECT_EQ(edited["parameters"]["width"], 1.2);
    // The text and the list must come from the original parameters, since parse_params_text
    // returns numbers alone.
    EXPECT_EQ(edited["parameters"]["bundle_name"], "B");
    EXPECT_EQ(edited["parameters"]["list"], Json::array({1}));
    // An Area row that had neither basis key does not gain one.
    EXPECT_FALSE(edited.contains("facade_area_mode"));
    EXPECT_FALSE(edited.contains("use_net_area"));
    // The row handed in is another map.
    EXPECT_EQ(row["calculation_method"], "Lintel");
}

TEST(SubEditor, HeightSourceOnWallsAndFacades)
{
    const Json row = {{"name", "Stud"},
                      {"parameters", Json{{"height_source", "floor"}, {"floor_height_offset", 0.5}}}};
    EditorInput input = editor_input_for(row);
    EXPECT_EQ(input.height_source, u("floor"));
    EXPECT_DOUBLE_EQ(input.floor_height_offset, 0.5);

    // On a Wall the editor's own height fields decide, so -0.2 replaces the 0.5 stored in the row.
    input.height_source = u("floor");
    input.floor_height_offset = -0.2;
    const Json floor = build_edited_row(row, input, u("Wall"));
    EXPECT_EQ(floor["parameters"]["height_source"], "floor");
    EXPECT_DOUBLE_EQ(floor["parameters"]["floor_height_offset"].get<double>(), -0.2);

    // With "fixed", both height keys are removed, although the row holds them and the text sets
    // the offset to 3. Otherwise a stale offset would stay beside a fixed height. The unrelated
    // h=2 passes through.
    input.height_source = u("fixed");
    input.params_text = u("floor_height_offset=3, h=2");
    const Json fixed = build_edited_row(row, input, u("Facade"));
    EXPECT_FALSE(fixed["parameters"].contains("height_source"));
    EXPECT_FALSE(fixed["parameters"].contains("floor_height_offset"));
    EXPECT_EQ(fixed["parameters"]["h"], 2.0);
    // Other types leave the height keys to the text.
    const Json area = build_edited_row(row, input, u("Area"));
    // The text wins over the row, 3.0 over 0.5, while "floor" is carried over from the row because
    // the text does not mention it.
    EXPECT_EQ(area["parameters"]["floor_height_offset"], 3.0);
    EXPECT_EQ(area["parameters"]["height_source"], "floor");
}

TEST(SubEditor, FacadeBasisSetsTheNetFlag)
{
    struct Case
    {
        const char* basis;
        bool net;
    };
    // Of the five bases, "gross" alone clears the net flag; "item" sets it too.
    const Case cases[] = {
        {"item", true}, {"gross", false}, {"net_cutouts", true}, {"net_openings", true}, {"net_both", true}};
    for (const Case& c : cases) {
        EditorInput input;
        input.name = u("  Panel ");
        input.method = u("area");
        input.evs_class = u(" 328 ");
        input.facade_basis = u(c.basis);
        // Starts from an empty row, as for a new sub-component. The name and class are trimmed on
        // the way in.
        const Json made = build_edited_row(Json::object(), input, u("Facade"));
        EXPECT_EQ(made["use_net_area"], c.net) << c.basis;
        EXPECT_EQ(made["facade_area_mode"], c.basis);
        EXPECT_EQ(made["name"], "Panel");
        EXPECT_EQ(made["evs_class"], "328");
        // A display name is updated where the row has one, but not added to a row without it.
        EXPECT_FALSE(made.contains("display_name"));
    }
}

TEST(SublayerPayloadMap, FallbacksAndUnknownKeys)
{
    // With no "calculation_method", the value is read from "calc". Parameters that are not an
    // object read as an empty one.
    SublayerPayload p(Json{{"calc", "volume"}, {"x", 1}, {"parameters", "bad"}});
    EXPECT_EQ(p.calculation_method(), u("volume"));
    EXPECT_EQ(p.parameters(), Json::object());
    p.set_text("name", u("n"));
    // Reading repairs nothing in the stored map: "bad" and the old key "calc" are still there, and
    // the new text is added at the end.
    EXPECT_EQ(dump_json(p.json(), -1), R"({"calc":"volume","x":1,"parameters":"bad","name":"n"})");
    // Input that is not an object becomes an empty map.
    EXPECT_EQ(SublayerPayload(Json::array()).json(), Json::object());
    // An empty "calculation_method" counts as missing, so the lookup goes on to "calc_method".
    EXPECT_EQ(
        SublayerPayload(Json{{"calc_method", "length"}, {"calculation_method", ""}}).calculation_method(),
        u("length"));
}

} // namespace
} // namespace kelvoran::item_subcomponents
