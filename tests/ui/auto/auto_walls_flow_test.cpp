// "Auto Walls" in the real window, offscreen, on a scaled page with room Areas drawn 0.25 m and
// 0.244 m apart: the two questions, the walls in their width items drawn and selected in one undo
// step, re-runs that leave one set, the user's walls (also one drawn into an automatic item) and a
// linked door through a re-run, exterior walls with and without a Gross Area, hundreds of walls
// reaching the page in steps (drawn, selected and painted as at once, and undone in one step), and
// Cancel on a large floor.

#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_walls_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/measurement_paint_layer.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include "core/walls/wall_fixtures.h"
#include "kelvoran/ui/pdf/cached_item_layer.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/image_difference.h"
#include "ui/measuring/takeoff_page.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>

namespace kelvoran::ui {
namespace {

namespace aw = auto_walls_controller;

// Fixture that drives the whole wall run through a real main window while standing in for the
// user. SetUp replaces the window's two question prompts with lambdas that log each question in
// asked and answer from height and mode, so a test sets those two before it starts a run. Tests
// place rooms and other measurements in metres, announce the change, start the run and then read
// back measurements, the status text and boxes. The helpers that add measurements change the data
// only; the window hears of it through announce, which the tests call once after a batch.
class AutoWallsFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        page = kelvoran::testing::add_scaled_page(*win);
        // The answer is read from the fixture when the question comes up, so a test can change
        // height between runs. An empty optional plays the user cancelling. Everything the prompt
        // was given is logged, which lets a test compare range, default and decimals as one
        // string.
        win->prompts.number = [this](QWidget*, const QString& title, const QString& label, double value,
                                     double min, double max, int decimals) -> std::optional<double> {
            asked << QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(title, label)
                         .arg(value)
                         .arg(min)
                         .arg(max)
                         .arg(decimals);
            return height;
        };
        // The returned number is the position of the pressed button: 0 includes exterior walls, 1
        // is interior only, and 2 is the third button, which cancels. All button texts are joined
        // by commas, so a button without text still shows up as a trailing comma.
        win->prompts.choose = [this](QWidget*, const ChoiceBox& box) {
            QStringList texts;
            for (const ChoiceBox::Button& b : box.buttons)
                texts << b.text;
            asked << box.title + QStringLiteral("|") + box.text + QStringLiteral("|") +
                         texts.join(QLatin1Char(','));
            return mode;
        };
        // The item is named Rooms and has the area kind room; it is the one that room_item finds
        // and add_room draws into. Each test starts with this item and no measurements.
        Item rooms = kelvoran::testing::item_of("Rooms", "Area");
        rooms.area_kind = QStringLiteral("room");
        win->takeoff_section().items.push_back(rooms);
        announce(*win, Change::ItemsChanged);
    }

    // The prompt lambdas hold this, and the window was built with boxes. Members are destroyed in
    // reverse order of declaration, so without this reset win, declared first, would go last,
    // after boxes, asked, height and mode had already gone.
    void TearDown() override { win.reset(); }

    // Looks the index up by name on each call, so it stays right when tests or runs add further
    // items. Gives -1 when no item has that name.
    int room_item() const
    {
        for (std::size_t i = 0; i < win->takeoff_section().items.size(); ++i)
            if (win->takeoff_section().items[i].name == QLatin1String("Rooms"))
                return static_cast<int>(i);
        return -1;
    }

    // A room rectangle in metres.
    void add_room(double x0, double y0, double x1, double y1)
    {
        // Corners are stored in page units, metres times px_per_m, and run around the rectangle
        // from its first corner. The value stays in square metres: room A from (1, 1) to (5, 4)
        // gets 4 x 3 = 12.
        const double s = page.px_per_m;
        Measurement m;
        // The id comes from the project's own counter, so rooms added here and walls made by a run
        // don't collide. Tests tell measurements apart by id alone.
        m.id = win->takeoff_section()._next_measurement_id++;
        m.item_idx = room_item();
        m.pdf_path = page.key;
        m.typ = QStringLiteral("Area");
        m.points = {{x0 * s, y0 * s}, {x1 * s, y0 * s}, {x1 * s, y1 * s}, {x0 * s, y1 * s}};
        m.value = (x1 - x0) * (y1 - y0);
        win->takeoff_section().measurements.push_back(m);
    }

    // Adds a measurement of any kind with its points given in metres. The value is left at its
    // default, so a test that needs one sets it afterwards. The id is returned and not a pointer,
    // because the vector may move its elements when it grows.
    int add_measurement(int item, const QString& typ, PointList points_m)
    {
        Measurement m;
        m.id = win->takeoff_section()._next_measurement_id++;
        m.item_idx = item;
        m.pdf_path = page.key;
        m.typ = typ;
        for (const Point& p : points_m)
            m.points.push_back({p.x * page.px_per_m, p.y * page.px_per_m});
        win->takeoff_section().measurements.push_back(m);
        return m.id;
    }

