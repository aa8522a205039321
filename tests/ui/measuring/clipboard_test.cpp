// Copying, pasting, moving, turning and mirroring measurements on the real window offscreen, on the
// take-off page of the editing tests: the copy and paste keys with the question after the paste, the
// two-click move with its preview, the three-click rotation whose preview leaves the records alone,
// the typed angle and the mirror menu; each change one undo step, taken back by one Undo.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"

#include "ui/measuring/takeoff_page.h"

#include <QAction>
#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QMenu>

#include <cmath>
#include <functional>

namespace kelvoran::ui {
namespace {

namespace cc = clipboard_controller;

// Fixture for the transform tests. open() builds the window and wires the paste question; a test
// then drives it with mouse, keys or direct controller calls and checks three things: the records
// against a copy taken beforehand, the status text, and the length of the undo stack. Graphics are
// checked apart from records, because a preview may shift or turn the drawn items while the
// records have to stay equal until the last click. click(), landed(), status() and boxes come from
// the base fixture.
class ClipboardTest : public takeoff_page::TakeoffPageTest
{
protected:
    // The page, the paste question answered as answer says, the whole take-off in view so that
    // every click lands on the plan.
    KelvoranQt& open()
    {
        KelvoranQt& w = open_page();
        // The lambda reads answer when the question is asked, not when it is installed, so a test
        // may set answer after open(). It also pins Yes as the default button and logs "title:
        // text", which lets a test prove how many questions came up.
        w.prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons, QMessageBox::StandardButton def) {
            questions << title + QStringLiteral(": ") + text;
            EXPECT_EQ(def, QMessageBox::Yes);
            return answer;
        };
        // Screen positions come from mapFromScene with this zoom, which rounds to whole viewport
        // pixels. A click therefore lands near, not exactly on, the scene point a test names.
        w.view->fitInView(QRectF(0, 0, 1300, 1650), Qt::KeepAspectRatio);
        return w;
    }

    void move_to(KelvoranQt& w, const QPointF& scene)
    {
        QTest::mouseMove(w.view->viewport(), w.view->mapFromScene(scene));
    }
    // The window is activated and the view focused first: a Qt shortcut with window context fires
    // only in the active window, and the keys themselves go to the viewport.
    void press_keys(KelvoranQt& w, const QKeySequence& sequence)
    {
        w.activateWindow();
        w.view->setFocus();
        QTest::keySequence(w.view->viewport(), sequence);
    }

    // Looks the record up anew on each call and throws instead of handing back null, which
    // GoogleTest reports as a failure of that test. The reference is to the live record, so fetch
    // it again after a command that adds, removes or restores records.
    static const Measurement& by_id(const KelvoranQt& w, int id)
    {
        const Measurement* m = measurement_with_id(w.takeoff_section().measurements, id);
        if (m == nullptr)
            throw std::runtime_error("no measurement with that id");
        return *m;
    }
    // The size check comes first so that the loop can't index past want. An ASSERT leaves only
    // this helper: the test is marked failed but its body goes on. A coordinate that is not a
    // number fails too, since EXPECT_NEAR can't hold for it.
    static void expect_points_near(const PointList& got, const PointList& want, double tol = 1e-6)
    {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, want[i].x, tol) << "point " << i;
            EXPECT_NEAR(got[i].y, want[i].y, tol) << "point " << i;
        }
    }
    // Moves outer points only; holes are checked separately against the cut-out that fills them.
    static PointList shifted(const PointList& points, const QPointF& by)
    {
        PointList out;
        for (const Point& p : points)
            out.push_back({p.x + by.x(), p.y + by.y()});
        return out;
    }

    // Grows with each question asked during one test, in order, so comparing the whole list also
    // shows that nothing was asked twice.
    QStringList questions;
    // Yes sends a paste straight on into the move tool; tests that want the copies left in place
    // set No before pasting.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// Follows one copied pair through paste and move, then takes the two steps back one at a time. The
