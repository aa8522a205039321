// The measuring tools' presses, moves and double-clicks and the finishers they end in, on the real
// window under the offscreen platform: a one-page PDF at 100 scene units per metre, clicks with
// QTest on the measuring view's viewport (a double-click is a click and then Qt's double-click
// event, as Qt delivers one), Snap and Ortho off unless a test says otherwise.

#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/measuring/finish_controller.h"
#include "kelvoran/ui/measuring/plan_presses.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "ui/label_text.h"

#include "test_support.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGraphicsItemGroup>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
namespace mf = kelvoran::measurement_finish;

using kelvoran::testing::item_of;

// Each value is a position in two lists that must keep this same order: the items SetUp puts into
// the window and the names index_of looks up. A new entry goes before kItemCount and into both
// lists. The values aren't indices into the live item list, which gets re-sorted, so tests pass
// them to arm or index_of.
enum Items { kFloor, kRoof, kSlab, kFront, kKerb, kBrick, kSockets, kHole, kGross, kRoom, kItemCount };

// Tests arm an item, send mouse events to the viewport and then read the window's own state:
// temporary points, stored measurements, undo stack, status text and graphics. Events are
// delivered synchronously, so the results can be read right after a click. The window is built
// anew for each test, so flags, seams and modes set in one test don't reach the next.
class PlanPressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // The autosave itself does nothing here, while its timer still starts; autosave_requested
        // reads that timer.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        PdfPageSpec page;
        page.content = "72 720 m 288 720 l S";
        const AddPdfResult added = add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({page}),
                                                 QStringLiteral("plan.pdf"));
        key = added.key;
        win->pdf_section().current_pdf = key;
        win->pdf_section().current_page = 0;
        win->scene->setSceneRect(0, 0, 1275, 1650);
        // With 100 units per metre, 1000 units are 10 m and a rectangle of 1000 by 500 units is 10
        // x 5 = 50 m2. The expected values in the tests come from this scale.
        win->pdf_section()._pdf_state.set_scale(key, 100.0);
        win->chk_snap->setChecked(false);
        win->chk_ortho->setChecked(false);
        Item roof = item_of("Roof", "Roof");
        // The cosine of 60 degrees is 0.5, so the sloped area is twice the projected one: 50 m2 on
        // the plan gives 100 m2 of roof.
        roof.pitch_deg = 60.0;
        Item slab = item_of("Slab", "Volume", "m3");
        // A negative depth on purpose: 50 m2 times -0.2 m would be -10 m3, and the finisher test
        // expects 0.00 m3 instead.
        slab.depth = -0.2;
        Item brick = item_of("Brick", "Wall");
        // Height and footprint are separate inputs: the height gives the wall's value (15 m x 2.5
        // m = 37.5 m2), the footprint thickness gives the band drawn on the plan (0.2 m = 20
        // units, 10 on either side of the line).
        brick.height = 2.5;
        brick.footprint_thickness = 0.2;
        Item gross = item_of("Gross area", "Area");
        Item room = item_of("Room", "Area");
        win->takeoff_section().items = {item_of("Floor", "Area"),
                                        roof,
                                        slab,
                                        item_of("Front", "Facade"),
                                        item_of("Kerb", "Linear", "m"),
                                        brick,
                                        item_of("Sockets", "Count", "pcs"),
                                        item_of("Hole", "Cutout"),
                                        gross,
                                        room};
        // Catches an enum entry without an item, or an item without an entry, before a test runs
        // on shifted positions. A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(win->takeoff_section().items.size(), static_cast<std::size_t>(kItemCount));
    }

    void TearDown() override { win.reset(); }

    // Items are found by name: a finished measurement re-sorts the item list.
    int index_of(int item) const
    {
        // In the order of Items. The names must match those given in SetUp letter for letter, or
        // the lookup finds nothing and returns -1.
        static const char* const names[] = {"Floor", "Roof",    "Slab", "Front",      "Kerb",
                                            "Brick", "Sockets", "Hole", "Gross area", "Room"};
        for (std::size_t i = 0; i < win->takeoff_section().items.size(); ++i) {
            if (win->takeoff_section().items[i].name == QLatin1String(names[item]))
                return static_cast<int>(i);
        }
        return -1;
    }
    // Makes the item the active one, with the tool that belongs to it, and then stops both request
    // timers, so that a request seen later comes from what the test did after arming. The
    // assertion leaves only this helper when it fails; the calling test goes on.
    void arm(int item)
    {
        ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of(item)));
        forget_requests();
    }

    // Rounds to a whole viewport pixel, so a click rarely lands exactly on the scene point aimed
    // at. Tests therefore compare stored points with landed(), which makes the same trip there and
    // back, and give lengths and areas a small tolerance.
    QPoint pixel(const QPointF& scene) const { return win->view->mapFromScene(scene); }
    // Where a click aimed at a scene point lands.
    QPointF landed(const QPointF& scene) const { return win->view->mapToScene(pixel(scene)); }
    // Press and release go to the viewport because a graphics view receives its mouse input there,
    // not on its outer frame.
    void click(const QPointF& scene, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(win->view->viewport(), button, {}, pixel(scene));
    }
    // What Qt delivers for a double-click: a click, then the double-click event (its second press
    // never reaches a widget), then the release.
    void double_click(const QPointF& scene)
    {
        click(scene);
        // On a widget this sends the double-click event alone, without a press before it, which is
        // why the click comes first. That first click is also what adds the last point of an
        // outline.
        QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
        QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
    }
    // A double-click as the windowing system reports one: two presses and releases on the window,
    // the second press marked as the one that makes the double-click, then the double-click event.
    void system_double_click(const QPointF& scene)
    {
        QWindow* window = win->windowHandle();
        ASSERT_NE(window, nullptr);
        // The system delivers a press to the widget under it: the point must be on screen.
        ASSERT_TRUE(win->view->viewport()->rect().contains(pixel(scene)));
        // The event goes to the top-level window, so the viewport pixel is converted to screen
        // coordinates and from there to the window's own.
        const QPoint at = window->mapFromGlobal(win->view->viewport()->mapToGlobal(pixel(scene)));
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    }
    // Clicks every point but the last and double-clicks the last, so n points give n collected
    // points and one finish. The list must not be empty.
    void draw(const std::vector<QPointF>& points)
    {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            click(points[i]);
        double_click(points.back());
    }
    void move_to(const QPointF& scene, Qt::MouseButtons buttons = Qt::NoButton)
    {
        // Built by hand so that held buttons can be passed along. A move has no button of its own,
        // so that argument is NoButton and the held ones go into the next.
        QMouseEvent move(QEvent::MouseMove, pixel(scene), win->view->viewport()->mapToGlobal(pixel(scene)),
                         Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(win->view->viewport(), &move);
    }

    QString status() const { return win->lbl_status->text(); }
    // A request is seen as a running timer, so no test has to wait for the work behind it. The
    // answer means something only if the timer was stopped beforehand, as arm does.
    bool summaries_requested() const { return win->_summary_timer->isActive(); }
    bool autosave_requested() const { return win->_autosave_timer->isActive(); }
    void forget_requests()
    {
        win->_autosave_timer->stop();
        win->_summary_timer->stop();
    }
    std::size_t undo_steps() const { return win->history_section()._undo_stack.size(); }
    // Empty both when there is no undo step and when the newest step carries no note.
    QString last_undo_note() const
    {
        if (win->history_section()._undo_stack.empty())
            return {};
        return QString::fromStdString(
            win->history_section()._undo_stack.back().fields.value("note", std::string()));
    }
    // The measurement stored last. The reference points into the vector, so another stored
    // measurement or an undo can invalidate it; take a copy of the id when it is needed after
    // further drawing. At least one measurement must exist.
    const Measurement& last() const { return win->takeoff_section().measurements.back(); }
    // Relies on the label being the last graphic registered under the id, a group with "label" in
    // data slot 1. An unknown id, an empty list or a last graphic that is something else gives an
    // empty string, which tests also use to show that no label was drawn.
    QString label_text(int id) const
    {
        const auto it = win->_graphics_by_mid.find(id);
        if (it == win->_graphics_by_mid.end() || it->second.isEmpty())
            return {};
        auto* group = dynamic_cast<QGraphicsItemGroup*>(it->second.last());
        if (group == nullptr || group->data(1).toString() != QLatin1String("label"))
            return {};
        return testing::label_graphic_text(group);
    }
    bool overlay_shown() const
    {
        for (QPushButton* b :
             win->findChildren<QPushButton*>(QString::fromLatin1(scale_controller::OVERLAY_BUTTON_NAME))) {
            // Asks whether the button itself was hidden, not whether it is visible on screen, so
            // the state of its parents doesn't change the answer.
            if (!b->isHidden())
                return true;
        }
        return false;
    }

    // Declared before the window so that it outlives it: members are destroyed in reverse order,
    // and TearDown drops the window earlier still.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QString key;
};

