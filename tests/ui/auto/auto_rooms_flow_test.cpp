// "Auto Rooms" in the real window, offscreen, on a scaled page with a gross area around three filled
// rooms labelled Tuba 1 (12,5 m²), Tuba 2 (10,0 m²) and WC (2,1 m²): the question, the rooms made
// through the polygon finisher under one undo step, the refusals, and the worker held at a latch.

#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_rooms_controller.h"
#include "kelvoran/ui/auto/auto_rooms_state.h"
#include "kelvoran/ui/auto/room_name_sample_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"

#include "core/auto/room_fixture.h"
#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/plan_drag.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
namespace ar = auto_rooms_controller;
namespace rf = kelvoran::room_fixture;

// The scale at which the fixture's 24 points make a metre: 1 : 1000 / (24 / 72 x 25.4).
constexpr double kRatio = 1000.0 / (24.0 / 72.0 * 25.4);

// Every test gets a shown window with its prompts replaced: boxes collects the messages and
// questions the yes/no questions, each as "title: text", while answer is what a question returns.
// win is declared after these, and TearDown ends it before them.
class AutoRoomsFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        // The question is answered within the call, so no modal box can hold up the test. answer
        // is read at that moment, so a test can change it between runs.
        win->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            questions << title + QStringLiteral(": ") + text;
            return answer;
        };
    }

    void TearDown() override { win.reset(); }

    // The page shown, with or without its scale.
    void show_page(const QByteArray& content, bool scaled = true)
    {
        // The key stands for the added document from here on: the scale, the drags and the gross
        // area's measurement use it.
        key = add_pdf_bytes(win->pdf_section()._pdf_state, rf::page_pdf(content), QStringLiteral("plan.pdf"))
                  .key;
        pdf_view::load_pdf_page(*win, key, 0);
        // kRatio comes to about 118.11, as 24 points are 8.467 mm on paper and stand for 1000 mm.
        if (scaled)
            scale_controller::set_scale_ratio(*win, kRatio);
    }

    // A gross area all around the rooms, in its own gross Area item.
    void add_gross_area()
    {
        // The item and the measurement go into the project directly, without the drawing tools, so
        // the measurement has to be given its own id, the index of the item just added and the
        // document's key.
        Item gross = kelvoran::testing::item_of("Floor", "Area");
        gross.area_kind = QStringLiteral("gross");
        win->takeoff_section().items.push_back(gross);
        Measurement m;
        m.id = win->takeoff_section()._next_measurement_id++;
        m.item_idx = static_cast<int>(win->takeoff_section().items.size()) - 1;
        m.pdf_path = key;
        m.typ = QStringLiteral("Area");
        // The rooms lie between 4 and 13.5 m across, 16 and 22.8 m up the page (y up in PDF).
        const auto at = [this](double x_m, double y_up_m) {
            // Turns metres up the page into scene units down from the top. The page is 792 points
            // high, 792 / 24 = 33 m, so a corner 14 m up lies 19 m down.
            const double pxpm = scale_for(win->pdf_section()._pdf_state, key);
            return Point{x_m * pxpm, (33.0 - y_up_m) * pxpm};
        };
        m.points = {at(2, 14), at(15, 14), at(15, 25), at(2, 25)};
        // The outline runs from 2 to 15 m across and from 14 to 25 m up: 13 x 11 = 143 m².
        m.value = 13.0 * 11.0;
        win->takeoff_section().measurements.push_back(m);
        announce(*win, Change::ItemsChanged | Change::MeasurementsChanged);
    }

    // Starts the run the way a user does, and fails if the entry is absent or disabled. The
    // trigger returns when the run is over, which is why the tests can read the status and the
    // questions straight after it.
    void run_from_menu()
    {
        ASSERT_NE(win->btn_auto_menu, nullptr);
        ASSERT_NE(win->btn_auto_menu->menu(), nullptr);
        for (QAction* action : win->btn_auto_menu->menu()->actions()) {
            if (action->text() == QLatin1String("Auto Rooms")) {
                ASSERT_TRUE(action->isEnabled());
                action->trigger();
                return;
            }
        }
        FAIL() << "no entry Auto Rooms";
    }

    QString status() const { return win->lbl_status->text(); }

    // Goes by the name of the item a measurement belongs to, not by its display name. The pointers
    // lead into the project's measurement list, so a run or an undo can leave them dangling; ask
    // again after either.
    std::vector<const Measurement*> rooms_named(const char* item_name) const
    {
        std::vector<const Measurement*> out;
        for (const Measurement& m : win->takeoff_section().measurements) {
            const Item* item = item_for_measurement(m, win->takeoff_section().items);
            if (item != nullptr && item->name == QLatin1String(item_name))
                out.push_back(&m);
        }
        return out;
    }

    // Null when no measurement belongs to a gross area item. The pointer lasts only as long as the
    // measurement list is unchanged.
    const Measurement* gross() const
    {
        for (const Measurement& m : win->takeoff_section().measurements) {
            const Item* item = item_for_measurement(m, win->takeoff_section().items);
            if (item != nullptr && is_gross_area_item(*item))
                return &m;
        }
        return nullptr;
    }

    TempHome home;
    QStringList boxes;
    QStringList questions;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::unique_ptr<KelvoranQt> win;
    QString key;
};

