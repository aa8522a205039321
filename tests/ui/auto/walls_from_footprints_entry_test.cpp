// "Walls From Footprints" in the Auto menu's footprint tools of the real window, offscreen: absent while the
// footprint tools are switched off, and with them on an enabled entry that turns the page's footprint Areas
// into walls in one undo step.

#include "kelvoran/base/config.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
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
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

namespace kelvoran::ui {
namespace {

// These tests look up "Walls From Footprints" in the Auto menu of a real window and trigger it
// with and without footprints on the page. Message boxes and the height prompt are replaced by
// recorders, so no dialog waits for a person and the tests can check what was asked. The
// converting test first triggers the entry on an empty page, then adds two footprints, triggers it
// again and finally undoes the step. The recorders keep references to lists of the test, so those
// lists are declared before use and the boxes list before the window.
std::unique_ptr<KelvoranQt> window_with_footprint_tools(bool on, QStringList& boxes)
{
    FeatureFlags flags;
    EXPECT_TRUE(flags.set(QStringLiteral("footprint_tools"), on));
    auto win = std::make_unique<KelvoranQt>(flags);
    win->_run_guarded_autosave = [](KelvoranQt&) {};
    kelvoran::testing::record_boxes(win->prompts,
                                    [&boxes](QMessageBox::Icon, const QString& title, const QString& text) {
                                        boxes << title + QStringLiteral(": ") + text;
                                    });
    return win;
}

// An entry of the Auto menu or of one of its submenus.
QAction* auto_entry(KelvoranQt& win, const char* text)
{
    // Compares each top-level entry first and then the entries one level below it, so a submenu is
    // also found by its own title. Deeper menus are not searched.
    for (QAction* action : win.btn_auto_menu->menu()->actions()) {
        if (action->text() == QLatin1String(text))
            return action;
        if (action->menu() != nullptr) {
            for (QAction* inner : action->menu()->actions()) {
                if (inner->text() == QLatin1String(text))
                    return inner;
            }
        }
    }
    return nullptr;
}

TEST(WallsFromFootprintsEntry, StaysOutOfTheAutoMenuWhileTheFootprintToolsAreOff)
{
    QStringList boxes;
    auto win = window_with_footprint_tools(false, boxes);
    EXPECT_EQ(auto_entry(*win, "Walls From Footprints"), nullptr);
    // Finding a plain entry shows that the lookup works, so the null above means the tool is
    // absent.
    EXPECT_NE(auto_entry(*win, "Auto Walls"), nullptr);
}

TEST(WallsFromFootprintsEntry, TurnsTheFootprintAreasIntoWallsInOneStep)
{
    QStringList boxes;
    auto win = window_with_footprint_tools(true, boxes);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*win);
    QStringList asked;
    // Stands in for the number dialog: it notes title, label and offered value and answers 2.5 as
    // the wall height. An empty optional would be the type's way to give no number.
    win->prompts.number = [&asked](QWidget*, const QString& title, const QString& label, double value, double,
                                   double, int) -> std::optional<double> {
        asked << QStringLiteral("%1|%2|%3").arg(title, label).arg(value);
        return 2.5;
    };

    // The entry sits in the footprint tools right after "Auto Wall Footprints" and is live.
    QAction* entry = auto_entry(*win, "Walls From Footprints");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    QAction* first = auto_entry(*win, "Auto Wall Footprints");
    ASSERT_NE(first, nullptr);
    // The entry's parent object is the submenu that holds it, which gives its title and the order
    // of its entries.
    const QMenu* tools = qobject_cast<QMenu*>(entry->parent());
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->title(), QStringLiteral("Wall footprint tools"));
    const QList<QAction*> entries = tools->actions();
    EXPECT_EQ(entries.indexOf(entry), entries.indexOf(first) + 1);

    // Without footprints it explains itself and asks nothing.
    entry->trigger();
    EXPECT_EQ(boxes, (QStringList{QStringLiteral(
                         "Walls From Footprints: No Wall width Area measurements were found.\n\n"
                         "Run Auto Walls or create wall width areas first.")}));
    // The check for footprints comes before the height question, so a page without them never
    // leads to a prompt.
    EXPECT_TRUE(asked.isEmpty());
    // Cleared so that the later check sees only boxes from the second trigger.
    boxes.clear();

    win->takeoff_section().items.push_back(kelvoran::testing::item_of("Wall footprint", "Area"));
    // The index of the item just added at the end, which ties the footprints below to it.
    const int item = static_cast<int>(win->takeoff_section().items.size()) - 1;
    // Takes corners in metres and stores them in page pixels. Neither value nor page_index is set,
    // so both keep their defaults. The push makes no undo step and needs the announce below.
    auto footprint = [&](PointList metres) {
        Measurement m;
        m.id = win->takeoff_section()._next_measurement_id++;
        m.item_idx = item;
        m.pdf_path = page.key;
        m.typ = QStringLiteral("Area");
        for (const Point& p : metres)
            m.points.push_back({p.x * page.px_per_m, p.y * page.px_per_m});
        win->takeoff_section().measurements.push_back(m);
    };
    // Two separate strips, 4 m by 0.2 m lying along x and 0.25 m by 4 m along y, so both
    // directions and two thicknesses are covered and one wall is expected from each.
    footprint({{1, 1}, {5, 1}, {5, 1.2}, {1, 1.2}});
    footprint({{1, 3}, {1.25, 3}, {1.25, 7}, {1, 7}});
    announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    const std::vector<Measurement> before = win->takeoff_section().measurements;
    const std::size_t steps = win->history_section()._undo_stack.size();

    entry->trigger();
    // One question for two footprints: the height is asked once for the whole run. The 3 is the
    // value offered in the prompt, not the 2.5 given back.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Walls From Footprints|Wall height (m):|3")}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral("Walls From Footprints: created 2 Wall measurement(s)."));
    // Reads the live measurements on each call, so it counts what is there at that moment.
    const auto count = [&](const char* typ) {
        return std::count_if(win->takeoff_section().measurements.begin(),
                             win->takeoff_section().measurements.end(),
                             [typ](const Measurement& m) { return m.typ == QLatin1String(typ); });
    };
    EXPECT_EQ(count("Wall"), 2);
    // The walls take the place of the footprints: no Area is left, and both changes share the
    // single step checked next.
    EXPECT_EQ(count("Area"), 0);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);

    // One Undo brings back both footprints as they were and takes the walls.
    state_controller::action_undo(*win);
    // Stops on a different count before the loop indexes both lists; an equal count also means the
    // two walls are gone again.
    ASSERT_EQ(win->takeoff_section().measurements.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(win->takeoff_section().measurements[i].id, before[i].id);
        EXPECT_EQ(win->takeoff_section().measurements[i].typ, before[i].typ);
        EXPECT_EQ(win->takeoff_section().measurements[i].points, before[i].points);
    }
}

} // namespace
} // namespace kelvoran::ui