TEST_F(PlanPressTest, DrawingPressesCollectPointsOnceEach)
{
    for (const int item : {int(kBrick), int(kFloor)}) {
        // The first pass leaves two points behind. The second pass expects two again, not four, so
        // arming another item has to drop the points of the one before.
        arm(item);
        click({100, 100});
        click({100, 100});
        // Within half a scene unit of the last point: a repeat, not a point.
        click({300, 100});
        // The aim is 0.3 across and 0.2 down from the last point, about 0.36 units away.
        click(QPointF(300.3, 100.2));
        ASSERT_EQ(win->_temp_points.size(), 2u) << item;
        EXPECT_EQ(win->_temp_points[0], (Point{landed({100, 100}).x(), landed({100, 100}).y()}));
        // The right button collects nothing and goes on to the view.
        click({500, 500}, Qt::RightButton);
        EXPECT_EQ(win->_temp_points.size(), 2u);
        // The right press wasn't taken by the tool, so its release must not be marked for
        // swallowing either.
        EXPECT_FALSE(win->_suppress_next_view_mouse_release);
        EXPECT_TRUE(win->takeoff_section().measurements.empty());
    }
}

TEST_F(PlanPressTest, ADoubleClickFinishesOnlyWithEnoughPoints)
{
    // A Linear item with one earlier point: the double-click's own click is the second.
    arm(kKerb);
    click({100, 100});
    double_click({400, 100});
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    EXPECT_EQ(last().typ, QStringLiteral("Linear"));
    // From x 100 to 400 is 300 units, 3.0 m at this scale; the tolerance of 0.02 m, two units,
    // covers the rounding to pixels.
    EXPECT_NEAR(last().value, 3.0, 0.02);
    EXPECT_TRUE(win->_temp_points.empty());

    // An Area item with two: nothing, and the points stay.
    arm(kFloor);
    click({100, 100});
    // The click inside the double-click still adds the second point; the double-click event then
    // finds two points where an area needs three. Keeping them lets the user go on with the
    // outline.
    double_click({400, 100});
    EXPECT_EQ(win->takeoff_section().measurements.size(), 1u);
    EXPECT_EQ(win->_temp_points.size(), 2u);
    EXPECT_EQ(win->mode, ToolMode::Polygon);

    // A click and a double-click on one spot: no zero-length line.
    arm(kKerb);
    click({600, 600});
    // Three presses on one spot leave one point, because repeats aren't collected, and one point
    // doesn't finish a line. The count of 1 just below is the Kerb line stored at the start.
    double_click({600, 600});
    EXPECT_EQ(win->takeoff_section().measurements.size(), 1u);
    EXPECT_EQ(win->_temp_points.size(), 1u);
}