TEST_F(AutoRoomsFlowTest, ThreeRoomsInOneUndoStepAndOnceOnly)
{
    show_page(rf::three_rooms());
    add_gross_area();
    const std::optional<ToolMode> mode_before = win->mode;
    const std::size_t steps_before = win->history_section()._undo_stack.size();
    const double gross_before = gross()->value;

    run_from_menu();

    ASSERT_EQ(questions.size(), 1) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(
        questions[0].startsWith(QStringLiteral("Auto Rooms: Found 3 room(s), about 24.60 m² total.\n\n")))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].endsWith(
        QStringLiteral("\n\nCreate Area measurements for all matched rooms on this page?")));
    // The labels Tuba 1 and Tuba 2 lose their numbers and become the same name, so the list may
    // show it twice or once; both pass.
    EXPECT_TRUE(questions[0].contains(QStringLiteral("Tuba, Tuba, WC")) ||
                questions[0].contains(QStringLiteral("Tuba, WC")))
        << questions[0].toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: created 3 Area measurement(s)."));

    const auto tuba = rooms_named("Tuba");
    const auto wc = rooms_named("WC");
    ASSERT_EQ(tuba.size(), 2u);
    ASSERT_EQ(wc.size(), 1u);
    for (const Measurement* m : tuba)
        EXPECT_EQ(m->display_name, QStringLiteral("Tuba"));
    EXPECT_NEAR(wc[0]->value, 2.1, 0.01);
    // Checked as a sum, 12.5 + 10.0 = 22.5, so the order in which the two rooms were made does not
    // matter.
    EXPECT_NEAR(tuba[0]->value + tuba[1]->value, 22.5, 0.02);
    const Item* room_item = item_for_measurement(*wc[0], win->takeoff_section().items);
    ASSERT_NE(room_item, nullptr);
    EXPECT_TRUE(is_room_area_item(*room_item));
    EXPECT_EQ(room_item->opacity, 35);
    // The gross area is net of the three rooms.
    ASSERT_NE(gross(), nullptr);
    ASSERT_TRUE(gross()->holes);
    EXPECT_EQ(gross()->holes->size(), 3u);
    // 143 - 24.6 = 118.4 m² are left once the three rooms are cut out as holes.
    EXPECT_NEAR(gross()->value, gross_before - 24.6, 0.05);
    EXPECT_EQ(win->mode, mode_before);
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps_before + 1);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields["note"], ar::kUndoNote);

    // One Undo takes all three back.
    state_controller::action_undo(*win);
    EXPECT_TRUE(rooms_named("Tuba").empty());
    EXPECT_TRUE(rooms_named("WC").empty());
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps_before);
    // The undo also takes the holes out of the gross area, which is back at 143 m².
    EXPECT_NEAR(gross()->value, gross_before, 1e-9);

    // Made again, then a rerun finds every room there already.
    run_from_menu();
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: created 3 Area measurement(s)."));
    run_from_menu();
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: created 0 Area measurement(s)."));
    EXPECT_EQ(rooms_named("Tuba").size(), 2u);

    // No makes nothing and pushes no undo step.
    answer = QMessageBox::No;
    // Counted anew, since the runs above changed both lists. The question still comes although
    // every room exists already, and No ends the run there.
    const std::size_t steps = win->history_section()._undo_stack.size();
    const std::size_t measurements = win->takeoff_section().measurements.size();
    run_from_menu();
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: cancelled."));
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_EQ(win->takeoff_section().measurements.size(), measurements);
}

