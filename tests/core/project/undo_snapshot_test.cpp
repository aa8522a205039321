// The undo snapshot's measurements: shared in chunks with the snapshot before while unchanged, and
// brought back exactly as they were.

#include "kelvoran/project/undo_history.h"
#include "test_support.h"

#include <gtest/gtest.h>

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
