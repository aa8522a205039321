#include "kelvoran/measuring/measurement_delete.h"

#include "core/measuring/cutout_fixtures.h"

#include <gtest/gtest.h>

using namespace kelvoran;
using namespace kelvoran::cutout_fixtures;

namespace {

const Measurement* by_id(const std::vector<Measurement>& list, int id)
{
    for (const Measurement& m : list) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

// A parent area with three holes, each held by its cut-out.
std::vector<Measurement> area_with_three_cutouts()
{
    Measurement area = make(1, 0, "Area", rect(0, 0, 1000, 1000));
    area.holes =
        std::vector<PointList>{rect(100, 100, 50, 50), rect(300, 100, 50, 50), rect(500, 100, 50, 50)};
    return {area, linked_cutout(2, 1, 0, rect(100, 100, 50, 50)),
            linked_cutout(3, 1, 1, rect(300, 100, 50, 50)), linked_cutout(4, 1, 2, rect(500, 100, 50, 50))};
}

TEST(MeasurementDelete, CutoutsTakeTheirHolesAndTheOthersAreRenumbered)
{
    std::vector<Measurement> list = area_with_three_cutouts();
    const MeasurementDeletion done = delete_measurements(list, 2, {2, 3}, {});
    EXPECT_TRUE(done.holes_removed);
    EXPECT_EQ(done.deleted_ids, (std::set<int>{2, 3}));
    EXPECT_EQ(done.affected_items, (std::set<int>{1}));
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(list[0].holes);
    ASSERT_EQ(list[0].holes->size(), 1u);
    EXPECT_EQ(list[0].holes->front(), rect(500, 100, 50, 50));
    EXPECT_EQ(by_id(list, 4)->cutout_hole_index, 0);

    // The last hole gone leaves no hole list at all.
    delete_measurements(list, 2, {4}, {});
    EXPECT_FALSE(list[0].holes);
}

TEST(MeasurementDelete, AStaleLinkIsFoundAgainWithoutTakingAHoleAnotherCutoutHolds)
{
    std::vector<Measurement> list = area_with_three_cutouts();
    // Cut-out 5 has the same polygon as hole 0 (a pasted copy) but no link; 2's link is stale.
    list.push_back(make(5, 1, "Cutout", rect(100, 100, 50, 50)));
    list[1].cutout_hole_index = 9;
    delete_measurements(list, 2, {5}, {});
    // 5 took the hole nobody validly held (2's, found by its points) and 2 is left pointing at
    // nothing of its own: hole 0 is gone, the others moved down.
    ASSERT_TRUE(list[0].holes);
    EXPECT_EQ(list[0].holes->size(), 2u);
    EXPECT_EQ(by_id(list, 3)->cutout_hole_index, 0);
    EXPECT_EQ(by_id(list, 4)->cutout_hole_index, 1);

    // With every hole validly held, an unlinked duplicate claims none.
    list = area_with_three_cutouts();
    list.push_back(make(5, 1, "Cutout", rect(100, 100, 50, 50)));
    const MeasurementDeletion done = delete_measurements(list, 2, {5}, {});
    EXPECT_FALSE(done.holes_removed);
    EXPECT_EQ(list[0].holes->size(), 3u);
}

TEST(MeasurementDelete, LinksToDeletedMeasurementsAreCleared)
{
    std::vector<Measurement> list = area_with_three_cutouts();
    Measurement wall = make(10, 2, "Wall", {{0, 0}, {100, 0}});
    Measurement opening = make(11, 3, "Count", {{50, 0}});
    opening.opening_kind = QStringLiteral("window");
    opening.opening_link_mid = 10;
    Measurement offset = make(12, 2, "Wall", {{0, 10}, {100, 10}});
    offset.offset_source_mid = 10;
    Measurement layer = make(13, 2, "Wall", {{0, 20}, {100, 20}});
    list.insert(list.end(), {wall, opening, offset, layer});
    const auto finish_layer = [](const Measurement& m) { return m.id == 13; };

    // The parent goes: its cut-outs stay, unlinked, so that a later measurement given id 1 does not
    // inherit them.
    MeasurementDeletion done = delete_measurements(list, 3, {1, 10, 13}, finish_layer);
    EXPECT_FALSE(done.holes_removed);
    EXPECT_EQ(done.deleted_walls, (std::set<int>{10})) << "a finish layer is no source wall";
    EXPECT_EQ(done.affected_walls, (std::set<int>{10}));
    EXPECT_EQ(done.affected_items, (std::set<int>{0, 2}));
    for (int id : {2, 3, 4}) {
        EXPECT_FALSE(by_id(list, id)->cutout_parent_mid) << id;
        EXPECT_FALSE(by_id(list, id)->cutout_hole_index) << id;
    }
    EXPECT_FALSE(by_id(list, 11)->opening_link_mid);
    EXPECT_FALSE(by_id(list, 12)->offset_source_mid);

    // An opening deleted on its own names its wall as affected.
    list.push_back(make(10, 2, "Wall", {{0, 0}, {100, 0}}));
    for (Measurement& m : list) {
        if (m.id == 11)
            m.opening_link_mid = 10;
    }
    done = delete_measurements(list, 4, {11}, finish_layer);
    EXPECT_EQ(done.affected_walls, (std::set<int>{10}));
    EXPECT_TRUE(done.deleted_walls.empty());
    EXPECT_EQ(done.affected_items, (std::set<int>{3}));

    // Unknown ids delete nothing.
    const std::size_t before = list.size();
    EXPECT_TRUE(delete_measurements(list, 4, {99}, finish_layer).deleted_ids.empty());
    EXPECT_EQ(list.size(), before);
}

TEST(MeasurementDelete, FinishLayersGoWithTheirSourceWalls)
{
    // Walls 10 and 20; finish layers 11 (on 10), 12 (on 10) and 21 (on 20); a plain wall 30 that
    // names 10 as its offset source (no finish layer) stays.
    std::vector<Measurement> base{make(10, 0, "Wall", {{0, 0}, {100, 0}}),
                                  make(20, 0, "Wall", {{0, 50}, {100, 50}})};
    for (const auto& [id, source] :
         std::vector<std::pair<int, int>>{{11, 10}, {12, 10}, {21, 20}, {30, 10}}) {
        Measurement layer = make(id, id == 30 ? 0 : 1, "Wall", {{0, 5}, {100, 5}});
        layer.offset_source_mid = source;
        base.push_back(layer);
    }
    const auto finish_layer = [](const Measurement& m) { return m.item_idx == 1; };
    EXPECT_EQ(finish_layer_measurement_ids_for_sources(base, {10}, finish_layer), (std::set<int>{11, 12}));
    EXPECT_TRUE(finish_layer_measurement_ids_for_sources(base, {}, finish_layer).empty());

    struct Case
    {
        const char* what;
        std::set<int> selected;
        std::set<int> deleted;
        std::set<int> deleted_walls;
        bool refresh_all;
    };
    const std::vector<Case> cases{
        {"a wall takes its finish layers", {10}, {10, 11, 12}, {10}, true},
        {"a finish layer alone goes alone", {21}, {21}, {}, false},
        {"both walls", {10, 20}, {10, 11, 12, 20, 21}, {10, 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Measurement> list = base;
        const MeasurementDeletion done = delete_measurements(list, 2, c.selected, finish_layer);
        EXPECT_EQ(done.deleted_ids, c.deleted);
        EXPECT_EQ(done.deleted_walls, c.deleted_walls);
        EXPECT_EQ(list.size(), base.size() - c.deleted.size());
        const FinishLayerRefresh refresh = finish_layer_refresh_after(done);
        EXPECT_EQ(refresh.needed, c.refresh_all);
        if (refresh.needed) {
            EXPECT_FALSE(refresh.sources) << "every finish layer once a source wall went";
        }
    }
    // The plain wall that named 10 stays and loses the link.
    std::vector<Measurement> list = base;
    delete_measurements(list, 2, {10}, finish_layer);
    ASSERT_NE(by_id(list, 30), nullptr);
    EXPECT_FALSE(by_id(list, 30)->offset_source_mid);
}

} // namespace
