// The mark that tells the walls an automatic wall run made from the user's walls: a run replaces
// only marked walls and is blocked by the others, whatever their item is called; the mark goes
// through the project file, an older file gets it from the item names, and a user's paste or edit
// takes it away.

#include "kelvoran/auto/area_predicates.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/item_move.h"
#include "kelvoran/measuring/measurement_clipboard.h"
#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/measuring/segment_split.h"
#include "kelvoran/measuring/vertex_edit.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/walls/auto_walls.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kelvoran {
namespace {

constexpr double kScale = 100.0;

Item item_of(const char* name, const char* typ, const char* kind = "normal")
{
    Item item;
    item.name = QString::fromUtf8(name);
    item.typ = QString::fromLatin1(typ);
    item.unit = QStringLiteral("m²");
    item.area_kind = QString::fromLatin1(kind);
    return item;
}

Measurement record(int id, int item, const char* typ, PointList points, const QString& pdf,
                   bool marked = false)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.typ = QString::fromLatin1(typ);
    m.pdf_path = pdf;
    m.points = std::move(points);
    m.auto_wall = marked;
    return m;
}

const Measurement& with_id(const ProjectState& state, int id)
{
    const Measurement* found = measurement_with_id(state.measurements, id);
    if (found == nullptr)
        throw std::runtime_error("no measurement " + std::to_string(id));
    return *found;
}

// A page with one PDF of scale 100 units per metre shown, the automatic item "Wall width 0.25 m"
// (0), a room item (1) and a user's wall item (2).
class AutoWallMarks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pdf = add_pdf_bytes(state._pdf_state, write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, {}}}),
                            QStringLiteral("Plan.pdf"))
                  .key;
        state._pdf_state.set_scale(pdf, kScale);
        state.current_pdf = pdf;
        state.current_page = 0;
        state.items = {item_of("Wall width 0.25 m", "Wall"), item_of("Room", "Area", "room"),
                       item_of("Partition", "Wall")};
        state.items[0].thickness = 0.25;
        state._next_measurement_id = 50;
    }

    ProjectState state;
    QString pdf;
};

TEST_F(AutoWallMarks, AUserWallInTheAutomaticItemSurvivesARunAndBlocksIt)
{
    // Two rooms 0.25 m apart along a 4 m side: the run puts one wall in the gap.
    state.measurements = {
        record(1, 1, "Area", {{0, 0}, {400, 0}, {400, 300}, {0, 300}}, pdf),
        record(2, 1, "Area", {{0, 325}, {400, 325}, {400, 600}, {0, 600}}, pdf),
    };
    const auto run = [&] {
        const walls::RoomGapResult solved =
            walls::wall_segments_from_room_area_gaps(walls::capture_room_gap_input(state, kScale));
        return walls::apply_interior_walls(state, walls::plan_interior_walls(solved.segments, kScale), kScale,
                                           3.0);
    };
    const walls::AppliedWalls first = run();
    ASSERT_EQ(first.created_ids.size(), 1u);
    const Measurement made = with_id(state, first.created_ids[0]);
    EXPECT_TRUE(made.auto_wall);
    EXPECT_EQ(state.items[static_cast<std::size_t>(made.item_idx)].name, QStringLiteral("Wall width 0.25 m"));

    // The user draws a wall of their own into the same item, over the left half of the gap.
    Measurement drawn = record(60, made.item_idx, "Wall", {{0, 312.5}, {200, 312.5}}, pdf);
    state.measurements.push_back(drawn);
    const walls::WallSegments blockers = walls::existing_wall_blocker_segments(state, kScale);
    ASSERT_EQ(blockers.size(), 1u);
    EXPECT_EQ(blockers[0].source_id, 60);

    const walls::AppliedWalls second = run();
    EXPECT_EQ(second.removed, 1);
    EXPECT_EQ(measurement_with_id(state.measurements, made.id), nullptr);
    ASSERT_NE(measurement_with_id(state.measurements, 60), nullptr);
    EXPECT_FALSE(with_id(state, 60).auto_wall);
    EXPECT_EQ(with_id(state, 60).points, drawn.points);
    // The new automatic wall leaves the user's half alone.
    ASSERT_FALSE(second.created_ids.empty());
    for (int id : second.created_ids) {
        const Measurement& wall = with_id(state, id);
        EXPECT_TRUE(wall.auto_wall);
        for (const Point& p : wall.points)
            EXPECT_GE(p.x, 199.0) << "automatic wall over the user's wall";
    }

    // A third run replaces only its own walls again: the user's wall is still there, once.
    const walls::AppliedWalls third = run();
    EXPECT_EQ(third.removed, static_cast<int>(second.created_ids.size()));
    int users = 0;
    for (const Measurement& m : state.measurements)
        users += m.id == 60 ? 1 : 0;
    EXPECT_EQ(users, 1);
}

