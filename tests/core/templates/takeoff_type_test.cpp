// The builder's window-free rules: class codes, typed codes, the follow-up of a Count item's
// markers after a change of type, and the library row an item's record updates.
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/templates/construction_rows.h"
#include "kelvoran/templates/construction_vocabulary.h"
#include "kelvoran/templates/takeoff_type.h"
#include "kelvoran/templates/template_items.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran {
namespace {

// Checks the rules that connect an item's type and code to its measurements and to the library of
// construction types. The code tests go from typed text to a known code and from a code to its
// class. The follow-up tests change an item's type in a project state and then see which
// measurements were updated. The upsert tests write an item's record into a list of JSON types and
// check which row was hit, that the other rows stay as they were, and that a repeat changes
// nothing.
const QString kPdf = QStringLiteral("embedded://Plan.pdf#aaaaaaaaaaaa");

TEST(TakeoffType, ClassCodeOfAStandardCode)
{
    CodeSystemState codes;
    // The trees have to be built before a code system is made active and chains are looked up in
    // them.
    build_code_trees(codes);
    ProjectState state;
    set_active_code_system(state, codes, "EVS");
    const QStringList chain = construction_code_chain(codes, "152");
    ASSERT_GE(chain.size(), 2);
    // With three or more levels the class is the second last entry of the chain, so 1, 15, 152
    // gives 15. A shorter chain gives its last entry.
    const QString expected = chain.size() >= 3 ? chain[chain.size() - 2] : chain.last();
    EXPECT_EQ(_item_class_code_for_standard_code(codes, "EVS", "152"), expected);
    EXPECT_EQ(_item_class_code_for_standard_code(codes, "EVS", ""), "");

    // The class of a three-level code is the level above it; a one-level code is its own class.
    EXPECT_EQ(chain, (QStringList{"1", "15", "152"}));
    EXPECT_EQ(_item_class_code_for_standard_code(codes, "EVS", "152"), "15");
    for (const char* code : {"AB", " X "}) {
        // The check applies only to codes whose chain has fewer than two levels. For those the
        // trimmed code is its own class.
        if (construction_code_chain(codes, QString::fromLatin1(code).trimmed()).size() < 2) {
            EXPECT_EQ(_item_class_code_for_standard_code(codes, "EVS", code),
                      QString::fromLatin1(code).trimmed());
        }
    }
}

TEST(TakeoffType, TypedCodesResolveAgainstTheLookup)
{
    CodeMap lookup;
    for (const char* code : {"152", "Ss_25"})
        lookup.assign(QString::fromLatin1(code), std::make_shared<CodeTreeNode>());
    // Blanks inside the text are removed and case is ignored, but the result has the spelling of
    // the lookup: "ss_25" gives "Ss_25". A code is also found among other words, as in "code 152".
    // Text that matches nothing comes back without its blanks, so "9 9" gives "99".
    const std::pair<const char*, const char*> cases[] = {
        {"152", "152"}, {" 15 2 ", "152"}, {"ss_25", "Ss_25"}, {"code 152", "152"},
        {"9 9", "99"},  {"", ""},          {"   ", ""},        {"Ss_ 25", "Ss_25"},
    };
    for (const auto& [typed, code] : cases)
        EXPECT_EQ(_resolve_typed_standard_code(lookup, QString::fromLatin1(typed)), QString::fromLatin1(code))
            << typed;
    // A very long text without a match comes back whole, neither cut nor emptied.
    const QString long_text(500, QLatin1Char('x'));
    EXPECT_EQ(_resolve_typed_standard_code(lookup, long_text), long_text);
}

// Holds a project with one scaled page and one wall, to which each test adds its own items. The
// measurements refer to items by index, so items are only appended, apart from a full reset.
class FollowUp : public ::testing::Test
{
protected:
    int add_item(const char* name, const char* typ, const char* unit)
    {
        Item item;
        item.name = QString::fromUtf8(name);
        item.typ = QString::fromLatin1(typ);
        item.unit = QString::fromLatin1(unit);
        state.items.push_back(item);
        return static_cast<int>(state.items.size()) - 1;
    }
    // The returned reference points into the vector and may dangle after the next call, so it has
    // to be used before another measurement is added.
    Measurement& add(int item, const char* typ, PointList points)
    {
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = item;
        m.pdf_path = kPdf;
        m.typ = QString::fromLatin1(typ);
        m.points = std::move(points);
        // The odd starting value shows later whether the follow-up has computed a new value or
        // left the old one.
        m.value = 7.0;
        state.measurements.push_back(m);
        return state.measurements.back();
    }
    void SetUp() override
    {
        // The page and its scale are set once and outlast a reset, which clears only items and
        // measurements.
        state._pdf_state.order.append(kPdf);
        state._pdf_state.set_scale(kPdf, 100.0);
        reset();
    }
    // One wall on the page and nothing else.
    void reset()
    {
        // The id counter is not set back, so the wall gets a new id each time and wall_id must be
        // read again. As the first one added, the wall is at index 0 among both items and
        // measurements.
        state.items.clear();
        state.measurements.clear();
        wall_item = add_item("Wall", "Wall", "m2");
        wall_id = add(wall_item, "Wall", {{0, 0}, {1000, 0}}).id;
    }
    ProjectState state;
    int wall_item = -1;
    // This is the id of the wall's measurement, as stored in links, and not its place in the
    // vector.
    int wall_id = 0;
};

TEST_F(FollowUp, CountItemNamedAsAWindowBecomesWindowsByPieceOrByArea)
{
    for (const char* unit : {"pcs", "m2"}) {
        SCOPED_TRACE(unit);
        // The second unit needs untouched measurements, because the first round has already turned
        // its own into windows.
        reset();
        const int aken = add_item("Aken 1", "Linear", unit);
        state.items[static_cast<std::size_t>(aken)].opening_default_width = 1.2;
        state.items[static_cast<std::size_t>(aken)].opening_default_height = 1.5;
        add(aken, "Linear", {{100, 5}, {200, 5}});
        // Without a point there is no place from which a nearest wall could be found, so this one
        // is expected to stay unlinked.
        add(aken, "Linear", {});
        Measurement& linked = add(aken, "Linear", {{900, 5}});
        // No measurement has this id, so finding it afterwards shows that the existing link was
        // kept and not computed again.
        linked.opening_link_mid = 4242;
        // The type changes only after the measurements were added, which leaves them behind as
        // Linear until the sync is called.
        state.items[static_cast<std::size_t>(aken)].typ = "Count";
        // The returned number counts the measurements that were changed: the three of this item,
        // without the wall.
        EXPECT_EQ(_sync_project_item_measurements_after_tool_change(state, aken), 3);
        int seen = 0;
        for (const Measurement& m : state.measurements) {
            if (m.item_idx != aken)
                continue;
            ++seen;
            EXPECT_EQ(m.typ, "Count");
            EXPECT_EQ(m.opening_kind, "window");
            // The unit chooses the mode. By piece, each measurement is worth 1; by area, it takes
            // the item's default size as a rectangle, 1.2 times 1.5 giving 1.8. Both replace the
            // starting value of 7.
            if (QString::fromLatin1(unit) == "pcs") {
                EXPECT_EQ(m.opening_mode, "count");
                EXPECT_DOUBLE_EQ(m.value, 1.0);
            } else {
                EXPECT_EQ(m.opening_mode, "m2");
                EXPECT_NEAR(m.value, 1.8, 1e-12);
                EXPECT_EQ(m.opening_shape, "rectangle");
            }
        }
        // Guards against the loop skipping every measurement and so passing without a check.
        EXPECT_EQ(seen, 3);
        // Linked to the nearest wall when it has a point and no link yet; a link it had stays.
        EXPECT_EQ(state.measurements[1].opening_link_mid, wall_id);
        EXPECT_FALSE(state.measurements[2].opening_link_mid.has_value());
        EXPECT_EQ(state.measurements[3].opening_link_mid, 4242);

        // Measurements that follow already are left as they are, the wall's among them.
        const std::vector<Measurement> followed = state.measurements;
        EXPECT_EQ(_sync_project_item_measurements_after_tool_change(state, aken), 0);
        EXPECT_EQ(_sync_project_item_measurements_after_tool_change(state, wall_item), 0);
        EXPECT_EQ(state.measurements, followed);
        // One changed by hand is the one that follows again.
        state.measurements[2].opening_mode = "m";
        EXPECT_EQ(_sync_project_item_measurements_after_tool_change(state, aken), 1);
        EXPECT_EQ(state.measurements, followed);
    }
}

TEST_F(FollowUp, KindGuessesAndOtherTools)
{
    // The kind is guessed from words or short marks in the name, with case ignored. "AV-2 window"
    // is a window, and a name without a hint gives an empty kind.
    const std::pair<const char*, const char*> names[] = {{"Uks D1", "door"},       {"Front door", "door"},
                                                         {"akna lauad", "window"}, {"VA-3", "window"},
                                                         {"Socket", ""},           {"AV-2 window", "window"}};
    for (const auto& [name, kind] : names) {
        Item item;
        item.name = QString::fromUtf8(name);
        item.typ = "Count";
        EXPECT_EQ(follow_up_opening_kind(item), QString::fromLatin1(kind)) << name;
    }
    // A default kind on the item works without a name and with a type other than Count; it is
    // lowered to "door".
    Item by_default;
    by_default.typ = "Linear";
    by_default.opening_default_kind = "Door";
    EXPECT_EQ(follow_up_opening_kind(by_default), "door");

    const int plain = add_item("Socket", "Count", "tk");
    add(plain, "Area", {{1, 1}});
    // A Count item with no opening kind only passes on its type. Neither a kind nor a new value is
    // set, so the 7 remains.
    _sync_project_item_measurements_after_tool_change(state, plain);
    EXPECT_EQ(state.measurements.back().typ, "Count");
    EXPECT_TRUE(state.measurements.back().opening_kind.isEmpty());
    EXPECT_DOUBLE_EQ(state.measurements.back().value, 7.0);

    const int line = add_item("Window line", "Linear", "m");
    Measurement& was = add(line, "Count", {{1, 1}});
    was.opening_kind = "window";
    _sync_project_item_measurements_after_tool_change(state, line);
    EXPECT_EQ(state.measurements.back().typ, "Linear");
    // Moving away from Count changes the type but does not clear the opening kind already stored.
    EXPECT_EQ(state.measurements.back().opening_kind, "window");
    // An index outside the items changes nothing.
    const std::vector<Measurement> before = state.measurements;
    _sync_project_item_measurements_after_tool_change(state, 99);
    EXPECT_EQ(state.measurements, before);

    // Case and outer blanks are ignored, so " PCS " counts. An empty unit is no count unit.
    for (const char* unit : {"ea", " PCS ", "Count", "tk", "unit"})
        EXPECT_TRUE(is_count_unit(unit)) << unit;
    for (const char* unit : {"m2", "", "kg"})
        EXPECT_FALSE(is_count_unit(unit)) << unit;
}

TEST(TakeoffType, UpsertTargetAndRecord)
{
    const std::vector<Json> types = {
        parse_json(R"({"name": "Outer wall", "type": "Wall", "standard_code": "152"})"),
        parse_json(R"({"name": "Inner wall", "type": "Wall", "evs_class": "152"})"),
        parse_json(R"({"name": "Slab", "type": "Area", "standard_code": ""})"),
        parse_json(R"({"name": "slab", "type": "Wall"})"),
    };
    struct Case
    {
        const char* name;
        const char* tool;
        const char* code;
        int target;
    };
    // With a code, a row of that code and the same name comes first, then the first row of the
    // code: "Someone else" with 152 gives row 0. An unknown code finds nothing even if the name
    // fits. Without a code, name and tool must both match, and "Outer wall" finds nothing because
    // the stored row has a code.
    const Case cases[] = {
        {"inner WALL", "Wall", "152", 1},  {"Someone else", "Wall", "152", 0},
        {"Outer wall", "Wall", "999", -1}, {" SLAB ", "Area", "", 2},
        {"Slab", "Wall", "", 3},           {"Slab", "Linear", "", -1},
        {"Outer wall", "Wall", "", -1},
    };
    for (const Case& c : cases) {
        const TakeoffTypeRecord record{c.name, c.tool, "m2", c.code, {}};
        EXPECT_EQ(takeoff_type_upsert_target(types, record), c.target) << c.name << " " << c.code;
    }

    CodeSystemState codes;
    std::vector<Json> library = normalize_construction_types(types);
    const std::size_t size = library.size();
    const Json sub = parse_json(R"({"name": "Board", "unit": "m2"})");
    // Applying a code-less item twice keeps one template for it.
    for (int round = 0; round < 2; ++round) {
        // The record has no unit, so the m2 of the last argument is used. The second round has to
        // find the row written by the first, or the library would grow by two.
        const int at =
            _upsert_general_takeoff_type(library, codes, "EVS", {"Carport", "Area", "", "", {sub}}, "m2").row;
        ASSERT_GE(at, 0);
        EXPECT_EQ(library[static_cast<std::size_t>(at)]["name"], "Carport");
        EXPECT_EQ(library[static_cast<std::size_t>(at)]["unit"], "m2");
    }
    EXPECT_EQ(library.size(), size + 1);
    const int coded =
        _upsert_general_takeoff_type(library, codes, "EVS", {"Renamed", "Wall", "m2", "152", {sub}}, "m2")
            .row;
    // The code 152 leads to an existing row, which takes the new name, so the size does not
    // change.
    EXPECT_EQ(library.size(), size + 1);
    const Json& updated = library[static_cast<std::size_t>(coded)];
    EXPECT_EQ(updated["name"], "Renamed");
    EXPECT_EQ(updated["evs_class"], "152");
    ASSERT_TRUE(updated["subcomponents"].is_array());
    EXPECT_EQ(updated["subcomponents"].size(), 1u);
}

// A library as a full normalisation leaves it stays so after an upsert, every row but the written
// one untouched, and the upsert tells whether it changed anything.
TEST(TakeoffType, UpsertKeepsTheLibraryNormalAndReportsChanges)
{
    CodeSystemState codes;
    build_code_trees(codes);
    // Starting from a normalised library matters: otherwise the later comparisons would also show
    // differences that the upsert did not make.
    const std::vector<Json> library = normalize_construction_types(std::vector<Json>{
        parse_json(R"({"name": "Outer wall", "type": "Wall", "standard_code": "152", "height": 2.7,
                      "subcomponents": [{"name": "Brick", "unit": "m2"}]})"),
        parse_json(R"({"name": "Slab", "type": "Area", "user_group": "Floors"})"),
        parse_json(R"({"name": "Window", "type": "Opening", "standard_code": "152",
                      "opening_default_kind": "window"})"),
    });
    const Json brick = parse_json(R"({"name": "Brick", "unit": "m2", "calculation_method": "area"})");
    const Json board = parse_json(R"({"name": "Board", "unit": "m2"})");
    struct Case
    {
        const char* what;
        TakeoffTypeRecord record;
        int row;
        std::size_t size;
    };
    // The row is the place expected after the write. The two records that match nothing are
    // appended, so they land at 3 and the size becomes 4. The Opening row also has code 152, but
    // the Wall records go to row 0.
    const Case cases[] = {
        {"same name and code", {"outer wall", "Wall", "m2", "152", {brick}}, 0, 3},
        {"first of the code", {"Other wall", "Wall", "", "152", {board}}, 0, 3},
        {"code-less by name and tool", {"SLAB", "Area", "m2", "", {board}}, 1, 3},
        {"new code", {"Roof", "Roof", "m2", "999", {}}, 3, 4},
        {"code-less, other tool", {"Slab", "Linear", "", "", {}}, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own copy, so an appended row cannot shift what the next case
        // finds.
        std::vector<Json> types = library;
        const TakeoffTypeUpsert first = _upsert_general_takeoff_type(types, codes, "EVS", c.record, "m2");
        EXPECT_EQ(first.row, c.row);
        EXPECT_TRUE(first.changed);
        ASSERT_EQ(types.size(), c.size);
        // Normalising the whole list again must change nothing, which shows that the upsert has
        // written its row in normal form.
        EXPECT_EQ(types, normalize_construction_types(types));
        for (std::size_t i = 0; i < library.size(); ++i) {
            if (static_cast<int>(i) != first.row) {
                EXPECT_EQ(types[i], library[i]) << i;
            }
        }
        const Json& row = types[static_cast<std::size_t>(first.row)];
        // The row stores the display name of the tool, so the expected text goes through the same
        // conversion.
        EXPECT_EQ(row["type"], to_json(_tool_display_name(c.record.display_tool)));
        // Settings the record does not carry stay on the row.
        if (first.row == 0) {
            // The height comes from the library alone. Replacing the row by the record instead of
            // merging into it would lose it.
            EXPECT_EQ(row["height"], 2.7);
        }
        if (first.row == 1) {
            EXPECT_EQ(row["user_group"], "Floors");
        }

        // The same record again finds the row it wrote and changes nothing.
        const std::vector<Json> after = types;
        const TakeoffTypeUpsert again = _upsert_general_takeoff_type(types, codes, "EVS", c.record, "m2");
        EXPECT_EQ(again.row, first.row);
        // The flag has to agree with the data: no change is reported, and the list equals the copy
        // taken just before.
        EXPECT_FALSE(again.changed);
        EXPECT_EQ(types, after);
    }
}

} // namespace
} // namespace kelvoran