TEST_F(PlanPressTest, EachFinisherStoresOneMeasurementWithOneUndoStep)
{
    struct Case
    {
        int item;
        const char* typ;
        const char* note;
        double value;
        const char* label_start;
    };
    // A 10 m x 5 m rectangle, or its top edge with the right edge for lines and walls.
    const std::vector<QPointF> rectangle{{100, 100}, {1100, 100}, {1100, 600}, {100, 600}};
    // All cases run in one window and their measurements pile up. Worked values: the roof is 50 /
    // cos 60 = 100, the facade has no openings so net equals gross, the line is 10 m + 5 m = 15 m,
    // and the wall is 15 m x 2.5 m = 37.5 m2. The labels are compared by their beginning only.
    const std::vector<Case> cases = {
        {kFloor, "Area", mf::kAddPolygonUndoNote, 50.0, "Floor - 50.00 m2"},
        {kRoof, "Roof", mf::kAddPolygonUndoNote, 100.0, "Roof - 100.00 m2 (proj 50.00 m2)"},
        {kSlab, "Volume", mf::kAddPolygonUndoNote, 0.0, "Slab - 0.00 m3"},
        // The label is the plan's, drawn by the redraw the finisher hands the new measurement to.
        {kFront, "Facade", mf::kAddPolygonUndoNote, 50.0, "Front - 50.00 m2 (NET) - gross: 50.00"},
        {kKerb, "Linear", mf::kAddPolygonUndoNote, 15.0, "Kerb - 15.00 m"},
        {kBrick, "Wall", mf::kAddWallUndoNote, 37.5, "Brick - 37.50 m2 - Wall width 0.20 m"},
    };
    for (const Case& c : cases) {
        arm(c.item);
        // Taken after arming, because activation sets the mode and may itself change state; the
        // differences below then belong to the drawing alone.
        const std::size_t before = win->takeoff_section().measurements.size();
        const std::size_t steps = undo_steps();
        const ToolMode mode = *win->mode;
        const bool line = c.item == kKerb || c.item == kBrick;
        draw(line ? std::vector<QPointF>{rectangle[0], rectangle[1], rectangle[2]} : rectangle);
        ASSERT_EQ(win->takeoff_section().measurements.size(), before + 1) << c.typ;
        const Measurement& m = last();
        EXPECT_EQ(m.typ, QString::fromLatin1(c.typ));
        // The index is looked up again after the finish: storing a measurement can re-sort the
        // items, and the stored index has to point at the item's new place.
        EXPECT_EQ(m.item_idx, index_of(c.item));
        EXPECT_EQ(m.pdf_path, key);
        EXPECT_NEAR(m.value, c.value, 0.05) << c.typ;
        // One stored point per corner drawn: neither the double-click nor the closing edge adds a
        // repeated point.
        EXPECT_EQ(m.points.size(), line ? 3u : 4u);
        EXPECT_EQ(m.points.front(), (Point{landed(rectangle[0]).x(), landed(rectangle[0]).y()}));
        EXPECT_EQ(undo_steps(), steps + 1) << c.typ;
        EXPECT_EQ(last_undo_note(), QString::fromLatin1(c.note));
        EXPECT_TRUE(label_text(m.id).startsWith(QString::fromLatin1(c.label_start)))
            << label_text(m.id).toStdString();
        // Shape first, label last, all under the id.
        const QList<QGraphicsItem*>& graphics = win->_graphics_by_mid.at(m.id);
        // Data slot 0 carries the id of the owning measurement on every graphic of the list.
        for (QGraphicsItem* g : graphics)
            EXPECT_EQ(g->data(0).toInt(), m.id);
        if (c.item == kBrick) {
            ASSERT_EQ(graphics.size(), 3);
            EXPECT_EQ(graphics[0]->data(2).toString(), QStringLiteral("wall_footprint"));
            // Half of a 0.2 m band at 100 per metre above the top edge, the flat cap at the bottom.
            EXPECT_NEAR(graphics[0]->boundingRect().height(), 500 + 10, 1.0);
        }
        EXPECT_TRUE(win->_temp_points.empty());
        EXPECT_TRUE(win->_rubber_items.isEmpty());
        EXPECT_EQ(win->mode, mode) << "the tool stays for the next one";
        EXPECT_TRUE(summaries_requested());
        EXPECT_TRUE(autosave_requested());
    }
    // Each Undo takes away its own measurement only.
    for (std::size_t n = cases.size(); n > 0; --n) {
        // The six measurements are undone newest first, so the count goes from 5 down to 0. An
        // undo step that also held a neighbour's change would break the sequence.
        state_controller::action_undo(*win);
        EXPECT_EQ(win->takeoff_section().measurements.size(), n - 1);
    }
}