// pair is a floor and its cut-out, so the test also covers the link between them and the hole the
// floor keeps for it.
TEST_F(ClipboardTest, CopyPasteAndMoveThePastedPairThenUndoEach)
{
    KelvoranQt& w = open();
    // A full copy of the list, not a reference: it has to survive the edits to serve as the
    // expected result after the undos.
    const std::vector<Measurement> original = w.takeoff_section().measurements;
    // The floor alone is selected: its cut-out comes along.
    click(w, {700, 700}, Qt::ControlModifier);
    // This Ctrl+click lies in the shaft; after it the selection reads 1 and 3, which gives the two
    // records on the clipboard.
    click(w, {350, 350}, Qt::ControlModifier);
    ASSERT_EQ(selection_controller::current_selected_measurement_ids(w), (std::set<int>{1, 3}));
    press_keys(w, QKeySequence::Copy);
    EXPECT_EQ(status(w), QStringLiteral("Copied 2 measurement(s)."));
    ASSERT_EQ(w._measurement_clipboard.size(), 2u);

    // Counted after the copy, so that the paste has to be step + 1 and the move step + 2.
    const std::size_t steps = w.history_section()._undo_stack.size();
    press_keys(w, QKeySequence::Paste);
    ASSERT_EQ(questions,
              QStringList{QStringLiteral("Move pasted measurements?: Do you want to move the pasted "
                                         "measurements now?")});
    ASSERT_EQ(w.takeoff_section().measurements.size(), 5u);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Paste measurements"));
    // Pasted records are appended: the three originals hold places 0 to 2, so the floor's copy
    // sits at 3 and the shaft's at 4.
    const int floor_copy = w.takeoff_section().measurements[3].id;
    const int shaft_copy = w.takeoff_section().measurements[4].id;
    // The copied link has to name the new floor, not record 1. Were the old id kept, moving the
    // copy would write into the original's hole.
    EXPECT_EQ(by_id(w, shaft_copy).cutout_parent_mid, floor_copy) << "the copied pair is a pair at once";
    expect_points_near(by_id(w, floor_copy).points, original[0].points);
    EXPECT_GT(by_id(w, floor_copy).value, 0.0) << "values recomputed";
    EXPECT_EQ(w.mode, ToolMode::MoveSelectionPending);
    EXPECT_EQ(status(w), QStringLiteral("Move: click a start point, drag, release to place."));

    // Two clicks with a preview between them: the preview moves graphics, never the records.
    const QPointF from = landed(w, {700, 700});
    const QPointF to = landed(w, {900, 770});
    click(w, {700, 700});
    EXPECT_EQ(w.mode, ToolMode::MoveSelectionTarget);
    EXPECT_EQ(status(w), QStringLiteral("Move: choose destination (second click)."));
    move_to(w, {900, 770});
    expect_points_near(by_id(w, floor_copy).points, original[0].points);
    ASSERT_EQ(w._graphics_by_mid.count(floor_copy), 1u);
    for (const QGraphicsItem* g : w._graphics_by_mid.at(floor_copy)) {
        // An item that ignores transformations keeps its size on screen at any zoom, and its
        // position isn't held to the plain offset here. The remaining items are expected to carry
        // exactly the offset as their position.
        if (!g->flags().testFlag(QGraphicsItem::ItemIgnoresTransformations)) {
            EXPECT_NEAR(g->pos().x(), to.x() - from.x(), 1e-9);
            EXPECT_NEAR(g->pos().y(), to.y() - from.y(), 1e-9);
        }
    }
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1) << "nothing recorded while previewing";
    click(w, {900, 770});
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_EQ(status(w), QStringLiteral("Move: nihutati 2 objekti."));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 2);
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Move measurements"));
    expect_points_near(by_id(w, floor_copy).points, shifted(original[0].points, to - from));
    // The pasted pair moved together; the original keeps its hole where it was.
    ASSERT_TRUE(by_id(w, floor_copy).holes);
    // The rule for a linked pair: the floor's hole has the same points as its cut-out. A move has
    // to write both, or the floor would show a hole where no shaft lies.
    expect_points_near(by_id(w, floor_copy).holes->front(), by_id(w, shaft_copy).points);
    // The original pair must be untouched: same hole, and the shaft still linked to floor 1.
    EXPECT_EQ(by_id(w, 1).holes, original[0].holes);
    EXPECT_EQ(by_id(w, 3).cutout_parent_mid, 1);

    // The first undo takes back the move alone, so five records remain and the copy lies over the
    // original again; the second removes the pasted pair and leaves the three records exactly as
    // they were.
    state_controller::action_undo(w);
    ASSERT_EQ(w.takeoff_section().measurements.size(), 5u);
    expect_points_near(by_id(w, floor_copy).points, original[0].points);
    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().measurements, original);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// The other two ways through the tools: a copy with nothing selected, which asks for a rectangle,
