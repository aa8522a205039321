// "Auto Wall Footprints" in the Auto menu's footprint tools of the real window, offscreen, over rooms
// drawn by hand: footprint Areas stored in the "Wall width" item in one undo step, a second run that
// replaces them and never the user's own footprint, Undo that also takes back the item's rename, a
// page without gaps that changes nothing, and the storing routine that stores nothing changing
// nothing.

#include "kelvoran/base/config.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/wall_footprints_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include "ui/prompt_answers.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace kelvoran::ui {
namespace {

namespace wf = wall_footprints_controller;

// These tests press the entries of the Auto menu in a real window and compare what the window
// holds before and after: measurements, items, the length of the undo stack, the status text and
// the message boxes. The free helpers build the window with the footprint tools on or off and find
// menu entries by their text. The fixture adds a scaled page, a room item and a footprint item of
// the user's, and its tests draw rooms in metres, announce the change and trigger the tool. Rooms
// are pushed straight into the section, so the undo steps counted afterwards come from the tool
// alone.
std::unique_ptr<KelvoranQt> window_with_footprint_tools(bool on, QStringList& boxes)
{
    FeatureFlags flags;
    EXPECT_TRUE(flags.set(QStringLiteral("footprint_tools"), on));
    auto win = std::make_unique<KelvoranQt>(flags);
    // Autosave becomes an empty function, so nothing a test does sets off a save.
    win->_run_guarded_autosave = [](KelvoranQt&) {};
    // Message boxes end up as "title: text" lines in the caller's list. The callback holds that
    // list by reference, so the list must outlive the window.
    kelvoran::testing::record_boxes(win->prompts,
                                    [&boxes](QMessageBox::Icon, const QString& title, const QString& text) {
                                        boxes << title + QStringLiteral(": ") + text;
                                    });
    return win;
}

QStringList entry_texts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

// Finds the submenu by its title among the entries that open a menu. Null means the window was
// built without the footprint tools.
QMenu* footprint_tools(KelvoranQt& win)
{
    for (QAction* action : win.btn_auto_menu->menu()->actions()) {
        if (action->menu() != nullptr && action->text() == QLatin1String(wf::kMenuTitle))
            return action->menu();
    }
    return nullptr;
}

// Looks only inside the footprint submenu, so "Auto Walls" on the top level is not found here.
// Null stands both for a missing submenu and for a missing entry.
QAction* tool_entry(KelvoranQt& win, const char* text)
{
    QMenu* menu = footprint_tools(win);
    if (menu == nullptr)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String(text))
            return action;
    }
    return nullptr;
}

// Whole lists are compared, so an extra, missing or reordered entry fails. With the tools off, the
// separator must be gone too, not just the submenu.
TEST(WallFootprintsMenu, TheAutoMenuHoldsItsFourEntriesWithoutTheFootprintTools)
{
    QStringList boxes;
    auto off = window_with_footprint_tools(false, boxes);
    EXPECT_EQ(entry_texts(off->btn_auto_menu->menu()),
              (QStringList{"Auto Rooms", "Auto Walls", "Auto Openings", "Auto Finish Layers"}));
    auto on = window_with_footprint_tools(true, boxes);
    EXPECT_EQ(entry_texts(on->btn_auto_menu->menu()),
              (QStringList{"Auto Rooms", "Auto Walls", "Auto Openings", "Auto Finish Layers", "---",
                           "Wall footprint tools"}));
    QMenu* tools = footprint_tools(*on);
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(entry_texts(tools), (QStringList{"Auto Wall Footprints", "Walls From Footprints",
                                               "Extend Footprint", "Join Footprint Gaps", "Room Walls"}));
    for (const char* entry : {"Auto Wall Footprints", "Walls From Footprints", "Extend Footprint",
                              "Join Footprint Gaps", "Room Walls"})
        EXPECT_TRUE(tool_entry(*on, entry)->isEnabled()) << entry;
}