    // Room A (4 x 3 m), room B 0.25 m right of it, room C 0.244 m below it.
    void three_rooms()
    {
        // The gap between A and B runs from x = 5 to 5.25, with its centre line at 5.125. The gap
        // between A and C runs from y = 4 to 4.244, with its centre line at 4.122. Later tests
        // place walls and a door on exactly these lines.
        add_room(1, 1, 5, 4);
        add_room(5.25, 1, 9, 4);
        add_room(1, 4.244, 5, 7);
        announce(*win, Change::MeasurementsChanged);
    }

    // Goes through the menu entry as a user would, so it also proves that the entry exists and is
    // enabled. A failed ASSERT leaves only this helper; the calling test goes on.
    void run_from_menu()
    {
        for (QAction* action : win->btn_auto_menu->menu()->actions()) {
            if (action->text() == QLatin1String("Auto Walls")) {
                ASSERT_TRUE(action->isEnabled());
                action->trigger();
                return;
            }
        }
        FAIL() << "no entry Auto Walls";
    }

    // Collects walls by the name of their item, since the run sorts walls into items by width. The
    // pointers lead into the project's measurement vector and hold only until it next changes, so
    // tests fetch them again after each run and keep ids across runs.
    std::vector<const Measurement*> walls_named(const QString& name) const
    {
        std::vector<const Measurement*> out;
        for (const Measurement& m : win->takeoff_section().measurements) {
            const Item* item = item_for_measurement(m, win->takeoff_section().items);
            if (m.typ == QLatin1String("Wall") && item != nullptr && item->name == name)
                out.push_back(&m);
        }
        return out;
    }

    // Counts walls by type alone, so a wall drawn by the user counts as well as an automatic one.
    int wall_count() const
    {
        return static_cast<int>(std::count_if(
            win->takeoff_section().measurements.begin(), win->takeoff_section().measurements.end(),
            [](const Measurement& m) { return m.typ == QLatin1String("Wall"); }));
    }

    QString status() const { return win->lbl_status->text(); }

    std::unique_ptr<KelvoranQt> win;
    kelvoran::testing::ScaledPage page;
    QStringList boxes;
    QStringList asked;
    // Answer to the height question in metres; an empty value cancels.
    std::optional<double> height = 3.0;
    // Position of the button pressed in the exterior walls question; interior only unless a test
    // changes it.
    int mode = 1;
};

