// The earthwork tree's rows without widgets: buckets of one definition, their texts and colours,
// groups, the widening of a choice to the whole definition and the eye rule.

#include "kelvoran/earthworks/earthwork_list.h"
#include "kelvoran/items/grouping_utils.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

// Checks how a flat list of earthworks becomes the rows of a tree, on lists built in memory
// through this helper. Earthworks with the same kind, name, code and sub-rows share one row, whose
// text, colours, boldness and group follow from its members and from a state of hidden,
// highlighted, isolated and current ids. The last tests go the other way, from chosen positions or
// a row's eye back to the ids of the members.
EarthworkMeasurement earthwork(int id, const char* kind, const char* name, const char* page = "a.pdf")
{
    EarthworkMeasurement e;
    e.id = id;
    e.kind = QString::fromLatin1(kind);
    e.name = QString::fromLatin1(name);
    e.pdf_path = QString::fromLatin1(page);
    e.points = {{0, 0}, {10, 0}, {10, 10}};
    return e;
}

std::vector<EarthworkMeasurement> three_pits_and_more()
{
    std::vector<EarthworkMeasurement> list;
    const Json sub = Json::parse(R"({"name": "Soil out", "unit": "m3", "evs_code": "11"})");
    for (int id : {1, 3, 5}) {
        EarthworkMeasurement e = earthwork(id, "excavation", "Excavation", id == 5 ? "b.pdf" : "a.pdf");
        e.subcomponents = {sub, sub};
        list.push_back(e);
    }
    // Each insert shifts what follows, so the order of the two matters: 1, 3, 5 becomes 1, 2, 3, 5
    // and then 1, 2, 4, 3, 5. Tests rely on these positions, such as the fill at index 1.
    list.insert(list.begin() + 1, earthwork(2, "fill", "Fill"));
    list.insert(list.begin() + 2, earthwork(4, "existing_level", "Level"));
    list.push_back(earthwork(6, "planned_level", "Level"));
    return list;
}

