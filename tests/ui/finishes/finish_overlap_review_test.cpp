// "Check finish overlaps" in the real window offscreen, on a take-off page it opens from a file it
// wrote, started from the Used Items panel's View menu and answered through the prompt seam: the
// chooser, the list, Show with its review on the plan, and "Delete shown duplicate".

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/finishes/finish_overlap_review.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/project/state_controller.h"

#include "ui/measuring/takeoff_page.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <functional>

namespace kelvoran::ui {
namespace {

namespace mg = measurement_graphics;
namespace fr = finish_overlap_review;

QStringList rows_of(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

QPushButton* button_named(QDialog& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

class FinishOverlapReviewTest : public takeoff_page::TakeoffPageTest
{
protected:
    // Items 3 "Plaster", 4 "Tiles" and 5 "plaster", all finish layers. Layer 5 is a pasted copy of
    // layer 4 in the other item of the same name; layer 6 runs beside them, layer 7 of "Tiles" lies
    // on layer 4 too.
    void add_to_takeoff(KelvoranQt& writer) override
    {
        for (const char* name : {"Plaster", "Tiles", "plaster"}) {
            Item finish = item(name, "Wall", "m2");
            finish.wall_draw_mode = QStringLiteral("finish_layer");
            finish.footprint_thickness = 0.01;
            finish.thickness = 0.01;
            finish.height = 2.5;
            writer.takeoff_section().items.push_back(finish);
        }
        writer.takeoff_section().measurements.push_back(
            measurement(4, 3, "Wall", {{100, 1400}, {900, 1400}}));
        writer.takeoff_section().measurements.push_back(
            measurement(5, 5, "Wall", {{100, 1400}, {900, 1400}}));
        writer.takeoff_section().measurements.push_back(
            measurement(6, 3, "Wall", {{100, 1500}, {900, 1500}}));
        writer.takeoff_section().measurements.push_back(
            measurement(7, 4, "Wall", {{100, 1400}, {900, 1400}}));
        writer.takeoff_section()._next_measurement_id = 8;
    }

    KelvoranQt& open()
    {
        KelvoranQt& w = open_page();
        w.prompts.run_dialog = [this](QDialog& dialog) {
            dialogs << dialog.windowTitle();
            sizes << dialog.size();
            const auto step = steps.find(dialog.windowTitle());
            if (step == steps.end())
                return static_cast<int>(QDialog::Rejected);
            return step->second(dialog);
        };
        return w;
    }

    QAction* menu_entry(KelvoranQt& w)
    {
        for (QAction* action : w.btn_item_view_menu->menu()->actions()) {
            if (action->text() == QLatin1String("Check finish overlaps"))
                return action;
        }
        return nullptr;
    }

    void run_check(KelvoranQt& w)
    {
        QAction* entry = menu_entry(w);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isEnabled());
        entry->trigger();
    }

    // Ticks the chooser's rows whose text starts with one of the names, then presses OK.
    void choose(const QStringList& starts)
    {
        steps[QStringLiteral("Choose Finish Layers")] = [this, starts](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>(QStringLiteral("finish_overlap_items"));
            chooser_rows = rows_of(list);
            button_named(dialog, QStringLiteral("Clear all"))->click();
            for (int i = 0; i < list->count(); ++i) {
                for (const QString& start : starts) {
                    if (list->item(i)->text().startsWith(start))
                        list->item(i)->setCheckState(Qt::Checked);
                }
            }
            return static_cast<int>(QDialog::Accepted);
        };
    }

    int markers(const KelvoranQt& w, const char* colour) const
    {
        int count = 0;
        for (const QGraphicsItem* g : w.scene->items()) {
            const auto* path = dynamic_cast<const QGraphicsPathItem*>(g);
            count += path != nullptr && g->zValue() == 117.0 &&
                     path->pen().color() == QColor(QString::fromLatin1(colour));
        }
        return count;
    }

    static std::vector<double> shape_opacities(const KelvoranQt& w, int id)
    {
        std::vector<double> out;
        for (const QGraphicsItem* g : w.scene->items()) {
            if (mg::owner_of(g) == id && !mg::is_label_graphic(g) && g->isVisible())
                out.push_back(g->opacity());
        }
        return out;
    }

    static bool has_measurement(const KelvoranQt& w, int id)
    {
        return std::any_of(w.takeoff_section().measurements.begin(), w.takeoff_section().measurements.end(),
                           [id](const Measurement& m) { return m.id == id; });
    }

    QStringList dialogs;
    QList<QSize> sizes;
    QStringList chooser_rows;
    std::map<QString, std::function<int(QDialog&)>> steps;
};

TEST_F(FinishOverlapReviewTest, ADuplicateIsListedShownOnThePlanAndDeleted)
{
    KelvoranQt& w = open();
    choose({QStringLiteral("Plaster"), QStringLiteral("plaster"), QStringLiteral("Tiles")});
    QStringList listed;
    steps[QStringLiteral("Finish Layer Overlaps")] = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("finish_overlap_list"));
        listed = rows_of(list);
        EXPECT_EQ(list->currentRow(), 0);
        button_named(dialog, QStringLiteral("Show"))->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << "Show closes the list";
        return dialog.result();
    };
    // Zoomed in on the page's top left, so that Show has to move the view to the layers.
    w.view->scale(4.0, 4.0);
    w.view->centerOn(200, 200);
    run_check(w);
    EXPECT_EQ(dialogs, (QStringList{"Choose Finish Layers", "Finish Layer Overlaps"}));
    EXPECT_EQ(sizes, (QList<QSize>{QSize(520, 520), QSize(760, 460)}));
    // Sorted by the case-folded name; the two items of one name are one group in the search.
    EXPECT_EQ(chooser_rows, (QStringList{"Plaster (2 measurements)", "plaster (1 measurements)",
                                         "Tiles (1 measurements)"}));
    // The PDF by the name it was added under, not by its key.
    EXPECT_NE(key, QStringLiteral("Plan.pdf"));
    EXPECT_EQ(listed, (QStringList{"plaster | mid 5 overlaps 4 | 100% | Plan.pdf p.1"}));

