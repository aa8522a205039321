// Construction templates read from a construction table on the plan, in the real window offscreen:
// "Import auto from PDF" on the Takeoff Types tab, a rectangle dragged around a table on a small PDF
// made here, the review (ticks, edits, a tool that is no tool refused) and the templates in the
// "Auto" list and in the library file; regions without columns, Esc and a PDF missing.

#include "kelvoran/auto/construction_import.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/templates/construction_book.h"
#include "kelvoran/ui/construction/auto_import_controller.h"
#include "kelvoran/ui/construction/auto_import_review_dialog.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/construction/construction_tab_state.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/subcomponents/buildup_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/plan_drag.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// A line of Helvetica text at (x, y) in PDF user space (y up), Latin-1.
QString text_at(double x, double y, const char* text)
{
    // Tm sets an absolute position, so each line stands on its own. The text goes between the
    // parentheses as it is: it must hold no parenthesis or backslash, which a PDF string needs
    // escaped.
    return QStringLiteral("BT /F1 9 Tf 1 0 0 1 %1 %2 Tm (%3) Tj ET ")
        .arg(x)
        .arg(y)
        .arg(QString::fromUtf8(text));
}

// A construction table of two columns near the top of the page, and a line of plain words lower.
QByteArray table_pdf()
{
    // Each column is a title, a code and numbered layers, 14 points apart. The left one runs from
    // y = 700 down to 644, the right one to 658. On a page 792 points high that is 92 to 148 (134
    // on the right) measured from the top, the way drag() counts, and the plain words at 300 lie
    // at 492.
    QString content;
    const char* left[] = {"Välissein", "VS-1", "1. Kipsplaat 12,5 mm", "2. Mineraalvill 150 mm",
                          "3. Roov k600"};
    const char* right[] = {"Vahelagi", "PO-1", "1. Betoon 200 mm", "2. Parkett 14 mm"};
    double y = 700.0;
    for (const char* line : left) {
        content += text_at(100.0, y, line);
        y -= 14.0;
    }
    // The right column starts at the same height, so titles, codes and layers of the two columns
    // share their lines and x alone keeps them apart.
    y = 700.0;
    for (const char* line : right) {
        content += text_at(340.0, y, line);
        y -= 14.0;
    }
    content += text_at(100.0, 300.0, "Plain words only here");
    PdfPageSpec page;
    // The literals were read as UTF-8; as Latin-1 the "ä" of "Välissein" is a single byte in the
    // page content.
    page.content = content.toLatin1();
    page.helvetica = true;
    return write_simple_pdf({page});
}

int auto_count(const std::vector<Json>& types)
{
    int count = 0;
    for (const Json& row : types)
        count += _is_auto_generated_type(row) ? 1 : 0;
    return count;
}

