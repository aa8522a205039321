// The quantity engine in the real window, offscreen: a scale set and a wall, an area with a hole
// and three counts drawn through the tools, a window opening on the wall read from a project file
// the test writes (placing openings is not built yet), then the summary pass, the stored values,
// labels and totals, a page multiplier set through its button, and the undo of that multiplier.

#include "kelvoran/base/json_io.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/label_text.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cmath>
#include <limits>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;

using kelvoran::testing::item_of;

// Every test starts with one window, win, showing a one-page PDF at page 0 with five items and no
// measurements. Tests draw into it by sending mouse events to its viewport. Two of them then save
// the project, edit the file as JSON and open it in a second window, opened, to bring in data the
// tools do not draw. Both windows come from make_window, so boxes collects the messages of both,
// and a test that ends with boxes empty has seen no unexpected information, warning or critical
// box.
class QuantityFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = make_window();
        win->show();
        // The clicks go through the view's scene-to-pixel mapping, so the window has to be on
        // screen first. A fatal failure here keeps the test body from running, but TearDown still
        // runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        PdfPageSpec page;
        page.content = "72 720 m 288 720 l S";
        // The key identifies this PDF from here on: it finds the page's scale, goes into pdf_path
        // of measurements written by hand, and forms the page key of the floor heights.
        key =
            add_pdf_bytes(win->pdf_section()._pdf_state, write_simple_pdf({page}), QStringLiteral("plan.pdf"))
                .key;
        pdf_view::load_pdf_page(*win, key, 0);
        // With snapping or ortho on, a click could be moved to another point, and the expected
        // lengths, worked out from the clicked pixels, would no longer match.
        win->chk_snap->setChecked(false);
        win->chk_ortho->setChecked(false);
        Item wall = item_of("Brick", "Wall", "m2");
        wall.height = 2.5;
        wall.wall_use_net = true;
        Item window = item_of("Window", "Count", "pcs");
        window.opening_default_kind = QStringLiteral("window");
        // A measurement refers to its item by position in this list. Brick must stay first: the
        // floor height test reaches it as items[0], and the lookup of its tree row allows for an
        // index of 0.
        win->takeoff_section().items = {wall, item_of("Floor", "Area", "m2"), item_of("Hole", "Cutout", "m2"),
                                        item_of("Sockets", "Count", "pcs"), window};
    }

    void TearDown() override
    {
        // Locks are released while the windows still exist. The second window is null in a test
        // that opened no file, and win can be null if SetUp failed early.
        for (KelvoranQt* w : {win.get(), opened.get()}) {
            if (w != nullptr)
                release_project_lock(*w);
        }
        // The windows must go here and not with the fixture's members. Members are destroyed in
        // reverse order of declaration, so boxes would die before the windows whose recorders
        // write to it.
        opened.reset();
        win.reset();
    }

    // Builds a window that can run unattended: autosave runs do nothing, message boxes are
    // recorded, and each question is answered No. The number prompt is left alone, so a test that
    // presses a button asking for a number must set prompts.number first.
    std::unique_ptr<KelvoranQt> make_window()
    {
        auto made = std::make_unique<KelvoranQt>();
        made->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(made->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        made->prompts.question = [](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                    QMessageBox::StandardButton) { return QMessageBox::No; };
        return made;
    }

    static int index_of(const KelvoranQt& w, const char* name)
    {
        return testing::item_index(w.takeoff_section().items, name);
    }
    // The fatal check returns from this helper only, so after a failed activation the test is
    // marked failed but its following clicks are still sent.
    void arm(const char* name)
    {
        ASSERT_TRUE(tool_activation::activate_item_index(*win, index_of(*win, name)));
    }
    QPoint pixel(const QPointF& scene) const { return win->view->mapFromScene(scene); }
    // A click can only hit a whole pixel, so the scene point a tool receives differs slightly from
    // the one asked for. This maps the rounded pixel back. At 2 pixels per scene unit, leaving
    // scrolling aside, x = 60.3 is pixel 120.6, rounded to 121, which lands on 60.5. The result
    // matches an earlier click only while zoom and scroll stay unchanged.
    QPointF landed(const QPointF& scene) const { return win->view->mapToScene(pixel(scene)); }
    void click(const QPointF& scene)
    {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
    }
    // A full click comes first, as with a real mouse, where the second press arrives as the
    // double-click event. The release at the end leaves no button held for the next click.
    void double_click(const QPointF& scene)
    {
        click(scene);
        QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
        QTest::mouseRelease(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
    }
    // Clicks every point but the last, which is double-clicked to finish the shape: a wall of two
    // points is one click and one double click. The list must hold at least one point, because
    // back() is read unconditionally.
    void draw(const std::vector<QPointF>& points)
    {
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            click(points[i]);
        double_click(points.back());
    }

    static QString label_text(const KelvoranQt& w, int id) { return testing::registered_label_text(w, id); }
    // Returns a reference into the window's list, so it must not be kept across a change that adds
    // or removes measurements. The first match wins, which is why ids added by hand have to be
    // unique. An unknown id throws, and the test fails.
    static const Measurement& by_id(const KelvoranQt& w, int id)
    {
        for (const Measurement& m : w.takeoff_section().measurements) {
            if (m.id == id)
                return m;
        }
        throw std::runtime_error("no such measurement");
    }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    std::unique_ptr<KelvoranQt> opened;
    QString key;
    QStringList boxes;
};

// The expected amounts, in round numbers: the wall is 4 x 2.5 = 10 m² gross and 10 - 1.2 x 2.1 =
// 7.48 m² net, the floor 24 - 1 = 23 m². The checks themselves use the landed points, so they
// differ from these by the pixel rounding.
TEST_F(QuantityFlowTest, DrawnQuantitiesTheirTotalsAndATypicalPage)
{
    // 1:50 through the scale tool.
    scale_controller::set_scale_ratio(*win, 50.0);
    // Scene units per metre: multiplying by it turns metres into scene coordinates, dividing turns
    // them back. Zero would mean no scale is set and would spoil every division below.
    const double pxpm = scale_for(win->pdf_section()._pdf_state, key);
    ASSERT_GT(pxpm, 0.0);

    // A 4 m wall, a 6 m x 4 m floor with a 1 m x 1 m hole, three sockets.
    const QPointF w0(60, 60);
    const QPointF w1(60 + 4 * pxpm, 60);
    arm("Brick");
    draw({w0, w1});
    // The id is taken right after drawing, while the wall is still the last measurement.
    const int wall_id = win->takeoff_section().measurements.back().id;
    const QPointF f0(60, 200);
    arm("Floor");
    draw({f0,
          {f0.x() + 6 * pxpm, f0.y()},
          {f0.x() + 6 * pxpm, f0.y() + 4 * pxpm},
          {f0.x(), f0.y() + 4 * pxpm}});
    const int floor_id = win->takeoff_section().measurements.back().id;
    arm("Hole");
    // The cutout tool first gets a click on the floor, then the outline of the hole. The click is
    // at 3 m, 2 m from the floor's corner, while the hole spans 1 m to 2 m both ways, so the two
    // do not meet.
    click({f0.x() + 3 * pxpm, f0.y() + 2 * pxpm});
    const QPointF h0(f0.x() + pxpm, f0.y() + pxpm);
    draw({h0, {h0.x() + pxpm, h0.y()}, {h0.x() + pxpm, h0.y() + pxpm}, {h0.x(), h0.y() + pxpm}});
    arm("Sockets");
    // The sockets sit at x = 60, 100 and 140 on y = 150, between the wall at y = 60 and the floor
    // that starts at y = 200.
    for (int i = 0; i < 3; ++i)
        click({60.0 + 40 * i, 150});
    // One wall, one floor, one cutout and three sockets. The cutout is a measurement of its own as
    // well as an entry in the floor's holes.
    ASSERT_EQ(win->takeoff_section().measurements.size(), 6u);

    // What the clicks landed on is what the quantities follow.
    const double wall_length = (landed(w1).x() - landed(w0).x()) / pxpm;
    const Measurement& floor = by_id(*win, floor_id);
    ASSERT_TRUE(floor.holes && floor.holes->size() == 1);
    // Shoelace formula: the modulo joins the last point to the first, and the absolute value makes
    // the drawing direction irrelevant. Scene area shrinks by the square of the scale. At 10 units
    // per metre the floor is 60 x 40, the sum 4800, half of it 2400, and divided by 100 that gives
    // 24 m².
    const auto area_of = [pxpm](const PointList& p) {
        double a = 0.0;
        for (std::size_t i = 0; i < p.size(); ++i)
            a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
        return std::abs(a) / 2.0 / (pxpm * pxpm);
    };
    const double floor_net = area_of(floor.points) - area_of(floor.holes->front());

    // The window opening on the wall arrives through a project file.
    const QString path = home.home_file(QStringLiteral("Quantities.morv"));
    save_project_file(path, collect_project_snapshot(*win));
    Json file = read_json_file(path);
    Measurement opening;
    // Must differ from the ids of the six drawn measurements, or by_id could return one of those
    // instead.
    opening.id = 100;
    opening.item_idx = index_of(*win, "Window");
    opening.pdf_path = key;
    opening.typ = QStringLiteral("Count");
    opening.points = {{(landed(w0).x() + landed(w1).x()) / 2.0, landed(w0).y()}};
    opening.value = 1.0;
    opening.opening_kind = QStringLiteral("window");
    opening.opening_mode = QStringLiteral("tk");
    opening.opening_width = 1.2;
    opening.opening_height = 2.1;
    // The link names the wall by measurement id, not by its position in the list.
    opening.opening_link_mid = wall_id;
    file["measurements"].push_back(to_json(opening));
    write_json_file(path, file);

    opened = make_window();
    opened->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(opened.get()));
    KelvoranQt& w = *opened;
    ASSERT_EQ(project_controller::open_project_file(w, path).status, OpenStatus::Opened)
        << boxes.join(u'\n').toStdString();
    ASSERT_EQ(w.takeoff_section().measurements.size(), 7u);
    EXPECT_EQ(by_id(w, 100).opening_link_mid, wall_id);

    // The pass brings every stored value in line with its geometry.
    for (Measurement& m : w.takeoff_section().measurements)
        m.value = -7.0;
    // The -7 just written is a value no quantity here can have, so any measurement the pass skips
    // shows up. The pass is then called directly instead of waiting for its timer.
    ASSERT_NE(w._summary_timer, nullptr);
    w._refresh_summaries_now();
    // Both marks of a running pass, the flag and the cache's pass, must be cleared once it
    // returns.
    EXPECT_FALSE(w._refreshing_summaries);
    EXPECT_FALSE(quantity_controller::quantity_cache(w).pass);
    EXPECT_TRUE(w._autosave_timer->isActive());
    // The stored value is the gross wall area even though the item counts net. The window is taken
    // off only in the label and the totals.
    EXPECT_NEAR(by_id(w, wall_id).value, wall_length * 2.5, 1e-6);
    EXPECT_NEAR(by_id(w, floor_id).value, floor_net, 1e-6);
    // An opening is a Count too, but unlike a plain count it is recalculated, so its -7 becomes 1.
    EXPECT_DOUBLE_EQ(by_id(w, 100).value, 1.0);
    for (const Measurement& m : w.takeoff_section().measurements) {
        if (m.typ == QLatin1String("Count") && m.opening_kind.isEmpty()) {
            EXPECT_DOUBLE_EQ(m.value, -7.0) << "a plain count keeps its value";
        }
    }
    // The pass left -7 in the sockets, so each gets its 1 back before the totals expect 3.
    for (Measurement& m : w.takeoff_section().measurements) {
        if (m.typ == QLatin1String("Count") && m.opening_kind.isEmpty())
            m.value = 1.0;
    }

    // Labels show what the take-off counts: the floor its net area, the wall, which counts net, its
    // area less the window.
    EXPECT_TRUE(label_text(w, floor_id).startsWith(QStringLiteral("Floor - %1 m2").arg(floor_net, 0, 'f', 2)))
        << label_text(w, floor_id).toStdString();
    EXPECT_TRUE(
        label_text(w, wall_id)
            .startsWith(QStringLiteral("Brick - %1 m2").arg(wall_length * 2.5 - 1.2 * 2.1, 0, 'f', 2)))
        << label_text(w, wall_id).toStdString();

    // Totals: the wall counts net of the window, the floor net of its hole, three sockets, one window.
    const auto totals = quantity_controller::_aggregate_totals_by_item(w);
    const double wall_net = wall_length * 2.5 - 1.2 * 2.1;
    EXPECT_NEAR(totals.total(index_of(w, "Brick")), wall_net, 1e-6);
    EXPECT_NEAR(totals.total(index_of(w, "Floor")), floor_net, 1e-6);
    EXPECT_DOUBLE_EQ(totals.total(index_of(w, "Sockets")), 3.0);
    EXPECT_DOUBLE_EQ(totals.total(index_of(w, "Window")), 1.0);

    // "Typical x3" through the button.
    EXPECT_EQ(w.btn_typical_page->text(), QStringLiteral("Typical"));
    EXPECT_TRUE(w.btn_typical_page->isEnabled());
    const std::size_t steps = w.history_section()._undo_stack.size();
    // Starts at a value the prompt should not offer: if the button never asked, it would stay 0
    // and the check for 1.0 would fail.
    double offered = 0.0;
    w.prompts.number = [&offered](QWidget*, const QString& title, const QString& label, double value,
                                  double min, double max, int decimals) -> std::optional<double> {
        EXPECT_EQ(title, QStringLiteral("Typical page multiplier"));
        EXPECT_EQ(label, QStringLiteral("Count this page how many times in Budget?"));
        EXPECT_EQ(min, 1.0);
        EXPECT_EQ(max, 1000.0);
        EXPECT_EQ(decimals, 2);
        offered = value;
        return 3.0;
    };
    QTest::mouseClick(w.btn_typical_page, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(offered, 1.0);
    EXPECT_EQ(w.btn_typical_page->text(), QStringLiteral("Typical x3"));
    EXPECT_TRUE(w.btn_typical_page->styleSheet().contains(QStringLiteral("background-color: #b42318")));
    EXPECT_EQ(w.btn_typical_page->toolTip(),
              QStringLiteral("This page is counted 3 times in Budget and summaries."));
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Typical: page multiplier set to x3."));
    EXPECT_TRUE(w._summary_timer->isActive());
    // The summary timer is still waiting, yet the totals already follow the multiplier: 3 x 7.48 =
    // 22.44 m² for the wall in round numbers, and 3 x 3 = 9 sockets.
    const auto tripled = quantity_controller::_aggregate_totals_by_item(w);
    EXPECT_NEAR(tripled.total(index_of(w, "Brick")), 3 * wall_net, 1e-6);
    EXPECT_NEAR(tripled.total(index_of(w, "Floor")), 3 * floor_net, 1e-6);
    EXPECT_DOUBLE_EQ(tripled.total(index_of(w, "Sockets")), 9.0);
    // Fatal, because the undo below must meet the multiplier's own step on top of the stack.
    ASSERT_EQ(w.history_section()._undo_stack.size(), steps + 1);

    // Its undo takes back the multiplier, and only the multiplier.
    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().measurements.size(), 7u);
    // Undo removes the page's entry altogether and does not leave a multiplier of 1 behind.
    EXPECT_TRUE(w.pdf_section().page_typical_factors.empty());
    EXPECT_EQ(w.btn_typical_page->text(), QStringLiteral("Typical"));
    EXPECT_TRUE(w.btn_typical_page->styleSheet().isEmpty());
    EXPECT_NEAR(quantity_controller::_aggregate_totals_by_item(w).total(index_of(w, "Brick")), wall_net,
                1e-6);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

// A wall whose points a damaged file left as NaN, beside a sound wall of 10 m x 2.5 m on the same
// item: the item counts the sound 25 m² everywhere a total is shown, and saving writes numbers.
TEST_F(QuantityFlowTest, AWallWithoutNumbersLeavesItsSoundNeighbourCounted)
{
    scale_controller::set_scale_ratio(*win, 50.0);
    const double pxpm = scale_for(win->pdf_section()._pdf_state, key);
    ASSERT_GT(pxpm, 0.0);
    // Gives Brick a sublayer, so the sublayer table has a row to select for the preview further
    // down.
    win->takeoff_section().items[static_cast<std::size_t>(index_of(*win, "Brick"))].subcomponents = {
        testing::sub("Board")};
    const QString path = home.home_file(QStringLiteral("NaN wall.morv"));
    save_project_file(path, collect_project_snapshot(*win));
    Json file = read_json_file(path);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Measurement sound;
    sound.id = 1;
    sound.item_idx = index_of(*win, "Brick");
    sound.pdf_path = key;
    sound.typ = QStringLiteral("Wall");
    sound.points = {{60, 60}, {60 + 10 * pxpm, 60}};
    sound.value = 25.0;
    // Copied once sound is complete, so the two share item, page and type and differ only in id,
    // points and value.
    Measurement broken = sound;
    broken.id = 2;
    // One coordinate of each point is NaN, so neither the horizontal nor the vertical distance
    // between them is a number.
    broken.points = {{nan, 80}, {60 + 10 * pxpm, nan}};
    broken.value = nan;
    file["measurements"] = Json::array({to_json(sound), to_json(broken)});
    write_json_file(path, file);

    opened = make_window();
    opened->resize(1400, 900);
    opened->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(opened.get()));
    KelvoranQt& w = *opened;
    ASSERT_EQ(project_controller::open_project_file(w, path).status, OpenStatus::Opened)
        << boxes.join(u'\n').toStdString();
    ASSERT_EQ(w.takeoff_section().measurements.size(), 2u);
    const int brick = index_of(w, "Brick");

    // The "Used Items" row is upright, as for any measured item, before and after the summary pass.
    const auto brick_row = [&w, brick]() -> const QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(w.items_list); *it != nullptr; ++it) {
            // The index alone is not enough: a row without index data also reads as 0, which is
            // Brick's own index, so the text has to match as well.
            if ((*it)->data(0, item_tree_controller::INDEX_ROLE).toInt() == brick &&
                (*it)->text(0).startsWith(QStringLiteral("Brick")))
                return *it;
        }
        return nullptr;
    };
    ASSERT_NE(brick_row(), nullptr);
    EXPECT_FALSE(brick_row()->font(0).italic());
    w._refresh_summaries_now();
    // The row is looked up again because the pass may have rebuilt the tree, leaving an earlier
    // pointer invalid.
    ASSERT_NE(brick_row(), nullptr);
    EXPECT_FALSE(brick_row()->font(0).italic());
    // A single NaN added to the sum would turn the whole total into NaN, and this comparison would
    // fail.
    EXPECT_NEAR(quantity_controller::_aggregate_totals_by_item(w).total(brick), 25.0, 1e-6);

    // The Takeoff Types preview of the item's row counts both measurements and the sound area.
    w.tabs->setCurrentWidget(w.tab_constructions);
    for (int i = 0; i < w.construction_left_tabs->count(); ++i) {
        if (w.construction_left_tabs->tabText(i) == QStringLiteral("Project items"))
            w.construction_left_tabs->setCurrentIndex(i);
    }
    const int entry = w.construction_project_item_combo->findData(brick);
    // findData gives -1 when the item is missing. Asking for more than 0 also rules out the first
    // entry of the list.
    ASSERT_GT(entry, 0);
    w.construction_project_item_combo->setCurrentIndex(entry);
    w.construction_sublayer_table->selectRow(0);
    const QString preview = w.construction_sub_preview->text();
    EXPECT_TRUE(preview.contains(QStringLiteral("Current target: Brick (2 measurements)")))
        << preview.toStdString();
    // The line break in the expected text pins the end of the number, so 250 or 25.5 would not
    // match. The count of two includes the broken wall, which adds nothing to the quantity.
    EXPECT_TRUE(preview.contains(QStringLiteral("Current selected measurement total: 25\n")))
        << preview.toStdString();
    EXPECT_TRUE(preview.contains(QStringLiteral("Budget quantity: 25 m2 (2 measurements)")))
        << preview.toStdString();

    // Saved, every stored value is a number: the sound wall's 25 m², none for the broken one.
    const QString saved = home.home_file(QStringLiteral("Saved.morv"));
    save_project_file(saved, collect_project_snapshot(w));
    const Json written = read_json_file(saved);
    ASSERT_EQ(written["measurements"].size(), 2u);
    for (const Json& m : written["measurements"]) {
        // The type is checked before the value is read as a double, so a null or a text fails here
        // with the measurement printed.
        ASSERT_TRUE(m["value"].is_number()) << m.dump();
        EXPECT_TRUE(std::isfinite(m["value"].get<double>())) << m.dump();
        if (m["id"] == 1) {
            EXPECT_NEAR(m["value"].get<double>(), 25.0, 1e-6);
        }
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

TEST_F(QuantityFlowTest, FloorHeightOfThePageIsAnUndoStepOfItsOwn)
{
    scale_controller::set_scale_ratio(*win, 50.0);
    const double pxpm = scale_for(win->pdf_section()._pdf_state, key);
    win->takeoff_section().items[0].height_source = QStringLiteral("floor");
    win->takeoff_section().items[0].floor_height_offset = -0.2;
    arm("Brick");
    draw({{60, 60}, {60 + 4 * pxpm, 60}});
    const int wall_id = win->takeoff_section().measurements.back().id;
    // Taken from the stored points, so the pixel rounding is already included. It is in scene
    // units and is divided by the scale when checked.
    const double length = win->takeoff_section().measurements.back().points.back().x -
                          win->takeoff_section().measurements.back().points.front().x;

    win->prompts.number = [](QWidget*, const QString& title, const QString& label, double, double min,
                             double max, int decimals) -> std::optional<double> {
        EXPECT_EQ(title, QStringLiteral("Floor height"));
        EXPECT_EQ(label, QStringLiteral("Floor height for this PDF/page (m), 0 clears:"));
        EXPECT_EQ(min, 0.0);
        EXPECT_EQ(max, 1000.0);
        EXPECT_EQ(decimals, 3);
        return 2.8;
    };
    const std::size_t steps = win->history_section()._undo_stack.size();
    QTest::mouseClick(win->btn_floor_height, Qt::LeftButton);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(win->btn_floor_height->text(), QStringLiteral("Floor 2.80 m"));
    EXPECT_TRUE(win->btn_floor_height->styleSheet().contains(QStringLiteral("#1f6feb")));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Floor height set to 2.80 m for this page."));
    // The wall was drawn before the page had a floor height, so the button must also update
    // measurements already there, without the test running a summary pass. For a length of 4 m
    // that makes 4 x 2.6 = 10.4 m².
    EXPECT_NEAR(by_id(*win, wall_id).value, length / pxpm * 2.6, 1e-6);

    win->prompts.number = [](QWidget*, const QString&, const QString&, double, double, double,
                             int) -> std::optional<double> { return 0.0; };
    QTest::mouseClick(win->btn_floor_height, Qt::LeftButton);
    EXPECT_EQ(win->btn_floor_height->text(), QStringLiteral("Floor H"));
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Floor height cleared for this page."));
    // A height of 0 deletes the page's entry; it is not stored as a height of zero.
    EXPECT_TRUE(win->pdf_section().page_floor_heights.empty());
    state_controller::action_undo(*win);
    // Page 0 is the one SetUp loaded. at() throws if the undo did not restore the entry.
    EXPECT_DOUBLE_EQ(win->pdf_section().page_floor_heights.at(page_factor_key(key, 0)), 2.8);
    EXPECT_EQ(win->btn_floor_height->text(), QStringLiteral("Floor 2.80 m"));

    // Cancel changes nothing; without a page the actions only say so.
    win->prompts.number = [](QWidget*, const QString&, const QString&, double, double, double,
                             int) -> std::optional<double> { return std::nullopt; };
    const std::size_t before = win->history_section()._undo_stack.size();
    QTest::mouseClick(win->btn_typical_page, Qt::LeftButton);
    EXPECT_EQ(win->history_section()._undo_stack.size(), before);
    // With no current PDF the actions are called directly, and the status text is what shows that
    // they stopped for lack of a page, since the prompt set above would cancel them anyway.
    win->pdf_section().current_pdf.reset();
    quantity_controller::action_set_page_typical_factor(*win);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Typical: open a PDF page first."));
    quantity_controller::action_set_page_floor_height(*win);
    EXPECT_EQ(win->lbl_status->text(), QStringLiteral("Floor height: open a PDF page first."));
}

} // namespace
} // namespace kelvoran::ui
