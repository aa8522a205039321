// Vertex editing on the real window offscreen, on a page built from a project file the test writes:
// a click puts a measurement into vertex edit, a handle dragged through the view changes its shape
// as one undo step, Shift-clicks and the menu's point functions add and delete vertices, and a
// cut-out's hole in its parent follows the cut-out.

#include "ui/measuring/takeoff_page.h"

#include "kelvoran/measuring/vertex_edit.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/project/state_controller.h"

#include <QGraphicsItem>

#include <cmath>
#include <limits>

namespace kelvoran::ui {
namespace {

namespace vc = vertex_controller;
using takeoff_page::square;

// The tests share one page: measurement 1 is the floor, a square from (100, 100) to (900, 900)
// with a hole from (300, 300) to (400, 400); 2 is the kerb, a line along y = 1200 from x = 100 to
// 900; 3 is the shaft, the cut-out whose outline is that hole. Undo counts are taken relative to a
// size read in the test, so steps recorded earlier do not matter.
class VertexEditTest : public takeoff_page::TakeoffPageTest
{
protected:
    // Takes scene points and sends them as viewport pixels, so the view's own mouse handling does
    // the work. The two moves matter to the undo checks: a step recorded per move would show as
    // more than one.
    void drag(KelvoranQt& w, const QPointF& from, const QPointF& to)
    {
        QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, pixel(w, from));
        QTest::mouseMove(w.view->viewport(), pixel(w, (from + to) / 2));
        QTest::mouseMove(w.view->viewport(), pixel(w, to));
        QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pixel(w, to));
    }

    // The reference is to the project's own measurement, not a copy: it shows later edits, and it
    // should be fetched again after an undo or after adding measurements. An unknown id fails the
    // test but still returns an empty measurement, so the lines after it have something to read.
    static const Measurement& by_id(const KelvoranQt& w, int id)
    {
        const Measurement* m = measurement_with_id(w.takeoff_section().measurements, id);
        EXPECT_NE(m, nullptr) << id;
        static const Measurement none;
        return m != nullptr ? *m : none;
    }
};

TEST_F(VertexEditTest, AClickEntersEditAndADragIsOneUndoStep)
{
    KelvoranQt& w = open_page();
    click(w, {700, 700});
    EXPECT_EQ(w.mode, ToolMode::Edit);
    EXPECT_EQ(w._edit_mid, 1);
    EXPECT_EQ(w._edit_handles.size(), 4);
    EXPECT_EQ(status(w), QString::fromLatin1(kEditModeStatus));
    EXPECT_FALSE(w._selection_outline_items.isEmpty()) << "the red outline";
    for (int i = 0; i < w._edit_handles.size(); ++i) {
        EXPECT_EQ(w._edit_handles[i]->data(1).toInt(), i);
        EXPECT_EQ(w._edit_handles[i]->zValue(), 120.0);
    }

    const std::size_t steps = w.history_section()._undo_stack.size();
    // Copied as a number, because a reference to the floor would already show the new value after
    // the drag.
    const double value_before = by_id(w, 1).value;
    // Grabbed a few pixels off the handle.
    const QPointF target = landed(w, {980, 1000});
    // The press is 3 and 2 pixels off the corner, yet the vertex must end on the target itself:
    // the grab offset is not carried along. The target comes from landed() because mouse events
    // carry whole pixels, and an unrounded scene point could miss the 1e-6 tolerance.
    drag(w, w.view->mapToScene(pixel(w, {900, 900}) + QPoint(3, 2)), target);
    const Measurement& floor = by_id(w, 1);
    EXPECT_NEAR(floor.points[2].x, target.x(), 1e-6);
    EXPECT_NEAR(floor.points[2].y, target.y(), 1e-6);
    EXPECT_EQ(floor.points[0], (Point{100, 100})) << "the other vertices stay";
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1) << "one step for the whole drag";
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Edit geometry"));
    // Pulling the corner from (900, 900) to about (980, 1000) grows the outline from 640000 to
    // about 712000 square scene units, while the hole stays as it was.
    EXPECT_GT(floor.value, value_before) << "the value follows at the release";
    EXPECT_EQ(w._drag_handle, nullptr);
    EXPECT_EQ(w.mode, ToolMode::Edit);
    EXPECT_EQ(w._edit_handles[2]->scenePos(), target) << "the handle stays where it was dropped";

    // A press and a release on a handle, nothing moved between, still records its step.
    const QPoint still = pixel(w, {100, 100});
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, still);
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, still);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 2);
    EXPECT_EQ(by_id(w, 1).points[0], (Point{100, 100}));
    // Takes back the step of the motionless press; the next undo takes back the drag and brings
    // the square back.
    state_controller::action_undo(w);

    state_controller::action_undo(w);
    EXPECT_EQ(by_id(w, 1).points, square(100, 100, 800));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);
    EXPECT_EQ(w._graphics_by_mid.count(1), 1u) << "redrawn after the undo";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VertexEditTest, ShiftClicksDeleteAndAddPoints)
{
    KelvoranQt& w = open_page();
    click(w, {700, 700});
    ASSERT_EQ(w._edit_mid, 1);
    const std::size_t steps = w.history_section()._undo_stack.size();

    click(w, {100, 100}, Qt::ShiftModifier);
    EXPECT_EQ(status(w), QStringLiteral("Point deleted."));
    // The remaining points keep their order, so the closing segment now runs from (100, 900) to
    // (900, 100).
    EXPECT_EQ(by_id(w, 1).points, (PointList{{900, 100}, {900, 900}, {100, 900}}));
    EXPECT_EQ(w._edit_handles.size(), 3) << "fresh handles";
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);

    // A triangle keeps its three points.
    click(w, {900, 900}, Qt::ShiftModifier);
    EXPECT_EQ(status(w), QStringLiteral("Delete point: measurement geometry cannot be changed here."));
    EXPECT_EQ(by_id(w, 1).points.size(), 3u);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1) << "a refused delete records nothing";

    // Away from every handle: a point on the nearest segment, the closing one here.
    const QPointF at = landed(w, {480, 520});
    click(w, at, Qt::ShiftModifier);
    EXPECT_EQ(status(w), QStringLiteral("Point added."));
    const PointList added = by_id(w, 1).points;
    ASSERT_EQ(added.size(), 4u);
    EXPECT_NEAR(added[3].x, at.x(), 1e-6) << "on the closing segment, after its start";
    EXPECT_NEAR(added[3].y, at.y(), 1e-6);
    EXPECT_EQ(w._edit_handles.size(), 4);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 2);
    EXPECT_EQ(w._edit_mid, 1) << "still in vertex edit";

    // Two undos are enough for three Shift-clicks, since the refused delete left no step: the
    // first removes the added point, the second restores the deleted corner.
    state_controller::action_undo(w);
    EXPECT_EQ(by_id(w, 1).points.size(), 3u);
    state_controller::action_undo(w);
    EXPECT_EQ(by_id(w, 1).points, square(100, 100, 800));
}