// Runs the import in a shown window with its prompts replaced: message boxes are recorded as text
// and the review is answered by review_answer, so no modal dialog stops a test. The usual order is
// open_pdf(), start(), setting review_answer, then a drag; the review opens during the drag.
class AutoImportFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        // Each box is kept as "title: text", the form the tests compare with.
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // Stands in for running a dialog: it gets the finished dialog, lets the test work on its
        // widgets, and returns the result the import goes on with.
        win->prompts.run_dialog = [this](QDialog& dialog) {
            auto* review = dynamic_cast<AutoConstructionReviewDialog*>(&dialog);
            // A dialog of another kind is turned down at once and counted, which is how a test
            // sees that the rectangle went to another flow.
            if (review == nullptr) {
                ++other_dialogs;
                return int(QDialog::Rejected);
            }
            ++reviews;
            shown_codes.clear();
            for (int row = 0; row < review->table_constructions->rowCount(); ++row)
                shown_codes << review->table_constructions->item(row, 1)->text();
            // Without an answer set the review counts as cancelled.
            if (!review_answer)
                return int(QDialog::Rejected);
            return review_answer(*review);
        };
        // The clicks and drags need widgets that are laid out and on screen, so the test waits
        // until the window is exposed.
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    }

    // The lock is released while the window it belongs to still exists; win is null if SetUp
    // failed early. Resetting the window here, before the members go, matters because its hooks
    // hold this fixture and use boxes and the counters.
    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // The PDF is added from memory, without a file on disk. The key it gets is kept because drag()
    // needs it to find the page.
    void open_pdf()
    {
        key = add_pdf_bytes(win->pdf_section()._pdf_state, table_pdf(), QStringLiteral("plan.pdf")).key;
        pdf_view::load_pdf_page(*win, key, 0);
    }

    // Found by its label among the tab's buttons, as a user would; nullptr if no button has that
    // text.
    QPushButton* import_button() const
    {
        for (QPushButton* button : win->tab_constructions->findChildren<QPushButton*>()) {
            if (button->text() == QLatin1String("Import auto from PDF"))
                return button;
        }
        return nullptr;
    }

    // Brings the tab to the front first, since the click is meant for a visible button. With a PDF
    // loaded the window then waits for a rectangle; without one it shows a box. A failed ASSERT
    // ends this helper, not the test that called it.
    void start()
    {
        win->tabs->setCurrentWidget(win->tab_constructions);
        QPushButton* button = import_button();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Drags on the plan between two points of the page (PDF points, y down).
    void drag(QPointF from_pdf, QPointF to_pdf)
    {
        kelvoran::testing::drag_on_plan(*win, key, 0, from_pdf, to_pdf);
    }

    // Takes in both columns: they start at x = 100 and 340, and on a page 792 points high their
    // lines lie 92 to 148 points from the top.
    void drag_table() { drag({80.0, 80.0}, {480.0, 170.0}); }

    QString status() const { return win->lbl_status->text(); }

    // Columns of the review table: 0 the tick, 1 the code, 2 the name, 3 the tool, 4 the number of
    // layers. The cell must already have an item.
    static void set_cell(AutoConstructionReviewDialog& review, int row, int column, const QString& text)
    {
        review.table_constructions->item(row, column)->setText(text);
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QString key;
    QStringList boxes;
    QStringList shown_codes;
    // Construction reviews opened so far; 0 after a drag means the rectangle never got as far as a
    // review.
    int reviews = 0;
    // Dialogs of other flows (the review of sub-components read from the plan).
    int other_dialogs = 0;
    int autosaves = 0;
    // Read when the review opens, so it may be set after start() but must be set before the drag.
    // It stays in force for later drags of the same test.
    std::function<int(AutoConstructionReviewDialog&)> review_answer;
};

TEST_F(AutoImportFlowTest, TableReviewedIntoAutoTemplatesAndTheLibraryFile)
{
    open_pdf();
    // The list may already hold templates, so the tests compare with this size, and it is also the
    // index of the first imported one.
    const std::size_t before = win->price_section().construction_types.size();
    start();
    EXPECT_EQ(win->mode, ToolMode::SubRectSelect);
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_measure);
    EXPECT_EQ(status(),
              QStringLiteral("Auto constructions: drag a rectangle around the construction table."));

    // The rows are copied while the dialog exists and checked afterwards: ASSERT macros need a
    // function returning void, and the answer returns an int.
    std::vector<AutoConstructionReviewRow> seen;
    review_answer = [&seen](AutoConstructionReviewDialog& review) {
        QTableWidget* table = review.table_constructions;
        EXPECT_EQ(review.windowTitle(), QStringLiteral("Review auto-generated constructions"));
        for (int row = 0; row < table->rowCount(); ++row) {
            AutoConstructionReviewRow shown;
            shown.use = table->item(row, 0)->checkState() == Qt::Checked;
            shown.code = table->item(row, 1)->text();
            shown.name = table->item(row, 2)->text();
            shown.tool = table->item(row, 3)->text();
            shown.sublayers = table->item(row, 4)->text().toInt();
            seen.push_back(shown);
        }
        // accept() can refuse and leave the dialog open, so the answer reports result() rather
        // than assuming Accepted.
        review.accept();
        return review.result();
    };
    drag_table();

    EXPECT_EQ(reviews, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].use);
    // The code printed as VS-1 is read without its hyphen.
    EXPECT_EQ(seen[0].code, QStringLiteral("VS1"));
    EXPECT_EQ(seen[0].name, QString::fromUtf8("Välissein"));
    EXPECT_EQ(seen[0].tool, QStringLiteral("Wall"));
    // The numbered lines count as layers; the title and the code above them do not, so five lines
    // give 3 and the right column's four give 2.
    EXPECT_EQ(seen[0].sublayers, 3);
    EXPECT_EQ(seen[1].code, QStringLiteral("PO1"));
    EXPECT_EQ(seen[1].name, QStringLiteral("Vahelagi"));
    EXPECT_EQ(seen[1].tool, QStringLiteral("Area"));
    EXPECT_EQ(seen[1].sublayers, 2);

    EXPECT_EQ(status(), QStringLiteral("Auto constructions: imported 2 construction template(s)."));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
    // The capture is over after one rectangle: the tool is back to Select and nothing waits.
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_FALSE(auto_import_controller::capture_pending(*win));
    ASSERT_EQ(win->price_section().construction_types.size(), before + 2);
    // Templates are appended in the order of the table, so the wall is the first new one.
    const Json& wall = win->price_section().construction_types[before];
    EXPECT_EQ(json_string(wall, "source"), QStringLiteral("auto"));
    ASSERT_EQ(wall["subcomponents"].size(), 3u);
    // The layer's text decides how it is measured: "Kipsplaat 12,5 mm" has a thickness and gives
    // area*thickness, while "Roov k600" has a spacing and gives length / step.
    EXPECT_EQ(json_string(wall["subcomponents"][0], "calculation_method"), QStringLiteral("area*thickness"));
    EXPECT_EQ(json_string(wall["subcomponents"][2], "calculation_method"), QStringLiteral("length / step"));

    // The "Auto" list is shown with both, and the library file holds them.
    EXPECT_EQ(win->tabs->currentWidget(), win->tab_constructions);
    const int shown_tab = win->construction_left_tabs->currentIndex();
    EXPECT_EQ(win->construction_left_tabs->tabText(shown_tab), QStringLiteral("Auto"));
    QStringList listed;
    for (int row = 0; row < win->construction_auto_table->rowCount(); ++row) {
        // A cell without an item gives a null pointer, so it is checked before its text is read.
        if (const QTableWidgetItem* cell = win->construction_auto_table->item(row, 1))
            listed << cell->text();
    }
    EXPECT_TRUE(listed.contains(QString::fromUtf8("Välissein")))
        << listed.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("Vahelagi"))) << listed.join(QLatin1Char('|')).toStdString();
    // The library file is written in the background; what it holds is read once that write is done.
    construction_controller::finish_library_writes(*win);
    const std::vector<Json> file = load_construction_book(win->price_section().construction_config_path);
    EXPECT_EQ(auto_count(file), 2);

    // The same table again is there twice.
    start();
    // The earlier answer still accepts the review. Equal templates are not merged: the list goes
    // from 2 to 4 auto templates, while the status counts the 2 of this import.
    drag_table();
    EXPECT_EQ(status(), QStringLiteral("Auto constructions: imported 2 construction template(s)."));
    EXPECT_EQ(auto_count(win->price_section().construction_types), 4);
    construction_controller::finish_library_writes(*win);
    EXPECT_EQ(auto_count(load_construction_book(win->price_section().construction_config_path)), 4);
}

