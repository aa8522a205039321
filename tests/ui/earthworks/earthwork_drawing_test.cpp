// Drawing earthworks in the real window under the offscreen platform, on a one-page PDF at 100
// scene units per metre: the kind buttons and the item dialog, clicks on the plan, the finished
// record, its label and outlines, height marks and the levels a fill follows, undo and Esc.

#include "kelvoran/earthworks/earthwork_plan.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/earthworks/earthwork_tools.h"
#include "kelvoran/ui/measuring/measurement_paint_layer.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/change_ids.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/label_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGraphicsPathItem>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPen>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <deque>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

// Runs earthwork drawing end to end: buttons are clicked by their text, corners go in as mouse
// events on the current view, and the results are read back from the takeoff records, the graphics
// per id, the labels and the status line. Dialogs and number prompts do not open. SetUp swaps
// their hooks for lambdas that note what was asked and answer from the fixture's fields, so a test
// fills depth_answer, slope_answer or elevations before the press or click that uses them. Every
// test gets its own window, page and scale. Later tests change records directly and send notices,
// to see which graphics a redraw keeps.
class EarthworkDrawing : public ::testing::Test
{
protected:
    // The order matters: the window is shown before the views are scaled and centred, and the page
    // and its scale are set before anything is measured. A failed ASSERT in here makes gtest skip
    // the test body.
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // Autosave becomes a no-op, so nothing is saved through this hook while a test draws.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        win->resize(1500, 1000);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        PdfPageSpec page;
        page.content = "72 720 m 288 720 l S";
        key =
            add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("plan.pdf"))
                .key;
        win->pdf_section().current_pdf = key;
        // Document and page are made current by hand, since the bytes were added straight to the
        // state rather than opened through the window.
        win->pdf_section().current_page = 0;
        win->scene->setSceneRect(0, 0, 2000, 2000);
        win->pdf_section()._pdf_state.set_scale(key, 100.0);
        // Snapping and ortho would be free to shift a clicked corner. With both off, the corners
        // stay where the test puts them and the expected areas hold.
        win->chk_snap->setChecked(false);
        win->chk_ortho->setChecked(false);
        // Two scene units a pixel: clicks land on even scene coordinates, so a 10 m square stays one.
        for (QGraphicsView* view : {static_cast<QGraphicsView*>(win->measure_view),
                                    static_cast<QGraphicsView*>(win->earthworks_view)}) {
            // QGraphicsView::scale multiplies the transform already there, so it is reset first.
            // Otherwise 0.5 would be relative to whatever zoom the window chose.
            view->resetTransform();
            view->scale(0.5, 0.5);
            view->centerOn(700, 700);
        }
        win->prompts.information = [this](QWidget*, const QString& title, const QString& text) {
            boxes << title + QStringLiteral(": ") + text;
        };
        // Stands in for running the dialog: it fills the fields and returns Accepted, so the
        // caller goes on as after OK. An answer that is not set leaves the field at the dialog's
        // own value. The enabled state is noted for each dialog, and a dialog without a depth mode
        // box counts as disabled.
        win->prompts.run_dialog = [this](QDialog& dialog) {
            titles << dialog.windowTitle();
            auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("earthwork_dialog_depth_mode"));
            mode_enabled << (mode != nullptr && mode->isEnabled());
            if (depth_answer)
                dialog.findChild<QDoubleSpinBox*>(QStringLiteral("earthwork_dialog_depth"))
                    ->setValue(*depth_answer);
            if (slope_answer)
                dialog.findChild<QDoubleSpinBox*>(QStringLiteral("earthwork_dialog_slope"))
                    ->setValue(*slope_answer);
            return static_cast<int>(QDialog::Accepted);
        };
        // Hands out one queued elevation per prompt, in the order of the clicks. With the queue
        // empty it returns no value, so a test must queue as many elevations as it places marks.
        win->prompts.number = [this](QWidget*, const QString& title, const QString& label, double, double,
                                     double, int) -> std::optional<double> {
            asked << title + QStringLiteral(" | ") + label;
            if (elevations.empty())
                return std::nullopt;
            const double next = elevations.front();
            elevations.pop_front();
            return next;
        };
    }

    // Gives the first button with exactly this text among all the window's descendants, or null.
    // The search does not look at visibility or at the workspace the button sits on.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : win->findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // The enabled check comes first because click() on a disabled button does nothing, and the
    // failure would then show up far from its cause. A failed ASSERT here leaves this helper, not
    // the test that called it.
    void press(const QString& text) const
    {
        QPushButton* b = button(text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        ASSERT_TRUE(b->isEnabled()) << text.toStdString();
        b->click();
    }
    // Reads win->view on each call, because switching the workspace points it at another view. The
    // result is a whole pixel, which at half scale is a step of two scene units.
    QPoint pixel(const QPointF& scene) const { return win->view->mapFromScene(scene); }
    void click(const QPointF& scene) const
    {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
    }
    // The last corner gets a plain click and then the double-click that finishes, both on the same
    // pixel. That pair adds no extra corner: the excavation test does the same with four corners
    // and stores four points. The list must not be empty, as back() is read.
    void draw(const std::vector<QPointF>& points) const
    {
        for (const QPointF& p : points)
            click(p);
        QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, pixel(points.back()));
        QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, pixel(points.back()));
    }
    // Corners run round the square from its top left, in scene units. At 100 units a metre a side
    // of 1000 is 10 m.
    std::vector<QPointF> square(double x, double y, double side) const
    {
        return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
    }
    QString status() const { return win->lbl_status->text(); }
    // Gives the first record of the kind, or null. The pointer goes into the earthworks vector, so
    // adding a record or undoing can leave it dangling. Tests look the record up again after each
    // such step.
    const EarthworkMeasurement* find(const QString& kind) const
    {
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.kind == kind)
                return &e;
        }
        return nullptr;
    }
    // Goes through the earthwork's graphics and returns the first text found, or an empty string.
    // Looking up with [] adds an empty entry for an unknown id, so tests that check for no entry
    // use count instead.
    QString label_of(int id) const
    {
        for (const QGraphicsItem* g : win->_earthwork_graphics_by_id[id]) {
            const QString text = kelvoran::testing::label_graphic_text(g);
            if (!text.isEmpty())
                return text;
        }
        return {};
    }
    // Looks at path items and passes over the rest, such as labels. rgb() leaves out alpha, so a
    // translucent pen matches its opaque colour.
    bool has_pen(int id, const QColor& colour) const
    {
        for (const QGraphicsItem* g : win->_earthwork_graphics_by_id[id]) {
            if (const auto* path = dynamic_cast<const QGraphicsPathItem*>(g);
                path && path->pen().color().rgb() == colour.rgb())
                return true;
        }
        return false;
    }

    // Declared before the window, so it is set up first and torn down after the window is gone.
    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QString key;
    QStringList boxes;
    QStringList titles;
    QList<bool> mode_enabled;
    QStringList asked;
    // While empty, the dialog keeps its own depth. The same goes for the slope below.
    std::optional<double> depth_answer;
    std::optional<double> slope_answer;
    // Used up from the front, one for each number prompt.
    std::deque<double> elevations;
};

