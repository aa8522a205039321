// Selecting and deleting measurements on the real window offscreen, on a page built from a project
// file the test writes: Ctrl- and Shift-clicks toggle measurements (a cut-out stands for its Area
// twin) with the red outline, and Delete on the plan view removes the selection with its cut-out
// hole as one undo step.

#include "ui/measuring/takeoff_page.h"

#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/project/state_controller.h"

#include <QApplication>
#include <QGraphicsScene>

namespace kelvoran::ui {
namespace {

namespace sc = selection_controller;
namespace cc = clipboard_controller;

class SelectionTest : public takeoff_page::TakeoffPageTest
{
protected:
    // A press, a move and a release of the rectangle tool, started from the toolbar.
    void band(KelvoranQt& w, const QPointF& from, const QPointF& to, Qt::KeyboardModifiers mods = {})
    {
        w.btn_measure_select->click();
        EXPECT_EQ(w.mode, ToolMode::RectSelect);
        QTest::mousePress(w.view->viewport(), Qt::LeftButton, mods, w.view->mapFromScene(from));
        QTest::mouseMove(w.view->viewport(), w.view->mapFromScene(to));
        QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, mods, w.view->mapFromScene(to));
    }

    static std::set<int> selected(const KelvoranQt& w) { return sc::current_selected_measurement_ids(w); }
};

TEST_F(SelectionTest, CtrlAndShiftClicksToggleWithTheRedOutline)
{
    KelvoranQt& w = open_page();
    ASSERT_EQ(w.takeoff_section().measurements.size(), 3u);
    ASSERT_FALSE(w._graphics_by_mid.empty());

    click(w, {500, 1201}, Qt::ControlModifier);
    EXPECT_EQ(selected(w), (std::set<int>{2}));
    EXPECT_EQ(status(w), QStringLiteral("1 measurement(s) selected."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_FALSE(w._selection_outline_items.isEmpty()) << "the red outline";

    click(w, {700, 700}, Qt::ShiftModifier);
    EXPECT_EQ(selected(w), (std::set<int>{1, 2}));
    EXPECT_EQ(status(w), QStringLiteral("2 measurement(s) selected."));

    // Inside the cut-out: the cut-out itself (it has no Area twin), not the floor around it.
    click(w, {350, 350}, Qt::ControlModifier);
    EXPECT_EQ(selected(w), (std::set<int>{1, 2, 3}));

    click(w, {500, 1201}, Qt::ControlModifier);
    click(w, {700, 700}, Qt::ControlModifier);
    EXPECT_EQ(selected(w), (std::set<int>{3}));
    click(w, {350, 350}, Qt::ShiftModifier);
    EXPECT_TRUE(selected(w).empty());
    EXPECT_TRUE(w._selection_outline_items.isEmpty());
    EXPECT_EQ(status(w), QStringLiteral("0 measurement(s) selected."));

    // Nothing under the point: nothing changes. A click without modifiers puts the line into
    // vertex edit, which makes it the one selected measurement.
    click(w, {1200, 100}, Qt::ControlModifier);
    EXPECT_TRUE(selected(w).empty());
    click(w, {500, 1201}, Qt::NoModifier);
    EXPECT_EQ(selected(w), (std::set<int>{2}));
    EXPECT_EQ(w.mode, ToolMode::Edit);
    // A Ctrl-click on another measurement leaves vertex edit and that one unselected.
    click(w, {700, 700}, Qt::ControlModifier);
    EXPECT_EQ(selected(w), (std::set<int>{1}));
    EXPECT_TRUE(w._edit_handles.isEmpty());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// The window keeps an index of the page for its picks: after every kind of edit, each point must
// pick what a look at every measurement picks.
TEST_F(SelectionTest, TheWindowsPickAnswersAsAFreshLookAfterEdits)
{
    KelvoranQt& w = open_page();
    const auto expect_fresh = [&w](const char* when) {
        const PickScope scope = sc::pick_scope(w);
        int hits = 0;
        for (double x = -50; x <= 1300; x += 25) {
            for (double y = -50; y <= 1400; y += 25) {
                const std::optional<int> fresh = measurement_at_point(
                    w.takeoff_section().measurements, w.takeoff_section().items, scope, {x, y});
                ASSERT_EQ(sc::pick_at(w, {x, y}), fresh) << when << " at " << x << ", " << y;
                hits += fresh ? 1 : 0;
            }
        }
        EXPECT_GT(hits, 100) << when;
    };
    expect_fresh("as opened");

    // The floor and the kerb moved by the two clicks of the move, the shaft along with its floor.
    cc::start_live_move(w, {1, 2});
    cc::apply_move_selection(w, QPointF(260, -90));
    ASSERT_EQ(w.takeoff_section().measurements[0].points[0].x, 360.0);
    expect_fresh("moved");

    // A vertex of the floor dragged far out, then a new measurement, then the move undone.
    vertex_controller::_enter_edit_mode(w, 1);
    vertex_controller::_apply_handle_move(w, 2, QPointF(1250, 1350));
    ASSERT_EQ(w.takeoff_section().measurements[0].points[2].x, 1250.0);
    expect_fresh("a vertex dragged");
    w.mode = ToolMode::Select;
    w._edit_mid.reset();
    state_controller::action_undo(w);
    state_controller::action_undo(w);
    ASSERT_EQ(w.takeoff_section().measurements[0].points[0].x, 100.0);
    expect_fresh("undone");

    // Deleted: the floor and its shaft go.
    sc::set_measurement_graphics_selected(w, 1, true);
    sc::delete_selected_measurements(w);
    ASSERT_LT(w.takeoff_section().measurements.size(), 3u);
    const PickScope scope = sc::pick_scope(w);
    for (double x = -50; x <= 1300; x += 25)
        for (double y = -50; y <= 1400; y += 25)
            ASSERT_EQ(sc::pick_at(w, {x, y}), measurement_at_point(w.takeoff_section().measurements,
                                                                   w.takeoff_section().items, scope, {x, y}));
    EXPECT_EQ(sc::pick_at(w, {500, 1201}), 2);
}

// The graphic under a click is found among the picked measurement's own graphics; it must be the one
// a search of the whole scene by outlines gives, labels and cut-outs included, at every zoom.
TEST_F(SelectionTest, TheGraphicUnderAPointIsTheOneTheWholeSceneGives)
{
    namespace mg = measurement_graphics;
    KelvoranQt& w = open_page();
    w.display_section()._measurement_label_mode = QStringLiteral("all");
    mg::redraw_page_measurements(w);
    const auto whole_scene = [&w](const QPointF& at) -> QGraphicsItem* {
        const PickScope scope = sc::pick_scope(w);
        const std::optional<int> picked = sc::pick_at(w, {at.x(), at.y()});
        const QList<QGraphicsItem*>* own = nullptr;
        QGraphicsItem* first = nullptr;
        if (picked) {
            if (const auto found = w._graphics_by_mid.find(*picked); found != w._graphics_by_mid.end()) {
                own = &found->second;
                for (QGraphicsItem* g : found->second) {
                    if (!mg::is_label_graphic(g)) {
                        first = g;
                        break;
                    }
                }
            }
        }
        const double half = pick_reach(2.0, scope);
        std::vector<QGraphicsItem*> mapped;
        std::vector<GraphicUnderPoint> collected;
        for (QGraphicsItem* raw : w.scene->items(QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half),
                                                 Qt::IntersectsItemShape, Qt::DescendingOrder)) {
            QGraphicsItem* parent = raw->parentItem();
            QGraphicsItem* g =
                parent != nullptr && parent->data(mg::SLOT_ROLE).toString() == QLatin1String(mg::TAG_LABEL)
                    ? parent
                    : raw;
            GraphicUnderPoint tags;
            tags.owner = g->data(mg::SLOT_OWNER).toString();
            tags.label = g->data(mg::SLOT_ROLE).toString() == QLatin1String(mg::TAG_LABEL);
            tags.part = g->data(mg::SLOT_PART).toString();
            tags.of_picked = own != nullptr && own->contains(g);
            mapped.push_back(g);
            collected.push_back(tags);
        }
        const ItemAtChoice choice =
            item_at(collected, picked, first != nullptr, w.takeoff_section().measurements, scope);
        if (choice.kind == ItemAtChoice::Kind::Collected)
            return mapped[choice.index];
        return choice.kind == ItemAtChoice::Kind::PickedFirstGraphic ? first : nullptr;
    };
    int labels = 0;
    int shapes = 0;
    for (const double zoom : {1.0, 0.2}) {
        w.view->resetTransform();
        w.view->scale(zoom, zoom);
        for (double x = -50; x <= 1300; x += 10) {
            for (double y = -50; y <= 1400; y += 10) {
                QGraphicsItem* expected = whole_scene({x, y});
                ASSERT_EQ(sc::item_at(w, {x, y}), expected) << "zoom " << zoom << " at " << x << ", " << y;
                if (expected != nullptr)
                    (mg::is_label_graphic(expected) ? labels : shapes) += 1;
            }
        }
    }
    EXPECT_GT(labels, 0) << "points on labels";
    EXPECT_GT(shapes, 1000) << "points on shapes";
}

TEST_F(SelectionTest, DeleteOnThePlanRemovesTheSelectionAndItsHoleAsOneUndoStep)
{
    KelvoranQt& w = open_page();
    const std::size_t steps = w.history_section()._undo_stack.size();

    // Nothing selected: Delete deletes nothing and records no step.
    w.activateWindow();
    w.view->setFocus();
    QTest::keyClick(w.view->viewport(), Qt::Key_Delete);
    EXPECT_EQ(w.takeoff_section().measurements.size(), 3u);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);

    click(w, {350, 350}, Qt::ControlModifier);
    click(w, {500, 1201}, Qt::ControlModifier);
    ASSERT_EQ(selected(w), (std::set<int>{2, 3}));
    w.view->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(w.view));
    const int saves_before = autosaves;
    QTest::keyClick(w.view->viewport(), Qt::Key_Delete);

    ASSERT_EQ(w.takeoff_section().measurements.size(), 1u);
    const Measurement& floor = w.takeoff_section().measurements.front();
    EXPECT_EQ(floor.id, 1);
    EXPECT_FALSE(floor.holes) << "the cut-out's hole went with it";
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(
        QString::fromStdString(w.history_section()._undo_stack.back().fields.value("note", std::string())),
        QStringLiteral("Delete measurements"));
    EXPECT_EQ(w._graphics_by_mid.count(2), 0u);
    EXPECT_EQ(w._graphics_by_mid.count(3), 0u);
    EXPECT_EQ(w._graphics_by_mid.count(1), 1u) << "the floor is drawn again without its hole";
    EXPECT_TRUE(selected(w).empty());
    EXPECT_GT(autosaves, saves_before) << "the autosave is written at once";
    EXPECT_EQ(choices,
              QStringList{QStringLiteral("Delete empty items: 2 item(s) no longer have any measurements.")})
        << "the kerb and shaft items were offered and kept";
    EXPECT_EQ(w.takeoff_section().items.size(), 3u);

    state_controller::action_undo(w);
    ASSERT_EQ(w.takeoff_section().measurements.size(), 3u);
    for (const Measurement& m : w.takeoff_section().measurements) {
        if (m.id == 1) {
            ASSERT_TRUE(m.holes);
            EXPECT_EQ(m.holes->size(), 1u);
        }
        if (m.id == 3) {
            EXPECT_EQ(m.cutout_parent_mid, 1);
            EXPECT_EQ(m.cutout_hole_index, 0);
        }
    }
    EXPECT_EQ(w._graphics_by_mid.count(2), 1u) << "redrawn after the undo";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// Deleting draws again only what the deletion changed: the parent that gave its hole back; the
// kerb keeps its very graphics and the page looks as the rebuild of the whole page draws it.
TEST_F(SelectionTest, DeletingACutoutRedrawsItsParentAlone)
{
    KelvoranQt& w = open_page();
    item_flow_seams(w)._recompute_measurements_values(w);
    item_flow_seams(w)._rebuild_measurement_graphics(w);
    const QList<QGraphicsItem*> kerb = w._graphics_by_mid.at(2);
    ASSERT_GE(w._graphics_by_mid.at(1).size(), 2) << "the floor's fill and its hole's outline";
    click(w, {350, 350}, Qt::ControlModifier);
    ASSERT_EQ(selected(w), std::set<int>{3});
    sc::delete_selected_measurements(w);

    ASSERT_EQ(w.takeoff_section().measurements.size(), 2u);
    EXPECT_FALSE(w.takeoff_section().measurements.front().holes);
    EXPECT_EQ(w._graphics_by_mid.at(2), kerb) << "the kerb was not drawn again";
    int hole_outlines = 0;
    for (const QGraphicsItem* g : w._graphics_by_mid.at(1))
        hole_outlines += g->data(measurement_graphics::SLOT_PART).toString() ==
                         QLatin1String(measurement_graphics::TAG_HOLE_OUTLINE);
    EXPECT_EQ(hole_outlines, 0) << "the floor is drawn without its hole";
    EXPECT_EQ(w._graphics_by_mid.count(3), 0u);
    const QStringList after = takeoff_page::page_look(w);
    item_flow_seams(w)._rebuild_measurement_graphics(w);
    EXPECT_EQ(after, takeoff_page::page_look(w));
}

TEST_F(SelectionTest, WindowAndCrossingBandsWithCtrlAndShift)
{
    KelvoranQt& w = open_page();
    w.chk_snap->setChecked(false);
    w.btn_measure_select->click();
    EXPECT_EQ(status(w),
              QStringLiteral("Select: drag left to right for fully inside, right to left for crossing. "
                             "Ctrl adds, Shift removes."));
    EXPECT_TRUE(w.btn_measure_select->isEnabled());

    // Left to right around the whole line: a window.
    band(w, {50, 1150}, {950, 1250});
    EXPECT_EQ(selected(w), (std::set<int>{2}));
    EXPECT_EQ(status(w), QStringLiteral("Select: 1 measurement(s) selected (window)."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_EQ(w._auto_rect_item, nullptr) << "the band is gone";
    EXPECT_FALSE(w._selection_outline_items.isEmpty());

    // A window over the middle of the line takes nothing and clears the rest; a crossing takes it.
    band(w, {400, 1150}, {600, 1250});
    EXPECT_TRUE(selected(w).empty());
    band(w, {600, 1250}, {400, 1150});
    EXPECT_EQ(selected(w), (std::set<int>{2}));
    EXPECT_EQ(status(w), QStringLiteral("Select: 1 measurement(s) selected (crossing)."));

    // Ctrl adds what a crossing inside the floor touches: the floor and the cut-out.
    band(w, {850, 850}, {350, 350}, Qt::ControlModifier);
    EXPECT_EQ(selected(w), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(status(w), QStringLiteral("Select: 3 measurement(s) selected (crossing)."));
    // Shift removes what a window holds whole, the rest stays; with Ctrl too it still removes.
    band(w, {50, 50}, {950, 950}, Qt::ShiftModifier);
    EXPECT_EQ(selected(w), (std::set<int>{2}));
    band(w, {50, 1150}, {950, 1250}, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_TRUE(selected(w).empty());

    // A release on the press keeps the tool waiting; the next click finishes, however small.
    w.btn_measure_select->click();
    const QPoint at = w.view->mapFromScene(QPointF(500, 500));
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(status(w),
              QStringLiteral("Select: click the opposite corner or drag to finish the selection area."));
    EXPECT_EQ(w.mode, ToolMode::RectSelect);
    EXPECT_NE(w._auto_rect_item, nullptr);
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(status(w), QStringLiteral("Select: rectangle was too small."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_EQ(w._auto_rect_item, nullptr);
}

TEST_F(SelectionTest, ManySelectedAskFirst)
{
    KelvoranQt& w = open_page();
    const int kerb = w.takeoff_section().measurements[1].item_idx;
    for (int i = 0; i < 24; ++i)
        w.takeoff_section().measurements.push_back(
            measurement(10 + i, kerb, "Linear", {{100.0, 1300.0 + i * 10}, {900.0, 1300.0 + i * 10}}));
    measurement_graphics::redraw_page_measurements(w);
    for (const Measurement& m : w.takeoff_section().measurements)
        sc::set_measurement_graphics_selected(w, m.id, true);
    ASSERT_EQ(selected(w).size(), 27u);
    int asked = 0;
    w.prompts.question = [&asked](QWidget*, const QString& title, const QString& text,
                                  QMessageBox::StandardButtons, QMessageBox::StandardButton default_button) {
        ++asked;
        EXPECT_EQ(title, QStringLiteral("Delete measurements"));
        EXPECT_EQ(text, QStringLiteral("Delete 27 selected measurement(s)?"));
        EXPECT_EQ(default_button, QMessageBox::No);
        return asked == 1 ? QMessageBox::No : QMessageBox::Yes;
    };
    const std::size_t steps = w.history_section()._undo_stack.size();
    sc::delete_selected_measurements(w);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.takeoff_section().measurements.size(), 27u) << "No keeps everything";
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);
    sc::delete_selected_measurements(w);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w.takeoff_section().measurements.empty());
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
}

} // namespace
} // namespace kelvoran::ui
