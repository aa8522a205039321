// The footprint tools and Room Walls in the real window offscreen, with the footprint tools
// switched on: Join Footprint Gaps bridges a door gap through its form, Extend Footprint reaches the
// next footprint, Room Walls lays walls between selected rooms and along their Room Perimeter, and
// each run is one Undo step.

#include "kelvoran/base/config.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/footprint_tools_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include "ui/prompt_answers.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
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

namespace ftc = footprint_tools_controller;

// Each test builds its own window here, puts items and areas straight into the takeoff section,
// calls shown() so that graphics and selection match the data, and then runs a tool action.
// Prompts are answered by callbacks, so no test waits for a user.
struct Fixture
{
    // Declared before the window, so it is destroyed after it: the recorder installed in the
    // constructor still has a live list if a box comes up while the window closes.
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    kelvoran::testing::ScaledPage page;

    Fixture()
    {
        // The flag has to be set before the window is built, because the flags go in through its
        // constructor.
        FeatureFlags flags;
        EXPECT_TRUE(flags.set(QStringLiteral("footprint_tools"), true));
        win = std::make_unique<KelvoranQt>(flags);
        // Replaced by an empty function, so the guarded autosave does nothing during a test.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        // The recorder captures this, so a Fixture must stay where it was built. Each box becomes
        // one "title: text" entry, which lets a test compare the whole list or require that it is
        // empty.
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        win->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        page = kelvoran::testing::add_scaled_page(*win);
        // This variable lives outside the fixture and keeps its value between tests. A minute's
        // delay is set here; a test that wants another value must set it after building its
        // Fixture.
        ftc::progress_delay_ms = 60000;
    }

    // Returns the index in the items list, which area() stores as item_idx. Appending leaves
    // earlier indices valid, so a test can add several items and use them in any order.
    int item(const char* name, const char* kind)
    {
        Item i = kelvoran::testing::item_of(name, "Area");
        i.area_kind = QString::fromLatin1(kind);
        win->takeoff_section().items.push_back(i);
        return static_cast<int>(win->takeoff_section().items.size()) - 1;
    }

    // An Area given by a box in metres.
    int area(int item_index, double x0, double y0, double x1, double y1)
    {
        // Points are stored in page pixels but the value in square metres, so only the points are
        // scaled. For area(fp, 1, 1, 4, 1.2) the value is 3 * 0.2 = 0.6. The corners must be given
        // low to high, or the value can come out negative.
        const double s = page.px_per_m;
        Measurement m;
        // Taken from the section's own counter and advanced, so that the ids handed out here
        // differ from one another. The id is returned rather than an index because a tool may
        // remove or replace measurements.
        m.id = win->takeoff_section()._next_measurement_id++;
        m.item_idx = item_index;
        m.pdf_path = page.key;
        m.typ = QStringLiteral("Area");
        m.points = {{x0 * s, y0 * s}, {x1 * s, y0 * s}, {x1 * s, y1 * s}, {x0 * s, y1 * s}};
        m.value = (x1 - x0) * (y1 - y0);
        win->takeoff_section().measurements.push_back(m);
        return m.id;
    }

    // The order matters: the notices go out and the graphics are rebuilt first, then the selection
    // is made on the new graphics. Called without ids, it passes an empty selection.
    void shown(const std::vector<int>& selected = {})
    {
        announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
        measurement_graphics::rebuild_measurement_graphics(*win);
        measurement_graphics::select_measurement_graphics(*win, selected);
    }

    // Counts by measurement type alone, so "Area" takes in rooms, footprints, gross areas and
    // perimeters alike.
    int count(const char* typ) const
    {
        return static_cast<int>(std::count_if(
            win->takeoff_section().measurements.begin(), win->takeoff_section().measurements.end(),
            [typ](const Measurement& m) { return m.typ == QLatin1String(typ); }));
    }

    // The pointer leads into the measurements vector, so it holds only until that vector changes.
    // Look the id up again after each action or undo. A null result means that the id is gone.
    const Measurement* with_id(int id) const
    {
        for (const Measurement& m : win->takeoff_section().measurements)
            if (m.id == id)
                return &m;
        return nullptr;
    }

