// What the opening link tools compute: every opening relinked with its counts, and the linked-openings
// list with its sizes, groups and order.

#include "kelvoran/openings/opening_link_tools.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

const QString kPdf = QStringLiteral("C:\\plans\\ground.pdf");
const QString kOther = QStringLiteral("embedded://upper.pdf");

Measurement shape(int id, int item, const char* typ, PointList points, const QString& pdf = kPdf,
                  int page = 0)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.typ = QString::fromLatin1(typ);
    m.pdf_path = pdf;
    m.page_index = page;
    m.points = std::move(points);
    return m;
}

Measurement opening(int id, int item, Point at, std::optional<int> link, const QString& pdf = kPdf,
                    int page = 0)
{
    Measurement m = shape(id, item, "Count", {at}, pdf, page);
    m.opening_kind = QStringLiteral("window");
    m.opening_mode = QStringLiteral("count");
    m.opening_width = 1.0;
    m.opening_height = 1.2;
    m.value = 1.0;
    m.opening_link_mid = link;
    return m;
}

Item item_named(const char* name, const char* typ, const char* unit = "")
{
    Item item;
    item.name = QString::fromUtf8(name);
    item.typ = QString::fromUtf8(typ);
    item.unit = QString::fromUtf8(unit);
    return item;
}

std::optional<int> link_of(const ProjectState& state, int id)
{
    for (const Measurement& m : state.measurements)
        if (m.id == id)
            return m.opening_link_mid;
    return std::nullopt;
}

TEST(RelinkAllOpenings, EveryOpeningFollowsTheRuleAndIsCounted)
{
    ProjectState state;
    state.items = {item_named("Brick", "Wall"), item_named("W", "Count")};
    state.measurements = {
        shape(1, 0, "Wall", {{0, 0}, {100, 0}}),
        shape(2, 0, "Wall", {{0, 500}, {100, 500}}),
        // Linked to the far wall by hand: back to the near one.
        opening(10, 1, {50, 2}, 2),
        // Current already.
        opening(11, 1, {50, 498}, 2),
        // A page without walls: unlinked, and counted so although it had no parent before either.
        opening(12, 1, {5, 5}, std::nullopt, kPdf, 3),
        // Linked, but on a page without walls: unlinked now, and changed.
        opening(13, 1, {5, 5}, 1, kOther),
        // No point: not checked.
        opening(14, 1, {0, 0}, 1),
    };
    state.measurements.back().points.clear();
    state._opening_links_dirty = true;
    ASSERT_EQ(relinkable_opening_count(state), 4);

    const RelinkAllOutcome outcome = relink_all_openings(state);
    EXPECT_EQ(outcome.checked, 4);
    EXPECT_EQ(outcome.changed, 2);
    EXPECT_EQ(outcome.unlinked, 2);
    EXPECT_EQ(link_of(state, 10), std::optional<int>(1));
    EXPECT_EQ(link_of(state, 11), std::optional<int>(2));
    EXPECT_EQ(link_of(state, 12), std::nullopt);
    EXPECT_EQ(link_of(state, 13), std::nullopt);
    EXPECT_EQ(link_of(state, 14), std::optional<int>(1));
    EXPECT_FALSE(state._opening_links_dirty);
    EXPECT_EQ(outcome.parent_ids, (std::set<int>{1, 2}));
    EXPECT_EQ(outcome.touched_ids, (std::set<int>{1, 2, 10, 11, 12, 13}));

    // Run again on current links: nothing changes, the parentless still count as unlinked.
    const RelinkAllOutcome again = relink_all_openings(state);
    EXPECT_EQ(again.changed, 0);
    EXPECT_EQ(again.unlinked, 2);
}

TEST(RelinkAllOpenings, FinishLayersAreWallsOfAFinishLayerItem)
{
    ProjectState state;
    state.items = {item_named("Brick", "Wall"), item_named("Plaster", "Wall")};
    state.measurements = {shape(1, 0, "Wall", {{0, 0}, {1, 0}}), shape(2, 1, "Linear", {{0, 0}, {1, 0}})};
    EXPECT_FALSE(has_finish_layer_measurements(state));
    state.items[1].wall_draw_mode = QStringLiteral("finish_layer");
    EXPECT_FALSE(has_finish_layer_measurements(state)) << "a line of the item is no finish layer";
    state.measurements[1].typ = QStringLiteral("Wall");
    EXPECT_TRUE(has_finish_layer_measurements(state));
}