TEST(EarthworkList, OneRowPerDefinitionInFirstMemberOrderWithoutLevelMarks)
{
    const std::vector<EarthworkMeasurement> list = three_pits_and_more();
    // Ids in list order: 1 pit, 2 fill, 4 mark, 3 pit, 5 pit (other page), 6 mark.
    const std::vector<EarthworkTreeRow> rows = earthwork_tree_rows(list, EarthworkListState{});
    ASSERT_EQ(rows.size(), 2u);
    // The sub count is that of one member, 2, not the sum of 6, because equal sub-rows are part of
    // what puts the members in one row.
    EXPECT_EQ(rows[0].text, QStringLiteral("Excavation (3) (2 sub)"));
    EXPECT_EQ(rows[0].ids, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(rows[0].first_index, 0);
    EXPECT_EQ(rows[0].first_id, 1);
    EXPECT_EQ(rows[0].tooltip, QStringLiteral("Volume - click eye to hide/show"));
    EXPECT_EQ(rows[1].text, QStringLiteral("Fill"));
    EXPECT_EQ(rows[1].ids, (std::vector<int>{2}));
    EXPECT_EQ(rows[1].first_index, 1);
}

TEST(EarthworkList, DifferentSubRowsCodeOrNameSplitTheRow)
{
    std::vector<EarthworkMeasurement> list = {earthwork(1, "excavation", "Pit"), earthwork(2, "excavation", "pit "),
                                              earthwork(3, "excavation", "Pit"), earthwork(4, "excavation", "Pit"),
                                              earthwork(5, "road", "Pit")};
    list[2].evs_code = QStringLiteral("21");
    list[3].subcomponents = {Json::parse(R"({"name": "Extra"})")};
    const std::vector<EarthworkBucket> buckets = earthwork_buckets(list);
    ASSERT_EQ(buckets.size(), 4u);
    // Case and blanks around the name do not split a definition.
    EXPECT_EQ(buckets[0].members, (std::vector<int>{0, 1}));
    EXPECT_EQ(buckets[1].members, (std::vector<int>{2}));
    EXPECT_EQ(buckets[2].members, (std::vector<int>{3}));
    EXPECT_EQ(buckets[3].members, (std::vector<int>{4}));
    EXPECT_EQ(earthwork_tree_rows(list, {})[3].tooltip, QStringLiteral("Area - click eye to hide/show"));
}

TEST(EarthworkList, RowTexts)
{
    struct Case
    {
        std::size_t members, subrows;
        const char* text;
    } cases[] = {{1, 0, "Pit"}, {2, 0, "Pit (2)"}, {1, 4, "Pit (4 sub)"}, {12, 1, "Pit (12) (1 sub)"}};
    for (const Case& c : cases)
        EXPECT_EQ(earthwork_row_text(QStringLiteral("Pit"), c.members, c.subrows), QString::fromLatin1(c.text))
            << c.members << " " << c.subrows;
}

TEST(EarthworkList, ColoursFollowHiddenHighlightAndIsolate)
{
    // The row is drawn from both members: it counts as hidden once both are hidden, while one
    // highlighted or isolated member is enough. For the background, isolate wins over highlight
    // and highlight over hidden, but a highlighted row that is hidden keeps the hidden text
    // colour. Otherwise the text has the earthwork's own colour, 10, 20, 30 being #0a141e.
    std::vector<EarthworkMeasurement> list = {earthwork(1, "excavation", "Pit"), earthwork(2, "excavation", "Pit")};
    list[0].color = list[1].color = Rgb{10, 20, 30};
    struct Case
    {
        std::set<int> hidden, highlight, isolate;
        bool visible;
        const char* text_color;
        const char* background;
    } cases[] = {
        {{}, {}, {}, true, "#0a141e", kEarthRowBackground},
        {{1}, {}, {}, true, "#0a141e", kEarthRowBackground},
        {{1, 2}, {}, {}, false, kEarthHiddenText, kEarthHiddenBackground},
        {{}, {2}, {}, true, "#0a141e", kEarthHighlightBackground},
        {{1, 2}, {2}, {}, false, kEarthHiddenText, kEarthHighlightBackground},
        {{}, {1}, {2}, true, "#0a141e", kEarthIsolateBackground},
    };
    for (const Case& c : cases) {
        EarthworkListState state;
        state.hidden = c.hidden;
        state.highlight = c.highlight;
        state.isolate = c.isolate;
        const EarthworkTreeRow row = earthwork_tree_rows(list, state).at(0);
        EXPECT_EQ(row.visible, c.visible);
        EXPECT_EQ(row.text_color, QString::fromLatin1(c.text_color));
        EXPECT_EQ(row.background, QString::fromLatin1(c.background));
    }
}

TEST(EarthworkList, CurrentRowIsBoldAndGroupsComeFromTheKey)
{
    const std::vector<EarthworkMeasurement> list = three_pits_and_more();
    EarthworkListState state;
    // Id 5 is the third pit and lies on the other page; one current member is enough to make the
    // shared row bold.
    state.current_id = 5;
    state.groups = Json::object();
    state.groups[earthwork_item_signature_key(list[1]).toStdString()] = " Backfill ";
    const std::vector<EarthworkTreeRow> rows = earthwork_tree_rows(list, state);
    EXPECT_TRUE(rows[0].bold);
    EXPECT_FALSE(rows[1].bold);
    EXPECT_EQ(rows[0].group, QString());
    EXPECT_EQ(rows[1].group, QStringLiteral("Backfill"));
}

TEST(EarthworkList, FocusWidensToTheWholeDefinitionOnEveryPage)
{
    std::vector<EarthworkMeasurement> list = three_pits_and_more();
    list.push_back(earthwork(-3, "fill", "Fill"));
    // The argument holds list positions and the result holds ids. Position 1 is the fill, so {1}
    // gives id 2; {1, 4} gives the fill and, through the pit at position 4, all three pits.
    // Positions outside the list, such as -1 and 99, are passed over.
    EXPECT_EQ(widen_earthwork_focus(list, {3}), (std::set<int>{1, 3, 5}));
    // The fill's twin with a negative id is widened to but dropped.
    EXPECT_EQ(widen_earthwork_focus(list, {1}), (std::set<int>{2}));
    EXPECT_EQ(widen_earthwork_focus(list, {-1, 99}), std::set<int>{});
    EXPECT_EQ(widen_earthwork_focus(list, {1, 4}), (std::set<int>{1, 2, 3, 5}));
}

TEST(EarthworkList, EyeHidesAllUnlessAllAreHidden)
{
    std::set<int> hidden = {3, 9};
    // Of the three members just 3 is hidden, so the first click hides the other two as well and
    // returns false, the new visibility. The second finds all three hidden and shows them. Id 9 is
    // no member and stays hidden through both.
    EXPECT_FALSE(toggle_earthwork_members_hidden(hidden, {1, 3, 5}));
    EXPECT_EQ(hidden, (std::set<int>{1, 3, 5, 9}));
    EXPECT_TRUE(toggle_earthwork_members_hidden(hidden, {1, 3, 5}));
    EXPECT_EQ(hidden, (std::set<int>{9}));
}

} // namespace
} // namespace kelvoran
