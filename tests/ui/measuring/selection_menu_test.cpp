// The selection's right-click menu on the real window offscreen: which right presses open it (on a
// selected measurement or on bare plan, not on an unselected measurement), its entries in order
// with what enables them, and each entry acting on the whole selection through a real right press.
// The menu is answered through the window's prompt seam by its entry's text.

#include "kelvoran/measuring/measurement_transform.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/measurement_menu.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/project/state_controller.h"

#include "ui/measuring/takeoff_page.h"

#include <QAction>
#include <QMenu>

#include <functional>
#include <numbers>

namespace kelvoran::ui {
namespace {

namespace sc = selection_controller;

// One menu entry as it stood when the menu opened, copied out so that tests can look at it after
// the menu is gone. A separator is kept as a default entry with empty text, which holds its place
// in the order.
struct ShownEntry
{
    QString text;
    bool enabled = true;
    QString pending;
};

// Opens the selection menu with real right presses and answers it without showing it. Each press
// stores the wanted entry text, the window's menu prompt records what was offered and returns the
// matching action, and the test then checks the window's state. Measurements are known by id: 1 is
// the floor, 2 the kerb, 3 the floor's cut-out and 4 the deck added here. Every window starts from
// the same take-off, so cases do not affect one another.
class SelectionMenuTest : public takeoff_page::TakeoffPageTest
{
protected:
    // A deck (measurement 4) of its own Area item beside the floor, so that two measurements of one
    // type can be selected.
    void add_to_takeoff(KelvoranQt& writer) override
    {
        writer.takeoff_section().items.push_back(item("Deck", "Area"));
        // Index 3 refers to the Deck item appended just above, and the next free id moves to 5 so
        // that a new measurement cannot take id 4.
        writer.takeoff_section().measurements.push_back(
            measurement(4, 3, "Area", takeoff_page::square(1000, 100, 200)));
        writer.takeoff_section()._next_measurement_id = 5;
    }

    // Gives a fresh window with the menu prompt replaced. It can be called repeatedly within a
    // test, but references into the previous window are dead afterwards.
    KelvoranQt& open()
    {
        // A window of an earlier case gives its project's lock back first.
        if (opened)
            release_project_lock(*opened);
        opened.reset();
        KelvoranQt& w = open_page();
        // Takes the place of showing the menu: counts the call, records the entries and returns
        // the one whose text equals the choice. A null result means the menu was dismissed.
        w.prompts.run_menu = [this](QMenu& menu, const QPoint&) -> QAction* {
            ++menus;
            shown.clear();
            QAction* pick = nullptr;
            for (QAction* action : menu.actions()) {
                // Separators are passed over before the text is compared, so an empty choice
                // cannot pick one and always dismisses the menu.
                if (action->isSeparator()) {
                    shown.push_back({});
                    continue;
                }
                shown.push_back(
                    {action->text(), action->isEnabled(), action->property("pending_operation").toString()});
                if (action->text() == choice)
                    pick = action;
            }
            return pick;
        };
        // Brings the whole 1275 x 1650 area into view so that every scene point used by the tests
        // has a pixel to press.
        w.view->fitInView(QRectF(0, 0, 1275, 1650), Qt::KeepAspectRatio);
        return w;
    }

    void right_press(KelvoranQt& w, const QPointF& scene, const char* entry)
    {
        // The choice has to be stored before the press, because the menu is answered while the
        // click is being handled.
        choice = QString::fromLatin1(entry);
        QTest::mouseClick(w.view->viewport(), Qt::RightButton, {}, pixel(w, scene));
    }

    QStringList shown_texts() const
    {
        QStringList texts;
        for (const ShownEntry& e : shown)
            texts << e.text;
        return texts;
    }
    // The pointer refers to the recorded list, which is cleared when the next menu opens, so it
    // must be looked up again after each press. Null means no entry has that text.
    const ShownEntry* shown_entry(const char* text) const
    {
        for (const ShownEntry& e : shown) {
            if (e.text == QLatin1String(text))
                return &e;
        }
        return nullptr;
    }

