// The quote designer in the real window, offscreen, on a quote read from a project file the test
// wrote: blocks dragged and resized by mouse on the view, OK and Cancel, and damaged block shapes.

#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/quotes/quote_html.h"
#include "kelvoran/quotes/quote_layout.h"
#include "kelvoran/quotes/quote_state.h"
#include "kelvoran/ui/project/project_actions.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/quotes/quote_designer.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
using namespace kelvoran::quotes;

// Runs the quote designer from button press to stored JSON: a first window writes a project file
// with the given blocks, a second one opens it, and the "Designer" button starts the dialog. The
// dialogs are answered by callbacks through the window's dialog hook, so a test acts inside the
// open designer and its return value stands for OK or Cancel. Checks made inside the callback look
// at the list and the rectangles, those made after it at the blocks in the window's quote state. A
// test calls open_with_blocks first, then run_designer, and reads the stored blocks last.
class QuoteDesignerWindow : public ::testing::Test
{
protected:
    // Writes a project whose quote holds `quote_blocks` (none when null) and opens it.
    void open_with_blocks(const Json& quote_blocks)
    {
        // The blocks take the way through a file so that the second window gets them as the loader
        // leaves them, not as the test wrote them.
        auto writer = kelvoran::testing::quiet_window(boxes);
        Json state = _default_state();
        if (!quote_blocks.is_null())
            state["settings"]["quote_blocks"] = quote_blocks;
        writer->lists_section().quote_state = state;
        path = home.home_file(QStringLiteral("Designer.morv"));
        save_project_file(path, collect_project_snapshot(*writer));
        // The lock is given up while the writer still exists, and the writer is gone before the
        // second window opens the same path.
        release_project_lock(*writer);
        writer.reset();

        win = kelvoran::testing::quiet_window(boxes);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        // Values as the take-off leaves them once measured: a budget build reads them, never sets one.
        quantity_controller::_recompute_measurements_values(*win);
        tab = quote_controller::quote_tab(*win);
        ASSERT_NE(tab, nullptr);
    }

    // Also runs after a fatal failure in a test body, when win may still be null. The lock is
    // released through the window, so that must come before the reset.
    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    // Presses "Designer"; `designer` acts in the open dialog and returns its result, `editor`
    // answers each block editor.
    void run_designer(
        const std::function<int(QDialog&)>& designer,
        const std::function<int(QDialog&)>& editor = [](QDialog&) { return int(QDialog::Rejected); })
    {
        // Tells a click that ran the designer from one that showed nothing; without it the
        // callback's checks could be skipped unnoticed.
        bool opened = false;
        // The block editor opens while the designer is still running and comes through this same
        // hook, so the object name tells the two apart; whatever has another name is taken for the
        // designer. The hook holds references to locals of run_designer, so it may be called only
        // until this function returns.
        win->prompts.run_dialog = [&](QDialog& dialog) {
            if (dialog.objectName() == QLatin1String("quote_block_editor"))
                return editor(dialog);
            opened = true;
            EXPECT_EQ(dialog.windowTitle(), "Quote designer");
            EXPECT_EQ(dialog.size(), QSize(1180, 760));
            // The hook stands in for the modal run, so the dialog has to be shown here. The mouse
            // tests turn scene points into viewport points, which needs a view that has its real
            // size.
            dialog.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            return designer(dialog);
        };
        QPushButton* button = nullptr;
        for (QPushButton* b : tab->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Designer"))
                button = b;
        }
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        // click() returns only after the hook has answered, so the caller can read the stored
        // blocks straight afterwards.
        button->click();
        EXPECT_TRUE(opened);
    }

    // Refers into the live quote state, not to a copy. Take it after run_designer, once OK or
    // Cancel has had its effect.
    const Json& stored_blocks() { return win->lists_section().quote_state["settings"]["quote_blocks"]; }

    // Declared before the window, so the temporary home outlives it when the fixture is destroyed.
    TempHome home;
    QStringList boxes;
    QString path;
    std::unique_ptr<KelvoranQt> win;
    QuoteTab* tab = nullptr;
};

