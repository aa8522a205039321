// Change notices on the real window: which window parts a change reaches and in what order, seen
// by the notices' observer while the real actions run (a PDF removal, opening a project, an undo, a
// unit switch, a scale), and a failing part that leaves the next ones to run.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/change_turns.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Every part Change::ProjectReplaced reaches, in sequence. Two tests compare against it: one asks
// the subscriber list what it would call, the other records what a real project opening calls.
// Both compare for equality, so adding, renaming or moving a part that listens to this change
// needs the same edit here. Parts that hear only narrower changes, such as drawing_points or
// phase_budget, are absent.
const QStringList kOpenOrder = {
    QStringLiteral("standard"),
    QStringLiteral("project_info"),
    QStringLiteral("undo_history"),
    QStringLiteral("page_tiles"),
    QStringLiteral("snap_segments"),
    QStringLiteral("unit_system"),
    QStringLiteral("autosave_switch"),
    QStringLiteral("price_book"),
    QStringLiteral("code_format"),
    QStringLiteral("budget_settings"),
    QStringLiteral("budget_pricebook_overlay"),
    QStringLiteral("planyard_view"),
    QStringLiteral("measurement_labels"),
    QStringLiteral("pdf_page"),
    QStringLiteral("quantities"),
    QStringLiteral("transform_tools"),
    QStringLiteral("earthworks"),
    QStringLiteral("set_scale_button"),
    QStringLiteral("item_tree"),
    QStringLiteral("finish_layer_tool"),
    QStringLiteral("construction_tab"),
    QStringLiteral("summaries"),
    QStringLiteral("quantity_sets"),
    QStringLiteral("references"),
    QStringLiteral("quote_tab"),
    QStringLiteral("email_composer"),
    QStringLiteral("procurement_tab"),
    QStringLiteral("tool_cursor"),
};

// The argument is the page's content stream in PDF operators: "0 0 m 100 100 l S" moves to the
// origin, draws a line to (100, 100) and strokes it. Tests that need two PDFs pass different
// streams, so the files differ in their bytes as well as in their names.
QByteArray one_page_pdf(const char* content)
{
    return write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, content}});
}

// Gives each test a real main window whose prompts answer themselves, and lists that record what
// the window did. Nothing reaches calls or captions until a test installs an observer, so set-up
// work can be done first without showing up in the expected sequences.
class ChangeNoticesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the window is built, so the window starts from fresh loggers and not from
        // those a previous test left behind.
        reset_loggers_for_tests();
        win = make_window();
    }
    void TearDown() override
    {
        // Locks are released while both windows still exist, since the release takes the window
        // itself. The null check is needed because other is filled only by the test that opens a
        // project.
        for (KelvoranQt* w : {win.get(), other.get()}) {
            if (w != nullptr)
                release_project_lock(*w);
        }
        other.reset();
        win.reset();
        // Last, once both windows are gone, so whatever their destruction logs still finds the
        // loggers of this test.
        reset_loggers_for_tests();
    }

    // Replaces the hooks through which a window would wait for a user or save on its own, so that
    // the actions run to their end unattended. The lambda keeps a pointer to the fixture, which is
    // fine because TearDown destroys both windows while the fixture is still alive.
    std::unique_ptr<KelvoranQt> make_window()
    {
        auto made = std::make_unique<KelvoranQt>();
        made->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(made->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            // Kept as "title: text" in one list for both windows,
                                            // so a test can require that no box appeared and print
                                            // the text if one did.
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // Questions asked through this hook get Yes at once, whichever buttons were offered, so a
        // confirmation cannot stop an action halfway.
        made->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                    QMessageBox::StandardButton) { return QMessageBox::Yes; };
        return made;
    }

    // Every call a change makes, with what the page caption showed when it was made.
    void observe(KelvoranQt& w)
    {
        KelvoranQt* window = &w;
        // The change itself is dropped: when one notice sets off another, the calls of both land
        // in the same list in the order they happen. This is why the expected lists below can name
        // quantities or earthworks twice.
        w._change_notices.observer = [this, window](const QString& name, Change) {
            calls << name;
            // Read inside the callback, because the caption may be altered again by a later part.
            // An entry has the same index as its call as long as a test clears neither list or
            // both.
            captions << (window->lbl_page != nullptr ? window->lbl_page->text() : QString());
        };
    }

    // Adds to the first window only, and returns the key under which the state holds the PDF,
    // which is what load_pdf_page and the scale table take.
    QString add_pdf(const QString& name, const char* content)
    {
        const QString key = add_pdf_bytes(win->pdf_section()._pdf_state, one_page_pdf(content), name).key;
        // The bytes went straight into the state, past the user action, so the window's list has
        // to be brought up to date by hand.
        pdf_controller::rebuild_pdf_list(*win);
        return key;
    }

    // Declared first, so it is built before any window and destroyed after them.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    // The second window, null except in the test that opens a saved project.
    std::unique_ptr<KelvoranQt> other;
    QStringList calls;
    QStringList captions;
    QStringList boxes;
};

