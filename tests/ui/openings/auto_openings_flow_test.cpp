// "Auto Openings" in the real window, offscreen, on a project file the test writes: a Hall and a
// Kitchen either side of a wall, a strip of the Kitchen running through the wall where a door goes.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/openings/auto_openings_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "ui/event_wait.h"

#include "test_support.h"
#include "ui/label_text.h"
#include "ui/prompt_answers.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsEllipseItem>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;
namespace ao = auto_openings_controller;

// Id of the wall's measurement in the project file. The tests compare a new door's
// opening_link_mid with it.
constexpr int kWall = 4;

// Distances are in metres. The Hall ends at y = 3 and the Kitchen starts at y = 3.12, which leaves
// a gap as wide as the wall is thick, 0.12, with the wall's line in its middle at 3.06. The
// Kitchen's strip crosses that gap from x = 2 to 2.9, so a run has one span to find, 0.9 m wide.
// These numbers depend on one another: move one and the others must follow.
class AutoOpeningsFlowTest : public ::testing::Test
{
protected:
    // Two windows take part: the first writes a project file and is destroyed, the second opens
    // that file and stays for the test. A failed ASSERT here makes googletest skip the test body,
    // but TearDown still runs.
    void SetUp() override
    {
        auto writer = make_window();
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*writer);
        const QString& key = page.key;
        // Must be set before the first call of at(), which turns metres into page positions with
        // it.
        pxpm = page.px_per_m;
        Item wall = item_of("Brick", "Wall", "m2");
        wall.height = 2.5;
        wall.thickness = 0.12;
        // The order matters: measurements refer to items by index, so Brick is 0, Kitchen 1 and
        // Hall 2, and whatever more_items appends starts at 3.
        writer->takeoff_section().items = {wall, item_of("Kitchen", "Area"), item_of("Hall", "Area")};
        more_items(writer->takeoff_section().items);
        path = home.home_file(QStringLiteral("Doors.morv"));
        // Items go through the window's own snapshot; the measurements are added afterwards to the
        // JSON read back from the file, so they reach the second window by loading alone.
        save_project_file(path, collect_project_snapshot(*writer));
        Json file = read_json_file(path);
        // Builds one measurement as it stands in a project file. It holds the page key by
        // reference to a local of SetUp, so a more_measurements override may call it but must not
        // keep it.
        const auto shape = [&key](int id, int item, const char* typ, PointList points) {
            Measurement m;
            m.id = id;
            m.item_idx = item;
            m.pdf_path = key;
            m.typ = QString::fromLatin1(typ);
            m.points = std::move(points);
            return to_json(m);
        };
        // Two opposite corners in metres become four page points in order round the rectangle.
        const auto rect = [this](double x0, double y0, double x1, double y1) {
            return PointList{at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
        };
        file["measurements"] = Json::array({
            shape(1, 2, "Area", rect(0, 0, 5, 3)),
            shape(2, 1, "Area", rect(0, 3.12, 5, 6)),
            shape(3, 1, "Area", rect(2, 2.9, 2.9, 3.2)),
            shape(kWall, 0, "Wall", {at(0, 3.06), at(5, 3.06)}),
        });
        // Called after the base array is in place, so an override appends to it and the four ids
        // above are already taken.
        more_measurements(file["measurements"], shape, rect);
        write_json_file(path, file);
        // The writer gives up its lock on the project before the second window opens the same
        // path.
        release_project_lock(*writer);
        writer.reset();

        win = make_window();
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        // Stands in for the number prompt: it notes what was asked as one line joined with "|" and
        // returns answer. The member is read at the time of the call, so a test may change it at
        // any point before the run.
        win->prompts.number = [this](QWidget*, const QString& title, const QString& label, double value,
                                     double min, double max, int decimals) -> std::optional<double> {
            asked << QStringLiteral("%1|%2|%3|%4|%5|%6")
                         .arg(title, label)
                         .arg(value)
                         .arg(min)
                         .arg(max)
                         .arg(decimals);
            return answer;
        };
    }