TEST_F(EarthworkDrawing, ExcavationMarksFillUndoAndEsc)
{
    // Depth 2 m with 45 degree slopes widens the 10 m square by 2 m on each side at the top. The
    // areas are 100 m² at the bottom and 14 × 14 = 196 m² at the top, so the volume is 2 / 3 ×
    // (100 + 196 + √(100 × 196)) = 2 / 3 × 436 = 290.67 m³.
    depth_answer = 2.0;
    slope_answer = 45.0;
    press(QStringLiteral("Excavation"));
    ASSERT_EQ(titles, QStringList{QStringLiteral("New Excavation item")});
    EXPECT_TRUE(mode_enabled.value(0));
    ASSERT_EQ(win->mode, ToolMode::EarthworkPolygon);
    EXPECT_EQ(status(), QStringLiteral("Earthworks: draw polygon, double-click to finish."));

    // The live label shows what the finish would store, before the last corner is placed.
    const std::vector<QPointF> pit = square(200, 200, 1000);
    for (int i = 0; i < 3; ++i)
        click(pit[static_cast<std::size_t>(i)]);
    // A move with no button held over the fourth corner, while three are placed. sendEvent
    // delivers it before returning, so the label can be read on the next line.
    QMouseEvent move(QEvent::MouseMove, pixel(pit[3]), win->view->viewport()->mapToGlobal(pixel(pit[3])),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(win->view->viewport(), &move);
    ASSERT_NE(win->_temp_preview_label, nullptr);
    EXPECT_EQ(kelvoran::testing::label_graphic_text(win->_temp_preview_label),
              QStringLiteral("Excavation - 290.67 m³ / area 100.00 m²"));
    // The label above already gave the finished numbers. This click and the double-click place the
    // fourth corner for real and store the record.
    click(pit[3]);
    QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, pixel(pit[3]));

    ASSERT_EQ(win->takeoff_section().earthworks.size(), 1u);
    const EarthworkMeasurement& dug = win->takeoff_section().earthworks.front();
    EXPECT_EQ(dug.kind, QStringLiteral("excavation"));
    EXPECT_EQ(dug.points.size(), 4u);
    EXPECT_NEAR(dug.value, 290.667, 1e-3);
    EXPECT_TRUE(dug.net);
    EXPECT_EQ(dug.color, (Rgb{217, 91, 67}));
    EXPECT_EQ(label_of(dug.id), QStringLiteral("Excavation: 100.00 m² / 290.67 m³"));
    // The widened calculation outline in orange, and the red slope sides of the pit.
    EXPECT_TRUE(has_pen(dug.id, QColor(0xff, 0xb0, 0x20)));
    EXPECT_TRUE(has_pen(dug.id, QColor(0xff, 0x1f, 0x1f)));
    EXPECT_EQ(win->mode, ToolMode::EarthworkPolygon);
    EXPECT_EQ(status(),
              QStringLiteral("Earthworks: Excavation active. Draw another Excavation or press Esc to stop."));

    // Height marks: existing ground at 100 m, planned at 101 m, round the fill to come.
    elevations = {100.0, 100.0, 100.0};
    press(QStringLiteral("Existing level"));
    ASSERT_EQ(win->mode, ToolMode::EarthworkPoint);
    for (const QPointF& p : {QPointF(1300, 100), QPointF(1900, 100), QPointF(1600, 900)})
        click(p);
    elevations = {101.0, 101.0, 101.0};
    press(QStringLiteral("Planned level"));
    for (const QPointF& p : {QPointF(1300, 120), QPointF(1900, 120), QPointF(1600, 880)})
        click(p);
    // Six marks mean six prompts. With the pit, that makes the seven records counted below.
    ASSERT_EQ(asked.size(), 6);
    EXPECT_EQ(asked.front(), QStringLiteral("Existing level | Elevation (m):"));
    EXPECT_EQ(asked.back(), QStringLiteral("Planned level | Elevation (m):"));
    EXPECT_EQ(win->takeoff_section().earthworks.size(), 7u);

    // A fill of depth 0 takes its volume from the levels; its dialog keeps the depth mode off.
    depth_answer.reset();
    // Both answers are cleared, or the fill would take over the pit's 2 m and 45 degrees.
    slope_answer.reset();
    press(QStringLiteral("Fill"));
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles.back(), QStringLiteral("New Fill item"));
    EXPECT_FALSE(mode_enabled.back());
    draw(square(1400, 200, 400));
    const EarthworkMeasurement* fill = find(QStringLiteral("fill"));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->depth_mode, QStringLiteral("manual"));
    // Existing ground lies flat at 100 m and the planned surface flat at 101 m, so the fill is 1 m
    // thick. The 400-unit square is 4 m × 4 m, which gives 16 m³.
    EXPECT_NEAR(fill->value, 16.0, 0.05);
    const int fill_id = fill->id;

    // One more planned mark raises the surface inside the fill, and the fill follows it.
    elevations = {103.0};
    press(QStringLiteral("Planned level"));
    // The new mark sits at the centre of the fill, which spans 1400 to 1800 across and 200 to 600
    // down, so the raised surface must add to its volume.
    click(QPointF(1600, 400));
    // Looked up again, because the new mark was added to the vector that the old pointer went
    // into.
    fill = find(QStringLiteral("fill"));
    ASSERT_NE(fill, nullptr);
    EXPECT_GT(fill->value, 17.0);
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 9u);

    // Ctrl+Z takes back that mark alone, and the fill its volume before it.
    win->activateWindow();
    win->view->setFocus();
    QTest::keyClick(win->view->viewport(), Qt::Key_Z, Qt::ControlModifier);
    // One step takes the records from nine to eight. The fill's recalculation belongs to the same
    // step as the mark that caused it, so no second undo is needed to get 16 m³ back.
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 8u);
    fill = find(QStringLiteral("fill"));
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->id, fill_id);
    EXPECT_NEAR(fill->value, 16.0, 0.05);
    ASSERT_NE(find(QStringLiteral("excavation")), nullptr);

    // Leaves a fill with one corner placed, so that Esc has unfinished points to drop as well as a
    // tool to stop.
    press(QStringLiteral("Fill"));
    click(QPointF(300, 1500));
    QTest::keyClick(win->view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_TRUE(win->_temp_points.empty());
    EXPECT_FALSE(win->_earthwork_new_measurement_active);
    EXPECT_EQ(status(), QStringLiteral("Earthworks tool stopped."));

    press(QStringLiteral("Refresh earthworks"));
    // The count is 1 because the pit is the single excavation here and it is net; the fill and the
    // marks do not count.
    EXPECT_EQ(status(), QStringLiteral("Earthworks refreshed. Recalculated 1 net excavation(s)."));
    // Checked last, so it covers the whole run: no step may have put up an information box.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkDrawing, EachDrawnObjectIsOneUndoStep)
{
    // A measurement-free project: the first Ctrl+Z after two drawings keeps the first.
    slope_answer = 0.0;
    depth_answer = 1.0;
    // One press serves both drawings, since the tool stays active after a finish.
    press(QStringLiteral("Excavation"));
    draw(square(200, 200, 400));
    draw(square(800, 200, 400));
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 2u);
    const int first = win->takeoff_section().earthworks.front().id;
    state_controller::action_undo(*win);
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 1u);
    EXPECT_EQ(win->takeoff_section().earthworks.front().id, first);
    // The graphics follow the restored list: the second pit has left the plan.
    EXPECT_EQ(win->_earthwork_graphics_by_id.count(first + 1), 0u);
    EXPECT_EQ(win->_earthwork_graphics_by_id.count(first), 1u);
}

