// "Export Project Pages..." and "Import Project Pages..." on the real window offscreen: the chooser
// with the used pages checked, the default file name, the file opened as a project, the pages
// merged into a second project with their quantities, Undo and Redo of the whole import, and a
// merge that fails part way leaving the project as it was.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/exports/page_exchange_controller.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/scaled_page.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <csignal>
#include <memory>
#include <stdexcept>

#include <sys/resource.h>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

// Runs the export and import actions on whole windows, with choosers and file prompts answered by
// lambdas that record what they were shown. The "House" window supplies the work; its pages go
// into a project file, which other windows then import and compare with it. What a chooser showed
// comes back through this struct, while messages from all windows land in one shared list that is
// cleared before a step whose messages are checked. The merge and read hooks live outside the
// windows, so a test that sets them affects later imports until they are cleared.
struct ChooserSeen
{
    QString title;
    QSize size;
    QStringList rows;
    QStringList checked;
};

// Answers the page chooser with its rows as they are, recording what it showed.
void accept_chooser(KelvoranQt& win, ChooserSeen& seen)
{
    win.prompts.run_dialog = [&seen](QDialog& dialog) {
        // A dialog without this list is not the page chooser; it is rejected and the record stays
        // as it was.
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("page_choices"));
        if (list == nullptr)
            return int(QDialog::Rejected);
        // Replaces the whole record, so rows from an earlier chooser do not mix with these when a
        // test uses the same record for export and import.
        seen = {dialog.windowTitle(), dialog.size(), {}, {}};
        for (int i = 0; i < list->count(); ++i) {
            seen.rows << list->item(i)->text();
            if (list->item(i)->checkState() == Qt::Checked)
                seen.checked << list->item(i)->text();
        }
        return int(QDialog::Accepted);
    };
}

// Collects the first column of every row, children included. The iterator wants a non-const tree,
// hence the cast; nothing is changed through it.
QStringList tree_texts(const QTreeWidget* tree)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        out << (*it)->text(0);
    return out;
}

// Holds the exporting and the importing window with the temporary home they write to. Tests create
// just the windows they need, so either pointer can be null at the end.
class PageExchangeFlow : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    void TearDown() override
    {
        // The hooks can hold lambdas that refer to locals of the finished test; left in place, the
        // next import would call them with dead references.
        page_exchange_controller::merge_step_hook() = {};
        page_exchange_controller::import_read_hook() = {};
        for (auto* w : {house.get(), other.get()}) {
            if (w != nullptr)
                release_project_lock(*w);
        }
        house.reset();
        other.reset();
        reset_loggers_for_tests();
    }

    // Project "House": one PDF of five pages at 1:50, work on pages 1, 2, 3 and 5, page 3 typical x3.
    void make_house()
    {
        house = kelvoran::testing::quiet_window(boxes);
        KelvoranQt& w = *house;
        std::vector<PdfPageSpec> pages(5);
        // The drawn line ends at 200, 220 and so on up to 280, so no two pages have the same
        // content.
        for (int i = 0; i < 5; ++i)
            pages[static_cast<std::size_t>(i)].content =
                "72 720 m " + QByteArray::number(200 + 20 * i) + " 720 l S";
        plan = add_pdf_bytes(w.pdf_section()._pdf_state, write_simple_pdf(pages), QStringLiteral("plan.pdf"))
                   .key;
        pdf_view::load_pdf_page(w, plan, 0);
        w.pdf_section()._pdf_state.set_scale(plan, 50.0);
        w.lists_section().project_info["project_name"] = "House";
        w.takeoff_section().items = {item_of("Floor", "Area"), item_of("Sockets", "Count", "pcs")};
        // The same square goes on each used page, so the pages contribute the same shape to the
        // floor item.
        const PointList square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
        int id = 1;
        // Zero-based indexes: these are pages 1, 2, 3 and 5. Page 4 stays without work, so the
        // chooser has one page to leave unchecked.
        for (int page : {0, 1, 2, 4}) {
            Measurement area;
            area.id = id++;
            area.item_idx = 0;
            area.pdf_path = plan;
            area.page_index = page;
            area.typ = QStringLiteral("Area");
            area.points = square;
            w.takeoff_section().measurements.push_back(area);
        }
        Measurement socket;
        socket.id = id++;
        socket.item_idx = 1;
        socket.pdf_path = plan;
        // The socket sits on page 3, the typical one, so its total depends on the factor set
        // below.
        socket.page_index = 2;
        socket.typ = QStringLiteral("Count");
        socket.points = {{10, 10}};
        socket.value = 1.0;
        w.takeoff_section().measurements.push_back(socket);
        // The areas took ids 1 to 4 and the socket 5, which leaves 6 as the next free id.
        w.takeoff_section()._next_measurement_id = id;
        // The key is the PDF's key, "||" and the zero-based page index, so "||2" means page 3.
        w.pdf_section().page_typical_factors[to_utf8(plan + "||2")] = 3;
        w._refresh_summaries_now();
    }

    TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> house;
    std::unique_ptr<KelvoranQt> other;
    QString plan;
};

