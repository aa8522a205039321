// Selecting and deleting measurements on the real window offscreen, on a page built from a project
// file the test writes: Ctrl- and Shift-clicks toggle measurements (a cut-out stands for its Area
// twin) with the red outline, and Delete on the plan view removes the selection with its cut-out
// hole as one undo step.

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
namespace sc = selection_controller;

PointList square(double x, double y, double side)
{
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

class SelectionTest : public ::testing::Test
{
protected:
    void SetUp() override { reset_loggers_for_tests(); }
    void TearDown() override
    {
        if (opened)
            release_project_lock(*opened);
        opened.reset();
        reset_loggers_for_tests();
    }

    static Item item(const char* name, const char* typ)
    {
        Item it;
        it.name = QString::fromUtf8(name);
        it.typ = QString::fromLatin1(typ);
        it.unit = QStringLiteral("m2");
        it.color = {200, 40, 40};
        return it;
    }

    Measurement measurement(int id, int item_idx, const char* typ, PointList points)
    {
        Measurement m;
        m.id = id;
        m.item_idx = item_idx;
        m.pdf_path = key;
        m.typ = QString::fromLatin1(typ);
        m.points = std::move(points);
        return m;
    }

    // A floor with the hole of its shaft cut-out, and a kerb line, opened from a saved file.
    KelvoranQt& open_page()
    {
        KelvoranQt writer;
        writer._run_guarded_autosave = [](KelvoranQt&) {};
        key = add_pdf_bytes(writer._pdf_state,
                            write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, "0 0 m 9 9 l S"}}),
                            QStringLiteral("Plan.pdf"))
                  .key;
        writer._pdf_state.set_scale(key, 100.0);
        writer.items = {item("Floor", "Area"), item("Kerb", "Linear"), item("Shaft", "Cutout")};
        Measurement floor = measurement(1, 0, "Area", square(100, 100, 800));
        floor.holes = std::vector<PointList>{square(300, 300, 100)};
        Measurement shaft = measurement(3, 2, "Cutout", square(300, 300, 100));
        shaft.cutout_parent_mid = 1;
        shaft.cutout_hole_index = 0;
        writer.measurements = {floor, measurement(2, 1, "Linear", {{100, 1200}, {900, 1200}}), shaft};
        writer._next_measurement_id = 4;
        writer.current_pdf = key;
        writer.current_page = 0;
        const QString path = home.home_file(QStringLiteral("Page.morv"));
        save_project_file(path, collect_project_snapshot(writer));
        release_project_lock(writer);

        opened = std::make_unique<KelvoranQt>();
        opened->_run_guarded_autosave = [this](KelvoranQt&) { ++autosaves; };
        kelvoran::testing::record_boxes(opened->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        // The items a deletion leaves empty are offered for deletion; these tests keep them.
        opened->prompts.choose = [this](QWidget*, const ChoiceBox& box) {
            choices << box.title + QStringLiteral(": ") + box.text;
            return 1;
        };
        opened->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                          QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            choices << title + QStringLiteral(": ") + text;
            return QMessageBox::No;
        };
        project_controller::open_project_file(*opened, path);
        opened->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(opened.get()));
        opened->view->centerOn(500, 700);
        return *opened;
    }

    void click(KelvoranQt& w, const QPointF& scene, Qt::KeyboardModifiers mods)
    {
        QTest::mouseClick(w.view->viewport(), Qt::LeftButton, mods, w.view->mapFromScene(scene));
    }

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
    static QString status(const KelvoranQt& w) { return w.lbl_status->text(); }

    TempHome home;
    std::unique_ptr<KelvoranQt> opened;
    QStringList boxes;
    QStringList choices;
    QString key;
    int autosaves = 0;
};

TEST_F(SelectionTest, CtrlAndShiftClicksToggleWithTheRedOutline)
{
    KelvoranQt& w = open_page();
    ASSERT_EQ(w.measurements.size(), 3u);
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

    // Nothing under the point: nothing changes. A click without modifiers selects nothing here.
    click(w, {1200, 100}, Qt::ControlModifier);
    click(w, {500, 1201}, Qt::NoModifier);
    EXPECT_TRUE(selected(w).empty());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SelectionTest, DeleteOnThePlanRemovesTheSelectionAndItsHoleAsOneUndoStep)
{
    KelvoranQt& w = open_page();
    const std::size_t steps = w._undo_stack.size();

    // Nothing selected: Delete deletes nothing and records no step.
    w.activateWindow();
    w.view->setFocus();
    QTest::keyClick(w.view->viewport(), Qt::Key_Delete);
    EXPECT_EQ(w.measurements.size(), 3u);
    EXPECT_EQ(w._undo_stack.size(), steps);

    click(w, {350, 350}, Qt::ControlModifier);
    click(w, {500, 1201}, Qt::ControlModifier);
    ASSERT_EQ(selected(w), (std::set<int>{2, 3}));
    w.view->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(w.view));
    const int saves_before = autosaves;
    QTest::keyClick(w.view->viewport(), Qt::Key_Delete);

    ASSERT_EQ(w.measurements.size(), 1u);
    const Measurement& floor = w.measurements.front();
    EXPECT_EQ(floor.id, 1);
    EXPECT_FALSE(floor.holes) << "the cut-out's hole went with it";
    EXPECT_EQ(w._undo_stack.size(), steps + 1);
    EXPECT_EQ(QString::fromStdString(w._undo_stack.back().fields.value("note", std::string())),
              QStringLiteral("Delete measurements"));
    EXPECT_EQ(w._graphics_by_mid.count(2), 0u);
    EXPECT_EQ(w._graphics_by_mid.count(3), 0u);
    EXPECT_EQ(w._graphics_by_mid.count(1), 1u) << "the floor is drawn again without its hole";
    EXPECT_TRUE(selected(w).empty());
    EXPECT_GT(autosaves, saves_before) << "the autosave is written at once";
    EXPECT_EQ(choices,
              QStringList{QStringLiteral("Delete empty items: 2 item(s) no longer have any measurements.")})
        << "the kerb and shaft items were offered and kept";
    EXPECT_EQ(w.items.size(), 3u);

    state_controller::action_undo(w);
    ASSERT_EQ(w.measurements.size(), 3u);
    for (const Measurement& m : w.measurements) {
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
    const int kerb = w.measurements[1].item_idx;
    for (int i = 0; i < 24; ++i)
        w.measurements.push_back(
            measurement(10 + i, kerb, "Linear", {{100.0, 1300.0 + i * 10}, {900.0, 1300.0 + i * 10}}));
    measurement_graphics::redraw_page_measurements(w);
    for (const Measurement& m : w.measurements)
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
    const std::size_t steps = w._undo_stack.size();
    sc::delete_selected_measurements(w);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(w.measurements.size(), 27u) << "No keeps everything";
    EXPECT_EQ(w._undo_stack.size(), steps);
    sc::delete_selected_measurements(w);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(w.measurements.empty());
    EXPECT_EQ(w._undo_stack.size(), steps + 1);
}

} // namespace
} // namespace kelvoran::ui