TEST_F(AutoWallsFlowTest, InteriorWallsInWidthItemsOneUndoStepAndOneSetPerRun)
{
    three_rooms();
    run_from_menu();
    // Exactly two questions, the height first and the exterior choice second.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("Auto Walls|Wall height (m):|3|0|100000|3"));
    // The text ends in a comma because the third button, the one that cancels, carries no text of
    // its own.
    EXPECT_EQ(asked[1], QStringLiteral("Auto Walls|Do you want Auto Walls to include exterior walls?|"
                                       "Include exterior walls,Interior walls only,"));
    // Item names give the width with two decimals, so the 0.244 m gap lands in the item for 0.24
    // m.
    const auto wide = walls_named(QStringLiteral("Wall width 0.25 m"));
    const auto narrow = walls_named(QStringLiteral("Wall width 0.24 m"));
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(narrow.size(), 1u);
    // The wall lies on the centre line of its gap: 5 + 0.25 / 2 = 5.125 m.
    EXPECT_NEAR(wide[0]->points[0].x / page.px_per_m, 5.125, 1e-6);
    EXPECT_EQ(status(), aw::created_status(2));
    EXPECT_EQ(status(), QStringLiteral("Auto Walls: created 2 interior Wall measurement(s)."));
    // The run leaves its new walls selected, and nothing else.
    EXPECT_EQ(measurement_graphics::selected_measurement_ids(*win),
              (std::set<int>{wide[0]->id, narrow[0]->id}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    const Item* item = item_for_measurement(*wide[0], win->takeoff_section().items);
    EXPECT_DOUBLE_EQ(item->thickness, 0.25);
    EXPECT_DOUBLE_EQ(item->height, 3.0);
    EXPECT_GT(wide[0]->value, 0.0);

    // A single undo has to take back both walls, although they sit in two different items.
    state_controller::action_undo(*win);
    EXPECT_EQ(wall_count(), 0);

    // Two runs in a row must end with two walls and not four: the second run replaces the walls of
    // the first.
    run_from_menu();
    run_from_menu();
    EXPECT_EQ(wall_count(), 2);
}

TEST_F(AutoWallsFlowTest, RefusalsAndAnswersThatChangeNothing)
{
    // The page has no rooms yet, so the run ends with a box that tells the user what to do first.
    run_from_menu();
    EXPECT_EQ(boxes,
              (QStringList{QStringLiteral("Auto Walls: No Rooms measurements were found on this page.\n\n"
                                          "Run Auto Rooms first or draw missing Rooms manually.")}));
    three_rooms();
    const std::size_t before = win->takeoff_section().measurements.size();
    // One pair of answers and what the run must show for it. An empty box text means that no box
    // may appear; an empty status means the status is not checked.
    struct Case
    {
        const char* name;
        std::optional<double> height;
        int mode;
        QString box;
        QString status;
    };
    // The first two cases cancel at the first and at the second question. In the third both
    // questions are answered, but a height of 0 gives no wall, which the user learns from a box.
    const std::vector<Case> cases = {
        {"height cancelled", std::nullopt, 1, QString(), QStringLiteral("Auto Walls: cancelled.")},
        {"mode cancelled", 3.0, 2, QString(), QStringLiteral("Auto Walls: cancelled.")},
        {"height 0", 0.0, 1,
         QStringLiteral(
             "Auto Walls: No interior Wall measurements were created from the generated wall footprint "
             "gaps."),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Box and status of the case before are wiped, so an old message can't satisfy the checks
        // of this one.
        boxes.clear();
        win->lbl_status->clear();
        height = c.height;
        mode = c.mode;
        run_from_menu();
        EXPECT_EQ(win->takeoff_section().measurements.size(), before);
        // value(0) gives an empty string when no box was shown, so one comparison covers both the
        // cases with a box and those without.
        EXPECT_EQ(boxes.value(0), c.box);
        if (!c.status.isEmpty()) {
            EXPECT_EQ(status(), c.status);
        }
    }
}

TEST_F(AutoWallsFlowTest, ExteriorWallsTakeTheGrossHolesAlongInOneUndoStep)
{
    Item gross_item = kelvoran::testing::item_of("Gross Area", "Area");
    gross_item.area_kind = QStringLiteral("gross");
    win->takeoff_section().items.push_back(gross_item);
    announce(*win, Change::ItemsChanged);
    three_rooms();
    int gross_index = -1;
    for (std::size_t i = 0; i < win->takeoff_section().items.size(); ++i)
        if (win->takeoff_section().items[i].name == QLatin1String("Gross Area"))
            gross_index = static_cast<int>(i);
    ASSERT_GE(gross_index, 0);
    // The rooms together span 1 to 9 m across and 1 to 7 m down. This outline lies 0.3 m outside
    // them on each side, which sets the thickness of the outer walls checked below.
    const int gross = add_measurement(gross_index, QStringLiteral("Area"),
                                      {{0.7, 0.7}, {9.3, 0.7}, {9.3, 7.3}, {0.7, 7.3}});
    announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    // Finds the gross area by id on each call, because a run and an undo both change the vector. A
    // measurement without a hole list counts as 0 holes; -1 means the gross area itself is gone,
    // so it can't pass for one without holes.
    auto gross_holes = [&] {
        for (const Measurement& m : win->takeoff_section().measurements)
            if (m.id == gross)
                return m.holes ? static_cast<int>(m.holes->size()) : 0;
        return -1;
    };
    ASSERT_EQ(gross_holes(), 0);
    mode = 0;
    run_from_menu();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    const int created = wall_count();
    // Around the three rooms and between them: more walls than the two interior ones.
    EXPECT_GT(created, 2);
    EXPECT_EQ(status(), aw::exterior_created_status(created));
    EXPECT_EQ(status(), QStringLiteral("Auto Walls: created %1 Wall measurement(s).").arg(created));
    // The run also cuts the gross area: three holes, as many as there are rooms.
    EXPECT_EQ(gross_holes(), 3);
    for (const Measurement& m : win->takeoff_section().measurements) {
        // No temporary footprint reaches the project.
        EXPECT_GT(m.id, 0);
        EXPECT_GE(m.item_idx, 0);
        // Each wall of this run must belong to an automatic width item with its fixed colour and
        // carry the mark auto_wall. That mark is what sets it apart from a wall drawn by hand in
        // the same item.
        if (m.typ == QLatin1String("Wall")) {
            const Item* item = item_for_measurement(m, win->takeoff_section().items);
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->name.startsWith(QLatin1String("Wall width ")));
            EXPECT_EQ(item->color, (Rgb{80, 150, 245}));
            EXPECT_TRUE(m.auto_wall);
        }
    }
    // The 0.25 m gap gives its wall among them, the outer walls are 0.3 m thick.
    EXPECT_EQ(walls_named(QStringLiteral("Wall width 0.25 m")).size(), 1u);
    EXPECT_GE(walls_named(QStringLiteral("Wall width 0.30 m")).size(), 4u);

    // One Undo takes back walls and holes together.
    state_controller::action_undo(*win);
    EXPECT_EQ(wall_count(), 0);
    EXPECT_EQ(gross_holes(), 0);

    // Without the gross area the rooms' closed outline gives the walls between them.
    win->takeoff_section().measurements.erase(
        std::remove_if(win->takeoff_section().measurements.begin(), win->takeoff_section().measurements.end(),
                       [&](const Measurement& m) { return m.id == gross; }),
        win->takeoff_section().measurements.end());
    announce(*win, Change::MeasurementsChanged);
    // The mode is still the one with exterior walls. Without an outer outline the run must still
    // give the walls of the 0.25 m and 0.244 m gaps.
    run_from_menu();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(wall_count(), 2);
    EXPECT_EQ(walls_named(QStringLiteral("Wall width 0.25 m")).size(), 1u);
    EXPECT_EQ(walls_named(QStringLiteral("Wall width 0.24 m")).size(), 1u);
}

TEST_F(AutoWallsFlowTest, GeneratedFloorsGiveTheirHandWrittenWallsInBothModes)
{
    namespace fx = kelvoran::testing::wall_fixtures;
    Item gross_item = kelvoran::testing::item_of("Gross Area", "Area");
    gross_item.area_kind = QStringLiteral("gross");
    win->takeoff_section().items.push_back(gross_item);
    announce(*win, Change::ItemsChanged);
    int gross_index = -1;
    for (std::size_t i = 0; i < win->takeoff_section().items.size(); ++i)
        if (win->takeoff_section().items[i].name == QLatin1String("Gross Area"))
            gross_index = static_cast<int>(i);
    ASSERT_GE(gross_index, 0);
    // The lengths in metres of the page's walls in the item of each width.
    auto lengths = [&] {
        std::map<QString, std::vector<double>> out;
        for (const Measurement& m : win->takeoff_section().measurements) {
            const Item* item = item_for_measurement(m, win->takeoff_section().items);
            if (m.typ == QLatin1String("Wall") && item != nullptr)
                out[item->name].push_back(std::round(polyline_length(m.points) / page.px_per_m * 1000.0) /
                                          1000.0);
        }
        for (auto& [name, list] : out)
            std::sort(list.begin(), list.end());
        return out;
    };
    using Lengths = std::map<QString, std::vector<double>>;
    // The same widths, the same number of walls in each, every length within 2 mm.
    auto expect_lengths = [&](const Lengths& want) {
        const Lengths got = lengths();
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [name, list] : want) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_EQ(got.count(name), 1u);
            ASSERT_EQ(got.at(name).size(), list.size());
            for (std::size_t k = 0; k < list.size(); ++k)
                EXPECT_NEAR(got.at(name)[k], list[k], 0.002);
        }
    };
    // Moves a floor 1 m right and down. The frame used below starts at -0.25 m, which becomes 0.75
    // m, so no coordinate is negative. Lengths and widths are not affected.
    auto shifted = [](PointList p) {
        for (Point& q : p)
            q = {q.x + 1.0, q.y + 1.0};
        return p;
    };
    auto room = [&](const PointList& p) { add_measurement(room_item(), QStringLiteral("Area"), shifted(p)); };

    // Three rooms with gaps of 0.209, 0.21 and 0.084 m, interior only: W-B and W-M chained into
    // one 0.21 m wall of 0.986 + 0.2725 m, and B-M of 1.175 m.
    room(fx::kRoomW);
    room(fx::kRoomB);
    room(fx::kRoomM);
    announce(*win, Change::MeasurementsChanged);
    mode = 1;
    run_from_menu();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    // The gaps of 0.209 and 0.21 m both round to 0.21, so they share one item, and the chained
    // wall measures 0.986 + 0.2725 = 1.2585 m. The 0.084 m gap gives the item for 0.08 m.
    expect_lengths((Lengths{{QStringLiteral("Wall width 0.21 m"), {1.2585}},
                            {QStringLiteral("Wall width 0.08 m"), {1.175}}}));

    // Two rooms 0.2 m apart in a frame 0.25 m outside them.
    win->takeoff_section().measurements.clear();
    room(fx::box(0, 0, 4, 3));
    room(fx::box(4.2, 0, 8, 3));
    const int gross =
        add_measurement(gross_index, QStringLiteral("Area"), shifted(fx::box(-0.25, -0.25, 8.25, 3.25)));
    announce(*win, Change::MeasurementsChanged);
    // Still interior only: the frame is there, but just the 0.2 m gap from x = 4 to 4.2 may give a
    // wall, as long as the rooms are high, 3 m.
    run_from_menu();
    expect_lengths((Lengths{{QStringLiteral("Wall width 0.20 m"), {3.0}}}));
    mode = 0;
    run_from_menu();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    expect_lengths((Lengths{{QStringLiteral("Wall width 0.20 m"), {3.0}},
                            {QStringLiteral("Wall width 0.25 m"), {3.25, 3.25, 8.25, 8.25}}}));
    // Without the Gross Area only the gap between the rooms is closed.
    win->takeoff_section().measurements.erase(
        std::remove_if(win->takeoff_section().measurements.begin(), win->takeoff_section().measurements.end(),
                       [&](const Measurement& m) { return m.id == gross; }),
        win->takeoff_section().measurements.end());
    announce(*win, Change::MeasurementsChanged);
    run_from_menu();
    expect_lengths((Lengths{{QStringLiteral("Wall width 0.20 m"), {3.0}}}));

    // A corner cut at 30 degrees in an outline 0.35 m outside the cut: one slanted wall of 0.35 m
    // between the crossings of its centre line with the upright walls'.
    win->takeoff_section().measurements.clear();
    const fx::SlantedCorner corner = fx::slanted_corner(30.0, 2.0, 0.25);
    room(corner.room);
    add_measurement(gross_index, QStringLiteral("Area"), shifted(corner.gross));
    announce(*win, Change::MeasurementsChanged);
    mode = 0;
    run_from_menu();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    // Four upright or level walls and the slanted one.
    EXPECT_EQ(wall_count(), 5);
    const Lengths slanted = lengths();
    ASSERT_EQ(slanted.count(QStringLiteral("Wall width 0.35 m")), 1u);
    ASSERT_EQ(slanted.at(QStringLiteral("Wall width 0.35 m")).size(), 1u);
    // The expected length is the distance between the two crossings that the fixture gives. They
    // are not shifted like the room, which makes no difference to a distance.
    EXPECT_NEAR(slanted.at(QStringLiteral("Wall width 0.35 m"))[0], dist(corner.left, corner.top), 0.002);
}

