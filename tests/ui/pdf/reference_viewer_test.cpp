// The read-only reference PDF viewer in the real window: opening (refused without PDFs, raised while
// visible, freed once closed), the page shown with the plan's rotation and scene units under the
// plan's pixel cap, page browsing, the two-click measurement with its texts and copies, and a
// measurement on a real drawing.

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_renderer.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/reference_measure.h"
#include "kelvoran/project/scale_utils.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/pdf/reference_pdf_viewer.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/page_render_wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <cmath>
#include <memory>
#include <vector>

namespace kelvoran::ui {
namespace {

using testing::RenderGate;
using testing::TempHome;

// One message box the window asked for. The tests compare the kind, title and text, so each part
// is kept exactly as it was passed to the prompt.
struct Box
{
    QString kind;
    QString title;
    QString text;
};

// Every test gets a fresh main window whose message boxes are recorded in boxes instead of shown.
// A test registers PDFs in the window's state, opens the viewer through the same action the user
// triggers, then reads the dialog's widgets and members directly. The window owns the dialog, so a
// viewer pointer must not be used after the dialog is closed and deferred deletions have run.
class ReferenceViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = std::make_unique<KelvoranQt>();
        // Replaced by an empty function so that no autosave runs while a test changes the project.
        win->_run_guarded_autosave = [](KelvoranQt&) {};
        // The replacements return at once, so an expected refusal or render failure cannot stop
        // the test in a modal dialog. Tests that expect no message check that boxes is still
        // empty.
        win->prompts.information = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back({QStringLiteral("information"), title, text});
        };
        win->prompts.critical = [this](QWidget*, const QString& title, const QString& text) {
            boxes.push_back({QStringLiteral("critical"), title, text});
        };
    }

    // The prompt functions write to boxes through the captured fixture pointer, and boxes is
    // declared after win, so plain member destruction would remove boxes first. Resetting here
    // destroys the window while boxes and home still exist.
    void TearDown() override { win.reset(); }

    // Registers a PDF of `pages` US Letter pages, each with a diagonal line, under a display name.
    QString add_pdf(const QString& name, int pages, PdfRect media_box = {0, 0, 612, 792})
    {
        // Each page gets the same media box and a page rotation of 0, so a turned page in a test
        // comes from the project state and not from the PDF itself.
        std::vector<PdfPageSpec> specs;
        for (int i = 0; i < pages; ++i)
            specs.push_back(PdfPageSpec{media_box, 0, "0 0 m 300 300 l S"});
        // The returned key, not the display name, is what current_pdf, set_scale, set_rotation and
        // load_page take.
        return add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf(specs), name).key;
    }

    // Goes through the menu action, then reads the pointer the window keeps. The result is null
    // when the action refused to open, and it is the same dialog as before when a viewer is
    // already visible.
    ReferencePdfViewerDialog* open_viewer()
    {
        reference_pdf_viewer::action_show_reference_pdf_viewer(*win);
        return qobject_cast<ReferencePdfViewerDialog*>(win->_reference_pdf_viewer.data());
    }

    // A widget released with deleteLater lives until its DeferredDelete event is handled, and
    // processEvents() does not handle those by itself. Sending them explicitly lets a test check
    // right after closing that the dialog is gone.
    static void free_closed_widgets() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Delivers events until the viewer's raster has arrived; false when it has not within a minute.
    static bool wait_for_raster(const ReferencePdfViewerDialog* viewer)
    {
        // A test body runs no event loop, so a raster finished on the render thread reaches the
        // viewer only when events are processed here. The loop also ends when a render fails,
        // because nothing is pending then; callers check boxes or the pixmap to tell the two
        // apart.
        QElapsedTimer timer;
        timer.start();
        while (viewer->render_pending()) {
            if (timer.elapsed() > 60000)
                return false;
            QThread::msleep(2);
            QCoreApplication::processEvents();
        }
        return true;
    }

    // Holds the state shared by the plan and the viewer that the tests use: page_render_hook,
    // which runs inside a render, and the raster cache.
    KelvoranQt::PdfWorkspace& workspace() { return tile_renderer::workspace(*win); }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    std::vector<Box> boxes;
};