// Holds one shown window per test. The items are found by name through item_named, because a run
// renames the user's footprint item and an index or name kept from before would mislead.
class WallFootprintsFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = window_with_footprint_tools(true, boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        page = kelvoran::testing::add_scaled_page(*win);
        Item rooms = kelvoran::testing::item_of("Rooms", "Area");
        // The kind is what marks Areas of this item as rooms, the input the tool looks for gaps
        // between.
        rooms.area_kind = QStringLiteral("room");
        win->takeoff_section().items.push_back(rooms);
        // The user's own footprint item, with a name and colour of their own.
        Item own = kelvoran::testing::item_of("Wall footprint A", "Area");
        own.color = Rgb{10, 20, 30};
        win->takeoff_section().items.push_back(own);
        // The items were pushed directly into the section, so the window learns of them only
        // through this notice.
        announce(*win, Change::ItemsChanged);
    }

    // The window goes first by hand: win is declared before boxes, so plain member destruction
    // would end the list while the window's callback still refers to it.
    void TearDown() override { win.reset(); }

    // Gives the index into the item list, the same number a Measurement keeps in item_idx, or -1
    // when no item has the name.
    int item_named(const char* name) const
    {
        for (std::size_t i = 0; i < win->takeoff_section().items.size(); ++i)
            if (win->takeoff_section().items[i].name == QLatin1String(name))
                return static_cast<int>(i);
        return -1;
    }

    // Corners come in metres; the points are stored in page pixels and the value in square metres.
    // For example (5.24, 1) to (9, 5) gives points from 5.24 * s to 9 * s and a value of 3.76 * 4
    // = 15.04. The caller must announce the change, and no undo step is made.
    int add_area(int item, double x0, double y0, double x1, double y1)
    {
        const double s = page.px_per_m;
        Measurement m;
        m.id = win->takeoff_section()._next_measurement_id++;
        m.item_idx = item;
        m.pdf_path = page.key;
        m.page_index = 0;
        m.typ = QStringLiteral("Area");
        m.points = {{x0 * s, y0 * s}, {x1 * s, y0 * s}, {x1 * s, y1 * s}, {x0 * s, y1 * s}};
        m.value = (x1 - x0) * (y1 - y0);
        win->takeoff_section().measurements.push_back(m);
        return m.id;
    }

    // The footprint Areas of the page, the user's and the tools'.
    std::vector<const Measurement*> footprints() const
    {
        // The pointers lead into the section's own vector, so they hold only until measurements
        // are next added, removed or undone. Ids needed later must be copied out.
        std::vector<const Measurement*> out;
        for (const Measurement& m : win->takeoff_section().measurements)
            if (m.typ == QLatin1String("Area") &&
                is_wall_footprint_measurement(m, win->takeoff_section().items))
                out.push_back(&m);
        return out;
    }

    // The entry's work is finished when trigger returns, so callers can check results on the next
    // line. A failed ASSERT here leaves only this helper, not the test that called it.
    void run()
    {
        QAction* entry = tool_entry(*win, "Auto Wall Footprints");
        ASSERT_NE(entry, nullptr);
        entry->trigger();
    }

    QString status() const { return win->lbl_status->text(); }

    std::unique_ptr<KelvoranQt> win;
    QStringList boxes;
    kelvoran::testing::ScaledPage page;
};