TEST_F(AutoWallsFlowTest, ExteriorRunWithoutWallsChangesNothing)
{
    // Two rooms 2 m apart and no gross area: the closing spans no gap, no footprint, no change.
    add_room(1, 1, 5, 4);
    add_room(7, 1, 11, 4);
    announce(*win, Change::MeasurementsChanged);
    // A full copy, so the check below notices any changed measurement and not just a changed
    // count.
    const std::vector<Measurement> before = win->takeoff_section().measurements;
    // A run that finds nothing must not leave an undo step either, or the user's next Undo would
    // seem to do nothing.
    const std::size_t undo_steps = win->history_section()._undo_stack.size();
    mode = 0;
    run_from_menu();
    EXPECT_EQ(
        boxes,
        (QStringList{QStringLiteral("Auto Walls: No wall footprint gaps were found between room Areas.")}));
    EXPECT_EQ(win->takeoff_section().measurements, before);
    EXPECT_EQ(win->history_section()._undo_stack.size(), undo_steps);
}

TEST_F(AutoWallsFlowTest, WallsFromFootprintsReplaceTheVisibleFootprintsInOneStep)
{
    // Without footprints: the box, nothing asked.
    aw::action_walls_from_footprints(*win);
    EXPECT_EQ(boxes, (QStringList{QStringLiteral(
                         "Walls From Footprints: No Wall width Area measurements were found.\n\n"
                         "Run Auto Walls or create wall width areas first.")}));
    EXPECT_TRUE(asked.isEmpty());
    boxes.clear();

    win->takeoff_section().items.push_back(kelvoran::testing::item_of("Wall footprint", "Area"));
    win->takeoff_section().items.push_back(kelvoran::testing::item_of("Wall footprint hidden", "Area"));
    announce(*win, Change::ItemsChanged);
    auto index_of = [&](const char* name) {
        for (std::size_t i = 0; i < win->takeoff_section().items.size(); ++i)
            if (win->takeoff_section().items[i].name == QLatin1String(name))
                return static_cast<int>(i);
        return -1;
    };
    // A lying strip of 4 x 0.2 m: its long side gives the wall's length and its short side the
    // width.
    const int a = add_measurement(index_of("Wall footprint"), QStringLiteral("Area"),
                                  {{1, 1}, {5, 1}, {5, 1.2}, {1, 1.2}});
    // An upright strip of 0.25 x 4 m, so the direction of the long side is tested both ways.
    const int b = add_measurement(index_of("Wall footprint"), QStringLiteral("Area"),
                                  {{1, 3}, {1.25, 3}, {1.25, 7}, {1, 7}});
    const int hidden = add_measurement(index_of("Wall footprint hidden"), QStringLiteral("Area"),
                                       {{8, 1}, {12, 1}, {12, 1.2}, {8, 1.2}});
    // Hidden items are kept by their index in the item list and not by name.
    win->takeoff_section()._hidden_items.insert(index_of("Wall footprint hidden"));
    announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    // Asks by id whether a measurement is still in the project, which stays valid while walls and
    // footprints replace one another.
    auto has = [&](int id) {
        return std::any_of(win->takeoff_section().measurements.begin(),
                           win->takeoff_section().measurements.end(),
                           [id](const Measurement& m) { return m.id == id; });
    };

    aw::action_walls_from_footprints(*win);
    // Only the height is asked for here; the question about exterior walls doesn't come up.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Walls From Footprints|Wall height (m):|3|0|100000|3"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(status(), QStringLiteral("Walls From Footprints: created 2 Wall measurement(s)."));
    ASSERT_EQ(walls_named(QStringLiteral("Wall width 0.20 m")).size(), 1u);
    ASSERT_EQ(walls_named(QStringLiteral("Wall width 0.25 m")).size(), 1u);
    EXPECT_NEAR(polyline_length(walls_named(QStringLiteral("Wall width 0.20 m"))[0]->points) / page.px_per_m,
                4.0, 1e-6);
    // The footprints used are taken out in the same step that adds their walls.
    EXPECT_FALSE(has(a));
    EXPECT_FALSE(has(b));
    // The hidden footprint item's Area is no input and stays.
    EXPECT_TRUE(has(hidden));

    // One step: Undo brings the footprints back and takes the walls.
    state_controller::action_undo(*win);
    EXPECT_EQ(wall_count(), 0);
    EXPECT_TRUE(has(a));
    EXPECT_TRUE(has(b));
}