// The action and the button both stay enabled without PDFs, so the refusal has to come from the
// opening code. One trigger and one click must therefore give two identical boxes and no dialog.
TEST_F(ReferenceViewer, WithoutPdfsItIsRefusedWithABox)
{
    ASSERT_NE(win->act_show_reference_pdf_viewer, nullptr);
    EXPECT_TRUE(win->act_show_reference_pdf_viewer->isEnabled());
    EXPECT_TRUE(win->btn_reference_pdf_viewer->isEnabled());

    win->act_show_reference_pdf_viewer->trigger();
    QTest::mouseClick(win->btn_reference_pdf_viewer, Qt::LeftButton);

    ASSERT_EQ(boxes.size(), 2u);
    for (const Box& box : boxes) {
        EXPECT_EQ(box.kind, QStringLiteral("information"));
        EXPECT_EQ(box.title, QStringLiteral("PDF Viewer"));
        EXPECT_EQ(box.text, QStringLiteral("Add a PDF to the project first."));
    }
    EXPECT_TRUE(win->_reference_pdf_viewer.isNull());
}

TEST_F(ReferenceViewer, APdfListedButNotOpenLeavesAnEmptyViewer)
{
    // Only the order list gets this key and no document is stored for it. The project then counts
    // as having a PDF, so opening is not refused, but the viewer has nothing to put in its list.
    win->pdf_section()._pdf_state.order.append(QStringLiteral("embedded://gone.pdf#0123456789ab"));
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->cb_pdf->count(), 0);
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("No PDFs are loaded in this project."));
    EXPECT_EQ(viewer->lbl_page->text(), QStringLiteral("Page: 0/0"));
    // With no page in the scene a click has nothing to measure on, so the point must be dropped
    // and not kept for a later page.
    viewer->add_measure_point(QPointF(1, 1));
    EXPECT_TRUE(viewer->_points.isEmpty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReferenceViewer, ItOpensOnTheCurrentPageAndIsBuiltAsGiven)
{
    const QString first = add_pdf(QStringLiteral("Site.pdf"), 1);
    const QString second = add_pdf(QStringLiteral("Floors.pdf"), 3);
    win->pdf_section()._pdf_state.set_scale(second, scale_from_ratio(100.0));
    win->pdf_section()._pdf_state.set_rotation(second, 90);
    win->pdf_section().current_pdf = second;
    // Page indexes start at 0 and the label counts from 1, so index 2 of the three pages reads
    // "Page: 3/3".
    win->pdf_section().current_page = 2;

    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(viewer->isModal());
    EXPECT_EQ(viewer->parent(), win.get());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("PDF Viewer"));
    ASSERT_EQ(viewer->cb_pdf->count(), 2);
    EXPECT_EQ(viewer->cb_pdf->itemText(0), QStringLiteral("Site.pdf"));
    EXPECT_EQ(viewer->cb_pdf->itemData(0).toString(), first);
    EXPECT_EQ(viewer->cb_pdf->itemData(1).toString(), second);
    EXPECT_GE(viewer->cb_pdf->minimumWidth(), 260);
    EXPECT_GE(viewer->lbl_result->minimumWidth(), 360);
    EXPECT_EQ(viewer->btn_prev->text(), QStringLiteral("<"));
    EXPECT_EQ(viewer->btn_prev->toolTip(), QStringLiteral("Previous page"));
    EXPECT_EQ(viewer->btn_next->toolTip(), QStringLiteral("Next page"));

    EXPECT_EQ(viewer->cb_pdf->currentIndex(), 1);
    EXPECT_EQ(viewer->_pdf_key, second);
    EXPECT_EQ(viewer->_page_index, 2);
    EXPECT_EQ(viewer->lbl_page->text(), QStringLiteral("Page: 3/3"));
    // At 150 scene units per inch a metre on paper is 150 / 0.0254 = 5905.5 units; at 1:100 that
    // leaves 59.06 units per real metre.
    EXPECT_EQ(viewer->lbl_scale->text(), QStringLiteral("Scale: 59.06 px/m"));
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("Click two points to measure distance and angle."));

    // The page lies in the plan's scene units, turned by the PDF's rotation: a letter page on its side.
    ASSERT_NE(viewer->_pixmap_item, nullptr);
    // The low z value keeps the page beneath items left at the default of 0, such as a measurement
    // drawn over it.
    EXPECT_EQ(viewer->_pixmap_item->zValue(), -100.0);
    // The 612 x 792 point page turned by 90 degrees is 792 points wide and 612 high. At 150 units
    // per 72 points that makes 1650 x 1275 scene units.
    const QRectF box = viewer->_pixmap_item->sceneBoundingRect();
    EXPECT_NEAR(box.width(), 792 * 150.0 / 72.0, 1.0);
    EXPECT_NEAR(box.height(), 612 * 150.0 / 72.0, 1.0);
    EXPECT_EQ(viewer->scene->sceneRect(), box);

    // An imperial project shows the scale per foot.
    win->standard_section().unit_system = QStringLiteral("imperial");
    // The unit is changed before the page is loaded, so the labels written by this load use it:
    // 59.0551 px/m * 0.3048 m/ft = 18.00 px/ft.
    viewer->load_page(second, 0);
    EXPECT_EQ(viewer->lbl_scale->text(), QStringLiteral("Scale: 18.00 px/ft"));
    // And the distance in feet: 18 scene units are one foot; the copy stays in metres.
    viewer->add_measure_point(QPointF(10, 10));
    viewer->add_measure_point(QPointF(28, 10));
    EXPECT_EQ(viewer->lbl_result->text(),
              QStringLiteral("Distance: 1.000 ft | Angle: 0.00 deg | Slope: 0.00%"));
    ASSERT_TRUE(viewer->_last_distance_m);
    // The stored value does not follow the display unit: 18 / 59.0551 = 0.3048 m, although the
    // label reads 1.000 ft.
    EXPECT_NEAR(*viewer->_last_distance_m, 0.3048, 1e-4);
    // The list chooses another PDF at its first page.
    viewer->cb_pdf->setCurrentIndex(0);
    EXPECT_EQ(viewer->_pdf_key, first);
    EXPECT_EQ(viewer->lbl_page->text(), QStringLiteral("Page: 1/1"));
    EXPECT_EQ(viewer->lbl_scale->text(), QStringLiteral("Scale: Not set"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReferenceViewer, ThePageFillsTheViewOnceTheViewerIsShown)
{
    const QString key = add_pdf(QStringLiteral("Plan.pdf"), 1);
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    // Until the window is exposed the layout has not given the view its final size. The event
    // round after it delivers resize and show events still queued, so the fit is measured in its
    // final state.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    QCoreApplication::processEvents();

    // Fitted to the view's real size, not to the size it had while the dialog was being built.
    const QRect shown = viewer->view->mapFromScene(viewer->_pixmap_item->sceneBoundingRect()).boundingRect();
    const QSize port = viewer->view->viewport()->size();
    // A fit that keeps the page's proportions fills the view along one axis and leaves a gap on
    // the other, so one matching side is enough. The 4 pixels allow for the view's margin and
    // rounding.
    EXPECT_TRUE(std::abs(shown.width() - port.width()) <= 4 || std::abs(shown.height() - port.height()) <= 4)
        << shown.width() << "x" << shown.height() << " in " << port.width() << "x" << port.height();
}

TEST_F(ReferenceViewer, ACurrentPdfNoLongerOpenFallsBackToTheFirstListedPage)
{
    const QString first = add_pdf(QStringLiteral("A.pdf"), 2);
    add_pdf(QStringLiteral("B.pdf"), 2);
    win->pdf_section().current_pdf = QStringLiteral("embedded://removed.pdf#000000000000");
    // Index 1 would also be valid in A.pdf, which has two pages. Expecting page 0 below shows that
    // the index belongs to the missing PDF and is not carried over to the fallback.
    win->pdf_section().current_page = 1;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->_pdf_key, first);
    EXPECT_EQ(viewer->_page_index, 0);
}