TEST_F(AutoImportFlowTest, ReviewEditsRefusedToolAndClearedNameNotCounted)
{
    open_pdf();
    const std::size_t before = win->price_section().construction_types.size();
    start();
    QString refusal;
    bool stayed_open = false;
    review_answer = [&](AutoConstructionReviewDialog& review) {
        // "Hammer" is no tool: accept() must leave the dialog unaccepted, show the reason and
        // select the faulty row.
        set_cell(review, 0, 3, QStringLiteral("Hammer"));
        review.accept();
        stayed_open = review.result() != QDialog::Accepted;
        refusal = review.lbl_problem->text();
        // isHidden() asks about the label's own state; isVisible() would also need the dialog on
        // screen, and here it is handed to the answer without being run.
        EXPECT_FALSE(review.lbl_problem->isHidden());
        EXPECT_EQ(review.table_constructions->currentRow(), 0);
        // Corrected: the wall becomes an area under another code, and the second row loses its name.
        set_cell(review, 0, 3, QStringLiteral("area"));
        // The typed code is trimmed but keeps its hyphen, unlike a code read from the plan.
        set_cell(review, 0, 1, QStringLiteral(" VS-9 "));
        // A name of spaces counts as no name, which leaves one template of the two.
        set_cell(review, 1, 2, QStringLiteral("  "));
        review.accept();
        return review.result();
    };
    drag_table();
    EXPECT_TRUE(stayed_open);
    EXPECT_TRUE(refusal.contains(QStringLiteral("\"Hammer\" is not a tool"))) << refusal.toStdString();
    // The library drops the nameless template; the status counts what it kept.
    EXPECT_EQ(status(), QStringLiteral("Auto constructions: imported 1 construction template(s)."));
    ASSERT_EQ(win->price_section().construction_types.size(), before + 1);
    const Json& row = win->price_section().construction_types[before];
    EXPECT_EQ(json_string(row, "type"), QStringLiteral("Area"));
    // The unit follows the corrected tool: it is the default for Area in the project's unit
    // system, not that of the wall first recognized.
    EXPECT_EQ(json_string(row, "unit"),
              default_unit_label_for_system(win->standard_section().unit_system, QStringLiteral("Area")));
    // The one code cell of the review fills all three code fields.
    for (const char* code_key : {"standard_code", "evs_class", "evs_code"})
        EXPECT_EQ(json_string(row, code_key), QStringLiteral("VS-9")) << code_key;
}