    QString status() const { return win->lbl_status->text(); }
};

TEST(FootprintToolsFlow, JoinBridgesADoorGapThroughItsFormInOneStep)
{
    Fixture f;
    const int fp = f.item("Wall width", "wall_footprint");
    // Two strips 0.2 m wide lie in line with a gap from x = 4 to x = 4.9. The third strip, at y =
    // 3, has no partner in line with it, so exactly one bridge is expected.
    const int a = f.area(fp, 1, 1, 4, 1.2);
    const int b = f.area(fp, 4.9, 1, 8, 1.2);
    f.area(fp, 1, 3, 4, 3.2);
    f.shown();
    const std::size_t steps = f.win->history_section()._undo_stack.size();

    QStringList rows;
    // This and the next two start at values the checks below reject, so the test fails if the
    // dialog callback never runs.
    int shown_mode = -1;
    bool ticked = true;
    double width_tolerance = 0.0;
    // Reads the form and accepts it untouched, so the run that follows uses the form's default
    // settings.
    f.win->prompts.run_dialog = [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Join Footprint Gaps"));
        auto* form = dialog.findChild<QFormLayout*>();
        for (int r = 0; form != nullptr && r < form->rowCount(); ++r) {
            if (QLayoutItem* label = form->itemAt(r, QFormLayout::LabelRole))
                if (auto* text = qobject_cast<QLabel*>(label->widget()))
                    rows << text->text();
        }
        auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("mode"));
        shown_mode = mode->currentIndex();
        EXPECT_EQ(mode->count(), 4);
        EXPECT_EQ(mode->itemText(3), QStringLiteral("Manual: selected two footprints"));
        ticked = dialog.findChild<QCheckBox*>(QStringLiteral("selection_only"))->isChecked();
        width_tolerance = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("width_tolerance"))->value();
        return static_cast<int>(QDialog::Accepted);
    };
    ftc::action_join_footprint_gaps(*f.win);
    EXPECT_EQ(rows, (QStringList{"Mode", "Interior max gap", "Exterior max gap", "Width tolerance",
                                 "Angle tolerance", "Perimeter distance", "Selection only"}));
    EXPECT_EQ(shown_mode, 0);
    EXPECT_FALSE(ticked);
    EXPECT_DOUBLE_EQ(width_tolerance, 0.08);
    EXPECT_TRUE(f.boxes.isEmpty()) << f.boxes.join('\n').toStdString();
    EXPECT_EQ(f.status(), QStringLiteral("Join Footprint Gaps: created 1 bridge footprint Area(s)."));
    // Stops the test on a wrong count, because the next lines take the last measurement to be the
    // bridge: new ones are appended after the three drawn areas.
    ASSERT_EQ(f.count("Area"), 4);
    const Measurement& bridge = f.win->takeoff_section().measurements.back();
    // The gap is 4.9 - 4 = 0.9 m long and the strips are 0.2 m wide, which gives 0.18 square
    // metres.
    EXPECT_NEAR(bridge.value, 0.9 * 0.2, 1e-6);
    EXPECT_EQ(f.win->takeoff_section().items[static_cast<std::size_t>(bridge.item_idx)].name,
              QStringLiteral("Wall width"));
    EXPECT_TRUE(bridge.auto_wall) << "a footprint a tool made is marked for the next run to replace";
    EXPECT_EQ(f.win->history_section()._undo_stack.size(), steps + 1);

    // Run again: the gap is closed, so the form finds nothing and says so, in no new step.
    ftc::action_join_footprint_gaps(*f.win);
    // The list was empty after the first run, so this also proves that the second run raised a
    // single box.
    EXPECT_EQ(f.boxes,
              (QStringList{"Join Footprint Gaps: No matching same-width footprint gaps were found with the "
                           "current settings."}));
    EXPECT_EQ(f.count("Area"), 4);
    EXPECT_EQ(f.win->history_section()._undo_stack.size(), steps + 1);

    // The failed second run added no step, so one undo takes back the bridge itself. The ids a and
    // b are still good afterwards and are selected next.
    state_controller::action_undo(*f.win);
    EXPECT_EQ(f.count("Area"), 3);

    // Two footprints selected: manual mode is offered and the search is the selection.
    f.shown({a, b});
    // Drops the message from the second run, so the final check sees only boxes from the cancelled
    // form.
    f.boxes.clear();
    f.win->prompts.run_dialog = [&](QDialog& dialog) {
        shown_mode = dialog.findChild<QComboBox*>(QStringLiteral("mode"))->currentIndex();
        ticked = dialog.findChild<QCheckBox*>(QStringLiteral("selection_only"))->isChecked();
        return static_cast<int>(QDialog::Rejected);
    };
    // The form is rejected this time: its opening state is read, and then neither a bridge nor a
    // message may follow.
    ftc::action_join_footprint_gaps(*f.win);
    EXPECT_EQ(shown_mode, 3);
    EXPECT_TRUE(ticked);
    EXPECT_EQ(f.count("Area"), 3);
    EXPECT_TRUE(f.boxes.isEmpty());
}

