// Taking over items from another project file: the candidate status, the headings and their order,
// the labels, the kind rules, unique names, the area kinds and the opening defaults, the whole
// import of chosen records, and the piecewise reading of a file's item list on good and bad input.

#include "kelvoran/codes/code_format.h"
#include "kelvoran/items/item_import_file.h"
#include "kelvoran/items/item_import_utils.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/project/models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvoran::item_import {
namespace {

// Records are written as JSON text and parsed by the project's own parser, because the cases below
// need values such as NaN and Infinity, which standard JSON does not allow.
Json j(const char* text)
{
    return parse_json(text);
}

// A record is importable when its name and its type are both text and not blank. The type is taken
// from "typ", and from the older "type" when "typ" is missing or empty. Openings are told apart
// from invalid records because the two are counted differently below.
TEST(ItemImportRules, CandidateStatusAndCandidates)
{
    struct Case
    {
        const char* record;
        CandidateStatus status;
    };
    // The name is judged after trimming, so "  Kerb " passes and "   " does not. "Opening" is
    // recognised in capitals too. A number, a null or a list in place of a record must give
    // Invalid rather than throw.
    const std::vector<Case> cases = {
        {R"({"name": "Kerb", "typ": "Linear"})", CandidateStatus::Importable},
        {R"({"name": "  Kerb ", "type": "Linear"})", CandidateStatus::Importable},
        {R"({"name": "Kerb", "typ": "", "type": "Linear"})", CandidateStatus::Importable},
        {R"({"name": "Door D1", "typ": "Opening"})", CandidateStatus::Opening},
        {R"({"name": "Door D1", "typ": "OPENING"})", CandidateStatus::Opening},
        {R"({"name": "   ", "typ": "Wall"})", CandidateStatus::Invalid},
        {R"({"typ": "Wall"})", CandidateStatus::Invalid},
        {R"({"name": "Wall"})", CandidateStatus::Invalid},
        {R"({"name": ["Wall"], "typ": "Wall"})", CandidateStatus::Invalid},
        {R"({"name": "Wall", "typ": {"a": 1}})", CandidateStatus::Invalid},
        {"5", CandidateStatus::Invalid},
        {"null", CandidateStatus::Invalid},
        {R"(["name", "typ"])", CandidateStatus::Invalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(import_item_candidate_status(j(c.record)), c.status) << c.record;

    // Six entries go in: B and A come out in file order, and the two openings D and W make up the
    // skipped count of 2. The number 7 and the blank name are dropped without being counted.
    const ImportCandidates split = build_import_item_candidates(j(R"([
        {"name": "B", "typ": "Wall"}, {"name": "D", "typ": "Opening"}, 7, {"name": "", "typ": "Area"},
        {"name": "A", "typ": "Area"}, {"name": "W", "typ": "opening"}])"));
    ASSERT_EQ(split.candidates.size(), 2u);
    EXPECT_EQ(import_item_name(split.candidates[0]), "B");
    EXPECT_EQ(import_item_name(split.candidates[1]), "A");
    EXPECT_EQ(split.skipped, 2);
    // Anything but a list gives no candidates and a skipped count of 0. The first of these is a
    // valid record on its own, which must not be taken for a list of one.
    for (const char* not_a_list : {R"({"name": "B", "typ": "Wall"})", "null", "\"items\""}) {
        const ImportCandidates none = build_import_item_candidates(j(not_a_list));
        EXPECT_TRUE(none.candidates.empty()) << not_a_list;
        EXPECT_EQ(none.skipped, 0);
    }
}

// The category is decided by more than the type: an Area may be a room, a Wall may be a finish
// layer, and a Count may be an opening or a budget quantity, depending on further fields of the
// record.
TEST(ItemImportRules, CategoriesHeadingsAndColours)
{
    struct Case
    {
        const char* record;
        const char* key;
        const char* heading;
        // Empty means that the colour must equal the one item_visuals gives for the record's type;
        // otherwise it is the exact colour expected.
        const char* color;
    };
    // The rows for one category reach it through different fields, such as "area_kind",
    // "tool_kind" and "area_role" for rooms. Field values are matched after trimming and without
    // regard to case, so " Finish_Layer " still gives FinishLayer. An unknown type such as "Pipe"
    // becomes a category of its own, and a record without a type goes to Other.
    const std::vector<Case> cases = {
        {R"({"typ": "Area", "area_kind": "Rooms"})", "Rooms", "ROOM ITEMS", "#25b6ff"},
        {R"({"typ": " area ", "tool_kind": "room"})", "Rooms", "ROOM ITEMS", "#25b6ff"},
        {R"({"typ": "Area", "area_role": "room"})", "Rooms", "ROOM ITEMS", "#25b6ff"},
        {R"({"typ": "Area", "area_kind": "gross"})", "Area", "AREA ITEMS", ""},
        {R"({"typ": "Wall", "wall_draw_mode": " Finish_Layer "})", "FinishLayer", "FINISH LAYER ITEMS",
         "#ff9f1a"},
        {R"({"typ": "Wall", "wall_draw_mode": ""})", "Wall", "WALL ITEMS", ""},
        {R"({"typ": "Count", "opening_default_kind": "Door"})", "Opening", "OPENING ITEMS", "#e05a88"},
        {R"({"typ": "Count", "kind": "window"})", "Opening", "OPENING ITEMS", "#e05a88"},
        {R"({"typ": "Count", "opening_default_mode": "pcs"})", "Opening", "OPENING ITEMS", "#e05a88"},
        {R"({"typ": "Count", "tool_kind": "budget_quantity"})", "BudgetQuantity", "BUDGET QUANTITY ITEMS",
         "#2bb673"},
        {R"({"typ": "Count", "use_fixed_quantity": "yes"})", "BudgetQuantity", "BUDGET QUANTITY ITEMS",
         "#2bb673"},
        {R"({"typ": "Count", "use_fixed_quantity": "no"})", "Count", "COUNT ITEMS", ""},
        {R"({"typ": "Linear"})", "Linear", "LINEAR ITEMS", ""},
        {R"({"typ": "Facade"})", "Facade", "FACADE ITEMS", ""},
        {R"({"typ": "Roof"})", "Roof", "ROOF ITEMS", ""},
        {R"({"typ": "Volume"})", "Volume", "VOLUME ITEMS", ""},
        {R"({"typ": "Cutout"})", "Cutout", "CUT-OUT ITEMS", ""},
        // Another case of a known type finds its heading but no type colour.
        {R"({"typ": "linear"})", "Linear", "LINEAR ITEMS", "#ffffff"},
        {R"({"typ": "Pipe"})", "Pipe", "PIPE ITEMS", "#ffffff"},
        {R"({"name": "x"})", "Other", "OTHER ITEMS", "#ffffff"},
    };
    for (const Case& c : cases) {
        const Json raw = j(c.record);
        const ImportCategory category = import_item_category(raw);
        EXPECT_EQ(category.key, c.key) << c.record;
        EXPECT_EQ(category.heading, c.heading) << c.record;
        // The type is trimmed but keeps its case for the colour lookup.
        const QString expected_color =
            *c.color != '\0' ? QString::fromLatin1(c.color)
                             : item_visuals::item_type_color_hex(import_item_type(raw).trimmed());
        EXPECT_EQ(category.color, expected_color) << c.record;
    }
    // The rows with an empty colour compare the category with the same lookup, so they would also
    // pass if that lookup answered white for everything. This line rules that out for walls.
    EXPECT_NE(import_item_category(j(R"({"typ": "Wall"})")).color, QStringLiteral("#ffffff"));
}

// The label is the trimmed name, the type in brackets, then the unit and the number of
// subcomponents, each of the last two left out with its dash when there is nothing to show. An
// object under "subcomponents" is not counted, although it has one member.
TEST(ItemImportRules, DisplayLabels)
{
    struct Case
    {
        const char* record;
        const char* label;
    };
    const std::vector<Case> cases = {
        {R"({"name": " Exterior wall ", "typ": "Wall", "unit": "m2", "subcomponents": [{}, {}, {}]})",
         "Exterior wall (Wall) - m2 - 3 sub"},
        {R"({"name": "Kerb", "type": "Linear", "unit": "m", "subcomponents": []})", "Kerb (Linear) - m"},
        {R"({"name": "Slab", "typ": "Area", "subcomponents": {"a": 1}})", "Slab (Area)"},
        {R"({"typ": "Area", "unit": ""})", "<unnamed> (Area)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(import_item_display_label(j(c.record)), QString::fromUtf8(c.label)) << c.record;
}

// Expected order by index: Kerb (3) under Linear, then Alpha (2), alpha (5) and zeta (0) under
// Area, Room 1 (1) under Rooms, Box (6) under Count, and last Pipe (4), whose type has no known
// heading.
TEST(ItemImportRules, GroupsFollowTheItemTreeOrderThenNameThenIndex)
{
    const ImportCandidates split = build_import_item_candidates(j(R"([
        {"name": "zeta", "typ": "Area"}, {"name": "Room 1", "typ": "Area", "area_kind": "room"},
        {"name": "Alpha", "typ": "Area"}, {"name": "Kerb", "typ": "Linear"}, {"name": "Pipe", "typ": "Pipe"},
        {"name": "alpha", "typ": "Area"}, {"name": "Box", "typ": "Count"}])"));
    const std::vector<ImportGroupEntry> groups = build_import_item_groups(split.candidates);
    std::vector<int> order;
    for (const ImportGroupEntry& entry : groups) {
        order.push_back(entry.index);
        // Each entry points into split.candidates instead of holding a copy, so that vector must
        // outlive the groups and must not be resized while they are in use.
        EXPECT_EQ(entry.record, &split.candidates[static_cast<std::size_t>(entry.index)]);
    }
    EXPECT_EQ(order, (std::vector<int>{3, 2, 5, 0, 1, 6, 4}));
    EXPECT_EQ(import_category_order().size(), 12);
}

// These are the conversions for loosely typed fields. Each takes a fallback, and the cases pass -1
// for numbers so that a fallback can be told from a real 0.
TEST(ItemImportRules, KindRules)
{
    struct Case
    {
        const char* value;
        double number;
        int whole;
        // The same value is read with both defaults. Where the two flags differ, the default was
        // used; where they agree, the value itself decided.
        bool flag_default_false;
        bool flag_default_true;
    };
    // Null, empty text and NaN give the default in all three conversions. Fractions are cut
    // towards zero, so -2.75 gives -2. Text counts as true for words such as "yes", "on", "y" and
    // "1"; other text is false whatever the default, which is why " 3.5 " is a number but a false
    // flag. Lists are flags by whether they hold anything. 1e308 and 4294967296 (2 to the power
    // 32) are good doubles but do not fit an int, so the whole number falls back.
    const std::vector<Case> cases = {
        {"null", -1.0, -1, false, true},     {"\"\"", -1.0, -1, false, true},
        {"2.75", 2.75, 2, true, true},       {"-2.75", -2.75, -2, true, true},
        {"\" 3.5 \"", 3.5, 3, false, false}, {"\"abc\"", -1.0, -1, false, false},
        {"\"yes\"", -1.0, -1, true, true},   {"\" ON \"", -1.0, -1, true, true},
        {"\"y\"", -1.0, -1, true, true},     {"\"1\"", 1.0, 1, true, true},
        {"\"no\"", -1.0, -1, false, false},  {"true", 1.0, 1, true, true},
        {"false", 0.0, 0, false, false},     {"0", 0.0, 0, false, false},
        {"NaN", -1.0, -1, false, true},      {"Infinity", -1.0, -1, true, true},
        {"1e308", 1e308, -1, true, true},    {"-1e308", -1e308, -1, true, true},
        {"\"nan\"", -1.0, -1, false, false}, {"4294967296", 4294967296.0, -1, true, true},
        {"[1]", -1.0, -1, true, true},       {"[]", -1.0, -1, false, false},
        {"{}", -1.0, -1, false, false},
    };
    for (const Case& c : cases) {
        const Json value = j(c.value);
        EXPECT_DOUBLE_EQ(import_float(value, -1.0), c.number) << c.value;
        EXPECT_EQ(import_int(value, -1), c.whole) << c.value;
        EXPECT_EQ(import_bool(value, false), c.flag_default_false) << c.value;
        EXPECT_EQ(import_bool(value, true), c.flag_default_true) << c.value;
    }

    struct ColourCase
    {
        const char* value;
        Rgb rgb;
    };
    // Two extra hex digits after the first six are dropped, and so is a fourth list element. List
    // parts may be numeric text and are cut to whole numbers, then limited to 0..255, so [-5, 300,
    // 7] gives 0, 255, 7. One part that cannot be converted, such as 1e308 or null, discards the
    // whole colour. "# +8800" has the right length, but its blank and sign, which a lenient number
    // parser might accept, are not hex digits.
    const std::vector<ColourCase> colours = {
        {"\"#ff8800\"", {255, 136, 0}},
        {"\"#FF8800ee\"", {255, 136, 0}},
        {"\"orange\"", DEFAULT_ITEM_COLOR},
        {"\"#ff88\"", DEFAULT_ITEM_COLOR},
        {"\"#gg8800\"", DEFAULT_ITEM_COLOR},
        {"\"# +8800\"", DEFAULT_ITEM_COLOR},
        {"[10, \"20\", 30.9]", {10, 20, 30}},
        {"[10, 20, 30, 40]", {10, 20, 30}},
        {"[10, 20]", DEFAULT_ITEM_COLOR},
        {"[10, \"x\", 30]", DEFAULT_ITEM_COLOR},
        {"[10, NaN, 30]", DEFAULT_ITEM_COLOR},
        {"[10, null, 30]", DEFAULT_ITEM_COLOR},
        {"[-5, 300, 1e308]", DEFAULT_ITEM_COLOR},
        {"[-5, 300, 7]", {0, 255, 7}},
        {"12", DEFAULT_ITEM_COLOR},
        {"{\"r\": 1}", DEFAULT_ITEM_COLOR},
    };
    for (const ColourCase& c : colours)
        EXPECT_EQ(import_color(j(c.value)), c.rgb) << c.value;
    // A fallback passed by the caller takes the place of DEFAULT_ITEM_COLOR.
    EXPECT_EQ(import_color(j("\"orange\""), Rgb{1, 2, 3}), (Rgb{1, 2, 3}));
}

// Two rules work together: a record counts as a duplicate when both name and type match an item,
// but the new name must then be free among the names of all types.
TEST(ItemImportRules, DuplicateNames)
{
    // The plain suffix and the numbers 2 and 4 are taken, so the first gap, 3, is used and not the
    // number after the highest.
    const QSet<QString> names = {"Wall", "Wall (import duplicate)", "Wall (import duplicate 2)",
                                 "Wall (import duplicate 4)", "Slab"};
    EXPECT_EQ(import_duplicate_name("Wall", names), "Wall (import duplicate 3)");
    EXPECT_EQ(import_duplicate_name("Slab", names), "Slab (import duplicate)");
    // The function adds a suffix even when the name is free. Deciding whether a rename is needed
    // is left to its caller.
    EXPECT_EQ(import_duplicate_name("New", {}), "New (import duplicate)");

    Item wall;
    wall.name = "Exterior wall";
    wall.typ = "Wall";
    const std::vector<Json> once = {j(R"({"name": "Exterior wall", "typ": "Wall"})"),
                                    j(R"({"name": "Exterior wall", "typ": "Area"})")};
    const ImportResult first = import_selected_items(once, {wall});
    ASSERT_EQ(first.items.size(), 2u);
    EXPECT_EQ(first.items[0].name, "Exterior wall (import duplicate)");
    EXPECT_EQ(first.items[1].name, "Exterior wall") << "the same name of another type is no duplicate";

    // The second import sees the project as the first one left it, so the plain suffix is already
    // taken and the next name gets the number 2.
    std::vector<Item> project = {wall};
    project.insert(project.end(), first.items.begin(), first.items.end());
    const ImportResult second = import_selected_items({once[0]}, project);
    ASSERT_EQ(second.items.size(), 1u);
    EXPECT_EQ(second.items[0].name, "Exterior wall (import duplicate 2)");

    // Two records of one name and type in one file: the second is compared with the first.
    const ImportResult twice = import_selected_items({once[0], once[0], once[0]}, {});
    ASSERT_EQ(twice.items.size(), 3u);
    EXPECT_EQ(twice.items[0].name, "Exterior wall");
    EXPECT_EQ(twice.items[1].name, "Exterior wall (import duplicate)");
    EXPECT_EQ(twice.items[2].name, "Exterior wall (import duplicate 2)");

    // A name taken only by an item of another type still blocks the suffix.
    Item other;
    // This name is exactly the one the import would choose first, so the record has to move on to
    // the number 2 although the Roof item is not its duplicate.
    other.name = "Exterior wall (import duplicate)";
    other.typ = "Roof";
    const ImportResult blocked = import_selected_items({once[0]}, {wall, other});
    ASSERT_EQ(blocked.items.size(), 1u);
    EXPECT_EQ(blocked.items[0].name, "Exterior wall (import duplicate 2)");
}

// The kind stated in the record is put into a standard spelling. For Area items, a kind that is
// missing, empty or "normal" gives way to what the item's name says.
TEST(ItemImportRules, AreaKinds)
{
    struct Case
    {
        const char* record;
        const char* name;
        const char* type;
        const char* kind;
    };
    // Names are matched by word, so "Room 3" is a room and "Roomba" is not. Spellings such as "
    // ROOMS " and "gross area" become "room" and "gross". A kind that is not known, such as
    // "terrace", is kept and beats the name. On a Wall or Linear item the name is not consulted.
    const std::vector<Case> cases = {
        {R"({"area_kind": "normal"})", "Room 3", "Area", "room"},
        {R"({"area_kind": ""})", "Ruumid", "Area", "room"},
        {R"({})", "rooms", "area", "room"},
        {R"({"area_kind": "normal"})", "Gross area 1", "Area", "gross"},
        {R"({"area_kind": "normal"})", "Bruto 2", "Area", "gross"},
        {R"({"area_kind": "normal"})", "North wall footprint", "Area", "wall_footprint"},
        {R"({"area_kind": "normal"})", "Roomba", "Area", "normal"},
        {R"({"area_kind": " ROOMS "})", "Slab", "Area", "room"},
        {R"({"area_kind": "gross area"})", "Slab", "Area", "gross"},
        {R"({"area_role": "footprint"})", "Slab", "Area", "wall_footprint"},
        {R"({"tool_kind": "gross_area"})", "Slab", "Area", "gross"},
        // The first key present decides, even when later ones would say more.
        {R"({"area_kind": "normal", "area_role": "room"})", "Slab", "Area", "normal"},
        {R"({"area_kind": "terrace"})", "Room 1", "Area", "terrace"},
        {R"({"area_kind": "room"})", "Room 1", "Wall", "room"},
        {R"({"area_kind": "other"})", "Room 1", "Linear", "other"},
    };
    for (const Case& c : cases) {
        const Json raw = j(c.record);
        // The current kind is passed apart from the record, as an empty string when the key is
        // missing. Every case that has "area_kind" holds text there, which get<std::string> needs.
        const QString current =
            raw.contains("area_kind") ? from_utf8(raw["area_kind"].get<std::string>()) : "";
        EXPECT_EQ(import_area_kind(raw, c.name, c.type, current), QString::fromUtf8(c.kind))
            << c.record << " " << c.name;
    }
}

// One damaged or oddly typed field must not cost the user the item: each field is converted by
// itself and falls back to its own default.
TEST(ItemImportRules, NormalisationReadsWhatOlderAndEditedFilesHold)
{
    // Older keys stand beside current ones here: "price" fills unit_price, "pitch" fills pitch_deg
    // and "wall_type" fills wall_kind. The unknown key and the measurements must not stop the
    // reading.
    const Json raw = j(R"({
        "name": "ignored", "typ": "ignored", "unit": 5, "price": "12.5", "pitch": 30, "wall_type": "outer",
        "color": "orange", "opacity": "", "label_size": "11.9", "opening_spec_qty": NaN, "line_width": "abc",
        "height": "2.5", "depth": 1e308, "wall_use_net": "no", "use_fixed_quantity": "on",
        "opening_default_include_sill": null, "subcomponents": {"name": "x"}, "wall_draw_mode": null,
        "finish_area_basis": "", "evs_class": "21", "evs_code": "210000007", "unknown_key": [1, 2],
        "measurements": [{"id": 1}]})");
    // Name and type come from the arguments, not from the record. This lets an import give an item
    // a new name without touching the record.
    const Item item = normalize_import_item(raw, "Wall A", "Wall");
    EXPECT_EQ(item.name, "Wall A");
    EXPECT_EQ(item.typ, "Wall");
    EXPECT_EQ(item.unit, "5");
    EXPECT_DOUBLE_EQ(item.unit_price, 12.5);
    EXPECT_DOUBLE_EQ(item.pitch_deg, 30.0);
    EXPECT_EQ(item.wall_kind, "outer");
    EXPECT_EQ(item.color, DEFAULT_ITEM_COLOR);
    EXPECT_EQ(item.opacity, 0);
    EXPECT_EQ(item.label_size, 11);
    EXPECT_EQ(item.opening_spec_qty, 0);
    EXPECT_DOUBLE_EQ(item.line_width, 0.0);
    EXPECT_DOUBLE_EQ(item.height, 2.5);
    // The same 1e308 that would be refused for a whole number field is kept here, because depth is
    // a double.
    EXPECT_DOUBLE_EQ(item.depth, 1e308);
    EXPECT_FALSE(item.wall_use_net);
    EXPECT_TRUE(item.use_fixed_quantity);
    // A null gives the field's own default, which is true for this flag, and not a general false.
    EXPECT_TRUE(item.opening_default_include_sill);
    EXPECT_TRUE(item.subcomponents.empty());
    EXPECT_EQ(item.wall_draw_mode, "normal");
    EXPECT_EQ(item.finish_area_basis, "gross");
    EXPECT_EQ(item.evs_class, "21");
    EXPECT_EQ(item.evs_code, "210000007") << "codes come over unchanged";

    // The newer key wins over the older one; a missing colour is the default.
    const Item newer = normalize_import_item(
        j(R"({"price": 1, "unit_price": 2, "pitch": 10, "pitch_deg": 20, "subcomponents": [{"name": "Brick"}]})"),
        "Roof", "Roof");
    EXPECT_DOUBLE_EQ(newer.unit_price, 2.0);
    EXPECT_DOUBLE_EQ(newer.pitch_deg, 20.0);
    EXPECT_EQ(newer.color, DEFAULT_ITEM_COLOR);
    ASSERT_EQ(newer.subcomponents.size(), 1u);
    EXPECT_EQ(newer.subcomponents[0]["name"], "Brick");
    // A record that is not an object is the exception to the lenient reading: there are no fields
    // to fall back on, so it throws.
    EXPECT_THROW(normalize_import_item(j("[1]"), "x", "Wall"), RecordError);
}

// The backfill works in two steps. First, opening data or an opening code must show that the Count
// item is an opening; after that the stated kind, the code or the name settles whether it is a
// door or a window.
TEST(ItemImportRules, OpeningDefaultsComeFromOpeningDataOrCodesNeverFromTheNameAlone)
{
    struct Case
    {
        const char* record;
        const char* name;
        // The value the backfill returns, which tells whether it altered the item.
        bool changed;
        const char* kind;
        double width;
        double height;
        const char* evs_class;
    };
    // "D2" shows that an existing opening_default_width of 0.8 is kept over the record's width of
    // 5, and that a name without a word for door gives a window. A width of "abc" and a height of
    // NaN convert to 0 and so are no evidence of an opening. The code may stand under "evs_class",
    // "evs_secondary" or "evs_primary", and whichever holds it is copied to the opening default.
    const std::vector<Case> cases = {
        // A count named after doors or windows, with nothing else, is an ordinary count.
        {R"({"typ": "Count"})", "Door handles", false, "", 0, 0, ""},
        {R"({"typ": "Count"})", "Window cleaning", false, "", 0, 0, ""},
        {R"({"typ": "Count"})", "Uksed", false, "", 0, 0, ""},
        // Sizes make it an opening; then the name tells a door from a window.
        {R"({"typ": "Count", "width": 0.9, "height": "2.1"})", "Door D1", true, "door", 0.9, 2.1, ""},
        {R"({"typ": "Count", "width": 1.2})", "W1", true, "window", 1.2, 0, ""},
        {R"({"typ": "Count", "opening_default_width": 0.8, "width": 5})", "D2", true, "window", 0.8, 0, ""},
        {R"({"typ": "Count", "kind": "Door"})", "Hatch", true, "door", 0, 0, ""},
        {R"({"typ": "Count", "width": "abc", "height": NaN})", "Door handles", false, "", 0, 0, ""},
        // The opening codes of older files.
        {R"({"typ": "Count", "evs_class": "42"})", "Element", true, "window", 0, 0, "42"},
        {R"({"typ": "Count", "evs_secondary": "4310"})", "Element", true, "door", 0, 0, "4310"},
        {R"({"typ": "Count", "evs_primary": "52"})", "Element", true, "door", 0, 0, "52"},
        {R"({"typ": "Count", "evs_class": "21"})", "Door handles", false, "", 0, 0, ""},
        // Only Count items, and the type exactly.
        {R"({"typ": "count", "evs_class": "42"})", "Window", false, "", 0, 0, ""},
        {R"({"typ": "Wall", "width": 1})", "Door wall", false, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        // The backfill needs both arguments: it changes the normalised item in place, and it reads
        // from the raw record what the item does not keep, such as "kind" or "evs_primary".
        const Json raw = j(c.record);
        Item item = normalize_import_item(raw, c.name, import_item_type(raw));
        EXPECT_EQ(backfill_opening_defaults_for_imported_item(item, raw), c.changed) << c.record << c.name;
        EXPECT_EQ(item.opening_default_kind, c.kind) << c.record << c.name;
        // An item that becomes an opening without a mode of its own gets "m2"; one left alone
        // keeps an empty mode.
        EXPECT_EQ(item.opening_default_mode, c.changed ? "m2" : "") << c.record << c.name;
        EXPECT_DOUBLE_EQ(item.opening_default_width, c.width) << c.record << c.name;
        EXPECT_DOUBLE_EQ(item.opening_default_height, c.height) << c.record << c.name;
        EXPECT_EQ(item.opening_default_evs_class, c.evs_class) << c.record << c.name;
        // What places openings deducted from walls follows the backfill, not the name.
        EXPECT_EQ(is_opening_item(item), c.changed && item.typ == "Count") << c.record << c.name;
    }

    // Set values stay; a second pass changes nothing.
    const Json raw = j(R"({"typ": "Count", "opening_default_kind": "window", "opening_default_mode": "pcs",
                           "evs_class": "43", "opening_default_evs_class": "43.1", "width": 2})");
    Item item = normalize_import_item(raw, "Door", "Count");
    // Kind, mode and code are already set and stay as they are, while the empty default width is
    // filled with 2 from the record, so this first pass reports a change. The pass further down
    // finds nothing left to fill and returns false.
    EXPECT_TRUE(backfill_opening_defaults_for_imported_item(item, raw));
    EXPECT_EQ(item.opening_default_kind, "window");
    EXPECT_EQ(item.opening_default_mode, "pcs");
    EXPECT_EQ(item.opening_default_evs_class, "43.1");
    EXPECT_DOUBLE_EQ(item.opening_default_width, 2.0);
    EXPECT_FALSE(backfill_opening_defaults_for_imported_item(item, raw));
}

// This runs the whole chain on raw records without sorting out the candidates first, so
// import_selected_items has to pass over unusable entries by itself.
TEST(ItemImportRules, ImportSkipsOpeningsAndKeepsFileOrderAndCodes)
{
    const Json raw = j(R"([
        {"name": "Slab", "typ": "Area", "evs_class": "21", "evs_code": "210000040"},
        {"name": "Door D1", "typ": "Opening"},
        {"name": "", "typ": "Wall"},
        {"name": "Kerb", "typ": "Linear", "color": [1, 2, 3]},
        7])");
    const ImportResult result = import_selected_items(raw.get<std::vector<Json>>(), {});
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].name, "Slab");
    EXPECT_EQ(result.items[1].name, "Kerb");
    EXPECT_EQ(result.items[1].color, (Rgb{1, 2, 3}));
    // The opening is the one entry counted. The blank name and the number 7 are dropped silently,
    // as they are when candidates are built.
    EXPECT_EQ(result.skipped, 1);
    // The imported codes count when the counters are rebuilt, so a new code of the class follows them.
    Json counters = rebuild_evs_counters(result.items);
    // The highest imported code of class 21 ends in 40, so the next one ends in 41. If the
    // counters ignored imported items, a new item could receive a code already in use.
    EXPECT_EQ(assign_evs_code(counters, "21"), "210000041");
}

// --- The file ------------------------------------------------------------------------------------

// Every piece size gives the same reading: the cut between pieces may fall anywhere, inside a
// string, a key, an escape or a UTF-8 sequence.
TEST(ItemImportFile, PieceSizeNeverChangesTheReading)
{
    // At 6000 characters this string is longer than all the piece sizes below except the largest,
    // so it has to be carried across several pieces.
    const std::string base64(6000, 'Q');
    const std::string text =
        "\xEF\xBB\xBF{\"pdf_embedded\": {\"a.pdf\": {\"data\": \"" + base64 +
        "\"}}, \"measurements\": [{\"id\": 1, \"points\": [[1.5, -2e3], [NaN, 4]]}],"
        " \"it\\\"ems\": 1, \"items\": [{\"name\": \"K\\u00e4rb \\\"x\\\" "
        "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80\","
        " \"typ\": \"Linear\", \"opacity\": NaN}], \"tail\": [true, false, null, Infinity]}";
    // The reference is the ordinary parser's reading of the whole text. substr(3) takes off the
    // three bytes of the byte order mark.
    const Json expected = parse_json(std::string_view(text).substr(3))["items"];
    // A size of 1 cuts between all bytes, the small odd sizes shift the cuts through the
    // sequences, and 1 << 20 takes the whole text in one piece.
    for (std::size_t piece : {1u, 2u, 3u, 5u, 7u, 64u, 4096u, 1u << 20}) {
        const ImportFileRead read = read_import_items_bytes(QByteArray::fromStdString(text), piece);
        ASSERT_TRUE(read.ok) << piece << " " << read.error.toStdString();
        EXPECT_TRUE(read.is_object);
        // The dumped texts are compared because the opacity is NaN, which is not equal to itself,
        // so comparing the values would fail even for a perfect reading.
        EXPECT_EQ(read.items.dump(), expected.dump()) << piece;
    }
}

// A refusal must come back as ok == false with a message, not as an exception, while valid JSON
// without a usable item list still counts as read.
TEST(ItemImportFile, BadInput)
{
    struct Case
    {
        // A std::string and not a C string, because some cases contain NUL bytes; those are built
        // with an explicit length, without which they would end at the first NUL.
        std::string bytes;
        bool ok;
        // For a refusal, the start of the error; for a reading, the number of items.
        const char* error;
        // Two negative values stand for readings without a list: -1 expects null items and -2
        // expects an object.
        int items;
    };
    // The brackets are balanced, so depth is the sole reason to refuse these texts. One nests at
    // the top level and the other inside the item list, since both places need the limit.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const std::string deep_items = "{\"items\": [" + std::string(520, '[') + std::string(520, ']') + "]}";
    // Positions in the UTF-8 errors count bytes from 0: in the case with position 20, the byte
    // \xc3 follows the opening quote at 19 and lacks its second byte. When "items" occurs twice at
    // the top level the last one wins, giving 2 items, and an "items" key inside another object is
    // ignored. A NUL before or inside the document makes it invalid.
    const std::vector<Case> cases = {
        {"", false, "The file is not valid JSON", 0},
        {"   \n", false, "The file is not valid JSON", 0},
        {R"({"items": [{"name": "Wall", "typ": "Wa)", false, "The file is not valid JSON", 0},
        {R"({"items": [{"name": "Wall"})", false, "The file is not valid JSON", 0},
        {R"({"items": [{"name": "Wall"}}]})", false, "The file is not valid JSON", 0},
        {"\xff\xfe not json", false, "The file is not UTF-8 text (invalid byte at position 0)", 0},
        {"{\"items\": [], \"x\": \"\xc3\"}", false,
         "The file is not UTF-8 text (invalid byte at position 20)", 0},
        {"{\"items\": [], \"x\": \"\xc3", false, "The file is not UTF-8 text", 0},
        {"not json", false, "The file is not valid JSON", 0},
        {"{\"items\": []} trailing", false, "The file is not valid JSON", 0},
        {"{\"items\": [1,,2]}", false, "The file is not valid JSON", 0},
        {deep, false, "The file is nested too deeply", 0},
        {deep_items, false, "The file is nested too deeply", 0},
        // What reads, with or without items to offer.
        {"[1, 2, 3]", true, "", -1},
        {"\"text\"", true, "", -1},
        {"42", true, "", -1},
        {R"({"items": {"name": "x"}})", true, "", -2},
        {R"({"measurements": []})", true, "", -1},
        {R"({"items": [{"a": 1}], "items": [{"b": 2}, {"c": 3}]})", true, "", 2},
        {R"({"items": [{"name": "x"}], "nested": {"items": 5}})", true, "", 1},
        {R"({"items": [1e308, NaN, -Infinity, "1e308"]})", true, "", 4},
        // A NUL after the document ends the text, as it ends it for the JSON parser.
        {std::string("{\"items\": [1]}\n\0\0\xff garbage", 26), true, "", 1},
        {std::string("\0{\"items\": []}", 14), false, "The file is not valid JSON", 0},
        {std::string("{\"items\": [1\0]}", 15), false, "The file is not valid JSON", 0},
    };
    for (const Case& c : cases) {
        // Pieces of 7 bytes make most of these texts cross a cut, so errors are also found when
        // the faulty part is split.
        const ImportFileRead read = read_import_items_bytes(QByteArray::fromStdString(c.bytes), 7);
        EXPECT_EQ(read.ok, c.ok) << c.bytes.substr(0, 80) << " " << read.error.toStdString();
        if (!c.ok) {
            // Only the start of the message is compared, which leaves its ending free to carry
            // details.
            EXPECT_TRUE(read.error.startsWith(QString::fromLatin1(c.error)))
                << c.bytes.substr(0, 80) << ": " << read.error.toStdString();
            continue;
        }
        if (c.items == -1) {
            EXPECT_TRUE(read.items.is_null()) << c.bytes;
        } else if (c.items == -2) {
            EXPECT_TRUE(read.items.is_object()) << c.bytes;
        } else {
            ASSERT_TRUE(read.items.is_array()) << c.bytes;
            EXPECT_EQ(read.items.size(), static_cast<std::size_t>(c.items)) << c.bytes;
        }
    }
    // The ordinary parser has to treat the NUL in the same way, or a file could open as a project
    // and be refused for import, or the reverse.
    EXPECT_EQ(parse_json(std::string_view("{\"items\": [1]}\n\0\0\xff garbage", 26))["items"].size(), 1u);
    EXPECT_TRUE(read_import_items_bytes("[1]").ok);
    // ok and is_object are separate answers: a list at the top level is valid JSON but cannot hold
    // an "items" key, and the caller can tell the two situations apart.
    EXPECT_FALSE(read_import_items_bytes("[1]").is_object);
    // A file that cannot be opened is reported through the same result as bad content, with its
    // path in the message.
    const ImportFileRead missing = read_import_items_file(QStringLiteral("/nonexistent/dir/project.morv"));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.error.startsWith(QStringLiteral("Cannot read /nonexistent/dir/project.morv")));
}