TEST_F(EarthworkDrawing, DialogOnlyLetsExcavationsMeasureFromLevels)
{
    struct Case
    {
        const char* button;
        const char* title;
        bool mode_on;
        bool net_on;
    };
    const Case cases[] = {
        {"Excavation", "New Excavation item", true, true},
        {"Fill", "New Fill item", false, false},
        {"Stripping", "New Stripping item", false, false},
        {"Road/Area", "New Road/Area item", false, false},
        {"Pipe/Cable", "New Pipe/Cable item", false, false},
    };
    // Excavation comes first and leaves the panel on "bottom_level". The kinds after it must
    // therefore set the mode back to "manual" rather than inherit it.
    for (const Case& c : cases) {
        QCheckBox* net = nullptr;
        QDoubleSpinBox* depth = nullptr;
        // Replaces SetUp's answers for this round. It captures the round's locals by reference, so
        // each round installs its own before pressing a button. The two widget pointers belong to
        // the dialog and are read only inside the lambda.
        win->prompts.run_dialog = [&](QDialog& dialog) {
            titles << dialog.windowTitle();
            mode_enabled
                << dialog.findChild<QComboBox*>(QStringLiteral("earthwork_dialog_depth_mode"))->isEnabled();
            net = dialog.findChild<QCheckBox*>(QStringLiteral("earthwork_dialog_net"));
            depth = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("earthwork_dialog_depth"));
            EXPECT_EQ(net->isChecked(), c.net_on) << c.button;
            // Depths run to 100 km, a bottom level as far below 0 in that mode.
            EXPECT_EQ(depth->maximum(), 100000.0) << c.button;
            if (c.mode_on) {
                auto* mode = dialog.findChild<QComboBox*>(QStringLiteral("earthwork_dialog_depth_mode"));
                // The mode is switched before the depth is set, because a spin box clamps setValue
                // to its current range and the −4.5 below needs the range that goes under zero.
                mode->setCurrentIndex(mode->findData(QStringLiteral("bottom_level")));
                EXPECT_EQ(depth->minimum(), -100000.0);
                depth->setValue(-4.5);
            }
            return static_cast<int>(QDialog::Accepted);
        };
        press(QString::fromLatin1(c.button));
        EXPECT_EQ(titles.back(), QString::fromLatin1(c.title));
        EXPECT_EQ(mode_enabled.back(), c.mode_on) << c.button;
        // Read from the panel after the dialog has returned, which shows that the accepted choice
        // reached the controls outside it.
        const QString mode = win->earth_depth_mode_combo->currentData().toString();
        EXPECT_EQ(mode, c.mode_on ? QStringLiteral("bottom_level") : QStringLiteral("manual")) << c.button;
        if (c.mode_on) {
            EXPECT_DOUBLE_EQ(win->earth_depth_spin->value(), -4.5);
        }
        // Stops the tool, so each kind starts from the select mode.
        QTest::keyClick(win->view->viewport(), Qt::Key_Escape);
    }
}