    // The review: every chosen layer of the page in focus, red for the pair, green for the rest,
    // the other measurements dimmed and out of reach of a pick.
    EXPECT_EQ(w._graphics_ui->_finish_overlap_focus_ids, (std::set<int>{4, 5, 6, 7}));
    EXPECT_EQ(w._graphics_ui->_finish_overlap_problem_ids, (std::set<int>{4, 5}));
    EXPECT_EQ(fr::_finish_overlap_suspect_ids(w), std::set<int>{5});
    EXPECT_EQ(fr::_finish_overlap_reference_ids(w), std::set<int>{4});
    EXPECT_EQ(markers(w, "#ff2b2b"), 2);
    EXPECT_EQ(markers(w, "#11a85b"), 2);
    for (double opacity : shape_opacities(w, 1))
        EXPECT_NEAR(opacity, 0.12, 1e-9);
    EXPECT_FALSE(shape_opacities(w, 1).empty());
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_EQ(status(w),
              QStringLiteral("Finish overlap review: showing 1 issue(s), 4 measurement(s). Red = suspected "
                             "overlap, green = other selected Finish Layers on this page. Esc or selecting "
                             "a new item ends review."));
    const QPointF centre = w.view->mapToScene(w.view->viewport()->rect().center());
    EXPECT_NEAR(centre.x(), 500.0, 3.0);
    EXPECT_NEAR(centre.y(), 1450.0, 3.0);