    using Shape = std::function<Json(int id, int item, const char* typ, PointList points)>;
    using Rect = std::function<PointList(double x0, double y0, double x1, double y1)>;
    // What a test adds to the page before it is written.
    virtual void more_items(std::vector<Item>&) {}
    // Called from SetUp and not from a constructor, so the override of a derived fixture is the
    // one that runs.
    virtual void more_measurements(Json&, const Shape&, const Rect&) {}

    // win is null if SetUp stopped before making it. The window is destroyed here and not left to
    // the members' destructors: boxes and asked are declared after win and would go first, while
    // the number prompt still refers to this fixture.
    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Message boxes of the window end up in boxes as "title: text", so a test can compare the
    // whole list.
    std::unique_ptr<KelvoranQt> make_window()
    {
        auto made = kelvoran::testing::quiet_window(boxes);
        return made;
    }

    // A place given in metres from the page's top-left corner (100, 100).
    Point at(double x_m, double y_m) const { return {100 + x_m * pxpm, 100 + y_m * pxpm}; }

    // Finds the entry by its text and triggers it, which also covers the menu's wiring. A failed
    // ASSERT or FAIL returns from this helper only; the test goes on, so callers check the outcome
    // themselves.
    void run_from_menu()
    {
        ASSERT_NE(win->btn_auto_menu, nullptr);
        ASSERT_NE(win->btn_auto_menu->menu(), nullptr);
        for (QAction* action : win->btn_auto_menu->menu()->actions()) {
            if (action->text() == QLatin1String("Auto Openings")) {
                ASSERT_TRUE(action->isEnabled());
                action->trigger();
                return;
            }
        }
        FAIL() << "no entry Auto Openings";
    }

    int doors() const
    {
        int n = 0;
        for (const Measurement& m : win->takeoff_section().measurements)
            n += m.opening_kind == QLatin1String("door") ? 1 : 0;
        return n;
    }
    int items_named(const char* name) const
    {
        int n = 0;
        for (const Item& item : win->takeoff_section().items)
            n += item.name == QString::fromUtf8(name) ? 1 : 0;
        return n;
    }
    QString status() const { return win->lbl_status->text(); }

    // Declared first and therefore destroyed last: the project file lies in this folder.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QString path;
    double pxpm = 0.0;
    QStringList boxes;
    QStringList asked;
    // What the height prompt returns; nullopt stands for Cancel.
    std::optional<double> answer = 2.1;
};