TEST_F(PlanPressTest, ValuesAreMetricInEitherUnitSystem)
{
    tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false);
    arm(kFloor);
    draw({{100, 100}, {1100, 100}, {1100, 600}, {100, 600}});
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    EXPECT_NEAR(last().value, 50.0, 0.05) << "square metres, whatever is shown";
    arm(kBrick);
    draw({{100, 800}, {1100, 800}});
    // 1000 units are 10 m, times the item's height of 2.5 m is 25 m2, stored without conversion to
    // feet.
    EXPECT_NEAR(last().value, 25.0, 0.05);
}

TEST_F(PlanPressTest, OutlinesThatCannotBeStored)
{
    arm(kFloor);
    // A figure eight: the loops would cancel.
    draw({{100, 100}, {500, 500}, {500, 100}, {100, 500}});
    // The first and third edges cross at (300, 300), and the two triangles have opposite winding,
    // so their signed areas add up to 0. Unlike an outline with too few points, a refused one is
    // discarded: the points go, and no undo step is left.
    EXPECT_TRUE(win->takeoff_section().measurements.empty());
    EXPECT_EQ(status(), mf::outline_refusal_status(mf::OutlineRefusal::SelfCrossing));
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_EQ(undo_steps(), 0u);
    // The last point on the first is dropped, the outline stored open.
    draw({{100, 100}, {500, 100}, {500, 500}, {100, 500}, {100.2, 100.2}});
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    // The fifth point lies about 0.28 units from the first. The press collects it, since repeats
    // are checked against the point just before, here (100, 500); the finisher is what drops it.
    EXPECT_EQ(last().points.size(), 4u);
}

TEST_F(PlanPressTest, WithoutAScale)
{
    // A scale of 0 counts as not set.
    win->pdf_section()._pdf_state.set_scale(key, 0.0);
    arm(kBrick);
    draw({{100, 100}, {500, 100}});
    EXPECT_TRUE(win->takeoff_section().measurements.empty()) << "a wall needs the scale";
    // The points are kept, so the wall can still be finished once a scale has been given.
    EXPECT_EQ(win->_temp_points.size(), 2u);
    EXPECT_TRUE(overlay_shown());
    // Clears what the refused wall left, button included, so that the button and status text
    // checked at the end can only come from the outline drawn next.
    scale_controller::hide_set_scale_button(*win);
    win->_temp_points.clear();
    tool_controller::clear_temp_graphics(*win);
    arm(kFloor);
    set_status(*win, QString());
    draw({{100, 100}, {500, 100}, {500, 500}});
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u) << "an outline is stored, at 0";
    EXPECT_EQ(last().value, 0.0);
    EXPECT_EQ(status(), QString::fromLatin1(mf::kScaleNotSetStatus));
    EXPECT_TRUE(overlay_shown());
}