TEST_F(PageExchangeFlow, PagesGoOutAsAProjectAndComeIntoAnotherAsOneUndoStep)
{
    make_house();
    KelvoranQt& h = *house;
    ASSERT_TRUE(h.act_export_project_pages->isEnabled());
    ASSERT_TRUE(h.act_import_project_pages->isEnabled());

    ChooserSeen seen;
    accept_chooser(h, seen);
    QString offered;
    // Given without an ending on purpose: the export has to add ".morv" itself, as the path
    // checked below expects.
    const QString chosen = home.home_file(QStringLiteral("out/House pages"));
    QDir().mkpath(home.home_file(QStringLiteral("out")));
    h.prompts.save_file_name = [&](QWidget*, const QString& title, const QString& start,
                                   const QString& filter) {
        EXPECT_EQ(title, QStringLiteral("Export project pages"));
        EXPECT_EQ(filter, QStringLiteral("Morvalen Project (*.morv)"));
        offered = start;
        return chosen;
    };
    h.act_export_project_pages->trigger();

    EXPECT_EQ(seen.title, QStringLiteral("Export project pages"));
    EXPECT_EQ(seen.size, QSize(560, 520));
    EXPECT_EQ(seen.rows, (QStringList{"plan.pdf - page 1", "plan.pdf - page 2", "plan.pdf - page 3",
                                      "plan.pdf - page 4", "plan.pdf - page 5"}));
    // Page 4 is offered in the rows but not checked, since nothing is measured on it.
    EXPECT_EQ(seen.checked, (QStringList{"plan.pdf - page 1", "plan.pdf - page 2", "plan.pdf - page 3",
                                         "plan.pdf - page 5"}));
    // Neighbouring pages are joined into a range: 1, 2, 3, 5 becomes "1-3_5" in the file name and
    // "1-3,5" in the project name read back below.
    EXPECT_EQ(QFileInfo(offered).fileName(), QStringLiteral("House pages 1-3_5.morv"));
    // House has no save path in this test, so the prompt starts in Documents; the last test covers
    // a project that has one.
    EXPECT_EQ(QFileInfo(offered).absolutePath(), QDir(home.home()).filePath("Documents"));
    const QString path = chosen + ".morv";
    ASSERT_EQ(boxes, QStringList{"Export project pages: Project pages exported to:\n" + path});
    EXPECT_EQ(h.lbl_status->text(), QStringLiteral("Exported 4 project page(s)."));

    // The file is a project of its own.
    const ProjectFileRead read = read_project_file(path);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(read.payload["project_name"], "House pages 1-3,5");
    ASSERT_EQ(read.payload["pdf_order"].size(), 1u);
    const std::string exported_key = read.payload["pdf_order"][0];
    const EmbeddedDocs docs = _embedded_docs_from_project_data(read.payload);
    ASSERT_EQ(docs.docs.size(), 1u);
    // Just the four checked pages are in the exported PDF; page 4 is not carried along.
    EXPECT_EQ(docs.docs.begin()->second.page_count(), 4);
    // The factor moves to the key of the exported PDF. Its index stays 2, because the page left
    // out came after it.
    EXPECT_EQ(read.payload["page_typical_factors"], Json::object({{exported_key + "||2", 3}}));

    // A second project with one PDF of its own and an item equal to House's floor.
    boxes.clear();
    other = kelvoran::testing::quiet_window(boxes);
    KelvoranQt& o = *other;
    const kelvoran::testing::ScaledPage own = kelvoran::testing::add_scaled_page(o);
    // Because this item equals the one in the file, the import must reuse it: afterwards there are
    // two items, Floor and Sockets, not three.
    o.takeoff_section().items = {item_of("Floor", "Area")};
    Measurement mine;
    mine.id = 7;
    mine.item_idx = 0;
    mine.pdf_path = own.key;
    mine.typ = QStringLiteral("Area");
    // A triangle of the project's own, so that its floor total must end up larger than House's and
    // not equal to it.
    mine.points = {{0, 0}, {50, 0}, {50, 50}};
    o.takeoff_section().measurements = {mine};
    o.takeoff_section()._next_measurement_id = 8;
    o._refresh_summaries_now();
    // Fills the combo box with the project's own PDF, the starting point for the count of 2 after
    // the import.
    pdf_controller::rebuild_pdf_list(o);
    ASSERT_EQ(o.cb_pdf->count(), 1);
    o.prompts.open_file_name = [&](QWidget*, const QString& title, const QString&, const QString& filter) {
        EXPECT_EQ(title, QStringLiteral("Import project pages"));
        EXPECT_EQ(filter, QStringLiteral("Morvalen Project (*.morv);;Legacy Project (*.json *.klv)"));
        return path;
    };
    accept_chooser(o, seen);
    const std::size_t steps = o.history_section()._undo_stack.size();
    o.act_import_project_pages->trigger();

    EXPECT_EQ(seen.title, QStringLiteral("Import project pages"));
    EXPECT_EQ(seen.checked.size(), 4);
    ASSERT_EQ(
        boxes,
        QStringList{"Import project pages: Imported 4 page(s), 5 measurement(s), 0 earthwork object(s)."});
    EXPECT_EQ(o.lbl_status->text(), QStringLiteral("Imported 4 project page(s)."));
    EXPECT_EQ(o.history_section()._undo_stack.size(), steps + 1);
    ASSERT_EQ(o.pdf_section()._pdf_state.order.size(), 2);
    // The imported PDF is added behind the project's own, which keeps index 0. The import also
    // makes it the current one.
    const QString imported = o.pdf_section()._pdf_state.order[1];
    EXPECT_EQ(o.pdf_section().current_pdf, imported);
    EXPECT_EQ(o.pdf_section().current_page, 0);
    EXPECT_EQ(o.cb_pdf->count(), 2);
    EXPECT_EQ(o.cb_pdf->currentData().toString(), imported);
    // One measurement of its own plus the four areas and one socket from the file.
    EXPECT_EQ(o.takeoff_section().measurements.size(), 6u);
    EXPECT_EQ(o.takeoff_section().items.size(), 2u);
    // The tree must already show the new item at this point, before the summaries are refreshed by
    // hand below.
    const QStringList tree = tree_texts(o.items_list);
    EXPECT_TRUE(tree.filter(QStringLiteral("Sockets")).size() == 1) << tree.join(", ").toStdString();

    // The quantities match House's, beside the project's own floor.
    o._refresh_summaries_now();
    const auto house_totals = quantity_controller::_aggregate_totals_by_item(h);
    const auto totals = quantity_controller::_aggregate_totals_by_item(o);
    // Items are found by name, as their positions in the two projects need not agree.
    const int floor = kelvoran::testing::item_index(o.takeoff_section().items, "Floor");
    const int sockets = kelvoran::testing::item_index(o.takeoff_section().items, "Sockets");
    ASSERT_GE(sockets, 0);
    const int house_floor = kelvoran::testing::item_index(h.takeoff_section().items, "Floor");
    const int house_sockets = kelvoran::testing::item_index(h.takeoff_section().items, "Sockets");
    // Without this, two totals of zero would pass the equality check that follows.
    EXPECT_GT(house_totals.total(house_sockets), 0.0);
    // The socket is on the typical page, so equal totals also show that the factor came over with
    // the pages.
    EXPECT_DOUBLE_EQ(totals.total(sockets), house_totals.total(house_sockets));
    EXPECT_GT(totals.total(floor), house_totals.total(house_floor));

    // One Undo takes the whole import back, its PDF out of the order and the list; Redo brings it.
    state_controller::action_undo(o);
    EXPECT_EQ(o.takeoff_section().measurements.size(), 1u);
    EXPECT_EQ(o.takeoff_section().items.size(), 1u);
    // Undo has to take back the PDF order as well as the measurements and items, all from the
    // single step counted above.
    EXPECT_EQ(o.pdf_section()._pdf_state.order, QStringList{own.key});
    EXPECT_EQ(o.cb_pdf->count(), 1);
    state_controller::action_redo(o);
    EXPECT_EQ(o.takeoff_section().measurements.size(), 6u);
    EXPECT_EQ(o.pdf_section()._pdf_state.order.size(), 2);
    EXPECT_EQ(o.cb_pdf->count(), 2);

    // Into a project without any PDF: Undo leaves an empty plan, not the page that went.
    boxes.clear();
    std::unique_ptr<KelvoranQt> empty = kelvoran::testing::quiet_window(boxes);
    // Borrows the same answer, so this window imports the same file; its filter and title checks
    // run again too.
    empty->prompts.open_file_name = o.prompts.open_file_name;
    accept_chooser(*empty, seen);
    empty->act_import_project_pages->trigger();
    ASSERT_EQ(empty->pdf_section()._pdf_state.order.size(), 1);
    // Proves that the page was drawn, so that the empty scene after Undo means something.
    EXPECT_FALSE(empty->scene->items().isEmpty());
    state_controller::action_undo(*empty);
    // With no PDF left, the current one must be unset and not keep the key of the removed one.
    EXPECT_FALSE(empty->pdf_section().current_pdf.has_value());
    EXPECT_EQ(empty->cb_pdf->count(), 0);
    EXPECT_TRUE(empty->scene->items().isEmpty());
    state_controller::action_redo(*empty);
    EXPECT_EQ(empty->cb_pdf->count(), 1);
    empty.reset();

    // A merge failing part way changes nothing, pushes no step and asks for no autosave.
    boxes.clear();
    // Earlier steps may have started the timer. Stopped here, it can be active at the end only if
    // the failed import started it.
    o._autosave_timer->stop();
    // The hook is called with the name of a merge step. Throwing at "phases" ends the merge there,
    // and the exception's text is what the box shows.
    page_exchange_controller::merge_step_hook() = [](std::string_view step) {
        if (step == "phases")
            throw std::runtime_error("no room for phases");
    };
    // Taken after the Redo, so the project already holds two PDFs and six measurements, the
    // numbers that must still be there after the failure.
    const std::size_t before_steps = o.history_section()._undo_stack.size();
    const QStringList before_order = o.pdf_section()._pdf_state.order;
    o.act_import_project_pages->trigger();
    ASSERT_EQ(boxes, QStringList{"Import project pages: Import failed:\nno room for phases"});
    EXPECT_EQ(o.history_section()._undo_stack.size(), before_steps);
    EXPECT_EQ(o.pdf_section()._pdf_state.order, before_order);
    EXPECT_EQ(o.takeoff_section().measurements.size(), 6u);
    EXPECT_EQ(o.cb_pdf->count(), 2);
    EXPECT_FALSE(o._autosave_timer->isActive());
}