TEST(FootprintToolsFlow, ExtendReachesTheNextFootprintInOneStep)
{
    Fixture f;
    // Run before any item or area exists, so it must stop at the message; no number prompt has
    // been installed yet.
    ftc::action_extend_footprint(*f.win);
    EXPECT_EQ(f.boxes,
              (QStringList{"Extend Footprint: Select one or more Wall width Area measurements first."}));
    f.boxes.clear();

    const int fp = f.item("Wall width", "wall_footprint");
    // The strip ends at x = 4 with y from 1 to 1.2. The other footprint starts at x = 6 and spans
    // y from 0 to 3, so it stands squarely in the way, 2 m ahead.
    const int own = f.area(fp, 1, 1, 4, 1.2);
    const int next = f.area(fp, 6, 0, 6.2, 3);
    f.shown({own});
    const std::size_t steps = f.win->history_section()._undo_stack.size();
    QStringList asked;
    // Captured by reference, so changing it later alters the reach without installing a new
    // prompt.
    double answer = 1.5;
    f.win->prompts.number = [&](QWidget*, const QString& title, const QString& label, double value,
                                double min, double max, int decimals) -> std::optional<double> {
        // Title, label, starting value, limits and decimals are joined into one string, so a
        // single comparison checks the whole prompt.
        asked << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(title, label)
                     .arg(value)
                     .arg(min)
                     .arg(max)
                     .arg(decimals);
        return answer;
    };
    // 2 m ahead with a 1.5 m reach: nothing moves and nothing is recorded.
    ftc::action_extend_footprint(*f.win);
    EXPECT_EQ(asked, (QStringList{"Extend Footprint|Maximum extension distance (m):|3|0.05|20|2"}));
    EXPECT_EQ(f.status(),
              QStringLiteral("Extend Footprint: no selected footprint reached another Wall width area."));
    EXPECT_EQ(f.win->history_section()._undo_stack.size(), steps);
    ASSERT_NE(f.with_id(own), nullptr);

    // A reach of 3 m is more than the 2 m needed, which shows that the strip stops at the
    // neighbour instead of using the full distance.
    answer = 3.0;
    ftc::action_extend_footprint(*f.win);
    EXPECT_EQ(f.status(),
              QStringLiteral("Extend Footprint: extended 1 footprint Area(s) to the next Wall width area."));
    EXPECT_EQ(f.win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(f.with_id(own), nullptr) << "the extended footprint has a new id";
    ASSERT_NE(f.with_id(next), nullptr);
    // Still two areas: the old strip was replaced, not added to, and the replacement is the last
    // entry.
    ASSERT_EQ(f.count("Area"), 2);
    const Measurement& extended = f.win->takeoff_section().measurements.back();
    double max_x = 0.0;
    for (const Point& p : extended.points)
        max_x = std::max(max_x, p.x);
    // The far end lies on the near edge at x = 6, not the far one at 6.2. The strip now runs from
    // 1 to 6, so its value is 5 * 0.2 = 1 square metre.
    EXPECT_NEAR(max_x / f.page.px_per_m, 6.0, 1e-6);
    EXPECT_NEAR(extended.value, 5.0 * 0.2, 1e-6);
    EXPECT_FALSE(extended.holes.has_value());
    EXPECT_TRUE(f.boxes.isEmpty());

    state_controller::action_undo(*f.win);
    // Undo brings the strip back under its old id, not just an equal shape.
    ASSERT_NE(f.with_id(own), nullptr);
    EXPECT_EQ(f.count("Area"), 2);
}

TEST(FootprintToolsFlow, RoomWallsOnTwoSelectedRoomsAndTheirPerimeter)
{
    Fixture f;
    const int rooms = f.item("Rooms", "room");
    const int gross = f.item("Gross Area", "gross");
    const int perimeter_item = f.item("Room Perimeter", "normal");
    // The two rooms leave a gap from x = 5 to x = 5.2, so the wall between them should run along x
    // = 5.1. The third room, from x = 12, is left out of the selection.
    const int a = f.area(rooms, 1, 1, 5, 5);
    const int b = f.area(rooms, 5.2, 1, 9, 5);
    f.area(rooms, 12, 1, 15, 5);
    f.area(gross, 0.5, 0.5, 16, 6);
    // The perimeter runs 0.25 m beyond the rooms on the left: a residual strip there.
    const int perimeter = f.area(perimeter_item, 0.75, 1, 9, 5);
    f.shown({a, b, perimeter});
    const std::size_t steps = f.win->history_section()._undo_stack.size();
    QStringList asked;
    f.win->prompts.number = [&](QWidget*, const QString& title, const QString& label, double value, double,
                                double, int) -> std::optional<double> {
        asked << QStringLiteral("%1|%2|%3").arg(title, label).arg(value);
        // Differs from the offered 3, so the height check on the items below proves that the
        // answer was used.
        return 2.5;
    };
    // With rooms selected the tool must not ask whether to use the whole page, so the counter has
    // to stay at zero.
    int questions = 0;
    f.win->prompts.question = [&](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                  QMessageBox::StandardButton) {
        ++questions;
        return QMessageBox::Yes;
    };
    ftc::action_create_room_walls_from_rooms(*f.win);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(asked, (QStringList{"Room Walls|Wall height (m):|3"}));
    EXPECT_TRUE(f.boxes.isEmpty()) << f.boxes.join('\n').toStdString();
    const int walls = f.count("Wall");
    EXPECT_GE(walls, 2);
    EXPECT_EQ(f.status(),
              QStringLiteral("Room Walls: created %1 wall segment(s) from empty gaps between room Areas.")
                  .arg(walls));
    EXPECT_EQ(f.win->history_section()._undo_stack.size(), steps + 1);
    // Walls are recognised by position, not by order. Both ends must lie within 0.02 m of the
    // expected x: 5.1 between the rooms, and 0.875 for the strip from 0.75 to 1 inside the
    // perimeter.
    bool shared = false;
    bool residual = false;
    for (const Measurement& m : f.win->takeoff_section().measurements) {
        if (m.typ != QLatin1String("Wall"))
            continue;
        EXPECT_TRUE(m.auto_wall);
        const double x0 = m.points.front().x / f.page.px_per_m;
        const double x1 = m.points.back().x / f.page.px_per_m;
        shared = shared || (std::abs(x0 - 5.1) < 0.02 && std::abs(x1 - 5.1) < 0.02);
        residual = residual || (std::abs(x0 - 0.875) < 0.02 && std::abs(x1 - 0.875) < 0.02);
        const Item& item = f.win->takeoff_section().items[static_cast<std::size_t>(m.item_idx)];
        EXPECT_TRUE(item.name.startsWith(QStringLiteral("Wall width "))) << item.name.toStdString();
        EXPECT_DOUBLE_EQ(item.height, 2.5);
    }
    EXPECT_TRUE(shared);
    EXPECT_TRUE(residual);

    // Again on the same rooms: the walls stand already, none is laid twice and no step is recorded.
    f.shown({a, b, perimeter});
    ftc::action_create_room_walls_from_rooms(*f.win);
    EXPECT_EQ(f.count("Wall"), walls);
    EXPECT_EQ(f.status(), QStringLiteral("Room Walls: no wall measurements were created."));
    EXPECT_EQ(f.win->history_section()._undo_stack.size(), steps + 1);

    // One undo clears all the walls, which also confirms that the repeated run left no step of its
    // own.
    state_controller::action_undo(*f.win);
    EXPECT_EQ(f.count("Wall"), 0);

    // Nothing selected, with a gross area on the page: asked about the three rooms, and walls come.
    f.shown({});
    QString question_text;
    f.win->prompts.question = [&](QWidget*, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        question_text = title + QStringLiteral(": ") + text;
        return QMessageBox::Yes;
    };
    ftc::action_create_room_walls_from_rooms(*f.win);
    // The page holds five areas, but the question speaks of three: the gross area and the
    // perimeter are not counted as rooms.
    EXPECT_EQ(question_text,
              QStringLiteral("Room Walls: No room Areas are selected.\n\nUse all 3 visible Area "
                             "measurement(s) on this page?"));
    EXPECT_GE(f.count("Wall"), 1);
    EXPECT_TRUE(f.boxes.isEmpty()) << f.boxes.join('\n').toStdString();

    // Declined: nothing more happens.
    const int before = f.count("Wall");
    f.win->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) { return QMessageBox::No; };
    // Taken after the accepted run, whose walls are still in place, so the declined run is
    // measured against that state.
    const std::size_t steps_now = f.win->history_section()._undo_stack.size();
    f.shown({});
    ftc::action_create_room_walls_from_rooms(*f.win);
    EXPECT_EQ(f.count("Wall"), before);
    EXPECT_EQ(f.win->history_section()._undo_stack.size(), steps_now);
}