// A second run on a page takes the page's text from the cache beside its drawings; another page and
// a changed file are read afresh.
TEST_F(AutoRoomsFlowTest, ThePageTextIsReadOncePerPage)
{
    // No leaves the project as it was, so every run starts from the same state and the questions
    // can be compared.
    answer = QMessageBox::No;
    // The fourth room, 3 x 2 = 6 m², tells the two pages apart by the number of rooms found.
    const QByteArray four_rooms = rf::three_rooms() + rf::room(9.5, 16.0, 3.0, 2.0, "Tuba 3", "6,0 m\xb2");
    PdfPageSpec three_page;
    three_page.helvetica = true;
    three_page.content = rf::three_rooms();
    PdfPageSpec four_page = three_page;
    four_page.content = four_rooms;
    const QString two_pages =
        add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({three_page, four_page}),
                      QStringLiteral("plan.pdf"))
            .key;
    pdf_view::load_pdf_page(*win, two_pages, 0);
    scale_controller::set_scale_ratio(*win, kRatio);

    enum class Show { Page0, Page1, ChangedFile };
    // reads is the running total of page reads since the window was made, not the reads of this
    // step alone.
    struct Step
    {
        Show show;
        int reads;
        int rooms;
    };
    // Going back to page 0 in the fifth step leaves the total at 2, so both pages are kept at the
    // same time. The changed file costs a third read; adding the same bytes once more in the last
    // step costs none.
    const Step steps[] = {
        {Show::Page0, 1, 3}, {Show::Page0, 1, 3},       {Show::Page1, 2, 4},       {Show::Page1, 2, 4},
        {Show::Page0, 2, 3}, {Show::ChangedFile, 3, 4}, {Show::ChangedFile, 3, 4},
    };
    QStringList first_questions;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        if (step.show == Show::ChangedFile) {
            // The same name over other bytes: the file was edited and added again.
            show_page(four_rooms);
            // The key must differ despite the equal file name; otherwise the text of the old file
            // could be taken for that of the new one.
            EXPECT_NE(key, two_pages);
        } else {
            pdf_view::load_pdf_page(*win, two_pages, step.show == Show::Page1 ? 1 : 0);
        }
        questions.clear();
        run_from_menu();
        EXPECT_EQ(win->_auto_rooms->page_text_reads, step.reads);
        ASSERT_EQ(questions.size(), 1) << boxes.join(u'\n').toStdString();
        EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Auto Rooms: Found %1 room(s), ").arg(step.rooms)))
            << questions[0].toStdString();
        first_questions << questions[0];
    }
    // The cached text gives the very question the fresh read gave.
    EXPECT_EQ(first_questions[1], first_questions[0]);
    EXPECT_EQ(first_questions[3], first_questions[2]);
    EXPECT_EQ(first_questions[4], first_questions[0]);
    EXPECT_EQ(first_questions[6], first_questions[5]);
}