TEST(LinkedOpenings, SizeTexts)
{
    struct Case
    {
        double w, h;
        const char* system;
        const char* text;
    };
    const Case cases[] = {
        {1.2, 1.5, "metric", "1200x1500mm"},
        // Halves to even.
        {0.0625, 0.1875, "metric", "62x188mm"},
        {0.9, 0.0, "metric", "-"},
        {0.0, 2.1, "imperial", "-"},
        {1.0, 2.0, "imperial", "3.28 ft x 6.56 ft"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linked_opening_size_text(c.w, c.h, QString::fromLatin1(c.system)),
                  QString::fromLatin1(c.text))
            << c.w << " x " << c.h << " " << c.system;
}

class LinkedOpeningsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.items = {item_named("Brick", "Wall"), item_named("b-win", "Count", "tk"),
                       item_named("A-win", "Count"), item_named("Facade", "Facade")};
        state.items[2].opening_default_width = 0.9;
        state.items[2].opening_default_height = 2.0;
        state.measurements = {
            shape(1, 0, "Wall", {{0, 0}, {100, 0}}),
            shape(2, 0, "Wall", {{0, 0}, {100, 0}}, kPdf, 2),
            shape(3, 3, "Facade", {{0, 0}, {10, 0}, {10, 10}}),
            // Two of b-win in Brick walls on pages 1 and 3, one in the facade.
            opening(10, 1, {1, 1}, 1),
            opening(11, 1, {1, 1}, 2, kPdf, 2),
            opening(12, 1, {1, 1}, 3),
            // A-win without sizes and without a parent, measured by area.
            opening(13, 2, {1, 1}, std::nullopt),
            // An opening whose parent id names nothing, and one of an item that does not exist.
            opening(14, 1, {1, 1}, 99),
            opening(15, 7, {1, 1}, 1),
        };
        Measurement& a = state.measurements[6];
        a.opening_width = 0.0;
        a.opening_height = -1.0;
        a.opening_mode = QStringLiteral("m2");
        a.value = 0.0;
    }

    ProjectState state;
};

TEST_F(LinkedOpeningsTest, AWallItemListsTheOpeningsInItsWalls)
{
    const std::vector<LinkedOpeningRow> rows = linked_opening_rows(state, {0});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mid, 10);
    EXPECT_EQ(rows[0].opening, QStringLiteral("b-win"));
    EXPECT_EQ(rows[0].type, QStringLiteral("Window"));
    EXPECT_EQ(rows[0].size, QStringLiteral("1000x1200mm"));
    EXPECT_EQ(rows[0].unit, QStringLiteral("tk"));
    EXPECT_EQ(rows[0].linked_item, QStringLiteral("Brick"));
    EXPECT_EQ(rows[0].pdf_name, QStringLiteral("ground.pdf"));
    EXPECT_EQ(rows[1].page, 3);

    const std::vector<LinkedOpeningGroup> groups = group_linked_openings(rows);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].count, 2);
    EXPECT_DOUBLE_EQ(groups[0].total, 2.0);
    EXPECT_EQ(groups[0].ids, (std::set<int>{10, 11}));
    EXPECT_EQ(groups[0].pdf_page_text(), QStringLiteral("ground.pdf / 1, 3"));

    // Sizes were filled in for every opening, listed or not.
    const Measurement& a = state.measurements[6];
    EXPECT_DOUBLE_EQ(a.opening_width, 0.9);
    EXPECT_DOUBLE_EQ(a.opening_height, 2.0);
    EXPECT_NEAR(a.value, 1.8, 1e-9);
}

TEST_F(LinkedOpeningsTest, OpeningItemsListTheirOwnOpeningsGroupedAndSorted)
{
    const std::vector<LinkedOpeningGroup> groups = group_linked_openings(linked_opening_rows(state, {1, 2}));
    ASSERT_EQ(groups.size(), 4u);
    // A-win before b-win; within b-win by the linked item's name: "-", Brick, Facade.
    EXPECT_EQ(groups[0].opening, QStringLiteral("A-win"));
    EXPECT_EQ(groups[0].linked_item, QStringLiteral("-"));
    EXPECT_EQ(groups[0].size, QStringLiteral("900x2000mm"));
    EXPECT_EQ(groups[0].unit, QStringLiteral("m²"));
    EXPECT_NEAR(groups[0].total, 1.8, 1e-9);
    EXPECT_EQ(groups[1].linked_item, QStringLiteral("-"));
    EXPECT_EQ(groups[1].ids, std::set<int>{14});
    EXPECT_EQ(groups[2].linked_item, QStringLiteral("Brick"));
    EXPECT_EQ(groups[2].count, 2);
    EXPECT_EQ(groups[3].linked_item, QStringLiteral("Facade"));

    // An item with no openings anywhere lists none; the on-page filter keeps the page's openings.
    EXPECT_TRUE(linked_opening_rows(state, {13}).empty());
    EXPECT_EQ(openings_on_page(state, {1, 10, 11, 13}, kPdf, 0), (std::set<int>{10, 13}));
    EXPECT_EQ(LinkedOpeningGroup{}.pdf_page_text(), QStringLiteral("-"));
}

} // namespace
} // namespace kelvoran