TEST_F(AutoImportFlowTest, ALibraryFileThatCannotBeWrittenKeepsTheTemplatesForTheAutosave)
{
    open_pdf();
    // A folder where the file should be: the write fails.
    win->price_section().construction_config_path = home.home();
    const std::size_t before = win->price_section().construction_types.size();
    // Stopped so that a running timer at the end can be put down to the failed write.
    if (win->_autosave_timer != nullptr)
        win->_autosave_timer->stop();
    start();
    review_answer = [](AutoConstructionReviewDialog& review) {
        review.accept();
        return review.result();
    };
    drag_table();
    // The failure is already reported when the drag returns, without a call to
    // finish_library_writes. The reason after the line break depends on the system, so the fixed
    // start is what gets compared.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().startsWith(QStringLiteral("Templates: Failed to save templates:\n")))
        << boxes.front().toStdString();
    // A failed write does not undo the import: both templates stay in the project and the status
    // counts them.
    EXPECT_EQ(win->price_section().construction_types.size(), before + 2);
    EXPECT_EQ(status(), QStringLiteral("Auto constructions: imported 2 construction template(s)."));
    ASSERT_NE(win->_autosave_timer, nullptr);
    EXPECT_TRUE(win->_autosave_timer->isActive());
    // The library stays marked as changed, so its templates are still known to be unsaved.
    EXPECT_TRUE(win->_construction->book_sync.changed);
}

