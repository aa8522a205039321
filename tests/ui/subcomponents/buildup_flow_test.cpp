// Sub-components read from the drawing and from text in the real window, offscreen: a rectangle
// dragged around a build-up on a small PDF (as text, and as a picture read by tesseract), reviewed
// and stored in one undo step; pasted text without digits; a comparison; a Cut-out item given rows
// moving them to its linked Area item with twins.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/cutout_promotion_controller.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/buildup_controller.h"
#include "kelvoran/ui/subcomponents/buildup_review_dialog.h"
#include "kelvoran/ui/subcomponents/buildup_state.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/plan_drag.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QGraphicsView>
#include <QInputDialog>
#include <QLabel>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

// Page content with a four-line build-up and one line of prose. The text starts at y 700 and each
// line goes down by 14, giving 700, 686, 672 and 658, while the prose stands far below at 300.
// Changing these positions means changing the drag rectangles in the tests.
QByteArray buildup_content()
{
    // The string is made from UTF-8 and then turned into Latin-1, so that ä becomes a single byte
    // in the page content.
    return QString::fromUtf8("BT /F1 10 Tf 72 700 Td (Välissein) Tj 0 -14 Td (1. Kipsplaat 2x12,5 mm) Tj "
                             "0 -14 Td (2. Mineraalvill 150 mm) Tj 0 -14 Td (3. CW150 samm 600) Tj ET "
                             "BT /F1 10 Tf 72 300 Td (Plain words only here) Tj ET")
        .toLatin1();
}

QByteArray text_pdf()
{
    PdfPageSpec page;
    page.content = buildup_content();
    page.helvetica = true;
    return write_simple_pdf({page});
}

// Makes a page that holds only a picture of the text page, so there is no text to extract and the
// region has to be read by OCR.
QByteArray picture_pdf()
{
    const PdfDocument text = PdfDocument::open(text_pdf());
    PdfPageSpec page;
    // PDF points are 1/72 inch, so a scale of 300/72 renders at 300 dots per inch: 612 by 792
    // points become 2550 by 3300 pixels.
    page.images.push_back(text.render(0, 300.0 / 72.0).image);
    // The matrix stretches the picture over the full 612 by 792 page. The lines thus stay where
    // they are in the text version, and the same drag rectangle fits both.
    page.content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
    return write_simple_pdf({page});
}

using kelvoran::testing::item_of;

// Drives the real window with canned answers. open() builds the window and its prompts, arm()
// makes an item active, and the action under test then reads choice, typed and the review
// settings, which have to be set beforehand.
class BuildupFlowTest : public ::testing::Test
{
protected:
    void open(const QByteArray& pdf)
    {
        win = std::make_unique<KelvoranQt>();
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        // Message boxes are kept as "title: text", so one string comparison covers both parts.
        kelvoran::testing::record_boxes(win->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        win->prompts.choose = [this](QWidget*, const ChoiceBox& box) {
            choices << box.text;
            return choice;
        };
        // The text input and the review are recognised by type, and any other dialog is cancelled.
        // An unset typed cancels the input, and edit_review works on the review's table before the
        // review is accepted or rejected.
        win->prompts.run_dialog = [this](QDialog& dialog) {
            if (auto* input = qobject_cast<QInputDialog*>(&dialog)) {
                if (!typed)
                    return int(QDialog::Rejected);
                input->setTextValue(*typed);
                return int(QDialog::Accepted);
            }
            if (auto* review = dynamic_cast<ExtractedLayersDialog*>(&dialog)) {
                ++reviews;
                if (edit_review)
                    edit_review(*review);
                return int(accept_review ? QDialog::Accepted : QDialog::Rejected);
            }
            return int(QDialog::Rejected);
        };
        win->show();
        // The drags go to the real plan view, so the window has to be on screen before a test
        // sends them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        key = add_pdf_bytes(win->pdf_section()._pdf_state, pdf, QStringLiteral("plan.pdf")).key;
        pdf_view::load_pdf_page(*win, key, 0);
        // Replaces the item list, so Wall A has index 0 and Shaft index 1 in each test.
        win->takeoff_section().items = {item_of("Wall A", "Wall", "m2"), item_of("Shaft", "Cutout", "m2")};
    }

    void TearDown() override
    {
        // The lock is released while the window still exists. The check is needed because the
        // tesseract test can be skipped before open() has built a window.
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // The first item of the name (and of the type, when given).
    int index_of(const char* name, const char* typ = nullptr) const
    {
        return testing::item_index(win->takeoff_section().items, name, typ);
    }
    const Item& item(const char* name) const
    {
        // The name has to be in the list, as the index is used unchecked. The reference points
        // into that list, so fetch it again after a step that changes the items, such as an undo.
        return win->takeoff_section().items[static_cast<std::size_t>(index_of(name))];
    }
    void arm(const char* name) { ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of(name))); }