// Only asks which parts would be called; no part runs here. The rows all follow one common
// sequence with the unconcerned parts left out, so a row is never free to choose its own order.
TEST_F(ChangeNoticesTest, EachChangeReachesItsPartsInTheOneOrder)
{
    struct Case
    {
        // The values combine with |, as the last check does: PdfAdded names two parts and
        // ScaleChanged four, and together they give five, since pdf_page is in both.
        Change change;
        QStringList parts;
    };
    const std::vector<Case> cases = {
        {Change::ProjectReplaced, kOpenOrder},
        {Change::HistoryRestored,
         {QStringLiteral("unit_system"), QStringLiteral("price_book"), QStringLiteral("code_format"),
          QStringLiteral("budget_settings"), QStringLiteral("measurement_labels"), QStringLiteral("pdf_page"),
          QStringLiteral("quantities"), QStringLiteral("transform_tools"), QStringLiteral("earthworks"),
          QStringLiteral("item_tree"), QStringLiteral("finish_layer_tool"),
          QStringLiteral("construction_tab"), QStringLiteral("summaries"), QStringLiteral("quantity_sets"),
          QStringLiteral("tool_cursor")}},
        {Change::PdfRemoved,
         {QStringLiteral("pdf_page"), QStringLiteral("quantities"), QStringLiteral("earthworks"),
          QStringLiteral("summaries")}},
        {Change::PdfAdded, {QStringLiteral("pdf_page"), QStringLiteral("quantities")}},
        {Change::UnitsChanged,
         {QStringLiteral("standard"), QStringLiteral("unit_system"), QStringLiteral("price_book"),
          QStringLiteral("budget_pricebook_overlay"), QStringLiteral("pdf_page"),
          QStringLiteral("quantities"), QStringLiteral("earthworks"), QStringLiteral("summaries")}},
        {Change::ScaleChanged,
         {QStringLiteral("pdf_page"), QStringLiteral("earthworks"), QStringLiteral("summaries"),
          QStringLiteral("references")}},
        {Change::EarthworksChanged,
         {QStringLiteral("earthworks"), QStringLiteral("construction_tab"), QStringLiteral("summaries")}},
        {Change::PageShown,
         {QStringLiteral("quantities"), QStringLiteral("drawing_points"), QStringLiteral("transform_tools"),
          QStringLiteral("measurement_graphics"), QStringLiteral("check_dimensions"),
          QStringLiteral("earthworks"), QStringLiteral("phases")}},
        {Change::PhasesChanged, {QStringLiteral("phase_budget")}},
        {Change::MeasurementsChanged,
         {QStringLiteral("quantities"), QStringLiteral("item_tree"), QStringLiteral("summaries")}},
        {Change::ItemsChanged,
         {QStringLiteral("quantities"), QStringLiteral("item_tree"), QStringLiteral("finish_layer_tool"),
          QStringLiteral("construction_tab"), QStringLiteral("summaries")}},
        {Change::None, {}},
    };
    for (const Case& c : cases) {
        // A mismatch does not end the loop, so the trace tells which row failed; the number is the
        // value of the enumerator.
        SCOPED_TRACE(static_cast<int>(c.change));
        EXPECT_EQ(subscribers_for(*win, c.change), c.parts);
    }
    // Two changes at once reach each part once, still in the one order.
    EXPECT_EQ(
        subscribers_for(*win, Change::PdfAdded | Change::ScaleChanged),
        (QStringList{QStringLiteral("pdf_page"), QStringLiteral("quantities"), QStringLiteral("earthworks"),
                     QStringLiteral("summaries"), QStringLiteral("references")}));
}