TEST_F(ReferenceViewer, OpeningRaisesTheVisibleViewerAndAClosedOneIsFreed)
{
    const QString key = add_pdf(QStringLiteral("Plan.pdf"), 2);
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    // The same pointer means that the second opening reused the visible dialog instead of building
    // another.
    EXPECT_EQ(open_viewer(), viewer);

    // Closed by the window's close button (a close event) and by Escape (a rejection) alike.
    for (const bool escape : {false, true}) {
        // A guarded pointer turns null when the dialog is deleted, whereas the raw viewer pointer
        // would dangle. The raw one is assigned again further down, before its next use.
        QPointer<ReferencePdfViewerDialog> closed = viewer;
        if (escape)
            QTest::keyClick(viewer, Qt::Key_Escape);
        else
            viewer->close();
        free_closed_widgets();
        EXPECT_TRUE(closed.isNull()) << (escape ? "escape" : "close");
        EXPECT_TRUE(win->_reference_pdf_viewer.isNull()) << (escape ? "escape" : "close");

        // The next opening builds a new viewer on the window's current page.
        win->pdf_section().current_page = 1;
        viewer = open_viewer();
        ASSERT_NE(viewer, nullptr);
        EXPECT_TRUE(viewer->isVisible());
        EXPECT_EQ(viewer->_page_index, 1);
    }
    // Closed dialogs that were hidden but not deleted would still be children of the window and
    // would raise this count.
    EXPECT_EQ(win->findChildren<ReferencePdfViewerDialog*>().size(), 1);
}