TEST_F(AutoOpeningsFlowTest, ADoorBetweenTwoRoomsAndCtrlZTakesItBack)
{
    ASSERT_GT(pxpm, 0.0);
    const std::size_t steps_before = win->history_section()._undo_stack.size();
    const std::size_t items_before = win->takeoff_section().items.size();

    run_from_menu();

    // The 2.1 in this line is the value the prompt proposes, not the one answered; then come the
    // range, 0 to 100000, and three decimals. One entry means one question for the run.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Auto Openings|Opening height (m):|2.1|0|100000|3")}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    ASSERT_EQ(doors(), 1);
    EXPECT_EQ(status(), ao::created_status(1));
    EXPECT_EQ(status(),
              QStringLiteral("Auto Openings: created 1 door opening(s) from wall-over-room spans."));
    // A copy, because the undo below removes the element from the vector. The new door is expected
    // last.
    const Measurement door = win->takeoff_section().measurements.back();
    const int item = testing::item_index(win->takeoff_section().items, "Door - Kitchen / Hall");
    ASSERT_GE(item, 0);
    EXPECT_EQ(door.item_idx, item);
    EXPECT_EQ(door.opening_name, QStringLiteral("Door - Kitchen / Hall"));
    EXPECT_EQ(door.opening_link_mid, std::optional<int>(kWall));
    // The strip runs from 2 to 2.9 m. The width is taken from the page, so anything within 0.04 of
    // 0.9 passes, while the height is the typed number and must match exactly.
    EXPECT_NEAR(door.opening_width, 0.9, 0.04);
    EXPECT_DOUBLE_EQ(door.opening_height, 2.1);
    EXPECT_EQ(door.opening_evs_class, QStringLiteral("52"));
    const Item& made = win->takeoff_section().items[static_cast<std::size_t>(item)];
    EXPECT_EQ(made.typ, QStringLiteral("Count"));
    EXPECT_EQ(made.opening_default_kind, QStringLiteral("door"));
    EXPECT_EQ(made.opening_default_door_group, QStringLiteral("interior"));
    EXPECT_EQ(made.opening_default_mode, QStringLiteral("pcs"));
    EXPECT_TRUE(made.subcomponents.empty());
    EXPECT_TRUE(testing::registered_label_text(*win, door.id)
                    .startsWith(QStringLiteral("Door - Kitchen / Hall - 1.000 pcs (0.")));
    // The label is checked from both ends, since the width in its middle is known only to about
    // 0.9.
    EXPECT_TRUE(testing::registered_label_text(*win, door.id).endsWith(QStringLiteral("x2.10 m)")));
    // Its own marker, selected: a filled circle of radius 7 in the item's colour.
    const QGraphicsEllipseItem* marker = nullptr;
    // A measurement can have several graphics, its label among them; the cast picks out the
    // circle.
    for (QGraphicsItem* graphic : win->_graphics_by_mid[door.id])
        if (const auto* circle = dynamic_cast<const QGraphicsEllipseItem*>(graphic))
            marker = circle;
    ASSERT_NE(marker, nullptr);
    EXPECT_DOUBLE_EQ(marker->rect().width(), 14.0);
    EXPECT_EQ(marker->brush().color(), QColor(made.color.r, made.color.g, made.color.b));
    EXPECT_TRUE(marker->isSelected());
    // The door item is active in the opening tool: the next click places one more of its doors.
    EXPECT_EQ(win->active_item_index, std::optional<int>(item));
    EXPECT_EQ(win->mode, ToolMode::Opening);
    EXPECT_EQ(win->memory_section()._opening_defaults.value("kind", ""), "door");
    // The new item and its door share one undo step, which is why a single Ctrl+Z further down
    // takes back both.
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps_before + 1);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields["note"], ao::kUndoNote);

    QTest::keyClick(win.get(), Qt::Key_Z, Qt::ControlModifier);
    // The wait alone proves nothing, so the count is asserted again after it.
    kelvoran::testing::wait_until([&] { return doors() == 0; });
    ASSERT_EQ(doors(), 0);
    EXPECT_EQ(items_named("Door - Kitchen / Hall"), 0);
    EXPECT_EQ(win->takeoff_section().items.size(), items_before);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps_before);
}

// Calls the helper that finds or makes the door item directly, without a run. The opening tool's
// remembered defaults start as a window's and must read the same after it, although the item
// itself gets a door's values; a whole run, by contrast, leaves them on "door".
TEST_F(AutoOpeningsFlowTest, TheDoorItemTakesTheDoorsValuesOnlyWhileItIsSettled)
{
    const Json defaults_before = win->memory_section()._opening_defaults;
    ASSERT_EQ(defaults_before.value("kind", ""), "window");
    const int index = ao::ensure_auto_opening_item(*win, QStringLiteral("Door - A / B"), 0.8, 2.0);
    EXPECT_EQ(win->memory_section()._opening_defaults, defaults_before);
    ASSERT_GE(index, 0);
    ASSERT_LT(static_cast<std::size_t>(index), win->takeoff_section().items.size());
    const Item& made = win->takeoff_section().items[static_cast<std::size_t>(index)];
    EXPECT_EQ(made.name, QStringLiteral("Door - A / B"));
    EXPECT_EQ(made.opening_default_kind, QStringLiteral("door"));
    EXPECT_EQ(made.opening_default_door_group, QStringLiteral("interior"));
    EXPECT_EQ(made.opening_default_evs_class, QStringLiteral("52"));
    EXPECT_FALSE(made.opening_default_include_sill);
    EXPECT_DOUBLE_EQ(made.opening_default_width, 0.8);
    EXPECT_DOUBLE_EQ(made.opening_default_height, 2.0);
    // Found again by its name: one item, its sizes kept.
    const std::size_t count = win->takeoff_section().items.size();
    EXPECT_EQ(ao::ensure_auto_opening_item(*win, QStringLiteral("Door - A / B"), 1.1, 2.2), index);
    EXPECT_EQ(win->takeoff_section().items.size(), count);
    // Looked up again by index: the reference taken before the second call would dangle if that
    // call had grown the vector. The sizes passed the second time, 1.1 and 2.2, are dropped.
    EXPECT_DOUBLE_EQ(win->takeoff_section().items[static_cast<std::size_t>(index)].opening_default_width,
                     0.8);
    EXPECT_EQ(win->memory_section()._opening_defaults, defaults_before);
}