    // Deleting, asked with No preselected: the copy goes, the reference stays, the list is empty.
    QStringList asked;
    w.prompts.question = [&](QWidget* parent, const QString& title, const QString& text,
                             QMessageBox::StandardButtons, QMessageBox::StandardButton preset) {
        asked << title + QStringLiteral(": ") + text;
        EXPECT_EQ(preset, QMessageBox::No);
        if (title != QLatin1String("Delete Finish Layer overlap"))
            return QMessageBox::No;
        EXPECT_NE(parent, &w) << "the question stands over the list";
        return QMessageBox::Yes;
    };
    const std::size_t undo_depth = w.history_section()._undo_stack.size();
    steps[QStringLiteral("Finish Layer Overlaps")] = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("finish_overlap_list"));
        button_named(dialog, QStringLiteral("Delete shown duplicate"))->click();
        listed = rows_of(list);
        return static_cast<int>(QDialog::Rejected);
    };
    run_check(w);
    // The copy was the last layer of its item, so the item left empty is offered for deletion (kept).
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0],
              QStringLiteral("Delete Finish Layer overlap: Delete the shown duplicate measurement #5?\n\nThe "
                             "overlapping reference measurement(s) will remain."));
    EXPECT_TRUE(asked[1].contains(QStringLiteral("plaster"))) << asked[1].toStdString();
    EXPECT_EQ(w.takeoff_section().items.size(), 6u);
    EXPECT_FALSE(has_measurement(w, 5));
    EXPECT_TRUE(has_measurement(w, 4));
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_EQ(w.history_section()._undo_stack.size(), undo_depth + 1);
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Delete finish layer overlap"));
    EXPECT_EQ(status(w), QStringLiteral("Deleted Finish Layer overlap measurement #5."));
    EXPECT_EQ(w._graphics_ui->_finish_overlap_focus_ids, (std::set<int>{4, 6, 7}));
    for (const QGraphicsItem* g : w.scene->items())
        EXPECT_NE(mg::owner_of(g), std::optional<int>(5));
    // The review goes on over what is left: the reference red, the others green.
    EXPECT_EQ(markers(w, "#ff2b2b"), 1);
    EXPECT_EQ(markers(w, "#11a85b"), 2);

    // Esc ends the review: no focus, no markers, the page at full strength again.
    QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
    EXPECT_TRUE(w._graphics_ui->_finish_overlap_focus_ids.empty());
    EXPECT_TRUE(fr::_finish_overlap_suspect_ids(w).empty());
    EXPECT_EQ(markers(w, "#ff2b2b") + markers(w, "#11a85b"), 0);
    for (double opacity : shape_opacities(w, 1))
        EXPECT_GT(opacity, 0.5);

    // One Undo brings the copy back.
    state_controller::action_undo(w);
    EXPECT_TRUE(has_measurement(w, 5));
}

TEST_F(FinishOverlapReviewTest, OnlyTheChosenItemsAreSearched)
{
    KelvoranQt& w = open();
    // "Tiles" alone has no second layer; the two items named plaster have one copy.
    choose({QStringLiteral("Tiles")});
    run_check(w);
    EXPECT_EQ(boxes, (QStringList{
                         "Finish overlaps: No overlapping selected Finish Layer measurements were found."}));
    EXPECT_EQ(dialogs, QStringList{"Choose Finish Layers"});

    boxes.clear();
    choose({QStringLiteral("plaster")});
    QStringList listed;
    steps[QStringLiteral("Finish Layer Overlaps")] = [&](QDialog& dialog) {
        listed = rows_of(dialog.findChild<QListWidget*>(QStringLiteral("finish_overlap_list")));
        return static_cast<int>(QDialog::Rejected);
    };
    run_check(w);
    // Item 5 alone: its layer has no earlier one of its own item.
    EXPECT_EQ(boxes, (QStringList{
                         "Finish overlaps: No overlapping selected Finish Layer measurements were found."}));
    EXPECT_TRUE(listed.isEmpty());
}