// and a paste answered with No, which ends in Select mode instead of a move.
TEST_F(ClipboardTest, PasteWithoutMovingAndTheCopyRectangle)
{
    KelvoranQt& w = open();
    answer = QMessageBox::No;
    // Nothing selected: Copy starts the rectangle, which takes what has a vertex in it.
    w.btn_measure_copy->click();
    EXPECT_EQ(w.mode, ToolMode::CopyRectSelect);
    EXPECT_EQ(status(w), QStringLiteral("Copy: drag a rectangle to select visible measurements."));
    // The rectangle spans x 80 to 150 and y 1180 to 1220. It holds the line's end at (100, 1200)
    // but not the one at (900, 1200), so one vertex inside is enough to take the whole line.
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, w.view->mapFromScene(QPointF(80, 1180)));
    QTest::mouseMove(w.view->viewport(), w.view->mapFromScene(QPointF(150, 1220)));
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, w.view->mapFromScene(QPointF(150, 1220)));
    EXPECT_EQ(status(w), QStringLiteral("Copied 1 measurement(s)."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    // The rubber band item has to be gone once the button is released, with the pointer cleared as
    // well.
    EXPECT_EQ(w._auto_rect_item, nullptr);

    const std::size_t steps = w.history_section()._undo_stack.size();
    cc::paste_measurements(w);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(w.mode, ToolMode::Select) << "No leaves the copies where they lie";
    ASSERT_EQ(w.takeoff_section().measurements.size(), 4u);
    // The copy is appended, so back() is the new record; it lies on the line it came from, which
    // is the second record of the page.
    EXPECT_EQ(w.takeoff_section().measurements.back().typ, QStringLiteral("Linear"));
    expect_points_near(w.takeoff_section().measurements.back().points,
                       w.takeoff_section().measurements[1].points);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().measurements.size(), 3u);

    // An empty rectangle copies nothing and keeps the clipboard.
    cc::copy_measurements(w);
    // Press and release on the same pixel give a rectangle without any extent. The clipboard
    // checked below still holds the line from the first copy.
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, w.view->mapFromScene(QPointF(1100, 300)));
    EXPECT_EQ(status(w), QStringLiteral("Copy: rectangle did not overlap any visible measurements."));
    EXPECT_EQ(w._measurement_clipboard.size(), 1u);
}