// The rectangles on the page, in list order (the page itself is not a block).
std::vector<QuoteDesignerBlockItem*> blocks_on(QDialog& dialog)
{
    std::vector<QuoteDesignerBlockItem*> found;
    auto* view = dialog.findChild<QGraphicsView*>("quote_designer_view");
    if (view == nullptr)
        return found;
    // Ascending order runs from the bottom of the stack to the top, and the tests use the index as
    // the list row. Fetch the items again after an edit, an insertion or a reorder, since these
    // lay the page out anew.
    for (QGraphicsItem* item : view->scene()->items(Qt::AscendingOrder)) {
        // The scene also holds items that are no blocks, such as the page; the cast leaves them
        // out.
        if (auto* block = dynamic_cast<QuoteDesignerBlockItem*>(item))
            found.push_back(block);
    }
    return found;
}

QRect shape_of(const QuoteDesignerBlockItem* block)
{
    // Place from pos(), size from rect(): the item's bounding rectangle would add the width of its
    // outline. The result is rounded to whole units, so it compares exactly with a QRect.
    return QRectF(block->pos(), block->rect().size()).toRect();
}

void click(QDialog& dialog, const char* text)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == QString::fromUtf8(text)) {
            // Where the button opens an editor, the editor has been answered by the time this
            // returns.
            b->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text;
}