TEST_F(FinishOverlapReviewTest, RefusalsAndCancels)
{
    KelvoranQt& w = open();
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        QStringList boxes;
    };
    const std::vector<Case> cases = {
        {"cancelled chooser", [this] { steps.clear(); }, {}},
        {"nothing ticked",
         [this] { choose({}); },
         {"Finish overlaps: No Finish Layer item types were selected."}},
        {"no finish layers at all",
         [&w] {
             for (Item& it : w.takeoff_section().items)
                 it.wall_draw_mode = QStringLiteral("normal");
         },
         {"Finish overlaps: No Finish Layer measurements were found."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        dialogs.clear();
        c.arrange();
        const std::size_t measurements = w.takeoff_section().measurements.size();
        run_check(w);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_FALSE(dialogs.contains(QStringLiteral("Finish Layer Overlaps")));
        EXPECT_EQ(w.takeoff_section().measurements.size(), measurements);
        EXPECT_TRUE(w._graphics_ui->_finish_overlap_focus_ids.empty());
    }
}

TEST_F(FinishOverlapReviewTest, ADeletionAnsweredNoChangesNothing)
{
    KelvoranQt& w = open();
    choose({QStringLiteral("Plaster"), QStringLiteral("plaster")});
    QStringList listed;
    steps[QStringLiteral("Finish Layer Overlaps")] = [&](QDialog& dialog) {
        button_named(dialog, QStringLiteral("Delete shown duplicate"))->click();
        listed = rows_of(dialog.findChild<QListWidget*>(QStringLiteral("finish_overlap_list")));
        return static_cast<int>(QDialog::Rejected);
    };
    const std::size_t undo_depth = w.history_section()._undo_stack.size();
    run_check(w);
    EXPECT_EQ(choices.size(), 1);
    EXPECT_TRUE(has_measurement(w, 5));
    EXPECT_EQ(w.history_section()._undo_stack.size(), undo_depth);
    EXPECT_EQ(listed.size(), 1);
}

} // namespace
} // namespace kelvoran::ui

namespace kelvoran::ui {
namespace {

// Items 3 "Plaster", 4 "plaster", 5 "Tiles" and 6 "Zinc", each with a layer and a copy of it
// (Plaster's copy in "plaster", the only layer of that item).
class FinishOverlapItemsTest : public FinishOverlapReviewTest
{
protected:
    void add_to_takeoff(KelvoranQt& writer) override
    {
        for (const char* name : {"Plaster", "plaster", "Tiles", "Zinc"}) {
            Item finish = item(name, "Wall", "m2");
            finish.wall_draw_mode = QStringLiteral("finish_layer");
            writer.takeoff_section().items.push_back(finish);
        }
        writer.takeoff_section().measurements.push_back(
            measurement(4, 3, "Wall", {{100, 1400}, {900, 1400}}));
        writer.takeoff_section().measurements.push_back(
            measurement(5, 4, "Wall", {{100, 1400}, {900, 1400}}));
        writer.takeoff_section().measurements.push_back(
            measurement(6, 5, "Wall", {{100, 1500}, {900, 1500}}));
        writer.takeoff_section().measurements.push_back(
            measurement(7, 5, "Wall", {{100, 1500}, {900, 1500}}));
        writer.takeoff_section().measurements.push_back(
            measurement(8, 6, "Wall", {{100, 1600}, {900, 1600}}));
        writer.takeoff_section().measurements.push_back(
            measurement(9, 6, "Wall", {{100, 1600}, {900, 1600}}));
        writer.takeoff_section()._next_measurement_id = 10;
    }
};

// Deleting the last layer of an item, and the item with it, moves the items after it down: the
// rebuilt list still searches the items that were chosen, not those that took their places.
TEST_F(FinishOverlapItemsTest, TheListAfterAnItemWentSearchesTheSameItems)
{
    KelvoranQt& w = open();
    choose({QStringLiteral("Plaster"), QStringLiteral("plaster"), QStringLiteral("Zinc")});
    w.prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                            QMessageBox::StandardButton) { return QMessageBox::Yes; };
    QStringList before;
    QStringList after;
    steps[QStringLiteral("Finish Layer Overlaps")] = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("finish_overlap_list"));
        before = rows_of(list);
        button_named(dialog, QStringLiteral("Delete shown duplicate"))->click();
        after = rows_of(list);
        return static_cast<int>(QDialog::Rejected);
    };
    run_check(w);
    EXPECT_EQ(before, (QStringList{"plaster | mid 5 overlaps 4 | 100% | Plan.pdf p.1",
                                   "Zinc | mid 9 overlaps 8 | 100% | Plan.pdf p.1"}));
    ASSERT_EQ(w.takeoff_section().items.size(), 6u) << "the emptied item was deleted";
    EXPECT_EQ(after, QStringList{"Zinc | mid 9 overlaps 8 | 100% | Plan.pdf p.1"});
}

} // namespace
} // namespace kelvoran::ui