    // Drags on the plan from one PDF point to another (page space, points).
    void drag(QPointF from_pdf, QPointF to_pdf)
    {
        kelvoran::testing::drag_on_plan(*win, key, 0, from_pdf, to_pdf);
    }

    // Compares only the beginning, because many messages go on with a list of layers or a text
    // preview.
    bool box_starting(const QString& start) const
    {
        for (const QString& box : boxes) {
            if (box.startsWith(start))
                return true;
        }
        return false;
    }

    std::unique_ptr<KelvoranQt> win;
    QString key;
    QStringList boxes;
    QStringList choices;
    // Index of the button pressed in the question on how to add subcomponents: 0 for a PDF region,
    // 1 for pasted text, 3 for comparing text. -1 presses none.
    int choice = -1;
    std::optional<QString> typed;
    bool accept_review = true;
    int reviews = 0;
    std::function<void(ExtractedLayersDialog&)> edit_review;
};

TEST_F(BuildupFlowTest, RegionAroundABuildUpIsReviewedStoredAndUndone)
{
    open(text_pdf());
    arm("Wall A");
    choice = 0; // From PDF region
    // With a region chosen, this call only switches to the rectangle tool. Reading, review and
    // storing follow when the drag ends.
    buildup_controller::action_add_item_subcomponents(*win);
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0], QStringLiteral("Wall A: choose how to add subcomponents."));
    ASSERT_EQ(win->mode, ToolMode::SubRectSelect);
    EXPECT_EQ(win->lbl_status->text(),
              QStringLiteral("Subcomponents: drag a rectangle around the detail text."));
    // The review changes the wool's thickness; typing letters into the board's keeps its own.
    edit_review = [](ExtractedLayersDialog& review) {
        // The three numbered lines give four rows. The heading does not come first: row 0 is the
        // board and row 1 the wool.
        ASSERT_EQ(review.table_layers->rowCount(), 4);
        // Column 4 is the thickness in millimetres, while the item stores metres, so 120 is
        // expected as 0.12 below.
        review.table_layers->item(1, 4)->setText(QStringLiteral("120"));
        review.table_layers->item(0, 4)->setText(QStringLiteral("abc"));
    };
    // The rectangle is measured from the top of the 792 point page. The four lines lie at 92, 106,
    // 120 and 134, inside 70 to 145, and the prose at 492 stays out.
    drag({60, 70}, {300, 145});
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_EQ(reviews, 1);
    const Item& wall = item("Wall A");
    ASSERT_EQ(wall.subcomponents.size(), 4u);
    EXPECT_EQ(wall.subcomponents[0]["name"], "Kipsplaat 2x12,5 mm");
    EXPECT_EQ(wall.subcomponents[0]["calculation_method"], "area * layers");
    // The board had no thickness of its own, so the letters typed there must leave the field
    // absent rather than store a zero.
    EXPECT_FALSE(wall.subcomponents[0].contains("thickness"));
    EXPECT_DOUBLE_EQ(wall.subcomponents[1]["thickness"].get<double>(), 0.12);
    EXPECT_EQ(wall.subcomponents[2]["calculation_method"], "length / step");
    EXPECT_TRUE(box_starting(QStringLiteral(
        "Subcomponents: Stored 4 layer(s) for Wall A.\n\n- Kipsplaat 2x12,5 mm (m2, area * layers)")))
        << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Subcomponents: stored 4 component(s) for Wall A"));

    // One undo step takes the whole change back.
    state_controller::action_undo(*win);
    // The item is looked up again because the undo may have replaced the list that the earlier
    // reference points into.
    EXPECT_TRUE(item("Wall A").subcomponents.empty());
}

