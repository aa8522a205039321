// Rooms as holes of a gross area in the real window: a room drawn with the Rooms tool lowers the
// gross area's value, drawing it again slightly off keeps one hole, a room moved out gives its hole
// back, the Delete key on a room gives its area back, and Undo after each step restores holes,
// links and values. A 20 x 10 m gross area at 100 units per metre, on a page of a project file.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/project/state_controller.h"

#include "ui/measuring/takeoff_page.h"

#include <QApplication>

namespace kelvoran::ui {
namespace {

namespace sc = selection_controller;
namespace cc = clipboard_controller;

constexpr double kGrossM2 = 200.0;

class RoomHolesTest : public takeoff_page::TakeoffPageTest
{
protected:
    RoomHolesTest() { page_box = PdfRect{0.0, 0.0, 1200.0, 1200.0}; }

    void add_to_takeoff(KelvoranQt& w) override
    {
        w.takeoff_section().items.push_back(item("Gross area", "Area")); // 3
        w.takeoff_section().items.push_back(item("Room", "Area"));       // 4
        w.takeoff_section().measurements.push_back(
            measurement(4, 3, "Area", {{100, 1300}, {2100, 1300}, {2100, 2300}, {100, 2300}}));
        w.takeoff_section().measurements.back().value = kGrossM2;
        w.takeoff_section()._next_measurement_id = 5;
    }

    static const Measurement& gross(const KelvoranQt& w) { return by_id(w, 4); }
    static const Measurement& by_id(const KelvoranQt& w, int id)
    {
        for (const Measurement& m : w.takeoff_section().measurements) {
            if (m.id == id)
                return m;
        }
        static const Measurement none;
        ADD_FAILURE() << "no measurement " << id;
        return none;
    }
    static std::size_t holes(const KelvoranQt& w) { return gross(w).holes ? gross(w).holes->size() : 0u; }
    static double area_m2(const Measurement& m) { return polygon_area(m.points) / 10000.0; }

    void draw_room(KelvoranQt& w, double x, double y)
    {
        int room = -1;
        for (std::size_t i = 0; i < w.takeoff_section().items.size(); ++i) {
            if (w.takeoff_section().items[i].name == QLatin1String("Room"))
                room = static_cast<int>(i);
        }
        ASSERT_TRUE(tool_activation::activate_item_index(w, room));
        const std::vector<QPointF> corners{{x, y}, {x + 300, y}, {x + 300, y + 300}, {x, y + 300}};
        for (std::size_t i = 0; i + 1 < corners.size(); ++i)
            click(w, corners[i]);
        click(w, corners.back());
        QTest::mouseDClick(w.view->viewport(), Qt::LeftButton, {}, pixel(w, corners.back()));
        QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pixel(w, corners.back()));
        QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
    }

    // The one measurement a Ctrl-click there selects.
    int select_at(KelvoranQt& w, const QPointF& at)
    {
        sc::clear_all_measurement_selection_state(w);
        click(w, at, Qt::ControlModifier);
        const std::set<int> ids = sc::current_selected_measurement_ids(w);
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? -1 : *ids.begin();
    }

    // Undo gives back exactly the records before the step; the step is then made again.
    void expect_undo_restores(KelvoranQt& w, const std::vector<Measurement>& before)
    {
        const std::vector<Measurement> after = w.takeoff_section().measurements;
        state_controller::action_undo(w);
        EXPECT_EQ(w.takeoff_section().measurements, before);
        state_controller::action_redo(w);
        EXPECT_EQ(w.takeoff_section().measurements, after);
    }
};

TEST_F(RoomHolesTest, GrossAreaStaysNetOfItsRoomsThroughDrawMoveDeleteAndUndo)
{
    KelvoranQt& w = open_page();
    w.view->centerOn(1100, 1800);
    ASSERT_EQ(holes(w), 0u);

    // A room drawn inside lowers the gross value by its own area.
    std::vector<Measurement> before = w.takeoff_section().measurements;
    draw_room(w, 300, 1500);
    const Measurement first = w.takeoff_section().measurements.back();
    ASSERT_EQ(holes(w), 1u);
    EXPECT_EQ(first.cutout_parent_mid, 4);
    EXPECT_EQ(first.cutout_hole_index, 0);
    EXPECT_NEAR(gross(w).value, kGrossM2 - area_m2(first), 1e-6);
    expect_undo_restores(w, before);

    // Drawn again slightly off, it replaces its hole rather than adding one.
    before = w.takeoff_section().measurements;
    draw_room(w, 306, 1506);
    const Measurement again = w.takeoff_section().measurements.back();
    ASSERT_EQ(holes(w), 1u);
    EXPECT_EQ(again.cutout_hole_index, 0);
    EXPECT_NEAR(gross(w).value, kGrossM2 - area_m2(again), 1e-6);
    expect_undo_restores(w, before);

    // A second room, then moved out of the gross area: its hole goes with it.
    draw_room(w, 1200, 1500);
    const Measurement second = w.takeoff_section().measurements.back();
    ASSERT_EQ(holes(w), 2u);
    EXPECT_NEAR(gross(w).value, kGrossM2 - area_m2(again) - area_m2(second), 1e-6);
    before = w.takeoff_section().measurements;
    ASSERT_EQ(select_at(w, {1350, 1650}), second.id);
    cc::start_move_selected_measurements(w);
    click(w, {1350, 1650});
    click(w, {1350, 650});
    ASSERT_EQ(holes(w), 1u);
    EXPECT_FALSE(by_id(w, second.id).cutout_parent_mid);
    EXPECT_EQ((*gross(w).holes)[0], by_id(w, again.id).points);
    EXPECT_NEAR(gross(w).value, kGrossM2 - area_m2(again), 1e-6);
    expect_undo_restores(w, before);

    // The Delete key on the room (either of the two drawn there) gives its area back.
    before = w.takeoff_section().measurements;
    const int picked = select_at(w, {500, 1700});
    ASSERT_TRUE(picked == first.id || picked == again.id) << picked;
    w.activateWindow();
    w.view->setFocus();
    QTest::keyClick(w.view->viewport(), Qt::Key_Delete);
    EXPECT_EQ(holes(w), 0u);
    EXPECT_NEAR(gross(w).value, kGrossM2, 1e-6);
    expect_undo_restores(w, before);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace kelvoran::ui