// A press at `from`, moves to `to` in steps, and a release there, in scene coordinates.
void drag(QGraphicsView* view, QPointF from, QPointF to)
{
    QWidget* port = view->viewport();
    // The events go to the viewport, since that is the widget on which a graphics view takes mouse
    // input. Each point is mapped at the moment of sending, so any scrolling must be done before
    // the drag.
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF local = view->mapFromScene(at);
        QMouseEvent event(type, local, port->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    };
    // Qt's convention for the two button arguments: a press names the button and counts it as
    // held, a move names none but keeps it held, a release names it and no longer counts it as
    // held.
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Four equal steps ending on the target. From (83, 327) to (483, 127) the moves go to (183,
    // 277), (283, 227), (383, 177) and (483, 127).
    for (int step = 1; step <= 4; ++step)
        send(QEvent::MouseMove, from + (to - from) * step / 4.0, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST_F(QuoteDesignerWindow, DefaultsDragResizeAndOk)
{
    // A null value leaves the default state without a block list of the test's own, so the
    // designer starts from the default blocks.
    open_with_blocks(Json());
    ASSERT_FALSE(_has_positioned_quote_blocks(win->lists_section().quote_state["settings"]));
    QRect moved;
    run_designer(
        [&](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>("quote_designer_blocks");
            auto* view = dialog.findChild<QGraphicsView*>("quote_designer_view");
            EXPECT_TRUE(list && view);
            if (!list || !view)
                return int(QDialog::Rejected);
            EXPECT_EQ(list->count(), 7);
            std::vector<QuoteDesignerBlockItem*> shown = blocks_on(dialog);
            EXPECT_EQ(shown.size(), 7u);
            // Callbacks return an int, so they can't use ASSERT, which expands to a plain return.
            // They check with EXPECT and leave by hand before indexing.
            if (shown.size() != 7u)
                return int(QDialog::Rejected);
            // One under another from 40 at x 48, 18 apart.
            EXPECT_EQ(shape_of(shown[0]), QRect(48, 40, 320, 48));
            // Each top is the one above plus its height plus the gap: 40 + 48 + 18 = 106, 106 + 48
            // + 18 = 172, 172 + 120 + 18 = 310, 310 + 70 + 18 = 398.
            EXPECT_EQ(shape_of(shown[1]), QRect(48, 106, 320, 48));
            EXPECT_EQ(shape_of(shown[2]), QRect(48, 172, 170, 120));
            EXPECT_EQ(shape_of(shown[3]), QRect(48, 310, 520, 70));
            EXPECT_EQ(shape_of(shown[4]), QRect(48, 398, 620, 420));

            // The table cannot be deleted.
            list->setCurrentRow(4);
            click(dialog, "Delete");
            EXPECT_TRUE(boxes.join(u'\n').contains("Quote table block cannot be deleted."))
                << boxes.join(u'\n').toStdString();
            EXPECT_EQ(list->count(), 7);

            // A free text after the logo; the editor opens on it at once.
            list->setCurrentRow(2);
            // The new block goes in after the current row, so with row 2 selected it becomes row
            // 3. Its label takes the first line of the text the editor callback typed; "14 days"
            // doesn't appear.
            click(dialog, "Add text");
            EXPECT_EQ(list->count(), 8);
            EXPECT_EQ(list->currentRow(), 3);
            EXPECT_EQ(list->item(3)->text(), "Free text - Terms of payment");
            shown = blocks_on(dialog);
            EXPECT_EQ(shown.size(), 8u);
            if (shown.size() != 8u)
                return int(QDialog::Rejected);
            // It takes the place the fourth block had, 172 + 120 + 18 = 310, and the blocks after
            // it move down.
            QuoteDesignerBlockItem* text = shown[3];
            EXPECT_EQ(shape_of(text), QRect(48, 310, 520, 70));

            // Resized from its corner far past the smallest size, then dragged by its middle into
            // the free space beside the title, then pulled a little larger from the corner.
            view->ensureVisible(QRectF(0, 0, 600, 420), 0, 0);
            // The handle's corner sits 10 in from the block's right and bottom edges, at (510, 60)
            // on a 520 x 70 block, so a press at (516, 66) hits it. Pulling to the origin asks for
            // a negative size, which is held at the minimum.
            drag(view, QPointF(48 + 516, 310 + 66), QPointF(0, 0));
            EXPECT_FALSE(text->resizing());
            EXPECT_EQ(shape_of(text), QRect(48, 310, 70, 34)) << "stops at 70 x 34";
            EXPECT_EQ(text->handle()->pos(), QPointF(60, 24));
            // The middle of the 70 x 34 block is (48 + 35, 310 + 17) = (83, 327), clear of the
            // handle, so this press moves. The shift of (400, -200) takes the corner from (48,
            // 310) to (448, 110).
            drag(view, QPointF(83, 327), QPointF(483, 127));
            EXPECT_EQ(shape_of(text), QRect(448, 110, 70, 34));
            // The press lies at (66, 30) inside the block, within the handle at (60, 24). Pulling
            // by (50, 20) gives 120 x 54.
            drag(view, QPointF(448 + 66, 110 + 30), QPointF(448 + 66 + 50, 110 + 30 + 20));
            EXPECT_EQ(shape_of(text), QRect(448, 110, 120, 54)) << "a corner press resizes without moving";
            EXPECT_EQ(text->handle()->pos(), QPointF(110, 44));
            // Kept for comparison with the stored block once the dialog and its items are gone.
            moved = shape_of(text);
            return int(QDialog::Accepted);
        },
        [](QDialog& editor) {
            editor.findChild<QPlainTextEdit*>("quote_block_text")->setPlainText("Terms of payment\n14 days");
            return int(QDialog::Accepted);
        });

    const Json& blocks = stored_blocks();
    ASSERT_EQ(blocks.size(), 8u) << blocks.dump();
    EXPECT_EQ(blocks[0]["type"], "title");
    EXPECT_EQ(blocks[0]["x"], 48);
    EXPECT_EQ(blocks[0]["y"], 40);
    EXPECT_EQ(blocks[0]["width"], 320);
    EXPECT_EQ(blocks[0]["height"], 48);
    EXPECT_EQ(blocks[2]["y"], 172);
    EXPECT_EQ(blocks[3]["type"], "free_text");
    EXPECT_EQ(blocks[3]["text"], "Terms of payment\n14 days");
    EXPECT_EQ(QRect(blocks[3]["x"].get<int>(), blocks[3]["y"].get<int>(), blocks[3]["width"].get<int>(),
                    blocks[3]["height"].get<int>()),
              moved);
    // OK writes a place and a size into each block, including those nobody dragged.
    for (const Json& block : blocks)
        EXPECT_TRUE(block.contains("x") && block.contains("y") && block.contains("width") &&
                    block.contains("height"))
            << block.dump();
    EXPECT_TRUE(_has_positioned_quote_blocks(win->lists_section().quote_state["settings"]))
        << "printing uses the canvas layout";
}

TEST_F(QuoteDesignerWindow, CancelKeepsTheBlocksAsRead)
{
    const Json stored = Json::parse(R"([{"type": "title", "align": "center"}, {"type": "logo", "width": 900},
                                        {"align": "left"}, {"type": "notes"}])");
    open_with_blocks(stored);
    // The baseline is the list after loading and not the JSON above, because loading already
    // changes it: the untyped block goes and a table is added.
    const Json read = _quote_blocks(win->lists_section().quote_state["settings"]);
    run_designer(
        [&](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>("quote_designer_blocks");
            auto* view = dialog.findChild<QGraphicsView*>("quote_designer_view");
            if (!list || !view) {
                ADD_FAILURE() << "no list or view";
                return int(QDialog::Rejected);
            }
            // The untyped block is dropped, a table appended.
            EXPECT_EQ(list->count(), 4);
            EXPECT_EQ(list->item(3)->text(), "Quote table");
            // Everything changed: a block moved, the logo edited and deleted, a text added, rows reordered.
            view->ensureVisible(QRectF(0, 0, 600, 420), 0, 0);
            // Grabs the title inside its 320 x 48 rectangle and shifts it by (300, 240), from (48,
            // 40) to (348, 280). The move changes the rectangle only; a new layout before OK puts
            // it back.
            drag(view, QPointF(100, 60), QPointF(400, 300));
            EXPECT_EQ(shape_of(blocks_on(dialog).at(0)).topLeft(), QPoint(348, 280));
            list->setCurrentRow(1);
            click(dialog, "Edit");
            // The edit laid the page out again: the dragged title is back at its place.
            EXPECT_EQ(shape_of(blocks_on(dialog).at(0)).topLeft(), QPoint(48, 40));
            click(dialog, "Delete");
            EXPECT_EQ(list->count(), 3);
            list->setCurrentRow(0);
            click(dialog, "Add left/right");
            EXPECT_EQ(list->count(), 4);
            EXPECT_EQ(list->item(1)->text(), "Left/right - Left text | Right text");
            // The destination counts rows as they were before the move, so 4 means after the last
            // of four rows, and the title lands on row 3.
            list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 4);
            EXPECT_EQ(list->item(3)->text(), "Title");
            // The reorder laid the page out again: the title now stands last, from its stored values.
            const std::vector<QuoteDesignerBlockItem*> shown = blocks_on(dialog);
            EXPECT_EQ(shown.size(), 4u);
            if (shown.size() == 4u) {
                // QRect::bottom() is top + height - 1, so 1 is added to reach the true lower edge
                // before the gap of 18.
                EXPECT_EQ(shape_of(shown[3]).topLeft(), QPoint(48, shape_of(shown[2]).bottom() + 1 + 18));
            }
            return int(QDialog::Rejected);
        },
        [](QDialog& editor) {
            // The logo's stored 900 shows as 400.
            if (auto* width = editor.findChild<QSpinBox*>("quote_block_logo_width"))
                EXPECT_EQ(width->value(), 400);
            else
                EXPECT_EQ(editor.windowTitle(), "Left/right - Left text | Right text");
            // Accepted on purpose, so that Cancel in the designer has confirmed edits to throw
            // away and not only moved rectangles.
            return int(QDialog::Accepted);
        });
    // Compares the raw stored list as well as the normalised one, so an edit that normalising
    // would hide still shows.
    EXPECT_EQ(stored_blocks(), read);
    EXPECT_EQ(_quote_blocks(win->lists_section().quote_state["settings"]), read);
    EXPECT_FALSE(_has_positioned_quote_blocks(win->lists_section().quote_state["settings"]));
}

TEST_F(QuoteDesignerWindow, DamagedBlockShapesAreClamped)
{
    // Read from the file: huge, negative and unreadable places and sizes.
    open_with_blocks(Json::parse(R"([
        {"type": "title", "x": -50, "y": 1e12, "width": 1e12, "height": -3},
        {"type": "meta", "x": 1e12, "y": -1e12, "width": "abc", "height": 10},
        {"type": "table", "x": "NaN", "y": 500, "width": 50, "height": 30}])"));
    // And a value that is not a number at all, as it can stand in memory.
    win->lists_section().quote_state["settings"]["quote_blocks"][1]["y"] =
        std::numeric_limits<double>::quiet_NaN();
    run_designer([&](QDialog& dialog) {
        const std::vector<QuoteDesignerBlockItem*> shown = blocks_on(dialog);
        EXPECT_EQ(shown.size(), 3u);
        if (shown.size() != 3u)
            return int(QDialog::Rejected);
        // Each value is clamped by itself: x -50 to 0, y 1e12 to 1103, width 1e12 to 1000000,
        // height -3 to 28.
        EXPECT_EQ(shape_of(shown[0]), QRect(0, 1103, 1000000, 28));
        // Placed by the running cursor, which an off-page block pushed far down: clamped again.
        EXPECT_EQ(shape_of(shown[1]), QRect(774, 1103, 320, 28));
        // A stored 50 x 30 shows as it is; the rebuild minimum is 40 x 28.
        EXPECT_EQ(shape_of(shown[2]), QRect(48, 500, 50, 30));
        // OK with nothing touched still writes the rectangles back, so the clamped values replace
        // the damaged ones.
        return int(QDialog::Accepted);
    });
    const Json& blocks = stored_blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0]["x"], 0);
    EXPECT_EQ(blocks[0]["y"], 1103);
    EXPECT_EQ(blocks[0]["width"], 1000000);
    EXPECT_EQ(blocks[1]["x"], 774);
    EXPECT_EQ(blocks[1]["width"], 320);
    EXPECT_EQ(blocks[2]["width"], 50);
    EXPECT_EQ(blocks[2]["height"], 30);
}