TEST_F(EarthworkDrawing, UnscaledDrawingsMeasureOnceTheScaleIsSet)
{
    // A scale of 0 stands for none set. The drawing is still stored with its points, but its value
    // stays 0 until a scale is known.
    win->pdf_section()._pdf_state.set_scale(key, 0.0);
    depth_answer = 1.0;
    slope_answer = 0.0;
    press(QStringLiteral("Excavation"));
    draw(square(200, 200, 1000));
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 1u);
    EXPECT_EQ(win->takeoff_section().earthworks.front().value, 0.0);
    // 1:100 is 150 / 0.0254 / 100 scene units a metre: the 1000-unit square is 7.17 m on a side.
    scale_controller::set_scale_ratio(*win, 100.0);
    // 150 / 0.0254 / 100 is about 59.06 units a metre, so the side is 1000 / 59.06 = 16.93 m and
    // the area 286.74 m². At a depth of 1 m with vertical sides the volume is the same number, so
    // the value is compared with side × side.
    const double side = 1000.0 / (150.0 / 0.0254 / 100.0);
    EXPECT_NEAR(win->takeoff_section().earthworks.front().value, side * side, 1e-6);
    // The label must have been redrawn too: it is searched for the new figure with two decimals,
    // 286.74.
    EXPECT_NE(
        label_of(win->takeoff_section().earthworks.front().id).indexOf(QString::number(side * side, 'f', 2)),
        -1)
        << label_of(win->takeoff_section().earthworks.front().id).toStdString();
}

