/*
 * Copies measurements out of a small project, pastes them back and checks what survives the trip.
 * Copying divides drawing units by the source PDF's scale, so the clipboard holds metres, and
 * pasting multiplies by the scale of the target PDF. Links between measurements can't be carried
 * over as plain ids, because a paste hands out new ones, so the tests follow how cut-outs,
 * openings and offset walls are linked again or left unlinked. The tests build their state with
 * fill_project, and its ids, positions and coordinates are what the expected numbers rest on. The
 * last test covers picking measurements by rectangle.
 */
#include "kelvoran/measuring/measurement_clipboard.h"

#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/measuring/measurement_rect.h"
#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/measuring/vertex_edit.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvoran;

namespace {

// The corners start at (x, y) and go along x first. Point lists are compared element by element,
// so expected and actual rectangles must begin at the same corner and run the same way round.
PointList rect(double x, double y, double w, double h)
{
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

Measurement make(int id, int item, const char* pdf, const char* typ, PointList points)
{
    Measurement m;
    m.id = id;
    m.item_idx = item;
    m.pdf_path = QString::fromLatin1(pdf);
    m.typ = QString::fromLatin1(typ);
    m.points = std::move(points);
    return m;
}

// The code takes part in matching an item by value: a Wall item with the same name but another
// code is not accepted as a paste target further down.
Item item_named(const char* name, const char* typ, const char* code = "")
{
    Item item;
    item.name = QString::fromLatin1(name);
    item.typ = QString::fromLatin1(typ);
    item.evs_code = QString::fromLatin1(code);
    return item;
}

void add_pdf(ProjectState& state, const char* key, double scale)
{
    state._pdf_state.order.append(QString::fromLatin1(key));
    // A scale of 0.0 means that none is set: the PDF is still listed in the order, but lengths on
    // it have no size in metres.
    if (scale != 0.0)
        state._pdf_state.set_scale(QString::fromLatin1(key), scale);
}

// PDF "a" at 50 units per metre, "b" at 100, "none" without a scale. Items: Area, Cutout, Wall, Count.
void fill_project(ProjectState& state)
{
    add_pdf(state, "a", 50.0);
    add_pdf(state, "b", 100.0);
    add_pdf(state, "none", 0.0);
    state.items = {item_named("Floor", "Area", "1"), item_named("Hole", "Cutout", "2"),
                   item_named("Wall", "Wall", "3"), item_named("Door", "Count", "4")};
    // Each item_idx is a position in the items list above, and ids run from 1 to 5, so measurement
    // n sits at index n - 1 until a test reorders the list.
    Measurement area = make(1, 0, "a", "Area", rect(100, 100, 500, 500));
    // The hole has the same polygon as cut-out 2, which points back with parent id 1 and hole
    // index 0. Both sides have to agree for the pair to count as linked.
    area.holes = std::vector<PointList>{rect(150, 150, 50, 50)};
    Measurement cutout = make(2, 1, "a", "Cutout", rect(150, 150, 50, 50));
    cutout.cutout_parent_mid = 1;
    cutout.cutout_hole_index = 0;
    Measurement wall = make(3, 2, "a", "Wall", {{100, 700}, {600, 700}});
    // No measurement has id 9. The value is there to show that copying keeps the field while
    // pasting clears it.
    wall.offset_source_mid = 9;
    wall.manual_wall_net_area = 4.5;
    wall.display_name = QStringLiteral("Outer");
    // The point lies one unit, 0.02 m, off the wall's line at y = 700 and between its ends, so the
    // wall counts as being under the door.
    Measurement door = make(4, 3, "a", "Count", {{300, 701}});
    door.opening_kind = QStringLiteral("door");
    door.opening_width = 0.9;
    door.opening_shape.clear();
    door.opening_link_mid = 3;
    state.measurements = {area, cutout, wall, door, make(5, 0, "none", "Area", rect(0, 0, 10, 10))};
    // Must stay above the highest id in use, 5 here, since pasted measurements are numbered from
    // it.
    state._next_measurement_id = 6;
}

// Throws on an unknown id, so a wrong id ends the test with a message and not with a null
// dereference. Fetch the reference again after a paste, because growing the list can move its
// elements.
const Measurement& by_id(const ProjectState& state, int id)
{
    const Measurement* m = measurement_with_id(state.measurements, id);
    if (m == nullptr)
        throw std::runtime_error("no measurement with that id");
    return *m;
}

TEST(MeasurementClipboard, EntriesHoldMetresAndTheFieldsACopyCarries)
{
    ProjectState state;
    fill_project(state);
    const MeasurementClipboard clipboard = copy_to_clipboard(state, {1, 2, 3, 4, 5});
    // The measurement on the PDF without a scale is passed over.
    ASSERT_EQ(clipboard.size(), 4u);
    // At 50 units per metre the corner 100 becomes 2 and the side 500 becomes 10; the hole's 150
    // and 50 become 3 and 1.
    EXPECT_EQ(clipboard[0].points_m, rect(2, 2, 10, 10));
    ASSERT_EQ(clipboard[0].holes_m.size(), 1u);
    EXPECT_EQ(clipboard[0].holes_m[0], rect(3, 3, 1, 1));
    EXPECT_EQ(clipboard[0].item, clipboard_item_key(state.items[0]));
    // This is a position within the clipboard, not a measurement id: entry 0 is the area.
    EXPECT_EQ(clipboard[1].cutout_parent_entry, std::optional<std::size_t>(0));
    EXPECT_EQ(clipboard[1].cutout_hole_index, 0);
    EXPECT_EQ(clipboard[2].offset_source_mid, 9);
    EXPECT_EQ(clipboard[2].display_name, QStringLiteral("Outer"));
    // The fixture cleared the door's shape, and an empty shape is copied as a rectangle.
    EXPECT_EQ(clipboard[3].opening_shape, QStringLiteral("rectangle"));
    EXPECT_EQ(clipboard[3].opening_link_mid, 3);
    EXPECT_TRUE(copy_to_clipboard(state, {5}).empty());
}

TEST(MeasurementClipboard, PasteKeepsRealSizesAndDistancesFromTheOrigin)
{
    struct Case
    {
        const char* what;
        const char* pdf;
        double factor;
    };
    for (const Case& c :
         {Case{"same page, same scale", "a", 1.0}, Case{"another PDF at twice the scale", "b", 2.0}}) {
        SCOPED_TRACE(c.what);
        ProjectState state;
        fill_project(state);
        // Two ids are asked for but three entries result, which is why the pasted ids run 6 for
        // the area, 7 for its cut-out and 8 for the wall.
        const MeasurementClipboard clipboard = copy_to_clipboard(state, {1, 3});
        const PasteOutcome done = paste_clipboard(state, clipboard, QString::fromLatin1(c.pdf), 2);
        // The floor's cut-out comes along.
        ASSERT_EQ(done.pasted_ids, (std::vector<int>{6, 7, 8}));
        EXPECT_EQ(state._next_measurement_id, 9);
        const Measurement& area = by_id(state, 6);
        EXPECT_EQ(area.pdf_path, QString::fromLatin1(c.pdf));
        EXPECT_EQ(area.page_index, 2);
        EXPECT_EQ(area.value, 0.0);
        // On "b" the corner goes from 100 units to 2 m and then to 200 units, so the real size
        // stays the same while the drawn size doubles.
        const PointList want = rect(100 * c.factor, 100 * c.factor, 500 * c.factor, 500 * c.factor);
        ASSERT_EQ(area.points.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(area.points[i].x, want[i].x, 1e-9);
            EXPECT_NEAR(area.points[i].y, want[i].y, 1e-9);
        }
        // A finish layer pasted has no source wall.
        EXPECT_FALSE(by_id(state, 8).offset_source_mid);
        // The manual net area is a figure in its own right, not a drawn length, so it stays 4.5 at
        // either scale.
        EXPECT_DOUBLE_EQ(by_id(state, 8).manual_wall_net_area, 4.5);
    }
    ProjectState state;
    fill_project(state);
    // Metres can't be turned into drawing units without a target scale, so the paste yields
    // nothing.
    EXPECT_TRUE(
        paste_clipboard(state, copy_to_clipboard(state, {1}), QStringLiteral("none"), 0).pasted_ids.empty());
}

TEST(MeasurementClipboard, PastedOpeningsLinkToTheWallUnderThemNotTheCopiedLink)
{
    ProjectState state;
    fill_project(state);
    const MeasurementClipboard clipboard = copy_to_clipboard(state, {3, 4});
    const PasteOutcome done = paste_clipboard(state, clipboard, QStringLiteral("a"), 1);
    ASSERT_EQ(done.pasted_ids.size(), 2u);
    // Ids come back in clipboard order, wall before door. Page 1 held no walls before, so the one
    // found there is the pasted wall and not the original with id 3.
    EXPECT_EQ(by_id(state, done.pasted_ids[1]).opening_link_mid, done.pasted_ids[0]);
    // Alone on a page without walls it stays unlinked.
    const PasteOutcome alone = paste_clipboard(state, copy_to_clipboard(state, {4}), QStringLiteral("a"), 5);
    // Wall 3 still exists on page 0, yet the copied link to it is dropped because the link is
    // looked up on the page pasted to.
    EXPECT_FALSE(by_id(state, alone.pasted_ids[0]).opening_link_mid);
}

TEST(MeasurementClipboard, ItemsAreFoundByIdentityThenByValue)
{
    struct Case
    {
        const char* what;
        // Runs after the copy and before the paste, so the item's position at copy time may no
        // longer hold.
        std::function<void(ProjectState&)> between;
        // The name of the item the paste lands on; none when skipped.
        std::optional<QString> item;
    };
    const std::vector<Case> cases = {
        {"a re-sort between copy and paste", [](ProjectState& s) { std::swap(s.items[0], s.items[2]); },
         QStringLiteral("Wall")},
        {"the item renamed keeps its identity",
         [](ProjectState& s) { s.items[2].name = QStringLiteral("Outer wall"); },
         QStringLiteral("Outer wall")},
        {"another project with an equal item",
         [](ProjectState& s) {
             // Type and code are equal in both items, so the name has to decide. The match is at
             // index 1, while the copied wall's item was at index 2.
             s.items = {item_named("Other", "Wall", "3"), item_named("Wall", "Wall", "3")};
         },
         QStringLiteral("Wall")},
        {"another project without it",
         [](ProjectState& s) { s.items = {item_named("Wall", "Wall", "other")}; }, std::nullopt},
        {"the item deleted", [](ProjectState& s) { s.items.erase(s.items.begin() + 2); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectState state;
        fill_project(state);
        const MeasurementClipboard clipboard = copy_to_clipboard(state, {3});
        c.between(state);
        const PasteOutcome done = paste_clipboard(state, clipboard, QStringLiteral("a"), 0);
        if (!c.item) {
            EXPECT_TRUE(done.pasted_ids.empty());
            // An entry whose item can't be found is counted as skipped and not put on some other
            // item. In the deletion case Door has moved to index 2, so going by position would
            // have hit it.
            EXPECT_EQ(done.skipped, 1);
            continue;
        }
        ASSERT_EQ(done.pasted_ids.size(), 1u);
        const int item = by_id(state, done.pasted_ids[0]).item_idx;
        EXPECT_EQ(state.items[static_cast<std::size_t>(item)].name, *c.item);
    }
}

TEST(MeasurementClipboard, AnAreaCopiedAloneBringsItsCutouts)
{
    ProjectState state;
    fill_project(state);
    const MeasurementClipboard clipboard = copy_to_clipboard(state, {1});
    ASSERT_EQ(clipboard.size(), 2u);
    EXPECT_EQ(clipboard[1].typ, QStringLiteral("Cutout"));
    EXPECT_EQ(clipboard[1].cutout_parent_entry, std::optional<std::size_t>(0));
    // A stale link brings nothing along.
    state.measurements[1].cutout_hole_index = 4;
    // The area has a single hole, so hole index 4 points past the end and the cut-out no longer
    // counts as belonging to it.
    EXPECT_EQ(copy_to_clipboard(state, {1}).size(), 1u);
}

// Copy an area with its cut-out, paste on the same page, move the copies: the original keeps its
// hole where it was and the pasted pair holds each other.
TEST(MeasurementClipboard, ACopiedPairStaysAPair)
{
    // With the cut-out first, it is reached before its parent has been given a new id, so the link
    // must come out right in either order.
    for (const bool cutout_first : {false, true}) {
        SCOPED_TRACE(cutout_first ? "cut-out listed before its parent" : "parent listed first");
        ProjectState state;
        fill_project(state);
        if (cutout_first)
            std::swap(state.measurements[0], state.measurements[1]);
        const PasteOutcome done =
            paste_clipboard(state, copy_to_clipboard(state, {1, 2}), QStringLiteral("a"), 0);
        ASSERT_EQ(done.pasted_ids.size(), 2u);
        // The pasted ids follow the order of the measurement list, so swapping the two there swaps
        // them here as well.
        const int parent = cutout_first ? done.pasted_ids[1] : done.pasted_ids[0];
        const int cutout = cutout_first ? done.pasted_ids[0] : done.pasted_ids[1];
        EXPECT_EQ(by_id(state, cutout).cutout_parent_mid, parent);
        EXPECT_EQ(by_id(state, cutout).cutout_hole_index, 0);
        // The pasted cut-out carries no hole of its own.
        EXPECT_FALSE(by_id(state, cutout).holes);

        const std::set<int> pasted(done.pasted_ids.begin(), done.pasted_ids.end());
        // Until this move the copies lie exactly on the originals, so polygons alone can't tell
        // the pairs apart; the links have to. The pasted hole goes from x = 150 to 1150.
        transform_measurements(state, pasted, shift_map(1000, 0), UnlinkedCutouts::Bind);
        EXPECT_EQ(by_id(state, 1).holes,
                  std::optional<std::vector<PointList>>(std::vector<PointList>{rect(150, 150, 50, 50)}));
        EXPECT_EQ(by_id(state, 2).cutout_parent_mid, 1);
        EXPECT_EQ(by_id(state, parent).holes,
                  std::optional<std::vector<PointList>>(std::vector<PointList>{rect(1150, 150, 50, 50)}));
        EXPECT_EQ(by_id(state, cutout).cutout_parent_mid, parent);
    }
}

TEST(MeasurementClipboard, ACutoutCopiedAloneIsLinkedToNothingUntilBound)
{
    ProjectState state;
    fill_project(state);
    const PasteOutcome done = paste_clipboard(state, copy_to_clipboard(state, {2}), QStringLiteral("a"), 0);
    ASSERT_EQ(done.pasted_ids.size(), 1u);
    const std::size_t index = *measurement_index_of_id(state.measurements, done.pasted_ids[0]);
    // The original's parent is still in the project, but it was not in the clipboard, so the
    // pasted cut-out doesn't attach to it.
    EXPECT_FALSE(state.measurements[index].cutout_parent_mid);
    // Laid over the original it binds to nothing: the hole there is the original cut-out's, and the
    // floor has no material under it to cut twice.
    EXPECT_FALSE(
        bind_cutout_to_parent_at_current_position(state.measurements, state.items, PickScope{}, index));
    EXPECT_EQ(by_id(state, 2).cutout_hole_index, 0);
    EXPECT_EQ(by_id(state, 1).holes->size(), 1u);
    // Over solid floor it becomes the floor's next hole.
    for (Point& p : state.measurements[index].points)
        p.x += 200;
    // Shifted by 200, the cut-out spans x from 350 to 400, inside the floor's 100 to 600 and clear
    // of the hole at 150 to 200. The return value is the parent's index 0, whereas the link stores
    // its id 1.
    ASSERT_EQ(bind_cutout_to_parent_at_current_position(state.measurements, state.items, PickScope{}, index),
              std::optional<std::size_t>(0));
    EXPECT_EQ(state.measurements[index].cutout_parent_mid, 1);
    EXPECT_EQ(state.measurements[index].cutout_hole_index, 1);
    EXPECT_EQ(by_id(state, 1).holes->back(), state.measurements[index].points);
}

TEST(MeasurementClipboard, BrokenGeometryIsNotCopied)
{
    ProjectState state;
    fill_project(state);
    state.measurements[2].points[1].x = std::nan("");
    // The outline of the area is still finite; one bad point in a hole is enough to keep the whole
    // area out.
    state.measurements[0].holes->front()[2].y = std::numeric_limits<double>::infinity();
    const MeasurementClipboard clipboard = copy_to_clipboard(state, {1, 2, 3});
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0].typ, QStringLiteral("Cutout"));
    // Its parent was not copied, so it names none.
    EXPECT_FALSE(clipboard[0].cutout_parent_entry);
}

TEST(MeasurementClipboard, TheCopyRectangleTakesMeasurementsWithAVertexInside)
{
    ProjectState state;
    fill_project(state);
    // A line crossing the rectangle without a vertex in it, and one on another page.
    state.measurements.push_back(make(6, 2, "a", "Linear", {{0, 320}, {1000, 320}}));
    // Both ends lie inside the second case's rectangle, so the page alone keeps this line out of
    // the result.
    state.measurements.push_back(make(7, 2, "a", "Linear", {{310, 310}, {320, 320}}));
    state.measurements.back().page_index = 1;
    struct Case
    {
        const char* what;
        SelectRect rect;
        // Holds item indexes, not measurement ids: hiding 1 hides the Hole item and thereby
        // measurement 2.
        std::set<int> hidden;
        std::set<int> ids;
    };
    const std::vector<Case> cases = {
        {"around the hole's corner", {140, 140, 160, 160}, {}, {1, 2}},
        {"over the middle of the line only", {300, 300, 340, 340}, {}, {}},
        {"the door's point on the edge", {300, 701, 310, 710}, {}, {4}},
        {"the cut-out's item hidden", {140, 140, 160, 160}, {1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The small rectangle holds just the corner (150, 150), which the area has in its hole and
        // not in its outline, so hole vertices count too. The door's case shows that points on the
        // border count as inside.
        EXPECT_EQ(
            measurements_with_point_in_rect(state.measurements, QStringLiteral("a"), 0, c.hidden, c.rect),
            c.ids);
    }
}

} // namespace