TEST_F(ReferenceViewer, ArrowsBrowseWithinThePdfAndClearTheMeasurement)
{
    const QString key = add_pdf(QStringLiteral("Plan.pdf"), 2);
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    // One button press and the page label expected after it.
    struct Step
    {
        QPushButton* button;
        const char* page;
    };
    // The second press of each pair comes at the end of the PDF, where the page number must stay
    // within 1 to 2. The measurement is expected to be cleared there too, although the page does
    // not change.
    const std::vector<Step> steps = {{viewer->btn_next, "Page: 2/2"},
                                     {viewer->btn_next, "Page: 2/2"},
                                     {viewer->btn_prev, "Page: 1/2"},
                                     {viewer->btn_prev, "Page: 1/2"}};
    for (const Step& step : steps) {
        // Each step makes its own complete measurement first, because the press before it removed
        // the last one. Its four items are two marks, a line and a label.
        viewer->add_measure_point(QPointF(10, 10));
        viewer->add_measure_point(QPointF(50, 10));
        ASSERT_EQ(viewer->_measure_items.size(), 4);
        QTest::mouseClick(step.button, Qt::LeftButton);
        EXPECT_EQ(viewer->lbl_page->text(), QString::fromUtf8(step.page));
        EXPECT_TRUE(viewer->_points.isEmpty());
        EXPECT_TRUE(viewer->_measure_items.isEmpty());
        EXPECT_FALSE(viewer->_last_angle_deg.has_value());
        EXPECT_EQ(viewer->lbl_result->text(),
                  QStringLiteral("Click two points to measure distance and angle."));
        // Only the page is left in the scene.
        EXPECT_EQ(viewer->scene->items().size(), 1);
    }
}

TEST_F(ReferenceViewer, TwoClicksMeasureAndTheResultsAreCopied)
{
    const QString key = add_pdf(QStringLiteral("Plan.pdf"), 1);
    // Placing the points exactly one scale apart makes the distance 59.0551 / 59.0551 = 1 m.
    const double scale = 59.0551;
    win->pdf_section()._pdf_state.set_scale(key, scale);
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);

    viewer->add_measure_point(QPointF(100, 200));
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("Click the second point."));
    viewer->add_measure_point(QPointF(100 + scale, 200));
    EXPECT_EQ(viewer->lbl_result->text(),
              QStringLiteral("Distance: 1.000 m | Angle: 0.00 deg | Slope: 0.00%"));
    ASSERT_TRUE(viewer->_last_distance_m);
    EXPECT_NEAR(*viewer->_last_distance_m, 1.0, 1e-9);
    // Two marks, the line and the label beside the midpoint.
    ASSERT_EQ(viewer->_measure_items.size(), 4);
    const auto* label = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(viewer->_measure_items.last());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Distance: 1.000 m\nAngle: 0.00 deg | Slope: 0.00%"));
    // The midpoint is (100 + scale / 2, 200), and the label sits 8 units to the right of it and 8
    // below, since y grows downwards in the scene.
    EXPECT_EQ(label->pos(), QPointF(100 + scale / 2 + 8, 208));

    // Copies carry four decimals where the label shows three. The copy message replaces the
    // measurement text, but the stored values remain, so the angle can still be copied after the
    // distance.
    QTest::mouseClick(viewer->btn_copy_distance, Qt::LeftButton);
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("Copied distance: 1.0000"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1.0000"));
    QTest::mouseClick(viewer->btn_copy_angle, Qt::LeftButton);
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("Copied angle: 0.0000"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0.0000"));

    // A third click starts a new measurement from it: up and to the right at 45 degrees.
    viewer->add_measure_point(QPointF(300, 300));
    EXPECT_EQ(viewer->_points, (QList<QPointF>{QPointF(300, 300)}));
    EXPECT_FALSE(viewer->_last_distance_m.has_value());
    EXPECT_EQ(viewer->_measure_items.size(), 1);
    // Scene y grows downwards, so subtracting from it goes up the sheet, which counts as a
    // positive angle. Two metres each way give sqrt(8) = 2.828 m, and equal rise and run give a
    // slope of 100 %.
    viewer->add_measure_point(QPointF(300 + 2 * scale, 300 - 2 * scale));
    EXPECT_EQ(viewer->lbl_result->text(),
              QStringLiteral("Distance: 2.828 m | Angle: 45.00 deg | Slope: 100.00%"));

    // Clear drops everything and asks again; nothing is left to copy.
    QTest::mouseClick(viewer->btn_clear, Qt::LeftButton);
    EXPECT_TRUE(viewer->_measure_items.isEmpty());
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("Click two points to measure distance and angle."));
    viewer->copy_distance();
    EXPECT_EQ(viewer->lbl_result->text(),
              QStringLiteral("Distance cannot be copied because scale is not set or no measurement exists."));
    viewer->copy_angle();
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("No angle measurement exists."));
}