TEST_F(EarthworkDrawing, SelectedEarthworksAreDrawnLiveOverThePicture)
{
    depth_answer = 1.0;
    press(QStringLiteral("Fill"));
    draw(square(200, 200, 600));
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 1u);
    const int id = win->takeoff_section().earthworks.front().id;
    // A reference into the map, fit for use up to the rebuild further down. After that the
    // graphics are fetched by id again.
    const QList<QGraphicsItem*>& graphics = win->_earthwork_graphics_by_id[id];
    ASSERT_FALSE(graphics.isEmpty());
    EXPECT_EQ(earthwork_graphics::owner_of(graphics.front()), id);
    EXPECT_TRUE(measurement_paint_layer::pictured_graphics(*win)(graphics.front()));
    // One graphic is selected, yet the loop below expects every graphic of the earthwork to leave
    // the picture. The choice goes by earthwork, not by single item.
    graphics.front()->setSelected(true);
    // The predicate is asked for anew after the selection changed, so the check does not lean on
    // an answer made for the earlier state.
    const auto pictured = measurement_paint_layer::pictured_graphics(*win);
    for (const QGraphicsItem* graphic : graphics)
        EXPECT_FALSE(pictured(graphic));
    // A redraw keeps the selection, and the earthwork in vertex edit stays live too.
    earthwork_graphics::rebuild_graphics(*win);
    EXPECT_TRUE(win->_earthwork_graphics_by_id[id].front()->isSelected());
    // The selection is cleared first, so that the edit id alone must keep the earthwork out of the
    // picture.
    win->scene->clearSelection();
    win->_earthwork_edit_id = id;
    EXPECT_FALSE(
        measurement_paint_layer::pictured_graphics(*win)(win->_earthwork_graphics_by_id[id].front()));
}