// The import reads its file on a worker behind a box: a second import meanwhile is refused, Cancel
// leaves the project as it was and shows no chooser, and the import left to run merges the pages.
TEST_F(PageExchangeFlow, TheFileIsReadOnAWorkerAndCancelImportsNothing)
{
    make_house();
    const QString path = home.home_file(QStringLiteral("house.morv"));
    // Saved straight from House without the export, so this file holds the whole project and not a
    // choice of pages.
    save_project_file(path, collect_project_snapshot(*house));
    boxes.clear();
    other = kelvoran::testing::quiet_window(boxes);
    KelvoranQt& o = *other;
    const kelvoran::testing::ScaledPage own = kelvoran::testing::add_scaled_page(o);
    // Counts the file prompts over all three triggers of this test.
    int asked = 0;
    o.prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        ++asked;
        return path;
    };
    ChooserSeen seen;
    accept_chooser(o, seen);
    // Set on the window's thread and read by the hook on the worker, so it has to be atomic; the
    // same goes for the count of reads, which changes on the worker.
    std::atomic<bool> release{false};
    std::atomic<int> reads{0};
    // Holds the read until it is released, for at most kEventDeadlineMs sleeps of 1 ms. The limit
    // keeps a window that never answers from hanging the test.
    page_exchange_controller::import_read_hook() = [&] {
        ++reads;
        for (int i = 0; i < kelvoran::testing::kEventDeadlineMs && !release; ++i)
            QThread::msleep(1);
    };
    bool box_seen = false;
    QString second_status;
    // Plays the user. The trigger below does not return until the import is over, so the clicks
    // have to come from the event loop that runs meanwhile.
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        // Until the progress box is on screen, a tick does nothing and the timer tries again 5 ms
        // later.
        auto* box = o.findChild<QProgressDialog*>(QStringLiteral("import_pages_progress"));
        if (box == nullptr || !box->isVisible())
            return;
        box_seen = true;
        // A second import from inside the first. Its status text is read at once, because the
        // Cancel that follows replaces it.
        o.act_import_project_pages->trigger();
        second_status = o.lbl_status->text();
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Cancel"))
                button->click();
        // Released after the click, so the Cancel arrives while the file is still being read.
        release = true;
        user.stop();
    });
    user.start();
    const std::size_t steps = o.history_section()._undo_stack.size();
    const std::size_t measurements = o.takeoff_section().measurements.size();
    o.act_import_project_pages->trigger();
    // If the timer never found the box, this lets go of a worker that is still waiting.
    release = true;
    EXPECT_TRUE(box_seen) << "the window did not answer while the file was read";
    EXPECT_EQ(second_status, QStringLiteral("Project pages are being imported already."));
    // The hook counts reads, so 1 shows that the refused import never got to the file.
    EXPECT_EQ(reads.load(), 1) << "the second import read the file too";
    EXPECT_EQ(o.lbl_status->text(), QStringLiteral("Import cancelled."));
    // The chooser's answer would have filled in the title, so an empty title means that no chooser
    // was shown.
    EXPECT_TRUE(seen.title.isEmpty()) << "the chooser came after the Cancel";
    EXPECT_EQ(o.history_section()._undo_stack.size(), steps);
    EXPECT_EQ(o.pdf_section()._pdf_state.order, QStringList{own.key});
    EXPECT_EQ(o.takeoff_section().measurements.size(), measurements);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // Left to run, the same import brings the pages in.
    page_exchange_controller::import_read_hook() = {};
    o.act_import_project_pages->trigger();
    EXPECT_EQ(seen.title, QStringLiteral("Import project pages"));
    EXPECT_EQ(o.history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(o.pdf_section()._pdf_state.order.size(), 2);
    // Four areas and one socket come from House's file.
    EXPECT_EQ(o.takeoff_section().measurements.size(), measurements + 5);
    // The cancelled import, the refused one and this last one each asked for a file, so the
    // refusal comes after the file prompt and before the read.
    EXPECT_EQ(asked, 3);
}