// The first door already fills the one span, so the second run reports that there is nothing to
// place and adds no undo step.
TEST_F(AutoOpeningsFlowTest, ASecondRunFindsNoNewDoor)
{
    run_from_menu();
    ASSERT_EQ(doors(), 1);
    const std::size_t steps = win->history_section()._undo_stack.size();
    run_from_menu();
    EXPECT_EQ(doors(), 1);
    // The whole list is compared, which also shows that the first run opened no box.
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Auto Openings: ") + QString::fromLatin1(ao::kNoCandidatesBox)});
    EXPECT_EQ(status(), QString::fromLatin1(ao::kNoCandidatesStatus));
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
}

// The failure comes late, when the door has been linked, so the test can see that the measurement,
// its graphics, its id and the remembered defaults are all put back.
TEST_F(AutoOpeningsFlowTest, ADoorThatFailsIsLoggedAndLeavesNothingOfItself)
{
    const Json defaults_before = win->memory_section()._opening_defaults;
    const std::size_t steps = win->history_section()._undo_stack.size();
    const std::size_t count = win->takeoff_section().measurements.size();
    // The id the failing door would get. It must be free again afterwards, and no graphics may be
    // left under it.
    const int next_id = win->takeoff_section()._next_measurement_id;
    // The wall's redraw after its door is linked fails.
    item_flow_seams(*win)._redraw_single_measurement = [](KelvoranQt&, int) {
        throw std::runtime_error("redraw failed");
    };
    run_from_menu();
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Auto Openings: ") + QString::fromLatin1(ao::kNoneCreatedBox)});
    EXPECT_EQ(win->takeoff_section().measurements.size(), count);
    EXPECT_EQ(win->takeoff_section()._next_measurement_id, next_id);
    EXPECT_EQ(win->_graphics_by_mid.count(next_id), 0u);
    EXPECT_EQ(win->memory_section()._opening_defaults, defaults_before);
    // The step stays: Undo takes back the door item the failed door had made.
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    // The error does not leave the run as an exception: the user gets the box, and the log names
    // the step that failed.
    EXPECT_TRUE(TempHome::read_all(win->_err_log_path).contains("_add_auto_opening_measurement"));
}

