// The undo snapshot's measurements: shared in chunks with the snapshot before while unchanged, and
// brought back exactly as they were.

#include "kelvoran/project/undo_history.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <map>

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

} // namespace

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