// Rotation needs a base, a reference direction and a placing click. The test checks that records
// and undo stack hold still until the third valid click, then that Esc drops a rotation under way.
TEST_F(ClipboardTest, RotateByThreeClicksChangesTheRecordsOnlyAtTheLast)
{
    KelvoranQt& w = open();
    const std::vector<Measurement> original = w.takeoff_section().measurements;
    click(w, {500, 1201}, Qt::ControlModifier);
    w.btn_rotate_measurements->click();
    EXPECT_EQ(w.mode, ToolMode::RotateSelectionPending);
    EXPECT_EQ(status(w), QStringLiteral("Rotate: click base point."));
    // The three landed points are taken before the first click and feed the expected angle further
    // down, so that it rests on the pixels hit rather than on round numbers.
    const QPointF base = landed(w, {100, 1200});
    const QPointF reference = landed(w, {500, 1200});
    const QPointF cursor = landed(w, {100, 1400});
    click(w, {100, 1200});
    EXPECT_EQ(status(w), QStringLiteral("Rotate: click reference direction."));
    click(w, {500, 1200});
    EXPECT_EQ(status(w), QStringLiteral("Rotate: move mouse to rotate, click to place."));
    // A third click on the base has no angle: the tool waits.
    click(w, {100, 1200});
    EXPECT_EQ(status(w), QStringLiteral("Rotate: choose a point away from the base point."));
    EXPECT_EQ(w.mode, ToolMode::RotateSelectionTarget);

    const std::size_t steps = w.history_section()._undo_stack.size();
    move_to(w, {100, 1400});
    EXPECT_TRUE(status(w).startsWith(QStringLiteral("Rotate: "))) << status(w).toStdString();
    EXPECT_TRUE(status(w).endsWith(QStringLiteral(" deg; click to place."))) << status(w).toStdString();
    EXPECT_EQ(w.takeoff_section().measurements, original) << "the preview turns graphics only";
    // One turned item among the line's graphics is enough; the test doesn't ask that all of them
    // carry a transform.
    bool turned = false;
    for (const QGraphicsItem* g : w._graphics_by_mid.at(2))
        turned = turned || !g->transform().isIdentity();
    EXPECT_TRUE(turned);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);

    click(w, {100, 1400});
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Rotate measurements"));
    // About a quarter turn clockwise about the base: the far end swings below it.
    const double angle = std::atan2(cursor.y() - base.y(), cursor.x() - base.x()) -
                         std::atan2(reference.y() - base.y(), reference.x() - base.x());
    PointList want;
    for (const Point& p : original[1].points) {
        const double dx = p.x - base.x(), dy = p.y - base.y();
        want.push_back({base.x() + dx * std::cos(angle) - dy * std::sin(angle),
                        base.y() + dx * std::sin(angle) + dy * std::cos(angle)});
    }
    expect_points_near(by_id(w, 2).points, want);
    // The far end, 800 to the right of the base, swings to about (100, 2000). The loose bound
    // confirms the direction: a turn the other way would put it near y 400.
    EXPECT_GT(by_id(w, 2).points[1].y, 1500.0);
    EXPECT_TRUE(status(w).startsWith(QStringLiteral("Rotate: rotated 1 object(s) by ")));
    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().measurements, original);

    // Esc in the middle puts the graphics back and changes nothing.
    click(w, {500, 1201}, Qt::ControlModifier);
    w.btn_rotate_measurements->click();
    click(w, {100, 1200});
    click(w, {500, 1200});
    move_to(w, {100, 1400});
    QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(status(w), QStringLiteral("Rotate: cancelled."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    // Here each graphic of the line has to be back at the identity transform, not just one: a
    // leftover turn would show the line away from its record.
    for (const QGraphicsItem* g : w._graphics_by_mid.at(2))
        EXPECT_TRUE(g->transform().isIdentity());
    EXPECT_EQ(w.takeoff_section().measurements, original);
}

// Calls the controller directly, with the angle passed in or typed into the prompt, then mirrors
// through the toolbar menu. The empty selection, the zero angle and the cancelled prompt must each
// leave the undo stack alone.
TEST_F(ClipboardTest, TypedAngleAndMirrorEachOneUndoStep)
{
    KelvoranQt& w = open();
    const std::vector<Measurement> original = w.takeoff_section().measurements;
    // Nothing selected: each says so and records nothing.
    const std::size_t steps = w.history_section()._undo_stack.size();
    cc::rotate_selected_measurements(w, 90.0);
    EXPECT_EQ(status(w),
              QStringLiteral("Rotate: select at least one measurement or earthwork object first."));
    cc::mirror_selected_measurements(w, QStringLiteral("vertical"));
    EXPECT_EQ(status(w),
              QStringLiteral("Mirror: select at least one measurement or earthwork object first."));
    cc::start_move_selected_measurements(w);
    EXPECT_EQ(status(w), QStringLiteral("Move: select at least one measurement or earthwork object first."));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);

    click(w, {500, 1201}, Qt::ControlModifier);
    QStringList asked;
    std::optional<double> typed = 90.0;
    // asked and typed are captured by reference, so changing typed later in the test changes what
    // the next prompt returns. The checks inside pin what the prompt is offered: 90 as the start
    // value, limits of 3600 either way and three decimals.
    w.prompts.number = [&](QWidget*, const QString& title, const QString& label, double value, double min,
                           double max, int decimals) {
        asked << title + QStringLiteral(" | ") + label;
        EXPECT_EQ(value, 90.0);
        EXPECT_EQ(min, -3600.0);
        EXPECT_EQ(max, 3600.0);
        EXPECT_EQ(decimals, 3);
        return typed;
    };
    // Without an angle argument the command asks for one through the prompt set above.
    cc::rotate_selected_measurements(w);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Rotate measurements | Angle clockwise (degrees):")});
    EXPECT_EQ(status(w), QStringLiteral("Rotate: rotated 1 object(s) by 90 deg."));
    // About the line's middle (500, 1200): its ends swing to above and below it.
    expect_points_near(by_id(w, 2).points, {{500, 800}, {500, 1600}});
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().measurements, original);

    typed = 0.0;
    // The line has to be selected here: otherwise the status below would ask for a selection
    // instead of reporting the zero angle.
    click(w, {500, 1201}, Qt::ControlModifier);
    cc::rotate_selected_measurements(w);
    EXPECT_EQ(status(w), QStringLiteral("Rotate: angle is 0."));
    // An empty optional stands for a cancelled prompt, which is a different path from the typed 0
    // before it.
    typed.reset();
    cc::rotate_selected_measurements(w);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps) << "cancelled or zero: nothing recorded";

    // The floor mirrored from the toolbar's menu takes its cut-out and hole along.
    click(w, {700, 700}, Qt::ControlModifier);
    // The vertical entry is found by its place in the menu, so reordering the menu's actions
    // breaks this test.
    QAction* vertical = w.btn_mirror_measurements->menu()->actions().at(1);
    ASSERT_TRUE(vertical->isEnabled());
    vertical->trigger();
    EXPECT_EQ(status(w), QStringLiteral("Mirror: mirrored 3 object(s) (vertical)."))
        << "the kerb, floor and shaft";
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Mirror measurements"));
    // The reference is used only up to the undo, which may replace the records it points into.
    const Measurement& floor = by_id(w, 1);
    ASSERT_TRUE(floor.holes);
    expect_points_near(floor.holes->front(), by_id(w, 3).points);
    // Equality of hole and shaft would also hold if neither had moved; this shows that the mirror
    // really reached the shaft.
    EXPECT_NE(by_id(w, 3).points, original[2].points);
    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().measurements, original);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// Starts the move from the keyboard and drops it while the preview shows, so that no record