TEST_F(AutoOpeningsFlowTest, HeightsThatMakeNothing)
{
    struct Case
    {
        // The fields are what the prompt returns and what the status line and the boxes must hold
        // afterwards.
        const char* name;
        std::optional<double> answer;
        QString status_after;
        QStringList boxes;
    };
    // Cancel ends with a status and no box, zero with a box and no status. Zero has to be refused
    // after the prompt, because the prompt's own range starts at 0.
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, QString::fromLatin1(ao::kCancelledStatus), {}},
        {"zero",
         0.0,
         QString(),
         {QStringLiteral("Auto Openings: Opening height must be greater than zero.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // boxes and the status line carry over from one case to the next, so both are emptied
        // first; an empty status afterwards means the run wrote none.
        boxes.clear();
        win->lbl_status->clear();
        const std::size_t steps = win->history_section()._undo_stack.size();
        const std::size_t count = win->takeoff_section().measurements.size();
        answer = c.answer;
        run_from_menu();
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(status(), c.status_after);
        EXPECT_EQ(win->takeoff_section().measurements.size(), count);
        EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    }
}

TEST_F(AutoOpeningsFlowTest, APageWithoutAScaleAsksForOneFirst)
{
    ASSERT_TRUE(win->pdf_section().current_pdf.has_value());
    // A scale of 0 counts as no scale. The run must stop before the height prompt and show the
    // button that sets a scale.
    win->pdf_section()._pdf_state.set_scale(*win->pdf_section().current_pdf, 0.0);
    run_from_menu();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(status(), QString::fromLatin1(ao::kNoScaleStatus));
    ASSERT_NE(win->_btn_setscale_overlay, nullptr);
    EXPECT_TRUE(win->_btn_setscale_overlay->isVisible());
    EXPECT_EQ(doors(), 0);
}

TEST_F(AutoOpeningsFlowTest, TheHeightIsAskedInTheDisplayUnit)
{
    win->standard_section().unit_system = QStringLiteral("imperial");
    // 7 ft typed: the door is 2.1336 m high.
    answer = 7.0;
    run_from_menu();
    ASSERT_EQ(asked.size(), 1);
    // The proposed 2.1 m is 2.1 / 0.3048 = 6.8897... feet, handed over unrounded; rounded to three
    // decimals it would start with 6.89.
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Auto Openings|Opening height (ft):|6.88")));
    ASSERT_EQ(doors(), 1);
    EXPECT_NEAR(win->takeoff_section().measurements.back().opening_height, 7 * 0.3048, 1e-9);
}

// A second doorway further along the same wall, inside a facade drawn over it.
class AutoOpeningsOnAFacadeTest : public AutoOpeningsFlowTest
{
protected:
    static constexpr int kFacade = 5;
    // Becomes item 3, after the three of the base fixture; the facade's measurement below relies
    // on that index.
    void more_items(std::vector<Item>& items) override { items.push_back(item_of("Front", "Facade")); }
    void more_measurements(Json& measurements, const Shape& shape, const Rect& rect) override
    {
        // The strip spans x = 3.9 to 4.8, inside the facade's 3.5 to 5, while the first doorway at
        // 2 to 2.9 lies outside it.
        measurements.push_back(shape(6, 1, "Area", rect(3.9, 2.9, 4.8, 3.2)));
        measurements.push_back(shape(kFacade, 3, "Facade", rect(3.5, 2.5, 5, 3.5)));
    }
};

// Both doorways join the same two rooms, so the second door reuses the item made for the first.
// The wall runs under both; where the facade covers it, the link goes to the facade.
TEST_F(AutoOpeningsOnAFacadeTest, TwoDoorsShareTheirItemAndTheOneInTheFacadeLinksToIt)
{
    run_from_menu();
    ASSERT_EQ(doors(), 2);
    EXPECT_EQ(status(), ao::created_status(2));
    EXPECT_EQ(items_named("Door - Kitchen / Hall"), 1);
    // The last two measurements are the new doors, placed from left to right. Both references
    // become invalid with the undo below.
    const Measurement& first =
        win->takeoff_section().measurements[win->takeoff_section().measurements.size() - 2];
    const Measurement& second = win->takeoff_section().measurements.back();
    EXPECT_EQ(first.item_idx, second.item_idx);
    EXPECT_EQ(first.opening_link_mid, std::optional<int>(kWall));
    EXPECT_EQ(second.opening_link_mid, std::optional<int>(kFacade));
    EXPECT_LT(first.points.front().x, second.points.front().x);
    // One step takes both back, with their item.
    state_controller::action_undo(*win);
    EXPECT_EQ(doors(), 0);
    EXPECT_EQ(items_named("Door - Kitchen / Hall"), 0);
}

TEST(AutoOpeningsWithoutAPage, AsksToOpenAPdfFirst)
{
    TempHome home;
    KelvoranQt win;
    // Replaced by an empty function so that no autosave runs during the test.
    win._run_guarded_autosave = [](KelvoranQt&) {};
    bool asked = false;
    win.prompts.number = [&asked](QWidget*, const QString&, const QString&, double, double, double,
                                  int) -> std::optional<double> {
        asked = true;
        return 2.1;
    };
    // Called directly on a window with no project or page. The prompt would set asked, so the flag
    // shows that the check for a PDF comes before the question.
    ao::action_auto_openings(win);
    EXPECT_FALSE(asked);
    EXPECT_EQ(win.lbl_status->text(), QString::fromLatin1(ao::kNoPdfStatus));
}

} // namespace
} // namespace kelvoran::ui