// The conversion and naming rules are checked together at a size where slow handling of repeated
// names would be felt.
TEST(ItemImportFile, ManyItemsWithOddValuesImportSoundly)
{
    std::string text = "{\"items\": [";
    const int count = 100000;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        // i % 1000 gives 1000 different names, each used by 100 records of the same type, so 99 of
        // every 100 need a new name.
        text += "{\"name\": \"Item " + std::to_string(i % 1000) +
                "\", \"typ\": \"Count\", \"opacity\": 1e308, \"label_size\": NaN, \"color\": \"orange\","
                " \"height\": \"2.5\", \"use_fixed_quantity\": \"maybe\"}";
    }
    text += "]}";
    const ImportFileRead read = read_import_items_bytes(QByteArray::fromStdString(text));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    const ImportCandidates split = build_import_item_candidates(read.items);
    ASSERT_EQ(split.candidates.size(), static_cast<std::size_t>(count));
    // The list of existing items is empty, so the clashes come from within the file alone.
    const ImportResult result = import_selected_items(split.candidates, {});
    ASSERT_EQ(result.items.size(), static_cast<std::size_t>(count));
    QSet<QString> names;
    for (const Item& item : result.items) {
        names.insert(item.name);
        // ASSERT ends the test at the first wrong item, where EXPECT could print a message for
        // each of the 100000.
        ASSERT_EQ(item.opacity, 0);
        ASSERT_EQ(item.label_size, 0);
        ASSERT_EQ(item.color, DEFAULT_ITEM_COLOR);
        ASSERT_DOUBLE_EQ(item.height, 2.5);
        ASSERT_FALSE(item.use_fixed_quantity);
    }
    // The set drops repeated names, so its size equals the number of records only if no two items
    // share a name.
    EXPECT_EQ(names.size(), count) << "every repeat got a name of its own";
    // The 100 records named "Item 7" become the plain name, the suffix without a number, and the
    // numbers 2 to 99, which is 1 + 1 + 98. A number 100 would mean that a free name had been
    // passed over.
    EXPECT_TRUE(names.contains("Item 7 (import duplicate 99)"));
    EXPECT_FALSE(names.contains("Item 7 (import duplicate 100)"));
}

} // namespace
} // namespace kelvoran::item_import
