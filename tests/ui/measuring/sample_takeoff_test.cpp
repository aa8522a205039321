// A take-off on a real drawing in the real window, offscreen: the first floor plan at 1/4" = 1'-0",
// each kind of item measured with QTest clicks and finished with a double-click, then undone one by
// one, then saved and opened again. Skips when the sample drawings are not beside the repository.

#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "ui/label_text.h"

#include "test_support.h"
#include "ui/page_render_wait.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// 150 scene units per inch of paper at 48 inches to the inch of drawing.
constexpr double kQuarterInchScale = 150.0 / (48 * 0.0254);

using kelvoran::testing::item_of;

// Drives a real window with mouse events and compares the measurements it records with lengths and
// areas worked out by hand. SetUp opens the plan, fixes its scale and fills the item list; a test
// then arms an item by name, draws scene points and reads the newest measurement from the back of
// the list. Both tests lean on that order: results are found by position, so the sequence of
// drawing matters. The view is held at one pixel to one scene unit, which keeps pixel rounding
// small enough for the tolerances.
class SampleTakeoffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString samples = kelvoran::testing::samples_dir();
        plan =
            samples.isEmpty() ? QString() : QDir(samples).filePath(QStringLiteral("house-first-floor.pdf"));
        // A skip in SetUp also keeps the test body from running, so the tests never meet the null
        // window that is left here.
        if (plan.isEmpty() || !QFileInfo::exists(plan))
            GTEST_SKIP() << "The sample drawings are not beside the repository; the take-off on "
                            "house-first-floor.pdf is not run.";
        win = make_window();
        key = add_pdf(win->pdf_section()._pdf_state, plan).key;
        pdf_view::load_pdf_page(*win, key, 0);
        ASSERT_TRUE(kelvoran::testing::wait_for_page_render(*win));
        // A ratio of 48 is a quarter inch to the foot: 12 / 0.25 = 48. Every expected value in
        // metres depends on it.
        scale_controller::set_scale_ratio(*win, 48.0);
        // One scene unit to a pixel, the page's middle in the middle of the view: each click lands
        // within half a unit of the point aimed at.
        win->view->setTransform(QTransform());
        win->view->centerOn(win->scene->sceneRect().center());
        // The extra dimensions turn a drawn length or area into the item's quantity: height 2.5
        // makes 10 m of wall 25 m2, a 30 degree pitch makes 50 m2 of plan 50 / cos 30 = 57.74 m2,
        // and depth 0.2 makes 50 m2 of slab 10 m3.
        Item wall = item_of("Brick", "Wall", "m2");
        wall.height = 2.5;
        Item roof = item_of("Roof", "Roof", "m2");
        roof.pitch_deg = 30.0;
        Item slab = item_of("Slab", "Volume", "m3");
        slab.depth = 0.2;
        // Items are looked up by name when armed, so the names must stay unique; the last test
        // also counts these eight.
        win->takeoff_section().items = {item_of("Kerb", "Linear", "m"),
                                        wall,
                                        item_of("Floor", "Area", "m2"),
                                        roof,
                                        slab,
                                        item_of("Front", "Facade", "m2"),
                                        item_of("Sockets", "Count", "pcs"),
                                        item_of("Hole", "Cutout", "m2")};
    }

    std::unique_ptr<KelvoranQt> make_window()
    {
        auto w = std::make_unique<KelvoranQt>();
        // The autosave hook is replaced with one that does nothing, so a timer that runs out
        // during a test does not save through it. The tests look only at whether the timer was
        // started.
        w->_run_guarded_autosave = [](KelvoranQt&) {};
        // At one pixel to a unit the 10 m x 5 m rectangle takes about 1230 x 615 pixels, so the
        // window has to be large for its corners to be inside the view.
        w->resize(2600, 1700);
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    // Activates the first item with this name, as a choice in the item list. An unknown name fails
    // the test, but only this helper returns; the caller goes on.
    void arm(const char* name)
    {
        for (std::size_t i = 0; i < win->takeoff_section().items.size(); ++i) {
            if (win->takeoff_section().items[i].name == QLatin1String(name)) {
                ASSERT_TRUE(tool_activation::activate_item_index(*win, static_cast<int>(i)));
                // Both timers are stopped after activation, so that finding them active after a
                // drawing proves that the drawing itself started them.
                win->_autosave_timer->stop();
                win->_summary_timer->stop();
                return;
            }
        }
        FAIL() << name;
    }

    QPoint pixel(const QPointF& scene) const { return win->view->mapFromScene(scene); }
    // Sends a scene point to its whole pixel and back, giving the point a click there really
    // reports. Recorded points can then be compared exactly instead of within a tolerance.
    Point landed(const QPointF& scene) const
    {
        const QPointF p = win->view->mapToScene(pixel(scene));
        return {p.x(), p.y()};
    }
    void click(const QPointF& scene)
    {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
    }
    // Clicks each point once, then double-clicks the last one to finish. The caller expects as
    // many recorded points as it passed, so the double-click must not add another. The list must
    // not be empty, because its last point is read.
    void draw(const std::vector<QPointF>& points)
    {
        for (const QPointF& p : points)
            click(p);
        QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, pixel(points.back()));
        QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, pixel(points.back()));
    }
    // A 10 m x 5 m rectangle about the page's middle.
    std::vector<QPointF> rectangle() const
    {
        // Corners run from top left by way of top right and bottom right to bottom left. The first
        // side is therefore 10 m and the second 5 m, which the shorter point lists in the tests
        // rely on.
        const QPointF c = win->scene->sceneRect().center();
        const double w = 10.0 * kQuarterInchScale;
        const double h = 5.0 * kQuarterInchScale;
        return {c + QPointF(-w / 2, -h / 2), c + QPointF(w / 2, -h / 2), c + QPointF(w / 2, h / 2),
                c + QPointF(-w / 2, h / 2)};
    }
    // Finds the graphics drawn for the measurement's id and reads the text of the first one tagged
    // as a label. The result is an empty string when the measurement has no graphics or none is a
    // label, so comparisons fail instead of crashing.
    QString label_of(const Measurement& m) const
    {
        const auto it = win->_graphics_by_mid.find(m.id);
        if (it == win->_graphics_by_mid.end())
            return {};
        for (QGraphicsItem* g : it->second) {
            if (g->data(1).toString() != QLatin1String("label"))
                continue;
            return testing::label_graphic_text(g);
        }
        return {};
    }

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the temporary home outlasts the window that uses it.
    TempHome home;
    QString plan;
    QString key;
    std::unique_ptr<KelvoranQt> win;
};