TEST_F(AutoWallsFlowTest, ReRunKeepsUserWallsAndRelinksTheDoor)
{
    three_rooms();
    // A wall of an item without thickness stands in the 0.25 m gap: no automatic wall over it.
    win->takeoff_section().items.push_back(kelvoran::testing::item_of("Partition", "Wall"));
    // The index is that of the item just appended. The wall runs along the centre line of the gap
    // between A and B for its full 3 m.
    const int partition = add_measurement(static_cast<int>(win->takeoff_section().items.size()) - 1,
                                          QStringLiteral("Wall"), {{5.125, 1}, {5.125, 4}});
    announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    run_from_menu();
    EXPECT_TRUE(walls_named(QStringLiteral("Wall width 0.25 m")).empty());
    ASSERT_EQ(walls_named(QStringLiteral("Wall width 0.24 m")).size(), 1u);

    // A door on the automatic wall, then a re-run: the door names the new wall.
    Item door_item = kelvoran::testing::item_of("Door", "Count");
    door_item.opening_default_kind = QStringLiteral("door");
    win->takeoff_section().items.push_back(door_item);
    // The door sits on the centre line of the 0.244 m gap, y = 4 + 0.122, halfway along the 4 m
    // side of room A.
    const int door = add_measurement(static_cast<int>(win->takeoff_section().items.size()) - 1,
                                     QStringLiteral("Count"), {{3, 4.122}});
    // The reference is good only until the vector changes, so all the door's fields are set before
    // the next run.
    Measurement& d = win->takeoff_section().measurements.back();
    d.opening_kind = QStringLiteral("door");
    // The door is tied to its wall by id. The re-run replaces that wall, so the link has to be
    // moved to the new one or it would point at a wall that is gone.
    d.opening_link_mid = walls_named(QStringLiteral("Wall width 0.24 m"))[0]->id;
    d.value = 1.0;
    announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    run_from_menu();
    const auto narrow = walls_named(QStringLiteral("Wall width 0.24 m"));
    ASSERT_EQ(narrow.size(), 1u);
    // Looked up by id again, since the run has changed the vector and the reference taken above no
    // longer counts.
    EXPECT_EQ(measurement_with_id(win->takeoff_section().measurements, door)->opening_link_mid,
              narrow[0]->id);
    EXPECT_NE(measurement_with_id(win->takeoff_section().measurements, partition), nullptr);
}