TEST_F(PlanPressTest, AFailingWallFinishLeavesNothingBehind)
{
    arm(kBrick);
    int calls = 0;
    // Replaces the height lookup of the wall finisher with one that throws, to show that nothing
    // is stored before the height is known. The counter proves that the finish got as far as
    // asking, and asked once.
    item_flow_seams(*win)._effective_wall_measurement_height_m = [&calls](KelvoranQt&, int) -> double {
        ++calls;
        throw std::runtime_error("no floor height");
    };
    draw({{100, 100}, {500, 100}});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(win->takeoff_section().measurements.empty());
    EXPECT_EQ(undo_steps(), 0u);
    // The failed finish used up no id: the next wall still gets the first one.
    EXPECT_EQ(win->takeoff_section()._next_measurement_id, 1);
    EXPECT_TRUE(status().contains(QStringLiteral("no floor height"))) << status().toStdString();
    // The points stay, so the next double-click stores one wall, not two.
    EXPECT_EQ(win->_temp_points.size(), 2u);
    item_flow_seams(*win)._effective_wall_measurement_height_m = [](KelvoranQt&, int) { return 3.0; };
    // Only the double-click event, without the click that double_click sends first. The two points
    // from the failed attempt are finished as they are: 400 units are 4 m, times 3 m of height is
    // 12 m2.
    QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, pixel({500, 100}));
    QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, pixel({500, 100}));
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    EXPECT_NEAR(last().value, 4.0 * 3.0, 0.05);
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(PlanPressTest, CountsOnePerPressOfAClickOrADoubleClick)
{
    // Fixes the marker's shape, so that the first graphic can be checked as a rectangle item
    // below.
    win->takeoff_section().items[static_cast<std::size_t>(index_of(kSockets))].count_marker_icon =
        QStringLiteral("Square");
    arm(kSockets);
    // A file that left the counter behind its measurements: the new id is still a free one.
    Measurement elsewhere{41, 0, key, 3, QStringLiteral("Area"), {}, 0.0};
    win->takeoff_section().measurements.push_back(elsewhere);
    win->takeoff_section()._next_measurement_id = 3;
    click({200, 200});
    // The counter says 3, yet the highest id in use is 41, so the count gets 42. Trusting the
    // counter alone could later hand out an id twice, and graphics are registered by id.
    EXPECT_EQ(last().id, 42);
    // Removes the planted measurement again; from here on the list holds nothing but counts made
    // by presses.
    win->takeoff_section().measurements.erase(win->takeoff_section().measurements.begin());
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    EXPECT_EQ(last().typ, QStringLiteral("Count"));
    EXPECT_EQ(last().value, 1.0);
    EXPECT_EQ(last_undo_note(), QString::fromLatin1(mf::kAddCountUndoNote));
    const QList<QGraphicsItem*>& graphics = win->_graphics_by_mid.at(last().id);
    ASSERT_EQ(graphics.size(), 2);
    EXPECT_NE(dynamic_cast<QGraphicsRectItem*>(graphics[0]), nullptr) << "the square marker";
    EXPECT_EQ(graphics[0]->zValue(), 70.0);
    EXPECT_EQ(label_text(last().id), QStringLiteral("Sockets"));
    // Two quick clicks on symbols side by side are a double-click to the system: each press counts,
    // whether it reaches the view as a press or as the double-click event.
    double_click({400, 200});
    // One count from before plus two from the double-click. The second of the pair comes from the
    // double-click event, so both sit on the same point.
    ASSERT_EQ(win->takeoff_section().measurements.size(), 3u);
    EXPECT_EQ(win->takeoff_section().measurements[1].points, win->takeoff_section().measurements[2].points);
    system_double_click({300, 250});
    ASSERT_EQ(win->takeoff_section().measurements.size(), 5u);
    EXPECT_EQ(win->takeoff_section().measurements[3].points, win->takeoff_section().measurements[4].points);
    std::set<int> ids;
    for (const Measurement& m : win->takeoff_section().measurements)
        ids.insert(m.id);
    EXPECT_EQ(ids.size(), 5u);
    // Five presses, five steps: the planted measurement was pushed straight into the list and
    // never had one.
    EXPECT_EQ(undo_steps(), 5u);
    EXPECT_EQ(last_undo_note(), QString::fromLatin1(mf::kAddCountUndoNote));
    EXPECT_EQ(win->mode, ToolMode::Count);
}

TEST_F(PlanPressTest, UndoAndRedoKeepTheCountToolOnItsItemWhereverTheItemListPutsIt)
{
    using kelvoran::testing::item_index;
    win->takeoff_section().items.push_back(item_of("Alpha", "Count", "pcs"));
    arm(kSockets);
    click({200, 200});
    // Alpha has nothing measured yet and stands after Sockets; its first count puts it before.
    ASSERT_TRUE(
        tool_activation::activate_item_index(*win, item_index(win->takeoff_section().items, "Alpha")));
    ASSERT_GT(item_index(win->takeoff_section().items, "Alpha"),
              item_index(win->takeoff_section().items, "Sockets"));
    click({300, 200});
    ASSERT_LT(item_index(win->takeoff_section().items, "Alpha"),
              item_index(win->takeoff_section().items, "Sockets"));
    // Looks the item up by name on each call, because undo, redo and new counts move items and a
    // remembered index could mean another item.
    const auto counts_of = [this](const char* name) {
        const int index = kelvoran::testing::item_index(win->takeoff_section().items, name);
        return std::count_if(win->takeoff_section().measurements.begin(),
                             win->takeoff_section().measurements.end(),
                             [index](const Measurement& m) { return m.item_idx == index; });
    };
    const auto active_name = [this] {
        // The active index is optional; with no active item the name is empty and the comparisons
        // fail instead of reading out of range.
        return win->active_item_index
                   ? win->takeoff_section().items[static_cast<std::size_t>(*win->active_item_index)].name
                   : QString();
    };
    // Each step takes the list back to where Alpha stood then; the next click still counts Alpha.
    state_controller::action_undo(*win);
    // Undoing Alpha's first count puts Alpha back behind Sockets. An active index left unchanged
    // would now mean another item, so the check is on the name.
    EXPECT_EQ(counts_of("Alpha"), 0);
    EXPECT_EQ(active_name(), QStringLiteral("Alpha"));
    EXPECT_EQ(win->mode, ToolMode::Count);
    click({400, 200});
    EXPECT_EQ(counts_of("Alpha"), 1);
    state_controller::action_undo(*win);
    state_controller::action_redo(*win);
    EXPECT_EQ(counts_of("Alpha"), 1);
    EXPECT_EQ(active_name(), QStringLiteral("Alpha"));
    click({500, 200});
    EXPECT_EQ(counts_of("Alpha"), 2);
    // Alpha's counts are the redone one at x 400 and the new one at x 500. Any click that went to
    // the wrong item would show up here as a second count for Sockets.
    EXPECT_EQ(counts_of("Sockets"), 1);
}