TEST_F(EarthworkDrawing, ARedrawMakesAnewOnlyTheGraphicsOfWhatChanged)
{
    depth_answer = 1.0;
    press(QStringLiteral("Fill"));
    draw(square(200, 200, 600));
    draw(square(1200, 200, 600));
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 2u);
    const int a = win->takeoff_section().earthworks[0].id;
    const int b = win->takeoff_section().earthworks[1].id;
    // Copies of the lists, not references: they hold the old pointers to compare with after each
    // redraw. Once an item has been deleted, its pointer may be compared but not followed.
    const QList<QGraphicsItem*> first_a = win->_earthwork_graphics_by_id[a];
    const QList<QGraphicsItem*> first_b = win->_earthwork_graphics_by_id[b];
    ASSERT_FALSE(first_a.isEmpty());
    ASSERT_FALSE(first_b.isEmpty());
    // Nothing changed: both keep their graphics.
    announce(*win, Change::EarthworksChanged);
    EXPECT_EQ(win->_earthwork_graphics_by_id[a], first_a);
    EXPECT_EQ(win->_earthwork_graphics_by_id[b], first_b);
    // The second one moves: it keeps its graphics, each set where the earthwork now stands. (A new
    // graphic may take the place in memory of one just deleted: the old ones carry a mark.)
    constexpr int kOld = 4711;
    std::vector<QPointF> first_centres;
    for (QGraphicsItem* g : first_b) {
        first_centres.push_back(g->sceneBoundingRect().center());
        g->setData(kOld, true);
    }
    const QString first_label = label_of(b);
    // The record is changed behind the window's back; the notice that follows is what makes the
    // graphics catch up.
    for (Point& point : win->takeoff_section().earthworks[1].points)
        point.x += 300.0;
    announce(*win, Change::EarthworksChanged);
    EXPECT_EQ(win->_earthwork_graphics_by_id[a], first_a);
    ASSERT_EQ(win->_earthwork_graphics_by_id[b], first_b);
    for (qsizetype i = 0; i < first_b.size(); ++i) {
        EXPECT_TRUE(first_b[i]->data(kOld).isValid()) << i;
        EXPECT_NEAR(first_b[i]->sceneBoundingRect().center().x(), first_centres[i].x() + 300.0, 2.0) << i;
        EXPECT_NEAR(first_b[i]->sceneBoundingRect().center().y(), first_centres[i].y(), 1e-6) << i;
    }
    // A shift leaves area and volume as they were, so the label must read the same.
    EXPECT_EQ(label_of(b), first_label);
    // Made deeper it shows another volume, in graphics drawn anew; the old ones go.
    win->takeoff_section().earthworks[1].depth = 2.0;
    announce_earthworks(*win, {b});
    // Queued events are delivered and finish_retired is called before the scene is searched, so
    // the loop below sees it after the old items have been dealt with.
    QCoreApplication::sendPostedEvents();
    earthwork_graphics::finish_retired(win->scene);
    const QList<QGraphicsItem*> moved_b = win->_earthwork_graphics_by_id[b];
    ASSERT_FALSE(moved_b.isEmpty());
    EXPECT_NE(label_of(b), first_label);
    // Searches the whole scene rather than the map, since an old item could have left the map and
    // still be on the plan.
    for (const QGraphicsItem* g : win->scene->items())
        EXPECT_FALSE(g->data(kOld).isValid());
    EXPECT_EQ(win->_earthwork_graphics_by_id[a], first_a);
    // A graphic shifted behind the redraw's back (a preview left over) is not trusted: the
    // earthwork is drawn again at its record.
    first_a.front()->setPos(50.0, 0.0);
    earthwork_graphics::rebuild_graphics(*win);
    const QList<QGraphicsItem*> redrawn_a = win->_earthwork_graphics_by_id[a];
    ASSERT_FALSE(redrawn_a.isEmpty());
    EXPECT_NE(redrawn_a.front(), first_a.front());
    EXPECT_EQ(redrawn_a.front()->pos(), QPointF(0.0, 0.0));
    EXPECT_EQ(win->_earthwork_graphics_by_id[b], moved_b);
    // A hidden earthwork's graphics go; afresh makes every graphic anew.
    win->takeoff_section()._hidden_earthwork_ids.insert(b);
    earthwork_graphics::rebuild_graphics(*win);
    EXPECT_TRUE(win->_earthwork_graphics_by_id[b].isEmpty());
    EXPECT_EQ(win->scene->items().count(moved_b.front()), 0);
    // Nothing about the first earthwork has changed since its last redraw, so it is the argument
    // true that forces new graphics.
    earthwork_graphics::rebuild_graphics(*win, true);
    EXPECT_NE(win->_earthwork_graphics_by_id[a].front(), redrawn_a.front());
}