TEST_F(ChangeNoticesTest, RemovingAPdfRefreshesTheCaptionBeforeTheSummaries)
{
    const QString first = add_pdf(QStringLiteral("First.pdf"), "0 0 m 100 100 l S");
    const QString second = add_pdf(QStringLiteral("Second.pdf"), "0 0 m 50 50 l S");
    pdf_view::load_pdf_page(*win, first, 0);
    ASSERT_EQ(win->cb_pdf->currentIndex(), 0);
    // Installed after the page is loaded, so the notices of that first drawing stay out of the
    // list.
    observe(*win);

    // Expected are eleven calls: the seven parts of PageShown, from showing the remaining PDF,
    // then the four of PdfRemoved. The last call is summaries, so the last caption is the one that
    // was visible to it.
    pdf_controller::action_del_pdf(*win);

    // The page shown after the removal is drawn before the removal's notice (the drawing in progress
    // hears of the new page), which refreshes the caption and then the summaries.
    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("quantities"), QStringLiteral("drawing_points"),
                           QStringLiteral("transform_tools"), QStringLiteral("measurement_graphics"),
                           QStringLiteral("check_dimensions"), QStringLiteral("earthworks"),
                           QStringLiteral("phases"), QStringLiteral("pdf_page"), QStringLiteral("quantities"),
                           QStringLiteral("earthworks"), QStringLiteral("summaries")}));
    // The summaries run once the caption shows the PDF left over.
    EXPECT_EQ(captions.last(), QStringLiteral("Page: 1/1"));
    EXPECT_EQ(win->pdf_section()._pdf_state.order, QStringList{second});
    EXPECT_EQ(win->pdf_section().current_pdf, second);
    ASSERT_NE(win->_summary_timer, nullptr);
    // Summaries are put off to a timer, so right after the action the sign that they were
    // requested is a running timer, not a finished result.
    EXPECT_TRUE(win->_summary_timer->isActive());
    EXPECT_TRUE(win->lbl_status->text().startsWith(QStringLiteral("Removed PDF: First.pdf")));
}

TEST_F(ChangeNoticesTest, OpeningAProjectBringsEveryPartInStepInTheDocumentedOrder)
{
    // A saved project with an unscaled PDF, opened in a second window.
    add_pdf(QStringLiteral("Ground floor.pdf"), "0 0 m 100 100 l S");
    const QString path = home.home_file(QStringLiteral("House.morv"));
    save_project_file(path, collect_project_snapshot(*win));

    // A fresh window has none of the first one's state, so what it shows after opening must have
    // come from the file.
    other = make_window();
    KelvoranQt* opened = other.get();
    QStringList seen_at_scale_button;
    // Set directly instead of through observe, because this test has to look at the change and at
    // the window's state at one particular part.
    opened->_change_notices.observer = [this, opened, &seen_at_scale_button](const QString& name,
                                                                             Change changes) {
        // Showing the page during the opening sends notices of its own. Without this filter their
        // parts would be mixed into the list, and it would no longer equal kOpenOrder.
        if (changes != Change::ProjectReplaced)
            return;
        calls << name;
        // Takes the current PDF's key and the caption at the moment of the call; checked after the
        // opening, they would not prove that the page came before the button. Two entries later
        // also mean that the part was called exactly once.
        if (name == QLatin1String("set_scale_button"))
            seen_at_scale_button << opened->pdf_section().current_pdf.value_or(QString())
                                 << opened->lbl_page->text();
    };
    project_controller::open_project_file(*opened, path);

    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(calls, kOpenOrder);
    // The button is decided once the page is shown, and shows over the unscaled plan.
    ASSERT_EQ(seen_at_scale_button.size(), 2);
    // An empty string here would mean that no PDF was current yet, as value_or turns a missing key
    // into one.
    EXPECT_FALSE(seen_at_scale_button[0].isEmpty());
    EXPECT_EQ(seen_at_scale_button[1], QStringLiteral("Page: 1/1"));
    EXPECT_NE(opened->_btn_setscale_overlay, nullptr);
}