TEST_F(AutoRoomsFlowTest, EachRefusalShowsItsText)
{
    // Called directly and not through run_from_menu, which would fail on a disabled entry; no page
    // is loaded yet.
    ar::action_auto_rooms(*win);
    EXPECT_EQ(status(), QStringLiteral("Load a PDF first."));

    show_page(rf::three_rooms(), false);
    ar::action_auto_rooms(*win);
    EXPECT_EQ(status(), QStringLiteral("Scale not set - click 'Set Scale'."));
    EXPECT_TRUE(questions.isEmpty());

    struct Case
    {
        const char* what;
        QByteArray content;
        QString box;
        QString status;
    };
    // The first page has a fill but no text. The second has text and one stroked line, which
    // counts as a drawing but not as a filled path, hence the 1 and the 0 in the statistics.
    const std::vector<Case> cases = {
        {"no labels", rf::room_fill(4, 20, 5, 2.5),
         QStringLiteral("Auto Rooms: No room labels with printed m² areas were found on this page."),
         QStringLiteral("Auto Rooms: no usable room labels found.")},
        {"labels without fills",
         "0 g " + rf::text_at(100, 500, 7, "Tuba 1") + rf::text_at(100, 491, 7, "12,5 m\xb2") +
             "72 100 m 300 100 l S\n",
         QStringLiteral(
             "Auto Rooms: Room labels were found, but no matching vector room fills were detected.\n\n"
             "Vector scan:\n- drawings: 1\n- filled paths: 0\n- usable fill candidates: 0\n"
             "- label rectangle hits: 0\n- matched rooms: 0"),
         QStringLiteral("Auto Rooms: no vector room fills matched.")},
    };
    // Comparing with a one-entry list also catches a second box. questions is not emptied here, so
    // a question asked in either case fails the test.
    for (const Case& c : cases) {
        boxes.clear();
        show_page(c.content);
        ar::action_auto_rooms(*win);
        EXPECT_EQ(boxes, QStringList{c.box}) << c.what;
        EXPECT_EQ(status(), c.status) << c.what;
        EXPECT_TRUE(questions.isEmpty()) << c.what;
    }
}

TEST_F(AutoRoomsFlowTest, AScanCutShortByItsBudgetSaysSo)
{
    show_page(rf::three_rooms());
    // Ten seconds pass at every reading of the clock: the first drawing is already past 5 s.
    win->_auto_rooms->clock = [t = 0.0]() mutable { return t += 10.0; };
    ar::action_auto_rooms(*win);
    ASSERT_EQ(boxes.size(), 1);
    // The fake clock reads 10, 20, 30 and so on, so two readings are already further apart than
    // the 5 second limit. The scan stops after the first drawing, and the box must tell this apart
    // from a page without matching rooms.
    EXPECT_TRUE(boxes[0].endsWith(
        QStringLiteral("- matched rooms: 0\n\nThe scan stopped at its time limit after 1 of 3 "
                       "drawings; rooms beyond it were not looked for.")))
        << boxes[0].toStdString();
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: no vector room fills matched."));
}

// Skips the search and hands the controller two matches made by hand. In the second outline the
// edge from (12, 6) to (12.05, 1.9) passes y = 2 at about x = 12.049, within the first edge from
// 12 to 16, so the outline crosses itself.
TEST_F(AutoRoomsFlowTest, OnlyTheRoomsTheFinisherStoresAreCounted)
{
    show_page(rf::three_rooms());
    const double pxpm = scale_for(win->pdf_section()._pdf_state, key);
    // Metres here run down from the top, unlike in add_gross_area, so y is not turned over.
    const auto at = [pxpm](double x, double y) { return Point{x * pxpm, y * pxpm}; };
    RoomLabel label;
    label.text = label.name = QStringLiteral("Saun");
    label.printed_area_m2 = 16.0;
    label.scene_center = at(4, 4);
    label.scene_bbox = {label.scene_center.x - 5, label.scene_center.y - 5, label.scene_center.x + 5,
                        label.scene_center.y + 5};
    RoomLabel other = label;
    other.scene_center = at(14, 4);
    other.scene_bbox = {other.scene_center.x - 5, other.scene_center.y - 5, other.scene_center.x + 5,
                        other.scene_center.y + 5};
    // The second outline's last edge crosses its first: the finisher refuses it.
    const std::vector<RoomMatch> matches = {
        {label, {at(2, 2), at(6, 2), at(6, 6), at(2, 6)}},
        {other, {at(12, 2), at(16, 2), at(16, 6), at(12, 6), at(12.05, 1.9)}},
    };
    const std::size_t before = win->takeoff_section().measurements.size();
    const std::size_t steps = win->history_section()._undo_stack.size();
    const ar::CreatedRooms made = ar::create_auto_room_measurements(*win, matches);
    // The refused outline is missing from the count but is not reported as a failure.
    EXPECT_EQ(made.created, 1);
    EXPECT_FALSE(made.failed);
    EXPECT_EQ(win->takeoff_section().measurements.size(), before + 1);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    // The two flags and the pending name must be back at rest after the batch, even with one
    // outline refused, or they could carry over to the next polygon.
    EXPECT_FALSE(win->_suppress_polygon_undo);
    EXPECT_FALSE(win->_suppress_polygon_finish_refresh);
    EXPECT_TRUE(win->_pending_measurement_display_name.isEmpty());
}