TEST_F(WallFootprintsFlowTest, HandDrawnRoomsGiveFootprintAreasAndASecondRunReplacesThem)
{
    const int rooms = item_named("Rooms");
    add_area(rooms, 1, 1, 5, 5);
    add_area(rooms, 5.24, 1, 9, 5);
    add_area(rooms, 1, 5.24, 9, 8);
    // A hand-drawn footprint 0.2 m wide, well away from the rooms. It belongs to the user, so both
    // runs must leave it in place.
    const int own = add_area(item_named("Wall footprint A"), 12, 1, 12.2, 5);
    announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    // Full copies, not references, since the run changes both vectors.
    const std::vector<Measurement> before = win->takeoff_section().measurements;
    const std::vector<Item> items_before = win->takeoff_section().items;
    const std::size_t steps = win->history_section()._undo_stack.size();

    run();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    const std::vector<const Measurement*> first = footprints();
    // The user's own Area plus at least two made by the tool. The count of created ones is left
    // open, as the gaps may be cut into more pieces; one is taken off below for the user's.
    ASSERT_GE(first.size(), 3U);
    const int created = static_cast<int>(first.size()) - 1;
    // The first number is how many earlier footprints were replaced, the second how many were
    // made; nothing was there to replace yet.
    EXPECT_EQ(status(), wf::created_status(0, created));
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    // The run takes over the user's item "Wall footprint A" and renames it, so the old name no
    // longer finds it. The loop below checks that the user's Area now sits under this same item.
    const int item = item_named("Wall width");
    ASSERT_GE(item, 0);
    EXPECT_EQ(win->takeoff_section().items[item].opacity, 28);
    EXPECT_EQ(win->takeoff_section().items[item].area_kind, QStringLiteral("wall_footprint"));
    // Sums only the tool's Areas. The expected total is 0.96 + 1.92 = 2.88 square metres, and the
    // tolerance of 0.25 leaves room for how corners and ends are shaped.
    double gap_area = 0.0;
    for (const Measurement* m : first) {
        EXPECT_EQ(m->item_idx, item);
        // auto_wall is what separates the tool's Areas from the user's: set on each created one,
        // clear on the one drawn by hand.
        EXPECT_EQ(m->auto_wall, m->id != own) << m->id;
        if (m->id != own)
            gap_area += m->value;
    }
    // The 0.24 m gaps: 4 m between the first two rooms and 8 m along the third.
    EXPECT_NEAR(gap_area, 0.24 * 4.0 + 0.24 * 8.0, 0.25);

    // The second run replaces the first one's footprints, never the user's.
    std::vector<int> first_ids;
    // The ids are copied before the next run, because that run changes the vector the pointers in
    // first lead into. After it only the size of first is used.
    for (const Measurement* m : first)
        first_ids.push_back(m->id);
    run();
    // The rooms have not changed, so as many footprints are replaced as are made.
    EXPECT_EQ(status(), wf::created_status(created, created));
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 2);
    const std::vector<const Measurement*> second = footprints();
    ASSERT_EQ(second.size(), first.size());
    for (const Measurement* m : second) {
        if (m->id == own)
            continue;
        // Replacing means new measurements with new ids, not old ones edited in place.
        EXPECT_EQ(std::count(first_ids.begin(), first_ids.end(), m->id), 0) << m->id;
    }
    EXPECT_EQ(
        std::count_if(second.begin(), second.end(), [own](const Measurement* m) { return m->id == own; }), 1);

    // One Undo per run; the last one also gives the user's item back its name and colour.
    state_controller::action_undo(*win);
    // Taking back the second run brings the first run's footprints back instead of leaving the
    // page without any.
    EXPECT_EQ(footprints().size(), first.size());
    state_controller::action_undo(*win);
    // Stops the test on a different count, since the loop below indexes both lists together.
    ASSERT_EQ(win->takeoff_section().measurements.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const Measurement& a = win->takeoff_section().measurements[i];
        const Measurement& b = before[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.item_idx, b.item_idx);
        EXPECT_EQ(a.points, b.points);
        // Undo measures the restored Areas afresh.
        EXPECT_NEAR(a.value, b.value, 1e-9) << a.id;
        EXPECT_EQ(a.holes, b.holes);
        EXPECT_EQ(a.auto_wall, b.auto_wall);
    }
    // The rename belongs to the same step as the Areas, so the second Undo must remove the new
    // name as well.
    EXPECT_EQ(item_named("Wall width"), -1);
    const int restored = item_named("Wall footprint A");
    ASSERT_GE(restored, 0);
    EXPECT_EQ(win->takeoff_section().items[restored].color, (Rgb{10, 20, 30}));
    EXPECT_EQ(win->takeoff_section().items.size(), items_before.size());
}

TEST_F(WallFootprintsFlowTest, APageWithoutGapsKeepsWhatTheToolsMadeBefore)
{
    const int rooms = item_named("Rooms");
    add_area(rooms, 1, 1, 5, 5);
    const int second_room = add_area(rooms, 5.24, 1, 9, 5);
    announce(*win, Change::MeasurementsChanged);
    run();
    ASSERT_FALSE(footprints().empty());
    // The second room goes: the one left has no neighbour, and nothing is found.
    std::erase_if(win->takeoff_section().measurements,
                  [second_room](const Measurement& m) { return m.id == second_room; });
    announce(*win, Change::MeasurementsChanged);
    // The baseline is taken after the room was removed and still holds the first run's footprints,
    // so the equality below proves that a run finding nothing keeps them.
    const std::vector<Measurement> before = win->takeoff_section().measurements;
    const std::size_t steps = win->history_section()._undo_stack.size();
    boxes.clear();
    run();
    EXPECT_EQ(boxes,
              (QStringList{QStringLiteral("Auto Wall Footprints: ") + QString::fromLatin1(wf::kNoGaps)}));
    EXPECT_EQ(win->takeoff_section().measurements, before);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
}