// The steps build on each other in one window: the undo at the end takes back the scale set at the
// start. The unit switch between them must therefore not add an undo step of its own with the
// arguments used here, or the single undo would not reach the scale.
TEST_F(ChangeNoticesTest, UndoAndUnitAndScaleChangesRunTheirPartsInOrder)
{
    const QString key = add_pdf(QStringLiteral("Plan.pdf"), "0 0 m 100 100 l S");
    pdf_view::load_pdf_page(*win, key, 0);
    observe(*win);

    // Here the notice comes first and the drawing second, the reverse of a PDF removal: four parts
    // of ScaleChanged, then the seven of PageShown.
    scale_controller::set_scale_ratio(*win, 100.0);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("pdf_page"), QStringLiteral("earthworks"),
                                  QStringLiteral("summaries"), QStringLiteral("references"),
                                  QStringLiteral("quantities"), QStringLiteral("drawing_points"),
                                  QStringLiteral("transform_tools"), QStringLiteral("measurement_graphics"),
                                  QStringLiteral("check_dimensions"), QStringLiteral("earthworks"),
                                  QStringLiteral("phases")}));
    // The scale label is current when the summaries run.
    EXPECT_NE(captions.last(), QString());

    calls.clear();
    tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false, true, false);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("standard"), QStringLiteral("unit_system"),
                                  QStringLiteral("price_book"), QStringLiteral("budget_pricebook_overlay"),
                                  QStringLiteral("pdf_page"), QStringLiteral("quantities"),
                                  QStringLiteral("earthworks"), QStringLiteral("summaries")}));
    // The same system again is no change.
    calls.clear();
    // An unchanged unit system must announce nothing at all; even one call would make the list
    // non-empty.
    tool_controller::set_unit_system(*win, QStringLiteral("imperial"), false, true, false);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();

    // Undoing the scale: the restored page draws itself inside the notice, then the summaries and
    // the cursor follow.
    calls.clear();
    // Notices nest: pdf_page is the sixth of the fifteen HistoryRestored parts, and the seven
    // PageShown parts run inside it before the outer notice goes on with its own quantities. That
    // makes 22 calls, with quantities, transform_tools and earthworks each there twice.
    state_controller::action_undo(*win);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("unit_system"),
                                  QStringLiteral("price_book"),
                                  QStringLiteral("code_format"),
                                  QStringLiteral("budget_settings"),
                                  QStringLiteral("measurement_labels"),
                                  QStringLiteral("pdf_page"),
                                  QStringLiteral("quantities"),
                                  QStringLiteral("drawing_points"),
                                  QStringLiteral("transform_tools"),
                                  QStringLiteral("measurement_graphics"),
                                  QStringLiteral("check_dimensions"),
                                  QStringLiteral("earthworks"),
                                  QStringLiteral("phases"),
                                  QStringLiteral("quantities"),
                                  QStringLiteral("transform_tools"),
                                  QStringLiteral("earthworks"),
                                  QStringLiteral("item_tree"),
                                  QStringLiteral("finish_layer_tool"),
                                  QStringLiteral("construction_tab"),
                                  QStringLiteral("summaries"),
                                  QStringLiteral("quantity_sets"),
                                  QStringLiteral("tool_cursor")}));
    // An unscaled PDF has the scale 0.0, which is what the plan had before the ratio was set.
    EXPECT_DOUBLE_EQ(win->pdf_section()._pdf_state.scales().at(key), 0.0);
}