TEST_F(BuildupFlowTest, PictureOnlyRegionIsReadByTesseract)
{
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        GTEST_SKIP() << "tesseract is not installed";
    open(picture_pdf());
    arm("Wall A");
    choice = 0;
    buildup_controller::action_add_item_subcomponents(*win);
    drag({60, 70}, {300, 145});
    const Item& wall = item("Wall A");
    // Only a minimum is required, since OCR may read a line differently from the embedded text.
    // The recorded messages are printed to show what was read.
    ASSERT_GE(wall.subcomponents.size(), 3u) << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(wall.subcomponents[0]["calculation_method"], "area * layers");
    ASSERT_FALSE(win->_buildup->_layer_service.last_text_attempts.isEmpty());
    // The last attempt has to be the OCR one. This proves the layers came from the picture.
    EXPECT_TRUE(win->_buildup->_layer_service.last_text_attempts.back().startsWith(QStringLiteral("OCR: ")));
}

TEST_F(BuildupFlowTest, ProseRegionAndWordsOnlyTextShowWhatWasTried)
{
    open(text_pdf());
    arm("Wall A");
    // The missing folder and the cleared variable keep tesseract from being found through either
    // of them, so the result rests on the page's own text.
    win->_buildup->_layer_service.ocr.search_dirs = QStringList{QStringLiteral("/nonexistent-folder")};
    qunsetenv("KV_TESSERACT_CMD");
    choice = 0;
    buildup_controller::action_add_item_subcomponents(*win);
    // The prose line lies at 792 - 300 = 492 from the top, so 480 to 500 encloses it and nothing
    // else.
    drag({60, 480}, {400, 500});
    EXPECT_TRUE(box_starting(
        QStringLiteral("Layers: No recognizable layers.\nExtracted text preview:\nPlain words only here")))
        << boxes.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(box_starting(QStringLiteral("Subcomponents: No recognizable layers from PDF selection.")));
    EXPECT_TRUE(item("Wall A").subcomponents.empty());

    boxes.clear();
    choice = 1; // Paste text
    // These are words from the build-up without any digits, which is not enough to make a layer.
    typed = QStringLiteral("Välissein\nKipsplaat\nMineraalvill");
    buildup_controller::action_add_item_subcomponents(*win);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(
        boxes[0].startsWith(QStringLiteral("Subcomponents: No recognizable layers from text input.\n\n"
                                           "Extracted text preview:\n")));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Subcomponents: no matches found."));
    // Neither attempt found a layer, so the review must not have opened at all.
    EXPECT_EQ(reviews, 0);

    // A cancelled review stores nothing and says so.
    typed = QStringLiteral("1. Kipsplaat 12,5 mm");
    // The text now has a thickness and yields a layer, so the review does open and its refusal is
    // what stops the storing.
    accept_review = false;
    buildup_controller::action_add_item_subcomponents(*win);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Subcomponents: user cancelled layer edit."));
    EXPECT_TRUE(item("Wall A").subcomponents.empty());
}

TEST_F(BuildupFlowTest, CompareTextPricesBothSidesAndStoresNothing)
{
    open(text_pdf());
    arm("Wall A");
    choice = 3; // Compare (text)
    typed = QStringLiteral("1. Kipsplaat 12,5 mm\n2. Vill 100 mm");
    buildup_controller::action_add_item_subcomponents(*win);
    ASSERT_FALSE(boxes.isEmpty());
    // Wall A has no subcomponents yet, so the current side costs 0.00. The difference is zero as
    // well and still carries its plus sign.
    EXPECT_TRUE(boxes.back().startsWith(QStringLiteral("Compare layers: Current (Wall A): material 0.00 ")))
        << boxes.back().toStdString();
    EXPECT_TRUE(boxes.back().endsWith(QStringLiteral(" (project-wide for this item)")));
    EXPECT_TRUE(boxes.back().contains(QStringLiteral("Difference: +0.00 ")));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Subcomponents compare finished."));
    EXPECT_TRUE(item("Wall A").subcomponents.empty());
    // An unset typed cancels the input dialog, which has to end the comparison with its own status
    // text.
    typed.reset();
    buildup_controller::action_add_item_subcomponents(*win);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Subcomponents compare: cancelled."));
}