TEST_F(WallFootprintsFlowTest, TheStoringRoutineChangesNothingWhenNothingWouldBeStored)
{
    const int rooms = item_named("Rooms");
    add_area(rooms, 1, 1, 5, 5);
    add_area(rooms, 5.24, 1, 9, 5);
    announce(*win, Change::MeasurementsChanged);
    run();
    // At least one footprint must exist, or the check that an empty result removes nothing would
    // prove nothing.
    const std::size_t made = footprints().size();
    ASSERT_GE(made, 1U);
    const std::vector<Measurement> before = win->takeoff_section().measurements;
    const std::size_t steps = win->history_section()._undo_stack.size();
    const double s = page.px_per_m;

    // Shapes that give no Area: an empty one.
    EXPECT_EQ(wf::replace_current_wall_footprint_areas_from_shapes(*win, {Shape{}}, s,
                                                                   "Extend wall footprints", "Extend"),
              0);
    // The status line reports the zero even though neither measurements nor the undo stack
    // changed.
    EXPECT_EQ(status(), QStringLiteral("Extend: created 0 wall footprint Area(s)."));
    EXPECT_EQ(win->takeoff_section().measurements, before);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);

    // Two parts of one shape: both stored, in place of the run's footprints, in one step.
    const std::optional<Shape> two = unary_union(
        {*valid_polygon_shape(PointList{{1 * s, 6 * s}, {5 * s, 6 * s}, {5 * s, 6.2 * s}, {1 * s, 6.2 * s}}),
         *valid_polygon_shape(
             PointList{{1 * s, 7 * s}, {5 * s, 7 * s}, {5 * s, 7.2 * s}, {1 * s, 7.2 * s}})});
    // The two strips are 4 m by 0.2 m and lie 0.8 m apart, so their union is one Shape with two
    // separate parts.
    ASSERT_TRUE(two);
    // One shape goes in and 2 comes back: the result counts stored Areas, not shapes passed.
    EXPECT_EQ(wf::replace_current_wall_footprint_areas_from_shapes(*win, {*two}, s, "Extend wall footprints",
                                                                   "Extend"),
              2);
    EXPECT_EQ(status(), QStringLiteral("Extend: created 2 wall footprint Area(s)."));
    EXPECT_EQ(footprints().size(), 2U);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    state_controller::action_undo(*win);
    EXPECT_EQ(footprints().size(), made);
}

TEST_F(WallFootprintsFlowTest, CancelInTheProgressBoxChangesNothing)
{
    const int rooms = item_named("Rooms");
    // Twenty rooms of 3 m by 3 m with 0.2 m between neighbours, for example 3.2 to 6.2 in the
    // second column. There are gaps to find, so an empty result can only come from the cancel.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col)
            add_area(rooms, col * 3.2, row * 3.2, col * 3.2 + 3, row * 3.2 + 3);
    announce(*win, Change::MeasurementsChanged);
    const std::vector<Measurement> before = win->takeoff_section().measurements;
    const std::size_t steps = win->history_section()._undo_stack.size();
    // With no delay the box shows at once, however quickly the search would end.
    wf::progress_delay_ms = 0;
    // The worker waits until the box has shown and Cancel was pressed.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // The hook shares ownership of the flag, so the flag lives as long as the hook does. The wait
    // is bounded at 2000 * 5 ms = 10 s: if the box never shows, the test fails on pressed instead
    // of hanging.
    wf::worker_hook = [released] {
        for (int i = 0; i < 2000 && !released->load(); ++i)
            QThread::msleep(5);
    };
    bool pressed = false;
    QTimer poll;
    // run() does not return until the tool is done, so the click has to come from a timer that
    // fires while the tool is waiting.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = win->findChild<QProgressDialog*>(QStringLiteral("auto_wall_footprints_progress"));
        if (box != nullptr && !pressed && box->isVisible()) {
            pressed = true;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Auto Wall Footprints"));
            const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            if (!buttons.isEmpty())
                buttons.front()->click();
            // Released only after the click, so the worker cannot finish before the cancel is in.
            // It is released even if no button was found, and the status check then fails.
            released->store(true);
        }
    });
    poll.start(5);
    run();
    poll.stop();
    released->store(true);
    // The hook and the delay are namespace variables that outlive the fixture; left as they are,
    // they would affect later tests in the same process.
    wf::worker_hook = nullptr;
    wf::progress_delay_ms = 300;
    EXPECT_TRUE(pressed);
    EXPECT_EQ(status(), QString::fromLatin1(wf::kCancelledStatus));
    EXPECT_TRUE(win->takeoff_section().measurements == before);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_TRUE(footprints().empty());
}

} // namespace
} // namespace kelvoran::ui