// The broken part goes to the front and the counting one to the end, so the window's own parts for
// this change run between them. An exception that got out of announce would fail the test before
// any of the checks.
TEST_F(ChangeNoticesTest, AFailingPartIsLoggedAndTheNextOneStillRuns)
{
    int after = 0;
    auto& subscribers = win->_change_notices.subscribers;
    subscribers.insert(subscribers.begin(),
                       ChangeSubscriber{QStringLiteral("failing_part"), Change::MeasurementsChanged,
                                        [](KelvoranQt&, Change) { throw std::runtime_error("part broke"); }});
    subscribers.push_back(ChangeSubscriber{QStringLiteral("later_part"), Change::MeasurementsChanged,
                                           [&after](KelvoranQt&, Change) { ++after; }});

    announce(*win, Change::MeasurementsChanged);

    EXPECT_EQ(after, 1);
    // Shows that the real summaries part, not just the added last one, was still reached after the
    // failure.
    EXPECT_TRUE(win->_summary_timer->isActive());
    const QString log = QString::fromUtf8(TempHome::read_all(win->_err_log_path));
    EXPECT_TRUE(log.contains(QStringLiteral("failing_part"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("part broke"))) << log.toStdString();
}

// Announced in turns, the parts and the rests of their refreshes (one of them waiting for work
// elsewhere) run in the order announce gives them, each in a turn of the event loop of its own; a
// part that fails leaves the next ones to run.
// What the parts noted, each with the turn of the event loop it was noted in.
struct TurnLog
{
    // Moves only while the ticker of in_turns runs, so everything noted during a plain announce
    // carries the same number.
    int turns = 0;
    QStringList order;
    // Parallel to order: entry i is the turn in which order[i] was noted. Only note and clear
    // change the two, and they change both together.
    QList<int> turn_of;

    void note(const QString& what)
    {
        order << what;
        turn_of << turns;
    }
    // The turn counter keeps running; the tests compare turns with each other and never with a
    // fixed number.
    void clear()
    {
        order.clear();
        turn_of.clear();
    }
    // The announcement in turns, counting the turns as they pass.
    bool in_turns(KelvoranQt& win, Change changes)
    {
        QTimer ticker;
        // A timer with interval 0 fires whenever the event loop comes round, which makes its
        // timeouts a count of turns. It is local, so it counts only while announce_in_turns is
        // running the loop, and its connection ends with it.
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++turns; });
        ticker.start();
        return announce_in_turns(win, changes);
    }
};

// Runs the same made-up parts twice, at once and in turns, and requires the same order from both.
// Only the turns may differ: in the second run each note must fall in a later turn than the one
// before.
TEST_F(ChangeNoticesTest, InTurnsThePartsAndTheRestsOfTheirRefreshesKeepTheOrderOfAnnounce)
{
    int asked = 0;
    TurnLog log_;
    QStringList& order = log_.order;
    QList<int>& turn_of = log_.turn_of;
    const auto note = [&](const QString& what) { log_.note(what); };
    auto& subscribers = win->_change_notices.subscribers;
    // Replaces the window's own parts, so the recorded order holds nothing but these four.
    subscribers = {
        ChangeSubscriber{QStringLiteral("first"), Change::MeasurementsChanged,
                         [&](KelvoranQt&, Change) {
                             note(QStringLiteral("first"));
                             // Within a plain announce this runs immediately, so "first, rest" is
                             // noted before "failing". In turns it waits for the next turn, yet
                             // still has to come before the next part.
                             in_the_next_turn([&] {
                                 note(QStringLiteral("first, rest"));
                                 // Work elsewhere that is ready after a few asks.
                                 in_turns_once([&asked] { return ++asked >= 3; },
                                               [&] { note(QStringLiteral("first, last")); });
                             });
                         }},
        ChangeSubscriber{QStringLiteral("failing"), Change::MeasurementsChanged,
                         [&](KelvoranQt&, Change) {
                             note(QStringLiteral("failing"));
                             // Thrown after the note, so the order shows that the part was reached
                             // and that "second" ran in spite of it.
                             throw std::runtime_error("part broke");
                         }},
        ChangeSubscriber{QStringLiteral("other change"), Change::PdfAdded,
                         [&](KelvoranQt&, Change) { note(QStringLiteral("other change")); }},
        ChangeSubscriber{QStringLiteral("second"), Change::MeasurementsChanged,
                         [&](KelvoranQt&, Change) { note(QStringLiteral("second")); }},
    };
    announce(*win, Change::MeasurementsChanged);
    // A copy, because order is a reference to the log's list, which is cleared before the second
    // run.
    const QStringList at_once = order;
    EXPECT_EQ(at_once, (QStringList{"first", "first, rest", "first, last", "failing", "second"}));

    log_.clear();
    // Without this the count would stand at 3 or more and the condition would hold at the first
    // ask, so the second run would wait for nothing.
    asked = 0;
    EXPECT_TRUE(log_.in_turns(*win, Change::MeasurementsChanged));
    EXPECT_EQ(order, at_once);
    EXPECT_GE(asked, 3);
    for (qsizetype i = 1; i < turn_of.size(); ++i)
        EXPECT_GT(turn_of[i], turn_of[i - 1]) << order[i].toStdString() << " ran in the turn before it";
    const QString log = QString::fromUtf8(TempHome::read_all(win->_err_log_path));
    EXPECT_TRUE(log.contains(QStringLiteral("failing"))) << log.toStdString();
}