TEST_F(AutoRoomsFlowTest, TheWindowPaintsWhileTheWorkerReadsAndCancelEndsTheRun)
{
    show_page(rf::three_rooms());
    // Atomic, because the worker and the window's thread both use them. box_seen and painted below
    // are touched only on the window's thread and can be plain.
    std::atomic<bool> release{false};
    std::atomic<bool> reached{false};
    win->_auto_rooms->progress_delay_ms = 0;
    // Runs on the worker. It sleeps in steps of one millisecond and gives up after
    // kEventDeadlineMs steps, so a test that never sees the box fails instead of hanging.
    win->_auto_rooms->worker_hook = [&] {
        reached = true;
        for (int i = 0; i < kelvoran::testing::kEventDeadlineMs && !release; ++i)
            QThread::msleep(1);
    };
    bool box_seen = false;
    bool painted = false;
    // run_from_menu below does not return until the run is over, so the checks sit in a timer that
    // fires in the event loop running meanwhile.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = win->findChild<QProgressDialog*>(QStringLiteral("auto_rooms_progress"));
        // Wait for both: a visible box, and a worker that has really arrived at the latch.
        if (box == nullptr || !box->isVisible() || !reached)
            return;
        box_seen = true;
        // The window still handles its events: a repaint goes through while the worker waits.
        win->repaint();
        painted = true;
        // The box's own Cancel button, as the user presses it.
        QPushButton* cancel = box->findChild<QPushButton*>();
        // Cancel is pressed before the latch opens, so the run cannot finish first and ask its
        // question.
        if (cancel != nullptr)
            cancel->click();
        release = true;
        poll.stop();
    });
    poll.start();
    const std::size_t measurements = win->takeoff_section().measurements.size();
    const std::size_t steps = win->history_section()._undo_stack.size();
    run_from_menu();
    // Opens the latch also when the timer never found the box.
    release = true;
    EXPECT_TRUE(box_seen);
    EXPECT_TRUE(painted);
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: cancelled."));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(win->takeoff_section().measurements.size(), measurements);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps);
    EXPECT_EQ(win->findChild<QProgressDialog*>(QStringLiteral("auto_rooms_progress")), nullptr);
}

// ---- A room from a name sample ------------------------------------------------------------------

namespace rns = room_name_sample_controller;

// Magamistuba (14,2 m²) below the three rooms; its name and area stand near 134 points across and
// 275 to 290 points up the page.
QByteArray name_sample_page()
{
    // The fill is 4.0 x 3.55 = 14.2 m², equal to the printed area.
    return rf::three_rooms() + rf::room(4.0, 10.0, 4.0, 3.55, "Magamistuba", "14,2 m\xb2");
}