TEST_F(PlanPressTest, TheSecondPressOfADoubleClickIsSwallowedOnlyByTheDrawingTools)
{
    int openings = 0;
    // Counts placements instead of making any, so the opening rows can be told from rows that
    // store measurements.
    item_flow_seams(*win)._add_opening = [&openings](KelvoranQt&, double, double, const Json&) {
        ++openings;
    };
    win->memory_section()._opening_defaults = Json{{"name", "Window"}};
    struct Case
    {
        int item;
        ToolMode mode;
        std::size_t points_before;
        std::size_t measurements_after;
        int openings_after;
    };
    // The drawing tools turn the pair of presses into one new point and a finish, so a row starts
    // one point short: 1 + 1 for lines, 2 + 1 for the area. Count and Opening start from none and
    // act on both presses.
    const Case cases[] = {
        // The wall's first press adds the end point, the double-click finishes: one wall of 2 points.
        {kBrick, ToolMode::Wall, 1, 1, 0},      {kKerb, ToolMode::Polygon, 1, 1, 0},
        {kFloor, ToolMode::Polygon, 2, 1, 0},   {kSockets, ToolMode::Count, 0, 2, 0},
        {kSockets, ToolMode::Opening, 0, 0, 2},
    };
    for (const Case& c : cases) {
        // Measurements and their registered graphics are emptied together, so no entry stays
        // behind for an id that no longer has a measurement.
        win->takeoff_section().measurements.clear();
        win->_graphics_by_mid.clear();
        openings = 0;
        arm(c.item);
        // Set after arming, which picks the item's own tool: Sockets would otherwise be in Count
        // mode in the Opening row as well.
        win->mode = c.mode;
        const QPointF starts[] = {{100, 150}, {300, 150}};
        for (std::size_t i = 0; i < c.points_before; ++i)
            click(starts[i]);
        system_double_click({300, 300});
        EXPECT_EQ(win->takeoff_section().measurements.size(), c.measurements_after)
            << static_cast<int>(c.mode);
        EXPECT_EQ(openings, c.openings_after) << static_cast<int>(c.mode);
        if (c.mode == ToolMode::Wall || c.mode == ToolMode::Polygon) {
            ASSERT_FALSE(win->takeoff_section().measurements.empty());
            EXPECT_EQ(last().points.size(), c.points_before + 1) << "no repeated end point";
            EXPECT_TRUE(win->_temp_points.empty());
        }
    }
}

TEST_F(PlanPressTest, SuppressFlagsAndTheDisplayName)
{
    arm(kFloor);
    // The flags are set after arming and before drawing, since they take effect in the finisher.
    // With both timers stopped by arm, an inactive timer afterwards means that the finish started
    // neither.
    win->_suppress_polygon_undo = true;
    win->_suppress_polygon_finish_refresh = true;
    win->_suppress_measurement_labels = true;
    win->_pending_measurement_display_name = QStringLiteral("  Hall ");
    draw({{100, 100}, {500, 100}, {500, 500}});
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_FALSE(summaries_requested());
    EXPECT_FALSE(autosave_requested());
    // The pending name is stored without the blanks around it.
    EXPECT_EQ(last().display_name, QStringLiteral("Hall"));
    EXPECT_TRUE(label_text(last().id).isEmpty());
    EXPECT_EQ(win->_graphics_by_mid.at(last().id).size(), 1);
}

TEST_F(PlanPressTest, ARoomBecomesAHoleOfItsGrossArea)
{
    arm(kGross);
    draw({{100, 100}, {1100, 100}, {1100, 1100}, {100, 1100}});
    // The id is copied because storing the room adds to the same vector and can move the gross
    // area's entry.
    const int gross_id = last().id;
    arm(kRoom);
    const std::size_t steps = undo_steps();
    draw({{200, 200}, {400, 200}, {400, 400}, {200, 400}});
    const Measurement& room = last();
    EXPECT_EQ(room.cutout_parent_mid, gross_id);
    EXPECT_EQ(room.cutout_hole_index, 0);
    const Measurement& gross = win->takeoff_section().measurements.front();
    ASSERT_TRUE(gross.holes);
    EXPECT_EQ(gross.holes->front(), room.points);
    // The gross area is 10 m x 10 m = 100 m2 and the room 2 m x 2 m = 4 m2, which leaves 96 m2.
    EXPECT_NEAR(gross.value, 100.0 - 4.0, 0.1);
    EXPECT_EQ(undo_steps(), steps + 1) << "the room and the link are one step";
    state_controller::action_undo(*win);
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    // Read from the list afresh: the undo changed the measurements, so the references taken above
    // must not be used any more.
    EXPECT_FALSE(win->takeoff_section().measurements.front().holes);
}

