// The undo snapshot's measurements and earthworks: shared in chunks with the snapshot before while
// unchanged, and brought back exactly as they were; its earthworks stored as entries made afresh
// would store them after every kind of edit.

#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/undo_history.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace kelvoran;

namespace {

void fill_takeoff(ProjectState& state, int count)
{
    Item item;
    item.name = QStringLiteral("Sein");
    item.typ = QStringLiteral("Wall");
    state.items = {item};
    for (int i = 0; i < count; ++i) {
        Measurement m;
        m.id = i + 1;
        m.item_idx = 0;
        m.typ = QStringLiteral("Wall");
        m.points = {{double(i), 0.0}, {double(i), 10.0}};
        m.value = i;
        state.measurements.push_back(m);
    }
    state._next_measurement_id = count + 1;
}

std::vector<EarthworkMeasurement> site(int count, double offset)
{
    const char* kinds[] = {"stripping", "excavation", "fill", "road", "pipe", "existing_level"};
    std::vector<EarthworkMeasurement> out;
    for (int i = 0; i < count; ++i) {
        EarthworkMeasurement e;
        e.id = i + 1;
        e.kind = QString::fromLatin1(kinds[i % 6]);
        e.name = e.kind + QString::number(i);
        const double x = offset + i * 100.0;
        e.points = e.kind == QLatin1String("existing_level")
                       ? PointList{{x, 5.0}}
                       : PointList{{x, 0.0}, {x + 50.0, 0.0}, {x + 50.0, 40.0}, {x, 40.0}};
        e.depth = 0.5;
        if (e.kind != QLatin1String("existing_level"))
            e.subcomponents = default_earthwork_subcomponents(e.kind, e.name, nullptr, QStringLiteral("m³"));
        out.push_back(std::move(e));
    }
    return out;
}

// The earthwork entries as a snapshot made without anything kept from before would hold them.
std::string fresh_entries(const std::vector<EarthworkMeasurement>& earthworks)
{
    Json out = Json::array();
    for (const EarthworkMeasurement& e : earthworks)
        out.push_back(serialize_earthwork(e));
    return out.dump();
}

// The stored earthworks of a snapshot in their stored form.
std::string stored_entries(const UndoSnapshot& snapshot)
{
    return fresh_entries(snapshot.earthworks.records());
}

} // namespace

TEST(UndoSnapshotSharing, EarthworkEntriesFollowEveryEditAndComeBackExactly)
{
    kelvoran::testing::TempHome home;
    ProjectState state;
    state.earthworks = site(30, 0.0);
    for (EarthworkMeasurement& e : state.earthworks)
        e = earthwork_from_json(serialize_earthwork(e));
    state._next_earthwork_id = 31;
    // Another project with the same ids and other records, pushed in between: nothing of one may
    // turn up in the other's snapshots.
    ProjectState other;
    other.earthworks = site(30, 7.0);

    using Edit = std::function<void(std::vector<EarthworkMeasurement>&)>;
    const std::vector<std::pair<const char*, Edit>> edits = {
        {"move ten",
         [](auto& list) {
             for (int i = 0; i < 10; ++i)
                 for (Point& p : list[static_cast<std::size_t>(i * 3)].points)
                     p.x += 12.5;
         }},
        {"rename and deepen one",
         [](auto& list) {
             list[4].name = QStringLiteral("Süvend");
             list[4].depth = 1.25;
         }},
        {"change a sub-row",
         [](auto& list) {
             ASSERT_FALSE(list[7].subcomponents.empty());
             list[7].subcomponents[0]["note"] = "changed";
         }},
        {"nothing", [](auto&) {}},
        {"delete one", [](auto& list) { list.erase(list.begin() + 12); }},
        {"another earthwork under the freed id",
         [](auto& list) {
             EarthworkMeasurement e = list[0];
             e.id = 13;
             e.name = QStringLiteral("Reused id");
             e.points = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 1.0}};
             list.insert(list.begin() + 3, e);
         }},
        {"two earthworks with one id",
         [](auto& list) {
             list[20].id = list[21].id;
             list[20].planned_level = 99.5;
         }},
        {"move them back",
         [](auto& list) {
             for (int i = 0; i < 10; ++i)
                 for (Point& p : list[static_cast<std::size_t>(i * 3)].points)
                     p.x -= 12.5;
         }},
    };

    std::vector<std::vector<EarthworkMeasurement>> before;
    for (const auto& [name, edit] : edits) {
        before.push_back(state.earthworks);
        push_undo_snapshot(state, QString::fromLatin1(name));
        push_undo_snapshot(other, QString::fromLatin1(name));
        EXPECT_EQ(stored_entries(state._undo_stack.back()), fresh_entries(before.back())) << name;
        EXPECT_EQ(stored_entries(other._undo_stack.back()), fresh_entries(other.earthworks)) << name;
        edit(state.earthworks);
        // The records as a project holds them: read back once, as a restore reads them.
        for (EarthworkMeasurement& e : state.earthworks)
            e = earthwork_from_json(serialize_earthwork(e));
    }
    const std::vector<EarthworkMeasurement> last = state.earthworks;

    for (std::size_t k = edits.size(); k-- > 0;) {
        ASSERT_TRUE(undo(state).has_value());
        EXPECT_EQ(state.earthworks, before[k]) << "undo of " << edits[k].first;
        EXPECT_EQ(stored_entries(state._redo_stack.back()),
                  fresh_entries(k + 1 < edits.size() ? before[k + 1] : last))
            << "the state Undo left, before " << edits[k].first;
    }
    for (std::size_t k = 0; k < edits.size(); ++k) {
        ASSERT_TRUE(redo(state).has_value());
        EXPECT_EQ(state.earthworks, k + 1 < edits.size() ? before[k + 1] : last)
            << "redo of " << edits[k].first;
    }
}

