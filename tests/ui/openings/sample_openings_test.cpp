// Doors and windows on a real drawing in the real window, offscreen, as a user places them: the
// first floor plan at 1/4" = 1'-0", a wall drawn, windows placed through the opening form with rows
// saved as a preset, a door whose form loads that preset, then the linked openings of the wall.
// Skips when the sample drawings are not beside the repository.

#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/openings/opening_dialog.h"
#include "kelvoran/ui/openings/opening_link_tools.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "test_support.h"
#include "ui/page_render_wait.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

// 150 scene units per inch of paper at 48 inches to the inch of drawing.
constexpr double kQuarterInchScale = 150.0 / (48 * 0.0254);

// Drives the window with mouse clicks in scene coordinates: it draws a wall, places two windows
// and a door along it, and reads back the wall's linked openings. Dialogs are answered by a
// replaceable function, and the preset saved in the window's form is the one the door's form
// loads, so the order of the steps matters.
TEST(SampleOpenings, WindowsAndADoorPlacedThroughTheFormAndListedForTheirWall)
{
    const QString samples = kelvoran::testing::samples_dir();
    const QString plan =
        samples.isEmpty() ? QString() : QDir(samples).filePath(QStringLiteral("house-first-floor.pdf"));
    if (plan.isEmpty() || !QFileInfo::exists(plan))
        GTEST_SKIP() << "The sample drawings are not beside the repository; the openings on "
                        "house-first-floor.pdf are not placed.";
    // Declared before the window so that it outlives it.
    TempHome home;
    auto win = std::make_unique<KelvoranQt>();
    win->_run_guarded_autosave = [](KelvoranQt&) {};
    QStringList boxes;
    kelvoran::testing::record_boxes(win->prompts,
                                    [&boxes](QMessageBox::Icon, const QString& t, const QString& x) {
                                        boxes << t + QStringLiteral(": ") + x;
                                    });
    // The view is unscaled below, so the 10 m wall takes about 1230 pixels and needs a window this
    // wide to be clicked at both ends.
    win->resize(2600, 1700);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    const QString key = add_pdf(win->pdf_section()._pdf_state, plan).key;
    pdf_view::load_pdf_page(*win, key, 0);
    // The page is rendered on another thread; the test goes on to the scene once its raster is in.
    ASSERT_TRUE(kelvoran::testing::wait_for_page_render(*win));
    scale_controller::set_scale_ratio(*win, 48.0);
    // With the identity transform one scene unit is one pixel, so the small offsets in the clicks
    // below are pixels too.
    win->view->setTransform(QTransform());
    win->view->centerOn(win->scene->sceneRect().center());
    // Snap and ortho could move a clicked point; without them the points land where the test puts
    // them.
    win->chk_snap->setChecked(false);
    win->chk_ortho->setChecked(false);
    Item wall = item_of("Brick", "Wall", "m2");
    wall.height = 2.5;
    wall.wall_use_net = true;
    win->takeoff_section().items = {wall};

    // Maps at the moment of the click, so a scroll of the view in between is taken into account.
    const auto pixel = [&win](const QPointF& scene) { return win->view->mapFromScene(scene); };
    const auto click = [&](const QPointF& scene) {
        // A graphics view receives its mouse events on the viewport, and mapFromScene gives
        // viewport coordinates.
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
    };
    // A 10 m wall across the page's middle.
    const QPointF c = win->scene->sceneRect().center();
    // The scale is about 123 scene units per metre, so each end lies some 615 units from the
    // centre.
    const QPointF a = c - QPointF(5 * kQuarterInchScale, 0);
    const QPointF b = c + QPointF(5 * kQuarterInchScale, 0);
    ASSERT_TRUE(tool_activation::activate_item_index(*win, 0));
    click(a);
    click(b);
    // The double-click on the end point finishes the wall. The clicks on b must still leave
    // exactly one measurement, as asserted next.
    QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, pixel(b));
    QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, pixel(b));
    ASSERT_EQ(win->takeoff_section().measurements.size(), 1u);
    // Kept by value: the openings placed later are checked against this id.
    const int wall_id = win->takeoff_section().measurements.front().id;

    // The first form: a 1.2 m x 1.4 m window whose reveal row is renamed and kept as a preset.
    win->prompts.text = [](QWidget*, const QString&, const QString&,
                           const QString&) -> std::optional<QString> {
        // The name given when the form asks what to call the preset; the door's form looks it up
        // by the same text.
        return QStringLiteral("House windows");
    };
    std::function<int(OpeningDialog&)> answer = [](OpeningDialog& form) {
        form.ed_name->setText(QStringLiteral("Window W1"));
        form.sp_width->setValue(1.2);
        form.sp_height->setValue(1.4);
        // The row is renamed before saving, so the new name marks the preset and can be recognised
        // in the door's item later.
        form.table->item(0, OpeningDialog::ColName)->setText(QStringLiteral("Plastered reveal"));
        form.btn_save_preset->click();
        return int(QDialog::Accepted);
    };
    // Captures answer by reference, so assigning a new function to it later changes the reply
    // without replacing this hook.
    win->prompts.run_dialog = [&answer](QDialog& dialog) {
        auto* form = dynamic_cast<OpeningDialog*>(&dialog);
        return form != nullptr ? answer(*form) : int(QDialog::Rejected);
    };
    tool_controller::on_tool_clicked(*win, QStringLiteral("Window"));
    ASSERT_EQ(win->mode, ToolMode::Opening);
    // The clicks lie 2 m and 6 m along the wall, 6 units to either side of its line, about 5 cm at
    // this scale. An opening has to find its wall without being clicked exactly on it.
    click(a + QPointF(2 * kQuarterInchScale, 6));
    click(a + QPointF(6 * kQuarterInchScale, -6));

    // The door's form loads the preset.
    answer = [](OpeningDialog& form) {
        form.ed_name->setText(QStringLiteral("Door D1"));
        EXPECT_EQ(form.cb_kind->currentText(), QStringLiteral("Door"));
        // findText gives -1 for a missing name, which would select nothing, so this relies on the
        // preset saved by the window's form.
        form.cb_presets->setCurrentIndex(form.cb_presets->findText(QStringLiteral("House windows")));
        form.btn_load_preset->click();
        return int(QDialog::Accepted);
    };
    tool_controller::on_tool_clicked(*win, QStringLiteral("Door"));
    // 2 m past the second window, more than the 1.2 m opening width, so the two do not overlap.
    click(a + QPointF(8 * kQuarterInchScale, 4));
    std::size_t placed = 0;
    for (const Measurement& m : win->takeoff_section().measurements) {
        // The wall is in the same list but has no opening kind. The two windows and the door
        // remain, hence 3.
        if (m.opening_kind.isEmpty())
            continue;
        ++placed;
        // An opening without a link holds an empty optional, which fails this comparison as well.
        EXPECT_EQ(m.opening_link_mid, std::optional<int>(wall_id)) << m.id;
    }
    ASSERT_EQ(placed, 3u);
    const int door = testing::item_index(win->takeoff_section().items, "Door D1");
    // Stops here when the item is missing, since a negative index cast to size_t would be far out
    // of range.
    ASSERT_GE(door, 0);
    const std::vector<Json>& rows =
        win->takeoff_section().items[static_cast<std::size_t>(door)].subcomponents;
    ASSERT_EQ(rows.size(), 8u);
    // The renamed row shows that the door took its rows from the preset.
    EXPECT_EQ(rows[0]["name"], "Plastered reveal");

    // The wall's linked openings: the door, then the two windows.
    QStringList listed;
    // From here on the expected dialog is the list, so the hook for the opening form is replaced.
    win->prompts.run_dialog = [&listed](QDialog& dialog) {
        auto* list = dynamic_cast<LinkedOpeningsDialog*>(&dialog);
        if (list == nullptr)
            return int(QDialog::Rejected);
        for (int r = 0; r < list->table->rowCount(); ++r)
            listed << list->table->item(r, 0)->text() + QLatin1Char(' ') + list->table->item(r, 2)->text() +
                          QLatin1Char(' ') + list->table->item(r, 3)->text();
        return int(QDialog::Accepted);
    };
    // The action works on the current item, so the wall has to be selected first.
    item_tree_controller::set_current_measurement_item_index(
        *win, testing::item_index(win->takeoff_section().items, "Brick"));
    opening_link_tools::action_show_linked_openings(*win);
    // Openings are grouped by item: the two windows share one line with a count of 2. The door's
    // answer entered no size, yet it is listed at 1200x1400 like the windows.
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Door D1 1200x1400mm 1"),
                                   QStringLiteral("Window W1 1200x1400mm 2")}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
    // Needs the live window, so it comes before win goes out of scope.
    release_project_lock(*win);
}

} // namespace
} // namespace kelvoran::ui