TEST(FootprintToolsFlow, RoomWallsShowsItsProgressBoxAndCancelChangesNothing)
{
    Fixture f;
    const int rooms = f.item("Rooms", "room");
    const int a = f.area(rooms, 1, 1, 5, 5);
    const int b = f.area(rooms, 5.2, 1, 9, 5);
    f.shown({a, b});
    // A full copy, so the comparison at the end catches any changed measurement and not just a
    // different count.
    const std::vector<Measurement> before = f.win->takeoff_section().measurements;
    const std::size_t steps = f.win->history_section()._undo_stack.size();
    f.win->prompts.number = [](QWidget*, const QString&, const QString&, double, double, double, int) {
        return std::optional<double>(3.0);
    };
    // Set after the Fixture, whose constructor would otherwise overwrite it.
    ftc::progress_delay_ms = 0;
    // The worker waits until the box has shown and Cancel was pressed.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // The flag is atomic because the hook's thread reads it while the timer callback sets it, and
    // the hook holds its own share of it. The wait is capped at 2000 * 5 ms, about 10 seconds, so
    // the test ends even if the box never appears.
    ftc::worker_hook = [released] {
        for (int i = 0; i < 2000 && !released->load(); ++i)
            QThread::msleep(5);
    };
    QString title;
    bool pressed = false;
    QTimer poll;
    // The action below returns only when the run is over, so the button has to be pressed from a
    // timer that fires while it is still going.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = f.win->findChild<QProgressDialog*>(QStringLiteral("room_walls_progress"));
        // The timer keeps firing every 5 ms: ticks before the box is visible do nothing, and after
        // the press the flag stops a second click.
        if (box == nullptr || pressed || !box->isVisible())
            return;
        pressed = true;
        title = box->windowTitle();
        const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        if (!buttons.isEmpty())
            buttons.front()->click();
        // Released only after the click, so the worker cannot get past the hook before the cancel
        // has been given.
        released->store(true);
    });
    poll.start(5);
    ftc::action_create_room_walls_from_rooms(*f.win);
    poll.stop();
    // Lets a worker that is still waiting go on if the box was never found. The hook and the delay
    // outlive this test, so both are put back for whatever runs next.
    released->store(true);
    ftc::worker_hook = nullptr;
    ftc::progress_delay_ms = 60000;
    EXPECT_TRUE(pressed);
    EXPECT_EQ(title, QStringLiteral("Room Walls"));
    EXPECT_EQ(f.status(), QStringLiteral("Room Walls: cancelled."));
    EXPECT_TRUE(f.win->takeoff_section().measurements == before);
    EXPECT_EQ(f.win->history_section()._undo_stack.size(), steps);
}

} // namespace
} // namespace kelvoran::ui