TEST_F(AutoWallsFlowTest, AWallDrawnIntoTheAutomaticItemSurvivesAReRunAndBlocksIt)
{
    three_rooms();
    run_from_menu();
    const auto made = walls_named(QStringLiteral("Wall width 0.25 m"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->auto_wall);
    // Id and item index are copied out now, because the pointers in made don't outlast the changes
    // that follow.
    const int automatic = made[0]->id;
    const int item = made[0]->item_idx;
    // The user draws a wall of their own into that item, along the whole 0.25 m gap.
    const int drawn = add_measurement(item, QStringLiteral("Wall"), {{5.125, 1}, {5.125, 4}});
    announce(*win, Change::MeasurementsChanged);

    run_from_menu();
    // One wall and not two: the user's wall fills the 0.25 m gap, so only the 0.244 m gap gets a
    // new one.
    EXPECT_EQ(status(), aw::created_status(1));
    EXPECT_EQ(measurement_with_id(win->takeoff_section().measurements, automatic), nullptr);
    const auto after = walls_named(QStringLiteral("Wall width 0.25 m"));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]->id, drawn);
    EXPECT_FALSE(after[0]->auto_wall);
    ASSERT_EQ(walls_named(QStringLiteral("Wall width 0.24 m")).size(), 1u);
}

