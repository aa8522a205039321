// The page lists of rooms, gross areas and wall footprints, the clean-ups of automatic walls and
// footprint Areas, and the wall-footprint item, on a take-off state.

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

const QString kPdf = QStringLiteral("plan.pdf");

Item item_named(const char* name, const char* typ, const char* kind = "normal")
{
    Item item;
    item.name = QString::fromUtf8(name);
    item.typ = QString::fromLatin1(typ);
    item.area_kind = QString::fromLatin1(kind);
    return item;
}

// points is the length of a prefix of the five corners below and must lie between 0 and 5, as a
// larger count would read past the list. With 4 the outline is a square of 100 by 100 units, with
// 2 a bare line, and with 0 an empty outline for the caller to fill.
Measurement on_page(int id, int item, const char* typ, int points = 4, const QString& pdf = kPdf,
                    int page = 0)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.typ = QString::fromLatin1(typ);
    m.pdf_path = pdf;
    m.page_index = page;
    const PointList square{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {50, 150}};
    m.points.assign(square.begin(), square.begin() + points);
    return m;
}

// The predicates return positions in state.measurements, so the ids have to be read before that
// list changes.
std::vector<int> ids_of(const ProjectState& state, const std::vector<std::size_t>& indices)
{
    std::vector<int> ids;
    for (std::size_t i : indices)
        ids.push_back(state.measurements[i].id);
    return ids;
}

class AreaPredicatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        state.current_pdf = kPdf;
        state.current_page = 0;
        // Measurements and _hidden_items refer to items by position, so an entry put in the middle
        // would shift the numbers used in the tests. The two rooms carry their own area_kind; the
        // others can be told apart by typ and name alone.
        state.items = {
            item_named("Kitchen", "Area", "room"),     // 0
            item_named("Gross area", "Area"),          // 1
            item_named("Wall width", "Area"),          // 2
            item_named("Room Perimeter", "Area"),      // 3
            item_named("Floor", "Area"),               // 4
            item_named("Balcony", "Area"),             // 5
            item_named("Hidden room", "Area", "room"), // 6
            item_named("Wall width 0.25 m", "Wall"),   // 7
            item_named("Room wall fp 3", "Wall"),      // 8
            item_named("Wall, width 0.25", "Wall"),    // 9
        };
        state._hidden_items = {6};
    }
    ProjectState state;
};

TEST_F(AreaPredicatesTest, PageListsByKind)
{
    state.measurements = {
        on_page(1, 0, "Area"),
        on_page(2, 1, "Area"),
        on_page(3, 2, "Area"),
        on_page(4, 3, "Area"),
        on_page(5, 4, "Area"),
        on_page(6, 5, "Area"),
        on_page(7, 6, "Area"),
        on_page(8, 0, "Area", 2),
        on_page(9, 0, "Linear"),
        on_page(10, 0, "Area", 4, QStringLiteral("other.pdf")),
        on_page(11, 0, "Area", 4, kPdf, 1),
        on_page(12, 99, "Area"),
        on_page(13, -1, "Area"),
    };
    // Ids 12 and 13 point at no item (99 and -1) and still count as rooms. Id 4, the room
    // perimeter, is in none of the three lists. Id 7 drops out because its item is hidden, 8
    // because two points make no area, 9 because it is no Area, 10 and 11 because they lie in
    // another PDF or on another page.
    EXPECT_EQ(ids_of(state, visible_non_wall_footprint_areas(state)), (std::vector<int>{1, 5, 6, 12, 13}));
    EXPECT_EQ(ids_of(state, visible_gross_areas(state)), (std::vector<int>{2}));
    EXPECT_EQ(ids_of(state, visible_wall_footprint_areas(state)), (std::vector<int>{3}));

    // Only a hidden room on the page: no rooms at all.
    state.measurements = {on_page(1, 6, "Area")};
    EXPECT_TRUE(visible_non_wall_footprint_areas(state).empty());
    // With no current PDF there is no page to match, so even a plain kitchen outline is left out.
    state.current_pdf.reset();
    state.measurements = {on_page(1, 0, "Area")};
    EXPECT_TRUE(visible_page_area_indices(state).empty());
}