TEST_F(AutoRoomsFlowTest, RoomFromANameSampleWithEscapeAndTheScaleTest)
{
    show_page(name_sample_page(), false);
    // Arms the tool and draws the rectangle. The corners come in points up the page and are turned
    // over with 792 - y: 268 to 296 up becomes 496 to 524 down. A failed ASSERT leaves only this
    // lambda, not the test.
    const auto drag = [this](double x0, double y0_up, double x1, double y1_up) {
        rns::action_room_from_name_sample(*win);
        ASSERT_EQ(win->mode, ToolMode::SubRectSelect);
        ASSERT_TRUE(win->_pending_auto_room_name_sample);
        kelvoran::testing::drag_on_plan(*win, key, 0, QPointF(x0, 792 - y1_up), QPointF(x1, 792 - y0_up));
        QApplication::processEvents();
    };

    // Without a scale: the set-scale button, and nothing looked for.
    win->_auto_rooms->last_stats = VectorScanStats{999, 999, 999, 999, 999};
    drag(120, 268, 200, 296);
    // The missing scale stops the run only after the drag: the checks inside drag have already
    // shown that the tool could be armed without it.
    EXPECT_EQ(status(), QStringLiteral("Scale not set - click 'Set Scale'."));
    EXPECT_FALSE(win->_pending_auto_room_name_sample);
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_TRUE(questions.isEmpty());
    scale_controller::set_scale_ratio(*win, kRatio);

    // Esc while the sample is pending leaves the selection.
    rns::action_room_from_name_sample(*win);
    win->view->setFocus();
    QTest::keyClick(win->view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_FALSE(win->_pending_auto_room_name_sample);
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: cancelled."));

    // The name and its area: one candidate, and Yes makes the room.
    boxes.clear();
    drag(120, 268, 200, 296);
    ASSERT_EQ(questions.size(), 1) << boxes.join('\n').toStdString();
    EXPECT_TRUE(
        questions[0].startsWith(QStringLiteral("Auto Rooms: Found 1 named room candidate(s), about ")))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].endsWith(
        QStringLiteral("\n\nMagamistuba\n\nCreate Area measurements with these room names?")));
    const std::vector<const Measurement*> made = rooms_named("Magamistuba");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_NEAR(made[0]->value, 14.2, 0.05);
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: created 1 Area measurement(s)."));
    EXPECT_EQ(win->mode, ToolMode::Select);

    // No at the question: nothing more.
    answer = QMessageBox::No;
    drag(120, 268, 200, 296);
    EXPECT_EQ(status(), QStringLiteral("Auto Rooms: cancelled."));
    EXPECT_EQ(rooms_named("Magamistuba").size(), 1u);

    // Blank paper, and a name far from any printed area.
    boxes.clear();
    // The other rooms end at 22.8 m up and 13.5 m across. This rectangle starts at 600 / 24 = 25 m
    // up and 400 / 24 = 16.7 m across, so it holds no text.
    drag(400, 600, 500, 700);
    EXPECT_EQ(boxes, QStringList{QStringLiteral(
                         "Auto Rooms: No usable room name text was found in the selected rectangle.")});
}

TEST_F(AutoRoomsFlowTest, NameSampleWithoutAMatchingFillShowsThisScansStatistics)
{
    // The label stands on blank paper: no fill around it.
    show_page(rf::text_at(134, 283.6, 7, "Magamistuba") + rf::text_at(134, 274.6, 7, "14,2 m\xb2"));
    // Marks all five figures of the last scan, so a 999 in the box would mean that old statistics
    // were shown.
    win->_auto_rooms->last_stats = VectorScanStats{999, 999, 999, 999, 999};
    rns::action_room_from_name_sample(*win);
    kelvoran::testing::drag_on_plan(*win, key, 0, QPointF(120, 792 - 296), QPointF(200, 792 - 268));
    QApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(
        QStringLiteral("Auto Rooms: Room label was found, but no matching vector room fill "
                       "was detected around it.\n\nNo Area was created.")))
        << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains(QStringLiteral("999")));
    EXPECT_FALSE(boxes[0].contains(QStringLiteral("matched rooms")));
}

TEST(RoomNameSampleMenu, EntryOnlyWithTheFlag)
{
    for (const bool on : {false, true}) {
        FeatureFlags flags;
        flags.set(QStringLiteral("room_name_sample"), on);
        // A new window for each round, because the flags are handed over in the constructor.
        KelvoranQt win(flags);
        QAction* found = nullptr;
        for (QAction* a : win.btn_auto_menu->menu()->actions())
            if (a->text() == QLatin1String("Room from name sample"))
                found = a;
        EXPECT_EQ(found != nullptr, on);
        if (found == nullptr)
            continue;
        PdfPageSpec page;
        // One stroked line is enough: arming the tool needs a loaded page, but neither a scale nor
        // a label.
        page.content = "0 0 m 10 10 l S";
        const QString key =
            add_pdf_bytes(win.pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("p.pdf"))
                .key;
        pdf_view::load_pdf_page(win, key, 0);
        found->trigger();
        EXPECT_TRUE(win._pending_auto_room_name_sample);
        EXPECT_EQ(win.mode, ToolMode::SubRectSelect);
    }
}
} // namespace
} // namespace kelvoran::ui