// A notice names the earthworks an edit added: they alone are drawn. One added on the page beside
// them, which the notice does not name, is drawn all the same.
TEST_F(EarthworkDrawing, EarthworksAddedAreDrawnWhetherTheNoticeNamesThemOrNot)
{
    depth_answer = 1.0;
    press(QStringLiteral("Fill"));
    draw(square(200, 200, 600));
    ASSERT_EQ(win->takeoff_section().earthworks.size(), 1u);
    // Copied by value, because the push_back calls below may move the vector's contents and leave
    // a reference dangling.
    const EarthworkMeasurement drawn = win->takeoff_section().earthworks[0];
    const QList<QGraphicsItem*> first = win->_earthwork_graphics_by_id[drawn.id];
    ASSERT_FALSE(first.isEmpty());
    // Appends a shifted twin under the given id and sends no notice, so it stays undrawn until the
    // next announce.
    const auto added = [&](int id, double x) {
        EarthworkMeasurement e = drawn;
        e.id = id;
        for (Point& p : e.points)
            p.x += x;
        win->takeoff_section().earthworks.push_back(e);
    };
    added(drawn.id + 1, 1000.0);
    announce_earthworks(*win, {drawn.id + 1});
    EXPECT_EQ(win->_earthwork_graphics_by_id[drawn.id], first);
    EXPECT_FALSE(win->_earthwork_graphics_by_id[drawn.id + 1].isEmpty());
    added(drawn.id + 2, 2000.0);
    added(drawn.id + 3, 3000.0);
    // Two records are new but the notice names one. The record with id + 3 has to be found by the
    // redraw itself.
    announce_earthworks(*win, {drawn.id + 2});
    // Each twin must stand at its own place: the one with id + 2, for example, 2000 units right of
    // the first. That shows its graphics come from its own record and not from the one it was
    // copied from.
    for (int id = drawn.id + 1; id <= drawn.id + 3; ++id) {
        SCOPED_TRACE(id);
        ASSERT_FALSE(win->_earthwork_graphics_by_id[id].isEmpty());
        EXPECT_NEAR(win->_earthwork_graphics_by_id[id].front()->sceneBoundingRect().center().x(),
                    first.front()->sceneBoundingRect().center().x() + (id - drawn.id) * 1000.0, 2.0);
    }
}