TEST_F(QuoteDesignerWindow, TheEditorSetsAlignmentLogoAndTexts)
{
    open_with_blocks(Json::parse(R"([{"type": "logo", "align": "right", "width": 900, "x_pct": 250},
                                     {"type": "two_col_text", "align": "middle", "left_text": "", "right_text": ""},
                                     {"type": "table"}])"));
    QStringList labels;
    run_designer(
        [&](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>("quote_designer_blocks");
            if (list == nullptr) {
                ADD_FAILURE() << "no list";
                return int(QDialog::Rejected);
            }
            // With both texts empty the label is the bare type name, without the dash and the two
            // parts.
            EXPECT_EQ(list->item(1)->text(), "Left/right text");
            EXPECT_EQ(blocks_on(dialog).at(0)->rect().size(), QSizeF(900, 120)) << "the logo's own width";
            for (int row : {0, 1}) {
                list->setCurrentRow(row);
                click(dialog, "Edit");
            }
            // A double-click on a row edits it as well; this editor is cancelled.
            Q_EMIT list->itemDoubleClicked(list->item(2));
            // Read while the dialog is open, since the list belongs to it; compared after it has
            // closed.
            for (int row = 0; row < list->count(); ++row)
                labels << list->item(row)->text();
            return int(QDialog::Accepted);
        },
        [&](QDialog& editor) {
            // One callback serves three editors. The alignment box is in each of them, and the
            // fields found beside it tell which block is being edited.
            auto* align = editor.findChild<QComboBox*>("quote_block_align");
            EXPECT_NE(align, nullptr);
            if (auto* width = editor.findChild<QSpinBox*>("quote_block_logo_width")) {
                EXPECT_EQ(align->currentData().toString(), "right");
                EXPECT_EQ(width->value(), 400);
                // The stored 250 is shown as 100, the most the field takes. Accepting writes that
                // back though the test never touches the field.
                EXPECT_EQ(editor.findChild<QSpinBox*>("quote_block_logo_x")->value(), 100);
                EXPECT_EQ(editor.findChild<QSpinBox*>("quote_block_logo_x")->suffix(), "%");
                // Index 1 is stored as "center" and index 2 as "right".
                align->setCurrentIndex(1);
                return int(QDialog::Accepted);
            }
            if (auto* left = editor.findChild<QPlainTextEdit*>("quote_block_left_text")) {
                EXPECT_EQ(align->currentData().toString(), "left") << "an unknown alignment counts as left";
                // The leading blanks, the length and the second line make the list label differ
                // from the stored text, so the checks below can tell one from the other.
                left->setPlainText("  Acme Ltd, a building contractor of long standing\nTallinn");
                editor.findChild<QPlainTextEdit*>("quote_block_right_text")->setPlainText("Offer 12");
                align->setCurrentIndex(2);
                return int(QDialog::Accepted);
            }
            EXPECT_EQ(editor.windowTitle(), "Quote table");
            // Changed before rejecting, so that the missing "align" afterwards proves the change
            // was dropped.
            align->setCurrentIndex(2);
            return int(QDialog::Rejected);
        });
    // The label drops the leading blanks and keeps "Acme Ltd, a building", 20 characters of the
    // left text; the stored text stays whole.
    EXPECT_EQ(labels, QStringList({"Logo", "Left/right - Acme Ltd, a building | Offer 12", "Quote table"}));
    const Json& blocks = stored_blocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0]["align"], "center");
    EXPECT_EQ(blocks[0]["width"], 400) << "the confirmed logo width, then the rectangle's";
    EXPECT_EQ(blocks[0]["x_pct"], 100);
    EXPECT_EQ(blocks[1]["align"], "right");
    EXPECT_EQ(blocks[1]["left_text"], "  Acme Ltd, a building contractor of long standing\nTallinn");
    EXPECT_EQ(blocks[1]["right_text"], "Offer 12");
    EXPECT_FALSE(blocks[2].contains("align")) << "a cancelled editor changes nothing";
}

} // namespace
} // namespace kelvoran::ui