TEST_F(AutoWallsFlowTest, ManyWallsReachThePageInStepsDrawnAndSelectedAsAtOnceAndGoInOneUndo)
{
    // At 1:250 the page is 54 x 70 m. 288 pairs of rooms of 1 x 1 m, 0.2 m apart, the pairs 0.8 m
    // apart: a wall between each pair, more walls than the page draws at once.
    scale_controller::set_scale_ratio(*win, 250.0);
    // The page helper keeps the scale it had in SetUp, so it is read again after the change;
    // otherwise add_room would place the rooms at the old scale.
    page.px_per_m = scale_for(win->pdf_section()._pdf_state, page.key);
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 16; ++col) {
            // A pair takes 1 + 0.2 + 1 = 2.2 m and repeats every 3 m, which leaves 0.8 m to the
            // next pair. Rows repeat every 1.8 m and so are 0.8 m apart too. The walls come only
            // from the 0.2 m gaps: 18 x 16 = 288.
            const double x = 1 + col * 3.0;
            const double y = 1 + row * 1.8;
            add_room(x, y, x + 1, y + 1);
            add_room(x + 1.2, y, x + 2.2, y + 1);
        }
    // The page shows its rooms before the run.
    announce(*win, Change::MeasurementsChanged | Change::PageShown);
    // Finishes drawing the 576 rooms first, so that any rebuild found pending after the run comes
    // from the walls.
    measurement_graphics::finish_page_rebuild(*win);
    ASSERT_EQ(win->_graphics_by_mid.size(), 576u);
    const std::size_t rooms = win->takeoff_section().measurements.size();
    run_from_menu();
    std::set<int> walls;
    for (const Measurement& m : win->takeoff_section().measurements)
        if (m.typ == QLatin1String("Wall"))
            walls.insert(m.id);
    ASSERT_EQ(walls.size(), 288u);
    EXPECT_EQ(status(), aw::created_status(static_cast<int>(walls.size())));
    // The data and the status are complete at once while the graphics are still on their way. This
    // check has to come before anything that would finish the drawing.
    EXPECT_TRUE(measurement_graphics::page_rebuild_pending(*win)) << "the walls come in steps";

    // A key pressed while they come finds them all drawn and selected.
    QTest::keyClick(win->view->viewport(), Qt::Key_Shift);
    EXPECT_FALSE(measurement_graphics::page_rebuild_pending(*win));
    for (const int id : walls) {
        const auto entry = win->_graphics_by_mid.find(id);
        ASSERT_NE(entry, win->_graphics_by_mid.end()) << id;
        // A measurement may own several graphics and not all need be selectable. Those that are
        // must be selected, and there must be at least one, or the check would pass on nothing.
        int selectable = 0;
        for (const QGraphicsItem* graphic : entry->second) {
            EXPECT_EQ(graphic->scene(), win->scene);
            if (graphic->flags() & QGraphicsItem::ItemIsSelectable) {
                ++selectable;
                EXPECT_TRUE(graphic->isSelected()) << id;
            }
        }
        EXPECT_GT(selectable, 0) << id;
    }
    EXPECT_EQ(measurement_graphics::selected_measurement_ids(*win), walls);

    // As the whole page drawn at once and the walls selected then.
    const QStringList stepped = takeoff_page::page_look(*win);
    measurement_graphics::rebuild_measurement_graphics(*win);
    measurement_graphics::select_measurement_graphics(*win, std::vector<int>(walls.begin(), walls.end()));
    EXPECT_EQ(stepped, takeoff_page::page_look(*win));

    // The plan view paints the selected walls, frames and all, from its picture, as drawn one by one.
    const auto in_picture = measurement_paint_layer::pictured_graphics(*win);
    for (const int id : walls) {
        for (const QGraphicsItem* graphic : win->_graphics_by_mid.at(id))
            EXPECT_TRUE(in_picture(graphic)) << id;
    }
    auto* plan = qobject_cast<PdfGraphicsView*>(win->view);
    ASSERT_NE(plan, nullptr);
    CachedItemLayer& layer = *plan->cached_layer();
    // A grab makes the view paint, which can start a new picture; the picture is waited for,
    // events are handled and a second grab lets the view use it. This repeats until a paint came
    // from the finished picture and no other is due.
    kelvoran::testing::wait_until([&] {
        (void)plan->viewport()->grab();
        layer.wait_for_picture();
        QCoreApplication::processEvents();
        (void)plan->viewport()->grab();
        return layer.last_paint_blitted() && !layer.picture_pending();
    });
    const QImage pictured = plan->viewport()->grab().toImage();
    EXPECT_TRUE(layer.last_paint_blitted());
    EXPECT_GT(layer.last_paint_cached_items(), static_cast<int>(walls.size()));
    // With the layer off the same view paints each item itself, which gives the image to compare
    // with. The layer is switched on again straight after.
    layer.set_enabled(false);
    const QImage one_by_one = plan->viewport()->grab().toImage();
    layer.set_enabled(true);
    // Less than one pixel in a thousand may differ between the two ways of painting.
    EXPECT_LT(kelvoran::testing::share_differing(pictured, one_by_one, 8), 0.001);

    // One undo takes every wall back, graphics and all.
    state_controller::action_undo(*win);
    // The undo may redraw the page in steps as well, so the drawing is finished before the
    // graphics are counted.
    measurement_graphics::finish_page_rebuild(*win);
    EXPECT_EQ(wall_count(), 0);
    EXPECT_EQ(win->takeoff_section().measurements.size(), rooms);
    for (const int id : walls)
        EXPECT_EQ(win->_graphics_by_mid.count(id), 0u) << id;
    // Goes through the scene itself and not just the map by id, so a wall graphic left behind
    // without an entry in the map would still be found.
    for (const QGraphicsItem* graphic : win->scene->items()) {
        if (measurement_graphics::is_measurement_graphic(graphic)) {
            EXPECT_EQ(walls.count(graphic->data(measurement_graphics::SLOT_OWNER).toInt()), 0u);
        }
    }
}