    static const Measurement& by_id(const KelvoranQt& w, int id)
    {
        const Measurement* m = measurement_with_id(w.takeoff_section().measurements, id);
        // A function that returns a reference cannot use the fatal assertions, which need a void
        // return, so a missing id throws and ends the test that way.
        if (m == nullptr)
            throw std::runtime_error("no measurement with that id");
        return *m;
    }

    // Counts up over the whole test unless set back to zero, so a press that opens no menu, or
    // more than one, is noticed.
    int menus = 0;
    QString choice;
    std::vector<ShownEntry> shown;
};

TEST_F(SelectionMenuTest, OpensOnTheSelectionOrBarePlanWithItsEntries)
{
    KelvoranQt& w = open();
    // A copy to compare with after the menu is dismissed, since dismissing it must leave the
    // records untouched.
    const std::vector<Measurement> original = w.takeoff_section().measurements;
    click(w, {700, 700}, Qt::ControlModifier);
    click(w, {500, 1200}, Qt::ControlModifier);
    ASSERT_EQ(sc::current_selected_measurement_ids(w), (std::set<int>{1, 2}));

    // On a selected measurement: the selection's menu, dismissed without a choice.
    right_press(w, {700, 700}, "");
    ASSERT_EQ(menus, 1);
    // The empty strings are the separators, so this fixes the grouping of the entries as well as
    // their order.
    EXPECT_EQ(shown_texts(),
              (QStringList{"Move", "Rotate by points", "Rotate by angle...", "Mirror horizontal",
                           "Mirror vertical", "Offset...", "Copy", "", "Split", "Move to item...",
                           "Create new item from selection...", "", "Delete selected"}));
    ASSERT_NE(shown_entry("Split"), nullptr);
    EXPECT_TRUE(shown_entry("Split")->enabled) << "the kerb can be split";
    ASSERT_NE(shown_entry("Offset..."), nullptr);
    EXPECT_TRUE(shown_entry("Offset...")->enabled) << "the kerb is a line of two points";
    EXPECT_TRUE(shown_entry("Offset...")->pending.isEmpty());
    EXPECT_EQ(w.takeoff_section().measurements, original);
    EXPECT_EQ(sc::current_selected_measurement_ids(w), (std::set<int>{1, 2})) << "a dismissed menu keeps it";
    EXPECT_FALSE(w._edit_mid);

    // On bare plan: the selection's menu as well.
    right_press(w, {1100, 1500}, "");
    EXPECT_EQ(menus, 2);
    // Reading with value(0) gives an empty string if nothing was recorded, so an empty menu fails
    // the comparison without an out-of-range read.
    EXPECT_EQ(shown_texts().value(0), QStringLiteral("Move"));

    // On a measurement that is not selected: its own menu, and it goes into vertex edit.
    right_press(w, {1100, 200}, "");
    EXPECT_EQ(menus, 3);
    EXPECT_EQ(shown_texts().value(0), QStringLiteral("Add point"));
    EXPECT_EQ(w._edit_mid, 4);

    // Areas only: nothing to split.
    w.mode = ToolMode::Select;
    sc::clear_all_measurement_selection_state(w);
    click(w, {700, 700}, Qt::ControlModifier);
    click(w, {1100, 200}, Qt::ControlModifier);
    ASSERT_EQ(sc::current_selected_measurement_ids(w), (std::set<int>{1, 4}));
    right_press(w, {1100, 200}, "");
    EXPECT_EQ(menus, 4);
    ASSERT_NE(shown_entry("Split"), nullptr);
    EXPECT_FALSE(shown_entry("Split")->enabled);
    EXPECT_EQ(shown_entry("Split")->pending, QString());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// Each entry chosen through a right press on the selection acts on all of it.
TEST_F(SelectionMenuTest, EachEntryActsOnTheWholeSelection)
{
    // One menu entry with the two places to select, the check to run after it and the undo step it
    // should leave. The check also receives the measurements from before the press, to work out
    // expected positions.
    struct Case
    {
        const char* entry;
        // Where the two Ctrl-clicks select.
        QPointF first;
        QPointF second;
        std::function<void(KelvoranQt&, const std::vector<Measurement>&)> check;
        // The undo step the entry leaves, empty when it leaves none (a tool waiting for clicks).
        const char* undo_note;
    };
    // Each point lies on its measurement: inside the floor, on the kerb's line at y = 1200 and in
    // the middle of the deck.
    const QPointF floor{700, 700};
    const QPointF kerb{500, 1200};
    const QPointF deck{1100, 200};
    const std::vector<Case> cases = {
        {"Move", floor, kerb,
         [this](KelvoranQt& w, const std::vector<Measurement>&) {
             EXPECT_EQ(w.mode, ToolMode::MoveSelectionPending);
             // The floor brings its cut-out along.
             EXPECT_EQ(w._move_selection_ids, (std::set<int>{1, 2, 3}));
             EXPECT_EQ(status(w), QStringLiteral("Move: click a start point, drag, release to place."));
         },
         ""},
        {"Rotate by points", floor, kerb,
         [this](KelvoranQt& w, const std::vector<Measurement>&) {
             EXPECT_EQ(w.mode, ToolMode::RotateSelectionPending);
             EXPECT_EQ(w._rotate_selection_ids, (std::set<int>{1, 2, 3}));
             EXPECT_EQ(status(w), QStringLiteral("Rotate: click base point."));
         },
         ""},
        {"Rotate by angle...", floor, kerb,
         [this](KelvoranQt& w, const std::vector<Measurement>& before) {
             EXPECT_EQ(status(w), QStringLiteral("Rotate: rotated 3 object(s) by 90 deg."));
             const std::set<int> ids{1, 2, 3};
             // The pivot is taken from the old positions of all three measurements, the cut-out
             // included, because that is the group the entry turns.
             const auto centre = selection_centre(before, ids);
             ASSERT_TRUE(centre);
             // A quarter turn, matching the 90 that the number prompt answers in the loop below.
             const PointMap turn = turn_map(*centre, std::numbers::pi / 2.0);
             for (const int id : ids) {
                 const Measurement& was = *measurement_with_id(before, id);
                 const PointList& now = by_id(w, id).points;
                 ASSERT_EQ(now.size(), was.points.size());
                 for (std::size_t i = 0; i < now.size(); ++i) {
                     const Point want = turn(was.points[i]);
                     EXPECT_NEAR(now[i].x, want.x, 1e-6) << id;
                     EXPECT_NEAR(now[i].y, want.y, 1e-6) << id;
                 }
             }
             // The deck was not selected, so it must stay exactly where it was.
             EXPECT_EQ(by_id(w, 4).points, measurement_with_id(before, 4)->points);
         },
         "Rotate measurements"},
        {"Mirror horizontal", floor, kerb,
         [this](KelvoranQt& w, const std::vector<Measurement>& before) {
             EXPECT_EQ(status(w), QStringLiteral("Mirror: mirrored 3 object(s) (horizontal)."));
             const auto centre = selection_centre(before, {1, 2, 3});
             ASSERT_TRUE(centre);
             const PointList& kerb_now = by_id(w, 2).points;
             ASSERT_EQ(kerb_now.size(), 2u);
             // A horizontal mirror reflects x about the group's centre and leaves y alone: with a
             // centre at x = 600, the kerb's end at 100 would go to 2 x 600 - 100 = 1100.
             EXPECT_NEAR(kerb_now[0].x, 2.0 * centre->x - 100.0, 1e-9);
             EXPECT_NEAR(kerb_now[0].y, 1200.0, 1e-9);
         },
         "Mirror measurements"},
        {"Mirror vertical", floor, kerb,
         [this](KelvoranQt& w, const std::vector<Measurement>& before) {
             EXPECT_EQ(status(w), QStringLiteral("Mirror: mirrored 3 object(s) (vertical)."));
             const auto centre = selection_centre(before, {1, 2, 3});
             ASSERT_TRUE(centre);
             const PointList& kerb_now = by_id(w, 2).points;
             ASSERT_EQ(kerb_now.size(), 2u);
             EXPECT_NEAR(kerb_now[0].x, 100.0, 1e-9);
             // The vertical mirror is the same reflection in y: with a centre at y = 800, 1200
             // would become 400, while x stays at 100.
             EXPECT_NEAR(kerb_now[0].y, 2.0 * centre->y - 1200.0, 1e-9);
             // The floor's hole follows its cut-out.
             ASSERT_TRUE(by_id(w, 1).holes);
             EXPECT_EQ(by_id(w, 1).holes->front(), by_id(w, 3).points);
         },
         "Mirror measurements"},
        {"Copy", floor, kerb,
         [this](KelvoranQt& w, const std::vector<Measurement>&) {
             EXPECT_EQ(status(w), QStringLiteral("Copied 3 measurement(s)."));
             ASSERT_EQ(w._measurement_clipboard.size(), 3u) << "the floor brings its cut-out";
         },
         ""},
        {"Split", floor, kerb,
         [](KelvoranQt& w, const std::vector<Measurement>&) { EXPECT_EQ(w.mode, ToolMode::Split); }, ""},
        {"Move to item...", floor, deck,
         [](KelvoranQt& w, const std::vector<Measurement>&) {
             // The deck is already in the target item and must remain there, while the floor has
             // to change over. The item is checked by name through its index.
             for (const int id : {1, 4})
                 EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(by_id(w, id).item_idx)].name,
                           QStringLiteral("Deck"))
                     << id;
         },
         "Move measurements to item"},
        {"Delete selected", floor, kerb,
         [](KelvoranQt& w, const std::vector<Measurement>&) {
             // Unlike the moves and turns, deleting does not take the cut-out along: only floor
             // and kerb go, and measurement 3 stays behind with its parent link cleared.
             ASSERT_EQ(w.takeoff_section().measurements.size(), 2u);
             EXPECT_EQ(w.takeoff_section().measurements[0].id, 3);
             EXPECT_FALSE(w.takeoff_section().measurements[0].cutout_parent_mid) << "its area went";
             EXPECT_EQ(w.takeoff_section().measurements[1].id, 4);
         },
         "Delete measurements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        KelvoranQt& w = open();
        // The prompts belong to the window, so they are set again for each new one. Only the
        // entries that ask for a number or an item use these answers.
        w.prompts.number = [](QWidget*, const QString&, const QString&, double, double, double,
                              int) -> std::optional<double> { return 90.0; };
        w.prompts.list_entry = [](QWidget*, const QString&, const QString&, const QStringList& entries,
                                  int) -> std::optional<int> {
            return static_cast<int>(entries.indexOf(QStringLiteral("Deck [Area]")));
        };
        const std::vector<Measurement> before = w.takeoff_section().measurements;
        click(w, c.first, Qt::ControlModifier);
        click(w, c.second, Qt::ControlModifier);
        // Two measurements are selected even in the cases that act on three; the cut-out is added
        // by the entry itself.
        ASSERT_EQ(sc::current_selected_measurement_ids(w).size(), 2u);
        // Taken after the selecting clicks, so the comparison below counts only what the menu
        // entry adds.
        const std::size_t steps = w.history_section()._undo_stack.size();
        menus = 0;
        right_press(w, c.first, c.entry);
        ASSERT_EQ(menus, 1);
        c.check(w, before);
        // Entries that only arm a tool or fill the clipboard must leave the undo stack at the same
        // size, and there is then nothing to undo.
        if (*c.undo_note == '\0') {
            EXPECT_EQ(w.history_section()._undo_stack.size(), steps);
            continue;
        }
        EXPECT_EQ(last_undo_note(w), QString::fromLatin1(c.undo_note));
        state_controller::action_undo(w);
        // The full list is compared, so one step has to restore points, holes, parent links, items
        // and order together.
        EXPECT_EQ(w.takeoff_section().measurements, before) << "one Undo takes it back";
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
} // namespace kelvoran::ui