TEST_F(ReferenceViewer, WithoutAScaleTheAngleIsMeasuredAndTheDistanceNotCopied)
{
    const QString key = add_pdf(QStringLiteral("Plan.pdf"), 1);
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    // A known text on the clipboard makes it visible that the refused distance copy below leaves
    // the clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    viewer->add_measure_point(QPointF(10, 10));
    // From y = 10 to y = 90 the line runs straight down the sheet, hence -90 degrees. The angle
    // needs no scale, so it is shown and can be copied although the distance cannot.
    viewer->add_measure_point(QPointF(10, 90));
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("Distance: scale not set | Angle: -90.00 deg"));
    viewer->copy_distance();
    EXPECT_EQ(viewer->lbl_result->text(),
              QStringLiteral("Distance cannot be copied because scale is not set or no measurement exists."));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    viewer->copy_angle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("-90.0000"));
    // Measuring changed nothing in the project.
    EXPECT_FALSE(win->session_section()._has_unsaved_changes);
    // A PDF without a scale is stored with 0.0, so this shows that measuring did not write a scale
    // of its own.
    EXPECT_EQ(win->pdf_section()._pdf_state.scales().at(key), 0.0);
}

TEST_F(ReferenceViewer, LeftPressesInTheViewPlacePointsAndTheMiddleButtonDoesNot)
{
    const QString key = add_pdf(QStringLiteral("Plan.pdf"), 1);
    win->pdf_section()._pdf_state.set_scale(key, 40.0);
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    QWidget* viewport = viewer->view->viewport();
    const QPoint a(120, 140);
    const QPoint b(420, 300);
    // The middle press comes first, while the list of points is empty, so a point placed by it
    // would show at once.
    QTest::mouseClick(viewport, Qt::MiddleButton, {}, a);
    EXPECT_TRUE(viewer->_points.isEmpty());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, a);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, b);
    ASSERT_EQ(viewer->_points.size(), 2);
    // The clicked pixels are mapped again after both clicks, so these checks also need the view
    // not to scroll or zoom while points are placed.
    EXPECT_EQ(viewer->_points[0], viewer->view->mapToScene(a));
    EXPECT_EQ(viewer->_points[1], viewer->view->mapToScene(b));
    const QPointF d = viewer->_points[1] - viewer->_points[0];
    ASSERT_TRUE(viewer->_last_distance_m);
    // How many scene units a pixel covers depends on the size of the window, so the expected
    // distance is computed from the placed points and not written as a fixed number.
    EXPECT_NEAR(*viewer->_last_distance_m, std::hypot(d.x(), d.y()) / 40.0, 1e-9);
}

// ---- Renders off the GUI thread --------------------------------------------------------------------

// Two pages of different sizes, each with a filled box near its top-left corner.
QByteArray two_sheet_pdf()
{
    // PDF y runs upwards from the bottom edge. On the 400 point page the box reaches up to 270 +
    // 30 = 300, which is 100 below the top; on the 600 point page it reaches 470 + 30 = 500, again
    // 100 below. The different page sizes let a test tell which page is shown.
    return write_simple_pdf({PdfPageSpec{{0, 0, 500, 400}, 0, "0 g 100 270 40 30 re f"},
                             PdfPageSpec{{0, 0, 300, 600}, 0, "0 g 100 470 40 30 re f"}});
}