TEST(UndoSnapshotSharing, UnchangedChunksAreSharedWithTheSnapshotBefore)
{
    kelvoran::testing::TempHome home;
    ProjectState state;
    fill_takeoff(state, 1000);
    const std::size_t chunks = (1000 + SharedMeasurements::kChunkSize - 1) / SharedMeasurements::kChunkSize;

    push_undo_snapshot(state, QStringLiteral("first"));
    const std::size_t edited = SharedMeasurements::kChunkSize * 2 + 5;
    state.measurements[edited].value = -1.0;
    push_undo_snapshot(state, QStringLiteral("second"));
    state.measurements.pop_back();
    push_undo_snapshot(state, QStringLiteral("third"));

    ASSERT_EQ(state._undo_stack.size(), 3u);
    const SharedMeasurements& first = state._undo_stack[0].measurements;
    const SharedMeasurements& second = state._undo_stack[1].measurements;
    const SharedMeasurements& third = state._undo_stack[2].measurements;
    EXPECT_EQ(first.chunk_count(), chunks);
    EXPECT_EQ(second.shared_chunks(first), chunks - 1) << "only the edited chunk is copied";
    EXPECT_EQ(third.size(), 999u);
    EXPECT_EQ(third.shared_chunks(second), chunks - 1) << "the shortened last chunk is new";

    // Each snapshot comes back as it was taken, the shared chunks included.
    const std::vector<Measurement> taken_second = second.records();
    ASSERT_TRUE(undo(state).has_value());
    EXPECT_EQ(state.measurements.size(), 999u);
    ASSERT_TRUE(undo(state).has_value());
    EXPECT_EQ(state.measurements, taken_second);
    EXPECT_EQ(state.measurements[edited].value, -1.0);
    ASSERT_TRUE(undo(state).has_value());
    ASSERT_EQ(state.measurements.size(), 1000u);
    EXPECT_EQ(state.measurements[edited].value, double(edited));
    EXPECT_EQ(state._next_measurement_id, 1001);

    // Redo shares with the history it takes from, and brings the edit back.
    ASSERT_TRUE(redo(state).has_value());
    EXPECT_EQ(state.measurements[edited].value, -1.0);
}