TEST_F(PlanPressTest, CutOuts)
{
    arm(kFloor);
    draw({{100, 100}, {1100, 100}, {1100, 600}, {100, 600}});
    const int base_id = last().id;
    arm(kBrick);
    draw({{100, 800}, {1100, 800}});
    const int wall_id = last().id;
    arm(kHole);
    // Arming a cut-out item doesn't start drawing: the next press has to pick the measurement to
    // cut.
    ASSERT_EQ(win->mode, ToolMode::CutoutSelectBase);
    // A wall's value takes no holes: refused.
    click({600, 800});
    EXPECT_EQ(status(), QString::fromLatin1(mf::kCutoutInvalidBaseStatus));
    EXPECT_NE(win->_cutout_base_mid, wall_id);
    click({600, 1400});
    EXPECT_EQ(status(), QString::fromLatin1(mf::kCutoutPickBaseStatus));
    click({600, 300});
    EXPECT_EQ(win->_cutout_base_mid, base_id);
    EXPECT_EQ(win->mode, ToolMode::CutoutDraw);
    EXPECT_EQ(status(), QString::fromLatin1(mf::kCutoutDrawStatus));

    // A hole drawn past the base's right edge cuts only what lies inside: 1 m x 1 m.
    const std::size_t steps = undo_steps();
    // The base ends at x 1100, so of the 300 units drawn only 1000 to 1100 count: 100 x 100 units,
    // 1 m2. The base drops from 50 to 49 m2.
    draw({{1000, 200}, {1300, 200}, {1300, 300}, {1000, 300}});
    ASSERT_EQ(win->takeoff_section().measurements.size(), 3u);
    const Measurement& hole = last();
    EXPECT_EQ(hole.typ, QStringLiteral("Cutout"));
    EXPECT_EQ(hole.cutout_parent_mid, base_id);
    EXPECT_EQ(hole.cutout_hole_index, 0);
    EXPECT_NEAR(hole.value, 1.0, 0.05);
    EXPECT_EQ(last_undo_note(), QString::fromLatin1(mf::kApplyCutoutUndoNote));
    EXPECT_EQ(undo_steps(), steps + 1);
    EXPECT_NEAR(win->takeoff_section().measurements.front().value, 49.0, 0.05);
    EXPECT_EQ(win->takeoff_section().measurements.front().holes->front(), hole.points)
        << "the hole is a copy of the cut-out";
    EXPECT_TRUE(status().startsWith(QStringLiteral("Cut-out 'Hole' (1.00 m2) applied to Floor.")))
        << status().toStdString();
    EXPECT_EQ(win->mode, ToolMode::CutoutDraw);

    // A second hole keeps the first one's index; one over it is refused.
    draw({{200, 200}, {400, 200}, {400, 400}, {200, 400}});
    // Hole indices follow the order in which the base received its holes. The second takes 2 m x 2
    // m = 4 m2, so 49 becomes 45. Entry 2 of the list is the first cut-out, after the floor and
    // the wall.
    EXPECT_EQ(last().cutout_hole_index, 1);
    EXPECT_EQ(win->takeoff_section().measurements[2].cutout_hole_index, 0);
    EXPECT_NEAR(win->takeoff_section().measurements.front().value, 45.0, 0.05);
    const std::size_t count = win->takeoff_section().measurements.size();
    // Overlaps the hole before it between 300 and 400 in both directions; cutting that square
    // twice would take its area off the base twice.
    draw({{300, 300}, {500, 300}, {500, 500}, {300, 500}});
    EXPECT_EQ(win->takeoff_section().measurements.size(), count);
    EXPECT_EQ(status(), mf::hole_refusal_status(mf::HoleRefusal::OverEarlierHole));
    // Starts at y 1200, well below the base's bottom edge at 600, so nothing of it lies inside.
    draw({{100, 1200}, {300, 1200}, {300, 1400}});
    EXPECT_EQ(win->takeoff_section().measurements.size(), count);
    EXPECT_EQ(status(), mf::hole_refusal_status(mf::HoleRefusal::OutsideBase));

    // A base left on another page takes no hole drawn on this one.
    win->takeoff_section().measurements.front().page_index = 1;
    click({700, 200});
    // The page is checked at the press, before a point is collected: the tool forgets the base and
    // goes back to picking one.
    EXPECT_EQ(win->mode, ToolMode::CutoutSelectBase);
    EXPECT_EQ(win->_cutout_base_mid, std::nullopt);
    EXPECT_TRUE(win->_temp_points.empty());
}