TEST_F(BuildupFlowTest, CutoutItemGivenRowsGetsItsAreaItemAndTwins)
{
    open(text_pdf());
    const int shaft = index_of("Shaft");
    const PointList square = {{10, 10}, {60, 10}, {60, 40}, {10, 40}};
    // The cut-out gets id 50 and the counter is moved to 51, so the twin made later cannot receive
    // the same id.
    win->takeoff_section().measurements.push_back(
        Measurement{50, shaft, key, 0, QStringLiteral("Cutout"), square, 1.0});
    win->takeoff_section()._next_measurement_id = 51;
    arm("Shaft");
    choice = 1;
    typed = QStringLiteral("1. Kipsplaat 12,5 mm\n2. Vill 100 mm");
    buildup_controller::action_add_item_subcomponents(*win);
    ASSERT_EQ(win->takeoff_section().items.size(), 3u);
    int area = -1;
    // The linked item has the same name as the cut-out, so it is found by its type.
    for (std::size_t i = 0; i < win->takeoff_section().items.size(); ++i) {
        if (win->takeoff_section().items[i].typ == QLatin1String("Area"))
            area = static_cast<int>(i);
    }
    ASSERT_GE(area, 0);
    const Item& linked = win->takeoff_section().items[static_cast<std::size_t>(area)];
    EXPECT_EQ(linked.name, QStringLiteral("Shaft"));
    EXPECT_EQ(linked.subcomponents.size(), 2u);
    // Two items are now called Shaft. The type is needed to get the cut-out, whose own rows must
    // be empty after the move.
    const int cutout = index_of("Shaft", "Cutout");
    EXPECT_TRUE(win->takeoff_section().items[static_cast<std::size_t>(cutout)].subcomponents.empty());
    EXPECT_EQ(win->active_item_index, area);
    int twins = 0;
    // A twin is an Area measurement that belongs to the linked item and has exactly the points of
    // the cut-out.
    for (const Measurement& m : win->takeoff_section().measurements)
        twins += m.typ == QLatin1String("Area") && m.item_idx == area && m.points == square ? 1 : 0;
    EXPECT_EQ(twins, 1);
    EXPECT_TRUE(box_starting(QStringLiteral("Subcomponents: Stored 2 layer(s) for Shaft.")));

    // A cut-out finished later with that item gets its twin at once, and the item stays the tool's.
    const PointList other = {{100, 10}, {150, 10}, {150, 40}};
    win->takeoff_section().measurements.push_back(Measurement{
        win->takeoff_section()._next_measurement_id++, cutout, key, 0, QStringLiteral("Cutout"), other, 1.0});
    // The function takes an index into the measurements, so the cut-out just added is size - 1.
    const auto made = cutout_promotion_controller::_create_linked_area_for_cutout_measurement(
        *win, static_cast<int>(win->takeoff_section().measurements.size()) - 1);
    ASSERT_TRUE(made.has_value());
    twins = 0;
    for (const Measurement& m : win->takeoff_section().measurements)
        twins += m.typ == QLatin1String("Area") && m.item_idx == *made ? 1 : 0;
    // Both twins belong to the returned item. A second Area item would have only one, so the count
    // of 2 shows that the existing one was used again.
    EXPECT_EQ(twins, 2);
    // Storing rows made the Area item active, but finishing a cut-out has to leave the Cutout item
    // active, so that the next shape drawn is again a cut-out.
    EXPECT_EQ(win->active_item_index, index_of("Shaft", "Cutout"));
    EXPECT_EQ(win->_cutout_template_idx, index_of("Shaft", "Cutout"));
}

} // namespace
} // namespace kelvoran::ui