TEST_F(VertexEditTest, DraggingACutoutMovesItsHoleInTheParent)
{
    KelvoranQt& w = open_page();
    // This spot lies inside the floor's outline too, but within its hole, so the cut-out is the
    // one picked.
    click(w, {350, 350});
    ASSERT_EQ(w._edit_mid, 3) << "the shaft has no Area twin: it is edited itself";
    const double floor_before = by_id(w, 1).value;
    const QPointF target = landed(w, {270, 280});
    drag(w, {300, 300}, target);
    const Measurement& shaft = by_id(w, 3);
    EXPECT_NEAR(shaft.points[0].x, target.x(), 1e-6);
    const Measurement& floor = by_id(w, 1);
    ASSERT_TRUE(floor.holes);
    EXPECT_EQ(floor.holes->front(), shaft.points) << "the parent's hole follows at once";
    EXPECT_EQ(shaft.cutout_parent_mid, 1);
    // The hole grows from 10000 to about 12500 square scene units when its corner moves from (300,
    // 300) to about (270, 280).
    EXPECT_LT(floor.value, floor_before) << "the larger hole takes more of the floor at the release";

    // The drag changed two measurements, but a single undo has to bring the parent's hole back as
    // well.
    state_controller::action_undo(w);
    EXPECT_EQ(by_id(w, 1).holes->front(), square(300, 300, 100));
}