TEST_F(PlanPressTest, TheBasePickMakesTheCutoutItemAsAnUndoStep)
{
    arm(kFloor);
    draw({{100, 100}, {1100, 100}, {1100, 600}, {100, 600}});
    win->mode = ToolMode::CutoutSelectBase;
    // With no cut-out item chosen, picking a base has to ask for one first, which opens the form
    // answered below.
    win->_cutout_template_idx.reset();
    int forms = 0;
    // Stands in for running the dialog modally, which would block the test. It types a name,
    // presses Return in the field and hands back the form's result; any other dialog is rejected
    // and not counted.
    win->prompts.run_dialog = [&forms](QDialog& dialog) {
        auto* form = dynamic_cast<ItemSetupDialog*>(&dialog);
        if (form == nullptr)
            return int(QDialog::Rejected);
        ++forms;
        form->show();
        form->ed_name->setText(QStringLiteral("Stair hole"));
        form->ed_name->setFocus();
        QTest::keyClick(form->ed_name, Qt::Key_Return);
        return form->result();
    };
    const std::size_t items = win->takeoff_section().items.size();
    const std::size_t steps = undo_steps();
    click({600, 300});
    EXPECT_EQ(forms, 1);
    ASSERT_EQ(win->takeoff_section().items.size(), items + 1);
    EXPECT_EQ(undo_steps(), steps + 1);
    ASSERT_TRUE(win->_cutout_template_idx);
    EXPECT_EQ(win->takeoff_section().items[static_cast<std::size_t>(*win->_cutout_template_idx)].name,
              QStringLiteral("Stair hole"));
    EXPECT_EQ(win->mode, ToolMode::CutoutDraw);
    EXPECT_EQ(win->_cutout_base_mid, win->takeoff_section().measurements.front().id);
    // Undo takes the new item away, and only it.
    state_controller::action_undo(*win);
    EXPECT_EQ(win->takeoff_section().items.size(), items);
    EXPECT_EQ(win->takeoff_section().measurements.size(), 1u);

    // A cancelled form: back to select, the base remembered.
    win->prompts.run_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    win->_cutout_template_idx.reset();
    win->mode = ToolMode::CutoutSelectBase;
    click({600, 300});
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_EQ(win->_cutout_base_mid, win->takeoff_section().measurements.front().id);
}

TEST_F(PlanPressTest, MovesShowCoordinatesAndPreviews)
{
    arm(kFloor);
    // Resets the time of the last coordinate update, so that the first move isn't held back by the
    // limit.
    win->_last_coord_label_secs = 0.0;
    move_to({250, 350});
    const QPointF at = landed({250, 350});
    EXPECT_EQ(win->lbl_coords->text(),
              QStringLiteral("X:%1 Y:%2").arg(at.x(), 0, 'f', 1).arg(at.y(), 0, 'f', 1));
    // At most every 0.05 s.
    move_to({260, 360});
    // The second move follows at once, within the limit, so the label still shows the first
    // position.
    EXPECT_EQ(win->lbl_coords->text(),
              QStringLiteral("X:%1 Y:%2").arg(at.x(), 0, 'f', 1).arg(at.y(), 0, 'f', 1));
    click({100, 100});
    click({500, 100});
    move_to({500, 500});
    ASSERT_NE(win->_temp_preview_poly, nullptr);
    // Two collected points and the cursor as the third corner.
    EXPECT_EQ(win->_temp_preview_poly->polygon().size(), 3);
    EXPECT_NE(win->_temp_preview_label, nullptr);
    // With the middle button held the view pans; the preview stays where it was.
    move_to({900, 900}, Qt::MiddleButton);
    EXPECT_EQ(win->_temp_preview_poly->polygon().last(), landed({500, 500}));
}

// The text of the live label shown while drawing.
QString preview_text(const KelvoranQt& w)
{
    return testing::label_graphic_text(w._temp_preview_label);
}

TEST_F(PlanPressTest, AWallBeingDrawnShowsTheAreaItsHeightGives)
{
    // 10 m of a 2.5 m wall with a 0.2 m footprint: the label gives the area the finished wall will
    // have, not the length again.
    arm(kBrick);
    win->_last_coord_label_secs = 0.0;
    click({100, 100});
    move_to({1100, 100});
    const QString text = preview_text(*win);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Brick - 25.00 m")) &&
                text.contains(QStringLiteral("length 10")) && text.contains(QStringLiteral("5.00 m")))
        << text.toStdString();
    // From the page's floor height when the item takes its height from there.
    win->takeoff_section().items[static_cast<std::size_t>(index_of(kBrick))].height_source =
        QStringLiteral("floor");
    // The floor height is kept per page, under a key made of the document's key and page index 0.
    win->pdf_section().page_floor_heights[page_factor_key(key, 0)] = 3.0;
    // A further move redraws the label with the new height. Ten units down make the line only
    // 1000.05 units long, so 10 m x 3 m still reads 30.00.
    move_to({1100, 110});
    EXPECT_TRUE(preview_text(*win).startsWith(QStringLiteral("Brick - 30.00 m")))
        << preview_text(*win).toStdString();
}

TEST_F(PlanPressTest, OpeningsWaitForTheirTool)
{
    arm(kSockets);
    win->mode = ToolMode::Opening;
    // A window whose placement entry is empty places nothing and says so.
    item_flow_seams(*win)._add_opening = nullptr;
    click({200, 200});
    EXPECT_TRUE(win->takeoff_section().measurements.empty());
    EXPECT_EQ(status(), QString::fromLatin1(plan_presses::kOpeningsLaterStatus));
    Json placed;
    item_flow_seams(*win)._add_opening = [&placed](KelvoranQt&, double x, double, const Json& data) {
        // Keeps what the tool passes on, then adds the position. The name compared below shows
        // that the data are the remembered opening defaults.
        placed = data;
        placed["x"] = x;
    };
    click({200, 200});
    EXPECT_EQ(placed["name"], win->memory_section()._opening_defaults["name"]);
    EXPECT_EQ(win->mode, ToolMode::Opening);
}

} // namespace
} // namespace kelvoran::ui