// changes and no selection ids stay behind in the tool.
TEST_F(ClipboardTest, TheMKeyStartsAMoveAndEscTakesThePreviewBack)
{
    KelvoranQt& w = open();
    const std::vector<Measurement> original = w.takeoff_section().measurements;
    click(w, {500, 1201}, Qt::ControlModifier);
    w.activateWindow();
    w.view->setFocus();
    QTest::keyClick(w.view->viewport(), Qt::Key_M);
    EXPECT_EQ(w.mode, ToolMode::MoveSelectionPending);
    click(w, {500, 1200});
    move_to(w, {600, 1300});
    // Guards the Esc checks below: without a visibly shifted graphic first, finding all positions
    // at zero afterwards would prove nothing.
    bool shifted_graphic = false;
    for (const QGraphicsItem* g : w._graphics_by_mid.at(2))
        shifted_graphic = shifted_graphic || !g->pos().isNull();
    EXPECT_TRUE(shifted_graphic);
    QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(status(w), QStringLiteral("Move: cancelled."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    for (const QGraphicsItem* g : w._graphics_by_mid.at(2)) {
        if (!g->flags().testFlag(QGraphicsItem::ItemIgnoresTransformations)) {
            EXPECT_TRUE(g->pos().isNull());
        }
    }
    // Ids left here would let a later click act on a move that was already given up.
    EXPECT_TRUE(w._move_selection_ids.empty());
    EXPECT_EQ(w.takeoff_section().measurements, original);
}

// Broken records among a whole page selected: a cut-out linked to itself, one whose hole index is
// past its parent's holes, an area with a point that is no number and a line at 1e300. Every command
// runs on the whole page as one undo step, the broken records spread nothing to the others, and
// undoing every step gives the page back.
TEST_F(ClipboardTest, AWholePageWithBrokenRecordsThroughEveryCommand)
{
    KelvoranQt& w = open();
    // With No, the paste finishes as a single step and doesn't leave a pending move in the way of
    // the next command.
    answer = QMessageBox::No;
    // Following the parent link from this record leads from 10 back to 10, so a walk along the
    // links has to notice the repeat or it would not end.
    Measurement self_linked = measurement(10, 2, "Cutout", takeoff_page::square(600, 600, 50));
    self_linked.cutout_parent_mid = 10;
    self_linked.cutout_hole_index = 0;
    Measurement past_holes = measurement(11, 2, "Cutout", takeoff_page::square(150, 150, 40));
    past_holes.cutout_parent_mid = 1;
    // Record 11 points at hole 9 of floor 1. A transform that writes the cut-out's points to its
    // parent's hole has to check the index first, or it would write past the end of the list.
    past_holes.cutout_hole_index = 9;
    w.takeoff_section().measurements.push_back(self_linked);
    w.takeoff_section().measurements.push_back(past_holes);
    w.takeoff_section().measurements.push_back(
        measurement(12, 0, "Area", {{std::nan(""), 10}, {50, 10}, {50, 50}}));
    // Each coordinate is a finite double, but its square is not: 1e300 squared would be 1e600, far
    // past the largest double. Lengths or centres worked out carelessly could turn infinite and
    // pass that on to the other records.
    w.takeoff_section().measurements.push_back(
        measurement(13, 1, "Linear", {{1e300, 1e300}, {-1e300, 1e300}}));
    // The records were added by hand with ids up to 13, so the counter has to be moved past them;
    // otherwise a pasted copy could get an id already in use.
    w.takeoff_section()._next_measurement_id = 14;
    // Selection works on the graphics, and records pushed straight into the list have none until
    // this rebuild.
    item_flow_seams(w)._rebuild_measurement_graphics(w);
    const std::vector<Measurement> original = w.takeoff_section().measurements;
    const std::size_t steps = w.history_section()._undo_stack.size();

    // Called again before the commands because the set of records grows with the paste; it walks
    // the current list, so pasted copies are selected too.
    const auto select_page = [&w] {
        for (const Measurement& m : w.takeoff_section().measurements)
            selection_controller::set_measurement_graphics_selected(w, m.id, true);
    };
    // Record 12 is skipped because it starts out with a coordinate that isn't a number. The
    // exemption goes by id, so a pasted copy, which gets a new id, must be finite like the others.
    const auto nothing_spread = [&w](const char* after) {
        for (const Measurement& m : w.takeoff_section().measurements) {
            if (m.id == 12)
                continue;
            for (const Point& p : m.points)
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << after << ": measurement " << m.id;
        }
    };
    // Counts the commands that recorded a step. It sets the expected stack length after each one
    // and, at the end, how many undos bring the page back.
    int done = 0;
    const auto one_step_each = [&](const char* after) {
        ++done;
        EXPECT_EQ(w.history_section()._undo_stack.size(), steps + static_cast<std::size_t>(done)) << after;
        nothing_spread(after);
    };

    select_page();
    cc::copy_measurements(w);
    EXPECT_TRUE(status(w).startsWith(QStringLiteral("Copied "))) << status(w).toStdString();
    cc::paste_measurements(w);
    // Only growth is required here, not a fixed count, as the test doesn't settle which of the
    // broken records get copied.
    EXPECT_GT(w.takeoff_section().measurements.size(), original.size());
    one_step_each("paste");

    select_page();
    cc::start_move_selected_measurements(w);
    click(w, {700, 700});
    click(w, {720, 690});
    EXPECT_TRUE(status(w).startsWith(QStringLiteral("Move: nihutati "))) << status(w).toStdString();
    one_step_each("move");

    select_page();
    cc::rotate_selected_measurements(w, 45.0);
    EXPECT_TRUE(status(w).endsWith(QStringLiteral(" by 45 deg."))) << status(w).toStdString();
    one_step_each("typed rotation");

    select_page();
    cc::mirror_selected_measurements(w, QStringLiteral("horizontal"));
    EXPECT_TRUE(status(w).endsWith(QStringLiteral("(horizontal)."))) << status(w).toStdString();
    one_step_each("mirror");

    select_page();
    cc::start_rotate_selected_measurements(w);
    click(w, {700, 700});
    click(w, {900, 700});
    move_to(w, {700, 900});
    click(w, {700, 900});
    EXPECT_TRUE(status(w).startsWith(QStringLiteral("Rotate: rotated "))) << status(w).toStdString();
    one_step_each("rotation by clicks");

    // The typed angle: an unreadable one counts as 0, one past the range is held to it.
    select_page();
    cc::rotate_selected_measurements(w, std::nan(""));
    EXPECT_EQ(status(w), QStringLiteral("Rotate: angle is 0."));
    // The unreadable angle records nothing, so done stays as it is and the selection is still
    // there for the next call.
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + static_cast<std::size_t>(done));
    // 7200 is held to 3600, ten full turns. The shapes end up about where they were, yet the
    // command still counts as one undo step.
    cc::rotate_selected_measurements(w, 7200.0);
    EXPECT_TRUE(status(w).endsWith(QStringLiteral(" by 3600 deg."))) << status(w).toStdString();
    one_step_each("a turn past the range");

    for (int i = 0; i < done; ++i)
        state_controller::action_undo(w);
    ASSERT_EQ(w.takeoff_section().measurements.size(), original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        // Record 12 can't be compared: a value that isn't a number is unequal even to itself, so
        // the check would fail on an unchanged record.
        if (original[i].id != 12) {
            EXPECT_EQ(w.takeoff_section().measurements[i], original[i]) << "measurement " << original[i].id;
        }
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// The box of the points a shape is drawn through, and that of a measurement's outer points.
QRectF drawn_box(const QGraphicsItem* g)
{
    // The box is read in the item's own coordinates and leaves out its position and transform. An
    // item that was merely shifted or turned by a preview would therefore still give the old box
    // and fail the comparison.
    if (const auto* path = qgraphicsitem_cast<const QGraphicsPathItem*>(g))
        return path->path().boundingRect();
    if (const auto* polygon = qgraphicsitem_cast<const QGraphicsPolygonItem*>(g))
        return polygon->polygon().boundingRect();
    // Any other kind of item gives an empty box at the origin, which doesn't match the box of a
    // record drawn elsewhere.
    return {};
}

QRectF points_box(const PointList& points)
{
    // Holes are left out: they lie within the outline and don't widen the box.
    QPolygonF polygon;
    for (const Point& p : points)
        polygon << QPointF(p.x, p.y);
    return polygon.boundingRect();
}

// A transform redraws the measurements it changed (and a parent whose hole followed) and leaves
// every other graphic of the page as it was, the same objects with the same drawing; the page then
// looks exactly as the rebuild of the whole page would draw it, stacking order, outlines and the
// measurement in vertex edit included.
TEST_F(ClipboardTest, ATransformRedrawsOnlyWhatItChanged)
{
    struct Case
    {
        const char* what;
        // The selection (or vertex edit) the command acts on, then the command.
        std::function<void(KelvoranQt&)> choose;
        std::function<void(KelvoranQt&)> edit;
        // Ids whose points or holes the command is meant to change. A parent belongs here when
        // only its hole follows, as with floor 1 when shaft 3 is turned alone.
        std::set<int> changed;
    };
    const std::vector<Case> cases = {
        {"a typed rotation of the kerb",
         [this](KelvoranQt& w) {
             click(w, {500, 1201}, Qt::ControlModifier);
         },
         [](KelvoranQt& w) { cc::rotate_selected_measurements(w, 90.0); },
         {2}},
        {"the floor moved by two clicks, its shaft along",
         [this](KelvoranQt& w) {
             click(w, {700, 700}, Qt::ControlModifier);
         },
         [this](KelvoranQt& w) {
             cc::start_move_selected_measurements(w);
             click(w, {700, 700});
             move_to(w, {760, 720});
             click(w, {760, 720});
         },
         {1, 3}},
        {"the shaft turned alone, which writes the floor's hole",
         [this](KelvoranQt& w) {
             click(w, {350, 350}, Qt::ControlModifier);
         },
         [](KelvoranQt& w) { cc::rotate_selected_measurements(w, 30.0); },
         {1, 3}},
        {"the kerb turned while in vertex edit",
         [this](KelvoranQt& w) {
             // A click without Ctrl opens the line for vertex edit, so this case also covers a
             // rotation that has to redraw a measurement together with its edit state.
             click(w, {500, 1201});
             ASSERT_EQ(w._edit_mid, 2);
         },
         [](KelvoranQt& w) { cc::rotate_selected_measurements(w, 45.0); },
         {2}},
        {"the floor mirrored, its shaft along",
         [this](KelvoranQt& w) {
             click(w, {700, 700}, Qt::ControlModifier);
         },
         [](KelvoranQt& w) { cc::mirror_selected_measurements(w, QStringLiteral("vertical")); },
         {1, 3}},
        {"the kerb turned by three clicks",
         [this](KelvoranQt& w) {
             click(w, {500, 1201}, Qt::ControlModifier);
         },
         [this](KelvoranQt& w) {
             w.btn_rotate_measurements->click();
             click(w, {100, 1200});
             click(w, {500, 1200});
             // From the base (100, 1200) the cursor lies at (200, 300), about 56 degrees from the
             // reference direction, so this case isn't a plain quarter turn.
             move_to(w, {300, 1500});
             click(w, {300, 1500});
         },
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh window. The project lock is released through the old
        // window, so that has to come before the window is destroyed.
        if (opened)
            release_project_lock(*opened);
        opened.reset();
        KelvoranQt& w = open();
        // The stored values as the summary refresh leaves them, which the next edit starts from.
        item_flow_seams(w)._recompute_measurements_values(w);
        // Drawn after the values are refreshed, so that the graphics kept below already match the
        // stored values and the edit finds nothing stale to redraw in the untouched records.
        item_flow_seams(w)._rebuild_measurement_graphics(w);
        const std::vector<Measurement> original = w.takeoff_section().measurements;
        c.choose(w);
        // Holds the item pointers themselves. They are collected after choose() has run, because
        // entering vertex edit or selecting may redraw items, and that isn't the redraw under
        // test.
        std::map<int, QList<QGraphicsItem*>> kept;
        for (const auto& [id, graphics] : w._graphics_by_mid) {
            if (c.changed.count(id) == 0)
                kept[id] = graphics;
        }
        // The page has three records; kept and changed ids together must account for all of them,
        // which catches a case that names a wrong id.
        ASSERT_EQ(kept.size() + c.changed.size(), 3u);
        const QStringList before = takeoff_page::page_look(w);
        const std::size_t steps = w.history_section()._undo_stack.size();

        c.edit(w);
        ASSERT_EQ(w.history_section()._undo_stack.size(), steps + 1);
        for (const int id : c.changed) {
            const Measurement& m = by_id(w, id);
            const Measurement* was = measurement_with_id(original, id);
            // Either difference will do: when the shaft is turned alone, the floor keeps its outer
            // points and only its hole changes.
            EXPECT_TRUE(m.points != was->points || m.holes != was->holes) << "measurement " << id;
            ASSERT_EQ(w._graphics_by_mid.count(id), 1u);
            // The first graphic of a measurement is taken as its shape and must be drawn from the
            // new points.
            const QRectF want = points_box(m.points);
            const QRectF got = drawn_box(w._graphics_by_mid.at(id).front());
            EXPECT_NEAR(got.left(), want.left(), 1e-6) << "measurement " << id;
            EXPECT_NEAR(got.top(), want.top(), 1e-6) << "measurement " << id;
            EXPECT_NEAR(got.right(), want.right(), 1e-6) << "measurement " << id;
            EXPECT_NEAR(got.bottom(), want.bottom(), 1e-6) << "measurement " << id;
        }
        for (const auto& [id, graphics] : kept) {
            ASSERT_EQ(w._graphics_by_mid.count(id), 1u);
            // Compares pointers and their order, so a new item with the same drawing still counts
            // as drawn again.
            EXPECT_EQ(w._graphics_by_mid.at(id), graphics) << "measurement " << id << " was drawn again";
        }
        const QStringList after = takeoff_page::page_look(w);
        EXPECT_NE(after, before);
        item_flow_seams(w)._rebuild_measurement_graphics(w);
        // The partial redraw is compared with a full rebuild of the same state; a difference means
        // the partial path missed something the rebuild draws.
        EXPECT_EQ(after, takeoff_page::page_look(w));
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    }
}

// A second drawing beside the take-off page, to turn the page away from a running move or rotation.
class RunningTransformTest : public ClipboardTest
{
protected:
    // Adds the second drawing to the project the base fixture prepares and notes its key, which
    // the page-change case needs in order to load another page.
    void add_to_takeoff(KelvoranQt& writer) override
    {
        second_key = add_pdf_bytes(writer.pdf_section()._pdf_state,
                                   write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 5 5 l S"}}),
                                   QStringLiteral("Second.pdf"))
                         .key;
        writer.pdf_section()._pdf_state.set_scale(second_key, 100.0);
    }

    // The kerb selected and a move (two clicks pending the second) or a rotation (waiting for the
    // placing click) under way with its preview shown.
    void start(KelvoranQt& w, bool rotation)
    {
        // Expects a freshly opened page with nothing selected. The ASSERTs here leave only this
        // helper, so a failed start marks the test as failed while its body carries on.
        click(w, {500, 1201}, Qt::ControlModifier);
        ASSERT_EQ(selection_controller::current_selected_measurement_ids(w), std::set<int>{2});
        if (rotation) {
            w.btn_rotate_measurements->click();
            click(w, {100, 1200});
            click(w, {500, 1200});
            ASSERT_EQ(w.mode, ToolMode::RotateSelectionTarget);
        } else {
            w.btn_measure_move->click();
            click(w, {500, 1200});
            ASSERT_EQ(w.mode, ToolMode::MoveSelectionTarget);
        }
        // Parks the cursor where the placing click would go. For the move that is a preview shift
        // of about (-200, 300); for the rotation about 56 degrees round (100, 1200). The tests
        // later click at this same point.
        move_to(w, {300, 1500});
    }

    // The points and holes of each measurement: a close refreshes the stored values on its way.
    static std::vector<std::pair<PointList, std::optional<std::vector<PointList>>>>
    geometry(const std::vector<Measurement>& measurements)
    {
        // Values are left out on purpose of the comparison, so a refreshed value doesn't count as
        // a change while a moved point or hole does.
        std::vector<std::pair<PointList, std::optional<std::vector<PointList>>>> out;
        for (const Measurement& m : measurements)
            out.emplace_back(m.points, m.holes);
        return out;
    }

    QString second_key;
};

// Runs each interruption against both a move and a rotation with the preview showing. Whatever
// interrupts, the tool has to return to Select with its ids and start points cleared and the
// geometry as it was before the transform began.
TEST_F(RunningTransformTest, APageChangeAProjectReplacedAnUndoOrACloseCancelsIt)
{
    struct Case
    {
        const char* what;
        std::function<void(KelvoranQt&)> change;
        // Whether the take-off page is shown again afterwards for the clicks that follow.
        bool back_to_page;
    };
    const std::vector<Case> cases = {
        {"another page", [this](KelvoranQt& w) { pdf_view::load_pdf_page(w, second_key, 0); }, true},
        {"another project",
         [this](KelvoranQt& w) {
             const QString other = home.home_file(QStringLiteral("Other.morv"));
             // The snapshot is taken while the preview shows. The reopened project is compared
             // with the original geometry further down, so a preview that reached the saved
             // records would be caught here.
             save_project_file(other, collect_project_snapshot(w));
             project_controller::open_project_file(w, other);
             pdf_view::load_pdf_page(w, key, 0);
         },
         false},
        {"an undo", [](KelvoranQt& w) { state_controller::action_undo(w); }, false},
        {"the window closed", [](KelvoranQt& w) { w.close(); }, false},
    };
    for (const bool rotation : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (rotation ? " (rotation)" : " (move)"));
            if (opened)
                release_project_lock(*opened);
            opened.reset();
            KelvoranQt& w = open();
            // A step to undo, taken before the transform starts.
            state_controller::push_undo(w, QStringLiteral("Earlier step"));
            const std::vector<Measurement> original = w.takeoff_section().measurements;
            start(w, rotation);
            c.change(w);
            EXPECT_EQ(w.mode, ToolMode::Select);
            EXPECT_TRUE(w._move_selection_ids.empty());
            EXPECT_TRUE(w._rotate_selection_ids.empty());
            // Start point and base are optionals and have to be empty: a value left over could be
            // taken for the first click of the next transform.
            EXPECT_FALSE(w._move_start);
            EXPECT_FALSE(w._rotate_base);
            EXPECT_FALSE(cc::transform_running(w));
            EXPECT_EQ(geometry(w.takeoff_section().measurements), geometry(original));
            if (!c.back_to_page)
                continue;
            pdf_view::load_pdf_page(w, key, 0);
            const std::size_t steps = w.history_section()._undo_stack.size();
            // Both tools lacked only the placing click at this very point. Two clicks here would
            // finish a transform that had survived the page change, and the undo stack would show
            // it.
            click(w, {300, 1500});
            click(w, {300, 1500});
            EXPECT_EQ(w.history_section()._undo_stack.size(), steps) << "no placing click is left to come";
            EXPECT_EQ(geometry(w.takeoff_section().measurements), geometry(original));
        }
    }
}

// The counterpart to the test before: redrawing the page already shown must not cancel the tool,
// although the preview's graphics may be replaced under it.
TEST_F(RunningTransformTest, TheSamePageDrawnAgainKeepsItGoing)
{
    for (const bool rotation : {false, true}) {
        SCOPED_TRACE(rotation ? "rotation" : "move");
        if (opened)
            release_project_lock(*opened);
        opened.reset();
        KelvoranQt& w = open();
        const std::vector<Measurement> original = w.takeoff_section().measurements;
        start(w, rotation);
        // The mode is an optional, read after start() has set it; it is the target mode of the
        // move or the rotation.
        const ToolMode waiting = *w.mode;
        pdf_view::render_current_page(w);
        EXPECT_EQ(w.mode, waiting);
        const std::size_t steps = w.history_section()._undo_stack.size();
        // A single click has to finish the transform after the redraw, which shows that the
        // selection and the earlier clicks were kept and not just the mode.
        click(w, {300, 1500});
        EXPECT_EQ(w.mode, ToolMode::Select);
        EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
        EXPECT_NE(by_id(w, 2).points, original[1].points);
    }
}

} // namespace
} // namespace kelvoran::ui