TEST_F(VertexEditTest, MenuPointFunctionsActOnTheMeasurementAtTheRightClick)
{
    KelvoranQt& w = open_page();
    const std::size_t steps = w.history_section()._undo_stack.size();
    ASSERT_TRUE(vc::action_add_point(w, 2, {500, 1230}));
    // The new vertex sits where it was asked for, 30 units off the old line, and is not projected
    // onto it. Its place in the list comes from the segment it splits.
    EXPECT_EQ(by_id(w, 2).points, (PointList{{100, 1200}, {500, 1230}, {900, 1200}}));
    EXPECT_EQ(w._edit_mid, 2);
    EXPECT_EQ(w.mode, ToolMode::Edit);
    EXPECT_EQ(w._edit_handles.size(), 3) << "one per vertex";
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);

    // The position need not hit a vertex exactly: this one is about 14 units from the point just
    // added.
    ASSERT_TRUE(vc::action_delete_point(w, 2, {510, 1220}));
    EXPECT_EQ(by_id(w, 2).points.size(), 2u);
    // At the minimum of a line the delete changes nothing and says nothing.
    ASSERT_TRUE(vc::action_delete_point(w, 2, {100, 1200}));
    EXPECT_EQ(by_id(w, 2).points.size(), 2u);
    // The delete at the minimum counts as a step here, unlike the refused Shift-click on a
    // triangle. The unknown id 99 below returns false and adds none.
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 3);
    EXPECT_FALSE(vc::action_add_point(w, 99, {0, 0}));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 3);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VertexEditTest, UnderIsolationAClickBesideAHiddenLineLeavesItAlone)
{
    KelvoranQt& w = open_page();
    w._isolate_item_index = by_id(w, 1).item_idx;
    // Setting the index alone does not take graphics away; the redraw drops the kerb from the page
    // before the click.
    measurement_graphics::redraw_page_measurements(w);
    ASSERT_EQ(w._graphics_by_mid.count(2), 0u) << "the kerb is not drawn";
    click(w, {500, 1203});
    EXPECT_FALSE(w._edit_mid) << "a line that is not drawn does not go into edit";
    EXPECT_TRUE(w._edit_handles.isEmpty());
    // The isolated floor still goes into edit.
    click(w, {700, 700});
    EXPECT_EQ(w._edit_mid, 1);
}

TEST_F(VertexEditTest, EscEndsTheEditAndAnotherClickMovesIt)
{
    KelvoranQt& w = open_page();
    click(w, {700, 700});
    ASSERT_EQ(w._edit_handles.size(), 4);
    // A click on the kerb moves vertex edit there with its own two handles.
    click(w, {500, 1202});
    EXPECT_EQ(w._edit_mid, 2);
    EXPECT_EQ(w._edit_handles.size(), 2);
    w.activateWindow();
    w.view->setFocus();
    QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
    EXPECT_FALSE(w._edit_mid);
    EXPECT_TRUE(w._edit_handles.isEmpty());
    EXPECT_EQ(w.mode, ToolMode::Select);
    // The handle list being empty does not prove the graphics are gone, so the scene itself is
    // searched by tag.
    for (QGraphicsItem* graphic : w.scene->items())
        EXPECT_NE(graphic->data(0).toString(), QStringLiteral("handle")) << "no handle left in the scene";
}

TEST_F(VertexEditTest, UnreadableAndHugeCoordinatesStayWithTheirMeasurement)
{
    KelvoranQt& w = open_page();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Measurement broken =
        measurement(7, by_id(w, 1).item_idx, "Area", {{100, 1300}, {nan, 1300}, {1e300, 1400}, {100, 1400}});
    w.takeoff_section().measurements.push_back(broken);
    Measurement stray = measurement(8, by_id(w, 3).item_idx, "Cutout", {{nan, nan}, {1, 1}, {2, 1}});
    stray.cutout_parent_mid = 1;
    // The floor has a single hole, so index 5 points past its list; an edit of this cut-out must
    // neither write there nor replace the real hole.
    stray.cutout_hole_index = 5;
    w.takeoff_section().measurements.push_back(stray);
    measurement_graphics::redraw_page_measurements(w);

    vc::_enter_edit_mode(w, 7);
    // Only the NaN vertex goes without a handle; 1e300 is huge but finite and keeps its own.
    EXPECT_EQ(w._edit_handles.size(), 3) << "no handle at the unreadable vertex";
    ASSERT_TRUE(vc::action_add_point(w, 7, {150, 1350}));
    ASSERT_TRUE(vc::action_delete_point(w, 7, {1e300, 1400}));
    vc::_apply_handle_move(w, 0, {nan, 5});
    EXPECT_EQ(by_id(w, 7).points[0], (Point{100, 1300})) << "an unreadable pointer moves nothing";
    // Editing a cut-out normally updates its parent's hole, so this is the call that could carry
    // NaN points into the floor.
    ASSERT_TRUE(vc::action_add_point(w, 8, {5, 5}));
    click(w, {120, 1350});
    click(w, {700, 700});
    // The floor and its hole never took anything from them.
    const Measurement& floor = by_id(w, 1);
    EXPECT_EQ(floor.points, square(100, 100, 800));
    ASSERT_TRUE(floor.holes);
    EXPECT_EQ(*floor.holes, std::vector<PointList>{square(300, 300, 100)});
    // Catches a value spoiled by NaN or infinity even where the points still compare equal.
    EXPECT_TRUE(std::isfinite(floor.value));
    EXPECT_EQ(w._edit_mid, 1);
}

} // namespace
} // namespace kelvoran::ui