TEST_F(AutoImportFlowTest, CancelledOrUntickedReviewsAddNothing)
{
    open_pdf();
    const std::size_t before = win->price_section().construction_types.size();
    struct Case
    {
        const char* what;
        std::function<int(AutoConstructionReviewDialog&)> answer;
    };
    const std::vector<Case> cases = {
        {"cancel",
         [](AutoConstructionReviewDialog& review) {
             review.reject();
             return review.result();
         }},
        {"nothing ticked",
         [](AutoConstructionReviewDialog& review) {
             // Accepting with every row unticked leaves nothing to import and is reported in the
             // same words as a cancel.
             for (int row = 0; row < review.table_constructions->rowCount(); ++row)
                 review.table_constructions->item(row, 0)->setCheckState(Qt::Unchecked);
             review.accept();
             return review.result();
         }},
    };
    for (const Case& c : cases) {
        // A capture serves one rectangle, so each case presses the button again.
        start();
        review_answer = c.answer;
        drag_table();
        EXPECT_EQ(status(), QStringLiteral("Auto constructions: import cancelled.")) << c.what;
        EXPECT_EQ(win->price_section().construction_types.size(), before) << c.what;
    }
    // Both cases got as far as the review, so the "cancelled" status comes from the answer and not
    // from a drag that found nothing.
    EXPECT_EQ(reviews, 2);
}

TEST_F(AutoImportFlowTest, RegionsWithoutColumnsSayWhatTheyHold)
{
    open_pdf();
    // The first rectangle lies on an empty part of the page and the second around the line of
    // plain words. The box tells the two apart: no text at all, or a preview of the text that
    // formed no columns.
    struct Case
    {
        QPointF from;
        QPointF to;
        const char* box;
    };
    const std::vector<Case> cases = {
        {{300.0, 600.0},
         {500.0, 700.0},
         "Auto constructions: No construction columns were recognized.\n\nNo text was found in the selected "
         "area."},
        {{80.0, 480.0},
         {400.0, 500.0},
         "Auto constructions: No construction columns were recognized.\n\nText preview:\nPlain words only "
         "here"},
    };
    for (const Case& c : cases) {
        // Emptied each round so that exactly one box can be expected from this drag.
        boxes.clear();
        start();
        drag(c.from, c.to);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.front(), QString::fromUtf8(c.box));
        EXPECT_EQ(status(), QStringLiteral("Auto constructions: no templates found."));
    }
    EXPECT_EQ(reviews, 0);
}

TEST_F(AutoImportFlowTest, EscAndMissingPdfEndTheCapture)
{
    // No PDF: a box, and nothing waits for a rectangle.
    start();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Auto constructions: Load a PDF first.")});
    EXPECT_FALSE(auto_import_controller::capture_pending(*win));

    open_pdf();
    start();
    ASSERT_TRUE(auto_import_controller::capture_pending(*win));
    // Cancels through the function for the active tool rather than a key press; it must drop the
    // waiting table as well as the mode.
    tool_activation::cancel_active_measurement_tool(*win);
    EXPECT_FALSE(auto_import_controller::capture_pending(*win));
    EXPECT_EQ(win->mode, ToolMode::Select);
    // A later capture (here dragged in the capture's mode by hand) is not read as a table.
    win->mode = ToolMode::SubRectSelect;
    // SubRectSelect alone does not make a rectangle a table: the waiting request does, and the
    // cancel has removed it. Otherwise this drag over a readable table would open a review.
    drag_table();
    EXPECT_EQ(reviews, 0);
    EXPECT_EQ(auto_count(win->price_section().construction_types), 0);
}

TEST_F(AutoImportFlowTest, ACaptureForSubComponentsTakesOverAWaitingTable)
{
    open_pdf();
    // The sub-component capture belongs to an item, so the project needs one at index 0.
    Item wall;
    wall.name = QStringLiteral("Wall A");
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m2");
    win->takeoff_section().items = {wall};
    start();
    ASSERT_TRUE(auto_import_controller::capture_pending(*win));
    // Started from the item panel without Esc in between: the rectangle goes to the item.
    ASSERT_TRUE(buildup_controller::_start_subcomponent_rect_capture(*win, 0));
    EXPECT_FALSE(auto_import_controller::capture_pending(*win));
    // The rectangle holds a table the import could read, so reviews staying at 0 shows that the
    // request started last gets it.
    drag_table();
    EXPECT_EQ(reviews, 0);
    EXPECT_EQ(auto_count(win->price_section().construction_types), 0);
    // The rows read from the rectangle went to the sub-components' own review.
    EXPECT_EQ(other_dialogs, 1);
}

} // namespace
} // namespace kelvoran::ui