TEST_F(EarthworkDrawing, TheWorkspaceSwitchAndTheTopBarMenuReachTheEarthworks)
{
    // Earthworks that came without a notice (as a file read does) are drawn and listed when their
    // workspace is shown.
    EarthworkMeasurement pit;
    pit.id = 7;
    pit.kind = QStringLiteral("excavation");
    pit.name = QStringLiteral("Pit");
    pit.pdf_path = key;
    pit.points = {{100, 100}, {600, 100}, {600, 600}, {100, 600}};
    pit.depth = 1.0;
    // Written straight into the list with no notice, so the map has no entry for id 7 until the
    // workspace is shown.
    win->takeoff_section().earthworks = {pit};
    QTabWidget* workspaces = win->measure_workspace_tabs;
    const int earthworks_page = workspaces->indexOf(win->tab_earthworks);
    ASSERT_GE(earthworks_page, 0);
    // The earthworks page must not be the current one yet, or setCurrentIndex would change nothing
    // and send no signal.
    ASSERT_NE(workspaces->currentIndex(), earthworks_page);
    EXPECT_EQ(win->_earthwork_graphics_by_id.count(7), 0u);
    workspaces->setCurrentIndex(earthworks_page);
    EXPECT_EQ(win->view, win->earthworks_view);
    EXPECT_EQ(win->_earthwork_graphics_by_id.count(7), 1u);
    ASSERT_EQ(win->earth_table->rowCount(), 1);
    EXPECT_EQ(win->earth_table->item(0, 1)->text(), QStringLiteral("Pit"));
    // The test gives the pit no value. Its 500-unit sides are 5 m, so 5 × 5 × 1 m makes 25 m³,
    // worked out when the workspace was shown.
    EXPECT_NEAR(win->takeoff_section().earthworks.front().value, 25.0, 1e-9);
    // Picks a page other than the earthworks one, wherever that stands among the tabs.
    workspaces->setCurrentIndex(earthworks_page == 0 ? 1 : 0);
    EXPECT_EQ(win->view, win->measure_view);

    // The top bar's entries start the same tools; "From template" opens the template picker.
    QMenu* menu = win->btn_earthworks_menu->menu();
    ASSERT_NE(menu, nullptr);
    QAction* existing = nullptr;
    QAction* from_template = nullptr;
    QAction* fill = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QLatin1String("Existing level"))
            existing = action;
        if (action->text() == QLatin1String("From template"))
            from_template = action;
        if (action->text() == QLatin1String("Fill"))
            fill = action;
    }
    // All three must be found before any is used, since a missing entry would leave a null pointer
    // to trigger.
    ASSERT_TRUE(existing && from_template && fill);
    EXPECT_TRUE(from_template->isEnabled());
    // Starting a level goes straight to point mode; the elevation is asked for at each click on
    // the plan. The fill below opens its item dialog first, which is why its title is checked.
    existing->trigger();
    EXPECT_EQ(win->mode, ToolMode::EarthworkPoint);
    EXPECT_EQ(win->_earthwork_tool, QStringLiteral("existing_level"));
    fill->trigger();
    EXPECT_EQ(titles.back(), QStringLiteral("New Fill item"));
    EXPECT_EQ(win->mode, ToolMode::EarthworkPolygon);
    EXPECT_EQ(win->_earthwork_tool, QStringLiteral("fill"));
}

} // namespace
} // namespace kelvoran::ui