TEST_F(SampleTakeoffTest, EachItemMeasuredUndoneSavedAndOpenedAgain)
{
    // 150 units per inch of paper, with 48 x 0.0254 = 1.2192 m to that inch, gives 150 / 1.2192 =
    // 123.03 units per metre.
    EXPECT_NEAR(scale_for(win->pdf_section()._pdf_state, key), 123.03, 0.005);
    // Snap and Ortho could each move a point away from the clicked pixel, and the points are
    // compared exactly below.
    win->chk_snap->setChecked(false);
    win->chk_ortho->setChecked(false);
    const std::vector<QPointF> r = rectangle();

    struct Case
    {
        const char* item;
        std::vector<QPointF> points;
        double value;
        const char* label;
    };
    // The order is relied on later, where index 2 is taken to be the Floor. Kerb follows two
    // sides, 10 + 5 = 15 m; Brick takes one side, 10 m x 2.5 m = 25 m2; the others use the full
    // rectangle.
    const std::vector<Case> cases = {
        {"Kerb", {r[0], r[1], r[2]}, 15.0, "Kerb - "},
        {"Brick", {r[0], r[1]}, 25.0, "Brick - "},
        {"Floor", r, 50.0, "Floor - "},
        {"Roof", r, 57.74, "Roof - "},
        {"Slab", r, 10.0, "Slab - "},
        {"Front", r, 50.0, "Front - "},
    };
    for (const Case& c : cases) {
        arm(c.item);
        const std::size_t before = win->takeoff_section().measurements.size();
        draw(c.points);
        ASSERT_EQ(win->takeoff_section().measurements.size(), before + 1) << c.item;
        const Measurement& m = win->takeoff_section().measurements.back();
        // The tolerance of 0.2 percent leaves room for corners rounded to whole pixels: one unit
        // on the 615-unit side is about 0.16 percent.
        EXPECT_NEAR(m.value, c.value, c.value * 0.002) << c.item;
        ASSERT_EQ(m.points.size(), c.points.size()) << c.item;
        for (std::size_t i = 0; i < c.points.size(); ++i)
            EXPECT_EQ(m.points[i], landed(c.points[i])) << c.item << " point " << i << ": the clicked pixel";
        // Built from the recorded value, not the ideal one, so pixel rounding cannot upset the
        // text. The closing space makes sure the number ends after two decimals, as in "Kerb -
        // 15.00 ".
        const QString label =
            QString::fromLatin1(c.label) + QString::number(m.value, 'f', 2) + QLatin1Char(' ');
        EXPECT_TRUE(label_of(m).startsWith(label)) << label_of(m).toStdString();
        EXPECT_TRUE(win->_summary_timer->isActive()) << c.item;
        EXPECT_TRUE(win->_autosave_timer->isActive()) << c.item;
    }

    arm("Sockets");
    // A Count item needs a single click and no double-click; its value is exactly 1 and its label
    // is the bare name without a number.
    click(r[0] + QPointF(40, 40));
    ASSERT_EQ(win->takeoff_section().measurements.size(), cases.size() + 1);
    EXPECT_EQ(win->takeoff_section().measurements.back().value, 1.0);
    EXPECT_EQ(label_of(win->takeoff_section().measurements.back()), QStringLiteral("Sockets"));

    // A 2 m x 1 m hole in the floor.
    const int floor_id = win->takeoff_section().measurements[2].id;
    arm("Hole");
    // The first click with a Cutout item picks the area to cut, and only then does drawing begin.
    // Roof, Slab and Front cover the same rectangle, so this also checks that the Floor is the one
    // chosen.
    click((r[0] + r[2]) / 2 + QPointF(200, 100));
    ASSERT_EQ(win->mode, ToolMode::CutoutDraw);
    ASSERT_EQ(win->_cutout_base_mid, floor_id);
    const QPointF h = r[0] + QPointF(100, 100);
    const double two = 2.0 * kQuarterInchScale;
    const double one = 1.0 * kQuarterInchScale;
    draw({h, h + QPointF(two, 0), h + QPointF(two, one), h + QPointF(0, one)});
    ASSERT_EQ(win->takeoff_section().measurements.size(), cases.size() + 2);
    EXPECT_NEAR(win->takeoff_section().measurements.back().value, 2.0, 0.02);
    // The floor's own value falls by the hole: 50 - 2 = 48 m2.
    EXPECT_NEAR(win->takeoff_section().measurements[2].value, 48.0, 0.1);
    EXPECT_TRUE(label_of(win->takeoff_section().measurements.back())
                    .startsWith(QStringLiteral("Hole - ") +
                                QString::number(win->takeoff_section().measurements.back().value, 'f', 2)));

    // With Snap on, the points are pulled onto the drawing's lines.
    win->chk_snap->setChecked(true);
    arm("Kerb");
    const auto segments = tool_controller::vector_snap_segments_for_current_page(*win);
    ASSERT_TRUE(segments && !segments->empty());
    // Candidates stay 40 pixels inside the view's edge, so that the shifted points can still be
    // clicked.
    const QRect viewport = win->view->viewport()->rect().adjusted(40, 40, -40, -40);
    std::vector<QPointF> near_lines;
    for (const SnapSegment& s : segments->segments()) {
        const QPointF mid((s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2);
        const bool apart = near_lines.empty() || QLineF(near_lines.front(), mid).length() > 60;
        // Only segments longer than 60 units count, and the second midpoint must be over 60 units
        // from the first, so the two clicks give a line of real length. The point is the midpoint
        // moved 5 units at right angles: for a segment from (0, 0) to (100, 0) it is (50, -5).
        if (dist(s.a, s.b) > 60 && apart && viewport.contains(pixel(mid)))
            near_lines.push_back(mid + QPointF(s.b.y - s.a.y, s.a.x - s.b.x) * (5.0 / dist(s.a, s.b)));
        if (near_lines.size() == 2)
            break;
    }
    ASSERT_EQ(near_lines.size(), 2u);
    draw(near_lines);
    const Measurement& snapped = win->takeoff_section().measurements.back();
    ASSERT_EQ(snapped.typ, QStringLiteral("Linear"));
    ASSERT_EQ(snapped.points.size(), 2u);
    for (const Point& p : snapped.points) {
        double nearest = 1e9;
        // Every segment is tried, not just the one aimed at, because a neighbouring line may be
        // closer to the click and take the point.
        for (const SnapSegment& s : segments->segments())
            nearest = std::min(nearest, point_to_segment_distance(p, s.a, s.b));
        EXPECT_LT(nearest, 1e-6) << "on a snap segment";
    }
    // Without this, a click that happened to land on a line could pass the distance check with no
    // snapping at all.
    EXPECT_NE(snapped.points[0], landed(near_lines[0])) << "moved from the clicked pixel";

    // Save As and open again: the points and values come back as they were.
    const std::vector<Measurement> drawn = win->takeoff_section().measurements;
    const QString path = QDir(home.home()).filePath(QStringLiteral("takeoff.morv"));
    ASSERT_TRUE(project_actions::save_project_to_path(*win, path, path));
    // The old window is closed first; assigning the new one directly would have both alive while
    // the second is being built.
    win.reset();
    win = make_window();
    project_controller::open_project_file(*win, path);
    ASSERT_EQ(win->takeoff_section().measurements.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // Points, holes and parent links must come back exactly, while values may differ by 1e-9.
        EXPECT_EQ(win->takeoff_section().measurements[i].points, drawn[i].points) << i;
        EXPECT_NEAR(win->takeoff_section().measurements[i].value, drawn[i].value, 1e-9) << i;
        EXPECT_EQ(win->takeoff_section().measurements[i].holes, drawn[i].holes) << i;
        EXPECT_EQ(win->takeoff_section().measurements[i].cutout_parent_mid, drawn[i].cutout_parent_mid) << i;
    }
}

TEST_F(SampleTakeoffTest, EachUndoRemovesItsMeasurementOnly)
{
    win->chk_snap->setChecked(false);
    const std::vector<QPointF> r = rectangle();
    for (const char* name : {"Kerb", "Brick", "Floor", "Roof", "Slab", "Front"}) {
        arm(name);
        // Brick is drawn with two points and the rest with all four corners, so the Kerb here is
        // an open line along three sides.
        draw(QLatin1String(name) == QLatin1String("Brick") ? std::vector<QPointF>{r[0], r[1]} : r);
    }
    arm("Sockets");
    click(r[0] + QPointF(40, 40));
    std::vector<int> ids;
    for (const Measurement& m : win->takeoff_section().measurements)
        ids.push_back(m.id);
    ASSERT_EQ(ids.size(), 7u);
    while (!ids.empty()) {
        // The expected list loses its newest id before each Undo, and the ids left must match it
        // in order. Seven steps run down to an empty list, so an Undo that removed two
        // measurements, none or the wrong one would show at once.
        ids.pop_back();
        state_controller::action_undo(*win);
        std::vector<int> left;
        for (const Measurement& m : win->takeoff_section().measurements)
            left.push_back(m.id);
        EXPECT_EQ(left, ids);
    }
    EXPECT_EQ(win->takeoff_section().items.size(), 8u) << "the items stay";
}

} // namespace
} // namespace kelvoran::ui