TEST_F(AutoWallMarks, ThePageCleanUpTakesMarkedWallsOnly)
{
    const QString other = QStringLiteral("embedded://other.pdf#00");
    state.items.push_back(item_of("Room wall fp 3", "Wall"));
    state.measurements = {
        record(1, 0, "Wall", {{0, 0}, {100, 0}}, pdf, true),   // marked: removed
        record(2, 0, "Wall", {{0, 50}, {100, 50}}, pdf),       // the user's, in the automatic item
        record(3, 3, "Wall", {{0, 90}, {100, 90}}, pdf, true), // marked, other automatic item: removed
        record(4, 2, "Wall", {{0, 70}, {100, 70}}, pdf, true), // marked in a plain item: removed
        record(5, 0, "Wall", {{0, 0}, {100, 0}}, other, true), // another PDF: stays
        record(6, 0, "Line", {{0, 0}, {100, 0}}, pdf, true),   // not a Wall: stays
    };
    EXPECT_EQ(remove_current_page_auto_room_walls(state), 3);
    std::vector<int> left;
    for (const Measurement& m : state.measurements)
        left.push_back(m.id);
    EXPECT_EQ(left, (std::vector<int>{2, 5, 6}));
    // The openings' name rule still sees the user's wall as one of an automatic item.
    EXPECT_TRUE(is_auto_room_wall_measurement(with_id(state, 2), state.items));
    EXPECT_FALSE(is_marked_auto_wall_measurement(with_id(state, 2)));
    EXPECT_EQ(remove_current_page_auto_room_walls(state), 0);
}

// ---- The project file ------------------------------------------------------------------------------

std::unique_ptr<ProjectState> reopened_from(const Json& payload)
{
    const std::string text = dump_json(payload);
    const ProjectFileRead read = read_project_bytes(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())), QStringLiteral("/tmp/marks.morv"));
    if (!read.ok)
        throw std::runtime_error(read.error.toStdString());
    auto state = std::make_unique<ProjectState>();
    OpenOptions options;
    options.take_lock = false;
    options.open_pdf_documents = false;
    options.write_price_book = false;
    restore_project_payload(*state, read.payload, options);
    return state;
}