// A part that announces another change gets different timing in the two modes. At once, the inner
// parts finish before the announcing part continues; in turns, the announcing part ends first and
// the inner parts are put ahead of the parts still waiting.
TEST_F(ChangeNoticesTest, ANoticeAnnouncedFromAPartInTurnsReachesItsPartsInTurnsOfTheirOwnBeforeTheNextPart)
{
    TurnLog log_;
    QStringList& order = log_.order;
    QList<int>& turn_of = log_.turn_of;
    const auto note = [&](const QString& what) { log_.note(what); };
    auto& subscribers = win->_change_notices.subscribers;
    subscribers = {
        ChangeSubscriber{QStringLiteral("page"), Change::ProjectReplaced,
                         [&](KelvoranQt& w, Change) {
                             note(QStringLiteral("page"));
                             // The two notes around this call show which it was: "page, end" comes
                             // after "marks" in the plain run, but directly after "page" in turns.
                             announce_in_next_turns(w, Change::PageShown);
                             note(QStringLiteral("page, end"));
                         }},
        ChangeSubscriber{QStringLiteral("drawing"), Change::PageShown,
                         [&](KelvoranQt&, Change) {
                             note(QStringLiteral("drawing"));
                             // As within announce: at once.
                             in_the_next_turn([&] { note(QStringLiteral("drawing, rest")); });
                         }},
        ChangeSubscriber{QStringLiteral("marks"), Change::PageShown,
                         [&](KelvoranQt&, Change) { note(QStringLiteral("marks")); }},
        ChangeSubscriber{QStringLiteral("tree"), Change::ProjectReplaced,
                         [&](KelvoranQt&, Change) { note(QStringLiteral("tree")); }},
    };
    announce(*win, Change::ProjectReplaced);
    EXPECT_EQ(order, (QStringList{"page", "drawing", "drawing, rest", "marks", "page, end", "tree"}));

    log_.clear();
    EXPECT_TRUE(log_.in_turns(*win, Change::ProjectReplaced));
    // Stops the test on a mismatch, since the checks below pick turns by position and need all six
    // entries in this order.
    ASSERT_EQ(order, (QStringList{"page", "page, end", "drawing", "drawing, rest", "marks", "tree"}));
    // Turns such as 3, 3, 5, 5, 6, 7 would pass: equal within "page" and within "drawing", and
    // rising from one part to the next.
    EXPECT_EQ(turn_of[1], turn_of[0]);
    EXPECT_GT(turn_of[2], turn_of[1]) << "the page's parts wait for a turn of their own";
    EXPECT_EQ(turn_of[3], turn_of[2]);
    EXPECT_GT(turn_of[4], turn_of[3]);
    EXPECT_GT(turn_of[5], turn_of[4]);
}

} // namespace
} // namespace kelvoran::ui