TEST_F(ReferenceViewer, ASlowRenderShowsTheLabelsAndTakesPointsAtOnceAndTheRasterWhenDone)
{
    RenderGate gate;
    // The hook must be in place before the viewer opens, because opening already starts the first
    // render.
    workspace().page_render_hook = gate.hook();
    const QString key =
        add_pdf_bytes(win->pdf_section()._pdf_state, two_sheet_pdf(), QStringLiteral("Sheet.pdf")).key;
    win->pdf_section()._pdf_state.set_scale(key, 40.0);
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    // From here the render is known to be held inside the hook, so the checks below see the state
    // before the raster and do not depend on timing.
    ASSERT_TRUE(gate.wait_entered(1));

    // Held on the render thread, and the page is there all the same: its labels, its place in the
    // scene, the prompt, and clicks that measure on it.
    EXPECT_TRUE(viewer->render_pending());
    EXPECT_EQ(viewer->lbl_page->text(), QStringLiteral("Page: 1/2"));
    EXPECT_EQ(viewer->lbl_scale->text(), QStringLiteral("Scale: 40.00 px/m"));
    EXPECT_EQ(viewer->lbl_result->text(), QStringLiteral("Click two points to measure distance and angle."));
    ASSERT_NE(viewer->_pixmap_item, nullptr);
    const double s = 150.0 / 72.0;
    QRectF box = viewer->_pixmap_item->sceneBoundingRect();
    EXPECT_NEAR(box.width(), 500 * s, 1.0);
    EXPECT_NEAR(box.height(), 400 * s, 1.0);
    EXPECT_EQ(viewer->scene->sceneRect(), box);
    // The pixmap is less than 500 pixels wide but covers about 1042 scene units, so the item
    // stretches it. Clicks therefore map to the same scene points before and after the raster
    // arrives.
    EXPECT_LT(viewer->_pixmap_item->pixmap().width(), 500) << "the page's outline, not its raster";
    viewer->add_measure_point(QPointF(0, 0));
    // At 40 units per metre this is 3 m across and 4 m down: 5 m long, atan(4 / 3) = 53.13 degrees
    // and a slope of 133.33 %, both negative because the line goes down.
    viewer->add_measure_point(QPointF(120, 160));
    EXPECT_EQ(viewer->lbl_result->text(),
              QStringLiteral("Distance: 5.000 m | Angle: -53.13 deg | Slope: -133.33%"));

    gate.release_one();
    ASSERT_TRUE(wait_for_raster(viewer));
    const QPixmap raster = viewer->_pixmap_item->pixmap();
    // The raster has 220 pixels per inch, so 500 points become 1528 pixels. The item's place in
    // the scene still follows 150 units per inch, which is why the box checked next is the same as
    // before.
    EXPECT_EQ(raster.width(), std::lround(500 * 220.0 / 72.0));
    box = viewer->_pixmap_item->sceneBoundingRect();
    EXPECT_NEAR(box.width(), 500 * s, 1.0);
    EXPECT_NEAR(box.height(), 400 * s, 1.0);
    // Ink where the page has its filled box (100 .. 140 across, 100 .. 130 down from the top).
    const QPointF inside = viewer->_pixmap_item->mapFromScene(QPointF(120 * s, 115 * s));
    EXPECT_LT(QColor(raster.toImage().pixel(int(inside.x()), int(inside.y()))).lightness(), 60);
    // The measurement made meanwhile stays, with its text.
    EXPECT_EQ(viewer->_points.size(), 2);
    EXPECT_EQ(viewer->lbl_result->text(),
              QStringLiteral("Distance: 5.000 m | Angle: -53.13 deg | Slope: -133.33%"));
    EXPECT_EQ(gate.cancelled(), 0);
    EXPECT_TRUE(boxes.empty());

    // The plan keeps the raster: the page shown again comes at once, without a render.
    viewer->load_page(key, 0);
    // The gate is still installed and would hold a new render, so nothing pending means that the
    // raster came from the cache.
    EXPECT_FALSE(viewer->render_pending());
    EXPECT_EQ(viewer->_pixmap_item->pixmap().width(), std::lround(500 * 220.0 / 72.0));
}