TEST_F(PageExchangeFlow, RefusedTargetsAndCancelledChoosersWriteNothing)
{
    make_house();
    KelvoranQt& h = *house;
    ChooserSeen seen;
    // Cancel, and OK with nothing checked: no box, no file.
    int asked = 0;
    // Counts the prompts for a file name; it must stay at 0, because no name may be asked for
    // before pages have been chosen.
    h.prompts.save_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        ++asked;
        return home.home_file("x.morv");
    };
    h.prompts.run_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    h.act_export_project_pages->trigger();
    h.prompts.run_dialog = [](QDialog& dialog) {
        // The used pages start out checked, so they have to be unchecked to get an accepted
        // chooser with an empty choice.
        page_exchange_controller::_set_all_checked(*dialog.findChild<QListWidget*>("page_choices"), false);
        return int(QDialog::Accepted);
    };
    h.act_export_project_pages->trigger();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // The open project's own file, and a project a running program holds, are refused.
    accept_chooser(h, seen);
    const QString own = home.home_file("House.morv");
    // The path is set but no file is written there, so the check for a file in the loop shows that
    // the export wrote nothing.
    h.session_section().project_save_path = own;
    const QString held = home.home_file("Held.morv");
    // Held.morv itself does not exist, just its lock, so the lock alone has to cause the refusal.
    write_json_file(project_lock_file_path(held), make_project_lock(canonical_project_path(held)));
    const QString folder = home.home_file("folder.morv");
    // A folder with the target's name gets past the two refusals and fails at the write, which
    // gives the "Export failed" message.
    QDir().mkpath(folder);
    for (const QString& target : {own, held, folder}) {
        boxes.clear();
        // The target is copied into the lambda, which stays in the window's prompts after the loop
        // has moved on.
        h.prompts.save_file_name = [target](QWidget*, const QString&, const QString&, const QString&) {
            return target;
        };
        h.act_export_project_pages->trigger();
        ASSERT_EQ(boxes.size(), 1) << target.toStdString();
        if (target == folder) {
            EXPECT_TRUE(boxes[0].startsWith("Export project pages: Export failed:\n"))
                << boxes[0].toStdString();
        } else {
            // A refusal names the path and is worded differently from a failed write, so the two
            // cases can be told apart.
            EXPECT_TRUE(boxes[0].contains(target)) << boxes[0].toStdString();
            EXPECT_FALSE(boxes[0].contains("Export failed")) << boxes[0].toStdString();
        }
        EXPECT_FALSE(QFileInfo(target).isFile()) << target.toStdString();
    }
    // A write that fails part way (a file size limit) is reported, and the earlier file stays whole.
    const QString earlier = home.home_file("Earlier.morv");
    {
        // The block closes the file before the export tries to replace it and before the size
        // limit applies.
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"project_name\": \"earlier\"}");
    }
    boxes.clear();
    h.prompts.save_file_name = [earlier](QWidget*, const QString&, const QString&, const QString&) {
        return earlier;
    };
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, the write
    // just returns an error that the export can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 2048 bytes is too little for the exported project, so the write stops part way. The hard
    // limit is left alone, so the soft one can be raised again afterwards.
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    h.act_export_project_pages->trigger();
    // The limit covers the whole process, so it is lifted right after the export and before an
    // assertion can leave the test early; otherwise later writes would fail too.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Export project pages: Export failed:\n")) << boxes[0].toStdString();
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old content must survive byte for byte, so the export may not empty the target before
    // the new file is complete.
    EXPECT_EQ(kept.readAll(), QByteArray("{\"project_name\": \"earlier\"}"));

    // The default folder is the project's own.
    QString offered;
    h.prompts.save_file_name = [&](QWidget*, const QString&, const QString& start, const QString&) {
        offered = start;
        return QString();
    };
    h.act_export_project_pages->trigger();
    // The save path set earlier in this test decides the start folder, in place of the Documents
    // folder seen in the first test.
    EXPECT_EQ(QFileInfo(offered).absolutePath(), QFileInfo(own).absolutePath());
}

} // namespace
} // namespace kelvoran::ui