TEST_F(AreaPredicatesTest, CleanUpsOfThePage)
{
    state.measurements = {
        on_page(1, 7, "Wall", 2), on_page(2, 8, "Wall", 2),
        on_page(3, 9, "Wall", 2), on_page(4, 7, "Wall", 2, kPdf, 1),
        on_page(5, 2, "Area"),    on_page(6, 2, "Area", 4, kPdf, 1),
        on_page(7, 0, "Area"),    on_page(8, 7, "Linear", 2),
        on_page(9, 7, "Wall", 2),
    };
    // The run's marks: a user's wall (9) in an automatic item is not one of them.
    for (Measurement& m : state.measurements)
        m.auto_wall = m.id <= 4 && m.id != 3;
    const std::vector<Measurement> before = state.measurements;
    // Ids 1, 2 and 4 carry the mark, but 4 lies on page 1, so two are removed. Id 9 sits in the
    // same item as 1 and stays: the mark decides, not the item's name.
    EXPECT_EQ(remove_current_page_auto_room_walls(state), 2);
    std::vector<int> left;
    for (const Measurement& m : state.measurements)
        left.push_back(m.id);
    EXPECT_EQ(left, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    // Of the two "Wall width" areas, 5 is on the current page and goes, while 6 on page 1 stays.
    // That takes the list from 7 to 6.
    EXPECT_EQ(remove_current_page_wall_footprint_areas(state), 1);
    EXPECT_EQ(state.measurements.size(), 6u);
    // A repeated clean-up finds nothing more and leaves the list as it is.
    EXPECT_EQ(remove_current_page_auto_room_walls(state), 0);
    EXPECT_EQ(remove_current_page_wall_footprint_areas(state), 0);
    EXPECT_EQ(state.measurements.size(), 6u);
}

TEST_F(AreaPredicatesTest, WallFootprintItemResetOrMade)
{
    state.items = {item_named("Wall footprint A", "Area"), item_named("Kitchen", "Area", "room"),
                   item_named("Wall width", "Area")};
    state.items[0].opacity = 90;
    state.unit_system = QStringLiteral("imperial");
    state.measurements = {on_page(1, 1, "Area"), on_page(2, 0, "Area")};
    // The call below sorts the items, so the position 0 may name another item afterwards; the uid
    // still identifies this one.
    const std::uint64_t first = state.items[0].uid();
    ItemFocusIndices focus;
    // Two items have footprint names here. The first of them is reset and renamed, the other
    // stays, and the count remains 3. The unit follows the imperial setting.
    const int index = ensure_wall_footprint_area_item(state, focus);
    ASSERT_GE(index, 0);
    const Item& item = state.items[static_cast<std::size_t>(index)];
    EXPECT_EQ(item.uid(), first);
    EXPECT_EQ(item.name, QStringLiteral("Wall width"));
    EXPECT_EQ(item.unit, QStringLiteral("ft²"));
    EXPECT_EQ(item.opacity, 28);
    EXPECT_EQ(item.color, (Rgb{80, 150, 245}));
    EXPECT_EQ(item.area_kind, QStringLiteral("wall_footprint"));
    EXPECT_EQ(state.items.size(), 3u);
    // The measurements still name their own items after the sort.
    EXPECT_EQ(state.items[static_cast<std::size_t>(state.measurements[1].item_idx)].uid(), first);
    EXPECT_EQ(state.items[static_cast<std::size_t>(state.measurements[0].item_idx)].name,
              QStringLiteral("Kitchen"));

    // With no footprint item to reset, one is added. The returned index is the one to use, since
    // the new item need not be last after sorting.
    state.items = {item_named("Kitchen", "Area", "room")};
    state.measurements.clear();
    const int made = ensure_wall_footprint_area_item(state, focus);
    ASSERT_EQ(state.items.size(), 2u);
    EXPECT_EQ(state.items[static_cast<std::size_t>(made)].name, QStringLiteral("Wall width"));
    EXPECT_EQ(state.items[static_cast<std::size_t>(made)].unit_price, 0.0);
}

TEST_F(AreaPredicatesTest, FootprintShapesAndDescriptors)
{
    // A strip is 20 units wide, which is 0.2 m at the scale of 100 units per metre used below; a
    // length of 300 is 3 m.
    const auto strip = [](int id, int item, double x, double length, int page = 0) {
        Measurement m = on_page(id, item, "Area", 0, kPdf, page);
        m.points = {{x, 0}, {x + 20, 0}, {x + 20, length}, {x, length}};
        return m;
    };
    Measurement collinear = on_page(9, 2, "Area", 0);
    collinear.points = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
    Measurement with_holes = on_page(10, 0, "Area");
    with_holes.holes = std::vector<PointList>{{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, {{1, 1}, {2, 2}}};
    Measurement too_short = on_page(3, 2, "Area", 0);
    // This one measures 10 by 5 units, or 0.1 m by 0.05 m, too small to count as a wall strip.
    too_short.points = {{200, 0}, {210, 0}, {210, 5}, {200, 5}};
    state.measurements = {strip(1, 2, 0, 300),
                          strip(2, 2, 100, 300, 1),
                          too_short,
                          strip(4, 4, 300, 300),
                          on_page(5, 2, "Area", 2),
                          collinear,
                          with_holes,
                          strip(6, 2, 400, 250)};
    // A hidden footprint item leaves its strips out too.
    state.items.push_back(item_named("Wall footprint B", "Area"));
    // The item just added is the last one, at position 10, and that position is what gets hidden.
    state._hidden_items.insert(static_cast<int>(state.items.size()) - 1);
    state.measurements.push_back(strip(7, static_cast<int>(state.items.size()) - 1, 500, 300));

    // Left over are 1 and 6, in list order. The others fail by page (2), size (3), item (4 and
    // 10), point count (5), lack of area (9) or a hidden item (7).
    const std::vector<WallFootprintDescriptor> found = visible_wall_footprint_descriptors(state, 100.0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].measurement_id, 1);
    EXPECT_EQ(found[1].measurement_id, 6);
    EXPECT_NEAR(found[1].width_m, 0.2, 1e-9);
    // Without a scale no width in metres can be worked out, so the result is empty.
    EXPECT_TRUE(visible_wall_footprint_descriptors(state, 0.0).empty());

    // No shape comes back for two points or for four points on one line, so callers must test the
    // result before using it.
    EXPECT_FALSE(shape_from_area_measurement(on_page(1, 0, "Area", 2)));
    EXPECT_FALSE(shape_from_area_measurement(collinear));
    // The hole of 2 points is ignored, the other one cut out.
    EXPECT_NEAR(shape_from_area_measurement(with_holes)->area(), 100 * 100 - 100, 1e-9);
}

} // namespace
} // namespace kelvoran