TEST_F(ReferenceViewer, BrowsingAndClosingAbandonTheRenderInFlight)
{
    RenderGate gate;
    workspace().page_render_hook = gate.hook();
    const QString key =
        add_pdf_bytes(win->pdf_section()._pdf_state, two_sheet_pdf(), QStringLiteral("Sheet.pdf")).key;
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(gate.wait_entered(1));
    // The cancel flag is shared and kept here because the viewer replaces its pending job when the
    // page changes, and the flag has to be read after that.
    const std::shared_ptr<RenderCancel> first = viewer->_render_jobs.pending_job()->cancel;

    // The next page before the first one's raster came: that render is cancelled, the labels and
    // the place are the second page's at once, and its own raster follows.
    QTest::mouseClick(viewer->btn_next, Qt::LeftButton);
    EXPECT_TRUE(first->cancelled());
    EXPECT_EQ(viewer->lbl_page->text(), QStringLiteral("Page: 2/2"));
    EXPECT_NEAR(viewer->_pixmap_item->sceneBoundingRect().height(), 600 * 150.0 / 72.0, 1.0);
    // Cancelling sets a flag that the render thread has to notice. Waiting until the first render
    // has left the gate makes the count of cancelled renders final before it is read.
    ASSERT_TRUE(gate.wait_left(1));
    EXPECT_EQ(gate.cancelled(), 1);
    ASSERT_TRUE(gate.wait_entered(2));
    // This release lets the second page through; the first one left the gate through its
    // cancellation.
    gate.release_one();
    ASSERT_TRUE(wait_for_raster(viewer));
    EXPECT_EQ(viewer->_page_index, 1);
    EXPECT_NEAR(viewer->_pixmap_item->pixmap().width(), 300 * 220.0 / 72.0, 1.0);
    EXPECT_NEAR(viewer->_pixmap_item->pixmap().height(), 600 * 220.0 / 72.0, 1.0);
    EXPECT_FALSE(workspace().rasters.find(PageRasterKey{key, 0, 0, 220}).has_value())
        << "the abandoned page never rendered";

    // Closing the viewer while a render is held cancels it and waits for it; nothing arrives after.
    QTest::mouseClick(viewer->btn_prev, Qt::LeftButton);
    ASSERT_TRUE(gate.wait_entered(3));
    QPointer<ReferencePdfViewerDialog> closed(viewer);
    viewer->close();
    free_closed_widgets();
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(gate.cancelled(), 2);
    EXPECT_EQ(gate.wait_left(3), true);
    // A result still queued for the closed viewer would be delivered here, and a cancelled render
    // must not be reported as a failure in a box.
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ReferenceViewer, AFailedRenderShowsItsBoxAndLeavesThePageEmpty)
{
    const QString key = add_pdf(QStringLiteral("Plan.pdf"), 2);
    win->pdf_section().current_pdf = key;
    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    // The first page is finished before the throwing hook is installed, so the failure can come
    // only from the second page.
    ASSERT_TRUE(wait_for_raster(viewer));
    ASSERT_TRUE(boxes.empty());

    // The exception is thrown inside the render, yet its text must reach the user as the second
    // line of the message box.
    workspace().page_render_hook = [](const RenderCancel&) { throw PdfError("page 2 is damaged"); };
    QTest::mouseClick(viewer->btn_next, Qt::LeftButton);
    ASSERT_TRUE(wait_for_raster(viewer));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, QStringLiteral("critical"));
    EXPECT_EQ(boxes[0].title, QStringLiteral("PDF Viewer"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Failed to render PDF page:\npage 2 is damaged"));
    // The page stays empty and the labels are those shown before the page was asked for.
    EXPECT_EQ(viewer->_pixmap_item, nullptr);
    // The outline placed while the render was pending must go as well, otherwise the scene would
    // still hold one item.
    EXPECT_TRUE(viewer->scene->items().isEmpty());
    EXPECT_EQ(viewer->lbl_page->text(), QStringLiteral("Page: 1/2"));
    // Without a page item the viewer refuses points, just as it does when no PDF is open.
    viewer->add_measure_point(QPointF(1, 1));
    EXPECT_TRUE(viewer->_points.isEmpty());
}

// A sheet too large for the selected quality is rendered exactly as the plan renders it: limited to
// the largest common quality that keeps the whole page within the pixel cap.
TEST_F(ReferenceViewer, ALargeSheetAtHighQualityStaysWithinThePixelCap)
{
    // A square sheet whose safe quality lies just below 600 dpi: 1000 dpi becomes 400 dpi.
    const double side = 1316.0;
    const QString key = add_pdf(QStringLiteral("Large.pdf"), 1, PdfRect{0, 0, side, side});
    win->pdf_section().current_pdf = key;
    win->display_section()._render_dpi = 1000;
    const int effective = effective_render_dpi((*win->pdf_section()._pdf_state.document(key)), 0, 1000);
    // The pixel sizes below are computed from this value, so the test stops here if the sheet no
    // longer leads to the reduced quality it was chosen for.
    ASSERT_EQ(effective, 400);

    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(wait_for_raster(viewer));
    // If the page is missing, the text of the first recorded box is printed as the likely reason.
    ASSERT_NE(viewer->_pixmap_item, nullptr) << (boxes.empty() ? "" : boxes.front().text.toStdString());
    const QSize pixels = viewer->_pixmap_item->pixmap().size();
    EXPECT_LE(double(pixels.width()) * pixels.height(), kRenderPixelCap);
    EXPECT_NEAR(pixels.width(), side * effective / 72.0, 1.0);
    EXPECT_NEAR(pixels.height(), side * effective / 72.0, 1.0);
    // Still one scene unit per plan scene unit.
    EXPECT_NEAR(viewer->_pixmap_item->sceneBoundingRect().width(), side * 150.0 / 72.0, 1.0);
}

TEST_F(ReferenceViewer, AMeasurementOnARealDrawing)
{
    const QString samples = kelvoran::testing::samples_dir();
    const QString path = QDir(samples).filePath(QStringLiteral("house-first-floor.pdf"));
    // The drawing is an optional sample outside the test's own data, so a missing file skips the
    // test and does not fail it.
    if (samples.isEmpty() || !QFileInfo::exists(path))
        GTEST_SKIP() << "The sample drawings are not beside the repository; nothing to measure.";
    // The namespace has to be written out because the fixture's own add_pdf, which builds a PDF
    // from page specs, hides the function that loads a file.
    const QString key = kelvoran::add_pdf(win->pdf_section()._pdf_state, path).key;
    const double scale = scale_from_ratio(50.0);
    win->pdf_section()._pdf_state.set_scale(key, scale);
    win->pdf_section().current_pdf = key;

    ReferencePdfViewerDialog* viewer = open_viewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(wait_for_raster(viewer));
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    ASSERT_NE(viewer->_pixmap_item, nullptr);
    EXPECT_EQ(viewer->lbl_page->text(), QStringLiteral("Page: 1/1"));
    // At 1:50 a real metre is 5905.5 / 50 = 118.11 scene units.
    EXPECT_EQ(viewer->lbl_scale->text(), QStringLiteral("Scale: 118.11 px/m"));
    const PdfRect bounds = (*win->pdf_section()._pdf_state.document(key)).page_bounds(0);
    const QRectF sheet = viewer->_pixmap_item->sceneBoundingRect();
    EXPECT_NEAR(sheet.width(), bounds.width() * 150.0 / 72.0, 1.0);
    EXPECT_NEAR(sheet.height(), bounds.height() * 150.0 / 72.0, 1.0);
    const QSize pixels = viewer->_pixmap_item->pixmap().size();
    EXPECT_LE(double(pixels.width()) * pixels.height(), kRenderPixelCap);
    // The full 220 dpi is expected, so this sheet must be small enough for the pixel cap not to
    // lower its quality.
    EXPECT_NEAR(pixels.width(), bounds.width() * 220.0 / 72.0, 1.0);

    // 3 m across and 4 m up the sheet from its centre: 5 m at 53.13 degrees, slope 133.33 %.
    const QPointF start = sheet.center();
    viewer->add_measure_point(start);
    viewer->add_measure_point(start + QPointF(3 * scale, -4 * scale));
    EXPECT_EQ(viewer->lbl_result->text(),
              QStringLiteral("Distance: 5.000 m | Angle: 53.13 deg | Slope: 133.33%"));
    viewer->copy_distance();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("5.0000"));

    // Clicks on the shown sheet measure between the scene points under the cursor.
    const QPoint a = viewer->view->mapFromScene(sheet.center());
    const QPoint b = a + QPoint(150, 0);
    // The measurement above is complete, so this click starts a new one and the next click
    // finishes it.
    QTest::mouseClick(viewer->view->viewport(), Qt::LeftButton, {}, a);
    QTest::mouseClick(viewer->view->viewport(), Qt::LeftButton, {}, b);
    // Both pixels have the same y, so the line is level and the text must show an angle and slope
    // of zero. Its length depends on the zoom and is worked out from the mapped points.
    const QPointF d = viewer->view->mapToScene(b) - viewer->view->mapToScene(a);
    const QRegularExpressionMatch shown =
        QRegularExpression(
            QStringLiteral("^Distance: (\\d+\\.\\d{3}) m \\| Angle: 0\\.00 deg \\| Slope: 0\\.00%$"))
            .match(viewer->lbl_result->text());
    ASSERT_TRUE(shown.hasMatch()) << viewer->lbl_result->text().toStdString();
    // The shown text is rounded to three decimals and can be off by up to 0.0005; the tolerance
    // lies just above that.
    EXPECT_NEAR(shown.captured(1).toDouble(), std::hypot(d.x(), d.y()) / scale, 0.0006);
}

} // namespace
} // namespace kelvoran::ui