TEST_F(AutoWallMarks, TheMarkGoesThroughTheFileAndOlderFilesGetItFromTheItemNames)
{
    testing::TempHome home;
    state.items.push_back(item_of("room wall fp 2", "Wall"));
    state.items.push_back(item_of("Wall width", "Area"));
    state.measurements = {
        record(1, 0, "Wall", {{0, 0}, {100, 0}}, pdf, true),
        record(2, 2, "Wall", {{0, 50}, {100, 50}}, pdf),
        record(3, 3, "Wall", {{0, 90}, {100, 90}}, pdf),
        record(4, 4, "Area", {{0, 0}, {10, 0}, {10, 10}}, pdf),
    };
    // The automatic item also holds a wall the user drew.
    state.measurements.push_back(record(5, 0, "Wall", {{0, 20}, {100, 20}}, pdf));

    const ProjectFileSnapshot snapshot = collect_project_snapshot(state);
    const Json payload = snapshot.payload();
    EXPECT_EQ(payload.at("auto_wall_marks"), Json(true));
    // Written only where set; the streamed text is the same as the payload's.
    const Json& stored = payload.at("measurements");
    ASSERT_EQ(stored.size(), 5u);
    int written_marks = 0;
    for (const Json& m : stored) {
        if (m.contains("auto_wall")) {
            ++written_marks;
            EXPECT_EQ(m.at("auto_wall"), Json(true));
            EXPECT_EQ(m.at("id"), Json(1));
        }
    }
    EXPECT_EQ(written_marks, 1);
    EXPECT_EQ(snapshot.text(), project_file_text(payload));

    // Round trip: the marked wall stays marked, the user's wall in the automatic item does not.
    const auto again = reopened_from(payload);
    ASSERT_EQ(again->measurements.size(), 5u);
    for (const Measurement& m : again->measurements)
        EXPECT_EQ(m.auto_wall, m.id == 1) << m.id;

    // An older file: no file flag, no marks. The walls of automatic items are marked when read
    // (the user's wall in one among them, as that file knew no better); nothing else is.
    Json older = payload;
    older.erase("auto_wall_marks");
    for (Json& m : older["measurements"])
        m.erase("auto_wall");
    const auto old = reopened_from(older);
    ASSERT_EQ(old->measurements.size(), 5u);
    for (const Measurement& m : old->measurements)
        EXPECT_EQ(m.auto_wall, m.id == 1 || m.id == 3 || m.id == 5) << m.id;

    // A file that records marks is taken at its word, and only a stored true is a mark.
    Json recorded = older;
    recorded["auto_wall_marks"] = true;
    recorded["measurements"][2]["auto_wall"] = "yes";
    recorded["measurements"][3]["auto_wall"] = 1;
    const auto kept = reopened_from(recorded);
    ASSERT_EQ(kept->measurements.size(), 5u);
    for (const Measurement& m : kept->measurements)
        EXPECT_FALSE(m.auto_wall) << m.id;
}

// ---- Paste and edits -------------------------------------------------------------------------------

TEST_F(AutoWallMarks, PasteAndEditsMakeTheWallTheUsers)
{
    const PointList line{{0, 0}, {200, 0}, {200, 100}};
    struct Case
    {
        const char* what;
        std::function<int(ProjectState&)> edit; // the id of the edited or new wall
    };
    const std::vector<Case> cases = {
        {"paste",
         [](ProjectState& s) {
             const MeasurementClipboard copied = copy_to_clipboard(s, {1});
             const PasteOutcome pasted = paste_clipboard(s, copied, *s.current_pdf, 0);
             return pasted.pasted_ids.empty() ? -1 : pasted.pasted_ids.front();
         }},
        {"vertex drag",
         [](ProjectState& s) {
             move_vertex(s.measurements[0], 1, {210, 5}, OrthoSwitches{});
             return 1;
         }},
        {"move",
         [](ProjectState& s) {
             transform_measurements(s, {1}, shift_map(10, 10), UnlinkedCutouts::Leave);
             return 1;
         }},
        {"stretch to another item",
         [](ProjectState& s) {
             const auto cut = segment_split::stretch_between(s.measurements[0], {0, 0}, {200, 0});
             if (!cut)
                 return -1;
             int next = s._next_measurement_id;
             return segment_split::replace_measurement_with_segment(s.measurements, 0, *cut, 2, QString(),
                                                                    next);
         }},
        {"split",
         [](ProjectState& s) {
             int next = s._next_measurement_id;
             const auto ids = segment_split::split_measurement(s.measurements, 1, {100, 0}, next);
             return ids ? ids->second_id : -1;
         }},
        {"moved to another item",
         [](ProjectState& s) {
             apply_item_metadata(s.measurements[0], s.items, 2);
             return 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.measurements = {record(1, 0, "Wall", line, pdf, true)};
        const int id = c.edit(state);
        ASSERT_GT(id, 0);
        EXPECT_FALSE(with_id(state, id).auto_wall);
        // No marked wall of the page is left for a run to remove but an untouched original.
        for (const Measurement& m : state.measurements) {
            if (m.auto_wall) {
                EXPECT_EQ(m.points, line) << "an edited wall kept its mark";
            }
        }
    }
}

} // namespace
} // namespace kelvoran