// Items are shared the same way; a chunk holds the very items it was taken from, so an unchanged
// item that is now another record (the same fields, another identity) is not taken for it.
TEST(UndoSnapshotSharing, ItemsAreSharedAndComeBackWithTheirIdentities)
{
    kelvoran::testing::TempHome home;
    ProjectState state;
    for (int i = 0; i < 600; ++i) {
        Item item;
        item.name = QStringLiteral("Item %1").arg(i);
        item.typ = QStringLiteral("Area");
        state.items.push_back(item);
    }
    const std::size_t chunks = (600 + SharedItems::kChunkSize - 1) / SharedItems::kChunkSize;
    std::vector<std::uint64_t> uids;
    for (const Item& item : state.items)
        uids.push_back(item.uid());

    push_undo_snapshot(state, QStringLiteral("first"));
    state.items[300].height = 2.5;
    push_undo_snapshot(state, QStringLiteral("second"));
    // The same fields under a new identity: a chunk of its own.
    state.items[10] = state.items[10].with_new_identity();
    push_undo_snapshot(state, QStringLiteral("third"));
    const std::uint64_t replaced = state.items[10].uid();
    state.items.erase(state.items.begin() + 500);

    ASSERT_EQ(state._undo_stack.size(), 3u);
    const SharedItems& first = state._undo_stack[0].items;
    const SharedItems& second = state._undo_stack[1].items;
    const SharedItems& third = state._undo_stack[2].items;
    EXPECT_EQ(first.chunk_count(), chunks);
    EXPECT_EQ(second.shared_chunks(first), chunks - 1) << "only the edited item's chunk is copied";
    EXPECT_EQ(third.shared_chunks(second), chunks - 1) << "another record is not shared";

    // The restore sorts the items, so they are found by name. The deleted item comes back as a new
    // record; every other item keeps its identity.
    std::map<QString, std::uint64_t> before;
    for (std::size_t i = 0; i < uids.size(); ++i)
        before[QStringLiteral("Item %1").arg(i)] = uids[i];
    const auto uid_of = [&state](int n) {
        for (const Item& item : state.items) {
            if (item.name == QStringLiteral("Item %1").arg(n))
                return item.uid();
        }
        return std::uint64_t(0);
    };
    ASSERT_TRUE(undo(state).has_value());
    ASSERT_EQ(state.items.size(), 600u);
    EXPECT_EQ(uid_of(10), replaced);
    const std::uint64_t restored = uid_of(500);
    EXPECT_NE(restored, before[QStringLiteral("Item 500")]);
    for (const Item& item : state.items) {
        if (item.name != QStringLiteral("Item 10") && item.name != QStringLiteral("Item 500")) {
            EXPECT_EQ(item.uid(), before[item.name]) << item.name.toStdString();
        }
    }
    ASSERT_TRUE(undo(state).has_value());
    EXPECT_NE(uid_of(10), replaced) << "the item of the second snapshot is another record";
    EXPECT_EQ(uid_of(11), before[QStringLiteral("Item 11")]);
    ASSERT_TRUE(undo(state).has_value());
    for (const Item& item : state.items) {
        if (item.name == QStringLiteral("Item 300")) {
            EXPECT_DOUBLE_EQ(item.height, 0.0);
        }
    }
}

// Earthworks are shared the same way, and an undo brings each back as the project file would: the
// record as stored and read again.
TEST(UndoSnapshotSharing, EarthworksAreSharedAndComeBackInTheirStoredForm)
{
    kelvoran::testing::TempHome home;
    ProjectState state;
    state.earthworks = site(1000, 0.0);
    // A slope side listed twice and one past the points: the stored form keeps each side once.
    state.earthworks[1].slope_segments = {2, 0, 2, 9};
    state._next_earthwork_id = 1001;
    const std::size_t chunks = (1000 + SharedEarthworks::kChunkSize - 1) / SharedEarthworks::kChunkSize;
    std::vector<EarthworkMeasurement> stored_form;
    for (const EarthworkMeasurement& e : state.earthworks)
        stored_form.push_back(earthwork_from_json(serialize_earthwork(e)));

    push_undo_snapshot(state, QStringLiteral("first"));
    const std::size_t edited = SharedEarthworks::kChunkSize + 3;
    const std::vector<EarthworkMeasurement> original = state.earthworks;
    state.earthworks[edited].points[0].x += 25.0;
    push_undo_snapshot(state, QStringLiteral("second"));
    state.earthworks.erase(state.earthworks.begin() + 10, state.earthworks.begin() + 20);
    push_undo_snapshot(state, QStringLiteral("third"));

    ASSERT_EQ(state._undo_stack.size(), 3u);
    const SharedEarthworks& first = state._undo_stack[0].earthworks;
    const SharedEarthworks& second = state._undo_stack[1].earthworks;
    EXPECT_EQ(first.chunk_count(), chunks);
    EXPECT_EQ(second.shared_chunks(first), chunks - 1) << "only the edited earthwork's chunk is copied";
    EXPECT_EQ(state._undo_stack[2].earthworks.size(), 990u);

    // Each snapshot comes back as it was taken: after the deletion, after the move, the first.
    ASSERT_TRUE(undo(state).has_value());
    ASSERT_EQ(state.earthworks.size(), 990u);
    EXPECT_EQ(state.earthworks[edited - 10].id, original[edited].id);
    EXPECT_EQ(state.earthworks[edited - 10].points[0].x, original[edited].points[0].x + 25.0);
    ASSERT_TRUE(undo(state).has_value());
    ASSERT_EQ(state.earthworks.size(), 1000u);
    EXPECT_EQ(state.earthworks[10].id, original[10].id);
    EXPECT_EQ(state.earthworks[edited].points[0].x, original[edited].points[0].x + 25.0);
    ASSERT_TRUE(undo(state).has_value());
    ASSERT_EQ(state.earthworks.size(), stored_form.size());
    for (std::size_t i = 0; i < stored_form.size(); ++i)
        EXPECT_EQ(state.earthworks[i], stored_form[i]) << "earthwork " << i;
    EXPECT_EQ(state.earthworks[1].slope_segments, stored_form[1].slope_segments);
    EXPECT_EQ(state._next_earthwork_id, 1001);
}