TEST_F(AutoWallsFlowTest, CancelOnALargeFloorChangesNothing)
{
    // 2,000 rooms of 3 x 3 m, 0.2 m apart.
    for (int row = 0; row < 40; ++row)
        for (int col = 0; col < 50; ++col)
            add_room(col * 3.2, row * 3.2, col * 3.2 + 3, row * 3.2 + 3);
    announce(*win, Change::MeasurementsChanged);
    const std::vector<Measurement> before = win->takeoff_section().measurements;
    // Lets the progress box appear without its usual delay. This value and the hook below outlive
    // the test, so both are set back at the end.
    aw::progress_delay_ms = 0;
    // The worker waits until the box has shown and Cancel was pressed.
    auto released = std::make_shared<std::atomic<bool>>(false);
    aw::worker_hook = [released] {
        // The wait is bounded at 2000 x 5 ms, about 10 seconds, so the test can't hang if the box
        // never appears.
        for (int i = 0; i < 2000 && !released->load(); ++i)
            QThread::msleep(5);
    };
    bool pressed = false;
    QTimer poll;
    // Runs on the window's thread while run_from_menu is still busy, since the run handles events
    // as it waits for its worker. That is the only way to press a button in the middle of the run.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = win->findChild<QProgressDialog*>(QStringLiteral("auto_walls_progress"))) {
            // Acts once, and only when the box can really be seen, as a user would.
            if (!pressed && box->isVisible()) {
                pressed = true;
                const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
                if (!buttons.isEmpty())
                    buttons.front()->click();
                // Set after the click, so the worker goes on only once the cancel has been given.
                released->store(true);
            }
        }
    });
    poll.start(5);
    run_from_menu();
    poll.stop();
    // Releases the worker even if the box never showed and the timer never did it.
    released->store(true);
    aw::worker_hook = nullptr;
    aw::progress_delay_ms = 300;
    // Proves that the box appeared and was clicked, so the cancelled status below comes from a
    // real press.
    EXPECT_TRUE(pressed);
    EXPECT_EQ(status(), QStringLiteral("Auto Walls: cancelled."));
    EXPECT_TRUE(win->takeoff_section().measurements == before);
    EXPECT_EQ(wall_count(), 0);
}

} // namespace
} // namespace kelvoran::ui
